// The EPS output: a buffer over standard output or over a temporary file
// beside the target, renamed into place only when the page is complete, so
// a failed run never leaves a half-written figure or loses an earlier one.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "pagelift.h"
#include "xrt.h"

namespace {

// Collects PostScript bytes in one static buffer and hands them on in blocks. The formatting calls
// all end in PL_write, which empties a full buffer through drain. PL_OpenOutput must come first,
// since PL_write drops bytes while Open is false, and PL_CloseOutput must come last, since it
// sends the remainder and commits the file. A write error ends the process.
constexpr size_t kBufferSize = 65536;
uint8_t Buffer[kBufferSize];
size_t Used;
bool Open;
bool ToFile;
SafeSave_Struct Save;

[[noreturn]] void write_failed(int error) {
  fprintf(stderr, "Pagelift: can't write the output: %s\n", strerror(error));
  PL_AbortOutput();
  exit(1);
}

void drain() {
  if (!Used) return;
  if (ToFile) {
    if (SafeSave_Write(&Save, Buffer, Used) != 0) write_failed(Save.error ? Save.error : errno);
  } else {
    // write may accept only part of the block, so the loop resumes at the first unsent byte.
    size_t done = 0;
    while (done < Used) {
      ssize_t n = write(1, Buffer + done, Used - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) write_failed(n < 0 ? errno : EIO);
      done += (size_t)n;
    }
  }
  Used = 0;
}

}  // namespace

int PL_OpenOutput(const char *path) {
  Used = 0;
  ToFile = path != nullptr;
  if (ToFile && SafeSave_Open(&Save, path) != 0) {
    // Falls back to EIO so that a failure never returns 0, which means success.
    int error = Save.error ? Save.error : (errno ? errno : EIO);
    SafeSave_Abort(&Save);
    return error;
  }
  Open = true;
  return 0;
}

int PL_OutputIsOpen(void) { return Open; }

void PL_write(const void *bytes, size_t n) {
  if (!Open) return;
  const uint8_t *p = (const uint8_t *)bytes;
  while (n) {
    // Drains only when another byte needs room: with Used at 65530 and n at 10, 6 bytes are
    // copied, the buffer is drained, then 4 follow.
    if (Used == kBufferSize) drain();
    size_t room = kBufferSize - Used;
    size_t k = n < room ? n : room;
    memcpy(Buffer + Used, p, k);
    Used += k;
    p += k;
    n -= k;
  }
}

void PL_puts(const char *text) { PL_write(text, strlen(text)); }

void PL_putc(int byte) {
  uint8_t b = (uint8_t)byte;
  PL_write(&b, 1);
}

void PL_printf(const char *format, ...) {
  char small[512];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) return;
  // A result of 511 still fits with its terminator; 512 goes to the heap.
  if ((size_t)n < sizeof small) {
    PL_write(small, (size_t)n);
    return;
  }
  char *big = (char *)malloc((size_t)n + 1);
  if (!big) write_failed(ENOMEM);
  // The first vsnprintf consumed the argument list, so it is started again.
  va_start(ap, format);
  vsnprintf(big, (size_t)n + 1, format, ap);
  va_end(ap);
  PL_write(big, (size_t)n);
  free(big);
}

void PL_hex(const uint8_t *bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  char pair[2];
  for (size_t i = 0; i < n; i++) {
    pair[0] = digits[bytes[i] >> 4];
    pair[1] = digits[bytes[i] & 15];
    PL_write(pair, 2);
  }
}

int PL_CloseOutput(void) {
  if (!Open) return 0;
  drain();
  // Cleared after drain, because a failed write there discards the temporary file only while Open
  // is set.
  Open = false;
  if (!ToFile) {
    // Standard output may be a file on a full disk: its close reports that.
    if (fsync(1) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
      fprintf(stderr, "Pagelift: can't write the output: %s\n", strerror(errno));
      return -1;
    }
    return 0;
  }
  if (SafeSave_Close(&Save) != 0 || SafeSave_Commit(&Save) != 0) {
    fprintf(stderr, "Pagelift: can't write the output: %s\n",
            strerror(Save.error ? Save.error : errno));
    SafeSave_Abort(&Save);
    return -1;
  }
  return 0;
}

// Bytes already drained to standard output stay written; a second call does nothing more.
void PL_AbortOutput(void) {
  if (Open && ToFile) SafeSave_Abort(&Save);
  Open = false;
  Used = 0;
}
