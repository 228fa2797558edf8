// The editor's operator module: the door through which the editor's
// PostScript reaches the buffers, views, scanners, spell checker and the
// windows of the current view.
#include <stdio.h>
#include <string.h>

#include "dict.h"
#include "edit.h"
#include "edit_shell.h"
#include "edit_text.h"
#include "exec.h"
#include "filekind.h"
#include "findel.h"
#include "hostops.h"
#include "kernelcase.h"
#include "opstack.h"
#include "optparam.h"
#include "restrict.h"
#include "vm.h"
#include "xrt.h"

int32_t Spell_Target = 1, iCache_Enabled = 1, UseSysColors;

namespace {

// Beside refused and free, the operators that read a buffer or the
// current view's, allowed only where that buffer may be read.
enum Reach : uint8_t {
  REFUSED = PS_REFUSED, FREE = PS_ALLOWED, READS_BUFFER = PS_CHECKED, READS_VIEW = PS_CHECKED + 1
};

int32_t PSOT_VIEWPORT, PSOT_BUFFER;

// A buffer reads as the file it holds; one never saved ("Untitled") has no
// place of its own, so it is not the document's folder's.
bool readable(const _BUFFER *b) { return b && b->name && b->name[0] == '/' && PS_ReadAllowed(b->name); }

// The word ParsedWord answers document code: only one its own
// Parse-TeXLine made, never one the host parsed from a buffer's line.
uint16_t g_word[sizeof Word / sizeof *Word];
int32_t g_word_len;

int refused_when_restricted(uint8_t reach) {
  switch (reach) {
  case REFUSED:
    return invalidaccess;
  case READS_BUFFER:
    return Buffer && !readable(Buffer) ? invalidaccess : 0;
  case READS_VIEW:
    return View && !readable(View->buffer) ? invalidaccess : 0;
  default:
    return 0;
  }
}

inline PSOBJ_Struct &top(int i) { return PS_VStack[PS_VSP - 1 - i]; }
inline int type_of(int i) { return PS_TYPE(top(i)); }
inline int32_t I(int i) { return top(i).value.i; }
inline bool is_proc(const PSOBJ_Struct &o) { return PS_IsArray(o) && (o.type & PSA_EXEC); }

#define NEED(n) \
  if (PS_VSP < (n)) return stackunderflow
#define INT(i) \
  if (type_of(i) != PST_INTEGER) return typecheck
#define INTS(n)                                         \
  for (int i_ = 0; i_ < (n); i_++)                      \
    if (type_of(i_) != PST_INTEGER) return typecheck
#define WANT_VIEW \
  if (!View) return nowindow
#define WANT_BUFFER \
  if (!Buffer) return nobuffer
#define PROTECTED \
  if (Buffer->flags & BF_READONLY) return protectedbuffer
#define ROOM(n) \
  if (PS_VSP + (n) > PS_VSTACK_LIMIT) return stackoverflow

void push(const PSOBJ_Struct &o) { PS_VStack[PS_VSP++] = o; }
void push_int(int32_t i) { push(PS_MakeInt(i)); }
void push_bool(bool b) { push(PS_MakeBool(b)); }
void push_pos(int32_t line, int32_t col) {
  push_int(line);
  push_int(col);
}
void push_name(const char *text) { push(PS_MakeName(PS_LookUp_Name(text, 0), 0)); }

// A string in VM holding a copy of the bytes: a kept string never reads
// engine memory that an edit frees, and a put never edits the engine.
int push_copy(const uint8_t *bytes, int32_t n) { return PS_PushBytesCopy(bytes, n); }

int push_ucopy(const uint16_t *units, int32_t n) { return PS_PushUnitsCopy(units, n); }

// A global object over one of the engine's code tables, writable only
// outside the restricted state.
void push_table(int type, void *table, int32_t length) {
  PSOBJ_Struct o = PS_MakeObj(type | PSA_GLOBAL | (PS_Restricted() ? PSA_READONLY : 0));
  o.value.p = table;
  o.length = (uint16_t)length;
  push(o);
}

int16_t col16(int32_t c) { return (int16_t)(c < -32768 ? -32768 : c > 32767 ? 32767 : c); }
_POS pos(int32_t line, int32_t col) { return _POS{line, col16(col)}; }
bool pos_before(_POS a, _POS b) { return a.line < b.line || (a.line == b.line && a.col < b.col); }

// A position limited to the text: a line within the buffer, a column
// within its line.
void clamp(const _BUFFER *b, int32_t &line, int32_t &col) {
  if (line < 0) line = 0;
  if (line > b->lines) line = b->lines;
  if (col < 0) col = 0;
  int32_t len = line < b->lines ? buf_line(b, line)->length : 0;
  if (col > len) col = len;
}


bool buffer_exists(const _BUFFER *b) {
  for (_BUFFER *x = BufList; x; x = x->next)
    if (x == b) return true;
  return false;
}

bool view_of(const _BUFFER *b, const _VIEW *v) {
  for (_VIEW *x = b->views; x; x = x->next)
    if (x == v) return true;
  return false;
}

// The word of checkword and correctionforall as 16-bit characters.
int32_t word_units(const PSOBJ_Struct &s, uint16_t *out, int32_t room) {
  if (Display_Mode(Buffer) == 2) return UTF8_to_Unicode(s.value.s, s.length, out, room);
  int32_t n = s.length < room ? s.length : room;
  for (int32_t i = 0; i < n; i++) out[i] = s.value.s[i];
  return n;
}

int run_proc(const PSOBJ_Struct &proc, exec_Trace_Struct *trace) {
  PSOBJ_Struct body = proc;
  return Execute_PS_Array(body.value.a, body.length, trace);
}

int forall_buffers(exec_Trace_Struct *trace) {
  PSOBJ_Struct proc = top(0);
  PS_VSP--;
  _BUFFER *keep = Buffer;
  int code = 0;
  bool restricted = PS_Restricted();
  for (_BUFFER *b = BufList; b;) {
    _BUFFER *next = b->next;
    if (restricted && !readable(b)) {
      b = next;
      continue;
    }
    Buffer = b;
    code = run_proc(proc, trace);
    if (code) break;
    // The procedure may have killed the next buffer.
    if (next && !buffer_exists(next)) break;
    b = next;
  }
  Buffer = buffer_exists(keep) ? keep : nullptr;
  if (code == invalidexit) return 0;
  PS_Signalled = code != 0;
  return code;
}

int forall_views(exec_Trace_Struct *trace) {
  PSOBJ_Struct proc = top(0);
  PS_VSP--;
  _BUFFER *b = Buffer;
  _VIEW *keep = View;
  int code = 0;
  if (PS_Restricted() && !readable(b)) return 0;
  for (_VIEW *v = b->views; v;) {
    _VIEW *next = v->next;
    View = v;
    code = run_proc(proc, trace);
    if (code) break;
    if (!buffer_exists(b) || (next && !view_of(b, next))) break;
    v = next;
  }
  View = keep && IsViewAttached(keep) ? keep : nullptr;
  if (code == invalidexit) return 0;
  PS_Signalled = code != 0;
  return code;
}

int undo_status() {
  _BUFFER *b = Buffer;
  _UNDO *r = b->undo;
  if (!r && b->ring && b->ringcap > 0 && b->ringidx >= 0 && b->ringidx < b->ringcap)
    r = b->ring[b->ringidx];
  if (!b->ring || !r) {
    push_bool(false);
    return 0;
  }
  push_int(r->length);
  push_pos(r->line, r->col);
  push_pos(r->endline, r->endcol);
  push_name(r->kind == 2 ? "Insert" : r->kind == 1 ? "Delete" : "Unknown");
  push_bool(true);
  return 0;
}

int set_spell_params() {
  NEED(4);
  if (type_of(0) != PST_INTEGER || type_of(1) != PST_BOOLEAN || type_of(2) != PST_BOOLEAN)
    return typecheck;
  int32_t mark = -1;
  for (int32_t i = PS_VSP - 4; i >= 0; i--)
    if (PS_TYPE(PS_VStack[i]) == PST_MARK) {
      mark = i;
      break;
    }
  if (mark < 0) return unmatchedmark;
  MinWordLen = I(0);
  HandleAbbrevs = I(1) != 0;
  SpellComments = I(2) != 0;
  if (PS_VSP - 4 > mark && type_of(3) == PST_BOOLEAN) Spell_Highlighting = I(3) != 0;
  PS_VSP = mark;
  return 0;
}

int set_buffer_defaults() {
  int32_t values[4], n = 0, i = PS_VSP - 1;
  for (; i >= 0 && n < 4; i--) {
    const PSOBJ_Struct &o = PS_VStack[i];
    if (PS_TYPE(o) == PST_MARK) break;
    if (PS_TYPE(o) != PST_INTEGER) return typecheck;
    values[n++] = o.value.i;
  }
  if (i < 0) return stackunderflow;
  if (n == 4) {
    while (i >= 0 && PS_TYPE(PS_VStack[i]) != PST_MARK) i--;
    if (i < 0) return unmatchedmark;
  }
  if (n >= 1) Buffer_Defaults[0] = values[0];
  if (n >= 2) Buffer_Defaults[1] = values[1] < 1 ? 0 : values[1] > 1024 ? 1024 : values[1];
  if (n >= 3) Buffer_Defaults[2] = values[2];
  if (n >= 4) Buffer_Defaults[3] = values[3];
  PS_VSP = i;
  return 0;
}

int parse_texline() {
  NEED(2);
  PSOBJ_Struct dict = PS_MakeObj(PST_NULL);
  int extra = 0;
  if (type_of(0) == PST_DICT || PS_IsArray(top(0))) {
    NEED(3);
    dict = top(0);
    extra = 1;
  }
  if (type_of(extra) != PST_INTEGER || type_of(extra + 1) != PST_STRING) return typecheck;
  ROOM(3);
  PSOBJ_Struct s = top(extra + 1);
  int32_t col = I(extra);
  // The parse runs PostScript: the line is read from a copy.
  static uint8_t text[LINE_MAXTEXT + 1];
  int32_t len = s.length > LINE_MAXTEXT ? LINE_MAXTEXT : s.length;
  memcpy(text, s.value.s, (size_t)len);
  PSOBJ_Struct saved = Spell_Dict;
  if (extra) Spell_Dict = dict;
  int32_t at = UTF8_FindCaret(text, len, col);
  uint8_t *done = Parse_TeXLine(text, len, at, 1, nullptr);
  Spell_Dict = saved;
  g_word_len = PS_Restricted() ? WordLen : 0;
  memcpy(g_word, Word, (size_t)g_word_len * sizeof *g_word);
  if (Spell_Error) return Spell_Error;
  PS_VSP -= 2 + extra;
  if (done) {
    push_bool(false);
    return 0;
  }
  push_int(UTF8_FindCursor(text, len, WordBeg));
  push_int(UTF8_FindCursor(text, len, WordEnd));
  push_bool(true);
  return 0;
}

int correction_forall(exec_Trace_Struct *trace) {
  NEED(3);
  if (!PS_IsArray(top(0)) || type_of(1) != PST_STRING) return typecheck;
  if (type_of(2) != PST_STRING && type_of(2) != PST_UNICODESTRING) return typecheck;
  PSOBJ_Struct word = top(2);
  Proc = top(0);
  PS_VSP -= 3;
  uint16_t w[256];
  int code;
  Spell_Error = 0;
  if (PS_TYPE(word) == PST_UNICODESTRING) {
    int32_t n = word.length < 256 ? word.length : 256;
    for (int32_t i = 0; i < n; i++) w[i] = PS_GetUnit(word, i);
    code = make_correctionsW(w, word.length, trace);
  } else {
    code = make_corrections(word.value.s, word.length, trace);
  }
  if (code == 1 || code == invalidexit) code = 0;  // 1: a word too short to correct
  if (!code && Spell_Error) return Spell_Error;
  PS_Signalled = code != 0;
  return code;
}

// The operators, in code order. Those that differ only in the field or
// table they reach share a helper.
int view_pos(_POS _VIEW::*at) {
  WANT_VIEW;
  ROOM(2);
  _POS p = View->*at;
  push_pos(p.line, p.col);
  return 0;
}

int set_view_pos(_POS _VIEW::*at) {
  NEED(2);
  INTS(2);
  WANT_VIEW;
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
  if (!pos_before(v->rstart, v->rend)) return rangecheck;
  push_pos(v->rstart.line, v->rstart.col);
  push_pos(v->rend.line, v->rend.col);
  return 0;
}

// Either end may come first.
int set_region(_POS _VIEW::*start, _POS _VIEW::*end) {
  NEED(4);
  INTS(4);
  WANT_VIEW;
  _POS a = pos(I(3), I(2)), e = pos(I(1), I(0));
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
  push_pos(View->cheight, View->cwidth);
  return 0;
}

int op_bufferlength(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(1);
  push_int(Buffer->lines);
  return 0;
}

// A value of a line; 0 for a line past the text.
int line_value(int32_t (*of)(const _LINE *)) {
  NEED(1);
  INT(0);
  WANT_BUFFER;
  int32_t line = I(0);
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

int set_line_value(bool marker) {
  NEED(2);
  INTS(2);
  WANT_BUFFER;
  _BUFFER *b = Buffer;
  int32_t line = I(0);
  if (line < 0 || line >= b->lines) return rangecheck;
  _LINE *l = buf_line(b, line);
  uint8_t value = (uint8_t)I(1);
  if (value != 0 && (l == &NULLine || l == &CONLine)) {
    // The shared empty lines are never written: the line gets its own record.
    _LINE *own = AllocLine(1);
    if (!own) return VMerror;
    own->softwrap = l->softwrap;
    buf_setline(b, line, own);
    l = own;
  }
  if (marker) {
    l->marker = value;
  } else if (l != &NULLine && l != &CONLine) {
    l->softwrap = value;
  } else if ((value != 0) != (l == &CONLine)) {
    buf_setline(b, line, value ? &CONLine : &NULLine);
  }
  Update_View(b, line, line, 0);
  PS_VSP -= 2;
  return 0;
}

int op_setlinemarker(exec_Trace_Struct *, PSOBJ_Struct *) { return set_line_value(true); }
int op_setlinewrap(exec_Trace_Struct *, PSOBJ_Struct *) { return set_line_value(false); }

// shift+ counts characters where the buffer is UTF-8, shift bytes.
int shift(bool characters) {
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

// A count over the text between two positions.
int span_count(int32_t (*count)(const _BUFFER *, int32_t, int32_t, int32_t, int32_t)) {
  NEED(4);
  INTS(4);
  WANT_BUFFER;
  int32_t r = count(Buffer, I(3), I(2), I(1), I(0));
  PS_VSP -= 4;
  push_int(r);
  return 0;
}

int op_dist(exec_Trace_Struct *, PSOBJ_Struct *) { return span_count(buf_dist); }

int op_line(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  WANT_BUFFER;
  int32_t line = I(0);
  const _LINE *l = line >= 0 && line < Buffer->lines ? buf_line(Buffer, line) : &NULLine;
  PS_VSP--;
  int r = push_copy(l->text, l->length);
  if (r) PS_VSP++;
  return r;
}

int op_buffersearch(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(5);
  for (int i = 3; i < 5; i++) INT(i);
  if (type_of(2) != PST_STRING) return typecheck;
  if (type_of(1) != PST_INTEGER && type_of(1) != PST_BOOLEAN) return typecheck;
  if (type_of(0) != PST_NULL && (type_of(0) != PST_STRING || top(0).length != 256))
    return typecheck;
  WANT_BUFFER;
  const PSOBJ_Struct &pat = top(2);
  CmpTab = type_of(0) == PST_STRING ? top(0).value.s : nullptr;
  int32_t line = 0, col = 0;
  int32_t r = buf_search(Buffer, I(4), I(3), pat.value.s, pat.length, I(1), &line, &col);
  CmpTab = nullptr;
  if (!r) line = col = 0;
  PS_VSP -= 5;
  push_pos(line, col);
  push_int(r);
  return 0;
}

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

int op_searchtext(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(7);
  INTS(0);
  for (int i = 3; i < 7; i++) INT(i);
  if (type_of(2) != PST_STRING) return typecheck;
  if (type_of(1) != PST_INTEGER && type_of(1) != PST_BOOLEAN) return typecheck;
  WANT_BUFFER;
  static uint16_t table[65535];
  const PSOBJ_Struct &t = top(0);
  const uint16_t *tab = nullptr;
  int large = 0;
  if (PS_TYPE(t) == PST_STRING && t.length == 256) {
    for (int32_t i = 0; i < 256; i++) table[i] = t.value.s[i];
    tab = table;
  } else if (PS_TYPE(t) == PST_UNICODESTRING && (t.length == 256 || t.length == 65535)) {
    for (int32_t i = 0; i < t.length; i++) table[i] = PS_GetUnit(t, i);
    tab = table;
    large = t.length == 65535;
  } else if (PS_TYPE(t) != PST_NULL) {
    return PS_TYPE(t) == PST_STRING || PS_TYPE(t) == PST_UNICODESTRING ? rangecheck : typecheck;
  }
  const PSOBJ_Struct &pat = top(2);
  // A longer pattern cut short would find other text.
  if (buf_searchtext_units(pat.value.s, pat.length, large) > SEARCH_MAXUNITS) return rangecheck;
  int32_t line, col;
  int32_t r = buf_searchtext(Buffer, I(6), I(5), I(4), I(3), pat.value.s, pat.length, I(1),
                             &line, &col, tab, large);
  PS_VSP -= 7;
  if (!r) line = col = 0;
  push_pos(line, col);
  push_int(r);
  return 0;
}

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
    if (top(0).length) r = buf_insert(b, line, col, top(0).value.s, top(0).length, &el, &ec);
  } else if (t == PST_INTEGER) {
    uint8_t byte = (uint8_t)I(0);
    r = buf_insert(b, line, col, &byte, 1, &el, &ec);
  } else {
    PS_FILE_Struct *f = PS_fileobj(&top(0));  // null for a stale object
    if (!f || f->save_level < 0 || (f->flags & PSF_NOREAD)) return invalidaccess;
    r = buf_insertFile(b, line, col, f, &el, &ec);
  }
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
  int r = buf_delete(Buffer, I(3), I(2), I(1), I(0));
  if (r) return r;
  PS_VSP -= 4;
  return 0;
}

int op_copytoclipboard(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(4);
  INTS(4);
  WANT_BUFFER;
  int32_t l1 = I(3), c1 = I(2), l2 = I(1), c2 = I(0);
  clamp(Buffer, l1, c1);
  clamp(Buffer, l2, c2);
  int r = Edit_Shell.CopyToClipboard(Buffer, l1, c1, l2, c2);
  if (r) return r;
  PS_VSP -= 4;
  return 0;
}

int op_insertclipboard(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INTS(2);
  WANT_BUFFER;
  PROTECTED;
  int32_t line = I(1), col = I(0), el = line, ec = col;
  clamp(Buffer, line, col);
  int r = Edit_Shell.InsertClipboard(Buffer, line, col, &el, &ec);
  if (r) return r;
  PS_VSP -= 2;
  push_pos(el, ec);
  return 0;
}

int op_clipboardstatus(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  int c = Edit_Shell.IsClipBoardData();
  push_name(c == 'T' ? "T" : c == 'I' ? "I" : c == 'N' ? "N" : ".notdef");
  return 0;
}

int op_clipboardmappings(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(2);
  push_table(PST_UNICODESTRING, FromClipboard, 258);
  push_table(PST_UNICODESTRING, ToClipboard, 258);
  return 0;
}

int op_copytofile(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(5);
  for (int i = 1; i < 5; i++) INT(i);
  if (type_of(0) != PST_FILE && type_of(0) != PST_STRING) return typecheck;
  WANT_BUFFER;
  _BUFFER *b = Buffer;
  int32_t l1 = I(4), c1 = I(3), l2 = I(2), c2 = I(1);
  clamp(b, l1, c1);
  clamp(b, l2, c2);
  int32_t result;
  if (type_of(0) == PST_FILE) {
    PS_FILE_Struct *f = PS_fileobj(&top(0));  // null for a stale object
    if (!f || f->save_level < 0 || (f->flags & PSF_NOWRITE)) return invalidaccess;
    result = CopyToFile(b, l1, c1, l2, c2, f, 0);
  } else {
    char path[4096];
    if (int r = PS_HostText(top(0), path, sizeof path, undefinedfilename)) return r;
    int32_t slot;
    if (int r = PS_file(path, "wb", &slot)) return r;
    result = CopyToFile(b, l1, c1, l2, c2, PS_fileptr(slot), 0);
    PS_closefile(slot);
  }
  PS_VSP -= 5;
  push_int(result);
  return 0;
}

int op_insertfile(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(3);
  INT(1);
  INT(2);
  if (type_of(0) != PST_STRING) return typecheck;
  WANT_BUFFER;
  PROTECTED;
  char path[4096];
  if (int r = PS_HostText(top(0), path, sizeof path, undefinedfilename)) return r;
  int32_t el = I(2), ec = I(1);
  int r = InsertFile(Buffer, I(2), I(1), path, &el, &ec);
  if (r) return r;
  PS_VSP -= 3;
  push_pos(el, ec);
  return 0;
}

int op_getcursor_chars(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  ROOM(2);
  _VIEW *v = View;
  int32_t col = v->cursor.col;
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
    line = count;
    col = 0;
  } else if (v->buffer) {
    col = UTF8_Caret2Cursor(v->buffer, line, col);
  }
  v->cursor = pos(line, col);
  PS_VSP -= 2;
  return 0;
}

