// LZW decoding with the growing table, and the framing encoder.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codec.h"

namespace {

void reset(LZW_State *st) {
  st->next = LZW_FIRST;
  st->width = 9;
  st->pool_used = 256;
  st->prev_at = 0;
}

int read_code(LZW_State *st, CODEC_Src *src) {
  while (st->bits < st->width) {
    int c = CODEC_Get(src);
    if (c < 0) return LZW_EOD;  // trailing bits of a cut stream are dropped
    st->byte = st->byte << 8 | (uint32_t)c;
    st->bits += 8;
  }
  st->bits -= st->width;
  int code = (int)(st->byte >> st->bits) & ((1 << st->width) - 1);
  st->byte &= (1u << st->bits) - 1;
  return code;
}

void fail(LZW_State *st, CODEC_Src *src, const char *what, int code) {
  char text[80];
  CODEC_Post(src, "LZWDecode ERROR: ", what);
  snprintf(text, sizeof text, " Codes: Cur=%d, Old=%d, Next=%d", code, st->prev, st->next);
  CODEC_Post(src, "LZWDecode ERROR: ", text);
  st->ended = 1;
}

// Room for len more bytes in the pool; false after reporting.
bool room(LZW_State *st, CODEC_Src *src, uint32_t len, int code) {
  if (st->pool_size - st->pool_used >= len) return true;
  uint32_t size = st->pool_size;
  while (size - st->pool_used < len) {
    if (size > UINT32_MAX / 2) {
      fail(st, src, "table string allocation error.", code);
      return false;
    }
    size *= 2;
  }
  uint8_t *pool = (uint8_t *)realloc(st->pool, size);
  if (!pool) {
    fail(st, src, "table string allocation error.", code);
    return false;
  }
  st->pool = pool;
  st->pool_size = size;
  return true;
}

// Appends len bytes from the pool at `from` and one more byte.
void append(LZW_State *st, uint32_t from, uint32_t len, int extra) {
  uint8_t *s = st->pool + st->pool_used;
  memcpy(s, st->pool + from, len);
  if (extra >= 0) s[len] = (uint8_t)extra;
  st->pool_used += len + (extra >= 0 ? 1 : 0);
}

// Gives out `code` after prefix (the previous code) and enters the string of
// prefix followed by the code's first byte (`code` is the new entry itself
// when it equals next); 0, or -1 after reporting, with nothing given out.
int add(LZW_State *st, CODEC_Src *src, int prefix, int code) {
  char text[64];
  if (st->next >= LZW_TABLESIZE) {
    fail(st, src, "string table overfull.", code);
    return -1;
  }
  if (prefix >= st->next) {
    snprintf(text, sizeof text, "Prefix code=%d, out of table=%d.", prefix, st->next);
    fail(st, src, text, code);
    return -1;
  }
  const LZW_Entry pre = st->table[prefix];
  const bool repeat = code == st->next;  // prefix and its own first byte
  const uint32_t len = repeat ? pre.length + 1 : st->table[code].length;
  // A prefix not given out just before (the first code of a stream without
  // a clear) is copied there first.
  const bool follows = st->prev_at && st->prev_at + pre.length == st->pool_used;
  if (!room(st, src, len + (follows ? 0 : pre.length), code)) return -1;
  if (!follows) {
    st->prev_at = st->pool_used;
    append(st, pre.offset, pre.length, -1);
  }
  const uint32_t at = st->pool_used;
  if (repeat) append(st, pre.offset, pre.length, st->pool[pre.offset]);
  else append(st, st->table[code].offset, len, -1);
  st->table[st->next] = {st->prev_at, pre.length + 1};
  st->next++;
  if (st->next >= (1 << st->width) - 1 && st->width < 12) st->width++;
  st->out_pos = at;
  st->out_end = at + len;
  st->prev_at = at;
  return 0;
}

// Gives out a code of the table as it stands (the first after a clear).
void emit(LZW_State *st, CODEC_Src *src, int code) {
  const LZW_Entry e = st->table[code];
  if (!room(st, src, e.length, code)) return;
  const uint32_t at = st->pool_used;
  append(st, e.offset, e.length, -1);
  st->out_pos = at;
  st->out_end = at + e.length;
  st->prev_at = at;
}

}  // namespace

