// The record editor's display: an entry as rows, the label colours and the
// add-field list from the entry-type settings file, the hints, the tools.
#include <string.h>
#include <strings.h>

#include <vector>

#include <wx/toolbar.h>

#include "findel.h"
#include "refloom_log.h"
#include "refloom_settings.h"
#include "refloom_ui.h"

namespace {

// The class character comes from the settings value of a field: `*` marks a mandatory one, and a
// field the settings do not list arrives here as `#`. An empty value arrives as the NUL character
// and takes the default blue.
wxColour class_colour(char c) {
  switch (c) {
    case '*':
      return wxColour(0, 0, 128);
    case '!':
      return wxColour(128, 0, 0);
    case '#':
      return wxColour(0, 128, 0);
    default:
      return wxColour(0, 0, 255);
  }
}

// Looks only at entries linked after this one, ignoring case, and takes the first match. A parent
// standing earlier in the list gives null, and an entry can never be its own parent.
Record_Struct *crossref_parent(const Record_Struct *entry, const char *key) {
  for (Record_Struct *r = entry->Next; r; r = r->Next)
    if (!strcasecmp(r->Key, key)) return r;
  return nullptr;
}

bool has_field(const Record_Struct *entry, int32_t field) {
  for (int32_t i = 0; i < entry->Count; i++)
    if (entry->Fields[i].Field == field) return true;
  return false;
}

}  // namespace

BibFile_Struct *Refloom::Current_File() const {
  return CurEntry.File >= 0 && CurEntry.File < BibCnt ? BibFiles[CurEntry.File] : nullptr;
}

// The choice leaves out the first four slots of TypeTable, so position 0 stands for TypeTable[4].
// Every conversion between a type index and a choice position must use the same offset. No
// selection gives an empty name.
std::string Refloom::Selected_Type() const {
  int sel = TypeChoice ? TypeChoice->GetSelection() : wxNOT_FOUND;
  return sel != wxNOT_FOUND && sel + 4 < TypeCnt ? TypeTable[sel + 4] : "";
}

// Counts shown labels from the top and stops at the first hidden one, so the rows in use must stay
// contiguous from row 0.
int Refloom::Rows_In_Use() const {
  int n = 0;
  while (n < ROWS && FieldLabels[n]->IsShown()) n++;
  return n;
}

std::string Refloom::Row_Name(int row) const { return RowNames[row]; }

void Refloom::Set_Row_Name(int row, const std::string &name) {
  RowNames[row] = name;
  FieldLabels[row]->SetLabelText(Refloom_Text(name.c_str()));
}

// A row is the entry's own while its delete button is enabled. Asked of the
// button itself: a modal dialog disables the frame around it.
bool Refloom::Row_Own(int row) const { return FieldDeletes[row]->IsThisEnabled(); }

// The bound by Count leaves out the rows filled from the crossref parent, which stand after the
// entry's own. Gives -1 when none of the entry's value boxes has the focus.
int Refloom::Focused_Row() const {
  if (!CurEntry.Record) return -1;
  wxWindow *focus = wxWindow::FindFocus();
  for (int r = 0; r < ROWS && r < CurEntry.Record->Count; r++)
    if (focus && FieldValues[r] == focus) return r;
  return -1;
}

// `del_on` does more than grey the button: Row_Own reads it back as the mark that the row belongs
// to the entry. ChangeValue is used because, unlike SetValue, it sends no text event.
void Refloom::Show_Row(int row, const char *name, const wxString &value, bool value_on,
                       bool del_shown, bool del_on) {
  Set_Row_Name(row, name);
  FieldValues[row]->ChangeValue(value);
  FieldValues[row]->Enable(value_on);
  FieldDeletes[row]->Enable(del_on);
  FieldLabels[row]->Show();
  FieldValues[row]->Show();
  FieldDeletes[row]->Show(del_shown);
}

void Refloom::hide_rows_from(int row) {
  for (int r = row; r < ROWS; r++) {
    FieldLabels[r]->Hide();
    FieldValues[r]->Hide();
    FieldDeletes[r]->Hide();
  }
}

