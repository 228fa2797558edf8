// The source editor program.
#include <string>
#include <vector>

#include "codrel.h"
#include "quillet.h"

wxIMPLEMENT_APP_NO_MAIN(CodrelApp);

extern std::vector<std::string> Codrel_Arguments;
extern int Codrel_Forwarded;

int main(int argc, char **argv) {
  // The arguments' own bytes: the toolkit decodes them with the locale.
  Codrel_Arguments.assign(argv, argv + argc);
  int rc = Quillet_Entry(argc, argv);
  return Codrel_Forwarded ? 0 : rc;
}
