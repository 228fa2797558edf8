// Positions in a buffer's text: moving by bytes or characters, the
// distance between two positions, logical (unwrapped) lines.
#include "ops_internal.h"

namespace edit_ops {

// shift+ counts characters where the buffer is UTF-8, shift bytes.
static int shift(bool characters) {
  NEED(3);
  INTS(3);
  WANT_BUFFER;
  int32_t line, col;
  if (characters && Display_Mode(Buffer) == 2)
    buf_shift_utf8(Buffer, I(2), I(1), I(0), &line, &col);
  else
    buf_shift(Buffer, I(2), I(1), I(0), &line, &col);
  PS_VSP -= 3;
  push_pos(line, col);
  return 0;
}

int op_shift(exec_Trace_Struct *, PSOBJ_Struct *) { return shift(false); }

int op_dist(exec_Trace_Struct *, PSOBJ_Struct *) { return span_count(buf_dist); }

int op_searchline(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  WANT_BUFFER;
  ROOM(2);
  int32_t first, end;
  int ok = buf_searchline(Buffer, I(0), &first, &end);
  PS_VSP--;
  if (ok) push_pos(first, end);
  push_bool(ok);
  return 0;
}

int op_computeline(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  WANT_BUFFER;
  int32_t r = buf_computeline(Buffer, I(0));
  PS_VSP--;
  push_int(r);
  return 0;
}

int op_computelinecol(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INTS(2);
  WANT_BUFFER;
  int32_t lines = 0, col = 0;
  buf_computelinecol(Buffer, 0, I(1), I(0), &lines, &col);
  PS_VSP -= 2;
  push_pos(lines, col);
  return 0;
}

int op_shift_chars(exec_Trace_Struct *, PSOBJ_Struct *) { return shift(true); }

}  // namespace edit_ops
