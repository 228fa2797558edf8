// Operators of the graphics-state stack, gstate objects and the line
// parameters. Every operator tests its operands before it changes anything.
#include <string.h>

#include "graph_internal.h"
#include "vm.h"

namespace graph_ops {

int op_gsave(exec_Trace_Struct *, PSOBJ_Struct *) { return PS_gsave() ? 0 : limitcheck; }

int op_grestore(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_grestore();
  return 0;
}

int op_grestoreall(exec_Trace_Struct *, PSOBJ_Struct *) {
  for (;;) {
    // Ends when a restore fails or the depth no longer falls. The second test matters where a
    // restore succeeds without removing its level: at depths 3, 2, 1 and 1 again the loop stops
    // instead of repeating for ever.
    int32_t before = PS_GSP;
    if (!PS_grestore() || PS_GSP >= before) return 0;
  }
}

int op_clipsave(exec_Trace_Struct *, PSOBJ_Struct *) { return PS_clipsave(); }

int op_cliprestore(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_cliprestore();
  return 0;
}

int op_initgraphics(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_initgraphics();
  return 0;
}

// Returns null for anything that is not a gstate object. It reads the top of the stack, so the
// caller must have tested the depth.
static GState_Struct *gstate_operand() {
  const PSOBJ_Struct &o = PS_TOP(0);
  if (PS_TYPE(o) != PST_EXTENDED || !o.value.d || o.value.d->kind != GSTATE_TYPE) return nullptr;
  // op_gstate stored the address of the header member, so this cast relies on header being the
  // first member of GState_Struct.
  return (GState_Struct *)(void *)o.value.d;
}

int op_gstate(exec_Trace_Struct *, PSOBJ_Struct *) {
  // A gstate is refused while global allocation is on.
  if (VM_Global) return invalidaccess;
  GState_Struct *g = PS_gstate();
  if (!g) return VMerror;
  // The new object is filled with the current state before it is pushed, so an incomplete one does
  // not reach the stack.
  if (int e = PS_currentgstate(g)) return e;
  PSOBJ_Struct o = PS_MakeObj(PST_EXTENDED);
  o.levels = (uint8_t)PS_AllocLevel();
  o.value.d = &g->header;
  return GPS_Push(&o);
}

int op_setgstate(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  GState_Struct *g = gstate_operand();
  if (!g) return typecheck;
  if (int e = PS_setgstate(g)) return e;
  // Popped after the state has been taken over; a failure leaves the operand in place.
  PS_VSP--;
  return 0;
}

int op_currentgstate(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  GState_Struct *g = gstate_operand();
  if (!g) return typecheck;
  // The current state is written into the operand, so the object must be writable. It then stays
  // on the stack as the result.
  if (!PS_Writable(PS_TOP(0))) return invalidaccess;
  return PS_currentgstate(g);
}

int op_setlinewidth(exec_Trace_Struct *, PSOBJ_Struct *) {
  float w;
  if (int e = GPS_PopNumbers(1, &w)) return e;
  GC.line_width = w;
  return 0;
}

int op_currentlinewidth(exec_Trace_Struct *, PSOBJ_Struct *) { return GPS_PushReal(GC.line_width); }

// setlinecap and setlinejoin: an integer 0 to 2.
static int pop_style(uint8_t *field) {
  PS_NEED(1);
  const PSOBJ_Struct &o = PS_TOP(0);
  if (PS_TYPE(o) != PST_INTEGER) return typecheck;
  // The range also guarantees that the value fits the uint8_t field.
  if (o.value.i < 0 || o.value.i > 2) return rangecheck;
  *field = (uint8_t)o.value.i;
  PS_VSP--;
  return 0;
}

int op_setlinecap(exec_Trace_Struct *, PSOBJ_Struct *) { return pop_style(&GC.line_cap); }
int op_currentlinecap(exec_Trace_Struct *, PSOBJ_Struct *) { return GPS_PushI(GC.line_cap); }
int op_setlinejoin(exec_Trace_Struct *, PSOBJ_Struct *) { return pop_style(&GC.line_join); }
int op_currentlinejoin(exec_Trace_Struct *, PSOBJ_Struct *) { return GPS_PushI(GC.line_join); }

int op_setmiterlimit(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  if (!PS_IsNumber(PS_TOP(0))) return typecheck;
  float m = PS_AsFloat(PS_TOP(0));
  // Written as a negation so that NaN, for which the comparison is false, is refused along with
  // values below 1.
  if (!(m >= 1.0f)) return rangecheck;
  GC.miter_limit = m;
  PS_VSP--;
  return 0;
}

int op_currentmiterlimit(exec_Trace_Struct *, PSOBJ_Struct *) {
  return GPS_PushReal(GC.miter_limit);
}

int op_setdash(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(2);
  const PSOBJ_Struct &offset = PS_TOP(0), &array = PS_TOP(1);
  if (!PS_IsNumber(offset) || PS_TYPE(array) != PST_ARRAY) return typecheck;
  int32_t n = array.length;
  // Must come before the loops, as dash has room for PS_DASH_MAX entries.
  if (n > PS_DASH_MAX) return limitcheck;
  float dash[PS_DASH_MAX];
  for (int32_t i = 0; i < n; i++)
    if (!PS_IsNumber(array.value.a[i])) return typecheck;
  // The sum serves to find a pattern of zeros alone, which would never advance along a line: [0 0]
  // is refused, [0 3] is accepted. An empty array is allowed and has no dashes.
  float sum = 0;
  for (int32_t i = 0; i < n; i++) {
    // Values go to a local array first, so a negative one found late leaves the current dash
    // pattern whole.
    dash[i] = PS_AsFloat(array.value.a[i]);
    if (dash[i] < 0) return rangecheck;
    sum += dash[i];
  }
  if (n > 0 && sum == 0) return rangecheck;
  GC.dash_offset = PS_AsFloat(offset);
  GC.dash_count = (int16_t)n;
  // With an empty array the old entries stay in dash_array, but the count of 0 keeps them from
  // being read.
  if (n) memcpy(GC.dash_array, dash, sizeof(float) * (size_t)n);
  PS_VSP -= 2;
  return 0;
}

int op_currentdash(exec_Trace_Struct *, PSOBJ_Struct *) {
  PSOBJ_Struct a = PS_array(GC.dash_count);
  // An empty array may have no storage, so a null pointer means failure just when there are dashes
  // to return.
  if (GC.dash_count && !a.value.a) return VMerror;
  for (int32_t i = 0; i < GC.dash_count; i++) {
    PSOBJ_Struct r = PS_MakeReal(GC.dash_array[i]);
    // The element keeps the levels that the new array gave it; assigning a fresh real would
    // overwrite them.
    r.levels = a.value.a[i].levels;
    a.value.a[i] = r;
  }
  // Array first and offset on top, as op_setdash expects them.
  if (int e = GPS_Push(&a)) return e;
  return GPS_PushReal(GC.dash_offset);
}

int op_setflat(exec_Trace_Struct *, PSOBJ_Struct *) {
  float f;
  if (int e = GPS_PopNumbers(1, &f)) return e;
  GC.flatness = f;  // kept as given; flattening bounds its own work
  return 0;
}

int op_currentflat(exec_Trace_Struct *, PSOBJ_Struct *) { return GPS_PushReal(GC.flatness); }

}  // namespace graph_ops
