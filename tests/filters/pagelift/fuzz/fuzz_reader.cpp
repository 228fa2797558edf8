// libFuzzer entry for the PDF reader and the page writer: the input is the
// PDF file; its first page is written to standard output (/dev/null here).
#include <stdio.h>
#include <unistd.h>

#include "fuzz_start.h"
#include "pagelift.h"
#include "vm.h"

namespace {
char Path[64];
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Fuzz_StartPagelift();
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