void Refloom::Show_Entry(const Record_Index_Struct *row) {
  if (!row || !row->Record) return;
  // The caller may pass CurEntry itself to redraw the same entry.
  if (row != &CurEntry) CurEntry = *row;
  const Record_Struct *entry = CurEntry.Record;
  if (BibFile_Struct *file = Current_File()) FileLabel->SetLabelText(Refloom_Text(file->Path));
  TypeText = entry->Type >= 0 && entry->Type < TypeCnt ? TypeTable[entry->Type] : "";
  // Files loaded later bring new types: the choice follows the table.
  if ((int32_t)TypeChoice->GetCount() != TypeCnt - 4) Fill_TypeList();
  int item = entry->Type - 4;
  TypeChoice->SetSelection(item >= 0 && item < (int)TypeChoice->GetCount() ? item : wxNOT_FOUND);
  TypeChoice->Enable(EditMode != 0);

  // Cleared first, so an entry without a crossref does not keep the parent of the one shown
  // before.
  CrossrefEntry = nullptr;
  const int32_t crossref = Add_Field("crossref");
  int n = 0;
  for (int32_t i = 0; i < entry->Count && i < ROWS; i++, n++) {
    const Record_Field &f = entry->Fields[i];
    const char *name = f.Field >= 0 && f.Field < FieldCnt ? FieldTable[f.Field] : "";
    bool del_shown = true, value_on = EditMode != 0;
    // The test for a non-negative index keeps a field with a negative index from passing as the
    // crossref when Add_Field gave a negative result too.
    if (f.Field == crossref && crossref >= 0) {
      CrossrefEntry = crossref_parent(entry, f.Value);
      value_on = false;
      // While the parent is found the delete button stays hidden; a crossref that leads nowhere
      // can still be deleted.
      del_shown = CrossrefEntry == nullptr;
    }
    Show_Row(n, name, CP_Text(f.Value), value_on, del_shown, EditMode != 0);
  }
  // The parent's fields take the rows left over, read-only and marked as not own. With 5 own
  // fields and a parent of 4, one of them shared, rows 5 to 7 are inherited, n ends at 8 and rows
  // 8 to 15 are hidden. Once all ROWS are taken, further fields are not shown.
  if (CrossrefEntry) {
    for (int32_t i = 0; i < CrossrefEntry->Count && n < ROWS; i++) {
      const Record_Field &f = CrossrefEntry->Fields[i];
      if (has_field(entry, f.Field) || f.Field < 0 || f.Field >= FieldCnt) continue;
      Show_Row(n++, FieldTable[f.Field], CP_Text(f.Value), false, true, false);
    }
  }
  hide_rows_from(n);
  Update_Tools();
  wxWindow *bottom[] = {MissingText, NewFieldCaption, NewFieldCombo, AddFieldButton, DoneButton};
  if (EditMode) {
    // Needs the rows already filled and the type selected, as it reads both back from the
    // controls. An entry without rows passes -1, which makes the row search find nothing.
    Update_NewField_Buttons(n - 1);
    for (wxWindow *w : bottom) w->Show();
  } else {
    for (wxWindow *w : bottom) w->Hide();
    Update_Field_Colors(TypeText);
  }
  FieldPanel->Layout();
}

void Refloom::Update_Field_Colors(const std::string &type) {
  KRVMessage("INFO: Update_Field_Colors for ", type.c_str(), 2);
  for (int r = 0; r < ROWS && FieldLabels[r]->IsShown(); r++) {
    std::string name = Row_Name(r);
    // Only the first character of the setting counts: `*editor` gives `*`. The crossref has a
    // fixed class, whatever the settings say.
    char cls = !strcasecmp(name.c_str(), "crossref")
                   ? '!'
                   : Ini_String(IniPath, type.c_str(), name.c_str(), "#").c_str()[0];
    FieldLabels[r]->SetForegroundColour(class_colour(cls));
    FieldLabels[r]->Refresh();
  }
}

// Rebuilds the list of addable fields and the missing-field message from the type now selected in
// the choice, which may differ from the stored entry's. `last` is the index of the last row in
// use.
void Refloom::Update_NewField_Buttons(int last) {
  std::string type = Selected_Type();
  std::vector<std::string> items = Ini_Section(IniPath, type.c_str());
  Update_Field_Colors(type);
  NewFieldCombo->Clear();
  NewFieldCombo->ChangeValue("");
  if (last >= ROWS) last = ROWS - 1;
  auto row_named = [&](const std::string &name) {
    for (int r = 0; r <= last; r++)
      if (!strcasecmp(Row_Name(r).c_str(), name.c_str())) return r;
    return -1;
  };
  // The missing mandatory fields; alternatives of each other share a group.
  std::vector<std::string> groups;
  std::string last_name;
  for (const std::string &item : items) {
    size_t eq = item.find('=');
    // The key `*` holds the description of the type, which ShowHints reads, and is no field.
    if (item.empty() || item[0] == '*' || eq == std::string::npos) continue;
    std::string name = item.substr(0, eq);
    char cls = eq + 1 < item.size() ? item[eq + 1] : 0;
    int r = row_named(name);
    if (r >= 0) {
      // An inherited row does not count as taken: its name is still offered, so the entry can get
      // a field of its own in its place.
      if (!Row_Own(r)) NewFieldCombo->Append(Refloom_Text(name.c_str()));
      continue;
    }
    NewFieldCombo->Append(Refloom_Text(name.c_str()));
    if (cls != '*') continue;
    // What follows the `*` names an alternative field. The class test above guarantees that eq + 2
    // is at most the item's length, so substr cannot throw.
    std::string alt = item.substr(eq + 2);
    // A shown alternative, own or inherited, meets the requirement. The name stays in the list but
    // is not reported as missing.
    if (!alt.empty() && row_named(alt) >= 0) continue;
    // Preselects the first missing mandatory field, the one just appended.
    if (groups.empty()) NewFieldCombo->SetSelection((int)NewFieldCombo->GetCount() - 1);
    std::string quoted = "`" + name + "'";
    // Joins a field to the group before it only if its alternative is the last missing field
    // noted. With `author=*editor` followed by `editor=*author` and neither shown, the result is
    // one group, `author'/`editor'.
    if (!alt.empty() && !groups.empty() && !strcasecmp(last_name.c_str(), alt.c_str()))
      groups.back() += "/" + quoted;
    else
      groups.push_back(quoted);
    last_name = name;
  }
  std::string text;
  if (groups.size() == 1) {
    text = "There is missed mandatory field: " + groups[0] + ".";
  } else if (groups.size() == 2) {
    text = "There are missed mandatory fields: " + groups[0] + " and " + groups[1] + ".";
  } else if (groups.size() > 2) {
    text = "There are missed mandatory fields: ";
    for (size_t i = 0; i < groups.size(); i++)
      text += (i == 0 ? "" : (i + 1 == groups.size() ? ", and " : ", ")) +
              groups[i];
    text += ".";
  }
  // With no group the text is empty, which clears an earlier message.
  MissingText->SetLabelText(Refloom_Text(text.c_str()));
}

