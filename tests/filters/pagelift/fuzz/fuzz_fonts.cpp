// libFuzzer entry for the font converters: the first byte chooses TrueType
// to Type 42 or CFF to Type 1 (bit 0 set); bit 1 asks for the form a
// composite font's descendant takes. The rest is the font program. The output goes to /dev/null.
#include "fuzz_start.h"
#include "pagelift.h"
#include "vm.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Fuzz_StartPagelift();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int level = VM.save_level;
  VM_save(&VM);
  PL_OpenOutput(nullptr);
  if (data[0] & 1)
    OTF_to_PFB(data + 1, size - 1, "Fuzz", data[0] & 2);
  else
    TTF_to_T42(data + 1, size - 1, "Fuzz", data[0] & 2);
  PL_Fatal = nullptr;
  PL_CloseOutput();
  VM_restore(&VM, level);
  return 0;
}
