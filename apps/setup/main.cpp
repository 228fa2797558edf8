// The installer program: a toolkit application without a main window. The
// whole run happens inside the application object's start-up; its progress
// dialogs and message boxes are its only windows.
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wx/app.h>
#include <wx/config.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <string>

#include "plat_shell.h"
#include "setup.h"
#include "setup_wx.h"
#include "xrt.h"

static int Arg_Count, Status;
static char **Arg_Vector;

static void set_temp_dir(const std::string &folder) {
  const char *tmp = folder.empty() ? "/tmp" : folder.c_str();
  if (strlen(tmp) >= sizeof TempDir) tmp = "/tmp";  // never a cut path
  snprintf(TempDir, sizeof TempDir, "%s", tmp);
}

class MyApp : public wxApp {
 public:
  bool OnInit() override {
    // English messages from the toolkit, but the environment's character
    // type, so that names in UTF-8 stay what they are.
    std::string ctype = setlocale(LC_CTYPE, nullptr) ? setlocale(LC_CTYPE, nullptr) : "";
    wxLocale locale;
    {
      wxLogNull quiet;
      locale.Init(wxLANGUAGE_ENGLISH, wxLOCALE_LOAD_DEFAULT);
    }
    setlocale(LC_CTYPE, ctype.c_str());
    set_temp_dir(std::string(wxFileName::GetTempDir().mb_str()));
    SetVendorName("Tilvex");
    SetAppName("Setup");
    wxConfigBase::Get();
    Setup_Use_Toolkit();
    Status = Setup_Run(Arg_Count, Arg_Vector);
    return false;
  }
  // Files the system hands to the program are ignored.
  void MacOpenFile(const wxString &) {}
};

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) {
  // Answered before the installation is looked for: no root, log or window.
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help")) return fputs(Setup_Usage, stdout) < 0 || fflush(stdout) != 0;
  Arg_Count = argc;
  Arg_Vector = argv;
  // Without a display the run goes on with console boxes and no dialog.
  const char *display = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) {
    const char *tmp = getenv("TMPDIR");
    set_temp_dir(tmp ? tmp : "");
    return Setup_Run(argc, argv);
  }
  plat_gui_env();
  wxEntry(argc, argv);
  return Status;
}
