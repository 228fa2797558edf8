// The commands on whole entries: following the list, editing, removing,
// filtering, the citation for the calling editor, the dialogs, saving.
#include <string.h>
#include <strings.h>

#include <wx/msgdlg.h>
#include <wx/srchctrl.h>

#include "command_channel.h"
#include "findel.h"
#include "refloom_cite.h"
#include "refloom_log.h"
#include "refloom_ui.h"

// Runs the user's commands on the list and on the entry shown beside it. A handler turns the
// selected row into a record through the list's index, refuses what a read-only file does not
// allow, and then acts itself or opens a dialog through Refloom_Dialogs. CurEntry is the shared
// state: the record and the file number that the editor shows. After a change to the list, the
// index is rebuilt first and the selection read back, because the old row numbers no longer hold.
int Run_Modal(wxDialog &dialog) {
  wxWindow *focus = wxWindow::FindFocus();
  ans = dialog.ShowModal();
  if (focus && wxWindow::FindFocus() != focus) focus->SetFocus();
  return ans;
}

// Following the list's selection; a double click only shows the entry too.
static void index_changed(Refloom *panel, const char *name) {
  if (!panel->ListWnd) return;
  int row = panel->ListWnd->GetSelection();
  std::string warn = std::string("WARNING: Refloom::") + name + " ";
  if (row == wxNOT_FOUND) {
    KRVMessage(warn.c_str(), "no selection in index", 4);
    return;
  }
  std::string info = std::string("INFO: Refloom::") + name + " to ";
  KRVMessage(info.c_str(), panel->ListWnd->GetString(row).utf8_str(), 3);
  const QListBox &list = panel->ListWnd->Core;
  // A row is a position in the index; only one below Count has a record to show.
  if (row < list.Count) panel->Show_Entry(&list.Index[(size_t)row]);
}

void Refloom::OnIndexChanged(wxCommandEvent &) { index_changed(this, "OnIndexChanged"); }
void Refloom::OnIndexActivate(wxCommandEvent &) { index_changed(this, "OnIndexActivate"); }

// Works as a switch: the first call opens the selected entry for editing, the next one ends it.
// The read-only test comes before the switch, so a refusal leaves the mode as it was.
void Refloom::OnEditEntry(wxCommandEvent &) {
  if (!ListWnd) return;
  int row = ListWnd->GetSelection();
  if (row == wxNOT_FOUND) {
    KRVMessage("WARNING: Refloom::OnEditEntry ", "no selection in index", 4);
    return;
  }
  KRVMessage("INFO: Refloom::OnEditEntry to ", ListWnd->GetString(row).utf8_str(), 3);
  if (row >= ListWnd->Core.Count) return;
  const Record_Index_Struct &r = ListWnd->Core.Index[(size_t)row];
  if (BibFiles[r.File]->ReadOnly) {
    Refloom_Quick_Error("ERROR: You can't edit records in readonly BIB-file");
    KRVMessage("WARNING: Refloom::OnEditEntry ", "locked editing file opened in of readonly mode.",
               4);
    return;
  }
  // Turns 0 into 1 and 1 into 0. The list is disabled while the mode is 1, so the user can't
  // select another row in the middle of an edit, and the entry is shown again under the new mode.
  EditMode = 1 - EditMode;
  ListWnd->Enable(EditMode == 0);
  Show_Entry(&r);
  if (EditMode)
    FieldValues[0]->SetFocus();
  else
    ListWnd->SetFocus();
  ShowHints();
}

void Refloom::OnNewEntry(wxCommandEvent &) {
  bool writable = false;
  // One writable file is enough. With no file loaded the loop never runs, and the command is
  // refused as well.
  for (int32_t i = 0; i < BibCnt; i++) writable |= !BibFiles[i]->ReadOnly;
  if (!writable) {
    Refloom_Quick_Error("ERROR: You can't add entries to readonly BIB-files.");
    return;
  }
  Refloom_Dialogs->new_entry(this);
}

void Refloom::OnRenameEntry(wxCommandEvent &) {
  if (!CurEntry.Record) return;
  BibFile_Struct *file = Current_File();
  if (!file) return;
  if (file->ReadOnly) {
    Refloom_Quick_Error("ERROR: You can't rename entry of ReadOnly file.");
    return;
  }
  Refloom_Dialogs->rename_entry(this);
}

