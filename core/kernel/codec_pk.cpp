// PK character packets: run counts in packed nybbles, or raw bits when
// dyn_f is 14. Reading is bounded by the packet's length, and unpacking by
// the bitmap, so a malformed packet can neither overrun nor run on.
#include "codec_pk.h"

#include <stdlib.h>
#include <string.h>

namespace {

struct Reader {
  CODEC_Src *src;
  int64_t left;  // raster bytes of the packet not yet read
  int byte, half, bit;
  int dyn_f, repeat, in_repeat, bad;
};

int raster_byte(Reader *r) {
  if (r->left <= 0) {
    r->bad = 1;
    return 0;
  }
  r->left--;
  int c = CODEC_Get(r->src);
  if (c < 0) {
    r->left = 0;
    r->bad = 1;
    return 0;
  }
  return c;
}

int nybble(Reader *r) {
  if (r->half == 0) {
    r->byte = raster_byte(r);
    r->half = 1;
    return r->byte >> 4;
  }
  r->half = 0;
  return r->byte & 15;
}

int bit(Reader *r) {
  if (r->bit == 0) {
    r->byte = raster_byte(r);
    r->bit = 8;
  }
  return r->byte >> --r->bit & 1;
}

int64_t packed(Reader *r) {
  int i = nybble(r);
  if (i == 0) {
    int j;
    do {
      j = nybble(r);
      i++;
    } while (j == 0 && !r->bad && i < 16);
    if (i > 7) {  // more than fits any bitmap
      r->bad = 1;
      return 0;
    }
    int64_t v = j;
    for (; i > 0; i--) v = v * 16 + nybble(r);
    return v - 15 + (13 - r->dyn_f) * 16 + r->dyn_f;
  }
  if (i <= r->dyn_f) return i;
  if (i < 14) return (i - r->dyn_f - 1) * 16 + nybble(r) + r->dyn_f + 1;
  if (r->repeat || r->in_repeat) {
    r->bad = 1;
    return 0;
  }
  if (i == 14) {
    r->in_repeat = 1;
    int64_t n = packed(r);
    r->in_repeat = 0;
    r->repeat = n > 0 ? (int)(n > 65536 ? 65536 : n) : 0;
  } else {
    r->repeat = 1;
  }
  return packed(r);
}

void set_bits(uint8_t *row, int64_t a, int64_t b) {
  for (; a < b; a++) row[a >> 3] |= (uint8_t)(0x80 >> (a & 7));
}

uint32_t be(CODEC_Src *src, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = v << 8 | (uint32_t)(CODEC_Get(src) & 0xFF);
  return v;
}

void skip(CODEC_Src *src, int64_t n) {
  while (n-- > 0 && CODEC_Get(src) >= 0) {
  }
}

}  // namespace

void PK_Free(PK_Glyph *g) {
  free(g->bits);
  g->bits = nullptr;
  g->size = 0;
}

int PK_Decode(CODEC_Src *src, PK_Glyph *g) {
  memset(g, 0, sizeof *g);
  int f;
  for (;;) {
    f = CODEC_Get(src);
    if (f < 0) return -1;
    if (f < 240) break;
    if (f <= 243) skip(src, (int32_t)be(src, f - 239));  // specials
    else if (f == 244) skip(src, 4);
    else if (f == 246) continue;
    else if (f == 245) return -1;  // the postamble
    else CODEC_Post(src, "PKDecode Error: ", "unexpected PK command");
  }
  // Byte counts of the short, extended short and long packet headers:
  // length, code, TFM width and escapements, width and height, offsets;
  // and the header bytes the length counts.
  static const struct {
    int length, code, skip1, size, skip2, header;
  } forms[3] = {{1, 1, 4, 1, 2, 8}, {2, 1, 5, 2, 4, 13}, {4, 4, 12, 4, 8, 28}};
  const int form = (f & 7) < 4 ? 0 : ((f & 7) < 7 ? 1 : 2);
  const auto &h = forms[form];
  int64_t length = form == 2 ? (int32_t)be(src, 4) : (int64_t)(f & 3) << (8 * h.length) | be(src, h.length);
  g->code = (int32_t)be(src, h.code);
  skip(src, h.skip1);
  uint32_t w = be(src, h.size), ht = be(src, h.size);
  skip(src, h.skip2);
  length -= h.header;
  if (length < 0) {
    CODEC_Post(src, "PKDecode ERROR: ", "packet length too small");
    length = 0;
  }
  g->width = (int32_t)(w & 0xFFFF);
  g->height = (int32_t)(ht & 0xFFFF);
  int64_t rb = (g->width + 7) / 8;
  g->size = (size_t)(rb * g->height);
  if (g->size > PK_MAXBITMAP) {
    skip(src, length);
    g->size = 0;
    return -2;
  }
  if (g->size && !(g->bits = (uint8_t *)calloc(1, g->size))) {
    skip(src, length);
    g->size = 0;
    return -2;
  }
  Reader r{src, length, 0, 0, 0, f >> 4, 0, 0, 0};
  int64_t width = g->width, height = g->height;
  if (r.dyn_f == 14) {
    for (int64_t y = 0; y < height && !r.bad; y++)
      for (int64_t x = 0; x < width; x++)
        if (bit(&r)) g->bits[y * rb + (x >> 3)] |= (uint8_t)(0x80 >> (x & 7));
  } else {
    bool black = f & 8;
    int64_t row = 0, col = 0;
    while (row < height && width > 0) {
      int64_t n = packed(&r);
      if (r.bad) break;
      while (n > 0 && row < height) {
        int64_t k = n < width - col ? n : width - col;
        if (black) set_bits(g->bits + row * rb, col, col + k);
        col += k;
        n -= k;
        if (col == width) {  // the row is done: it and its copies
          col = 0;
          for (row++; r.repeat > 0 && row < height; r.repeat--, row++)
            memcpy(g->bits + row * rb, g->bits + (row - 1) * rb, (size_t)rb);
          r.repeat = 0;
        }
      }
      if (n > 0) CODEC_Post(src, "PKDecode ERROR: ", "more bits than required");
      black = !black;
    }
  }
  if (r.bad) CODEC_Post(src, "PKDecode ERROR: ", "packet ends before its bitmap");
  skip(src, r.left);  // the rest of the packet
  return 0;
}
