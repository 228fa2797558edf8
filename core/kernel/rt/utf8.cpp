// Conversions between UTF-8, 16-bit Unicode units and 8-bit code pages, and
// the one UTF-8 decoder every reader of UTF-8 goes through.
#include "xrt.h"

extern "C" int UTF8_Decode(const unsigned char *src, size_t count, uint32_t *code, int mode) {
  if (count == 0) return -1;
  unsigned c = src[0];
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  // The lead byte gives the length and the range of the second byte that
  // keeps the form shortest, off the surrogates and within U+10FFFF.
  int n;
  uint32_t v;
  unsigned low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, v = c & 0x0F;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED && mode != UTF8_UNITS) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, v = c & 0x07;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;  // a continuation byte, an overlong lead or one past U+10FFFF
  }
  for (int i = 1; i < n; i++) {
    if ((size_t)i >= count) return -1;
    unsigned d = src[i];
    if (d < low || d > high) return 0;
    low = 0x80, high = 0xBF;
    v = v << 6 | (d & 0x3F);
  }
  *code = v;
  return n;
}

extern "C" size_t UTF8_Prefix(const void *bytes, size_t count) {
  const unsigned char *p = (const unsigned char *)bytes;
  uint32_t code;
  size_t at = 0;
  while (at < count) {
    int n = UTF8_Decode(p + at, count - at, &code, UTF8_STRICT);
    if (n <= 0) break;
    at += (size_t)n;
  }
  return at;
}

extern "C" int UTF8_Valid(const void *bytes, size_t count) {
  return UTF8_Prefix(bytes, count) == count;
}

extern "C" int UTF8_to_Unicode(const unsigned char *src, int count, uint16_t *out, int outsize) {
  if (!out || outsize <= 0) return 0;
  int stored = 0, i = 0;
  while (src && i < count && stored < outsize - 1) {
    uint32_t code;
    int n = UTF8_Decode(src + i, (size_t)(count - i), &code, UTF8_UNITS);
    if (n < 0) break;  // the last character is cut off: dropped
    if (n == 0) code = src[i], n = 1;
    i += n;
    out[stored++] = (uint16_t)code;
  }
  out[stored] = 0;
  return stored;
}

static int utf8_size(uint16_t u) { return u < 0x80 ? 1 : (u < 0x800 ? 2 : 3); }

// Appends one unit at *o when it and a terminating byte fit.
static bool put_unit(uint16_t u, unsigned char *out, int outsize, int *o) {
  int k = utf8_size(u);
  if (*o + k >= outsize) return false;
  unsigned char *p = out + *o;
  if (k == 1) {
    p[0] = (unsigned char)u;
  } else if (k == 2) {
    p[0] = (unsigned char)(0xC0 | (u >> 6));
    p[1] = (unsigned char)(0x80 | (u & 0x3F));
  } else {
    p[0] = (unsigned char)(0xE0 | (u >> 12));
    p[1] = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
    p[2] = (unsigned char)(0x80 | (u & 0x3F));
  }
  *o += k;
  return true;
}

extern "C" int Unicode_to_UTF8(const uint16_t *src, int count, unsigned char *out, int outsize) {
  if (!out || outsize <= 0) return 0;
  int o = 0;
  for (int i = 0; src && i < count; i++)
    if (!put_unit(src[i], out, outsize, &o)) break;
  out[o] = 0;
  return o;
}

extern "C" int Unicode_to_UTF8_Length(const uint16_t *src, int count) {
  int n = 0;
  for (int i = 0; src && i < count; i++) n += utf8_size(src[i]);
  return n;
}

// Without a table the bytes are taken as Latin-1.
static uint16_t map_byte(unsigned char c, const uint16_t *table) { return table ? table[c] : c; }

extern "C" int ASCII_to_UTF8(const unsigned char *src, int len, const uint16_t *table,
                             unsigned char *out, int outsize) {
  if (!out || outsize <= 0) return 0;
  int o = 0;
  for (int i = 0; src && i < len; i++)
    if (!put_unit(map_byte(src[i], table), out, outsize, &o)) break;
  out[o] = 0;
  return o;
}

extern "C" int ASCII_to_UTF8_Length(const unsigned char *src, int len, const uint16_t *table) {
  int n = 0;
  for (int i = 0; src && i < len; i++) n += utf8_size(map_byte(src[i], table));
  return n;
}

extern "C" uint32_t UTF8_Next_Lenient(const unsigned char *src, int count, int *len) {
  uint32_t code;
  int n = UTF8_Decode(src, count > 0 ? (size_t)count : 0, &code, UTF8_STRICT);
  *len = n > 0 ? n : 1;
  return n > 0 ? code : src[0];
}
