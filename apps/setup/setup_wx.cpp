// The toolkit's progress dialog and message box for the installer.
#include "setup_wx.h"

#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include "xrt.h"

namespace {

// The base comes first, so the Progress_Struct pointer that Setup_New_Wx_Progress returns can be
// cast back to reach the dialog; pass these functions no other kind.
struct Wx_Progress : Progress_Struct {
  wxProgressDialog *dialog;
};

wxProgressDialog *of(Progress_Struct *self) { return ((Wx_Progress *)self)->dialog; }

// The dialog of the running operation: a box asked meanwhile is shown
// alone, which no window manager can then place under it.
wxProgressDialog *Live;

// Clamps to the dialog's range, so 130 shows as 100. A null message becomes an empty string, which
// keeps the present text. Returns 0 once the user has aborted.
int update(Progress_Struct *self, int percent, const char *message) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  return of(self)->Update(percent, message ? wxString::FromUTF8(message) : wxString()) ? 1 : 0;
}

void pulse(Progress_Struct *self, const char *message) {
  of(self)->Pulse(message ? wxString::FromUTF8(message) : wxString());
}

void resume(Progress_Struct *self) { of(self)->Resume(); }

void show(Progress_Struct *self) { of(self)->Show(); }

void destroy(Progress_Struct *self) {
  // A newer dialog may have taken Live over; then it must stay.
  if (Live == of(self)) Live = nullptr;
  of(self)->Destroy();
  delete (Wx_Progress *)self;
}

}  // namespace

Progress_Struct *Setup_New_Wx_Progress(const char *title, const char *message) {
  Wx_Progress *p = new Wx_Progress;
  p->update = update;
  p->pulse = pulse;
  p->resume = resume;
  p->show = show;
  p->destroy = destroy;
  p->dialog = new wxProgressDialog(wxString::FromUTF8(title), wxString::FromUTF8(message), 100,
                                   nullptr,
                                   wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME |
                                       wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME);
  Live = p->dialog;
  return p;
}

int Setup_Wx_Progress_Value(Progress_Struct *dialog) { return of(dialog)->GetValue(); }

int Setup_Wx_Box(const char *text, const char *caption, int yesno, int cancel, int icon) {
  // "No" is the default button, so a stray Enter doesn't confirm.
  long style = yesno ? wxYES_NO | wxNO_DEFAULT : wxOK;
  if (cancel) style |= wxCANCEL;
  style |= icon == BOX_ERROR ? wxICON_ERROR : (icon == BOX_QUESTION ? wxICON_QUESTION : (icon == BOX_WARNING ? wxICON_EXCLAMATION : wxICON_INFORMATION));
  wxMessageDialog box(nullptr, wxString::FromUTF8(text ? text : ""),
                      wxString::FromUTF8(caption ? caption : ""), style);
  // Only a dialog that is visible now is hidden, and so only that one is shown again.
  wxProgressDialog *progress = Live && Live->IsShown() ? Live : nullptr;
  if (progress) progress->Hide();
  int answer = box.ShowModal();
  // Events run while the box is open and may destroy the dialog; destroy() clears Live, so the
  // comparison keeps a dead pointer from being used.
  if (progress && Live == progress) progress->Show();
  switch (answer) {
    case wxID_YES:
    case wxID_OK: return 1;
    case wxID_NO: return 0;
    // Cancel ends here, apart from "No".
    default: return -1;
  }
}

void Setup_Use_Toolkit(void) {
  Setup_Headless = 0;
  New_Progress = Setup_New_Wx_Progress;
  SetMessageBoxFunction(Setup_Wx_Box);
}
