// Editing the rows of an entry (adding, removing, renaming fields, values
// in a large window) and the commit that turns the rows into the entry.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/toolbar.h>

#include "bib_internal.h"
#include "findel.h"
#include "refloom_cp.h"
#include "refloom_log.h"
#include "refloom_ui.h"

namespace {

// Turns edits made in the record editor's rows into a change of the bibliography entry. Adding and
// removing fields work on the row windows and may enter a name in the field table, while the
// stored record stays as it was until the commit. The commit gathers the rows, compares them with
// the old record through Plan_Commit, asks the user, checks the values and links a newly built
// record into the file's list in place of the old one. The handlers share CurEntry and
// CrossrefEntry, and an accepted change ends in SetModifyed, which enables the Save tool.
const char kAddTitle[] = "Adding New Field";
const char kCommitTitle[] = "Commit of Bibliography Entry - Question";

}  // namespace

// Raises the change count of file `index`, then sets the Save tool from the counts of the loaded
// files, so one changed file is enough to enable it. A negative index, such as the -1 that Init
// puts in CurEntry.File, raises and logs nothing but still refreshes the tool.
void Refloom::SetModifyed(int32_t index) {
  if (index >= 0 && index < BibCnt) {
    BibFiles[index]->Modified++;
  } else if (index > 0) {
    char text[64];
    snprintf(text, sizeof text, " %d out of 0..%d", (int)index, (int)BibCnt);
    message("SetModified-ERROR - wrong file index ", text);
  }
  wxFrame *frame = top_frame();
  // The frame builds its toolbar after the panel, so a call made while the panel is being
  // constructed ends here.
  if (!frame || !frame->GetToolBar()) return;
  bool any = false;
  for (int32_t i = 0; i < BibCnt; i++) any |= BibFiles[i]->Modified != 0;
  frame->GetToolBar()->EnableTool(wxID_SAVE, any);
}

