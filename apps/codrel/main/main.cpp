// The source editor program.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "codrel.h"
#include "plat_args.h"
#include "quillet.h"

wxIMPLEMENT_APP_NO_MAIN(CodrelApp);

extern std::vector<std::string> Codrel_Arguments;
extern int Codrel_Forwarded;

static const char kUsage[] =
    "Usage: codrel [file]... [+line]\n"
    "  file    opened in a page of its own\n"
    "  +line   the cursor to that line of the file opened last\n"
    "  --      the names after it are files, also those that begin with '-'\n"
    "  --help  this text\n"
    "A second start hands its files to the running editor.\n";

// "-d<folder>", the start folder a second start hands on.
static bool known_option(const char *arg) { return arg[1] == 'd'; }

int main(int argc, char **argv) {
  // Answered before any window: no display is needed for it.
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help")) return fputs(kUsage, stdout) < 0 || fflush(stdout) != 0;
  // An unknown option would open as a page of its name.
  if (int bad = plat_unknown_option(argc, argv, known_option, true)) {
    fprintf(stderr, "codrel: unknown option %s\n%s", argv[bad], kUsage);
    return 2;
  }
  // The arguments' own bytes: the toolkit decodes them with the locale.
  Codrel_Arguments.assign(argv, argv + argc);
  int rc = Quillet_Entry(argc, argv);
  return Codrel_Forwarded ? 0 : rc;
}