int op_shift_chars(exec_Trace_Struct *, PSOBJ_Struct *) { return shift(true); }

// The code tables: type, table, length.
int code_table(int type, void *table, int32_t length) {
  ROOM(1);
  push_table(type, table, length);
  return 0;
}

int op_uccode(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_UNICODESTRING, uccode, 256); }
int op_lccode(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_UNICODESTRING, lccode, 256); }
int op_catcode(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_STRING, catcode, 256); }
int op_displaymapping(exec_Trace_Struct *, PSOBJ_Struct *) {
  return code_table(PST_UNICODESTRING, Display_Map, 258);
}
int op_uccode_all(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_UNICODESTRING, uccode, 65535); }
int op_uccode_uni(exec_Trace_Struct *, PSOBJ_Struct *) {
  return code_table(PST_UNICODESTRING, uccode_uni, 256);
}
int op_lccode_all(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_UNICODESTRING, lccode, 65535); }
int op_lccode_uni(exec_Trace_Struct *, PSOBJ_Struct *) {
  return code_table(PST_UNICODESTRING, lccode_uni, 256);
}
int op_catcode_all(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_STRING, catcode, 65535); }
int op_catcode_uni(exec_Trace_Struct *, PSOBJ_Struct *) { return code_table(PST_STRING, catcode_uni, 256); }

