// Type, attribute and conversion operators: the cases that the error
// report and the start-up code need.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dict.h"
#include "kernelcase.h"

namespace {

inline bool has_header(const PSOBJ_Struct &o) {
  int t = PS_TYPE(o);
  return (t == PST_DICT || t == PST_EXTENDED) && o.value.d;
}

// At most 63 bytes of a string as a C text.
void string_text(const PSOBJ_Struct &s, char text[64]) {
  int n = s.length < 63 ? s.length : 63;
  memcpy(text, s.value.s, (size_t)n);
  text[n] = 0;
}

int op_type(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  int32_t id = PS_TYPE(o) == PST_EXTENDED && o.value.d ? o.value.d->kind : PS_Types[PS_TYPE(o)].id;
  o = PS_MakeName(id, 1);
  return 0;
}

int op_cvlit(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  o.type &= (uint8_t)~PSA_EXEC;
  if (has_header(o)) o.value.d->flags &= (uint8_t)~PSA_EXEC;
  return 0;
}

int op_cvx(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &o = PS_TOP(0);
  o.type |= PSA_EXEC;
  if (has_header(o)) o.value.d->flags |= PSA_EXEC;
  return 0;
}

int op_xcheck(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct o = PS_TOP(0);
  bool x = has_header(o) ? (o.value.d->flags & PSA_EXEC) : (o.type & PSA_EXEC);
  PS_VSP--;
  PS_PushBoolean(x);
  return 0;
}

// A real outside the 32-bit range, or a NaN, has no integer: it gives the
// most negative one; the test comes before the conversion.
int32_t real_to_int(float f) {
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
      char text[64];
      string_text(o, text);
      errno = 0;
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
      n = room = (size_t)snprintf(buf, sizeof buf, "%ld", (long)o.value.i);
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
  memmove(dst.value.s, text, n);
  PSOBJ_Struct result = dst;
  result.length = (uint16_t)n;
  PS_VSP -= 2;
  PS_PushFast(result);
  return 0;
}

}  // namespace

void PS_InstallTypeCases(void) {
  PS_KernelCases[99] = op_type;
  PS_KernelCases[101] = op_cvlit;
  PS_KernelCases[103] = op_cvx;
  PS_KernelCases[104] = op_xcheck;
  PS_KernelCases[112] = op_cvi;
  PS_KernelCases[113] = op_cvn;
  PS_KernelCases[114] = op_cvr;
  PS_KernelCases[116] = op_cvs;
}
