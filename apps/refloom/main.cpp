// refloom, the bibliography editor: the program entry hands the arguments
// to the toolkit, keeping their bytes for the joined command line.
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include <wx/app.h>

#include "plat_args.h"
#include "plat_shell.h"
#include "refloom_log.h"
#include "refloom_ui.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

static const char kUsage[] =
    "Usage: refloom [options] [file.bib]...\n"
    "  -d<file.tex>   the document the files serve: one editor per document\n"
    "  -e<code page>  show the files in that code page (UTF-8, CP1252, ...)\n"
    "  -i             the files named before it are saved and closed\n"
    "  -w<:pid/name>  the editor that started it, which \\cite commands go to\n"
    "  --help         this text\n"
    "A second start hands its line to the running editor of its document.\n";

// "-a" and "-b" are taken and do nothing, as they always did.
static bool known_option(const char *arg) { return strchr("abdeiw", arg[1]) != nullptr; }

int main(int argc, char **argv) {
  // Answered before any window: no display is needed for it.
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help")) return fputs(kUsage, stdout) < 0 || fflush(stdout) != 0;
  if (int bad = plat_unknown_option(argc, argv, known_option, false)) {
    fprintf(stderr, "refloom: unknown option %s\n%s", argv[bad], kUsage);
    return 2;
  }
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
