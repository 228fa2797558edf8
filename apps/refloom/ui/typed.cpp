// What the user types, on its way into the model: the code page must hold
// every character, and keys and field names keep the key rules.
#include <string.h>

#include <wx/msgdlg.h>

#include "refloom_ui.h"

bool CP_Accepts(const wxString &text, const char *what, const char *title, wxWindow *parent) {
  wchar_t missing = CP_Missing(text);
  if (!missing) return true;
  wxMessageBox(wxString::Format("The %s holds the character %s, which the selected code page "
                                "can't hold.\n\nPlease change it and try again.",
                                what, wxString(missing)),
               title, wxOK | wxICON_EXCLAMATION, parent);
  return false;
}

bool Take_Key(wxTextEntry *box, const char *what, const char *question, const char *title,
              wxWindow *parent, std::string *key) {
  if (!CP_Accepts(box->GetValue(), what, title, parent)) return false;
  *key = CP_Bytes(box->GetValue());
  bool valid = Valid_Key(&(*key)[0]) != 0;  // blanks and control bytes go in place
  key->resize(strlen(key->c_str()));
  if (valid) return true;
  if (wxMessageBox(question, title, wxOK | wxCANCEL | wxICON_EXCLAMATION, parent) == wxOK) {
    Correct_Key(&(*key)[0]);
    key->resize(strlen(key->c_str()));
    box->ChangeValue(CP_Text(key->c_str()));
  }
  return false;
}
