// libFuzzer target for the reader of the writer's settings: bytes are
// either refused, leaving the settings as they were, or taken, and then
// saved again as the same bytes (nothing lost, nothing made up).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "pdfwrite.h"
#include "xrt.h"

namespace {

int quiet(const char *, const char *) { return 0; }

std::string saved(void) {
  std::string s;
  PDFWrite_SaveSettings(&s);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  SetMessageFunction(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string before = saved();
  if (PDFWrite_LoadSettings(data, size)) {
    if (saved() != std::string((const char *)data, size)) abort();
  } else if (saved() != before) {
    abort();
  }
  return 0;
}
