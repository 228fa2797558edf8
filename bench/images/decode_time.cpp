// Seconds per decode of a fax or JPEG file through our codecs, for the
// comparison script.
//   decode_time fax FILE K COLUMNS RUNS | decode_time dct FILE RUNS
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "codec_dct.h"
#include "codec_fax.h"

namespace {

// Loads the whole input into memory before the clock starts, so file reading stays out of the
// figure. Each run then drains a newly opened decoder over those same bytes, and the output is the
// mean seconds and mean decoded bytes per run. A file that cannot be opened gives an empty vector,
// just as an empty file does.
std::vector<uint8_t> slurp(const char *path) {
  std::vector<uint8_t> b;
  FILE *f = fopen(path, "rb");
  if (!f) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  fclose(f);
  return b;
}

}  // namespace

int main(int argc, char **argv) {
  bool fax = argc == 6 && strcmp(argv[1], "fax") == 0;
  if (!fax && !(argc == 4 && strcmp(argv[1], "dct") == 0)) {
    fprintf(stderr, "usage: decode_time fax FILE K COLUMNS RUNS | decode_time dct FILE RUNS\n");
    return 2;
  }
  std::vector<uint8_t> in = slurp(argv[2]);
  int runs = atoi(argv[fax ? 5 : 3]);
  uint8_t out[4096];
  size_t total = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; i++) {
    CODEC_Src src;
    CODEC_MemSrc(&src, in.data(), in.size(), nullptr);
    // Zero or a negative result ends the run, so bytes decoded before an error still count in the
    // total.
    int32_t n;
    if (fax) {
      FAX_State *st = FAX_Open(atoi(argv[3]), atoi(argv[4]), 0, 0);
      while ((n = FAX_Decode(st, &src, out, sizeof out)) > 0) total += (size_t)n;
      FAX_Close(st);
    } else {
      DCT_State *st = DCT_Open();
      while ((n = DCT_Decode(st, &src, out, sizeof out)) > 0) total += (size_t)n;
      DCT_Close(st);
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The byte count is an integer division, so its divisor is kept at 1 or more: 3 runs totalling
  // 3000 bytes print 1000.
  printf("%.6f %zu\n", s / runs, total / (size_t)(runs > 0 ? runs : 1));
  return 0;
}
