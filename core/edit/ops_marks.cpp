// The current view's marks and measures: the cursor (by bytes or by
// characters), the scroll position, the region and the second region,
// the view's and its window's sizes.
#include "ops_internal.h"

namespace edit_ops {

// Limits the column to 16 bits instead of letting it wrap: 40000 becomes 32767, where a plain cast
// would give -25536 and put the position before the line's start.
static int16_t col16(int32_t c) { return (int16_t)(c < -32768 ? -32768 : (c > 32767 ? 32767 : c)); }
static _POS pos(int32_t line, int32_t col) { return _POS{line, col16(col)}; }
// The comparison is strict, so two equal positions are not in order. The region getters rely on
// this to treat an empty region as none.
static bool pos_before(_POS a, _POS b) { return a.line < b.line || (a.line == b.line && a.col < b.col); }

// Operators that differ only in the field they reach share a helper.
static int view_pos(_POS _VIEW::*at) {
  // The member pointer picks the field of the current view, so the checks and the push order are
  // the same for each mark.
  WANT_VIEW;
  ROOM(2);
  _POS p = View->*at;
  push_pos(p.line, p.col);
  return 0;
}

static int set_view_pos(_POS _VIEW::*at) {
  NEED(2);
  INTS(2);
  WANT_VIEW;
  // The position is stored without a look at the buffer's text; only the column is limited, by
  // pos. Code that reads a mark can't assume that it lies within the buffer.
  View->*at = pos(I(1), I(0));
  PS_VSP -= 2;
  return 0;
}

int op_getcursor(exec_Trace_Struct *, PSOBJ_Struct *) { return view_pos(&_VIEW::cursor); }
int op_setcursor(exec_Trace_Struct *, PSOBJ_Struct *) { return set_view_pos(&_VIEW::cursor); }
int op_getview(exec_Trace_Struct *, PSOBJ_Struct *) { return view_pos(&_VIEW::scroll); }
int op_setview(exec_Trace_Struct *, PSOBJ_Struct *) { return set_view_pos(&_VIEW::scroll); }
int op_getregionstart(exec_Trace_Struct *, PSOBJ_Struct *) { return view_pos(&_VIEW::rstart); }
int op_setregionstart(exec_Trace_Struct *, PSOBJ_Struct *) { return set_view_pos(&_VIEW::rstart); }
int op_getregionend(exec_Trace_Struct *, PSOBJ_Struct *) { return view_pos(&_VIEW::rend); }
int op_setregionend(exec_Trace_Struct *, PSOBJ_Struct *) { return set_view_pos(&_VIEW::rend); }

int op_getregion(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  ROOM(4);
  _VIEW *v = View;
  // An empty or reversed region is an error here and pushes nothing, while op_getXregion answers
  // false for the same case.
  if (!pos_before(v->rstart, v->rend)) return rangecheck;
  push_pos(v->rstart.line, v->rstart.col);
  push_pos(v->rend.line, v->rend.col);
  return 0;
}

// Either end may come first.
static int set_region(_POS _VIEW::*start, _POS _VIEW::*end) {
  NEED(4);
  INTS(4);
  WANT_VIEW;
  _POS a = pos(I(3), I(2)), e = pos(I(1), I(0));
  // The ends are compared after pos has limited their columns, and swapped if needed, so that the
  // start is never after the end. The operands 5 3 2 7 give a = (5, 3) and e = (2, 7), stored as
  // start (2, 7) and end (5, 3).
  if (pos_before(e, a)) {
    _POS x = a;
    a = e;
    e = x;
  }
  View->*start = a;
  View->*end = e;
  PS_VSP -= 4;
  return 0;
}

int op_setregion(exec_Trace_Struct *, PSOBJ_Struct *) { return set_region(&_VIEW::rstart, &_VIEW::rend); }

int op_getXregion(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  // Room for the longest answer, two positions and the flag, is checked before it is known which
  // answer it will be.
  ROOM(5);
  _VIEW *v = View;
  if (!pos_before(v->xstart, v->xend)) {
    push_bool(false);
    return 0;
  }
  push_pos(v->xstart.line, v->xstart.col);
  push_pos(v->xend.line, v->xend.col);
  push_bool(true);
  return 0;
}

int op_setXregion(exec_Trace_Struct *, PSOBJ_Struct *) { return set_region(&_VIEW::xstart, &_VIEW::xend); }

int op_getviewsize(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  ROOM(2);
  push_pos(View->vislines, View->viscols);
  return 0;
}

int op_getwindowsize(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  ROOM(2);
  // Height comes before width, in the same order as a line before a column.
  push_pos(View->cheight, View->cwidth);
  return 0;
}

int op_getcursor_chars(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  ROOM(2);
  _VIEW *v = View;
  int32_t col = v->cursor.col;
  // The stored column counts bytes and is converted for the caller. A view without a buffer has no
  // text to convert by, so its column goes out unchanged.
  if (v->buffer) col = UTF8_Cursor2Caret(v->buffer, v->cursor.line, col);
  push_pos(v->cursor.line, col);
  return 0;
}

int op_setcursor_chars(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INTS(2);
  WANT_VIEW;
  _VIEW *v = View;
  int32_t line = I(1), col = I(0);
  int32_t count = v->buffer ? v->buffer->lines : 0;
  if (line < 0) {
    line = col = 0;
  } else if (line > count) {
    // A line past the end becomes the place after the last line and its column is dropped. With 10
    // lines, (14, 6) becomes (10, 0).
    line = count;
    col = 0;
  } else if (v->buffer) {
    col = UTF8_Caret2Cursor(v->buffer, line, col);
  }
  // The column is in bytes by now if there is a buffer, and pos limits it to 16 bits.
  v->cursor = pos(line, col);
  PS_VSP -= 2;
  return 0;
}

int op_aligncursor(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  AlignCursor(View);
  return 0;
}

}  // namespace edit_ops
