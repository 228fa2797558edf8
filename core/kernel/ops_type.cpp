// Type, attribute and conversion operators. Results are written in place
// into the operand's slot unless the operand is replaced by a new object;
// the attribute operators change dictionaries through their shared header.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bracket.h"
#include "dict.h"
#include "kernel_ops.h"
#include "kernelcase.h"

namespace {

inline bool has_header(const PSOBJ_Struct &o) {
  int t = PS_TYPE(o);
  return (t == PST_DICT || t == PST_EXTENDED) && o.value.d;
}

// The executable and access bits: of the header for dictionaries and
// extended objects, else of the object.
inline uint8_t attributes(const PSOBJ_Struct &o) {
  return has_header(o) ? o.value.d->flags : o.type;
}

// An integer's decimal text, as "%d" writes it, without the format
// machinery: cvs of integers sits in loops.
size_t int_text(int32_t v, char *buf) {
  char digits[12];
  size_t n = 0, k = 0;
  uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
  do {
    digits[n++] = (char)('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) buf[k++] = '-';
  while (n) buf[k++] = digits[--n];
  buf[k] = 0;
  return k;
}

// Sets and clears attribute bits in both places that hold them.
void change_bits(PSOBJ_Struct &o, uint8_t set, uint8_t clear) {
  o.type = (uint8_t)((o.type & ~clear) | set);
  if (has_header(o)) o.value.d->flags = (uint8_t)((o.value.d->flags & ~clear) | set);
}

// The memory whose marks a change touches: a dictionary's header, the
// elements or bytes of an array or string; null for the others.
const void *marked_memory(const PSOBJ_Struct &o) {
  if (has_header(o)) return o.value.d;
  switch (PS_TYPE(o)) {
    case PST_STRING:
    case PST_UNICODESTRING:
    case PST_ARRAY:
    case PST_PACKEDARRAY:
      return o.length ? o.value.p : nullptr;
    default:
      return nullptr;
  }
}

// In a bracket the marks of what existed before it are final: nothing
// lowers them, and a dictionary's header changes only under the rule of
// stores. 0, or invalidaccess.
int access_change(PSOBJ_Struct &o, uint8_t set, uint8_t clear) {
  uint8_t before = attributes(o), after = (uint8_t)((before & ~clear) | set);
  if (PS_StoreGuard && after != before) {
    const void *memory = marked_memory(o);
    bool owned = memory && PS_BracketOwns(memory);
    if (clear && !owned) return invalidaccess;
    if (has_header(o) && !owned) {
      if (int r = PS_DictMarksChange(o.value.d)) return r;
    }
  }
  change_bits(o, set, clear);
  return 0;
}

// The executable mark is the object's own, but a dictionary keeps it in
// its header: a store there.
int exec_change(PSOBJ_Struct &o, uint8_t set, uint8_t clear) {
  if (PS_StoreGuard && has_header(o) && (o.value.d->flags & PSA_EXEC) != (set & PSA_EXEC) &&
      !PS_BracketOwns(o.value.d)) {
    if (int r = PS_DictMarksChange(o.value.d)) return r;
  }
  change_bits(o, set, clear);
  return 0;
}

// At most 63 bytes of a string as a C text.
void string_text(const PSOBJ_Struct &s, char text[64]) {
  int n = s.length < 63 ? s.length : 63;
  if (n) memcpy(text, s.value.s, (size_t)n);
  text[n] = 0;
}

}  // namespace

namespace kernel_ops {

int op_type(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  int32_t id = PS_TYPE(o) == PST_EXTENDED && o.value.d ? o.value.d->kind : PS_Types[PS_TYPE(o)].id;
  o = PS_MakeName(id, 1);
  return 0;
}

int op_subtype(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  if (PS_TYPE(o) != PST_DICT || !o.value.d) return typecheck;
  o = PS_MakeName(o.value.d->kind, 1);
  return 0;
}

int op_cvlit(PS_Frame *) {
  PS_NEED(1);
  return exec_change(PS_TOP(0), 0, PSA_EXEC);
}

int op_cvx(PS_Frame *) {
  PS_NEED(1);
  return exec_change(PS_TOP(0), PSA_EXEC, 0);
}

// A procedure operator: runs its elements wherever the executor meets it.
int op_cvop(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  int t = PS_TYPE(o);
  if (t != PST_ARRAY && t != PST_PACKEDARRAY) return typecheck;
  if (o.length == 0) return rangecheck;
  o.type = (uint8_t)((o.type & 0xF0) | PST_OPERATOR | PSA_EXEC);
  return 0;
}

int op_readwriteaccess(PS_Frame *) {
  PS_NEED(1);
  return access_change(PS_TOP(0), 0, PSA_NOREAD | PSA_NOWRITE);
}

int op_executeonly(PS_Frame *) {
  PS_NEED(1);
  return access_change(PS_TOP(0), PSA_EXECONLY, 0);
}

int op_noaccess(PS_Frame *) {
  PS_NEED(1);
  return access_change(PS_TOP(0), PSA_NOACCESS, 0);
}

int op_readonly(PS_Frame *) {
  PS_NEED(1);
  return access_change(PS_TOP(0), PSA_READONLY, 0);
}

// Replaces the operand by a boolean.
static int answer(bool b) {
  PS_TOP(0) = PS_MakeBool(b);
  return 0;
}

int op_xcheck(PS_Frame *) {
  PS_NEED(1);
  return answer(attributes(PS_TOP(0)) & PSA_EXEC);
}

int op_rcheck(PS_Frame *) {
  PS_NEED(1);
  return answer(!(attributes(PS_TOP(0)) & PSA_NOREAD));
}

int op_wcheck(PS_Frame *) {
  PS_NEED(1);
  return answer(!(attributes(PS_TOP(0)) & PSA_NOWRITE));
}

int op_gcheck(PS_Frame *) {
  PS_NEED(1);
  return answer(PS_gcheck(PS_TOP(0)));
}

// A real outside the 32-bit range, or a NaN, has no integer: it gives the
// most negative one; the test comes before the conversion.
static int32_t real_to_int(float f) {
  double t = trunc((double)f);
  if (isnan(t) || t < -2147483648.0 || t > 2147483647.0) return INT32_MIN;
  return (int32_t)t;
}

int op_cvi(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  switch (PS_TYPE(o)) {
    case PST_INTEGER:
      return 0;
    case PST_REAL: {
      int32_t v = real_to_int(o.value.f);
      o.type = PST_INTEGER;
      PS_SetInt(o, v);
      return 0;
    }
    case PST_STRING: {
      // Read as atol reads: digits up to the first other byte, clamped.
      char text[64];
      string_text(o, text);
      long long v = strtoll(text, nullptr, 10);
      if (v > INT32_MAX) v = INT32_MAX;
      if (v < INT32_MIN) v = INT32_MIN;
      o = PS_MakeInt((int32_t)v);
      return 0;
    }
    default:
      return typecheck;
  }
}

int op_cvr(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  switch (PS_TYPE(o)) {
    case PST_REAL:
      return 0;
    case PST_INTEGER: {
      float f = (float)o.value.i;
      o.type = PST_REAL;
      o.value.p = nullptr;
      o.value.f = f;
      o.length = 0;
      return 0;
    }
    case PST_STRING: {
      char text[64];
      string_text(o, text);
      o = PS_MakeReal((float)atof(text));
      return 0;
    }
    default:
      return typecheck;
  }
}

int op_cvn(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  int32_t id;
  switch (PS_TYPE(o)) {
    case PST_NAME:
      return 0;
    case PST_STRING:
      id = PS_cvn(o, 1);
      break;
    case PST_OPERATOR: {
      // A procedure operator has no table entry to name it.
      const char *name = PS_OperatorName(o);
      if (!name) return typecheck;
      id = PS_LookUp_Name(name + (name[0] == '/'), 1);
      break;
    }
    default:
      return typecheck;
  }
  if (id < 0) return limitcheck;
  o.type = (uint8_t)((o.type & 0xF0) | PST_NAME);
  o.value.p = nullptr;
  o.value.i = id;
  o.length = 0;
  return 0;
}

int op_cvrs(PS_Frame *) {
  PS_NEED(3);
  PSOBJ_Struct num = PS_TOP(2), radix = PS_TOP(1), s = PS_TOP(0);
  if (PS_TYPE(s) != PST_STRING || PS_TYPE(radix) != PST_INTEGER || !PS_IsNumber(num))
    return typecheck;
  if (s.length < 2) return rangecheck;
  if (radix.value.i < 2 || radix.value.i > 36) return rangecheck;
  if (!PS_Writable(s)) return invalidaccess;
  int64_t v = PS_TYPE(num) == PST_INTEGER ? num.value.i : real_to_int(num.value.f);
  uint32_t base = (uint32_t)radix.value.i;
  uint8_t *out = s.value.s;
  int32_t i = 0;
  if (v < 0) {
    out[i++] = '-';
    v = -v;  // 64 bits: the most negative integer has a magnitude too
  }
  int32_t first = i;
  uint64_t m = (uint64_t)v;
  while (i < s.length) {
    out[i++] = (uint8_t) "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[m % base];
    m /= base;
    if (m == 0) break;
  }
  // Too short: the digits written so far stay in the string.
  if (m > 0) return rangecheck;
  for (int32_t a = first, b = i - 1; a < b; a++, b--) {
    uint8_t c = out[a];
    out[a] = out[b];
    out[b] = c;
  }
  s.length = (uint16_t)i;
  PS_VSP -= 2;
  PS_TOP(0) = s;
  return 0;
}

int op_cvs(PS_Frame *) {
  PS_NEED(2);
  PSOBJ_Struct &dst = PS_TOP(0);
  if (PS_TYPE(dst) != PST_STRING) return typecheck;
  PSOBJ_Struct o = PS_TOP(1);
  char buf[64];
  const uint8_t *text = (const uint8_t *)buf;
  size_t n, room;
  switch (PS_TYPE(o)) {
    case PST_INTEGER:
      n = room = int_text(o.value.i, buf);
      break;
    case PST_REAL:
      n = room = (size_t)snprintf(buf, sizeof buf, "%g", (double)o.value.f);
      break;
    case PST_NAME:
      text = (const uint8_t *)PS_Name(o.value.i);
      n = room = strlen((const char *)text);
      break;
    case PST_STRING:
      text = o.value.s;
      n = room = o.length;
      break;
    case PST_BOOLEAN:
      text = (const uint8_t *)(o.value.i ? "true" : "false");
      n = strlen((const char *)text);
      room = 5;
      break;
    default:
      text = (const uint8_t *)"--nostringval--";
      n = room = 15;
      break;
  }
  if (dst.length < room) return rangecheck;
  if (!PS_Writable(dst)) return invalidaccess;
  if (n) memmove(dst.value.s, text, n);
  PSOBJ_Struct result = dst;
  result.length = (uint16_t)n;
  PS_VSP -= 2;
  PS_PushFast(result);
  return 0;
}

// Big-endian byte pairs become native units in place: every object over
// the same bytes sees them swapped.
int op_cvu(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  if (PS_TYPE(o) != PST_STRING) return typecheck;
  if (!PS_Writable(o)) return invalidaccess;
  int32_t n = o.length / 2;
  for (int32_t i = n - 1; i >= 0; i--) {
    uint8_t *pair = o.value.s + 2 * i;
    PS_SetUnit(o, i, (uint16_t)(pair[0] << 8 | pair[1]));
  }
  o.type = (uint8_t)((o.type & 0xF0) | PST_UNICODESTRING);
  o.length = (uint16_t)n;
  return 0;
}

}  // namespace kernel_ops
