// The new-entry and rename-entry dialogs: a key checked before anything
// changes, duplicates refused or confirmed, the list rebuilt and the entry
// shown.
#include <string.h>
#include <strings.h>

#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "bib_internal.h"
#include "findel.h"
#include "refloom_dialogs.h"
#include "refloom_log.h"
#include "refloom_settings.h"

// Lets the user add an entry to a file or give the current one a new key. Both dialogs share the
// layout and the list helpers below, and their OK handlers run the same course: take the key, look
// for duplicates, change the record, mark the file modified, rebuild the index and show the
// selected row. The event tables put these handlers before wxDialog's own, which closes the dialog
// only if the event is passed on with Skip. A plain return therefore keeps the dialog open for
// another try.
wxBEGIN_EVENT_TABLE(Refloom_NewEntry, wxDialog)
  EVT_BUTTON(wxID_OK, Refloom_NewEntry::OnOK)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(Refloom_RenameEntry, wxDialog)
  EVT_BUTTON(wxID_OK, Refloom_RenameEntry::OnOK)
wxEND_EVENT_TABLE()

namespace {

const char kNewTitle[] = "Adding New Entry";
const char kRenameTitle[] = "Renaming Entry";

// The two-column grid of the entry dialogs and the button row under it.
struct EntryLayout {
  wxDialog *dlg;
  wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
  wxFlexGridSizer *grid = new wxFlexGridSizer(2, 12, 12);
  explicit EntryLayout(wxDialog *d) : dlg(d) { grid->AddGrowableCol(1); }
  // The grid fills from left to right in two columns, so label and control must be added as a
  // pair; one without the other would shift all later rows.
  void row(const char *label, wxWindow *control) {
    grid->Add(new wxStaticText(dlg, wxID_ANY, label), 0,
              wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
    grid->Add(control, 0, wxEXPAND | wxLEFT, 12);
  }
  // Call it last, after all rows are in: SetSizerAndFit measures the controls present at that
  // moment and hands the sizers to the dialog, which then owns them.
  void finish() {
    column->Add(grid, 0, wxEXPAND | wxALL, 12);
    column->Add(dlg->CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL,
                dlg->GetTextExtent("2").x + 2);
    dlg->SetSizerAndFit(column);
    dlg->Centre(wxBOTH);
  }
};

void fill_types(wxChoice *choice, const Refloom *panel) {
  // The four fixed names at 0 to 3 are no entry types and are left out, so a position in the
  // choice is the type number less 4: type 6 stands at position 2. OnOK adds the 4 again.
  for (int32_t t = 4; t < TypeCnt; t++) choice->Append(Refloom_Text(TypeTable[t]));
  int pos = 0;
  if (panel->CurEntry.File >= 0 && panel->CurEntry.Record) pos = panel->CurEntry.Record->Type - 4;
  // A current type the list does not offer selects the first.
  if (pos < 0 || pos >= (int)choice->GetCount()) pos = 0;
  if (choice->GetCount() > 0) choice->SetSelection(pos);
}

// The writable files, the current one selected; their table indexes.
std::vector<int32_t> fill_files(wxChoice *choice, const Refloom *panel) {
  std::vector<int32_t> files;
  for (int32_t i = 0; i < panel->BibCnt; i++) {
    if (panel->BibFiles[i]->ReadOnly) continue;
    choice->Append(Refloom_Text(panel->BibFiles[i]->Name));
    // files.size() is the position just appended, since the index is pushed only afterwards. With
    // files 0 and 2 writable and 1 read-only the result is {0, 2}, and position 1 means file 2.
    if (i == panel->CurEntry.File) choice->SetSelection((int)files.size());
    files.push_back(i);
  }
  if (files.empty()) KRVMessage("ERROR: There is no editable BIB files", "", 5);
  return files;
}

// Compares without case, so "Knuth84" and "knuth84" count as the same key.
bool has_key(const BibFile_Struct *file, const char *key) {
  for (const Record_Struct *r = file->Entries; r; r = r->Next)
    if (!strcasecmp(r->Key, key)) return true;
  return false;
}

const char kKeyQuestion[] =
    "The key includes invalid characters.\nWe will remove them from key and continue.";

}  // namespace

Refloom_NewEntry::Refloom_NewEntry(Refloom *parent)
    : wxDialog(parent, wxID_ANY, "Creating New Bibliography Entry"), Parent(parent) {
  EntryLayout layout(this);
  // Controls are created in the order of the rows because wxWidgets takes the tab order from it.
  FileChoice = new wxChoice(this, 6001);
  KeyText = new wxTextCtrl(this, 6002, "");
  TypeChoice = new wxChoice(this, 6003);
  CrossrefCheck = new wxCheckBox(this, 6004, "");
  layout.row("Add Entry to BIB-file:", FileChoice);
  layout.row("Entry Key:", KeyText);
  layout.row("Entry Type:", TypeChoice);
  layout.row("Create 'crossref':", CrossrefCheck);
  Files = fill_files(FileChoice, parent);
  if (!Files.empty() && FileChoice->GetSelection() == wxNOT_FOUND) FileChoice->SetSelection(0);
  fill_types(TypeChoice, parent);
  // A crossref entry goes into the current entry's file: never a read-only one.
  const Record_Struct *current = parent->CurEntry.Record;
  const BibFile_Struct *file = parent->Current_File();
  bool crossref = current && file && !file->ReadOnly;
  int32_t index = Add_Field("crossref");
  // An entry that already has a crossref field can't be referred to by a new one here, so the box
  // stays disabled for it.
  for (int32_t i = 0; crossref && i < current->Count; i++)
    if (current->Fields[i].Field == index) crossref = false;
  CrossrefCheck->Enable(crossref);
  layout.finish();
  KeyText->SetFocus();
}

// Adds the entry once the key, the target file and any duplicates are settled. Up to
// Add_Empty_Entry nothing is changed, so each early return leaves the files as they were.
void Refloom_NewEntry::OnOK(wxCommandEvent &event) {
  std::string key;
  if (!Take_Key(KeyText, "key", kKeyQuestion, kNewTitle, this, &key)) return;
  bool crossref = CrossrefCheck->IsChecked();
  if (key.empty()) {
    wxMessageBox("Please enter key of the new bibliography entry.", kNewTitle,
                 wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  int sel = TypeChoice->GetSelection();
  std::string type = sel != wxNOT_FOUND && sel + 4 < TypeCnt ? TypeTable[sel + 4] : "";
  // The chosen position names the file: two files may share a short name.
  int32_t target = -1;
  if (crossref) {
    // The new entry joins the file of the entry it refers to, whatever the file choice shows.
    target = Parent->CurEntry.File;
  } else {
    int pos = FileChoice->GetSelection();
    if (pos != wxNOT_FOUND && pos < (int)Files.size()) target = Files[(size_t)pos];
  }
  if (target < 0 || target >= Parent->BibCnt) {
    wxMessageBox("I can't locate selected bibliography file.", kNewTitle,
                 wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  BibFile_Struct *file = Parent->BibFiles[target];
  if (has_key(file, key.c_str())) {
    wxMessageBox("Specified Key is already present in the BIB file.", kNewTitle,
                 wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  for (int32_t i = 0; i < Parent->BibCnt; i++) {
    // The target file was checked above, where a duplicate is refused. In other files it is only
    // confirmed, and the break limits this to one question however many of them hold the key.
    if (i == target || !has_key(Parent->BibFiles[i], key.c_str())) continue;
    if (wxMessageBox("Specified Key is already present in another BIB files.\nAre you shure that "
                     "you want to add duplication in your BIB-File ?",
                     kNewTitle, wxYES_NO | wxICON_QUESTION, this) != wxYES)
      return;
    break;
  }
  std::string section;
  if (crossref) {
    // Builds the item list that Add_Empty_Entry reads: a zero after each item and one more at the
    // end. The '*' marks the field as mandatory; without it the call with all = 0 would skip
    // crossref and the entry would have no field to fill.
    section = std::string("crossref=*") + '\0';
  } else {
    for (const std::string &item : Ini_Section(Parent->IniPath, type.c_str()))
      section += item + '\0';
  }
  section += '\0';
  Record_Struct *entry = Add_Empty_Entry(file, key.c_str(), type.c_str(), section.data(), 0);
  if (!entry) {
    wxMessageBox("The entry can't be added: the type or field table is full, or there is no "
                 "memory left.",
                 kNewTitle, wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  Parent->SetModifyed(target);
  const Record_Struct *current = Parent->CurEntry.Record;
  // The field was created empty and now gets the current entry's key. Count is tested before the
  // first field is read.
  if (crossref && current && entry->Count > 0 && entry->Fields[0].Field == Add_Field("crossref")) {
    // The copy is made before the old value is freed, so if memory runs out the field keeps its
    // valid empty string.
    if (char *copy = bib_strdup(current->Key)) {
      free(entry->Fields[0].Value);
      entry->Fields[0].Value = copy;
    }
  }
  Parent->Update_Index(entry);
  int row = Parent->ListWnd->GetSelection();
  // The selected row is looked up afresh after the rebuild; with none selected, the editor is left
  // as it is.
  if (row != wxNOT_FOUND && row < Parent->ListWnd->Core.Count)
    Parent->Show_Entry(&Parent->ListWnd->Core.Index[(size_t)row]);
  event.Skip();
}

Refloom_RenameEntry::Refloom_RenameEntry(Refloom *parent)
    : wxDialog(parent, wxID_ANY, "Renaming Bibliography Entry"), Parent(parent) {
  EntryLayout layout(this);
  FileChoice = new wxChoice(this, 6001);
  KeyText = new wxTextCtrl(this, 6002, "");
  TypeChoice = new wxChoice(this, 6003);
  layout.row("Entry in BIB-file:", FileChoice);
  layout.row("New Key for the Entry:", KeyText);
  layout.row("Entry Type:", TypeChoice);
  // The returned indexes are not needed: the file choice only shows where the entry is.
  fill_files(FileChoice, parent);
  if (parent->CurEntry.Record) KeyText->ChangeValue(CP_Text(parent->CurEntry.Record->Key));
  fill_types(TypeChoice, parent);
  // File and type are for information here; only the key can be changed.
  FileChoice->Disable();
  TypeChoice->Disable();
  layout.finish();
  KeyText->SetFocus();
}

// Gives the current entry its new key and updates the crossref fields that name the old one, so
// that they still find it.
void Refloom_RenameEntry::OnOK(wxCommandEvent &event) {
  Record_Struct *entry = Parent->CurEntry.Record;
  BibFile_Struct *file = Parent->Current_File();
  if (!entry || !file || file->ReadOnly) {
    event.Skip();
    return;
  }
  std::string key;
  if (!Take_Key(KeyText, "key", kKeyQuestion, kRenameTitle, this, &key)) return;
  if (key.empty()) {
    wxMessageBox("Please enter new key for the bibliography entry.", kRenameTitle,
                 wxOK | wxICON_EXCLAMATION, this);
    event.Skip();
    return;
  }
  if (key == entry->Key) return;
  if (has_key(file, key.c_str())) {
    wxMessageBox("Specified New Key is already present in the BIB file.", kRenameTitle,
                 wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  for (int32_t i = 0; i < Parent->BibCnt; i++) {
    // The entry's own file needs no exception: the test above has already returned if the key is
    // in it.
    if (!has_key(Parent->BibFiles[i], key.c_str())) continue;
    if (wxMessageBox("Specified New Key is already present in another BIB files.\nAre you shure "
                     "that you want to add duplication in your BIB-File ?",
                     kRenameTitle, wxYES_NO | wxICON_QUESTION, this) != wxYES)
      return;
    break;
  }
  // Allocated before the first change, so running out of memory here leaves the entry and its
  // references alone.
  char *new_key = bib_strdup(key.c_str());
  if (!new_key) return;
  message("Fix crossref's on the entry: ", entry->Key);
  const int32_t crossref = Add_Field("crossref");
  // Goes through the records ahead of the entry, the same range that OnRemoveEntry checks, and
  // compares the first crossref field of each without case.
  for (Record_Struct *r = file->Entries; r && r != entry && crossref >= 0; r = r->Next) {
    for (int32_t i = 0; i < r->Count; i++) {
      if (r->Fields[i].Field != crossref) continue;
      message("crossref= ", r->Fields[i].Value);
      if (!strcasecmp(r->Fields[i].Value, entry->Key)) {
        if (char *copy = bib_strdup(key.c_str())) {
          free(r->Fields[i].Value);
          r->Fields[i].Value = copy;
        }
      }
      break;
    }
  }
  // The old key is freed only now because the loop above compares against it.
  free(entry->Key);
  entry->Key = new_key;
  // Rebuilt after the new key is in place, so the list doesn't read the freed one.
  if (Parent->EntryList) Parent->Update_Index(entry);
  Parent->SetModifyed(Parent->CurEntry.File);
  int row = Parent->ListWnd->GetSelection();
  if (row != wxNOT_FOUND && row < Parent->ListWnd->Core.Count)
    Parent->Show_Entry(&Parent->ListWnd->Core.Index[(size_t)row]);
  event.Skip();
}
