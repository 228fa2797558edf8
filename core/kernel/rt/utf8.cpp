// Conversions between UTF-8, 16-bit Unicode units and 8-bit code pages.
// Decoding checks nothing beyond the input's length, by design: the texts
// come from the programs' own files and widgets.
#include "xrt.h"

// Continuation bytes that follow a lead byte.
static int trailing(unsigned char lead) {
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  return 5;
}

// What the lead and continuation bits add up to, by sequence length.
static const uint32_t offsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                            0x03C82080u, 0xFA082080u, 0x82082080u};

extern "C" int UTF8_to_Unicode(const unsigned char *src, int count, uint16_t *out, int outsize) {
  if (!out || outsize <= 0) return 0;
  int stored = 0, i = 0;
  while (src && i < count && stored < outsize - 1) {
    int n = trailing(src[i]);
    if (i + n >= count) break;  // the last sequence is cut off: dropped
    uint32_t v = 0;
    for (int k = 0; k <= n; k++) {
      if (k) v <<= 6;
      v += src[i + k];
    }
    i += n + 1;
    out[stored++] = (uint16_t)(v - offsetsFromUTF8[n]);
  }
  out[stored] = 0;
  return stored;
}

static int utf8_size(uint16_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : 3; }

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
  static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  unsigned c = src[0];
  int n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
  *len = 1;
  if (n == 1 || n > count) return c;
  uint32_t code = c & (0xFFu >> (n + 1));
  for (int i = 1; i < n; i++) {
    if ((src[i] & 0xC0) != 0x80) return c;
    code = code << 6 | (src[i] & 0x3Fu);
  }
  if (code < least[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return c;
  *len = n;
  return code;
}