int op_loadbuffer(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_STRING) return typecheck;
  char path[4096];
  if (int r = PS_HostText(top(0), path, sizeof path, undefinedfilename)) return r;
  adjust_filename(path);
  _BUFFER *loaded = Load_File(path);
  if (loaded) Buffer = loaded;
  PS_VSP--;
  push_bool(loaded != nullptr);
  return 0;
}

int op_syncbufferfileinfo(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  Sync_FileTimeSize(Buffer);
  return 0;
}

int op_bufferfileinfo(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(2);
  push_pos(Buffer->filetime, Buffer->filesize);
  return 0;
}

int op_reloadbuffer(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(1);
  push_bool(Reload_Buffer(Buffer) != 0);
  return 0;
}

int op_savebuffer(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  // A file whose line ends are not known yet (a new one) gets this
  // system's own.
  return Save_File(Buffer, 1, 0);
}

int buffer_name(bool tex) {
  WANT_BUFFER;
  ROOM(1);
  const char *name = tex && Buffer->texname ? Buffer->texname : Buffer->name;
  return push_copy((const uint8_t *)name, (int32_t)strlen(name));
}

int op_currentTeXname(exec_Trace_Struct *, PSOBJ_Struct *) { return buffer_name(true); }
int op_currentbuffer(exec_Trace_Struct *, PSOBJ_Struct *) { return buffer_name(false); }

