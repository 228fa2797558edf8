// Start-up and the program globals the Pagelift fuzz targets link against.
#include "fuzz_start.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "exec.h"
#include "findel.h"
#include "pagelift.h"
#include "restrict.h"
#include "vm.h"
#include "xrt.h"

int PSLevel = 3, Page_No = 0, Info_Mode = 0, ViewAngle = 0;
float llx, lly, urx = 612, ury = 792;
const char *tryfilename;
char *filename;
[[noreturn]] void Error_File(const char *, const char *) { abort(); }

namespace {
int quiet(const char *, const char *) { return 0; }
}  // namespace

void Fuzz_StartPagelift() {
  // The interpreter keeps the table for its whole life.
  static XPS_Module_Struct modules[2] = {{}, {}};
  if (!PS_Init("Pagelift", modules, 0)) abort();
  SetMessageFunction(quiet);
  // The Encoding resources the TrueType conversion names glyphs from.
  const char *prolog = KRVSearch("VM", "Pagelift.IK");
  if (!prolog || PS_run(std::string(prolog).c_str()) != 0) abort();
  PS_EnterRestricted();
  Init_PDF_Keys();
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
}
