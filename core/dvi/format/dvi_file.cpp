// Pieces of a DVI file read for the format's readers.
#include <new>

#include "dvi_format.h"

bool DVIF_ReadSpan(FILE *file, int64_t offset, size_t n, std::vector<uint8_t> *bytes) {
  bytes->clear();
  if (offset < 0 || fseeko(file, (off_t)offset, SEEK_SET) != 0) return true;
  try {
    bytes->resize(n);
  } catch (const std::bad_alloc &) {
    return false;
  }
  bytes->resize(n ? fread(bytes->data(), 1, n, file) : 0);
  return true;
}
