// libFuzzer target: the TrueType/OpenType reader.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzz_ttf_one(data, size);
}
