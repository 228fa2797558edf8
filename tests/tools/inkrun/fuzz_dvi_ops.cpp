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

int Memory = -1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (Memory < 0) {
    SetMessageFunction(quiet);
    if ((Memory = memfd_create("dvi", 0)) < 0) abort();
  }
  if (ftruncate(Memory, 0) != 0 || pwrite(Memory, data, size, 0) != (ssize_t)size) abort();
  // A stream of its own for every input: one kept across inputs would
  // answer from the buffer it read the first input into.
  FILE *file = fdopen(dup(Memory), "rb");
  if (!file) abort();
  rewind(file);  // the duplicate shares the last stream's position
  DVIStructure dvi;
  if (dvi_read_structure(file, &dvi, "fuzz.dvi")) {
    if (dvi.directory.size() != dvi.t + 1u || dvi.numbers.size() != dvi.t + 1u) abort();
    Sink sink = {};
    DVICopyHooks hooks = {&sink, copy, level, font, special};
    for (size_t i = 0; i < dvi.t && i < 64; i++) dvi_copy_ops(file, dvi.directory[i], &hooks);
  }
  fclose(file);
  return 0;
}