// The record editor as it is with no entry.
static void clear_record(Refloom *panel) {
  // A file number of -1 goes with the null record: it must not be used as an index into BibFiles.
  panel->CurEntry = {nullptr, -1};
  panel->CrossrefEntry = nullptr;
  panel->FileLabel->SetLabelText("file-name.bib");
  panel->TypeChoice->SetSelection(wxNOT_FOUND);
  panel->TypeText.clear();
  for (int r = 0; r < ROWS; r++) {
    panel->FieldLabels[r]->Hide();
    panel->FieldValues[r]->Hide();
    panel->FieldDeletes[r]->Hide();
  }
  panel->Update_Tools();
  panel->FieldPanel->Layout();
}

// Removes the selected entry after a confirmation, unless another one refers to it. Nothing in the
// file changes until the user has agreed, the references are checked and the entry is found in the
// file's chain.
void Refloom::OnRemoveEntry(wxCommandEvent &) {
  const char log[] = "INFO: Refloom::OnRemoveEntry ";
  KRVMessage(log, "...", 3);
  int row = ListWnd ? ListWnd->GetSelection() : wxNOT_FOUND;
  if (row == wxNOT_FOUND) {
    KRVMessage("WARNING: Refloom::OnRemoveEntry ", "no selection in index", 4);
    return;
  }
  QListBox &list = ListWnd->Core;
  if (row >= list.Count) {
    message("DELETEENTRY: ", "There is no current entry");
    return;
  }
  CurEntry = list.Index[(size_t)row];
  BibFile_Struct *file = BibFiles[CurEntry.File];
  if (file->ReadOnly) {
    Refloom_Quick_Error("ERROR: You can't remove entry of ReadOnly file.");
    return;
  }
  wxString text = ListWnd->GetString(row);
  KRVMessage(log, text.utf8_str(), 3);
  if (wxMessageBox(text, "Removing Entry", wxYES_NO, this) != wxYES) return;
  Record_Struct *entry = CurEntry.Record;
  message("Delete Entry: ", entry->Key);

  const int32_t crossref = Add_Field("crossref");
  std::string referring;
  Record_Struct **link = &file->Entries;
  // One walk does two jobs: it looks for crossref fields that name this entry and stops with link
  // at the pointer that leads to it, which is what unlinking needs. Only records ahead of the
  // entry are looked at.
  for (; *link && *link != entry; link = &(*link)->Next) {
    const Record_Struct *r = *link;
    for (int32_t i = 0; crossref >= 0 && i < r->Count; i++) {
      if (r->Fields[i].Field != crossref) continue;
      message("crossref= ", r->Fields[i].Value);
      if (!strcasecmp(r->Fields[i].Value, entry->Key))
        referring += std::string(", `") + r->Key + "'";
      // Only the first crossref field of a record counts.
      break;
    }
  }
  if (!referring.empty()) {
    // Each name was added with ", " before it, so the text is read from its third character: ",
    // `a', `b'" is shown as "`a', `b'".
    wxMessageBox(wxString::Format("The entry `%s' can't be removed, because following "
                                  "entries:\n\n%s.\n\nrefer it in `crossref' field.",
                                  CP_Text(entry->Key), CP_Text(referring.c_str() + 2)),
                 "Removing Bibliography Entry", wxOK | wxICON_EXCLAMATION, nullptr);
    return;
  }
  if (!*link) {
    message("DELETEENTRY: ", "Current entry not found.");
    return;
  }
  *link = entry->Next;
  Free_Entry(entry);
  // Saved now because CurEntry is reset below, while SetModifyed still needs the file number.
  int32_t file_index = CurEntry.File;
  // The neighbour to select next: the row below, or the row above when the last one goes, or none.
  // It must be read before the index is rebuilt; the removed row itself still holds a freed
  // pointer and is not touched.
  const Record_Struct *next = row + 1 < list.Count ? list.Index[(size_t)row + 1].Record : (row > 0 ? list.Index[(size_t)row - 1].Record : nullptr);
  CurEntry = {nullptr, -1};
  ListWnd->SetSelection(wxNOT_FOUND);
  QListBox_Update_Index(&list, next, SearchText.c_str());
  // The search may leave no row selected, so the selection is read back instead of reusing row.
  int now = ListWnd->GetSelection();
  if (now != wxNOT_FOUND && now < list.Count)
    Show_Entry(&list.Index[(size_t)now]);
  else
    clear_record(this);  // the removed entry is never shown or committed again
  SetModifyed(file_index);
  ListWnd->Refresh();
}

