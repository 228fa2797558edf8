// Operand-stack operators and arithmetic. Integers are 32 bits and wrap;
// the wrapping is done in unsigned arithmetic. Reals are single precision,
// computed in double where the mathematics library is called.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "bracket.h"
#include "dict.h"
#include "filekind.h"
#include "kernel_ops.h"
#include "kernelcase.h"
#include "restrict.h"
#include "save.h"

namespace {

inline bool is_int(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_INTEGER; }

// Carries an unsigned result back to signed with the same 32 bits, so 2147483647 + 1 comes out as
// -2147483648 without any signed overflow.
inline int32_t wrap(uint32_t v) { return (int32_t)v; }

// A real result written into the operand's own slot.
inline void set_real(PSOBJ_Struct &slot, float v) {
  // Clear the pointer first, then store the float: in the other order the clearing could wipe the
  // number where both share storage. The type is left alone, so callers pass a slot that already
  // holds a real.
  slot.value.p = nullptr;
  slot.value.f = v;
  slot.length = 0;
}

inline void push_real(float v) { PS_PushFast(PS_MakeReal(v)); }

}  // namespace

namespace kernel_ops {

int op_pop(PS_Frame *) {
  PS_NEED(1);
  PS_VSP--;
  return 0;
}

int op_exch(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct t = PS_TOP(0);
  PS_TOP(0) = PS_TOP(1);
  PS_TOP(1) = t;
  return 0;
}

int op_dup(PS_Frame *) {
  PS_NEED(1);
  PS_PushFast(PS_TOP(0));
  return 0;
}

// Drains the source until PS_getbyte returns a negative value, then leaves only the target file on
// the stack. Both files are checked before the operands are popped, so a refusal leaves the stack
// as it was.
static int copy_file(const PSOBJ_Struct &src, const PSOBJ_Struct &dst) {
  PS_FILE_Struct *out = PS_fileobj(&dst), *in = PS_fileobj(&src);
  if (!out || out->save_level < 0 || (out->flags & PSF_NOWRITE)) return invalidaccess;
  if (!in || in->save_level < 0 || (in->flags & PSF_NOREAD)) return invalidaccess;
  PS_VSP -= 2;
  for (int c; (c = PS_getbyte(in)) >= 0;) PS_putbyte(out, c);
  PS_PushFast(dst);
  return 0;
}

// Adds the source's entries to the target. Guarded keys, and for a global target the values, are
// all tested before the first store, so these refusals change neither the target nor the stack.
static int copy_dict(const PSOBJ_Struct &src, const PSOBJ_Struct &dst) {
  PS_Dict_Struct *s = src.value.d, *d = dst.value.d;
  if ((d->flags & PSA_NOWRITE) || PS_DictStoreRule(d) == PS_STORE_REFUSED) return invalidaccess;
  for (uint16_t i = 0; i < s->count; i++)
    if (PS_GuardedKey(d, s->entries[i].key)) return invalidaccess;
  if (d->flags & PSA_GLOBAL)
    for (uint16_t i = 0; i < s->count; i++)
      if (!PS_gcheck(s->entries[i].value)) return invalidaccess;
  PS_VSP -= 2;
  for (uint16_t i = 0; i < s->count; i++)
    if (int r = PS_define(d, s->entries[i].key, &s->entries[i].value)) return r;
  PS_PushFast(dst);
  return 0;
}

// Has two forms, chosen by the top operand: an integer n duplicates the n objects below it,
// anything else is a target that receives the contents of the object beneath.
int op_copy(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct top = PS_TOP(0);
  if (is_int(top)) {
    int32_t n = top.value.i;
    PS_VSP--;
    if (n < 0) return rangecheck;
    if (n > PS_VSP) return stackunderflow;
    if ((int64_t)PS_VSP + n > PS_VSTACK_SIZE - 1) return stackoverflow;
    // With 1 2 3 on the stack and n = 2, slots 1 and 2 are copied to slots 3 and 4, giving 1 2 3 2
    // 3. For n = 0 nothing is copied.
    memmove(PS_VStack + PS_VSP, PS_VStack + PS_VSP - n, sizeof(PSOBJ_Struct) * (size_t)n);
    PS_VSP += n;
    return 0;
  }
  PS_NEED(2);
  PSOBJ_Struct src = PS_TOP(1), dst = top;
  int ts = PS_TYPE(src), td = PS_TYPE(dst);
  // The types must match, with two exceptions: byte and unicode strings convert both ways, and a
  // packed array may be copied into an array but not the reverse.
  bool across = (ts == PST_UNICODESTRING && td == PST_STRING) || (ts == PST_STRING && td == PST_UNICODESTRING);
  if (ts != td && !across && !(ts == PST_PACKEDARRAY && td == PST_ARRAY)) return typecheck;
  if (td == PST_DICT) return copy_dict(src, dst);
  if (td == PST_FILE) return copy_file(src, dst);
  if (td != PST_ARRAY && td != PST_STRING && td != PST_UNICODESTRING) return typecheck;
  if (dst.length < src.length) return rangecheck;
  if (!PS_Writable(dst)) return invalidaccess;
  if (ts == PST_UNICODESTRING && td == PST_STRING) {
    // The cast keeps the low eight bits of each unit, so 0x0141 is stored as 0x41.
    for (uint16_t i = 0; i < src.length; i++) dst.value.s[i] = (uint8_t)PS_GetUnit(src, i);
  } else if (ts == PST_STRING && td == PST_UNICODESTRING) {
    for (uint16_t i = 0; i < src.length; i++) PS_SetUnit(dst, i, src.value.s[i]);
  } else if (td == PST_ARRAY) {
    // The whole source is tested in a pass of its own, so a refused element leaves no half-copied
    // global array.
    if (dst.type & PSA_GLOBAL)
      for (uint16_t i = 0; i < src.length; i++)
        if (!PS_gcheck(src.value.a[i])) return invalidaccess;
    for (uint16_t i = 0; i < src.length; i++)
      if (int r = PS_put(&dst, i, &src.value.a[i])) return r;
  } else if (td == PST_STRING) {
    // Two strings can be intervals of the same storage, as the search operators produce, so the
    // ranges may overlap and memcpy would not do.
    memmove(dst.value.s, src.value.s, src.length);
  } else {
    memmove(dst.value.s, src.value.s, sizeof(uint16_t) * src.length);
  }
  PS_VSP -= 2;
  // The result covers just the part that was filled: 3 bytes copied into a 10-byte string give a
  // 3-byte string over the start of the same storage.
  dst.length = src.length;
  PS_PushFast(dst);
  return 0;
}

int op_index(PS_Frame *) {
  PS_NEED(1);
  if (!is_int(PS_TOP(0))) return typecheck;
  int32_t n = PS_TOP(0).value.i;
  // The index operand itself counts in PS_VSP, so the largest valid n is PS_VSP - 2, which reaches
  // the bottom object. An n of 0 duplicates the object just below the index.
  if (n < 0 || n >= PS_VSP - 1) return rangecheck;
  PS_TOP(0) = PS_TOP(n + 1);
  return 0;
}

int op_roll(PS_Frame *) {
  PS_NEED(2);
  if (!is_int(PS_TOP(0)) || !is_int(PS_TOP(1))) return typecheck;
  int64_t j = PS_TOP(0).value.i, n = PS_TOP(1).value.i;
  if (n < 0) return rangecheck;
  int32_t depth = PS_VSP - 2;
  if (n > depth) return stackunderflow;
  PS_VSP = depth;
  if (n <= 1) return 0;
  // The block move below uses the slots above the stack as scratch room. It needs j of them, and j
  // is less than n, so room for n is enough.
  if (depth + n > PS_VSTACK_SIZE - 1) return stackoverflow;
  // Reduces any j to 0 up to n - 1; a negative remainder is shifted up. With n = 4, j = -1 becomes
  // 3, and a b c d turns into b c d a; j = 1 gives d a b c.
  j %= n;
  if (j < 0) j += n;
  if (j == 0) return 0;
  // The top j objects go under the other n - j: two block moves, through
  // the free room above the stack.
  PSOBJ_Struct *block = PS_VStack + depth - n;
  size_t top = (size_t)j, rest = (size_t)(n - j);
  memcpy(PS_VStack + depth, block + rest, sizeof(PSOBJ_Struct) * top);
  memmove(block + top, block, sizeof(PSOBJ_Struct) * rest);
  memcpy(block, PS_VStack + depth, sizeof(PSOBJ_Struct) * top);
  return 0;
}

int op_clear(PS_Frame *) { return PS_clear(); }

int op_count(PS_Frame *) {
  PS_PushFast(PS_MakeInt(PS_VSP));
  return 0;
}

int op_mark(PS_Frame *) {
  PS_PushFast(PS_MakeObj(PST_MARK));
  return 0;
}

// Depth of the topmost mark, or -1.
static int32_t find_mark() {
  for (int32_t i = PS_VSP - 1; i >= 0; i--)
    if (PS_TYPE(PS_VStack[i]) == PST_MARK) return i;
  return -1;
}

int op_cleartomark(PS_Frame *) {
  int32_t at = find_mark();
  if (at < 0) return unmatchedmark;
  // The mark's own slot becomes the first free one, so the mark goes too.
  PS_VSP = at;
  return 0;
}

int op_counttomark(PS_Frame *) {
  int32_t at = find_mark();
  if (at < 0) return unmatchedmark;
  // The mark stays and is not counted: for mark a b, at is 0 and PS_VSP is 3, which gives 2.
  PS_PushFast(PS_MakeInt(PS_VSP - at - 1));
  return 0;
}

int op_add(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct &a = PS_TOP(1), &b = PS_TOP(0);
  if (!PS_IsNumber(a) || !PS_IsNumber(b)) return typecheck;
  if (is_int(a) && is_int(b)) {
    // The sum goes into the lower operand's slot, so dropping the top one leaves the result in
    // place.
    PS_SetInt(a, wrap((uint32_t)a.value.i + (uint32_t)b.value.i));
    PS_VSP--;
    return 0;
  }
  // One real operand is enough to take this path. The sum is finished before the pops because a
  // and b refer to stack slots, and the push overwrites the lower one.
  float r = PS_AsFloat(a) + PS_AsFloat(b);
  PS_VSP -= 2;
  push_real(r);
  return 0;
}

int op_sub(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct &a = PS_TOP(1), &b = PS_TOP(0);
  if (!PS_IsNumber(a) || !PS_IsNumber(b)) return typecheck;
  if (is_int(a) && is_int(b)) {
    PS_SetInt(a, wrap((uint32_t)a.value.i - (uint32_t)b.value.i));
    PS_VSP--;
    return 0;
  }
  float r = PS_AsFloat(a) - PS_AsFloat(b);
  PS_VSP -= 2;
  push_real(r);
  return 0;
}

int op_mul(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct &a = PS_TOP(1), &b = PS_TOP(0);
  if (!PS_IsNumber(a) || !PS_IsNumber(b)) return typecheck;
  if (is_int(a) && is_int(b)) {
    PS_SetInt(a, wrap((uint32_t)a.value.i * (uint32_t)b.value.i));
    PS_VSP--;
    return 0;
  }
  float r = PS_AsFloat(a) * PS_AsFloat(b);
  // Zero times infinity, for example, ends here, with both operands still on the stack.
  if (isnan(r)) return undefinedresult;
  PS_VSP -= 2;
  push_real(r);
  return 0;
}

int op_div(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct &a = PS_TOP(1), &b = PS_TOP(0);
  if (!PS_IsNumber(a) || !PS_IsNumber(b)) return typecheck;
  float divisor = PS_AsFloat(b);
  // Divisors very close to zero are refused like zero itself. The result is a real even for two
  // integers: 6 by 3 gives 2.0.
  if (fabs((double)divisor) < 1e-20) return undefinedresult;
  float r = PS_AsFloat(a) / divisor;
  PS_VSP -= 2;
  push_real(r);
  return 0;
}

// The quotient and remainder of the most negative integer by -1 do not fit
// in 32 bits: they are taken in 64 bits and wrapped (quotient the dividend
// itself, remainder 0), so no processor trap can arise.
static int int_divide(bool remainder) {
  PS_NEED(2);
  PSOBJ_Struct &a = PS_TOP(1), &b = PS_TOP(0);
  if (!is_int(a) || !is_int(b)) return typecheck;
  if (b.value.i == 0) return undefinedresult;
  int64_t x = a.value.i, y = b.value.i;
  // C division truncates toward zero and the remainder takes the dividend's sign: -7 by 2 gives -3
  // and -1.
  int64_t r = remainder ? x % y : x / y;
  PS_SetInt(a, wrap((uint32_t)(uint64_t)r));
  PS_VSP--;
  return 0;
}

int op_idiv(PS_Frame *) { return int_divide(false); }
int op_mod(PS_Frame *) { return int_divide(true); }

int op_abs(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &a = PS_TOP(0);
  // The most negative integer has no positive counterpart in 32 bits and comes back unchanged.
  if (is_int(a))
    PS_SetInt(a, a.value.i < 0 ? wrap(0u - (uint32_t)a.value.i) : a.value.i);
  else if (PS_TYPE(a) == PST_REAL)
    set_real(a, fabsf(a.value.f));
  else
    return typecheck;
  return 0;
}

int op_neg(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &a = PS_TOP(0);
  if (is_int(a))
    PS_SetInt(a, wrap(0u - (uint32_t)a.value.i));
  else if (PS_TYPE(a) == PST_REAL)
    set_real(a, -a.value.f);
  else
    return typecheck;
  return 0;
}

// ceiling, floor, round: an integer is kept (its length field cleared).
static int rounding(double (*f)(double)) {
  PS_NEED(1);
  PSOBJ_Struct &a = PS_TOP(0);
  if (is_int(a))
    a.length = 0;
  else if (PS_TYPE(a) == PST_REAL)
    set_real(a, (float)f((double)a.value.f));
  else
    return typecheck;
  return 0;
}

// Halves go upward, not away from zero: 2.5 gives 3 and -2.5 gives -2. The sum is taken in double,
// so a float just below 0.5 is not rounded up to 1 by the addition.
static double round_half_up(double x) { return floor(x + 0.5); }

int op_ceiling(PS_Frame *) { return rounding(ceil); }
int op_floor(PS_Frame *) { return rounding(floor); }
int op_round(PS_Frame *) { return rounding(round_half_up); }

int op_truncate(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &a = PS_TOP(0);
  if (PS_TYPE(a) == PST_REAL) {
    double x = (double)a.value.f;
    // Rounds toward zero by choosing the function by sign: -3.7 gives -3 and 3.7 gives 3.
    a.value.f = (float)(x < 0 ? ceil(x) : floor(x));
  } else if (!is_int(a)) {
    return typecheck;
  }
  return 0;
}

int op_sqrt(PS_Frame *) {
  PS_NEED(1);
  float a = PS_Pop("sqrt");
  // PS_Pop returns just the number, so a wrong operand type shows up through pop_errors, which
  // must be read before the value is used.
  if (pop_errors) return typecheck;
  if (a < 0) return rangecheck;
  push_real((float)sqrt((double)a));
  return 0;
}

int op_atan(PS_Frame *) {
  PS_NEED(2);
  float den = PS_Pop("atan.den");
  float num = PS_Pop("atan.num");
  if (pop_errors) return typecheck;
  if (num == 0 && den == 0) return undefinedresult;
  float radians = (float)atan2((double)num, (double)den);
  float degrees = (float)((double)radians * 180.0 / M_PI);
  // atan2 yields negative angles for the lower half plane; a turn is added, so num -1 and den 0
  // give 270 instead of -90.
  if (degrees < 0) degrees += 360.0f;
  push_real(degrees);
  return 0;
}

static int trig(double (*f)(double)) {
  PS_NEED(1);
  PSOBJ_Struct &a = PS_TOP(0);
  if (!PS_IsNumber(a)) return typecheck;
  // Operands are in degrees. The conversion is inexact, so the sine of 180 is about 1.2e-16 and
  // not 0.
  double angle = (double)PS_AsFloat(a) * 3.141592653589793 / 180.0;
  PS_VSP--;
  push_real((float)f(angle));
  return 0;
}

int op_cos(PS_Frame *) { return trig(cos); }
int op_sin(PS_Frame *) { return trig(sin); }

int op_exp(PS_Frame *) {
  PS_NEED(2);
  // The exponent lies on top and must be popped first: 2 3 yields 8.0.
  float exponent = PS_Pop("exp.exponent");
  float base = PS_Pop("exp.base");
  if (pop_errors) return typecheck;
  push_real((float)pow((double)base, (double)exponent));
  return 0;
}

static int logarithm(const char *label, double (*f)(double)) {
  PS_NEED(1);
  float a = PS_Pop(label);
  if (pop_errors) return typecheck;
  // Zero is refused along with the negatives, since its logarithm would be minus infinity.
  if (a <= 0) return rangecheck;
  push_real((float)f((double)a));
  return 0;
}

int op_ln(PS_Frame *) { return logarithm("ln", log); }
int op_log(PS_Frame *) { return logarithm("log", log10); }

int op_rand(PS_Frame *) {
  // C guarantees only 15 random bits per rand call, so two draws are combined to reach the upper
  // half of the word. The result can be negative.
  uint32_t first = (uint32_t)rand(), second = (uint32_t)rand();
  PS_PushFast(PS_MakeInt(wrap(first << 16 | second)));
  return 0;
}

int op_srand(PS_Frame *) {
  PS_NEED(1);
  if (!is_int(PS_TOP(0))) return typecheck;
  // The same seed makes later rand draws repeat the same sequence; a negative seed is converted to
  // unsigned.
  srand((unsigned)PS_TOP(0).value.i);
  PS_VSP--;
  return 0;
}

int op_rrand(PS_Frame *) {
  PS_PushFast(PS_MakeInt(1));
  return 0;
}

}  // namespace kernel_ops