int op_renamebuffer(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_STRING) return typecheck;
  WANT_BUFFER;
  char path[4096];
  if (int r = PS_HostText(top(0), path, sizeof path, undefinedfilename)) return r;
  int r = Rename_Buffer(Buffer, path);
  if (r) return r;
  PS_VSP--;
  return 0;
}

// A buffer's or view's own dictionary, marked with its kind.
int push_own_dict(PS_Dict_Struct *d, int32_t kind) {
  ROOM(1);
  d->kind = kind;
  PSOBJ_Struct o = PS_MakeObj(PST_DICT);
  o.value.d = d;
  push(o);
  return 0;
}

int op_bufferdict(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  return push_own_dict(&Buffer->dict, PSOT_BUFFER);
}

int op_bufferflags(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(1);
  push_int((int32_t)Buffer->flags);
  return 0;
}

// Why a buffer is not edited as UTF-8: the file's line and column (from 1)
// of its first byte that is not, and that byte.
int op_nonutf8byte(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(4);
  int32_t line, col;
  if (!buf_firstnonutf8(Buffer, &line, &col)) {
    push_bool(false);
    return 0;
  }
  uint8_t byte = buf_line(Buffer, line)->text[col];
  int32_t fline, fcol;
  buf_statuslinecol(Buffer, line, col, &fline, &fcol);
  push_pos(fline + 1, fcol + 1);
  push_int(byte);
  push_bool(true);
  return 0;
}

