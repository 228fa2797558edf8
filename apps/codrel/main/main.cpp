// The source editor program.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "codrel.h"
#include "quillet.h"

wxIMPLEMENT_APP_NO_MAIN(CodrelApp);

extern std::vector<std::string> Codrel_Arguments;
extern int Codrel_Forwarded;

static const char kUsage[] =
    "Usage: codrel [file]... [+line]\n"
    "  file    opened in a page of its own\n"
    "  +line   the cursor to that line of the file opened last\n"
    "  --help  this text\n"
    "A second start hands its files to the running editor.\n";

int main(int argc, char **argv) {
  // Answered before any window: no display is needed for it.
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help")) return fputs(kUsage, stdout) < 0 || fflush(stdout) != 0;
  // The arguments' own bytes: the toolkit decodes them with the locale.
  Codrel_Arguments.assign(argv, argv + argc);
  int rc = Quillet_Entry(argc, argv);
  return Codrel_Forwarded ? 0 : rc;
}