void Refloom::OnNewField(wxCommandEvent &) {
  KRVMessage("INFO: Refloom::OnNewField", "", 3);
  std::string name;
  if (!Take_Key(NewFieldCombo, "field name",
                "Specified field key includes wrong characters.\nWe will remove them from key "
                "and continue.",
                kAddTitle, this, &name))
    return;
  if (name.empty()) {
    wxMessageBox("Field key is undefined.\nPlease enter key name or choose some standard value in list of "
                 "combo box.",
                 kAddTitle, wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  message("Adding field: ", name.c_str());
  // `n` is also the index of the first free row. `match` becomes the row that holds the name,
  // compared without regard to case, or stays -1.
  int n = Rows_In_Use(), match = -1;
  for (int r = 0; r < n; r++)
    if (!strcasecmp(Row_Name(r).c_str(), name.c_str())) match = r;
  // Fields beyond the rows stay in the entry: a second one of a name is refused too.
  const Record_Struct *stored = CurEntry.Record;
  // Stored fields refer to their names by table index, so the name is turned into one before the
  // search below. A negative index matches nothing.
  int32_t index = Add_Field(name.c_str());
  bool beyond = false;
  for (int32_t i = ROWS; stored && index >= 0 && i < stored->Count; i++)
    beyond |= stored->Fields[i].Field == index;
  // A row inherited from the cross-referenced entry is taken over instead of refused: enabling it
  // makes the inherited text the starting value. This stands before the limit test, so it works
  // even when the rows are full.
  if (match >= 0 && CrossrefEntry && !Row_Own(match)) {
    FieldValues[match]->Enable();
    FieldDeletes[match]->Enable();
    Update_NewField_Buttons(n - 1);
    return;
  }
  if (match >= 0 || beyond) {
    wxMessageBox("Field with specified key is already exists.", kAddTitle, wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  // Rows are numbered 0 to ROWS - 1, so `n` equal to ROWS leaves no row for Show_Row.
  if (n >= ROWS) {
    wxMessageBox("Sorry, you can't add more fields because of limitation", kAddTitle,
                 wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  Show_Row(n, name.c_str(), wxString(), true, true, true);
  FieldPanel->Layout();
  Update_NewField_Buttons(n);
}

// A field that the cross-referenced entry also has keeps its row, disabled and showing the
// inherited value; otherwise the rows below move up by one. The record itself is not changed here:
// the commit finds the field missing from the rows.
void Refloom::OnRemoveField(wxCommandEvent &event) {
  const char log[] = "INFO: Refloom::OnRemoveField ";
  int id = event.GetId();
  char text[96];
  snprintf(text, sizeof text, "id=%d(%d..%d)", id, ID_DELETEROW, ID_DELETEROW_LAST);
  KRVMessage(log, text, 3);
  int k;
  // Row buttons are created with the id ID_DELETEROW plus their row, so ID_DELETEROW + 3 gives k =
  // 3.
  if (id >= ID_DELETEROW && id < ID_DELETEROW + ROWS) {
    k = id - ID_DELETEROW;
  } else if (id == ID_REMOVEFIELD) {
    k = Focused_Row();
    // Without a focused row `k` is set to a value the next check refuses: a record of 5 fields
    // gives k = 5, which is not below Count.
    if (k < 0) k = CurEntry.Record ? std::min((int)ROWS, (int)CurEntry.Record->Count) : 0;
  } else {
    KRVMessage(log, "unknown target", 3);
    return;
  }
  if (!CurEntry.Record || k >= CurEntry.Record->Count || k > ROWS - 1) {
    KRVMessage(log, "unknown target2", 3);
    return;
  }
  std::string name = Row_Name(k);
  snprintf(text, sizeof text, "k=%d, name=", k);
  KRVMessage(log, (text + name).c_str(), 3);
  // Focus leaves the row before its controls are disabled or hidden. The focused row had to be
  // read before this.
  TypeChoice->SetFocus();
  int32_t index = Add_Field(name.c_str());
  if (CrossrefEntry && index >= 0) {
    for (int32_t i = 0; i < CrossrefEntry->Count; i++) {
      if (CrossrefEntry->Fields[i].Field != index) continue;
      FieldValues[k]->Disable();
      FieldDeletes[k]->Disable();
      FieldValues[k]->ChangeValue(CP_Text(CrossrefEntry->Fields[i].Value));
      NewFieldCombo->Append(Refloom_Text(name.c_str()));
      return;
    }
  }
  // The removed name stays in the combo box, ready to be added again.
  NewFieldCombo->ChangeValue(Refloom_Text(name.c_str()));
  message("WARNING, removing the field: ", name.c_str());
  int r = k;
  // Copies each shown row over the one above it. With rows 0 to 4 shown and k = 1, rows 2, 3 and 4
  // move to 1, 2 and 3; the loop stops at r = 4, which is then hidden, and r - 1 = 3 is the last
  // row in use.
  for (; r + 1 < ROWS && FieldLabels[r + 1]->IsShown(); r++) {
    Set_Row_Name(r, Row_Name(r + 1));
    FieldValues[r]->ChangeValue(FieldValues[r + 1]->GetValue());
    // IsThisEnabled reads the control's own state whatever its parents' state is, so an inherited
    // row is still disabled after moving up.
    FieldValues[r]->Enable(FieldValues[r + 1]->IsThisEnabled());
    FieldDeletes[r]->Enable(FieldDeletes[r + 1]->IsThisEnabled());
    FieldDeletes[r]->Show(FieldDeletes[r + 1]->IsShown());
  }
  hide_rows_from(r);
  FieldPanel->Layout();
  Update_NewField_Buttons(r - 1);
  if (FieldValues[k]->IsShown())
    FieldValues[k]->SetFocus();
  else if (k > 0 && FieldValues[k - 1]->IsShown())
    FieldValues[k - 1]->SetFocus();
}

void Refloom::OnRenameField(wxCommandEvent &) {
  int k = Focused_Row();
  if (k < 0) return;
  char text[32];
  snprintf(text, sizeof text, "k=%d, name=", k);
  KRVMessage("INFO: Renaming Field: ", (text + Row_Name(k)).c_str(), 3);
  // The dialog is reached through a table of hooks; with a null hook the command does nothing more
  // than log.
  if (Refloom_Dialogs->rename_field) Refloom_Dialogs->rename_field(this, k);
}

void Refloom::OnEditField(wxCommandEvent &) {
  int k = Focused_Row();
  if (k < 0) return;
  char text[32];
  snprintf(text, sizeof text, "k=%d, name=", k);
  KRVMessage("INFO: Editing Field: ", (text + Row_Name(k)).c_str(), 3);
  if (Refloom_Dialogs->edit_field) Refloom_Dialogs->edit_field(this, k);
}

// Switches between list and edit mode, storing the rows first when a writable file is being
// edited. An early return leaves EditMode alone, so Cancel or a rejected value keeps the user in
// the rows. The answer No falls through, and Show_Entry redraws the unchanged record.
void Refloom::OnCommitEntry(wxCommandEvent &) {
  KRVMessage("INFO: Refloom::OnCommitEntry", "", 3);
  Record_Struct *old = CurEntry.Record;
  if (!old) return;
  BibFile_Struct *file = Current_File();
  if (file && !file->ReadOnly && EditMode) {
    // The type: the choice's, or the entry's own when the choice shows none.
    int32_t type = old->Type;
    std::string type_name = Selected_Type();
    if (!type_name.empty()) type = Add_Type(type_name.c_str());
    if (type < 0) {
      wxMessageBox("The type table is full: the entry keeps its type.", kCommitTitle,
                   wxOK | wxICON_EXCLAMATION, this);
      return;
    }
    bool type_changed = type != old->Type;
    // Inherited rows are left out; otherwise the commit would copy the cross-referenced entry's
    // values into this one.
    std::vector<CommitRow> own;
    for (int r = 0; r < ROWS && FieldLabels[r]->IsShown(); r++)
      if (Row_Own(r)) own.push_back({Row_Name(r), FieldValues[r]->GetValue()});
    CommitPlan plan = Plan_Commit(old, own);
    if (!plan.full_table.empty()) {
      wxMessageBox("The field table is full: the field `" + Refloom_Text(plan.full_table.c_str()) +
                       "' can't be stored.",
                   kCommitTitle, wxOK | wxICON_EXCLAMATION, this);
      return;
    }
    std::vector<CommitPlan::Row> &rows = plan.rows;
    const int added = plan.added, modified = plan.modified, removed = plan.removed;
    if (added || modified || removed || type_changed) {
      wxString question = "There are changes in this entry:\n\n";
      question += wxString::Format("\tmodified type: \t%s\n", type_changed ? "YES" : "NO");
      question += wxString::Format("\tadded fields: \t%d\n", added);
      question += wxString::Format("\tmodified fields: \t%d\n", modified);
      question += wxString::Format("\tremoved fields: \t%d\n", removed);
      question += "\nDo you want to accept these changes ?";
      int answer = wxMessageBox(question, kCommitTitle, wxYES_NO | wxCANCEL | wxICON_QUESTION, this);
      if (answer == wxCANCEL) return;
      if (answer == wxYES) {
        // A change of type alone is written into the existing record, with no values to convert
        // and no record to replace.
        if (!added && !removed && !modified) {
          old->Type = type;
          SetModifyed(CurEntry.File);
        } else {
          // Rows marked as kept need no conversion. For the others CP_Missing runs before
          // CP_Bytes, so a character the code page lacks is reported rather than converted.
          for (CommitPlan::Row &row : rows) {
            if (row.kept) continue;
            if (wchar_t missing = CP_Missing(row.text)) {
              wxMessageBox(wxString::Format("The value of the field `%s' holds the character "
                                            "%s, which the selected code page can't hold.\n\n"
                                            "Fix it and try again.",
                                            Refloom_Text(FieldTable[row.field]), wxString(missing)),
                           kCommitTitle, wxOK | wxICON_EXCLAMATION, this);
              return;
            }
            row.value = CP_Bytes(row.text);
          }
          // The scan goes on after a bad value, so the user hears of each one before the commit is
          // given up.
          bool bad = false;
          for (const CommitPlan::Row &row : rows) {
            const char *problem = Valid_String(row.value.c_str());
            if (!problem) continue;
            bad = true;
            wxMessageBox("Wrong syntax of value in the field: `" +
                             Refloom_Text(FieldTable[row.field]) + "':\n\n" + problem +
                             "\n\nIn this reason modification of entire entry can't be accepted.\n"
                             "Fix an error and try again.",
                         kCommitTitle, wxOK | wxICON_EXCLAMATION, this);
          }
          if (bad) return;
          // The new record is built apart from the list, so a failure here leaves `old` linked and
          // in use.
          Record_Struct *entry = Build_Committed(old, plan, type);
          if (!entry) {
            message("ERROR: Not enought memory for allocating new entry", nullptr);
            return;
          }
          // `link` points at the pointer leading to `old`, so the head of the list and a later
          // record are replaced by the same assignment.
          Record_Struct **link = &file->Entries;
          while (*link && *link != old) link = &(*link)->Next;
          if (*link) {
            // Next must be read before `old` is freed, and CurEntry must point at the new record
            // before Update_Index and Show_Entry use it below.
            entry->Next = old->Next;
            *link = entry;
            Free_Entry(old);
            CurEntry.Record = entry;
            SetModifyed(CurEntry.File);
          } else {
            message("ERROR: Can't locate our entry inside BIB-file data", nullptr);
            Free_Entry(entry);
          }
        }
      }
    }
  }
  // The mode flips between 0 and 1; the list takes no input while it is 1.
  EditMode = 1 - EditMode;
  ListWnd->Enable(EditMode == 0);
  Update_Index(CurEntry.Record);
  Show_Entry(&CurEntry);
  if (EditMode)
    TypeChoice->SetFocus();
  else
    ListWnd->SetFocus();
  ShowHints();
}
