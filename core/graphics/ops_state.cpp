// Operator cases of the graphics-state stack, gstate objects and the line
// parameters. Every case tests its operands before it changes anything.
#include <string.h>

#include "graph_internal.h"
#include "vm.h"

namespace {

int op_gsave(GPS_Call *) { return PS_gsave() ? 0 : limitcheck; }

int op_grestore(GPS_Call *) {
  PS_grestore();
  return 0;
}

int op_grestoreall(GPS_Call *) {
  for (;;) {
    int32_t before = PS_GSP;
    if (!PS_grestore() || PS_GSP >= before) return 0;
  }
}

int op_clipsave(GPS_Call *) { return PS_clipsave(); }

int op_cliprestore(GPS_Call *) {
  PS_cliprestore();
  return 0;
}

int op_initgraphics(GPS_Call *) {
  PS_initgraphics();
  return 0;
}

GState_Struct *gstate_operand() {
  const PSOBJ_Struct &o = PS_TOP(0);
  if (PS_TYPE(o) != PST_EXTENDED || !o.value.d || o.value.d->kind != GSTATE_TYPE) return nullptr;
  return (GState_Struct *)(void *)o.value.d;
}

int op_gstate(GPS_Call *) {
  if (VM_Global) return invalidaccess;
  GState_Struct *g = PS_gstate();
  if (!g) return VMerror;
  if (int e = PS_currentgstate(g)) return e;
  PSOBJ_Struct o = PS_MakeObj(PST_EXTENDED);
  o.levels = (uint8_t)PS_AllocLevel();
  o.value.d = &g->header;
  return GPS_Push(&o);
}

int op_setgstate(GPS_Call *) {
  PS_NEED(1);
  GState_Struct *g = gstate_operand();
  if (!g) return typecheck;
  if (int e = PS_setgstate(g)) return e;
  PS_VSP--;
  return 0;
}

int op_currentgstate(GPS_Call *) {
  PS_NEED(1);
  GState_Struct *g = gstate_operand();
  if (!g) return typecheck;
  if (!PS_Writable(PS_TOP(0))) return invalidaccess;
  return PS_currentgstate(g);
}

int op_setlinewidth(GPS_Call *) {
  float w;
  if (int e = GPS_PopNumbers(1, &w)) return e;
  GC.line_width = w;
  return 0;
}

int op_currentlinewidth(GPS_Call *) { return GPS_PushReal(GC.line_width); }

// setlinecap and setlinejoin: an integer 0 to 2.
int pop_style(uint8_t *field) {
  PS_NEED(1);
  const PSOBJ_Struct &o = PS_TOP(0);
  if (PS_TYPE(o) != PST_INTEGER) return typecheck;
  if (o.value.i < 0 || o.value.i > 2) return rangecheck;
  *field = (uint8_t)o.value.i;
  PS_VSP--;
  return 0;
}

int op_setlinecap(GPS_Call *) { return pop_style(&GC.line_cap); }
int op_currentlinecap(GPS_Call *) { return GPS_PushI(GC.line_cap); }
int op_setlinejoin(GPS_Call *) { return pop_style(&GC.line_join); }
int op_currentlinejoin(GPS_Call *) { return GPS_PushI(GC.line_join); }

int op_setmiterlimit(GPS_Call *) {
  PS_NEED(1);
  if (!PS_IsNumber(PS_TOP(0))) return typecheck;
  float m = PS_AsFloat(PS_TOP(0));
  if (!(m >= 1.0f)) return rangecheck;
  GC.miter_limit = m;
  PS_VSP--;
  return 0;
}

int op_currentmiterlimit(GPS_Call *) { return GPS_PushReal(GC.miter_limit); }

int op_setdash(GPS_Call *) {
  PS_NEED(2);
  const PSOBJ_Struct &offset = PS_TOP(0), &array = PS_TOP(1);
  if (!PS_IsNumber(offset) || PS_TYPE(array) != PST_ARRAY) return typecheck;
  int32_t n = array.length;
  if (n > PS_DASH_MAX) return limitcheck;
  float dash[PS_DASH_MAX];
  for (int32_t i = 0; i < n; i++)
    if (!PS_IsNumber(array.value.a[i])) return typecheck;
  float sum = 0;
  for (int32_t i = 0; i < n; i++) {
    dash[i] = PS_AsFloat(array.value.a[i]);
    if (dash[i] < 0) return rangecheck;
    sum += dash[i];
  }
  if (n > 0 && sum == 0) return rangecheck;
  GC.dash_offset = PS_AsFloat(offset);
  GC.dash_count = (int16_t)n;
  if (n) memcpy(GC.dash_array, dash, sizeof(float) * (size_t)n);
  PS_VSP -= 2;
  return 0;
}

int op_currentdash(GPS_Call *) {
  PSOBJ_Struct a = PS_array(GC.dash_count);
  if (GC.dash_count && !a.value.a) return VMerror;
  for (int32_t i = 0; i < GC.dash_count; i++) {
    PSOBJ_Struct r = PS_MakeReal(GC.dash_array[i]);
    r.levels = a.value.a[i].levels;
    a.value.a[i] = r;
  }
  if (int e = GPS_Push(&a)) return e;
  return GPS_PushReal(GC.dash_offset);
}

int op_setflat(GPS_Call *) {
  float f;
  if (int e = GPS_PopNumbers(1, &f)) return e;
  GC.flatness = f;  // kept as given; flattening bounds its own work
  return 0;
}

int op_currentflat(GPS_Call *) { return GPS_PushReal(GC.flatness); }

}  // namespace

void GPS_InstallStateCases(void) {
  GPS_Case *c = GPS_Cases;
  c[0] = op_gsave;
  c[1] = op_grestore;
  c[2] = op_grestoreall;
  c[3] = op_clipsave;
  c[4] = op_cliprestore;
  c[5] = op_initgraphics;
  c[6] = op_setlinewidth;
  c[7] = op_currentlinewidth;
  c[8] = op_setlinecap;
  c[9] = op_currentlinecap;
  c[10] = op_setlinejoin;
  c[11] = op_currentlinejoin;
  c[12] = op_setmiterlimit;
  c[13] = op_currentmiterlimit;
  c[14] = op_setdash;
  c[15] = op_currentdash;
  c[16] = op_setflat;
  c[17] = op_currentflat;
  c[30] = op_gstate;
  c[31] = op_setgstate;
  c[32] = op_currentgstate;
}
