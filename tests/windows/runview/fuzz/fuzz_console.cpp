// libFuzzer target for what the document windows read from outside: a
// child's output through the console's ring (the wrap, colour escapes, the
// templates, a history that shrinks and grows), and clipboard text through
// the clipboard memory file (surrogate pairs, half pairs, zeros). The first
// byte picks which and sets the switches.
#include <stdint.h>
#include <string.h>

#include <string>

#include "console_ring.h"
#include "edit.h"
#include "psfile.h"
#include "xrt.h"

extern "C" int KRVMessage(const char *, const char *, int32_t) { return 1; }

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void ring(uint8_t flags, const uint8_t *data, size_t size) {
  // The same output read a byte at a time and in reads of the sizes the
  // data picks must give the same lines; between reads the painter looks
  // at the newest line, and now and then the history changes.
  ConsoleRing bytewise, chunked;
  for (ConsoleRing *r : {&bytewise, &chunked}) {
    r->Init_Colors();
    check(r->Allocate_History_Pool(100 + flags) == 1);
  }
  size_t at = 0;
  while (at < size) {
    size_t n = 1 + data[at++] % 97;
    if (n > size - at) n = size - at;
    chunked.Append(data + at, n);
    for (size_t i = 0; i < n; i++) bytewise.Append_Byte(data[at + i]);
    at += n;
    check(Template_Class(std::string(chunked.Line(0)).c_str()) >= 1);
    if (at < size && data[at] == 0xFF) {
      int lines = 50 + data[at - 1] * 40;
      bytewise.Allocate_History_Pool(lines);
      chunked.Allocate_History_Pool(lines);
    }
  }
  check(chunked.NColors >= 6 && chunked.NColors <= 256);
  check(chunked.Lines_Filled() <= chunked.History);
  check(chunked.Lines_Filled() == bytewise.Lines_Filled());
  check(chunked.ErrorLines == bytewise.ErrorLines);
  for (int k = 0; k < chunked.Lines_Filled(); k++) {
    check(strlen(chunked.Line(k)) < (size_t)chunked.LineWidth);
    check(chunked.LineClass(k) < chunked.NColors);
    check(strcmp(chunked.Line(k), bytewise.Line(k)) == 0);
    check(chunked.LineClass(k) == bytewise.LineClass(k));
  }
}

void clipboard(uint8_t flags, const uint8_t *data, size_t size) {
  FromClipboard[256] = flags & 2 ? 2 : 3;
  for (int i = 0; i < 256; i++) FromClipboard[i] = (uint16_t)(i * (flags | 1));
  PS_FILE_Struct f;
  memset(&f, 0, sizeof f);
  uint8_t buffer[PS_FILEBUFSIZE];
  f.buffer = buffer;
  f.handle = (void *)data;
  f.kind_long = (int32_t)(size & ~(size_t)1);
  std::string out;
  for (;;) {
    int64_t before = f.count;
    int n = _PSClipboard_Read(&f);
    if (n < 0) break;
    // Each read moves on, or has met the zero that ends the text.
    check(n <= PS_FILEBUFSIZE && (f.count > before || f.count == f.kind_long));
    out.append((const char *)buffer, (size_t)n);
  }
  if (FromClipboard[256] != 2) return;
  // UTF-8 out: every sequence whole and valid.
  const unsigned char *p = (const unsigned char *)out.data(), *end = p + out.size();
  while (p < end) {
    int len;
    uint32_t c = UTF8_Next_Lenient(p, (int)(end - p), &len);
    check(c < 0x80 || len > 1);
    p += len;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1)
    clipboard(data[0], data + 1, size - 1);
  else
    ring(data[0], data + 1, size - 1);
  return 0;
}
