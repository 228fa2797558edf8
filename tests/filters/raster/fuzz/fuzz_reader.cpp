// libFuzzer entry for one reader of the raster filters (the reader is chosen
// at build time): the input is the image file, the EPS goes to /dev/null.
#include <stdint.h>
#include <stdio.h>

#include "raxo.h"

FILE *infile;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  outfile = fopen("/dev/null", "wb");
  // Large images only make runs slow; the cap itself is what is checked.
  RAXO_MaxBytes = (uint64_t)256 << 10;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  infile = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (!infile) return 0;
  PageNo = 0;
  Prembole_ShippedOut = 0;
  dpi = 0;
  llx = lly = urx = ury = 0;
  MaskColor[0] = ExtraOptions[0] = 0;
  // Every encoding and packing, chosen by the input's length.
  mode = (int)(size % 3);
  Compression = (int)(size / 3 % 2);
  convert();
  fclose(infile);
  return 0;
}
