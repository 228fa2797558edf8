// ASCIIHex, ASCII85 and RunLength decoding.
#include <stdio.h>

#include "codec.h"

void CODEC_MemSrc(CODEC_Src *src, const void *bytes, size_t n, CODEC_NoteFunc note) {
  src->cur = (const uint8_t *)bytes;
  src->end = src->cur + n;
  src->more = nullptr;
  src->ctx = nullptr;
  src->note = note;
}

void CODEC_Post(const CODEC_Src *src, const char *text, const char *detail) {
  if (src->note) src->note(text, detail);
}

namespace {

// Between the two digits of a pair only these count as blanks.
bool pair_blank(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

}  // namespace

int32_t AHX_Decode(AHX_State *st, CODEC_Src *src, uint8_t *out, int32_t room) {
  int32_t n = 0;
  while (!st->ended && n < room) {
    int c;
    do c = CODEC_Get(src);
    while (c >= 0 && c < 33);
    if (c < 0 || c == '>') {
      st->ended = 1;
      break;
    }
    int hi = CODEC_HexVal(c), lo = 0;
    if (hi >= 0) {
      do c = CODEC_Get(src);
      while (pair_blank(c));
      if (c < 0 || c == '>') {
        out[n++] = (uint8_t)(hi << 4);
        st->ended = 1;
        break;
      }
      lo = CODEC_HexVal(c);
    }
    if (hi < 0 || lo < 0) {
      CODEC_Post(src, "ASCIIHeXDecode Warning: ", "ioerror");
      st->ended = 1;
      break;
    }
    out[n++] = (uint8_t)(hi << 4 | lo);
  }
  return n;
}

int32_t A85_Decode(A85_State *st, CODEC_Src *src, uint8_t *out, int32_t room) {
  static const uint32_t round_up[3] = {0xFFFFFFu, 0xFFFFu, 0xFFu};
  int32_t n = 0;
  if (st->digits < 0) return 0;
  // The group is kept in locals: stores into out may alias the state.
  uint32_t value = st->value;
  int digits = st->digits;
  while (room - n >= 4) {
    // Five digits in a row at a group's start: summed as independent
    // products rather than one chain of multiplications.
    const uint8_t *p = src->cur;
    if (digits == 0 && src->end - p >= 5 && (uint8_t)(p[0] - '!') < 85 &&
        (uint8_t)(p[1] - '!') < 85 && (uint8_t)(p[2] - '!') < 85 &&
        (uint8_t)(p[3] - '!') < 85 && (uint8_t)(p[4] - '!') < 85) {
      uint32_t v = (uint32_t)(p[0] - '!') * 52200625u + (uint32_t)(p[1] - '!') * 614125u +
                   (uint32_t)(p[2] - '!') * 7225u + (uint32_t)(p[3] - '!') * 85u +
                   (uint32_t)(p[4] - '!');
      src->cur = p + 5;
      out[n] = (uint8_t)(v >> 24);
      out[n + 1] = (uint8_t)(v >> 16);
      out[n + 2] = (uint8_t)(v >> 8);
      out[n + 3] = (uint8_t)v;
      n += 4;
      continue;
    }
    int c = CODEC_Get(src);
    if (c < 0) {  // a group not closed by ~> is dropped
      st->digits = -1;
      return n;
    }
    if (c < 33) continue;
    if (c <= 'u') {
      value = value * 85u + (uint32_t)(c - '!');
      if (++digits == 5) {
        for (int i = 3; i >= 0; i--) out[n++] = (uint8_t)(value >> (8 * i));
        digits = 0;
        value = 0;
      }
      continue;
    }
    if (c == 'z' && digits == 0) {
      for (int i = 0; i < 4; i++) out[n++] = 0;
      continue;
    }
    if (c == '~') {
      if (CODEC_Get(src) != '>') CODEC_Post(src, "ASCII85Decode ERROR: ", "Invalid end of data");
      int k = digits;
      if (k >= 2) {
        uint64_t v = value;
        for (int i = k; i < 5; i++) v *= 85u;
        v += round_up[k - 2];
        for (int i = 0; i < k - 1; i++) out[n++] = (uint8_t)(v >> (24 - 8 * i));
      }
      st->digits = -1;
      return n;
    }
    char text[16];
    snprintf(text, sizeof text, c < 127 ? "%c" : "\\%03o", c);
    CODEC_Post(src, "ASCII85Decode ERROR: Invalid data in input streem: ", text);
    st->digits = -1;
    return n;
  }
  st->value = value;
  st->digits = digits;
  // The window is full: an end marker right behind it ends the data now.
  int c = CODEC_Get(src);
  if (c == '~') {
    int d = CODEC_Get(src);
    if (d != '>') {
      CODEC_Post(src, "ASCII85Decode ERROR: ", "Invalid EOD");
      if (d >= 0) CODEC_Unget(src);
    }
    st->digits = -1;
  } else if (c >= 0) {
    CODEC_Unget(src);
  }
  return n;
}

int32_t RLE_Decode(RLE_State *st, CODEC_Src *src, uint8_t *out, int32_t room) {
  int32_t n = 0;
  while (st->owed >= 0) {
    for (; st->owed > 0 && n < room; st->owed--) {
      int c = st->byte >= 0 ? st->byte : CODEC_Get(src);
      if (c < 0) {
        st->owed = -1;
        return n;
      }
      out[n++] = (uint8_t)c;
    }
    if (n >= room) {
      // The window is full at a run's end: an end marker right behind it
      // ends the data now, or a reader that takes just the decoded bytes
      // would leave it in its source.
      if (st->owed == 0) {
        int c = CODEC_Get(src);
        if (c == 128) st->owed = -1;
        else if (c >= 0) CODEC_Unget(src);
      }
      break;
    }
    int len = CODEC_Get(src);
    if (len < 0 || len == 128) {
      st->owed = -1;
      break;
    }
    if (len > 128) {
      st->byte = CODEC_Get(src);
      st->owed = st->byte < 0 ? -1 : 257 - len;
    } else {
      st->byte = -1;
      st->owed = len + 1;
    }
  }
  return n;
}