int op_setbufferflags(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  WANT_BUFFER;
  Buffer->flags = (uint32_t)I(0);
  PS_VSP--;
  return 0;
}

int op_currentbuffermargin(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  ROOM(1);
  push_int(Buffer->wrap);
  return 0;
}

int op_setbuffermargin(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  WANT_BUFFER;
  Buffer->wrap = I(0);
  PS_VSP--;
  return 0;
}

int op_forallbuffers(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  NEED(1);
  if (!is_proc(top(0))) return typecheck;
  return forall_buffers(trace);
}

int op_killbuffer(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  DestroyBuffer(Buffer);
  Buffer = nullptr;
  View = nullptr;
  return 0;
}

int op_attachview(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(6);
  INTS(6);
  WANT_BUFFER;
  _VIEW *nv = AttachView(Buffer, 0, I(0));
  if (nv) {
    Edit_Shell.AttachWindow(nv, I(5), I(4), I(3), I(2), I(1));
    View = nv;
  }
  PS_VSP -= 6;
  return 0;
}

int op_detachview(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  if (View->window) Edit_Shell.DetachWindowEx(View);
  else DetachView(View);
  View = nullptr;
  return 0;
}

int op_forallviews(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  NEED(1);
  if (!is_proc(top(0))) return typecheck;
  WANT_BUFFER;
  return forall_views(trace);
}

int op_viewdict(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  return push_own_dict(&View->dict, PSOT_VIEWPORT);
}

int op_selectview(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) == PST_NULL) {
    View = nullptr;
    PS_VSP--;
    return 0;
  }
  if (type_of(0) != PST_DICT || top(0).value.d->kind != PSOT_VIEWPORT) return typecheck;
  _VIEW *nv = (_VIEW *)(void *)top(0).value.d;
  if (!IsViewAttached(nv)) return nowindow;  // detached since: it views nothing
  View = nv;
  PS_VSP--;
  return 0;
}

int op_getwindowposition(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  ROOM(6);
  if (!View->window) {
    push_bool(false);
    return 0;
  }
  push_pos(0, 0);
  push_pos(100, 100);
  push_int(2);
  push_bool(true);
  return 0;
}

int op_setwindowposition(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(5);
  INTS(5);
  WANT_VIEW;
  Edit_Shell.ScrShowWindow(View, 1);
  PS_VSP -= 5;
  return 0;
}

int op_showview(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  WANT_VIEW;
  Edit_Shell.ScrShowWindow(View, I(0));
  PS_VSP--;
  return 0;
}

int op_updateview(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  Edit_Shell.update(View);
  if (View->window) Edit_Shell.ScrUpdate(View);
  return 0;
}

int op_redrawwindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  Edit_Shell.ScrRefreshRect(View, 0, 0, 0, 0);
  return 0;
}

int op_sethlcolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(4);
  INTS(4);
  Edit_Shell.SetHLColor(I(0), I(3), I(2), I(1));
  PS_VSP -= 4;
  return 0;
}

int op_currenthlcolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  ROOM(2);
  int32_t r, g, bl;
  if (!Edit_Shell.GetHLColor(I(0), &r, &g, &bl)) return rangecheck;
  PS_VSP--;
  push_int(r);
  push_int(g);
  push_int(bl);
  return 0;
}

int op_sethilightdict(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (!PS_IsArray(top(0))) return typecheck;
  const PSOBJ_Struct &a = top(0);
  for (int32_t i = 0; i < a.length; i++) {
    int t = PS_TYPE(a.value.a[i]);
    if (t != PST_STRING && t != PST_UNICODESTRING && t != PST_ARRAY && t != PST_PACKEDARRAY)
      return typecheck;
  }
  HLDict = a;
  HLDictSize = a.length;
  PS_VSP--;
  return 0;
}

int op_exitserver(exec_Trace_Struct *, PSOBJ_Struct *) {
  Edit_Shell.ExitEditor();
  View = nullptr;
  Buffer = nullptr;
  return exitserver;
}

int op_choosedisplayfont(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  push_bool(Edit_Shell.PickFont() != 0);
  return 0;
}

int op_getdisplayfont(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(6);
  std::string name;
  int32_t values[5] = {0, 0, 0, 0, 0};
  Edit_Shell.GetDisplayFont(&name, values);
  // A name no string can hold is cut, never a character of it.
  size_t n = name.size() < 65535 ? name.size() : 65535;
  if (n < name.size())
    while (n > 0 && ((uint8_t)name[n] & 0xC0) == 0x80) n--;
  if (int r = push_copy((const uint8_t *)name.data(), (int32_t)n)) return r;
  for (int32_t x : values) push_int(x);
  return 0;
}

