/* The bibliography editor's dialogs. Each is built on the stack of the
 * command that runs it, shown modally and destroyed; an OnOK that refuses
 * returns without skipping the event, so the dialog stays open. */
#ifndef REFLOOM_DIALOGS_H
#define REFLOOM_DIALOGS_H

#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "refloom_ui.h"

// The file the preamble dialog shows, and the strings dialog's choice:
// both last from one opening to the next.
extern int32_t PFile;
extern int32_t SFile;

class Refloom_NewEntry : public wxDialog {
 public:
  explicit Refloom_NewEntry(Refloom *parent);
  void OnOK(wxCommandEvent &event);

  Refloom *Parent;
  wxChoice *FileChoice;
  wxChoice *TypeChoice;
  wxTextCtrl *KeyText;
  wxCheckBox *CrossrefCheck;
  std::vector<int32_t> Files;  // the file of each choice position

 private:
  wxDECLARE_EVENT_TABLE();
};

class Refloom_RenameEntry : public wxDialog {
 public:
  explicit Refloom_RenameEntry(Refloom *parent);
  void OnOK(wxCommandEvent &event);

  Refloom *Parent;
  wxChoice *FileChoice;
  wxChoice *TypeChoice;
  wxTextCtrl *KeyText;

 private:
  wxDECLARE_EVENT_TABLE();
};

class Refloom_EditField : public wxDialog {
 public:
  Refloom_EditField(Refloom *parent, int row);
  void OnOK(wxCommandEvent &event);

  Refloom *Parent;
  int Row;
  wxStaticText *NameLabel;
  wxTextCtrl *ValueText;

 private:
  wxDECLARE_EVENT_TABLE();
};

class Refloom_RenameField : public wxDialog {
 public:
  Refloom_RenameField(Refloom *parent, int row);
  void OnOK(wxCommandEvent &event);

  Refloom *Parent;
  int Row;
  wxTextCtrl *OldNameText;
  wxComboBox *NewNameCombo;

 private:
  wxDECLARE_EVENT_TABLE();
};

class Refloom_Preamble : public wxDialog {
 public:
  explicit Refloom_Preamble(Refloom *parent);
  void UpdatePreamble();
  void OnOK(wxCommandEvent &event);
  void OnCancel(wxCommandEvent &event);
  void OnChoice(wxCommandEvent &event);

  Refloom *Parent;
  wxChoice *FileChoice;
  wxTextCtrl *PreambleText;

 private:
  // Checks the text for file PFile and stores it; false (after a box)
  // when it cannot be stored.
  bool store();
  wxDECLARE_EVENT_TABLE();
};

class Refloom_Strings : public wxDialog {
 public:
  Refloom_Strings(Refloom *parent, wxTextCtrl *target);
  void UpdateStrings();
  void OnChoice(wxCommandEvent &event);
  void OnOK(wxCommandEvent &event);
  void OnAdd(wxCommandEvent &event);
  void OnRemove(wxCommandEvent &event);
  void OnEdit(wxCommandEvent &event);
  void OnCharHook(wxKeyEvent &event);

  Refloom *Parent;
  wxChoice *Choice;
  wxListBox *List;
  wxTextCtrl *Target;
  int FileOffset = 0;
  // The predefined sets: the name the choice shows, the section it names.
  std::vector<std::pair<std::string, std::string>> Sets;
  std::vector<std::string> RowKeys;  // the key of each row, as bytes

 private:
  // The macro of the selected row in file SFile, or null (after the log).
  Macro_Struct *selected_macro();
  bool editable() const;
  wxDECLARE_EVENT_TABLE();
};

class Refloom_Strings_Edit : public wxDialog {
 public:
  Refloom_Strings_Edit(Refloom_Strings *parent, const wxString &title, Macro_Struct *macro);
  void OnOK(wxCommandEvent &event);

  Refloom_Strings *Strings;
  Refloom *Parent;
  Macro_Struct *Macro;
  wxTextCtrl *KeyText;
  wxTextCtrl *ValueText;

 private:
  wxDECLARE_EVENT_TABLE();
};

class Refloom_Messages : public wxDialog {
 public:
  explicit Refloom_Messages(Refloom *parent);
  void UpdateMessages();
  void OnOK(wxCommandEvent &event);

  Refloom *Parent;
  wxStaticText *Headline;
  wxTextCtrl *MessageText;

 private:
  wxDECLARE_EVENT_TABLE();
};

#endif
