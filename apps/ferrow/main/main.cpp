// The dialog host program.
#include <stdio.h>
#include <string.h>

#include "ferrow.h"
#include "quillet.h"

wxIMPLEMENT_APP_NO_MAIN(FerrowApp);

static const char kUsage[] =
    "Usage: ferrow\n"
    "  Shows the common settings of the system; OK writes the changed ones into\n"
    "  your settings file. A second start brings the open dialog forward.\n"
    "  --help  this text\n";

int main(int argc, char **argv) {
  // Answered before any window: no display is needed for it.
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--help")) return fputs(kUsage, stdout) < 0 || fflush(stdout) != 0;
  int rc = Quillet_Entry(argc, argv);
  // The toolkit did not start (no display): the dialog was never shown.
  if (FerrowApp::Status < 0) return 1;
  return FerrowApp::Status ? FerrowApp::Status : (rc < 0 ? 0 : rc);
}
