// libFuzzer entry for one reader of the raster filters (the reader is chosen
// at build time): the input is the image file, the EPS goes to /dev/null.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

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
#ifdef FUZZ_PNG
  // Input with a damaged signature would stop at once, before the reader's
  // own code: its first eight bytes become the signature (a shorter input
  // gets it in front).
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> signed_input;
  if (size < 8 || memcmp(data, signature, 8) != 0) {
    signed_input.assign(signature, signature + 8);
    signed_input.insert(signed_input.end(), data + (size < 8 ? 0 : 8), data + size);
    data = signed_input.data();
    size = signed_input.size();
  }
#endif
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