int op_setdisplayfont(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(6);
  INTS(5);
  if (type_of(5) != PST_STRING) return typecheck;
  // The face name goes whole (up to a NUL it may hold).
  const PSOBJ_Struct &s = top(5);
  std::string name((const char *)s.value.s, s.length);
  name.resize(strlen(name.c_str()));
  int32_t values[5] = {I(4), I(3), I(2), I(1), I(0)};
  Edit_Shell.SetDisplayFont(name.c_str(), values);
  PS_VSP -= 6;
  return 0;
}

int op_groupundo(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_BUFFER;
  Group_Undo(Buffer);
  return 0;
}

int undo_step(int (*step)(_BUFFER *, int32_t *, int32_t *)) {
  WANT_BUFFER;
  ROOM(3);
  int32_t line = 0, col = 0;
  int ok = step(Buffer, &line, &col);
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

int op_resetspellcache(exec_Trace_Struct *, PSOBJ_Struct *) {
  Edit_Shell.WordCache_Reset();
  return 0;
}

int op_setspelldict(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_DICT && !PS_IsArray(top(0))) return typecheck;
  Spell_Dict = top(0);
  PS_VSP--;
  Edit_Shell.WordCache_Reset();
  return 0;
}

int push_setting(const PSOBJ_Struct &setting) {
  ROOM(1);
  push(setting);
  return 0;
}

int set_dict(PSOBJ_Struct &setting) {
  NEED(1);
  if (type_of(0) != PST_DICT) return typecheck;
  setting = top(0);
  PS_VSP--;
  return 0;
}

int op_currentspelldict(exec_Trace_Struct *, PSOBJ_Struct *) { return push_setting(Spell_Dict); }
int op_setsyntaxdict(exec_Trace_Struct *, PSOBJ_Struct *) { return set_dict(Syntax_Dict); }
int op_currentsyntaxdict(exec_Trace_Struct *, PSOBJ_Struct *) { return push_setting(Syntax_Dict); }
int op_setaccentsdict(exec_Trace_Struct *, PSOBJ_Struct *) { return set_dict(Accents_Dict); }
int op_currentaccentsdict(exec_Trace_Struct *, PSOBJ_Struct *) { return push_setting(Accents_Dict); }

int op_setshortcuts(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (!PS_IsArray(top(0))) return typecheck;
  ShortCut_Dict = top(0);
  PS_VSP--;
  return 0;
}

int op_currentshortcuts(exec_Trace_Struct *, PSOBJ_Struct *) { return push_setting(ShortCut_Dict); }
int op_setspellparams(exec_Trace_Struct *, PSOBJ_Struct *) { return set_spell_params(); }

int op_checkword(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_STRING) return typecheck;
  uint16_t w[256];
  int32_t n = word_units(top(0), w, 256);
  Spell_Error = 0;
  int ok = CheckWord(w, n);
  if (Spell_Error) return Spell_Error;
  PS_VSP--;
  push_bool(ok != 0);
  return 0;
}

int op_correctionforall(exec_Trace_Struct *trace, PSOBJ_Struct *) { return correction_forall(trace); }

int op_lookupword(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_STRING) return typecheck;
  PSOBJ_Struct s = top(0);
  uint8_t w[256];
  int32_t n = s.length < 256 ? s.length : 256;
  memcpy(w, s.value.s, (size_t)n);
  int ok = s.length <= 256 && WinEdtDIC_LookupWord(w, n);
  PS_VSP--;
  push_bool(ok != 0);
  return 0;
}

int op_parsetexline(exec_Trace_Struct *, PSOBJ_Struct *) { return parse_texline(); }

int op_parsedword(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  return PS_Restricted() ? push_ucopy(g_word, g_word_len) : push_ucopy(Word, WordLen);
}

int op_aligncursor(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  AlignCursor(View);
  return 0;
}

int push_pair(int32_t first, int32_t second) {
  ROOM(2);
  push_pos(first, second);
  return 0;
}

// Two counts, neither below 0.
int set_pair(int32_t &first, int32_t &second) {
  NEED(2);
  INTS(2);
  if (I(0) < 0 || I(1) < 0) return rangecheck;
  first = I(1);
  second = I(0);
  PS_VSP -= 2;
  return 0;
}

int op_currentscrollmargins(exec_Trace_Struct *, PSOBJ_Struct *) {
  return push_pair(Scroll_VMargin, Scroll_HMargin);
}
int op_setscrollmargins(exec_Trace_Struct *, PSOBJ_Struct *) { return set_pair(Scroll_VMargin, Scroll_HMargin); }

int op_currentbufferdefaults(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(5);
  push(PS_MakeObj(PST_MARK));
  push_int(Buffer_Defaults[3]);
  push_int(Buffer_Defaults[2]);
  push_int(Buffer_Defaults[1]);
  push_int(Buffer_Defaults[0]);
  return 0;
}

int op_setbufferdefaults(exec_Trace_Struct *, PSOBJ_Struct *) { return set_buffer_defaults(); }

int op_currentlinebreakmarks(exec_Trace_Struct *, PSOBJ_Struct *) {
  return push_pair(LinebreakMark, LinewrapMark);
}
int op_setlinebreakmarks(exec_Trace_Struct *, PSOBJ_Struct *) { return set_pair(LinebreakMark, LinewrapMark); }

int op_setsyscolortracking(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) != PST_BOOLEAN) return typecheck;
  UseSysColors = I(0) != 0;
  if (UseSysColors) Edit_Shell.InitSysColors();
  PS_VSP--;
  return 0;
}

int op_searchTeXgroup(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(4);
  INTS(4);
  WANT_BUFFER;
  int32_t l1 = I(3), c1 = I(2), l2 = I(1), c2 = I(0);
  int r = buf_searchTeXgroup(Buffer, &l1, &c1, &l2, &c2);
  PS_VSP -= 4;
  push_pos(l1, c1);
  push_pos(l2, c2);
  push_int(r);
  return 0;
}

int op_checkTeXgroups(exec_Trace_Struct *, PSOBJ_Struct *) { return span_count(buf_grouplevel); }

