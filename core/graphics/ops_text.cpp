// Operators of text showing: show, glyphshow, the width variants,
// kshow, cshow and stringwidth. Errors of glyph procedures were signalled
// where they arose and go back to the executor as they are.
#include <string.h>

#include <vector>

#include "font.h"
#include "graph_internal.h"

extern int32_t Show_Signalled;

namespace graph_ops {

// The result of a show: a fresh error takes the common path, one from a
// glyph procedure goes back as it is.
static int shown(int e) {
  if (e && Show_Signalled) PS_Signalled = 1;
  return e;
}

// Signals an error of a show inside a loop that has popped its operands
// and may have run procedures: the stack is left as it is.
static int loop_error(int e, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  if (!e) return 0;
  PS_Signalled = 1;
  if (Show_Signalled) return e;
  Error_Code = e;
  return PS_signalerror(e, trace, obj);
}

// Sets up a show: the flag tells procedure errors from fresh ones.
static inline void start_show() { Show_Signalled = 0; }

static void move_to_current() {
  // The path ends where the text ended.
  if (GC.path_count > 0 && GC.path[GC.path_count - 1].op == PATH_MOVETO) {
    GC.path[GC.path_count - 1].x = GC.current_point[0];
    GC.path[GC.path_count - 1].y = GC.current_point[1];
  } else if (GC.path_count > 0 && GC.path_count < GC.path_capacity) {
    GC.path[GC.path_count++] = {PATH_MOVETO, GC.current_point[0], GC.current_point[1]};
  }
}

int op_show(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  PS_NEED(1);
  PSOBJ_Struct s = PS_TOP(0);
  if (PS_TYPE(s) != PST_STRING) return typecheck;
  start_show();
  if (int e = PS_show(s.value.s, s.length, 1, nullptr, nullptr, 0, trace)) return shown(e);
  PS_VSP--;
  move_to_current();
  return 0;
}

int op_glyphshow(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  PS_NEED(1);
  PSOBJ_Struct n = PS_TOP(0);
  if (PS_TYPE(n) != PST_NAME) return typecheck;
  start_show();
  if (int e = PS_show(nullptr, n.value.i, 1, nullptr, nullptr, 0, trace)) return shown(e);
  PS_VSP--;
  move_to_current();
  return 0;
}

static int awidthshow(exec_Trace_Struct *trace, int with_char, int with_a) {
  int need = 1 + (with_char ? 3 : 0) + (with_a ? 2 : 0);
  PS_NEED(need);
  PSOBJ_Struct s = PS_TOP(0);
  if (PS_TYPE(s) != PST_STRING) return typecheck;
  float ax = 0, ay = 0, cx = 0, cy = 0;
  int32_t ch = 0;
  int at = 1;
  if (with_a) {
    if (!PS_IsNumber(PS_TOP(1)) || !PS_IsNumber(PS_TOP(2))) return typecheck;
    ay = PS_AsFloat(PS_TOP(1));
    ax = PS_AsFloat(PS_TOP(2));
    at = 3;
  }
  if (with_char) {
    if (PS_TYPE(PS_TOP(at)) != PST_INTEGER || !PS_IsNumber(PS_TOP(at + 1)) ||
        !PS_IsNumber(PS_TOP(at + 2)))
      return typecheck;
    ch = PS_TOP(at).value.i;
    cy = PS_AsFloat(PS_TOP(at + 1));
    cx = PS_AsFloat(PS_TOP(at + 2));
  }
  start_show();
  if (int e = PS_awidthshow(s.value.s, s.length, ch, cx, cy, ax, ay, trace)) return shown(e);
  PS_VSP -= need;
  move_to_current();
  return 0;
}

int op_ashow(exec_Trace_Struct *trace, PSOBJ_Struct *) { return awidthshow(trace, 0, 1); }
int op_widthshow(exec_Trace_Struct *trace, PSOBJ_Struct *) { return awidthshow(trace, 1, 0); }
int op_awidthshow(exec_Trace_Struct *trace, PSOBJ_Struct *) { return awidthshow(trace, 1, 1); }

// kshow and cshow: a string on a procedure; both are popped, the string
// copied (the procedure may change or show it).
static int string_and_proc(std::vector<uint8_t> *text, PSOBJ_Struct *proc) {
  PS_NEED(2);
  if (PS_TYPE(PS_TOP(0)) != PST_STRING || !PS_IsProcedure(PS_TOP(1))) return typecheck;
  const PSOBJ_Struct &s = PS_TOP(0);
  text->assign(s.value.s, s.value.s + s.length);
  *proc = PS_TOP(1);
  PS_VSP -= 2;
  return 0;
}

static int run_proc(const PSOBJ_Struct &proc, exec_Trace_Struct *trace) {
  return Execute_PS_Array(proc.value.a, proc.length, trace);
}

int op_kshow(exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  std::vector<uint8_t> text;
  PSOBJ_Struct proc;
  if (int e = string_and_proc(&text, &proc)) return e;
  int32_t n = (int32_t)text.size();
  if (n == 0) return 0;
  const uint8_t *own = text.data();
  start_show();
  if (int e = PS_show(own, 1, 1, nullptr, nullptr, 0, trace)) return loop_error(e, trace, obj);
  for (int32_t i = 1; i < n; i++) {
    PSOBJ_Struct a = PS_MakeInt(own[i - 1]), b = PS_MakeInt(own[i]);
    if (GPS_Push(&a) || GPS_Push(&b)) return loop_error(stackoverflow, trace, obj);
    if (int e = run_proc(proc, trace)) {
      PS_Signalled = 1;
      return e;
    }
    start_show();
    if (int e = PS_show(own + i, 1, 1, nullptr, nullptr, 0, trace))
      return loop_error(e, trace, obj);
  }
  move_to_current();
  return 0;
}

static int push_advance(int32_t code, float wx, float wy) {
  if (int e = GPS_PushI(code)) return e;
  if (int e = GPS_PushReal(wx)) return e;
  return GPS_PushReal(wy);
}

static int cshow_composite(exec_Trace_Struct *trace, PSOBJ_Struct *obj, const uint8_t *own,
                           int32_t n, const PSOBJ_Struct &proc) {
  FontID_Struct *f = GC.font_id;
  PS_Dict_Struct *font_dict = GC.font_dict, *root = GC.root_font;
  PS_Matrix fm = GC.font_matrix;
  PS_Dict_Struct *self = font_dict ? font_dict : f->font_dict;
  const PSOBJ_Struct enc = f->u.composite.encoding, fdep = f->u.composite.fdep_vector;
  int result = 0;
  int32_t pos = 0, fi = 0, code = -1;
  while (pos < n && !result) {
    code = -1;
    pos = Next_Comp_Glyph(f, own, n, pos, &fi, &code);
    if (code < 0) break;
    if (fi < 0 || fi >= enc.length || PS_TYPE(enc.value.a[fi]) != PST_INTEGER) continue;
    int32_t k = enc.value.a[fi].value.i;
    if (k < 0 || k >= fdep.length || PS_TYPE(fdep.value.a[k]) != PST_DICT) continue;
    if (PS_setfont(fdep.value.a[k].value.d)) continue;
    PS_Matrix m = fm;
    PS_concatmatrix(&m, &GC.font_matrix);
    GC.font_matrix = m;
    GC.root_font = self;
    float keep[2] = {GC.current_point[0], GC.current_point[1]}, wx = 0, wy = 0;
    uint8_t c = (uint8_t)code;
    start_show();
    int e = PS_show(&c, 1, 0, &wx, &wy, 0, trace);
    GC.current_point[0] = keep[0];
    GC.current_point[1] = keep[1];
    if (e) {
      result = loop_error(e, trace, obj);
      break;
    }
    if (int e2 = push_advance(code, wx, wy)) {
      result = loop_error(e2, trace, obj);
      break;
    }
    if (int e3 = run_proc(proc, trace)) {
      PS_Signalled = 1;
      result = e3;
    }
    GC.font_dict = font_dict;
    GC.font_id = f;
    GC.font_matrix = fm;
    GC.root_font = root;
  }
  GC.font_dict = font_dict;
  GC.font_id = f;
  GC.font_matrix = fm;
  GC.root_font = root;
  return result;
}

int op_cshow(exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  std::vector<uint8_t> text;
  PSOBJ_Struct proc;
  if (int e = string_and_proc(&text, &proc)) return e;
  int32_t n = (int32_t)text.size();
  const uint8_t *own = text.data();
  if (GC.font_id && GC.font_id->kind == FONT_COMPOSITE)
    return cshow_composite(trace, obj, own, n, proc);
  for (int32_t i = 0; i < n; i++) {
    float keep[2] = {GC.current_point[0], GC.current_point[1]}, wx = 0, wy = 0;
    start_show();
    int e = PS_show(own + i, 1, 0, &wx, &wy, 0, trace);
    GC.current_point[0] = keep[0];
    GC.current_point[1] = keep[1];
    if (e) return loop_error(e, trace, obj);
    if (int e2 = push_advance(own[i], wx, wy)) return loop_error(e2, trace, obj);
    if (int e3 = run_proc(proc, trace)) {
      PS_Signalled = 1;
      return e3;
    }
  }
  return 0;
}

// The descendant of each character of a composite string whose mapping
// keeps no state between characters (8/8, 1/7, 9/7), when every one is an
// outline font: the dictionaries in order, else false.
static bool outline_descendants(FontID_Struct *f, const uint8_t *s, int32_t n, std::vector<PS_Dict_Struct *> *out) {
  const auto &c = f->u.composite;
  if (c.fmap_type != 2 && c.fmap_type != 4 && c.fmap_type != 5) return false;
  static int32_t fid = 0;
  if (!fid) fid = PS_LookUp_Name("FID", 0);
  const PSOBJ_Struct &enc = c.encoding, &fdep = c.fdep_vector;
  for (int32_t pos = 0; pos < n;) {
    int32_t fi = -1, code = -1;
    pos = Next_Comp_Glyph(f, s, n, pos, &fi, &code);
    if (code < 0) return pos >= n;
    if (fi < 0 || fi >= enc.length || PS_TYPE(enc.value.a[fi]) != PST_INTEGER) return false;
    int32_t k = enc.value.a[fi].value.i;
    if (k < 0 || k >= fdep.length || PS_TYPE(fdep.value.a[k]) != PST_DICT) return false;
    PS_Dict_Struct *d = fdep.value.a[k].value.d;
    const PSOBJ_Struct *id = PS_dictvalue(d, fid);
    const FontID_Struct *record = id ? PS_FontRecord(*id) : nullptr;
    if (!record || record->kind != FONT_OUTLINE) return false;
    out->push_back(d);
  }
  return true;
}

// xyshow where the start-up code's procedure would show each glyph of an
// outline font and move by its pair of numbers: string numbers -> true,
// or the operands left and false for the procedure (procedure fonts,
// composite fonts of other mappings or descendants, a string of numbers, a
// list too short, no current point). The procedure measured each glyph
// before showing it (cshow) and ran a dozen operators a glyph, most of a
// pdftops page's time; the point moves as its currentpoint, moveto and
// rmoveto moved it. A composite font's character is shown as cshow hands
// it to the procedure: its descendant selected under the composite's
// matrix, its code as one byte.
int op_xyshow(exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  PS_NEED(2);
  PSOBJ_Struct s = PS_TOP(1), numbers = PS_TOP(0);
  FontID_Struct *f = GC.font_id;
  bool plain = PS_TYPE(s) == PST_STRING && PS_IsArray(numbers) && f && GC.path_count > 0 &&
               (f->kind == FONT_OUTLINE || f->kind == FONT_COMPOSITE);
  std::vector<PS_Dict_Struct *> descendants;
  if (plain && f->kind == FONT_COMPOSITE) plain = outline_descendants(f, s.value.s, s.length, &descendants);
  const int32_t characters = f && f->kind == FONT_COMPOSITE ? (int32_t)descendants.size() : s.length;
  plain = plain && numbers.length / 2 >= characters;
  for (int32_t i = 0; plain && i < 2 * characters; i++) plain = PS_IsNumber(numbers.value.a[i]);
  if (!plain) {
    PSOBJ_Struct no = PS_MakeBool(0);
    return GPS_Push(&no);
  }
  // Copied: a glyph's code may change the string or the numbers.
  std::vector<uint8_t> text(s.value.s, s.value.s + s.length);
  std::vector<float> moves((size_t)characters * 2);
  for (size_t i = 0; i < moves.size(); i++) moves[i] = PS_AsFloat(numbers.value.a[i]);
  PS_VSP -= 2;
  PS_Dict_Struct *font_dict = GC.font_dict, *root = GC.root_font;
  PS_Dict_Struct *self = font_dict ? font_dict : f->font_dict;
  const PS_Matrix fm = GC.font_matrix;
  int32_t pos = 0;
  for (int32_t i = 0; i < characters; i++) {
    if (GC.path_count == 0) return loop_error(nocurrentpoint, trace, obj);
    uint8_t code = text[i < s.length ? i : 0];
    if (!descendants.empty()) {
      int32_t fi = 0, c = 0;
      pos = Next_Comp_Glyph(f, text.data(), (int32_t)text.size(), pos, &fi, &c);
      code = (uint8_t)c;
      if (PS_setfont(descendants[i])) return loop_error(invalidfont, trace, obj);
      PS_Matrix m = fm;
      PS_concatmatrix(&m, &GC.font_matrix);
      GC.font_matrix = m;
      GC.root_font = self;
    }
    float x = GC.current_point[0], y = GC.current_point[1];
    PS_itransform(&GC.ctm, &x, &y);
    start_show();
    int e = PS_show(&code, 1, 1, nullptr, nullptr, 0, trace);
    if (!descendants.empty()) {
      GC.font_dict = font_dict;
      GC.font_id = f;
      GC.font_matrix = fm;
      GC.root_font = root;
      PS_Font_Changed = 1;
    }
    if (e) return loop_error(e, trace, obj);
    move_to_current();
    if (GC.path_count >= GC.path_capacity) return loop_error(limitcheck, trace, obj);
    PS_moveto(x, y, 0);
    PS_moveto(moves[2 * i], moves[2 * i + 1], 1);
  }
  PSOBJ_Struct yes = PS_MakeBool(1);
  return GPS_Push(&yes);
}

int op_stringwidth(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  PS_NEED(1);
  PSOBJ_Struct s = PS_TOP(0);
  if (PS_TYPE(s) != PST_STRING) return typecheck;
  float keep[2] = {GC.current_point[0], GC.current_point[1]}, wx = 0, wy = 0;
  start_show();
  int e = PS_show(s.value.s, s.length, 0, &wx, &wy, 0, trace);
  GC.current_point[0] = keep[0];
  GC.current_point[1] = keep[1];
  if (e) return shown(e);
  PS_VSP--;
  if (int e2 = GPS_PushReal(wx)) return e2;
  return GPS_PushReal(wy);
}

}  // namespace graph_ops
