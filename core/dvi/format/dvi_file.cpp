// Pieces of a DVI file read for the format's readers.
#include <errno.h>
#include <unistd.h>

#include <new>

#include "dvi_format.h"

bool DVIF_ReadSpan(FILE *file, int64_t offset, size_t n, std::vector<uint8_t> *bytes) {
  bytes->clear();
  if (offset < 0) return true;
  // A file's piece is read at its place in one call, where the stream
  // would seek and then read: readers of one open file each name theirs.
  int fd = fileno(file);
  if (fd < 0 && fseeko(file, (off_t)offset, SEEK_SET) != 0) return true;
  try {
    bytes->resize(n);
  } catch (const std::bad_alloc &) {
    return false;
  }
  if (fd < 0) {
    bytes->resize(n ? fread(bytes->data(), 1, n, file) : 0);
    return true;
  }
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, bytes->data() + got, n - got, (off_t)(offset + (int64_t)got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += (size_t)r;
  }
  bytes->resize(got);
  return true;
}
