// libFuzzer target for the UTF-8 decoder and the conversions over it. What
// a sequence decodes to, written again, is the very bytes it took (no
// overlong form), within Unicode and off the surrogates unless units are
// read; a whole text is UTF-8 as far as its sequences go one after another,
// and valid exactly when they take every byte;
// the conversion to units writes nothing past its room, and its units,
// written as UTF-8 and read again, come back the same.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "xrt.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

// The shortest UTF-8 of a code point below U+110000.
std::vector<unsigned char> encode(uint32_t c) {
  if (c < 0x80) return {(unsigned char)c};
  if (c < 0x800) return {(unsigned char)(0xC0 | c >> 6), (unsigned char)(0x80 | (c & 0x3F))};
  if (c < 0x10000)
    return {(unsigned char)(0xE0 | c >> 12), (unsigned char)(0x80 | (c >> 6 & 0x3F)),
            (unsigned char)(0x80 | (c & 0x3F))};
  return {(unsigned char)(0xF0 | c >> 18), (unsigned char)(0x80 | (c >> 12 & 0x3F)),
          (unsigned char)(0x80 | (c >> 6 & 0x3F)), (unsigned char)(0x80 | (c & 0x3F))};
}

// The sequence at p, checked; its length as the decoder answers it.
int decoded(const unsigned char *p, size_t left, int mode) {
  uint32_t code = 0xFFFFFFFF;
  int n = UTF8_Decode(p, left, &code, mode);
  check(n >= -1 && n <= 4 && (n <= 0 || (size_t)n <= left));
  if (n <= 0) {
    check(code == 0xFFFFFFFF);
    // Cut short only where the bytes end before a lead's length.
    if (n < 0) check(left < 4 && p[0] >= 0xC2 && p[0] <= 0xF4);
    return n;
  }
  check(code <= 0x10FFFF);
  check(mode == UTF8_UNITS || code < 0xD800 || code > 0xDFFF);
  std::vector<unsigned char> again = encode(code);
  check(again.size() == (size_t)n && memcmp(again.data(), p, (size_t)n) == 0);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (size_t at = 0; at < size; at++) {
    int strict = decoded(data + at, size - at, UTF8_STRICT);
    int units = decoded(data + at, size - at, UTF8_UNITS);
    // The two modes part only over surrogates.
    check(strict == units || (data[at] == 0xED && strict == 0));
    int len = 0;
    uint32_t c = UTF8_Next_Lenient(data + at, (int)(size - at), &len);
    check(strict > 0 ? len == strict : len == 1 && c == data[at]);
  }
  // Valid exactly when strict sequences, one after another, take it all.
  size_t at = 0;
  while (at < size) {
    int n = decoded(data + at, size - at, UTF8_STRICT);
    if (n <= 0) break;
    at += (size_t)n;
  }
  check(UTF8_Prefix(data, size) == at);
  check(UTF8_Valid(data, size) == (at == size ? 1 : 0));

  // Units in a buffer of exactly their room: the first bytes of the input
  // pick it.
  if (size < 1 || size > 1 << 16) return 0;
  int room = data[0] % 64 + 1;
  std::vector<uint16_t> units((size_t)room);
  int n = UTF8_to_Unicode(data + 1, (int)(size - 1), units.data(), room);
  check(n >= 0 && n < room && units[(size_t)n] == 0);
  std::vector<unsigned char> bytes((size_t)n * 3 + 1);
  int written = Unicode_to_UTF8(units.data(), n, bytes.data(), (int)bytes.size());
  check(written == Unicode_to_UTF8_Length(units.data(), n));
  std::vector<uint16_t> back((size_t)n + 1);
  check(UTF8_to_Unicode(bytes.data(), written, back.data(), n + 1) == n);
  check(memcmp(back.data(), units.data(), (size_t)n * 2) == 0);
  return 0;
}
