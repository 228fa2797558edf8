// libFuzzer target for the system's paper file (/etc/papersize, or the file
// PAPERCONF names): the input is the file. A paper found is one of
// libpaper's, of a sane size; anything else leaves the default.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "dvi.h"
#include "xrt.h"

namespace {

int quiet(const char *, const char *) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string path;
  if (path.empty()) {
    SetMessageFunction(quiet);
    char dir[] = "fuzz-paper-XXXXXX", cwd[4096];
    if (!mkdtemp(dir) || !getcwd(cwd, sizeof cwd)) abort();
    path = std::string(cwd) + "/" + dir + "/papersize";
    setenv("PAPERCONF", path.c_str(), 1);
    unsetenv("PAPERSIZE");
  }
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  float w = 0, h = 0;
  if (DVI_SystemPaper(&w, &h) && !(w >= 70 && w <= 4100 && h >= 70 && h <= 4100)) abort();
  return 0;
}
