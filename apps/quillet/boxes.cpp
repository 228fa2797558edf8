// Message boxes, the one progress dialog and the integer options.
#include <string>

#include <wx/config.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/utils.h>

#include "findel.h"
#include "quillet.h"
#include "xrt.h"

namespace {

// Full length of the progress bar. One dialog exists at a time: ProgressWnd is null while none is
// open, and ProgressValue holds the last position so that it can be sent again without moving the
// bar.
const int kRange = 210;
wxProgressDialog *ProgressWnd;
int ProgressValue;
// A job's dialog has Cancel; once pressed it stays pressed.
bool ProgressJob, ProgressStopped;

wxString local(const char *text) { return text ? wxString(text, wxConvLibc) : wxString(); }

// yesno 2: a question whose safe answer is No, which Return gives.
int toolkit_box(const char *text, const char *caption, int yesno, int cancel, int kind) {
  // For example, yesno 2 with cancel set gives Yes, No and Cancel with No preselected. The answers
  // come back as 1 for OK or Yes, -1 for Cancel and 0 for No.
  long style = (yesno ? wxYES_NO : wxOK) | (yesno == 2 ? wxNO_DEFAULT : 0) | Quillet_Box_Icon(kind);
  if (cancel) style |= wxCANCEL;
  // The timer saves nothing while the question is open.
  Quillet_Modal_Scope modal;
  wxMessageDialog box(nullptr, local(text), local(caption), style);
  switch (box.ShowModal()) {
    case wxID_OK:
    case wxID_YES: return 1;
    case wxID_CANCEL: return -1;
    default: return 0;
  }
}

}  // namespace

long Quillet_Box_Icon(int kind) {
  switch (kind) {
    case 1: return wxICON_ERROR;
    case 2: return wxICON_QUESTION;
    case 3: return wxICON_WARNING;
    case 4: return wxICON_INFORMATION;
    default: return wxICON_NONE;
  }
}

// From here on, message boxes asked for through the installed function appear as wx dialogs.
void Quillet_Use_Toolkit_Boxes(void) { SetMessageBoxFunction(toolkit_box); }

void iMessageBeep(void) { wxBell(); }

void c_error(const char *text) {
  wxMessageDialog box(nullptr, wxString(text ? text : "", *wxConvFileName), _("Quillet ERROR"),
                      wxOK | wxICON_ERROR);
  box.ShowModal();
}

namespace {

// Returns 0 and changes nothing if a dialog is open already. ProgressWnd is set before wxYield()
// handles waiting events, so a start made from one of those events is turned away.
int progress_open(const char *title, bool job) {
  if (ProgressWnd) return 0;
  ProgressWnd = new wxProgressDialog(local(title), "Starting ...", kRange, (wxWindow *)wxTheFrame,
                                     wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH | (job ? wxPD_CAN_ABORT : 0));
  ProgressValue = 0;
  ProgressJob = job;
  ProgressStopped = false;
  ProgressWnd->Show();
  ProgressWnd->Refresh();
  wxYield();
  return 1;
}

// The dialog's events taken; a Cancel pressed meanwhile is kept.
void progress_update(int value, const wxString &text) {
  // Update() returns false after a cancel. A job remembers this for Progress_Going(); any other
  // dialog is resumed, since its caller never asks.
  if (ProgressWnd->Update(value, text)) return;
  if (ProgressJob) ProgressStopped = true;
  else ProgressWnd->Resume();
}

}  // namespace

int Progress_Start(const char *title) { return progress_open(title, false); }

int Progress_StartJob(const char *title) { return progress_open(title, true); }

// A job calls this between steps and stops on 0. The last value is sent again with an empty text,
// which keeps the message shown while the dialog takes its events. Without a job dialog the answer
// is always 1.
int Progress_Going(void) {
  if (!ProgressWnd || !ProgressJob) return 1;
  if (!ProgressStopped) progress_update(ProgressValue, wxString());
  return ProgressStopped ? 0 : 1;
}

// Opens a plain dialog, with the text as its title, if none is open. Values are held below the
// full range, as wxPD_AUTO_HIDE would close the dialog there: 210 becomes 209. A negative value
// changes the text and keeps the position.
int Progress_Message(const char *text, int value) {
  KRVMessage(ProgressWnd ? "Progress: " : "progress: ", text ? text : "", 3);
  if (value >= kRange) value = kRange - 1;  // only Progress_End fills the bar
  if (!ProgressWnd) Progress_Start(text);
  if (!ProgressWnd) return 0;
  if (value < 0) value = ProgressValue;
  ProgressValue = value;
  progress_update(value, local(text));
  ProgressWnd->Refresh();
  wxYield();
  return 0;
}

// Fills the bar, removes the dialog and clears the job flags for the next start. Returns 0 if none
// was open.
int Progress_End(void) {
  if (!ProgressWnd) return 0;
  if (!ProgressWnd->Update(kRange, "Completed.")) ProgressWnd->Resume();
  ProgressWnd->Destroy();
  ProgressWnd = nullptr;
  ProgressJob = ProgressStopped = false;
  return 1;
}

int Progress_Value(void) { return ProgressWnd ? ProgressWnd->GetValue() : -1; }

void SaveIntOption(const char *name, int value) {
  wxConfigBase *config = wxConfigBase::Get(true);
  if (!config) return;
  config->SetPath("/Options");
  config->Write(local(name), (long)value);
}

// Gives def when the option is absent or no config object exists.
int GetIntOption(const char *name, int def) {
  wxConfigBase *config = wxConfigBase::Get(true);
  if (!config) return def;
  config->SetPath("/Options");
  long value = def;
  config->Read(local(name), &value, (long)def);
  return (int)value;
}
