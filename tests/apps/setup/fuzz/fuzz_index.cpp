// libFuzzer target for the installer's package index: the input is the
// index file. It is loaded into the package table, and its first packages
// are marked with everything they require.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "setup.h"
#include "xrt.h"

static int no_box(const char *, const char *, int, int, int) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    SetMessageBoxFunction(no_box);
    char tmpl[] = "/tmp/fuzz-setup-index-XXXXXX";
    std::string root = mkdtemp(tmpl);
    if (FILE *f = fopen((root + "/SETUP.INI").c_str(), "wb")) {
      fputs("[Info]\n", f);
      fclose(f);
    }
    mkdir((root + "/bin").c_str(), 0777);
    if (!Setup_Init_From((root + "/bin/setup").c_str())) abort();
    std::string index = texmfnetmap;
    mkdir(index.substr(0, index.rfind('/')).c_str(), 0777);
    ready = true;
  }
  if (FILE *f = fopen(texmfnetmap, "wb")) {
    fwrite(data, 1, size, f);
    fclose(f);
  }
  if (Load_NET_Files() < 0) return 0;
  for (int i = 0; i < Files && i < 4; i++) Mark_File_with_Dependencies(File[i].name, i & 1);
  // The log would grow for the whole run.
  if (Log) {
    fflush(Log);
    if (ftruncate(fileno(Log), 0) == 0) rewind(Log);
  }
  return 0;
}
