// A buffer's lines and text: their lengths, markers and wraps, reading,
// inserting and deleting, and the undo of those edits.
#include "ops_internal.h"

namespace edit_ops {

// Pushes the length, two positions, the kind and true, seven objects in all, for which
// op_undostatus makes room; with nothing to report, only false.
static int undo_status() {
  _BUFFER *b = Buffer;
  _UNDO *r = b->undo;
  // The record in b->undo is preferred. Without one, the ring slot at ringidx is used, once the
  // index is known to lie within ringcap.
  if (!r && b->ring && b->ringcap > 0 && b->ringidx >= 0 && b->ringidx < b->ringcap)
    r = b->ring[b->ringidx];
  if (!b->ring || !r) {
    push_bool(false);
    return 0;
  }
  push_int(r->length);
  push_pos(r->line, r->col);
  push_pos(r->endline, r->endcol);
  push_name(r->kind == 2 ? "Insert" : (r->kind == 1 ? "Delete" : "Unknown"));
  push_bool(true);
  return 0;
}

int op_bufferlength(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(1);
  push_int(Buffer->lines);
  return 0;
}

// A value of a line; 0 for a line past the text.
static int line_value(int32_t (*of)(const _LINE *)) {
  NEED(1);
  INT(0);
  WANT_BUFFER;
  int32_t line = I(0);
  // A line outside the text is no error here, whereas set_line_value answers rangecheck for it.
  int32_t r = line >= 0 && line < Buffer->lines ? of(buf_line(Buffer, line)) : 0;
  PS_VSP--;
  push_int(r);
  return 0;
}

int op_linelength(exec_Trace_Struct *, PSOBJ_Struct *) {
  return line_value([](const _LINE *l) -> int32_t { return l->length; });
}
int op_linemarker(exec_Trace_Struct *, PSOBJ_Struct *) {
  return line_value([](const _LINE *l) -> int32_t { return l->marker; });
}
int op_linewrap(exec_Trace_Struct *, PSOBJ_Struct *) {
  return line_value([](const _LINE *l) -> int32_t { return l->softwrap; });
}

// Sets a line's marker or its soft wrap. The line number is on top of the stack with the value
// beneath it.
static int set_line_value(bool marker) {
  NEED(2);
  INTS(2);
  WANT_BUFFER;
  _BUFFER *b = Buffer;
  int32_t line = I(0);
  if (line < 0 || line >= b->lines) return rangecheck;
  _LINE *l = buf_line(b, line);
  // Only the low byte is kept, so 256 becomes 0 and clears the value.
  uint8_t value = (uint8_t)I(1);
  if (value != 0 && (l == &NULLine || l == &CONLine)) {
    // The shared empty lines are never written: the line gets its own record.
    _LINE *own = AllocLine(1);
    // Allocation comes before any change, so VMerror leaves line and operands as they were.
    if (!own) return VMerror;
    // Carrying the wrap over lets a marker be set on CONLine without losing its soft break.
    own->softwrap = l->softwrap;
    buf_setline(b, line, own);
    l = own;
  }
  if (marker) {
    l->marker = value;
  } else if (l != &NULLine && l != &CONLine) {
    l->softwrap = value;
  } else if ((value != 0) != (l == &CONLine)) {
    // Clearing the wrap of a shared line exchanges the record instead of writing to it: CONLine
    // gives way to NULLine, and NULLine stays.
    buf_setline(b, line, value ? &CONLine : &NULLine);
  }
  Update_View(b, line, line, 0);
  PS_VSP -= 2;
  return 0;
}

int op_setlinemarker(exec_Trace_Struct *, PSOBJ_Struct *) { return set_line_value(true); }
int op_setlinewrap(exec_Trace_Struct *, PSOBJ_Struct *) { return set_line_value(false); }

int op_line(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  WANT_BUFFER;
  int32_t line = I(0);
  const _LINE *l = line >= 0 && line < Buffer->lines ? buf_line(Buffer, line) : &NULLine;
  // The operand goes first so that the string can take its slot, which is why no ROOM is needed.
  PS_VSP--;
  int r = push_copy(l->text, l->length);
  // Raising the stack again makes the line number an operand once more after a failed copy.
  if (r) PS_VSP++;
  return r;
}

// Inserts a string, a single byte or the contents of a file, and answers the position where the
// inserted text ends.
int op_insert(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(3);
  INT(1);
  INT(2);
  int t = type_of(0);
  if (t != PST_STRING && t != PST_INTEGER && t != PST_FILE) return typecheck;
  WANT_BUFFER;
  PROTECTED;
  _BUFFER *b = Buffer;
  int32_t line = I(2), col = I(1), el = line, ec = col;
  int r = 0;
  if (t == PST_STRING) {
    // An empty string skips the insertion; el and ec still hold the given position, which is then
    // the answer.
    if (top(0).length) r = buf_insert(b, line, col, top(0).value.s, top(0).length, &el, &ec);
  } else if (t == PST_INTEGER) {
    // Only the low byte counts: 321 inserts byte 65, the letter A.
    uint8_t byte = (uint8_t)I(0);
    r = buf_insert(b, line, col, &byte, 1, &el, &ec);
  } else {
    PS_FILE_Struct *f = PS_fileobj(&top(0));  // null for a stale object
    if (!f || f->save_level < 0 || (f->flags & PSF_NOREAD)) return invalidaccess;
    r = buf_insertFile(b, line, col, f, &el, &ec);
  }
  // The three operands are dropped only after success, and their slots hold the two results.
  if (r) return r;
  PS_VSP -= 3;
  push_pos(el, ec);
  return 0;
}

int op_delete(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(4);
  INTS(4);
  WANT_BUFFER;
  PROTECTED;
  // The four numbers are passed in the order in which they were pushed.
  int r = buf_delete(Buffer, I(3), I(2), I(1), I(0));
  if (r) return r;
  PS_VSP -= 4;
  return 0;
}

int op_groupundo(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  Group_Undo(Buffer);
  return 0;
}

static int undo_step(int (*step)(_BUFFER *, int32_t *, int32_t *)) {
  WANT_BUFFER;
  // Checked before the step: a full stack must be reported while the buffer is still unchanged.
  ROOM(3);
  int32_t line = 0, col = 0;
  int ok = step(Buffer, &line, &col);
  // A successful step answers line, column and true; otherwise false stands alone.
  if (ok) push_pos(line, col);
  push_bool(ok != 0);
  return 0;
}

int op_undo(exec_Trace_Struct *, PSOBJ_Struct *) { return undo_step(buf_Undo); }
int op_redo(exec_Trace_Struct *, PSOBJ_Struct *) { return undo_step(buf_ReDo); }

int op_undostatus(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(7);
  return undo_status();
}

int op_insplitok(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INTS(2);
  WANT_BUFFER;
  PROTECTED;
  int32_t line, col;
  int r = buf_insplitok(Buffer, I(1), I(0), &line, &col);
  if (r) return r;
  PS_VSP -= 2;
  push_pos(line, col);
  return 0;
}

}  // namespace edit_ops
