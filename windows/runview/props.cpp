// The console's settings dialog: the text font, a colour per message
// class in use, the history length and the two switches. Font and colours
// show at once; Cancel puts them back; OK keeps everything and saves.
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/fontpicker.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "runview.h"

namespace {
enum {
  kHistoryId = 6000,
  kFontId = 6001,
  kAutoKillId = 6002,
  kCloseOnExitId = 6003,
  kFirstColorId = 6004,
  kConnectedColors = 10  // only the pickers of slots 0 to 9 answer
};
}  // namespace

wxBEGIN_EVENT_TABLE(RUNView_Props, wxDialog)
  EVT_BUTTON(wxID_OK, RUNView_Props::OnOK)
  EVT_BUTTON(wxID_CANCEL, RUNView_Props::OnCancel)
  EVT_SPINCTRL(kHistoryId, RUNView_Props::OnBuffserChanged)
  EVT_FONTPICKER_CHANGED(kFontId, RUNView_Props::OnFontChanged)
  EVT_CHECKBOX(kAutoKillId, RUNView_Props::OnAutoKillChanged)
  EVT_COLOURPICKER_CHANGED(kFirstColorId + 0, RUNView_Props::OnSetColor)
  EVT_COLOURPICKER_CHANGED(kFirstColorId + 1, RUNView_Props::OnSetColor)
  EVT_COLOURPICKER_CHANGED(kFirstColorId + 2, RUNView_Props::OnSetColor)
  EVT_COLOURPICKER_CHANGED(kFirstColorId + 3, RUNView_Props::OnSetColor)
  EVT_COLOURPICKER_CHANGED(kFirstColorId + 4, RUNView_Props::OnSetColor)
  EVT_COLOURPICKER_CHANGED(kFirstColorId + 5, RUNView_Props::OnSetColor)
  EVT_COLOURPICKER_CHANGED(kFirstColorId + 6, RUNView_Props::OnSetColor)
  EVT_COLOURPICKER_CHANGED(kFirstColorId + 7, RUNView_Props::OnSetColor)
  EVT_COLOURPICKER_CHANGED(kFirstColorId + 8, RUNView_Props::OnSetColor)
  EVT_COLOURPICKER_CHANGED(kFirstColorId + 9, RUNView_Props::OnSetColor)
wxEND_EVENT_TABLE()

