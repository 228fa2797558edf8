// The load-messages dialog: what went wrong while the files were loaded,
// under a headline coloured by the worst of it.
#include <wx/sizer.h>

#include "findel.h"
#include "refloom_dialogs.h"

// Sums the error and warning counts of the loaded files to choose a headline, then lists the
// general load messages followed by a section for each file. The text is built once, in the
// constructor, and the box is read-only, so OK has nothing to store.
wxBEGIN_EVENT_TABLE(Refloom_Messages, wxDialog)
  EVT_BUTTON(wxID_OK, Refloom_Messages::OnOK)
wxEND_EVENT_TABLE()

Refloom_Messages::Refloom_Messages(Refloom *parent)
    : wxDialog(parent, wxID_ANY, "Bibliography File Loading Error Messages"), Parent(parent) {
  int errors = 0, warnings = 0;
  for (int32_t i = 0; i < parent->BibCnt; i++) {
    errors += parent->BibFiles[i]->ErrorCnt;
    warnings += parent->BibFiles[i]->WarningCnt;
  }
  const char *text = "There is no any messages related with loading BIB-files";
  wxColour colour(0, 0, 128);
  // Errors outrank warnings, and a general load message counts as an error even when the files'
  // own error counts are all zero.
  if (!parent->LoadMessages.empty() || errors) {
    text = "There are errors in loading BIB files";
    colour = wxColour(200, 0, 0);
  } else if (warnings) {
    text = "There are warnings in loading BIB files";
    colour = wxColour(0, 128, 0);
  }
  wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
  Headline = new wxStaticText(this, wxID_ANY, text);
  Headline->SetFont(GetFont().Bold());
  Headline->SetForegroundColour(colour);
  column->Add(Headline, 0, wxLEFT | wxTOP, 12);
  MessageText = new wxTextCtrl(this, 6001, "", wxDefaultPosition, wxSize(600, 200),
                               wxTE_MULTILINE | wxTE_READONLY);
  column->Add(MessageText, 1, wxEXPAND | wxALL, 12);
  // Needs MessageText to exist already, since it fills that control.
  UpdateMessages();
  column->Add(CreateButtonSizer(wxOK), 0, wxEXPAND | wxRIGHT, 12);
  column->AddSpacer(12);
  SetSizerAndFit(column);
  Centre(wxBOTH);
}

void Refloom_Messages::UpdateMessages() {
  MessageText->Clear();
  wxString text = Refloom_Text(Parent->LoadMessages.c_str());
  for (int32_t i = 0; i < Parent->BibCnt; i++) {
    const BibFile_Struct *f = Parent->BibFiles[i];
    // With one error and two warnings the line reads "The file: 'x' has 1 error and 2 warnings:";
    // with neither it is just "The file: 'x':".
    text += "The file: '" + Refloom_Text(f->Path) + "'";
    if (f->ErrorCnt || f->WarningCnt) text += " has";
    if (f->ErrorCnt) text += wxString::Format(" %d error%s", (int)f->ErrorCnt, f->ErrorCnt == 1 ? "" : "s");
    if (f->ErrorCnt && f->WarningCnt) text += " and";
    if (f->WarningCnt)
      text += wxString::Format(" %d warning%s", (int)f->WarningCnt, f->WarningCnt == 1 ? "" : "s");
    text += ":\n";
    // A file may have no message text, in which case only its heading line appears.
    if (f->Messages) text += Refloom_Text(f->Messages);
    text += "\n";
  }
  MessageText->ChangeValue(text);
}

void Refloom_Messages::OnOK(wxCommandEvent &event) {
  KRVMessage("INFO: ", "Refloom_Messages::OnOK", 3);
  event.Skip();
}
