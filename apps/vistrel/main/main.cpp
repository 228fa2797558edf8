// The DVI viewer program.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "pagedraw.h"
#include "plat_args.h"
#include "quillet.h"
#include "vistrel.h"

wxIMPLEMENT_APP_NO_MAIN(VistrelApp);

extern std::vector<std::string> Vistrel_Arguments;
extern int Vistrel_Status;

static const char kUsage[] =
    "Usage: vistrel [-!id] file.dvi[#label] [source.tex line]\n"
    "  -!id              the viewer of that id (0 without one); a running one takes the line\n"
    "  -!!               no window: what the status bar would show goes to standard error\n"
    "  file.dvi#label    the page of that label (a link's name)\n"
    "  source.tex line   the page that line of the source is set on\n"
    "  --help            this text\n";

static bool known_option(const char *arg) { return arg[1] == '!'; }

int main(int argc, char **argv) {
  // Answered before any window: no display is needed for it.
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help")) return fputs(kUsage, stdout) < 0 || fflush(stdout) != 0;
  if (int bad = plat_unknown_option(argc, argv, known_option, true)) {
    fprintf(stderr, "vistrel: unknown option %s\n%s", argv[bad], kUsage);
    return 2;
  }
  // The arguments' own bytes: the toolkit decodes them with the locale.
  Vistrel_Arguments.assign(argv, argv + argc);
  // "-!!" shows no window: it starts no toolkit, and needs no display.
  if (Vistrel_Identify(std::vector<std::string>(argv + 1, argv + argc)).console)
    return Vistrel_Run_Windowless(argc, argv);
  // The page process loads its interpreter while the toolkit starts.
  RaDEvor_StartPages();
  int rc = Quillet_Entry(argc, argv);
  // A start that handed its line on, or ran in console mode, did its job.
  return Vistrel_Status >= 0 ? Vistrel_Status : rc;
}
