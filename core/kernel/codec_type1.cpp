// The Type 1 font encryption, eexec decoding from hexadecimal text or binary
// cipher, and PFB segments turned into PFA text.
#include <stdio.h>

#include "codec.h"

static inline uint16_t t1_next(uint8_t cipher, uint16_t r) {
  return (uint16_t)(((uint32_t)cipher + r) * T1_C1 + T1_C2);
}

uint8_t bdecrypt(uint8_t cipher, uint16_t *key) {
  uint8_t plain = (uint8_t)(cipher ^ (*key >> 8));
  *key = t1_next(cipher, *key);
  return plain;
}

uint16_t cdecrypt(uint8_t *bytes, int32_t n, uint16_t r) {
  for (int32_t i = 0; i < n; i++) bytes[i] = bdecrypt(bytes[i], &r);
  return r;
}

uint16_t T1_Encrypt(uint8_t *bytes, int32_t n, uint16_t r) {
  for (int32_t i = 0; i < n; i++) {
    bytes[i] = (uint8_t)(bytes[i] ^ (r >> 8));
    r = t1_next(bytes[i], r);
  }
  return r;
}

uint16_t cencrypt(uint8_t *bytes, int32_t n, uint16_t r) {
  return T1_Encrypt(bytes, n, r) & 0xFF;
}

namespace {

// The next hexadecimal digit, passing over every other byte; -1 at the end.
int next_digit(CODEC_Src *src) {
  for (;;) {
    int c = CODEC_Get(src);
    if (c < 0) return -1;
    int v = CODEC_HexVal(c);
    if (v >= 0) return v;
  }
}

}  // namespace

namespace {

bool eex_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

// Reads the four lead bytes and decides the form: hexadecimal when they are
// all digits or white space, as the old hexadecimal-only reading took them.
// Their clear bytes wait in held, a digit left over in nibble.
void eex_decide(EEX_State *st, CODEC_Src *src) {
  int c;
  do c = CODEC_Get(src);
  while (c >= 0 && eex_space(c));
  uint8_t lead[4];
  int n = 0;
  bool hex = true;
  for (; c >= 0 && n < 4; c = n < 4 ? CODEC_Get(src) : -1) {
    lead[n++] = (uint8_t)c;
    hex = hex && (CODEC_HexVal(c) >= 0 || eex_space(c));
  }
  st->mode = hex ? EEX_HEX : EEX_BINARY;
  st->held = 0;
  st->pending = 0;
  st->nibble = -1;
  for (int i = 0; i < n; i++) {
    if (!hex) {
      st->held |= (uint32_t)bdecrypt(lead[i], &st->r) << (8 * st->pending++);
      continue;
    }
    int v = CODEC_HexVal(lead[i]);
    if (v < 0) continue;
    if (st->nibble < 0) {
      st->nibble = (int8_t)v;
      continue;
    }
    st->held |= (uint32_t)bdecrypt((uint8_t)(st->nibble << 4 | v), &st->r) << (8 * st->pending++);
    st->nibble = -1;
  }
}

}  // namespace

int32_t EEX_Decode(EEX_State *st, CODEC_Src *src, uint8_t *out, int32_t room) {
  if (st->mode == EEX_UNDECIDED) eex_decide(st, src);
  int32_t n = 0;
  for (; n < room && st->pending; st->pending--, st->held >>= 8) out[n++] = (uint8_t)st->held;
  if (st->mode == EEX_BINARY) {
    while (n < room) {
      int c = CODEC_Get(src);
      if (c < 0) break;
      out[n++] = bdecrypt((uint8_t)c, &st->r);
    }
    return n;
  }
  while (n < room) {
    int hi = st->nibble >= 0 ? st->nibble : next_digit(src);
    st->nibble = -1;
    int lo = hi < 0 ? -1 : next_digit(src);
    if (lo < 0) break;  // a lone last digit is dropped
    out[n++] = bdecrypt((uint8_t)(hi << 4 | lo), &st->r);
  }
  return n;
}

void PFB_Init(PFB_State *st) {
  st->type = -1;
  st->left = 0;
}

namespace {

// Reads the header of the next segment; 0 when data may follow, -1 when this
// call gives none.
int next_segment(PFB_State *st, CODEC_Src *src) {
  int c = CODEC_Get(src);
  if (c < 0) {
    st->type = PFB_END;
    return -1;
  }
  if (c != 128) {
    CODEC_Post(src, "Strange PFb record ...", "");
    CODEC_Unget(src);
    st->type = PFB_PLAIN;
    return 0;
  }
  int type = CODEC_Get(src);
  if (type == PFB_TEXT || type == PFB_BINARY) {
    uint32_t len = 0;
    for (int i = 0; i < 4; i++) {
      c = CODEC_Get(src);
      if (c < 0) {
        st->type = PFB_END;
        return -1;
      }
      len |= (uint32_t)c << (8 * i);
    }
    st->type = type;
    st->left = len;
    return 0;
  }
  if (type == PFB_END || type < 0) {
    st->type = PFB_END;
    return -1;
  }
  char text[16];
  snprintf(text, sizeof text, "%d", type);
  CODEC_Post(src, "Strange PFB/PFA record type ", text);
  return -1;
}

}  // namespace

int32_t PFB_Decode(PFB_State *st, CODEC_Src *src, uint8_t *out, int32_t room) {
  static const char hex[] = "0123456789ABCDEF";
  if (st->type < 0) {
    int c = CODEC_Get(src);
    if (c < 0) {
      st->type = PFB_END;
      return 0;
    }
    CODEC_Unget(src);
    st->type = c == 128 ? PFB_TEXT : PFB_PLAIN;
    st->left = 0;
  }
  // A segment of no bytes goes straight on to the next header, so that it
  // does not read as the end of the data.
  for (;;) {
    if (st->type == PFB_END) return 0;
    if (st->type != PFB_PLAIN && st->left == 0 && next_segment(st, src) < 0) return 0;
    int32_t n = 0;
    int c = 0;
    if (st->type == PFB_PLAIN) {
      while (n < room && (c = CODEC_Get(src)) >= 0) out[n++] = (uint8_t)c;
    } else if (st->type == PFB_TEXT) {
      for (; n < room && st->left > 0 && (c = CODEC_Get(src)) >= 0; st->left--)
        out[n++] = (uint8_t)(c == '\r' ? '\n' : c);
    } else {
      for (; n + 2 <= room && st->left > 0 && (c = CODEC_Get(src)) >= 0; st->left--) {
        out[n++] = (uint8_t)hex[c >> 4];
        out[n++] = (uint8_t)hex[c & 15];
      }
    }
    if (c < 0) st->type = PFB_END;
    if (n > 0 || room < 2) return n;
  }
}
