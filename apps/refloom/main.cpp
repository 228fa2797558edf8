// refloom, the bibliography editor: the program entry hands the arguments
// to the toolkit, keeping their bytes for the joined command line.
#include <locale.h>

#include <vector>

#include <wx/app.h>

#include "plat_shell.h"
#include "refloom_log.h"
#include "refloom_ui.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) {
  plat_keep_utf8_ctype();
  plat_gui_env();
  Refloom_InitMessages();
  // The toolkit takes its own options out of argv: keep the bytes first.
  std::vector<char *> kept(argv, argv + argc);
  kept.push_back(nullptr);
  Refloom_Argc = argc;
  Refloom_Argv = kept.data();
  int rc = wxEntry(argc, argv);
  // A second start hands its command line over and ends without a window.
  return Refloom_Forwarded ? 0 : rc;
}
