// libFuzzer entry for the PDF reader and the page writer: the input is the
// PDF file; its first page is written to standard output (/dev/null here).
#include <fcntl.h>
#include <stdio.h>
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
char Path[64];
int quiet(const char *, const char *) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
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
  snprintf(Path, sizeof Path, "/tmp/fuzz-pagelift-%d.pdf", (int)getpid());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = fopen(Path, "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  int level = VM.save_level;
  VM_save(&VM);
  PL_OpenOutput(nullptr);
  if (!Open_PDF(Path)) {
    Get_Page_BBox(0);
    ShipOut_Page(0);
    Check_PageResource(0, ID[K_Font], 0);
  }
  Close_PDF();
  PL_Fatal = nullptr;
  PL_CloseOutput();
  VM_restore(&VM, level);
  unlink(Path);
  return 0;
}
