// Start-up images in the enciphered, compressed image form. This build has
// no decoder for them: an image found in that form is refused, and the
// search finds the system's start-up code as plain PostScript.
#include "exec.h"
#include "xrt.h"

int PS_VMLoad(const char *path, const uint16_t key[8], int tokens) {
  (void)key;
  (void)tokens;
  message("ERROR: No decoder for the start-up image: ", path);
  return undefinedfilename;
}
