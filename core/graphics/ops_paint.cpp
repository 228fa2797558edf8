// Operators of painting and clipping. The page-device operators of
// the same range have no function: they signal unregistered.
#include "graph_internal.h"
#include "psdriver.h"

namespace graph_ops {

int op_initclip(exec_Trace_Struct *, PSOBJ_Struct *) {
  // While In_CharPath is set, glyph procedures run to collect outlines and must not disturb the
  // clip.
  if (!In_CharPath) PS_initclip();
  return 0;
}

static int clip_op(int rule) {
  if (In_CharPath) return 0;
  // Tests the room left beside the clip entries already held. With a capacity of 1000 and 400
  // entries in use, a path of 600 passes and one of 601 gives limitcheck.
  if (GC.path_count >= GC.clip_capacity - GC.clip_count + 1) return limitcheck;
  return PS_clip(rule);
}

int op_clip(exec_Trace_Struct *, PSOBJ_Struct *) { return clip_op(PATH_CLIP_NZ); }
int op_eoclip(exec_Trace_Struct *, PSOBJ_Struct *) { return clip_op(PATH_CLIP_EO); }

int op_clippath(exec_Trace_Struct *, PSOBJ_Struct *) { return PS_clippath(); }

int op_setclipstate(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_NEED(1);
  const PSOBJ_Struct &o = PS_TOP(0);
  if (PS_TYPE(o) != PST_BOOLEAN && PS_TYPE(o) != PST_INTEGER) return typecheck;
  int value = o.value.i;
  PS_VSP--;
  // Without a driver, or with one that has no SetParam, the operand is consumed without effect.
  if (GC.driver && GC.driver->SetParam) GC.driver->SetParam("Clip", value);
  return 0;
}

static int fill_op(int rule, exec_Trace_Struct *trace) {
  // Inside charpath the path must survive, since the outlines gathered so far are the result.
  // Neither the painting nor the newpath after it takes place.
  if (In_CharPath) return 0;
  // If the fill fails, the path is kept; it is cleared after success.
  if (int e = PS_fill(rule, trace)) return e;
  PS_newpath();
  return 0;
}

int op_fill(exec_Trace_Struct *trace, PSOBJ_Struct *) { return fill_op(PATH_CLIP_NZ, trace); }
int op_eofill(exec_Trace_Struct *trace, PSOBJ_Struct *) { return fill_op(PATH_CLIP_EO, trace); }

int op_stroke(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (In_CharPath) return 0;
  PS_stroke();
  PS_newpath();
  return 0;
}

}  // namespace graph_ops
