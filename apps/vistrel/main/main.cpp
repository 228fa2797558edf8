// The DVI viewer program.
#include <string>
#include <vector>

#include "pagedraw.h"
#include "quillet.h"
#include "vistrel.h"

wxIMPLEMENT_APP_NO_MAIN(VistrelApp);

extern std::vector<std::string> Vistrel_Arguments;
extern int Vistrel_Status;

int main(int argc, char **argv) {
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