void Refloom::OnSearch(wxCommandEvent &event) {
  wxSearchCtrl *box = wxDynamicCast(event.GetEventObject(), wxSearchCtrl);
  if (!box) {
    KRVMessage("ERROR: Refloom::OnSearch ", "Uknown source", 5);
    return;
  }
  SearchText = CP_Bytes(box->GetValue());
  KRVMessage("INFO: Refloom::OnSearch ", SearchText.c_str(), 3);
  if (!EntryList || !ListWnd) return;
  // The fields beside the list are the selected row's: the entry shown
  // stays selected while the search keeps it, else the first row found
  // is shown. An entry being edited stays, whatever the list shows.
  ListWnd->SetSelection(wxNOT_FOUND);
  QListBox_Update_Index(EntryList, CurEntry.Record, SearchText.c_str());
  // A row still selected means the shown entry passed the search, so the fields beside the list
  // are already right.
  if (EditMode || ListWnd->GetSelection() != wxNOT_FOUND) return;
  if (EntryList->Count > 0) {
    ListWnd->SetSelection(0);
    ListWnd->ScrollToRow(0);
    Show_Entry(&EntryList->Index[0]);
  } else {
    clear_record(this);
  }
}

// The key goes to the editor as PostScript: a string literal, never code.
void Refloom::OnInsertCite(wxCommandEvent &) {
  KRVMessage("INFO: Refloom::OnInsertCite", "", 3);
  // Needs an entry to cite and a calling editor known by both its process id and its channel name;
  // otherwise the command does nothing.
  if (!CurEntry.Record || Command_PID == 0 || DDE_Server.empty()) return;
  std::string command = Cite_Command(CurEntry.Record->Key);
  message("Pass* ", command.c_str());
  // The editor raises its own window when the command arrives.
  std::string own = IPC_Service;
  // SendCommand takes only the text, so the target is set through the global IPC_Service. That
  // normally names this program's own channel and must be put back right after the call.
  IPC_Service = DDE_Server;
  SendCommand(command.c_str());
  IPC_Service = own;
}

void Refloom::OnShowMessages(wxCommandEvent &) {
  KRVMessage("INFO: Refloom::OnShowMessages", "", 3);
  Refloom_Dialogs->messages(this);
}

void Refloom::OnEditPreamble(wxCommandEvent &) {
  KRVMessage("INFO: Refloom::OnEditPreamble", "", 3);
  Refloom_Dialogs->preamble(this);
}

void Refloom::OnEditStrings(wxCommandEvent &) {
  wxTextCtrl *target = nullptr;
  wxWindow *focus = wxWindow::FindFocus();
  // Finds the field being typed in before the dialog takes the focus away. The record is tested
  // first because Count is read from it, and rows beyond its fields are not considered.
  for (int r = 0; CurEntry.Record && r < ROWS && r < CurEntry.Record->Count && !target; r++)
    if (focus && FieldValues[r] == focus) target = FieldValues[r];
  KRVMessage("INFO: Refloom::OnEditStrings, mode=", target ? "Insert" : "Edit", 3);
  Refloom_Dialogs->strings(this, target);
  // Back to the field the dialog was opened for, so typing can go on there.
  if (target && wxWindow::FindFocus() != target) target->SetFocus();
}

void Refloom::OnSashMoved(wxSplitterEvent &event) {
  // A pane that is not there is logged as 0x0.
  wxWindow *one = GetWindow1(), *two = GetWindow2();
  wxSize a = one ? one->GetSize() : wxSize(0, 0), b = two ? two->GetSize() : wxSize(0, 0);
  char text[128];
  snprintf(text, sizeof text, "sash pos=%d, w1=%dx%d, w2=%dx%d", event.GetSashPosition(), a.x,
           a.y, b.x, b.y);
  KRVMessage("INFO: Refloom::OnSashMOve ", text, 3);
}

// A save the user asked for that fails says which files and why; their
// changes stay here, still modified.
void Refloom::OnSaveAll(wxCommandEvent &) {
  Refloom_SaveAll(this, 1);
  // Success is judged by the files still unsaved, not by a result of the save. The same check
  // after a change of focus writes to the status bar instead, as a box would return each time.
  std::string failed = Refloom_Unsaved(this);
  if (failed.empty()) return;
  std::string text = "These files could not be saved (" + std::string(Bib_Save_Error()) + "):" +
                     failed + "\n\nTheir changes are kept here.";
  wxMessageBox(Refloom_Text(text.c_str()), "Saving BIB files", wxOK | wxICON_ERROR, this);
}
