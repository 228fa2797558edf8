// The start-up window and the box of a start-up that failed.
#include <string.h>
#include <strings.h>

#include <string>

#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "findel.h"
#include "quillet.h"
#include "quillet_app.h"

wxDialog *Splash_Screen(const char *name, const char *text) {
  wxDialog *d = new wxDialog(nullptr, wxID_ANY, "Initialization Progress", wxDefaultPosition,
                             wxDefaultSize, 0);
  wxImage image;
  const char *found = KRVSearch("Logo", name);
  if (found) {
    std::string path = found;
    image.LoadFile(wxString(path.c_str(), *wxConvFileName), wxBITMAP_TYPE_ANY);
    size_t n = path.size();
    if (image.IsOk() && n >= 4 && !strcasecmp(path.c_str() + n - 4, ".bmp"))
      image.SetMaskColour(192, 192, 192);
  } else {
    KRVMessage("ERROR: not found splash image: ", name, 5);
  }
  wxCoord w = 0, h = 0;
  d->GetTextExtent("2", &w, &h);
  h = (wxCoord)(h * 1.4);
  wxBoxSizer *outer = new wxBoxSizer(wxVERTICAL), *row = new wxBoxSizer(wxHORIZONTAL);
  outer->Add(w, 2 * w);
  outer->Add(row, 0, wxALL | wxEXPAND, 2);
  outer->Add(w, 2 * w);
  row->Add(2 * w, h);
  if (image.IsOk()) {
    row->Add(new wxStaticBitmap(d, wxID_ANY, wxBitmap(image)), 0, wxALIGN_CENTER_VERTICAL);
    row->Add(2 * w, h);
  }
  row->Add(new wxStaticText(d, wxID_ANY, wxString(text, *wxConvCurrent)), 0,
           wxALIGN_CENTER_VERTICAL);
  row->Add(2 * w, h);
  d->SetSizerAndFit(outer);
  d->Centre(wxBOTH);
  d->Show();
  d->Update();
  return d;
}

// Destroy alone leaves the last window shown on the screen until the event
// loop idles, which a busy start (the first run's polls, the first paints)
// puts off for seconds: the splash would lie over the first page.
void Splash_Close(wxDialog *splash) {
  if (!splash) return;
  splash->Hide();
  splash->Destroy();
}

void Quillet_Init_Failed(const char *product) {
  wxString name = wxString::FromUTF8(product);
  int answer = wxMessageBox(
      "There is an error in initialization of Tilvex " + name + ".\n"
                                                                "The problem is in startup prologs or unaccessible resources.\n"
                                                                "In this reason, running of the program is impossible.\n"
                                                                "To show more information about an error press [YES] button.\n\n"
                                                                "Do you want to see more information about a problem ?",
      "Tilvex " + name + " Initialization Error", wxYES_NO | wxICON_ERROR, nullptr);
  if (answer == wxYES) Quillet_Launch_Messages();
}
