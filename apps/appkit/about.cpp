// The about box: logo, name, product, version and legal notice in one
// centred column, and a Close button.
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "appkit.h"
#include "findel.h"

namespace {

// Lays the dialog out as one vertical column of centred controls inside a row that adds the side
// margins, then sizes the window to fit. Texts arrive as C strings and pass through mb, which
// turns null into an empty string. The Close button and the window's own close request have
// separate handlers that decide alike: a modal box leaves the ending to wxDialog, a modeless one
// destroys itself.
wxString mb(const char *text) { return text ? wxString(text, wxConvLibc) : wxString(); }

wxStaticText *centred(wxWindow *parent, const char *text) {
  return new wxStaticText(parent, wxID_ANY, mb(text), wxDefaultPosition, wxDefaultSize,
                          wxALIGN_CENTRE_HORIZONTAL);
}

}  // namespace

AboutDlg::AboutDlg(wxWindow *parent, const AboutTexts &texts)
    : wxDialog(parent, wxID_ANY, "About ...", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
  wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
  // Searched here as well as in Load_Picture, so a logo that is not installed adds neither spacer
  // nor control.
  if (texts.logo && KRVSearch("Logo", texts.logo)) {
    wxImage logo = Load_Picture("Logo", texts.logo);
    column->AddSpacer(12);
    column->Add(new wxStaticBitmap(this, wxID_ANY, logo.IsOk() ? wxBitmap(logo) : wxBitmap()), 0,
                wxALIGN_CENTRE_HORIZONTAL);
  }
  column->AddSpacer(12);
  wxStaticText *name = centred(this, texts.name);
  name->SetFont(GetFont().Bold());
  name->SetForegroundColour(wxColour(128, 0, 128));
  column->Add(name, 0, wxALIGN_CENTRE_HORIZONTAL);
  column->Add(centred(this, texts.product), 0, wxALIGN_CENTRE_HORIZONTAL);
  column->AddSpacer(12);
  column->Add(centred(this, texts.version), 0, wxALIGN_CENTRE_HORIZONTAL);
  column->AddSpacer(12);
  for (const char *line : texts.legal) column->Add(centred(this, line), 0, wxALIGN_CENTRE_HORIZONTAL);
  column->AddSpacer(24);
  column->Add(new wxButton(this, wxID_CANCEL, "Close"), 0, wxALIGN_CENTRE_HORIZONTAL);
  column->AddSpacer(12);

  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  row->AddSpacer(12);
  // The border of 12 joins a spacer of 12 on each side, 24 in all.
  row->Add(column, 0, wxALL, 12);
  row->AddSpacer(12);
  SetSizerAndFit(row);
  Centre(wxBOTH);
  Bind(wxEVT_BUTTON, &AboutDlg::on_close, this, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, &AboutDlg::on_close_window, this);
}

// Without a modal loop nobody else keeps the box: closing it destroys it.
void AboutDlg::on_close(wxCommandEvent &event) {
  if (IsModal()) {
    // Skip passes the event on to wxDialog, which ends the modal loop.
    event.Skip();
    return;
  }
  Destroy();
}

void AboutDlg::on_close_window(wxCloseEvent &event) {
  if (IsModal()) {
    event.Skip();
    return;
  }
  Destroy();
}