LZW_State *LZWOpen(void) {
  LZW_State *st = (LZW_State *)calloc(1, sizeof *st);
  if (!st) return nullptr;
  st->pool_size = 4096;
  st->pool = (uint8_t *)malloc(st->pool_size);
  if (!st->pool) {
    free(st);
    return nullptr;
  }
  for (uint32_t i = 0; i < 256; i++) {
    st->pool[i] = (uint8_t)i;
    st->table[i].offset = i;
    st->table[i].length = 1;
  }
  st->prev = -1;
  reset(st);
  return st;
}

void LZWClose(LZW_State *st) {
  if (!st) return;
  free(st->pool);
  free(st);
}

int32_t LZWRead(LZW_State *st, CODEC_Src *src, uint8_t *out, int32_t room) {
  int32_t n = 0;
  while (n < room) {
    if (st->out_pos < st->out_end) {
      uint32_t k = st->out_end - st->out_pos;
      if (k > (uint32_t)(room - n)) k = (uint32_t)(room - n);
      memcpy(out + n, st->pool + st->out_pos, k);
      n += (int32_t)k;
      st->out_pos += k;
      continue;
    }
    if (st->ended) break;
    int code = read_code(st, src);
    if (code == LZW_CLEAR) {
      do {
        reset(st);
        code = read_code(st, src);
      } while (code == LZW_CLEAR);
      if (code == LZW_EOD) {
        st->ended = 1;
      } else if (code >= st->next) {
        char text[64];
        snprintf(text, sizeof text, "Suffix code=%d, out of table=%d.", code, st->next);
        fail(st, src, text, code);
      } else {
        emit(st, src, code);
        st->prev = code;
      }
      continue;
    }
    if (code == LZW_EOD) {
      st->ended = 1;
    } else if (st->prev < 0) {
      st->prev = code;  // a stream must begin with a clear: this code is lost
    } else if (code <= st->next) {
      add(st, src, st->prev, code);
      st->prev = code;
    } else {
      char text[64];
      snprintf(text, sizeof text, "Suffix code=%d, out of table=%d.", code, st->next);
      fail(st, src, text, code);
    }
  }
  return n;
}

namespace {

void put_code(LZWE_State *st, uint32_t code, uint8_t *out, int32_t *n) {
  st->acc = st->acc << 9 | code;
  st->nbits += 9;
  while (st->nbits >= 8) {
    st->nbits -= 8;
    out[(*n)++] = (uint8_t)(st->acc >> st->nbits);
  }
  st->acc &= (1u << st->nbits) - 1;
}

}  // namespace

void LZWE_Init(LZWE_State *st) {
  st->since_clear = -1;
  st->acc = 0;
  st->nbits = 0;
}

int32_t LZWE_Encode(LZWE_State *st, const uint8_t *in, int32_t n, uint8_t *out) {
  int32_t k = 0;
  for (int32_t i = 0; i < n; i++) {
    if (st->since_clear < 0 || st->since_clear >= LZWE_RUN) {
      put_code(st, LZW_CLEAR, out, &k);
      st->since_clear = 0;
    }
    put_code(st, in[i], out, &k);
    st->since_clear++;
  }
  return k;
}

int32_t LZWE_Finish(LZWE_State *st, uint8_t *out) {
  int32_t k = 0;
  put_code(st, LZW_EOD, out, &k);
  if (st->nbits > 0) out[k++] = (uint8_t)(st->acc << (8 - st->nbits));
  st->acc = 0;
  st->nbits = 0;
  return k;
}
