// The preamble dialog: one file's preamble at a time, one part per line,
// every part checked before anything is stored.
#include <string.h>

#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "findel.h"
#include "refloom_dialogs.h"
#include "refloom_log.h"

// Shows the preamble of the chosen file and writes an edited text back into that file's fixed-size
// buffer. PFile is the index of the file whose text is in the box; it outlives the dialog, so the
// next one opens on the same file. Switching files and pressing OK both go through store(), which
// works on PFile, and a refused text keeps the user on its file. The index is -1 when no files are
// open.
int32_t PFile = 0;

wxBEGIN_EVENT_TABLE(Refloom_Preamble, wxDialog)
  EVT_BUTTON(wxID_OK, Refloom_Preamble::OnOK)
  EVT_BUTTON(wxID_CANCEL, Refloom_Preamble::OnCancel)
  EVT_CHOICE(6001, Refloom_Preamble::OnChoice)
wxEND_EVENT_TABLE()

namespace {

const char kTitle[] = "Editing Preamble";

// The parts of a text, one a line: a line feed ends a part, and so does a
// carriage return before it.
std::vector<std::string> parts(const std::string &text) {
  // "a\r\n\nb\n" gives "a", "" and "b": blank lines are kept, but a final line feed adds no empty
  // part.
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string part = text.substr(at, end - at);
    if (!part.empty() && part.back() == '\r') part.pop_back();
    out.push_back(part);
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

}  // namespace

Refloom_Preamble::Refloom_Preamble(Refloom *parent)
    : wxDialog(parent, wxID_ANY, kTitle), Parent(parent) {
  wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
  wxBoxSizer *head = new wxBoxSizer(wxHORIZONTAL);
  head->Add(new wxStaticText(this, wxID_ANY, "Show Preamble of BIB-file:"), 0,
            wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  FileChoice = new wxChoice(this, 6001);
  head->Add(FileChoice, 1, wxALIGN_CENTRE_VERTICAL | wxLEFT, 12);
  column->Add(head, 0, wxEXPAND | wxTOP, 12);
  PreambleText = new wxTextCtrl(this, 6002, "There is no editable BIB-files", wxDefaultPosition,
                                wxSize(600, 200), wxTE_MULTILINE);
  column->Add(PreambleText, 1, wxEXPAND | wxALL, 12);

  for (int32_t i = 0; i < parent->BibCnt; i++)
    FileChoice->Append(Refloom_Text(parent->BibFiles[i]->Name));
  if (parent->BibCnt == 0) KRVMessage("ERROR: There is no editable BIB files", "", 5);
  // Brings a remembered index back into range: 5 becomes 2 when three files are open, and -1 when
  // there are none, which leaves the choice without a selection.
  if (parent->BibCnt <= PFile) PFile = parent->BibCnt - 1;
  if (PFile >= 0) FileChoice->SetSelection(PFile);
  UpdatePreamble();

  column->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxRIGHT, 12);
  column->AddSpacer(12);
  SetSizerAndFit(column);
  Centre(wxBOTH);
}

void Refloom_Preamble::UpdatePreamble() {
  int sel = FileChoice->GetSelection();
  const BibFile_Struct *file = sel != wxNOT_FOUND && sel < Parent->BibCnt ? Parent->BibFiles[sel]
                                                                          : nullptr;
  KRVMessage("INFO: Refloom_Preamble::UpdatePreamble ", file ? file->Name : "", 3);
  // Without a file the box keeps the notice it was created with.
  if (!file) return;
  PreambleText->ChangeValue(CP_Text(file->Preamble));
  PreambleText->Enable(!file->ReadOnly);
}

// Checks the text in the box and copies it to file PFile, which the caller must have found to be a
// valid index. Returns false, with the file untouched, after telling the user what is wrong.
bool Refloom_Preamble::store() {
  BibFile_Struct *file = Parent->BibFiles[PFile];
  if (!CP_Accepts(PreambleText->GetValue(), "preamble", kTitle, this)) return false;
  std::string text;
  std::vector<std::string> pieces = parts(CP_Bytes(PreambleText->GetValue()));
  // Line ends are made uniform here, and the last line gets a line feed even if none was typed, so
  // the size test below counts those bytes too.
  for (const std::string &p : pieces) text += p + "\n";
  // Equality is refused as well, because one byte of the buffer is needed for the terminating
  // zero.
  if (text.size() >= sizeof file->Preamble) {
    wxMessageBox(wxString::Format("The preamble is longer than %d bytes, the most a file keeps.\n"
                                  "Please shorten it and try again.",
                                  (int)sizeof file->Preamble - 1),
                 "Editing Preamble - Syntax Error", wxOK, this);
    return false;
  }
  // Goes through all the parts before giving up, so the user sees each bad one in its own message.
  int failed = 0;
  for (const std::string &p : pieces) {
    const char *problem = Valid_String(p.c_str());
    if (!problem) continue;
    failed++;
    wxMessageBox(CP_Text(p.c_str()) + "\n:" + problem +
                     "\n\nWrong preamble can;t be accepted.\nFix it and then try again.",
                 "Editing Preamble - Syntax Error", wxOK, this);
  }
  if (failed) return false;
  // The extra byte copies the terminator.
  memcpy(file->Preamble, text.c_str(), text.size() + 1);
  Parent->SetModifyed(PFile);
  return true;
}

void Refloom_Preamble::OnChoice(wxCommandEvent &) {
  // The control already shows the new choice here, while PFile still names the file whose text is
  // in the box. PFile must not move until that text has been dealt with, or store() would write it
  // to the wrong file.
  int sel = FileChoice->GetSelection();
  if (sel == PFile) return;
  if (PFile >= 0 && PFile < Parent->BibCnt && !Parent->BibFiles[PFile]->ReadOnly &&
      PreambleText->GetValue() != CP_Text(Parent->BibFiles[PFile]->Preamble)) {
    if (wxMessageBox("There are changes in current preamble text.\n\n Do you want to accept they ?",
                     "Editing Preamble Question", wxYES_NO | wxICON_QUESTION, this) == wxYES &&
        !store()) {
      // The text stays, on its own file, until it is fixed.
      FileChoice->SetSelection(PFile);
      return;
    }
  }
  PFile = sel;
  UpdatePreamble();
}

void Refloom_Preamble::OnOK(wxCommandEvent &event) {
  KRVMessage("INFO: ", "Refloom_Preamble::OnOK", 3);
  if (PFile < 0 || PFile >= Parent->BibCnt || Parent->BibFiles[PFile]->ReadOnly) {
    event.Skip();
    return;
  }
  // Compared as shown: the display is no faithful way back for every byte.
  if (PreambleText->GetValue() == CP_Text(Parent->BibFiles[PFile]->Preamble)) {
    message("Editing Preamble: ", "Preamble was not changed");
    event.Skip();
    return;
  }
  message("Editing Preamble: ", "Preamble was changed - save it.");
  // A text that fails the check stays in the dialog as typed.
  if (store()) event.Skip();
}

// Drops only the text now in the box; a preamble already accepted while switching files stays
// changed.
void Refloom_Preamble::OnCancel(wxCommandEvent &event) { event.Skip(); }