int op_scanLaTeXtabular(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  NEED(5);
  if (!PS_IsArray(top(0))) return typecheck;
  for (int i = 1; i < 5; i++) INT(i);
  WANT_BUFFER;
  PSOBJ_Struct proc = top(0);
  int32_t l1 = I(4), c1 = I(3), l2 = I(2), c2 = I(1);
  PS_VSP -= 5;
  int r = buf_Scan_Tabular(Buffer, l1, c1, l2, c2, &proc, trace);
  PS_Signalled = r != 0 && r != stackoverflow;
  return r;
}

int op_scanLaTeXtabularcolspec(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(5);
  INTS(5);
  WANT_BUFFER;
  int32_t la, ca, lb, cb;
  int r = buf_Scan_Tabular_ColSpec(Buffer, I(4), I(3), I(2), I(1), I(0) - 1, &la, &ca);
  if (!r) r = buf_Scan_Tabular_ColSpec(Buffer, I(4), I(3), I(2), I(1), I(0), &lb, &cb);
  if (r) return r;
  PS_VSP -= 5;
  push_pos(la, ca);
  push_pos(lb, cb);
  return 0;
}

int op_skipTeXargument(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(4);
  INTS(4);
  WANT_BUFFER;
  int32_t line, col;
  int r = buf_skipTeXargument(Buffer, I(3), I(2), I(1), I(0), &line, &col);
  PS_VSP -= 4;
  if (r) push_pos(line, col);
  push_bool(r != 0);
  return 0;
}

int op_skipTeXoptarg(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(5);
  if (type_of(0) != PST_STRING) return typecheck;
  for (int i = 1; i < 5; i++) INT(i);
  WANT_BUFFER;
  if (top(0).length & 1) return rangecheck;
  int32_t line, col;
  buf_skipTeXoptarg(Buffer, I(4), I(3), I(2), I(1), top(0).value.s, top(0).length / 2, &line, &col);
  PS_VSP -= 5;
  push_pos(line, col);
  return 0;
}

int op_scanTeXcommand(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(4);
  INTS(4);
  WANT_BUFFER;
  int32_t line, col, len;
  const uint8_t *name;
  int r = buf_scanTeXcommand(Buffer, I(3), I(2), I(1), I(0), &line, &col, &name, &len);
  PS_VSP -= 4;
  if (r) {
    push_pos(line, col);
    if (int e = push_copy(name, len)) return e;
  }
  push_bool(r != 0);
  return 0;
}

