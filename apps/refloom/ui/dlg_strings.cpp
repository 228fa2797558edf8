// The string-macro dialogs: the macros of one file, of all files or of a
// predefined set; adding, changing and removing a file's macros; a macro
// reference inserted into the value being edited.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "appkit.h"
#include "bib_internal.h"
#include "findel.h"
#include "refloom_dialogs.h"
#include "refloom_log.h"
#include "refloom_settings.h"

// Lists string macros, lets the user maintain those of one writable file, and inserts a reference
// to the selected one into a text control. SFile picks the source and outlives the dialog: 0 and
// up is a file index, -1 means all files, and -2 and below are predefined sets from the settings
// file. UpdateStrings rebuilds the list from that source after a new choice or a change. Adding
// and editing run through Refloom_Strings_Edit, which alters the macro list itself; the calling
// dialog then refreshes the rows and marks the file as modified.
int32_t SFile = -1;

wxBEGIN_EVENT_TABLE(Refloom_Strings, wxDialog)
  EVT_BUTTON(wxID_OK, Refloom_Strings::OnOK)
  EVT_CHOICE(6001, Refloom_Strings::OnChoice)
  EVT_BUTTON(6003, Refloom_Strings::OnAdd)
  EVT_BUTTON(6004, Refloom_Strings::OnRemove)
  EVT_BUTTON(6005, Refloom_Strings::OnEdit)
  EVT_CHAR_HOOK(Refloom_Strings::OnCharHook)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(Refloom_Strings_Edit, wxDialog)
  EVT_BUTTON(wxID_OK, Refloom_Strings_Edit::OnOK)
wxEND_EVENT_TABLE()

namespace {

const char kTitle[] = "Editing Strings";
enum { ID_ADD = 6003,
       ID_DELETE = 6004,
       ID_EDIT = 6005 };

// UpdateStrings and OnOK get the name back by cutting at the first space, so the separator must
// begin with one.
std::string row_text(const std::string &name, const std::string &value) {
  return name + " = " + value;
}

// Whether a value refers to the macro `name` (BibTeX ignores the case).
bool refers_to(const char *value, const char *name) {
  // The closing mark must follow the name directly, so a reference to "january" does not count as
  // one to "jan". That character is read only after len characters have matched, so it is at worst
  // the terminating zero. A null value refers to nothing.
  size_t len = strlen(name);
  for (const char *p = value ? strchr(value, BIB_MACRO_OPEN) : nullptr; p; p = strchr(p + 1, BIB_MACRO_OPEN))
    if (!strncasecmp(p + 1, name, len) && p[1 + len] == BIB_MACRO_CLOSE) return true;
  return false;
}

// `except` leaves one macro out of the search, which lets OnRemove ask whether a second definition
// would remain; with nullptr the whole list counts.
bool defines(const BibFile_Struct *file, const char *name, const Macro_Struct *except) {
  for (const Macro_Struct *m = file->Macros; m; m = m->Next)
    if (m != except && !strcasecmp(m->Name, name)) return true;
  return false;
}

// The entries and strings that refer to `macro` of file `at`: those of its
// own file, and those of the other open files that do not define it
// themselves (BibTeX reads the files of a document one after another).
std::vector<wxString> users_of(const Refloom *panel, int32_t at, const Macro_Struct *macro) {
  std::vector<wxString> out;
  for (int32_t i = 0; i < panel->BibCnt; i++) {
    const BibFile_Struct *f = panel->BibFiles[i];
    if (i != at && defines(f, macro->Name, nullptr)) continue;
    // Only users in other files carry a file name after their key.
    wxString where = i == at ? wxString() : wxString(" (") + Refloom_Text(f->Name) + ")";
    for (const Record_Struct *r = f->Entries; r; r = r->Next)
      for (int32_t k = 0; k < r->Count; k++)
        if (refers_to(r->Fields[k].Value, macro->Name)) {
          out.push_back(Refloom_Text(r->Key) + where);
          // One reference is enough: an entry is listed once however many of its fields use the
          // macro.
          break;
        }
    for (const Macro_Struct *m = f->Macros; m; m = m->Next)
      if (m != macro && refers_to(m->Value, macro->Name))
        out.push_back("@STRING " + Refloom_Text(m->Name) + where);
  }
  return out;
}

}  // namespace

