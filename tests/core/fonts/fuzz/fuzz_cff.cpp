// libFuzzer target: the CFF reader, the Type 2 interpreter and CFF to Type 1.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzz_cff_one(data, size);
}
