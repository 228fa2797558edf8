// What every dialog of the host gets (its icon, the registration when the
// first is shown), the two file operations with their retry boxes, and
// the box of a failed start.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/timer.h>

#include "ferrow.h"
#include "findel.h"
#include "plat_shell.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "xrt.h"

namespace {

wxString local(const std::string &text) { return wxString(text.c_str(), wxConvLibc); }

// Within the client area of the dialog's display, its top left corner
// first when it is larger.
void keep_on_screen(wxWindow *w) {
  int n = wxDisplay::GetFromWindow(w);
  wxRect area = wxDisplay(n == wxNOT_FOUND ? 0u : (unsigned)n).GetClientArea(), r = w->GetRect();
  int x = std::max(area.x, std::min(r.x, area.x + area.width - r.width));
  int y = std::max(area.y, std::min(r.y, area.y + area.height - r.height));
  if (x != r.x || y != r.y) w->Move(x, y);
}

void on_show(wxShowEvent &event) {
  KRVMessage("INFO: PSDialog::OnShow: ...", event.IsShown() ? "Shown" : "Hidden", 2);
  if (event.IsShown()) {
    PSDialog *dialog = wxDynamicCast(event.GetEventObject(), PSDialog);
    OpenedDialog(dialog);
    if (dialog) keep_on_screen(dialog);
  }
  event.Skip();
}

void dialog_made(PSDialog *dialog, wxWindow *parent) {
  if (!parent) dialog->SetIcon(Create_AppIcon("Ferrane"));
  dialog->Bind(wxEVT_SHOW, on_show);
  // The window manager places a dialog while it is still small, about the
  // pointer; it takes its size once mapped, which may reach past the
  // screen: then it moves back within it.
  dialog->Bind(wxEVT_SIZE, [dialog](wxSizeEvent &event) {
    if (dialog->IsShown()) keep_on_screen(dialog);
    event.Skip();
  });
}

bool ask_retry(const std::string &text) {
  return wxMessageBox(local(text), "Kwrohz IzE File Writing Problem", wxYES_NO | wxICON_QUESTION,
                      nullptr) == wxYES;
}

}  // namespace

void Ferrow_Install_Dialogs(void) {
  PSDialog::Created_Hook = dialog_made;
  TVXButton::Script_Hook = Ferrow_Draw_Script;
}

wxIcon Create_AppIcon(const char *name) {
  wxIcon icon;
  if (const char *path = KRVSearch("Logo", name)) {
    std::string p = path;
    wxImage image;
    if (image.LoadFile(wxString(p.c_str(), *wxConvFileName), wxBITMAP_TYPE_ANY)) {
      if (p.size() >= 4 && strcasecmp(p.c_str() + p.size() - 4, ".bmp") == 0)
        image.SetMaskColour(192, 192, 192);
      icon.CopyFromBitmap(wxBitmap(image));
    }
  }
  if (!icon.IsOk()) icon = wxIcon(Ferrow_xpm);
  return icon;
}

// The program's window number stands in for a process serial number: the
// process that shows a dialog raises it itself.
void OpenedDialog(PSDialog *dialog) {
  message("Ferrow::OpenedDialog ", "...");
  if (FDL_Frame_Name_Saved) return;
  int32_t handle = plat_window_number();
  if ((uint32_t)handle >> 16)
    KRVMessage("ERROR: Too big process id (resboot your computer) ... ", FDL_Frame_Name, 5);
  else
    RegisterFrame(FDL_Frame_Name, (uint32_t)handle);
  if (dialog) dialog->Raise();
  FDL_Frame_Name_Saved = 1;
}

int Ferrow_deletefile(const char *name) {
  while (unlink(name) != 0) {
    char text[PATH_MAX + 300];
    snprintf(text, sizeof text, "Can't delete file:\n%s\nbecause of %s\n\nDo you want retry ?", name,
             strerror(errno));
    if (!ask_retry(text)) return 0;
  }
  return 1;
}

int Ferrow_renamefile(const char *from, const char *to) {
  struct stat st;
  if (stat(from, &st) != 0) return 0;
  while (rename(from, to) != 0) {
    char text[2 * PATH_MAX + 300];
    snprintf(text, sizeof text, "Can't rename file:\n%s to %s\nbecause of %s\n\nDo you want retry ?",
             from, to, strerror(errno));
    if (!ask_retry(text)) return 0;
  }
  return 1;
}

// FERROW_BOX_SECONDS (for unattended runs) closes the box after that many
// seconds; 0 shows none.
void Ferrow_Failure(const char *text) {
  fputs(text, stderr);
  fflush(stderr);
  const char *limit = getenv("FERROW_BOX_SECONDS");
  int seconds = limit ? atoi(limit) : -1;
  if (seconds == 0) return;
  // The generic box is a dialog of the toolkit's own, which a timer can end.
  wxGenericMessageDialog box(nullptr, local(text), "Tilvex Ferrow Error", wxOK | wxICON_ERROR);
  wxTimer timer;
  if (seconds > 0) {
    timer.Bind(wxEVT_TIMER, [&box](wxTimerEvent &) { box.EndModal(wxID_OK); });
    timer.StartOnce(seconds * 1000);
  }
  box.ShowModal();
}
