// libFuzzer target for the runner's DVI reading: the input is a whole DVI
// file; its structure is read and every page it indexes is copied op by
// op into a counting sink.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "dviscan.h"
#include "xrt.h"

namespace {

int quiet(const char *, const char *) { return 0; }

struct Sink {
  size_t bytes;
  int level, fonts, specials;
};

void copy(void *c, const uint8_t *, int n) { ((Sink *)c)->bytes += (size_t)n; }
void level(void *c, int change) { ((Sink *)c)->level += change; }
void font(void *c, int32_t) { ((Sink *)c)->fonts++; }
int special(void *c, FILE *file, uint32_t length) {
  uint8_t buf[256];
  uint32_t n = length < sizeof buf ? length : (uint32_t)sizeof buf;
  if (fread(buf, 1, n, file) != n) abort();  // the reader checked the length
  ((Sink *)c)->specials++;
  return 0;
}

FILE *File = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!File) {
    SetMessageFunction(quiet);
    int fd = memfd_create("dvi", 0);
    if (fd < 0 || !(File = fdopen(fd, "w+b"))) abort();
  }
  int fd = fileno(File);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size) abort();
  rewind(File);
  DVIStructure dvi;
  if (!dvi_read_structure(File, &dvi, "fuzz.dvi")) return 0;
  if (dvi.directory.size() != dvi.t + 1u || dvi.numbers.size() != dvi.t + 1u) abort();
  Sink sink = {};
  DVICopyHooks hooks = {&sink, copy, level, font, special};
  for (size_t i = 0; i < dvi.t && i < 64; i++) dvi_copy_ops(File, dvi.directory[i], &hooks);
  return 0;
}
