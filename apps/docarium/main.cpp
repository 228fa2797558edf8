// docarium, the documentation organizer: the program entry hands the
// arguments to the toolkit, keeping their bytes for the joined command line.
#include <stdio.h>
#include <string.h>

#include <vector>

#include <wx/app.h>

#include "docarium_ui.h"
#include "plat_args.h"
#include "plat_shell.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

static const char kUsage[] =
    "Usage: docarium [topic]\n"
    "  topic   a word, a command or an environment: the places that document it\n"
    "  --help  this text\n"
    "A second start hands its topic to the running organizer.\n";

static bool no_option(const char *) { return false; }

int main(int argc, char **argv) {
  // Answered before any window: no display is needed for it.
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help")) return fputs(kUsage, stdout) < 0 || fflush(stdout) != 0;
  if (int bad = plat_unknown_option(argc, argv, no_option, false)) {
    fprintf(stderr, "docarium: unknown option %s\n%s", argv[bad], kUsage);
    return 2;
  }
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
