// String operators: byte and unicode strings, the substring searches,
// token on strings and files, and the case-blind comparison. Results of
// the searches and of token are intervals of the operand: nothing is
// copied.
#include <string.h>

#include "kernel_ops.h"
#include "kernelcase.h"
#include "psfile.h"
#include "scanner.h"
#include "vm.h"
#include "xrt.h"

namespace {

inline bool is_string(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_STRING; }

// n units of unit bytes each, all 0, in current VM; an empty string still
// has storage.
int new_string(int type, uint32_t limit, uint32_t unit) {
  PS_NEED(1);
  PSOBJ_Struct &n = PS_TOP(0);
  if (PS_TYPE(n) != PST_INTEGER) return typecheck;
  if ((uint32_t)n.value.i > limit) return rangecheck;
  // The length field holds 16 bits: a longer string could not be used.
  if (n.value.i > PS_MAXLENGTH) return rangecheck;
  uint32_t count = n.value.i > 0 ? (uint32_t)n.value.i : 1;
  uint8_t *s = (uint8_t *)VMAlloc(unit, count);
  if (!s) return VMerror;
  memset(s, 0, (size_t)unit * count);
  PSOBJ_Struct o = PS_MakeObj(type | (VM_Global ? PSA_GLOBAL : 0));
  o.levels = (uint8_t)PS_AllocLevel();
  o.value.s = s;
  o.length = (uint16_t)n.value.i;
  n = o;
  return 0;
}

}  // namespace

namespace kernel_ops {

int op_string(PS_Frame *) { return new_string(PST_STRING, 262144u, 1); }
int op_unistring(PS_Frame *) { return new_string(PST_UNICODESTRING, 131072u, 2); }

// The part of a string from byte at, n bytes long, sharing its storage.
static inline PSOBJ_Struct interval(PSOBJ_Struct s, int32_t at, int32_t n) {
  if (at) s.value.s += at;
  s.length = (uint16_t)n;
  return s;
}

static inline bool same_bytes(const uint8_t *a, const uint8_t *b, int32_t n) {
  return n == 0 || memcmp(a, b, (size_t)n) == 0;
}

// The first place of the m bytes k in the n bytes s (m <= n), or -1. The
// first byte is found with memchr and the rest compared: few places of a
// text hold the first byte of what is sought. Once the comparisons have cost
// about one more pass over the text, memmem's search (linear at worst)
// takes over, so that a hostile pair of strings stays cheap.
static int32_t find_bytes(const uint8_t *s, int32_t n, const uint8_t *k, int32_t m) {
  if (m == 0) return 0;
  const uint8_t *p = s, *last = s + (n - m);
  int64_t budget = (int64_t)n + 256;
  while (p <= last) {
    p = (const uint8_t *)memchr(p, k[0], (size_t)(last - p) + 1);
    if (!p) return -1;
    if (memcmp(p + 1, k + 1, (size_t)m - 1) == 0) return (int32_t)(p - s);
    p++;
    if ((budget -= m) < 0) {
      p = (const uint8_t *)memmem(p, (size_t)(s + n - p), k, (size_t)m);
      return p ? (int32_t)(p - s) : -1;
    }
  }
  return -1;
}

int op_anchorsearch(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct s = PS_TOP(1), seek = PS_TOP(0);
  if (!is_string(s) || !is_string(seek)) return typecheck;
  int32_t m = seek.length;
  if (m > s.length || (m && (!s.value.s || !seek.value.s)) ||
      !same_bytes(s.value.s, seek.value.s, m)) {
    PS_TOP(0) = PS_MakeBool(0);
    return 0;
  }
  PS_TOP(1) = interval(s, m, s.length - m);
  PS_TOP(0) = interval(s, 0, m);
  PS_PushFast(PS_MakeBool(1));
  return 0;
}

int op_search(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct s = PS_TOP(1), seek = PS_TOP(0);
  if (!is_string(s) || !is_string(seek)) return typecheck;
  int32_t m = seek.length, p = -1;
  if (s.value.s && seek.value.s && m <= s.length) p = find_bytes(s.value.s, s.length, seek.value.s, m);
  if (p < 0) {
    PS_TOP(0) = PS_MakeBool(0);
    return 0;
  }
  PS_TOP(1) = interval(s, p + m, s.length - p - m);
  PS_TOP(0) = interval(s, p, m);
  PS_PushFast(interval(s, 0, p));
  PS_PushFast(PS_MakeBool(1));
  return 0;
}

int op_token(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct src = PS_TOP(0);
  int t = PS_TYPE(src);
  if (t != PST_STRING && t != PST_FILE) return typecheck;
  PSOBJ_Struct token;
  int r;
  int32_t consumed = 0;
  if (t == PST_STRING) {
    if (!src.value.s) {
      PS_TOP(0) = PS_MakeBool(0);
      return 0;
    }
    // A read-only record over the bytes: its end is the end of the string.
    PS_FILE_Struct f;
    memset(&f, 0, sizeof f);
    f.save_level = (int16_t)PS_SaveLevel();
    f.flags = PSF_NOWRITE;
    f.current = src.value.s;
    f.end = src.value.s + src.length;
    f.count = src.length;
    r = PS_token(&f, &token, 1);
    consumed = (int32_t)(f.current - src.value.s);
  } else {
    PS_FILE_Struct *f = PS_fileobj(&src);
    r = f ? PS_token(f, &token, 1) : endoffile;
  }
  if (r == endoffile) {
    PS_TOP(0) = PS_MakeBool(0);
    return 0;
  }
  if (r) return r;
  if (t == PST_STRING) {
    PS_TOP(0) = interval(src, consumed, src.length - consumed);
  } else {
    PS_VSP--;
  }
  PS_PushFast(token);
  PS_PushFast(PS_MakeBool(1));
  return 0;
}

int op_eqcase(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct a = PS_TOP(1), b = PS_TOP(0);
  if (!is_string(a) || !is_string(b)) return typecheck;
  bool equal = a.length == b.length &&
               (a.length == 0 || a.value.s == b.value.s ||
                memicmp(a.value.s, b.value.s, a.length) == 0);
  PS_VSP -= 2;
  PS_PushFast(PS_MakeBool(equal));
  return 0;
}

}  // namespace kernel_ops
