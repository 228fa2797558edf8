// Operators of path construction and the path queries. Arc operands
// must be finite and angles within kArcAngleLimit: an angle of 1e30 would
// keep the normalising loop adding 360 for ever.
#include <math.h>
#include <string.h>

#include "charpath.h"
#include "font.h"
#include "graph_internal.h"
#include "graph_seams.h"
#include "xrt.h"

namespace graph_ops {

// At this size neighbouring floats are 1 apart, so adding 360 still moves the angle. At 1e30 the
// sum rounds back to the same value.
const float kArcAngleLimit = 1e7f;

// Refuses both infinities and NaN, which the comparisons with a limit in arc_op would not catch in
// the case of NaN.
static bool finite_all(const float *v, int n) {
  for (int i = 0; i < n; i++)
    if (!isfinite(v[i])) return false;
  return true;
}

int op_newpath(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (!In_CharPath) PS_newpath();
  return 0;
}

int op_currentpoint(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (GC.path_count == 0) return nocurrentpoint;
  float x = GC.current_point[0], y = GC.current_point[1];
  // The stored point is in device space; the inverse of the current matrix brings it back to the
  // user's coordinates.
  PS_itransform(&GC.ctm, &x, &y);
  GPS_PushReal(x);
  return GPS_PushReal(y);
}

// moveto, lineto and their relative forms.
static int point_op(bool line, int relative) {
  PS_NEED(2);
  // Only an absolute moveto may start a path; the other three forms need a point to go from.
  if ((line || relative) && GC.path_count == 0) return nocurrentpoint;
  // Depth, current point and room are tested before the numbers are popped, so these errors leave
  // the operands on the stack.
  if (GC.path_count >= GC.path_capacity) return limitcheck;
  float v[2];
  if (int e = GPS_PopNumbers(2, v)) return e;
  if (line)
    PS_lineto(v[0], v[1], relative);
  else
    PS_moveto(v[0], v[1], relative);
  return 0;
}

int op_moveto(exec_Trace_Struct *, PSOBJ_Struct *) { return point_op(false, 0); }
int op_rmoveto(exec_Trace_Struct *, PSOBJ_Struct *) { return point_op(false, 1); }
int op_lineto(exec_Trace_Struct *, PSOBJ_Struct *) { return point_op(true, 0); }
int op_rlineto(exec_Trace_Struct *, PSOBJ_Struct *) { return point_op(true, 1); }

static int arc_op(int negative) {
  float v[5];
  if (int e = GPS_PopNumbers(5, v)) return e;
  // The test runs on popped values, so on rangecheck the five operands are already gone. A missing
  // current point is no error for an arc.
  if (!finite_all(v, 5) || fabsf(v[3]) > kArcAngleLimit || fabsf(v[4]) > kArcAngleLimit)
    return rangecheck;
  PS_arc(v[0], v[1], v[2], v[3], v[4], negative);
  return 0;
}

int op_arc(exec_Trace_Struct *, PSOBJ_Struct *) { return arc_op(0); }
int op_arcn(exec_Trace_Struct *, PSOBJ_Struct *) { return arc_op(1); }

static int arcto_op(bool results) {
  PS_NEED(5);
  if (GC.path_count == 0) return nocurrentpoint;
  float v[5];
  if (int e = GPS_PopNumbers(5, v)) return e;
  if (!finite_all(v, 5)) return rangecheck;
  // The first four values go in by address and are overwritten with the two tangent points. arcto
  // pushes them, arct drops them.
  PS_arcto(&v[0], &v[1], &v[2], &v[3], v[4]);
  if (!results) return 0;
  for (int i = 0; i < 4; i++)
    if (int e = GPS_PushReal(v[i])) return e;
  return 0;
}

int op_arcto(exec_Trace_Struct *, PSOBJ_Struct *) { return arcto_op(true); }
int op_arct(exec_Trace_Struct *, PSOBJ_Struct *) { return arcto_op(false); }

static int curve_op(int relative) {
  PS_NEED(6);
  if (GC.path_count == 0) return nocurrentpoint;
  // A curve needs room for three entries. With a capacity of 100 a count of 97 passes and fills
  // the path, while 98 is refused.
  if (GC.path_count >= GC.path_capacity - 2) return limitcheck;
  float v[6];
  if (int e = GPS_PopNumbers(6, v)) return e;
  PS_curveto(v[0], v[1], v[2], v[3], v[4], v[5], relative);
  return 0;
}

int op_curveto(exec_Trace_Struct *, PSOBJ_Struct *) { return curve_op(0); }
int op_rcurveto(exec_Trace_Struct *, PSOBJ_Struct *) { return curve_op(1); }

int op_closepath(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_closepath();
  return 0;
}

int op_flattenpath(exec_Trace_Struct *, PSOBJ_Struct *) { return PS_flattenpath(); }

int op_reversepath(exec_Trace_Struct *, PSOBJ_Struct *) {
  PS_reversepath();
  return 0;
}

int op_strokepath(exec_Trace_Struct *, PSOBJ_Struct *) {
  // The operator reports itself as ignored and leaves the current path unchanged.
  message("WARNING: Ignored operator: ", "strokepath");
  return 0;
}

int op_charpath(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  PS_NEED(2);
  if (PS_TYPE(PS_TOP(0)) != PST_BOOLEAN || PS_TYPE(PS_TOP(1)) != PST_STRING) return typecheck;
  if (GC.path_count == 0) return nocurrentpoint;
  // Copied out of the stack because PS_show may run procedures that use the stack; the operands
  // themselves stay until the call has succeeded.
  PSOBJ_Struct text = PS_TOP(1);
  PS_Dict_Struct *font = PS_currentfont();
  if (!font || !GC.font_id) return invalidfont;
  // Procedure and composite fonts build their glyphs through show.
  if (GC.font_id->kind == FONT_PROCEDURE || GC.font_id->kind == FONT_COMPOSITE) {
    // A counter and not a flag, so a charpath inside a glyph procedure does not end the outer one.
    // While it is above 0, the painting and clipping operators that test it do nothing. It must
    // come down again before an error is returned.
    In_CharPath++;
    int e = PS_show(text.value.s, text.length, 1, nullptr, nullptr, 0, trace);
    In_CharPath--;
    if (!e) PS_VSP -= 2;
    return e;
  }
  if (int e = PS_charpath(font, nullptr, text.value.s, text.length)) return e;
  PS_VSP -= 2;
  return 0;
}

int op_pathbbox(exec_Trace_Struct *, PSOBJ_Struct *) {
  float box[4];
  // A path of clip markers alone has no point either.
  if (GC.path_count == 0 || !PS_pathbbox(GC.path, GC.path_count, &GC.ctm, box))
    return nocurrentpoint;
  for (float v : box)
    if (int e = GPS_PushReal(v)) return e;
  return 0;
}

int op_pathforall(exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  PS_NEED(4);
  for (int i = 0; i < 4; i++)
    if (!PS_IsProcedure(PS_TOP(i))) return typecheck;
  PSOBJ_Struct proc[4];
  // From the deepest up: the procedures for moveto, lineto, curveto and closepath. They are copied
  // and popped before the walk, as the called procedures use the same stack.
  for (int i = 0; i < 4; i++) proc[i] = PS_VStack[PS_VSP - 4 + i];
  PS_VSP -= 4;
  int32_t n = GC.path_count;
  if (n == 0) return 0;
  // The walk goes over a copy, since a called procedure may change or clear the current path. The
  // count n and the matrix below are kept for the same reason.
  PS_PATH *copy = (PS_PATH *)_xmalloc(sizeof(PS_PATH) * (size_t)n, "DIDEDIZ");
  if (!copy) return VMerror;
  memcpy(copy, GC.path, sizeof(PS_PATH) * (size_t)n);
  PS_Matrix ctm = GC.ctm;
  int code = 0;
  for (int32_t i = 0; i < n && !code; i++) {
    const PS_PATH &e = copy[i];
    // Entries above PATH_CLOSE are not path segments, such as the clip markers, and are passed
    // over.
    if (e.op > PATH_CLOSE) continue;
    // A closing entry hands no coordinates to its procedure.
    if (e.op != PATH_CLOSE) {
      float x = e.x, y = e.y;
      PS_itransform(&ctm, &x, &y);
      if (GPS_PushReal(x) || GPS_PushReal(y)) {
        // Signalled here because the operator itself runs out of stack, not a called procedure.
        // The break still leads to the release of the copy.
        code = PS_signalerror(stackoverflow, trace, obj);
        break;
      }
    }
    const PSOBJ_Struct *p = nullptr;
    switch (e.op) {
      case PATH_MOVETO: p = &proc[0]; break;
      case PATH_LINETO: p = &proc[1]; break;
      case PATH_CURVETO: p = &proc[2]; break;
      case PATH_CLOSE: p = &proc[3]; break;
      // An entry without a case has had its point pushed but runs no procedure. Its coordinates
      // wait on the stack for a later entry, which is how curveto can receive several points.
      default: break;
    }
    // Any code other than 0 ends the walk after this entry.
    if (p) code = Execute_PS_Array(p->value.a, p->length, trace);
  }
  // Both ways out of the loop arrive here, so the copy is freed after an error too.
  _xfree(copy, "DIDEDIZ");
  // Set whenever the walk has run, with or without an error; the early returns above leave it as
  // it was.
  PS_Signalled = 1;
  return code;
}

}  // namespace graph_ops
