// The citation command: the key as a PostScript string literal in UTF-8.
#include <stdio.h>

#include "refloom_cite.h"
#include "refloom_cp.h"

namespace {

// Encodes one code point in one to four bytes: the lead byte holds the length mark and the top
// bits, each later byte six more. U+00E9 gives C3 A9.
void put_utf8(std::string *out, uint32_t c) {
  if (c < 0x80) {
    out->push_back((char)c);
  } else if (c < 0x800) {
    out->push_back((char)(0xC0 | (c >> 6)));
    out->push_back((char)(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back((char)(0xE0 | (c >> 12)));
    out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
    out->push_back((char)(0x80 | (c & 0x3F)));
  } else {
    out->push_back((char)(0xF0 | (c >> 18)));
    out->push_back((char)(0x80 | ((c >> 12) & 0x3F)));
    out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
    out->push_back((char)(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// A null key is treated as an empty one and gives an empty literal.
std::string Cite_Command(const char *key) {
  std::string text = "-s (";
  for (const unsigned char *p = (const unsigned char *)(key ? key : ""); *p;) {
    // Kept before cp_next moves p, for the fallback two lines down.
    unsigned char byte = *p;
    uint32_t c = cp_next(&p);
    if (c == 0) c = byte;  // a byte the code page leaves undefined goes as it is
    if (c == '(' || c == ')' || c == '\\') {
      text.push_back('\\');
      text.push_back((char)c);
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      char octal[8];
      // Always three digits, so a digit that follows in the key cannot be read as part of the
      // escape; 07 becomes \007.
      snprintf(octal, sizeof octal, "\\%03o", (unsigned)c);
      text += octal;
    } else {
      put_utf8(&text, c);
    }
  }
  return text + ") ...InsCite";
}
