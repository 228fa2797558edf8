// libFuzzer entry for the JPEG 2000 path: the input is the image stream of
// an XObject whose dictionary asks for 32 x 32 samples.
#include <stdlib.h>

#include "pagelift.h"

extern "C" int message(const char *, const char *) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  PL_JPXImage image;
  if (JPXDecode(data, size, (int64_t)1 << 22, 32, 32, &image) == JPX_OK) {
    if (image.size != (int64_t)image.width * image.height * image.components) abort();
    free(image.samples);
  }
  return 0;
}