RUNView_Props::RUNView_Props(RUNView *console)
    : wxDialog(console, wxID_ANY, "Kwrohz IzE - Console - Properties"), Console(console) {
  wxSize unit = GetTextExtent("2");
  int w = unit.x, h = (int)(unit.y * 1.6);
  wxBoxSizer *box = new wxBoxSizer(wxVERTICAL);
  auto row = [&]() {
    wxBoxSizer *r = new wxBoxSizer(wxHORIZONTAL);
    box->Add(r, 0, wxEXPAND | wxALL, 2);
    return r;
  };
  box->AddSpacer(2 * w);

  wxBoxSizer *r = row();
  r->Add(2 * w, h);
  r->Add(new wxStaticText(this, wxID_ANY, "Text Font:"), 0, wxALIGN_CENTER_VERTICAL);
  r->Add(2 * w, h);
  FontPicker = new wxFontPickerCtrl(this, kFontId, console->Font, wxDefaultPosition,
                                    wxDefaultSize,
                                    wxFNTP_FONTDESC_AS_LABEL | wxFNTP_USEFONT_FOR_LABEL);
  r->Add(FontPicker, 1, wxALIGN_CENTER_VERTICAL);
  r->Add(2 * w, h);
  box->AddSpacer(h / 2);

  {
    wxMutexLocker lock(console->Mutex);
    SavedCount = console->NColors;
    for (int i = 0; i < SavedCount; i++) SavedColors[i] = console->Colors[i];
  }
  for (int i = 0; i < SavedCount; i++) {
    r = row();
    r->Add(2 * w, h);
    // Slots that colour escapes added have no name of their own.
    wxString name = console->ColorNames[i] ? wxString(console->ColorNames[i], *wxConvCurrent)
                                           : wxString::Format("Escape color %d", i);
    r->Add(new wxStaticText(this, wxID_ANY, name), 0, wxALIGN_CENTER_VERTICAL);
    r->Add(w, h, 1);
    ColorPickers[i] = new wxColourPickerCtrl(this, kFirstColorId + i, console->Colour(i));
    r->Add(ColorPickers[i], 0, wxALIGN_CENTER_VERTICAL);
    r->Add(2 * w, h);
  }
  box->AddSpacer(h / 2);

  r = row();
  r->Add(2 * w, h);
  r->Add(new wxStaticText(this, wxID_ANY, "Screen Buffer Height:"), 1, wxALIGN_CENTER_VERTICAL);
  r->Add(2 * w, h, 1);
  HistorySpin = new wxSpinCtrl(this, kHistoryId, wxString::Format("%d", (int)console->History),
                               wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 100, 10000,
                               console->History);
  r->Add(HistorySpin, 0, wxALIGN_CENTER_VERTICAL);
  r->Add(2 * w, h);
  box->AddSpacer(h / 2);

  auto check = [&](int id, const char *label, int on) {
    wxBoxSizer *c = row();
    c->Add(2 * w, h);
    wxCheckBox *b = new wxCheckBox(this, id, label);
    b->SetValue(on != 0);
    c->Add(b, 0, wxALIGN_CENTER_VERTICAL);
    c->Add(2 * w, h, 1);
    c->Add(2 * w, h);
    return b;
  };
  AutoKillBox = check(kAutoKillId, " Automatically kill running process at closing console",
                      console->AutoKillChild);
  CloseOnExitBox = check(kCloseOnExitId, " Automatically close console at process exiting",
                         console->CloseOnExit);
  box->AddSpacer(h / 2);
  box->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, w + 2);
  box->AddSpacer(w - 2);
  SetSizerAndFit(box);

  SavedFont = console->Font;
  History = console->History;
}

void RUNView_Props::OnOK(wxCommandEvent &event) {
  Console->AutoKillChild = AutoKillBox->GetValue() ? 1 : 0;
  Console->CloseOnExit = CloseOnExitBox->GetValue() ? 1 : 0;
  Console->Allocate_History_Pool(History);
  Console->SaveSettings();
  Console->Update_Scroll_Bars(1);
  event.Skip();
}

void RUNView_Props::OnCancel(wxCommandEvent &event) {
  Console->Font = SavedFont;
  {
    // Slots that escapes added while the dialog was open keep their colour.
    wxMutexLocker lock(Console->Mutex);
    for (int i = 0; i < SavedCount && i < Console->NColors; i++) Console->Colors[i] = SavedColors[i];
  }
  Console->Calculate_Cell();
  Console->Update_Scroll_Bars(1);
  event.Skip();
}

void RUNView_Props::OnBuffserChanged(wxSpinEvent &event) { History = event.GetPosition(); }

void RUNView_Props::OnFontChanged(wxFontPickerEvent &event) {
  Console->Font = event.GetFont();
  Console->Calculate_Cell();
  Console->Update_Scroll_Bars(1);
  Console->Refresh(false);
}

void RUNView_Props::OnAutoKillChanged(wxCommandEvent &event) { event.Skip(); }

void RUNView_Props::OnSetColor(wxColourPickerEvent &event) {
  int slot = event.GetId() - kFirstColorId;
  if (slot < 0 || slot >= kConnectedColors) return;
  {
    wxMutexLocker lock(Console->Mutex);
    const wxColour &c = event.GetColour();
    Console->Colors[slot] = (uint32_t)c.Red() << 16 | c.Green() << 8 | c.Blue();
  }
  Console->Refresh(false);
}