void Refloom::ShowHints() {
  if (!EditMode) {
    HintText->ChangeValue(ToolHint(
        "<Entry List> Mode Accelerators:\n\tAlt+E\tEdit an Entry (also ESC) - comes to <Entry "
        "Editing> mode,\n\tAlt+A\tAdd New Entry\n\tAlt+D\tDelete an Entry\n\tAlt+N\tRename an "
        "Entry\n\tAlt+S\tEdit Strings\n\tAlt+P\tEdit Preamble\n\tAlt+B\tSave Modified BIB "
        "files\n\tEnter\tInsert proper \\cite command into your document."));
    return;
  }
  std::string type = Selected_Type();
  std::string text =
      "<Entry Editing> mode Accelerators:\n"
      "\tESC\tReturn to <Entry List> mode.\n"
      "\tAlt+E\tEdits currently selected field in large window.\n"
      "\tAlt+A\tAdd new Field with key name specified in bottom combo box.\n"
      "\tAlt+D\tDelete currently selected field.\n"
      "\tAlt+N\tRename currently selected field (change field key).\n"
      "\tAlt+S\tEdit Strings. It is useful to insert into a field reference on string.\n"
      "\tAlt+P\tEdit Preamble.\n"
      "\tEnter\tInsert proper \\cite command into your document.\n`" +
      type + "' entry is for " +
      Ini_String(IniPath, type.c_str(), "*", "Custom Entry Type");
  HintText->ChangeValue(ToolHint(text.c_str()));
}

void Refloom::Update_Tools() {
  // The list is disabled during editing, so the user cannot pick another entry there.
  if (ListWnd) ListWnd->Enable(!EditMode);
  wxFrame *frame = top_frame();
  wxToolBar *bar = frame ? frame->GetToolBar() : nullptr;
  if (!bar) return;
  if (EditMode) {
    for (int id : {ID_EDITENTRY, ID_REMOVEENTRY, ID_NEWENTRY, ID_RENAMEENTRY})
      bar->EnableTool(id, false);
    return;
  }
  BibFile_Struct *file = Current_File();
  bool writable = file && !file->ReadOnly;
  // Adding an entry needs just one writable file among those loaded, while editing, removing and
  // renaming need the current entry's file to be writable.
  bool any = writable;
  for (int32_t i = 0; i < BibCnt && !any; i++) any = !BibFiles[i]->ReadOnly;
  bar->EnableTool(ID_EDITENTRY, writable);
  bar->EnableTool(ID_REMOVEENTRY, writable);
  bar->EnableTool(ID_RENAMEENTRY, writable);
  bar->EnableTool(ID_NEWENTRY, any);
}

// Gives null when the top-level window is not a wxFrame; Update_Tools then leaves the toolbar
// alone. The cast drops const because wxGetTopLevelParent takes a non-const window.
wxFrame *Refloom::top_frame() const { return wxDynamicCast(wxGetTopLevelParent((wxWindow *)this), wxFrame); }

void Refloom::OnChangeType(wxCommandEvent &) {
  KRVMessage("INFO: Refloom::OnChangeType to ", "...", 3);
  std::string name = Selected_Type();
  KRVMessage("INFO: Refloom::OnChangeType to ", name.c_str(), 3);
  // Choosing the same type again leaves colours, field list and any typed new field name
  // untouched.
  if (!strcasecmp(name.c_str(), TypeText.c_str())) {
    ShowHints();
    return;
  }
  TypeText = name;
  // Passes the rows now on screen, inherited ones included, instead of the stored entry's field
  // count. The stored entry's type is not changed here.
  Update_NewField_Buttons(Rows_In_Use() - 1);
  ShowHints();
}
