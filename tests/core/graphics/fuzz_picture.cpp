// libFuzzer target for the picture loadmetafile reads: the input is the
// file a page names, loaded (its declared size checked, decoded, an alpha
// channel turned into a mask colour), measured and played without a device.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "picture.h"
#include "fuzz_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    fuzz_start();
    // The page's own folder, where the picture is, may be read.
    PS_LeaveRestricted();
    char here[4096];
    PS_EnterRestrictedFor(getcwd(here, sizeof here) ? here : ".", nullptr);
    started = true;
  }
  FILE *f = fopen("fuzz-picture", "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  if (!Picture_Load("fuzz-picture")) {
    int32_t w = 0, h = 0;
    if (!Picture_Size(&w, &h) || w <= 0 || h >= 0 || (long long)w * -h > PICTURE_MAX_PIXELS) __builtin_trap();
    Picture_Play(0, 0, 72, 72);
  }
  return 0;
}