int op_checkTeXcommand(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  INTS(2);
  WANT_BUFFER;
  int32_t len;
  const uint8_t *name;
  int r = buf_checkTeXcommand(Buffer, I(1), I(0), &name, &len);
  PS_VSP -= 2;
  if (r)
    if (int e = push_copy(name, len)) return e;
  push_bool(r != 0);
  return 0;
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

int op_defaultcodepage(exec_Trace_Struct *, PSOBJ_Struct *) {
  ROOM(1);
  KRVMessage("INFO: defaultcodepage always return ", "CP1252", 2);
  push_int(1252);
  return 0;
}

// What document code may do with each operator. Buffers are treated as the
// files they hold: document code reads only those it could open as files
// (its own source and what latex writes beside it). It changes nothing of
// the editor that outlives its bracket: cursors, views, windows, settings,
// tables, buffers, files, the clipboard, undo. The free ones: character
// tables (handed out read-only), settings read back, the spelling and
// TeX-line scanners over operands, and the enumerations, which pass over
// what may not be read.
constexpr PS_Row_Struct Rows[] = {
    {"getcursor", op_getcursor, READS_VIEW},
    {"setcursor", op_setcursor, REFUSED},
    {"getview", op_getview, READS_VIEW},
    {"setview", op_setview, REFUSED},
    {"getregionstart", op_getregionstart, READS_VIEW},
    {"setregionstart", op_setregionstart, REFUSED},
    {"getregionend", op_getregionend, READS_VIEW},
    {"setregionend", op_setregionend, REFUSED},
    {"getregion", op_getregion, READS_VIEW},
    {"setregion", op_setregion, REFUSED},
    {"getXregion", op_getXregion, READS_VIEW},
    {"setXregion", op_setXregion, REFUSED},
    {"getviewsize", op_getviewsize, READS_VIEW},
    {"setviewsize", nullptr, REFUSED},
    {"getwindowsize", op_getwindowsize, READS_VIEW},
    {"bufferlength", op_bufferlength, READS_BUFFER},
    {"linelength", op_linelength, READS_BUFFER},
    {"linemarker", op_linemarker, READS_BUFFER},
    {"setlinemarker", op_setlinemarker, REFUSED},
    {"linewrap", op_linewrap, READS_BUFFER},
    {"setlinewrap", op_setlinewrap, REFUSED},
    {"shift", op_shift, READS_BUFFER},
    {"dist", op_dist, READS_BUFFER},
    {"line", op_line, READS_BUFFER},
    {"buffersearch", op_buffersearch, READS_BUFFER},
    {"searchline", op_searchline, READS_BUFFER},
    {"computeline", op_computeline, READS_BUFFER},
    {"computelinecol", op_computelinecol, READS_BUFFER},
    {"searchtext", op_searchtext, READS_BUFFER},
    {"insert", op_insert, REFUSED},
    {"delete", op_delete, REFUSED},
    {"copytoclipboard", op_copytoclipboard, REFUSED},
    {"insertclipboard", op_insertclipboard, REFUSED},
    {"clipboardstatus", op_clipboardstatus, REFUSED},
    {"clipboardmappings", op_clipboardmappings, REFUSED},
    {"copytofile", op_copytofile, REFUSED},
    {"insertfile", op_insertfile, REFUSED},
    {"copytoTeXinput", nullptr, REFUSED},
    {"getcursor+", op_getcursor_chars, READS_VIEW},
    {"setcursor+", op_setcursor_chars, REFUSED},
    {"shift+", op_shift_chars, READS_BUFFER},
    {"uccode", op_uccode, FREE},
    {"lccode", op_lccode, FREE},
    {"catcode", op_catcode, FREE},
    {"displaymapping", op_displaymapping, FREE},
    {"uccode+", op_uccode_all, FREE},
    {"uccode-", op_uccode_uni, FREE},
    {"lccode+", op_lccode_all, FREE},
    {"lccode-", op_lccode_uni, FREE},
    {"catcode+", op_catcode_all, FREE},
    {"catcode-", op_catcode_uni, FREE},
    {"loadbuffer", op_loadbuffer, REFUSED},
    {"syncbufferfileinfo", op_syncbufferfileinfo, REFUSED},
    {"bufferfileinfo", op_bufferfileinfo, READS_BUFFER},
    {"reloadbuffer", op_reloadbuffer, REFUSED},
    {"savebuffer", op_savebuffer, REFUSED},
    {"currentTeXname", op_currentTeXname, READS_BUFFER},
    {"currentbuffer", op_currentbuffer, READS_BUFFER},
    {"renamebuffer", op_renamebuffer, REFUSED},
    {"bufferdict", op_bufferdict, REFUSED},
    {"bufferflags", op_bufferflags, READS_BUFFER},
    {"setbufferflags", op_setbufferflags, REFUSED},
    {"currentbuffermargin", op_currentbuffermargin, READS_BUFFER},
    {"setbuffermargin", op_setbuffermargin, REFUSED},
    {"forallbuffers", op_forallbuffers, FREE},
    {"killbuffer", op_killbuffer, REFUSED},
    {"attachview", op_attachview, REFUSED},
    {"detachview", op_detachview, REFUSED},
    {"forallviews", op_forallviews, FREE},
    {"viewdict", op_viewdict, REFUSED},
    {"selectview", op_selectview, REFUSED},
    {"getwindowposition", op_getwindowposition, READS_VIEW},
    {"setwindowposition", op_setwindowposition, REFUSED},
    {"showview", op_showview, REFUSED},
    {"updateview", op_updateview, REFUSED},
    {"redrawwindow", op_redrawwindow, REFUSED},
    {"sethlcolor", op_sethlcolor, REFUSED},
    {"currenthlcolor", op_currenthlcolor, FREE},
    {"sethilightdict", op_sethilightdict, REFUSED},
    {"exitserver", op_exitserver, REFUSED},
    {"choosedisplayfont", op_choosedisplayfont, REFUSED},
    {"getdisplayfont", op_getdisplayfont, FREE},
    {"setdisplayfont", op_setdisplayfont, REFUSED},
    {"groupundo", op_groupundo, REFUSED},
    {"undo", op_undo, REFUSED},
    {"redo", op_redo, REFUSED},
    {"undostatus", op_undostatus, READS_BUFFER},
    {"resetspellcache", op_resetspellcache, REFUSED},
    {"setspelldict", op_setspelldict, REFUSED},
    {"currentspelldict", op_currentspelldict, REFUSED},
    {"setsyntaxdict", op_setsyntaxdict, REFUSED},
    {"currentsyntaxdict", op_currentsyntaxdict, REFUSED},
    {"setaccentsdict", op_setaccentsdict, REFUSED},
    {"currentaccentsdict", op_currentaccentsdict, REFUSED},
    {"setshortcuts", op_setshortcuts, REFUSED},
    {"currentshortcuts", op_currentshortcuts, REFUSED},
    {"setspellparams", op_setspellparams, REFUSED},
    {"checkword", op_checkword, FREE},
    {"correctionforall", op_correctionforall, FREE},
    {"WinEdtDIC.LookupWord", op_lookupword, FREE},
    {"Parse-TeXLine", op_parsetexline, FREE},
    {"ParsedWord", op_parsedword, FREE},
    {"aligncursor", op_aligncursor, REFUSED},
    {"currentscrollmargins", op_currentscrollmargins, FREE},
    {"setscrollmargins", op_setscrollmargins, REFUSED},
    {"currentbufferdefaults", op_currentbufferdefaults, FREE},
    {"setbufferdefaults", op_setbufferdefaults, REFUSED},
    {"currentlinebreakmarks", op_currentlinebreakmarks, FREE},
    {"setlinebreakmarks", op_setlinebreakmarks, REFUSED},
    {"setsyscolortracking", op_setsyscolortracking, REFUSED},
    {"searchTeXgroup", op_searchTeXgroup, READS_BUFFER},
    {"checkTeXgroups", op_checkTeXgroups, READS_BUFFER},
    {"scanLaTeXtabular", op_scanLaTeXtabular, READS_BUFFER},
    {"scanLaTeXtabularcolspec", op_scanLaTeXtabularcolspec, READS_BUFFER},
    {"skipTeXargument", op_skipTeXargument, READS_BUFFER},
    {"skipTeXoptarg", op_skipTeXoptarg, READS_BUFFER},
    {"scanTeXcommand", op_scanTeXcommand, READS_BUFFER},
    {"checkTeXcommand", op_checkTeXcommand, READS_BUFFER},
    {"insplitok", op_insplitok, REFUSED},
    {"defaultcodepage", op_defaultcodepage, FREE},
    {"nonutf8byte", op_nonutf8byte, READS_BUFFER},
};
constexpr PS_RowTables Tables(Rows);

}  // namespace

int VOZERI_Init(void) {
  PSOT_VIEWPORT = PS_LookUp_Name("viewporttype", 0);
  PSOT_BUFFER = PS_LookUp_Name("buffertype", 0);
  Edit_InitCodes();
  PS_registeroptparam_int("BackupCopies", &Number_Of_Backups);
  PS_registeroptparam_int("SpellTarget", &Spell_Target);
  PS_registeroptparam_int("SpellHighlighting", &Spell_Highlighting);
  PS_registeroptparam_int("SpellMinWordLen", &MinWordLen);
  PS_registeroptparam_int("SpellHandleAbbrevs", &HandleAbbrevs);
  PS_registeroptparam_int("SpellComments", &SpellComments);
  PS_registeroptparam_int("iCacheEnabled", &iCache_Enabled);
  return 0;
}

int VOZERI_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  static constexpr PS_RowSet set(Rows, false, refused_when_restricted);
  return PS_ExecRows(set, code, trace, obj);
}

const PS_Operator_Struct *const VOZERI_Operators = Tables.operators;
const XPS_Module_Struct XPS_Edit = {Tables.operators, VOZERI_Init, VOZERI_Exec, nullptr,
                                    nullptr,          "VOZeri",    Tables.reach};
