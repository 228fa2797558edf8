// Charstring bytes: the deciphering cursor, the number forms both ways and
// the one walk that every charstring interpreter and converter runs on.
#include "charstring.h"

#include "codec.h"

// Reads and writes the number and operator bytes of charstrings. A cursor holds the position and
// the running cipher key, and CHS_Byte advances both, so ciphered bytes must be read strictly in
// order. CHS_Run pulls bytes through it, sorts them into numbers and operators, and hands each to
// the caller's callbacks. The Put functions produce the same encodings, unciphered.
void CHS_Open(CHS_Cursor *c, const uint8_t *bytes, uint32_t length, int32_t lead, int cipher) {
  c->bytes = bytes;
  c->length = length;
  c->at = 0;
  c->key = T1_CHARSTRING_KEY;
  c->cipher = cipher ? 1 : 0;
  c->cut = 0;
  // Lead bytes are read, not skipped, because each one must also advance the key.
  for (int32_t i = 0; i < lead && c->at < length; i++) CHS_Byte(c);
}

int CHS_Byte(CHS_Cursor *c) {
  if (c->at >= c->length) return -1;
  uint8_t b = c->bytes[c->at++];
  return c->cipher ? bdecrypt(b, &c->key) : b;
}

// Hands out a pointer into the raw bytes, so a ciphered cursor is refused; on nullptr the cursor
// has not moved.
const uint8_t *CHS_Take(CHS_Cursor *c, uint32_t n) {
  if (c->cipher || n > c->length - c->at) return nullptr;
  const uint8_t *p = c->bytes + c->at;
  c->at += n;
  return p;
}

int CHS_IsNumber(int b, int form) {
  if (b >= CHS_SMALL_FIRST) return 1;
  if (form == CHS_TYPE1) return 0;
  return b == CHS_SHORTINT || (form == CHS_DICT && b == CHS_LONGINT);
}

namespace {

// n bytes as a big-endian integer: false when the bytes end first.
bool big_endian(CHS_Cursor *c, int n, uint32_t *v) {
  *v = 0;
  for (int k = 0; k < n; k++) {
    int b = CHS_Byte(c);
    if (b < 0) return false;
    *v = *v << 8 | (uint32_t)b;
  }
  return true;
}

}  // namespace

int CHS_ReadNumber(CHS_Cursor *c, int b, int form, CHS_Number *n) {
  n->fixed = 0;
  if (b >= CHS_SMALL_FIRST && b <= CHS_SMALL_LAST) {
    n->i = b - CHS_SMALL_BIAS;
    return 1;
  }
  uint32_t u;
  if (b >= CHS_POS_FIRST && b <= CHS_TWO_LAST) {
    if (!big_endian(c, 1, &u)) return 0;
    int32_t w = (int32_t)u + CHS_TWO_BIAS;
    n->i = b < CHS_NEG_FIRST ? (b - CHS_POS_FIRST) * 256 + w : -(b - CHS_NEG_FIRST) * 256 - w;
    return 1;
  }
  if (b == CHS_SHORTINT) {
    if (!big_endian(c, 2, &u)) return 0;
    // The cast restores the sign: bytes FF FE give -2.
    n->i = (int16_t)u;
    return 1;
  }
  if (!big_endian(c, 4, &u)) return 0;
  n->i = (int32_t)u;
  // Only the five-byte Type 2 form is marked fixed; its 32 bits stay unscaled in n->i.
  n->fixed = form == CHS_TYPE2 && b == CHS_FIVE;
  return 1;
}

// A nonzero callback result stops the walk and is returned. Running out of bytes returns 0 even
// inside a number or escape, so callers must check c->cut to tell the cases apart.
int CHS_Run(CHS_Cursor *c, const CHS_Walk *w) {
  for (int b; (b = CHS_Byte(c)) >= 0;) {
    int r;
    if (CHS_IsNumber(b, w->form)) {
      CHS_Number n;
      if (!CHS_ReadNumber(c, b, w->form, &n)) {
        c->cut = CHS_CUT_NUMBER;
        return 0;
      }
      r = w->number(w->user, n);
    } else {
      int op = b;
      if (b == CHS_ESCAPE) {
        int e = CHS_Byte(c);
        if (e < 0) {
          c->cut = CHS_CUT_ESCAPE;
          return 0;
        }
        op = CHS_ESC + e;
      }
      // The handler gets the cursor and may consume bytes after the operator; the walk resumes
      // wherever it leaves off.
      r = w->op(w->user, op, c);
    }
    if (r) return r;
  }
  return 0;
}

int CHS_PutNumber(uint8_t *out, int32_t v, int form) {
  if (v >= -CHS_SMALL_MAX && v <= CHS_SMALL_MAX) {
    out[0] = (uint8_t)(v + CHS_SMALL_BIAS);
    return 1;
  }
  if (v >= CHS_TWO_BIAS && v <= CHS_TWO_MAX) {
    out[0] = (uint8_t)((v - CHS_TWO_BIAS) / 256 + CHS_POS_FIRST);
    out[1] = (uint8_t)((v - CHS_TWO_BIAS) % 256);
    return 2;
  }
  if (v >= -CHS_TWO_MAX && v <= -CHS_TWO_BIAS) {
    // For v = -(CHS_TWO_BIAS + 300) this stores CHS_NEG_FIRST + 1, then 44.
    out[0] = (uint8_t)((-v - CHS_TWO_BIAS) / 256 + CHS_NEG_FIRST);
    out[1] = (uint8_t)((-v - CHS_TWO_BIAS) % 256);
    return 2;
  }
  if (form != CHS_TYPE1 && v >= INT16_MIN && v <= INT16_MAX) {
    out[0] = CHS_SHORTINT;
    out[1] = (uint8_t)((uint32_t)v >> 8);
    out[2] = (uint8_t)v;
    return 3;
  }
  // Type 2 has no plain integer form beyond 16 bits, so 0 is returned with nothing written.
  if (form == CHS_TYPE2) return 0;
  out[0] = form == CHS_DICT ? CHS_LONGINT : CHS_FIVE;
  for (int k = 0; k < 4; k++) out[1 + k] = (uint8_t)((uint32_t)v >> (8 * (3 - k)));
  return 5;
}

int CHS_PutOp(uint8_t *out, int op) {
  if (op < CHS_ESC) {
    out[0] = (uint8_t)op;
    return 1;
  }
  out[0] = CHS_ESCAPE;
  out[1] = (uint8_t)(op - CHS_ESC);
  return 2;
}
