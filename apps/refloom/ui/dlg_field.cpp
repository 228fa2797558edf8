// The field dialogs: a value in a large window and a new name for a field.
// Both change only the record editor's row; the commit stores them.
#include <string.h>
#include <strings.h>

#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "findel.h"
#include "refloom_dialogs.h"

// Gives one row of the record editor a larger window for its value and a way to change its field
// name. Each dialog is built for a row number, copies what that row shows and writes back to the
// parent's controls only in OnOK. A handler that returns without event.Skip() keeps its dialog
// open, because the wxDialog handling of wxID_OK that closes the window then does not run.
wxBEGIN_EVENT_TABLE(Refloom_EditField, wxDialog)
  EVT_BUTTON(wxID_OK, Refloom_EditField::OnOK)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(Refloom_RenameField, wxDialog)
  EVT_BUTTON(wxID_OK, Refloom_RenameField::OnOK)
wxEND_EVENT_TABLE()

namespace {
const char kRenameTitle[] = "Renaming Field";
const char kFieldQuestion[] =
    "Specified field key includes wrong characters.\nWe will remove them from key and continue.";
}  // namespace

Refloom_EditField::Refloom_EditField(Refloom *parent, int row)
    : wxDialog(parent, wxID_ANY, "Editing Field"), Parent(parent), Row(row) {
  wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
  wxBoxSizer *head = new wxBoxSizer(wxHORIZONTAL);
  head->Add(new wxStaticText(this, wxID_ANY, "Field Key:"), 0, wxALIGN_CENTRE_VERTICAL | wxLEFT,
            12);
  NameLabel = new wxStaticText(this, 6001, "");
  // SetLabelText shows an ampersand literally; a label passed to the constructor would treat it as
  // a mnemonic mark.
  NameLabel->SetLabelText(parent->FieldLabels[row]->GetLabelText());
  head->Add(NameLabel, 1, wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  column->Add(head, 0, wxEXPAND | wxTOP, 12);
  ValueText = new wxTextCtrl(this, 6002, parent->FieldValues[row]->GetValue(), wxDefaultPosition,
                             wxSize(600, 200), wxTE_MULTILINE);
  column->Add(ValueText, 1, wxEXPAND | wxALL, 12);
  column->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxRIGHT, 12);
  column->AddSpacer(12);
  SetSizerAndFit(column);
  Centre(wxBOTH);
}

void Refloom_EditField::OnOK(wxCommandEvent &event) {
  KRVMessage("INFO: ", "Refloom_EditField::OnOK", 3);
  if (!CP_Accepts(ValueText->GetValue(), "value", "Editing Field", this)) return;
  // ChangeValue, unlike SetValue, sends no text event.
  Parent->FieldValues[Row]->ChangeValue(ValueText->GetValue());
  event.Skip();
}

Refloom_RenameField::Refloom_RenameField(Refloom *parent, int row)
    : wxDialog(parent, wxID_ANY, kRenameTitle), Parent(parent), Row(row) {
  wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
  wxFlexGridSizer *grid = new wxFlexGridSizer(2, 12, 12);
  grid->AddGrowableCol(1);
  // The grid has two columns and fills row by row, so a label must be followed directly by its
  // control.
  auto label = [&](const char *text) {
    grid->Add(new wxStaticText(this, wxID_ANY, text), 0,
              wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  };
  label("Old Field Name:");
  OldNameText = new wxTextCtrl(this, 6001, parent->FieldLabels[row]->GetLabelText());
  OldNameText->Disable();
  grid->Add(OldNameText, 0, wxEXPAND | wxLEFT, 12);
  label("New Field Name:");
  NewNameCombo = new wxComboBox(this, 6002, "", wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                wxCB_DROPDOWN);
  for (unsigned i = 0; i < parent->NewFieldCombo->GetCount(); i++)
    NewNameCombo->Append(parent->NewFieldCombo->GetString(i));
  NewNameCombo->ChangeValue(parent->NewFieldCombo->GetValue());
  grid->Add(NewNameCombo, 0, wxEXPAND | wxLEFT, 12);
  // Fills the left cell of the third row, which puts the buttons under the name boxes.
  grid->AddSpacer(0);
  grid->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT, 12);
  column->Add(grid, 1, wxEXPAND | wxALL, 12);
  SetSizerAndFit(column);
  Centre(wxBOTH);
  NewNameCombo->SetFocus();
}

void Refloom_RenameField::OnOK(wxCommandEvent &event) {
  std::string name;
  if (!Take_Key(NewNameCombo, "field name", kFieldQuestion, kRenameTitle, this, &name)) return;
  // An empty name closes the dialog and leaves the row as it was.
  if (name.empty()) {
    event.Skip();
    return;
  }
  // Shown rows are taken to run from 0 without a gap, so the first hidden label ends the search.
  // Case is ignored: "Title" is refused while a row named "title" is shown.
  for (int r = 0; r < ROWS && Parent->FieldLabels[r]->IsShown(); r++) {
    if (strcasecmp(Parent->Row_Name(r).c_str(), name.c_str())) continue;
    wxMessageBox("Field with specified key is already exists.", kRenameTitle,
                 wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  Parent->Set_Row_Name(Row, name);
  // The new name may need another width, so the panel is laid out after the row is renamed.
  if (Parent->FieldPanel) Parent->FieldPanel->Layout();
  if (Parent->CurEntry.Record) Parent->Update_NewField_Buttons(Parent->CurEntry.Record->Count - 1);
  event.Skip();
}