Refloom_Strings::Refloom_Strings(Refloom *parent, wxTextCtrl *target)
    : wxDialog(parent, wxID_ANY, kTitle), Parent(parent), Target(target) {
  // Created in the keyboard's order: choice, label, list, Insert, Add,
  // Delete, Edit, Close.
  Choice = new wxChoice(this, 6001);
  wxStaticText *label = new wxStaticText(this, wxID_ANY, "Show Strings of BIB-file:");
  List = new wxListBox(this, 6002, wxDefaultPosition, wxSize(600, 200), 0, nullptr, wxLB_SINGLE);
  wxButton *insert = new wxButton(this, wxID_OK, "Insert");
  wxButton *add = Create_Button(this, ID_ADD, "&Add", "list-add", ToolHint("Add new string (Alt+A)"),
                                wxDefaultSize);
  wxButton *remove = Create_Button(this, ID_DELETE, "&Delete", "list-remove",
                                   ToolHint("Remove currently selected string (Alt+D)"),
                                   wxDefaultSize);
  wxButton *edit = Create_Button(this, ID_EDIT, "&Edit", "list-edit",
                                 ToolHint("Edit value of currently selected string (Alt+E)"),
                                 wxDefaultSize);
  wxButton *close = new wxButton(this, wxID_CANCEL, "Close");

  wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
  wxBoxSizer *head = new wxBoxSizer(wxHORIZONTAL);
  head->Add(label, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  head->Add(Choice, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  column->Add(head, 0, wxTOP, 12);
  column->Add(List, 1, wxEXPAND | wxALL, 12);
  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(add, 0, wxLEFT, 12);
  buttons->Add(remove, 0, wxLEFT, 6);
  buttons->Add(edit, 0, wxLEFT, 6);
  buttons->AddStretchSpacer();
  buttons->Add(insert, 0, wxLEFT, 12);
  buttons->Add(close, 0, wxLEFT, 6);
  column->Add(buttons, 0, wxEXPAND | wxRIGHT, 12);
  column->AddSpacer(12);

  insert->SetDefault();
  // Without a text control to insert into, the dialog serves only for viewing and maintaining
  // macros.
  insert->Enable(target != nullptr);
  SetAffirmativeId(wxID_OK);
  SetEscapeId(wxID_CANCEL);
  KRVMessage("INFO: Refloom_Strings::Refloom_Strings ", "wxListBox", 3);
  KRVMessage("INFO: Refloom_Strings::Refloom_Strings ", "Initialize", 3);

  // With a single open file the dialog starts on that file, whatever was shown last.
  if (parent->BibCnt == 1) SFile = 0;
  if (SFile >= parent->BibCnt) SFile = -1;
  // Each usable line has the form label=section: the label goes into the choice, and the section
  // named after the first equals sign holds the macros of that set. Lines without an equals sign
  // are skipped.
  for (const std::string &item : Ini_Section(parent->IniPath, "String")) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    Sets.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    Choice->Append(Refloom_Text(Sets.back().first.c_str()));
  }
  Choice->Append("*All Files*");
  // The choice holds the sets, then "*All Files*", then the files, so position = FileOffset +
  // SFile. With two sets FileOffset is 3: file 0 is at 3, all files (-1) at 2, and the sets at 1
  // (-2) and 0 (-3).
  FileOffset = (int)Sets.size() + 1;
  // A remembered set that the settings file no longer has: all files.
  if (SFile < -FileOffset) SFile = -1;
  for (int32_t i = 0; i < parent->BibCnt; i++) Choice->Append(Refloom_Text(parent->BibFiles[i]->Name));
  Choice->SetSelection(FileOffset + SFile);
  // Comes after the sets, the offset and the buttons are in place, because it reads the first two
  // and enables or disables the last.
  UpdateStrings();
  List->SetFocus();
  SetSizerAndFit(column);
  Centre(wxBOTH);
}

// True only when a single file is shown and it is not read-only; for all files and for predefined
// sets the index is negative, so their macros cannot be changed here.
bool Refloom_Strings::editable() const {
  return SFile >= 0 && SFile < Parent->BibCnt && !Parent->BibFiles[SFile]->ReadOnly;
}

void Refloom_Strings::UpdateStrings() {
  KRVMessage("INFO: Refloom_Strings::UpdateStrings ", "", 3);
  // The selected position is remembered, not the macro. If the last of five rows is deleted,
  // position 4 no longer exists and row 3 is selected instead.
  int keep = List->GetSelection();
  if (keep == wxNOT_FOUND) keep = 0;
  List->Clear();
  // RowKeys runs parallel to the list: each Append below needs its push_back, or selected_macro
  // would look up the wrong name.
  RowKeys.clear();
  if (SFile <= -2) {
    // Undoes the numbering of the choice: with two sets, -2 + 3 gives index 1, the second set.
    const std::string &section = Sets[(size_t)(SFile + FileOffset)].second;
    if (!section.empty()) {
      for (const std::string &item : Ini_Section(Parent->IniPath, section.c_str())) {
        size_t eq = item.find('=');
        std::string text = eq == std::string::npos
                               ? item
                               : row_text(item.substr(0, eq), item.substr(eq + 1));
        List->Append(Refloom_Text(text.c_str()));
        // "jan = January" yields "jan"; a text without a space is taken whole.
        RowKeys.push_back(text.substr(0, text.find(' ')));
      }
    }
  } else {
    for (int32_t i = 0; i < Parent->BibCnt; i++) {
      if (SFile != -1 && i != SFile) continue;
      for (const Macro_Struct *m = Parent->BibFiles[i]->Macros; m; m = m->Next) {
        List->Append(Refloom_Text(row_text(m->Name, m->Value).c_str()));
        RowKeys.push_back(m->Name);
      }
    }
  }
  int n = (int)List->GetCount();
  if (n > 0) List->SetSelection(keep < n ? keep : n - 1);
  for (int id : {ID_ADD, ID_DELETE, ID_EDIT}) FindWindow(id)->Enable(editable());
}

void Refloom_Strings::OnChoice(wxCommandEvent &) {
  // The reverse of the constructor's SetSelection: position minus FileOffset gives the new SFile.
  int32_t chosen = Choice->GetSelection() - FileOffset;
  if (chosen == SFile) return;
  SFile = chosen;
  UpdateStrings();
}

void Refloom_Strings::OnOK(wxCommandEvent &event) {
  KRVMessage("INFO: ", "Refloom_Strings::OnOK", 3);
  if (!Target) {
    event.Skip();
    return;
  }
  KRVMessage("INFO: ", "Refloom_Strings::OnOK, Insert ", 3);
  int row = List->GetSelection();
  if (row == wxNOT_FOUND) {
    KRVMessage("WARNING: ", "Refloom_Strings::OnOK has no selection.", 4);
    event.Skip();
    return;
  }
  wxString text = List->GetString(row);
  // A row "jan = January" becomes the reference «jan».
  wxString reference = wxString(wxUniChar(0x00AB)) + text.BeforeFirst(' ') + wxUniChar(0x00BB);
  KRVMessage("INFO:(1) ", reference.utf8_str(), 3);
  long at = Target->GetInsertionPoint();
  char origin[48];
  snprintf(origin, sizeof origin, "INFO: at %ld insert ", at);
  KRVMessage(origin, reference.utf8_str(), 3);
  // The range from `at` to `at` is empty, so the reference is inserted and no existing text is
  // overwritten.
  Target->Replace(at, at, reference);
  event.Skip();
}

// Finds the macro behind the selected row by its key in RowKeys, ignoring case. Returns nullptr
// when the source is not editable or no row is selected, so the callers need no such checks of
// their own. The pointer belongs to the file's list.
Macro_Struct *Refloom_Strings::selected_macro() {
  int row = List->GetSelection();
  if (!editable() || row == wxNOT_FOUND || row >= (int)RowKeys.size()) return nullptr;
  const std::string &key = RowKeys[(size_t)row];
  for (Macro_Struct *m = Parent->BibFiles[SFile]->Macros; m; m = m->Next)
    if (!strcasecmp(m->Name, key.c_str())) return m;
  message("INTERNAL-ERROR: Can't locate string key: ", key.c_str());
  return nullptr;
}

void Refloom_Strings::OnAdd(wxCommandEvent &) {
  KRVMessage("INFO: ", "Refloom_Strings::OnAdd", 3);
  if (!editable()) return;
  Refloom_Strings_Edit dialog(this, "Creating New String Entry", nullptr);
  if (dialog.ShowModal() != wxID_OK) return;
  // The edit dialog has already appended the macro to the file by now; this only brings the rows
  // up to date.
  UpdateStrings();
  Parent->SetModifyed(SFile);
}

void Refloom_Strings::OnEdit(wxCommandEvent &) {
  KRVMessage("INFO: ", "Refloom_Strings::OnEdit", 3);
  Macro_Struct *macro = selected_macro();
  if (!macro) return;
  Refloom_Strings_Edit dialog(this, "Editing the String Entry", macro);
  if (dialog.ShowModal() != wxID_OK) return;
  UpdateStrings();
  Parent->SetModifyed(SFile);
}

void Refloom_Strings::OnRemove(wxCommandEvent &) {
  KRVMessage("INFO: ", "Refloom_Strings::OnRemove", 3);
  Macro_Struct *macro = selected_macro();
  if (!macro) return;
  // Another definition of the name in the file keeps the entries served.
  std::vector<wxString> users;
  if (!defines(Parent->BibFiles[SFile], macro->Name, macro)) users = users_of(Parent, SFile, macro);
  if (!users.empty()) {
    wxString names;
    // At most twelve users are named: with fifteen, the list ends in "and 3 more".
    for (size_t i = 0; i < users.size() && i < 12; i++) names += "\t" + users[i] + "\n";
    if (users.size() > 12) names += wxString::Format("\tand %d more\n", (int)users.size() - 12);
    wxString text = wxString::Format("The string `%s' is used by:\n\n%s\nWithout it BibTeX warns that "
                                     "it is undefined and leaves those values out.\n\nRemove it all the same?",
                                     Refloom_Text(macro->Name), names);
    // No is the default button, so pressing Enter does not remove a macro that is still in use.
    if (wxMessageBox(text, kTitle, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, this) != wxYES) return;
  }
  // Walks the links rather than the macros, so the head of the list needs no special case. The
  // search ends because selected_macro took the macro from this same list. It has to be unlinked
  // before Free_String, or the file would keep a pointer to freed memory.
  Macro_Struct **link = &Parent->BibFiles[SFile]->Macros;
  while (*link != macro) link = &(*link)->Next;
  *link = macro->Next;
  Free_String(macro);
  UpdateStrings();
  Parent->SetModifyed(SFile);
}

void Refloom_Strings::OnCharHook(wxKeyEvent &event) {
  KRVMessage("INFO: Refloom_Strings::OnCharHook ", "", 2);
  // Keys typed in the string-edit dialog belong to its boxes.
  wxWindow *from = wxDynamicCast(event.GetEventObject(), wxWindow);
  if (from && wxGetTopLevelParent(from) != this) {
    event.Skip();
    return;
  }
  // clang-format off
  struct Row {
    int key, id;
    const char *trace;
  } table[] = {{'A', ID_ADD, "Add New String ..."},
               {'D', ID_DELETE, "Delete String ..."},
               {'E', ID_EDIT, "Edit String ..."}};
  // clang-format on
  int key = event.GetKeyCode();
  // Folds lower case to upper ('a', 97, becomes 'A', 65) to match the table. Modifiers are not
  // looked at, so the plain letter works as well as Alt with it.
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  for (const Row &r : table) {
    if (r.key != key) continue;
    if (editable()) {
      KRVMessage("INFO: Refloom_Strings::OnCharHook ", r.trace, 2);
      // Queued instead of called, so the modal dialog it may open starts after this key event is
      // finished. wxQueueEvent takes ownership of the event, which must therefore be allocated
      // with new.
      wxCommandEvent *click = new wxCommandEvent(wxEVT_BUTTON, r.id);
      click->SetEventObject(FindWindow(r.id));
      wxQueueEvent(this, click);
    } else {
      // The key is still used up when editing is not possible: the return below skips
      // event.Skip(), so the list never sees the letter.
      wxBell();
    }
    return;
  }
  event.Skip();
}

Refloom_Strings_Edit::Refloom_Strings_Edit(Refloom_Strings *parent, const wxString &title,
                                           Macro_Struct *macro)
    : wxDialog(parent, wxID_ANY, title), Strings(parent), Parent(parent->Parent), Macro(macro) {
  wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
  wxFlexGridSizer *grid = new wxFlexGridSizer(2, 12, 12);
  grid->AddGrowableCol(1);
  KeyText = new wxTextCtrl(this, 6001, "");
  ValueText = new wxTextCtrl(this, 6002, "");
  grid->Add(new wxStaticText(this, wxID_ANY, "String Key:"), 0, wxALIGN_CENTRE_VERTICAL | wxLEFT,
            12);
  grid->Add(KeyText, 0, wxEXPAND | wxLEFT, 12);
  grid->Add(new wxStaticText(this, wxID_ANY, "String Value:"), 0,
            wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  grid->Add(ValueText, 0, wxEXPAND | wxLEFT, 12);
  grid->AddSpacer(0);
  grid->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND);
  column->Add(grid, 1, wxEXPAND | wxALL, 12);
  // A macro means editing, and its key is then fixed: the box is disabled and OnOK replaces only
  // the value. Without one the dialog creates a new macro and starts in the key box.
  if (macro) {
    KeyText->ChangeValue(CP_Text(macro->Name));
    ValueText->ChangeValue(CP_Text(macro->Value));
    KeyText->Disable();
    ValueText->SetFocus();
  } else {
    KeyText->SetFocus();
  }
  SetSizerAndFit(column);
  // Takes the width of the strings dialog but keeps the height the sizer worked out.
  SetSize(parent->GetSize().x, GetSize().y);
  Centre(wxBOTH);
}

// Either replaces the value of Macro or appends a new macro to file SFile. A return without
// event.Skip() leaves the dialog open with the input as typed, and the file's macros are untouched
// on those paths.
void Refloom_Strings_Edit::OnOK(wxCommandEvent &event) {
  auto warn = [](const wxString &text) {
    wxMessageBox(text, kTitle, wxOK | wxICON_WARNING, nullptr);
  };
  // Fills *value and returns true only if the text can be converted and has valid string syntax;
  // otherwise the user has been told why.
  auto check_value = [&](std::string *value) {
    if (!CP_Accepts(ValueText->GetValue(), "value", kTitle, nullptr)) return false;
    *value = CP_Bytes(ValueText->GetValue());
    if (const char *problem = Valid_String(value->c_str())) {
      warn(wxString("Wrong string syntax:\n\n") + problem + "\n\nFix the problem to continue.");
      return false;
    }
    return true;
  };
  if (Macro) {
    // Unchanged as shown: the stored bytes stay.
    if (ValueText->GetValue() == CP_Text(Macro->Value)) {
      event.Skip();
      return;
    }
    std::string value;
    if (!check_value(&value)) return;
    // The copy is made before the old value is freed, so a failed allocation leaves the macro as
    // it was.
    char *copy = bib_strdup(value.c_str());
    if (!copy) return;
    free(Macro->Value);
    Macro->Value = copy;
    event.Skip();
    return;
  }
  std::string key;
  if (!Take_Key(KeyText, "key",
                "String  key includes invalid characters.\nWe will remove them and continue.",
                kTitle, nullptr, &key))
    return;
  if (key.empty()) {
    warn("Please enter key for new string.");
    KeyText->SetFocus();
    return;
  }
  BibFile_Struct *file = Parent->BibFiles[SFile];
  // Keys are compared without regard to case, so "Jan" is refused where "jan" exists.
  for (const Macro_Struct *m = file->Macros; m; m = m->Next) {
    if (strcasecmp(m->Name, key.c_str())) continue;
    warn("String with the same key is already defined in this BIB-file.\nPlease choose another "
         "key or use edit function to modify the string");
    return;
  }
  std::string value;
  if (!check_value(&value)) return;
  Macro_Struct *macro = static_cast<Macro_Struct *>(bib_alloc(sizeof(Macro_Struct)));
  if (!macro) return;
  macro->Next = nullptr;
  macro->Name = bib_strdup(key.c_str());
  macro->Value = bib_strdup(value.c_str());
  // The macro is linked into the file only after both copies exist, so the list never holds a
  // half-filled one.
  if (!macro->Name || !macro->Value) {
    Free_String(macro);
    return;
  }
  // Appends at the end, which keeps the order of the existing macros. In an empty list `link`
  // still points at file->Macros, so the new macro becomes the head.
  Macro_Struct **link = &file->Macros;
  while (*link) link = &(*link)->Next;
  *link = macro;
  event.Skip();
}
