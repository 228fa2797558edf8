// Operator cases of painting and clipping. The page-device operators of
// the same range have no case: they signal unregistered.
#include "graph_internal.h"
#include "psdriver.h"

namespace {

int op_initclip(GPS_Call *) {
  if (!In_CharPath) PS_initclip();
  return 0;
}

int clip_op(int rule) {
  if (In_CharPath) return 0;
  if (GC.path_count >= GC.clip_capacity - GC.clip_count + 1) return limitcheck;
  return PS_clip(rule);
}

int op_clip(GPS_Call *) { return clip_op(PATH_CLIP_NZ); }
int op_eoclip(GPS_Call *) { return clip_op(PATH_CLIP_EO); }

int op_clippath(GPS_Call *) { return PS_clippath(); }

int op_setclipstate(GPS_Call *) {
  PS_NEED(1);
  const PSOBJ_Struct &o = PS_TOP(0);
  if (PS_TYPE(o) != PST_BOOLEAN && PS_TYPE(o) != PST_INTEGER) return typecheck;
  int value = o.value.i;
  PS_VSP--;
  if (GC.driver && GC.driver->SetParam) GC.driver->SetParam("Clip", value);
  return 0;
}

int fill_op(int rule, GPS_Call *call) {
  if (In_CharPath) return 0;
  if (int e = PS_fill(rule, call->trace)) return e;
  PS_newpath();
  return 0;
}

int op_fill(GPS_Call *call) { return fill_op(PATH_CLIP_NZ, call); }
int op_eofill(GPS_Call *call) { return fill_op(PATH_CLIP_EO, call); }

int op_stroke(GPS_Call *) {
  if (In_CharPath) return 0;
  PS_stroke();
  PS_newpath();
  return 0;
}

}  // namespace

void GPS_InstallPaintCases(void) {
  GPS_Case *c = GPS_Cases;
  c[76] = op_initclip;
  c[77] = op_clip;
  c[78] = op_eoclip;
  c[79] = op_clippath;
  c[80] = op_setclipstate;
  c[82] = op_fill;
  c[83] = op_eofill;
  c[84] = op_stroke;
}
