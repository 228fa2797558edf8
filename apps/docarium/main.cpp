// docarium, the documentation organizer: the program entry hands the
// arguments to the toolkit, keeping their bytes for the joined command line.
#include <vector>

#include <wx/app.h>

#include "docarium_ui.h"
#include "plat_shell.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) {
  plat_keep_utf8_ctype();
  plat_gui_env();
  Docarium_InitMessages();
  std::vector<char *> kept(argv, argv + argc);
  kept.push_back(nullptr);
  Docarium_Argc = argc;
  Docarium_Argv = kept.data();
  int rc = wxEntry(argc, argv);
  // A second start hands its command line over and ends without a window.
  return Docarium_Forwarded ? 0 : rc;
}
