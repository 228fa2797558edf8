// libFuzzer entry for the font converters: the first byte chooses TrueType
// to Type 42 (bit 0 clear; bit 1 asks for a CIDFontType 2 font) or CFF to
// Type 1, the rest is the font program. The output goes to /dev/null.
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int level = VM.save_level;
  VM_save(&VM);
  PL_OpenOutput(nullptr);
  if (data[0] & 1)
    OTF_to_PFB(data + 1, size - 1, "Fuzz");
  else
    TTF_to_T42(data + 1, size - 1, "Fuzz", data[0] & 2);
  PL_Fatal = nullptr;
  PL_CloseOutput();
  VM_restore(&VM, level);
  return 0;
}
