// The Type 1 charstring interpreter: decrypts and runs charstrings into
// the current path, with flex as two curves and seac composed from two
// glyphs of the font. Hints are ignored. Faults in a charstring are
// reported and drawing goes on.
#include <stdio.h>
#include <string.h>

#include "charpath.h"
#include "charstring.h"
#include "exec.h"
#include "kernelcase.h"
#include "opstack.h"
#include "outline_internal.h"
#include "save.h"
#include "xrt.h"

namespace {

const int kStackSize = 128;
const int kFlexSize = 16;
// Subroutine calls and seac components together.
const int kNestMax = 10;

float stack[kStackSize];
int sp = 0;
int32_t lenIV = 4;
PSOBJ_Struct *Subrs = nullptr;
int32_t MaxSubrs = 0;
PSOBJ_Struct *OtherSubrs = nullptr;
int32_t MaxOtherSubrs = 0;
PS_Dict_Struct *CharStrings = nullptr;
PSOBJ_Struct StandardEncoding;
bool HaveStandardEncoding = false;
int32_t LSB = 0;
int In_Flex = 0;
int Flex_Points = 0;
float Flex_Point[kFlexSize][2];
int nesting = 0;
// Charstrings run nested for one glyph: subroutines that each call others
// several times would otherwise do exponential work within the depth cap.
const int32_t kCallMax = 4096;
int32_t Calls = 0;
// The operand stack below the glyph's own values (OtherSubr arguments and
// results): pop and the end of a flex never reach under it, into the
// operands of show or charpath.
int32_t Base = 0;
// A glyph whose OtherSubr ended with a stopping error draws no further.
bool Stopped = false;

void report(const char *text, int32_t value) {
  char n[16];
  snprintf(n, sizeof n, "%d", (int)value);
  message(text, n);
}

void push(float v) {
  if (sp < kStackSize)
    stack[sp++] = v;
  else
    report("WARNING: charpath operand stack full, number dropped: ", (int32_t)v);
}

// Commands with too few operands are skipped with the stack cleared.
bool need(int n, int code) {
  if (sp >= n) return true;
  report("WARNING: charpath too few operands for CS code: ", code);
  sp = 0;
  return false;
}

void record_flex(float dx, float dy) {
  if (Flex_Points < kFlexSize) {
    Flex_Point[Flex_Points][0] = dx;
    Flex_Point[Flex_Points][1] = dy;
  }
  Flex_Points++;
}

void move(float dx, float dy) {
  if (In_Flex)
    record_flex(dx, dy);
  else
    PS_moveto(dx, dy, 1);
}

void end_flex() {
  int n = Flex_Points < kFlexSize ? Flex_Points : kFlexSize;
  float(*p)[2] = Flex_Point;
  if (Flex_Points == 7) {
    for (int i = 1; i <= 3; i++) p[i][0] += p[i - 1][0], p[i][1] += p[i - 1][1];
    PS_curveto(p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1], 1);
    for (int i = 5; i <= 6; i++) p[i][0] += p[i - 1][0], p[i][1] += p[i - 1][1];
    PS_curveto(p[4][0], p[4][1], p[5][0], p[5][1], p[6][0], p[6][1], 1);
  } else {
    message("WARNING: Inconsistent Flex, Use straight line", "");
    // Only the points this flex recorded are drawn.
    int first = 0;
    if (n > 1) p[1][0] += p[0][0], p[1][1] += p[0][1], first = 1;
    for (int i = first; i < n && i <= 6; i++) PS_lineto(p[i][0], p[i][1], 1);
  }
  if (PS_VSP > Base) PS_VSP--;
  In_Flex = 0;
}

// A charstring number as an integer: NaN and values beyond the integer
// range (a div by zero gives infinity) never reach the conversion.
int32_t whole(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return 2147483520;
  if (v <= -2147483520.0f) return -2147483520;
  return (int32_t)v;
}

void callothersubr() {
  if (!need(2, CHS_CALLOTHERSUBR - CHS_ESC)) return;
  int32_t number = whole(stack[--sp]);
  int32_t n = whole(stack[--sp]);
  bool valid = MaxOtherSubrs < 1 ? number >= 0 && number < 4
                                 : number >= 0 && number < MaxOtherSubrs;
  if (!valid) {
    report("Illegal call of unexistant othersubr: ", number);
    return;
  }
  if (n < 0 || n > sp) {
    report("WARNING: charpath othersubr argument count beyond the stack: ", n);
    sp = 0;
    return;
  }
  if (PS_VSP + n > PS_VSTACK_LIMIT) {
    report("WARNING: charpath othersubr arguments do not fit: ", n);
    sp -= n;
    return;
  }
  for (int32_t i = 0; i < n; i++) PS_PushI(whole(stack[--sp]));
  switch (number) {
    case CHS_OTHER_FLEX_START:
      In_Flex = 1;
      Flex_Points = 0;
      return;
    case CHS_OTHER_FLEX_END:
      end_flex();
      return;
    case CHS_OTHER_FLEX_POINT:
    case CHS_OTHER_HINTS:
      return;
    default:
      break;
  }
  PSOBJ_Struct proc = OtherSubrs[number];
  if (!PS_IsProcedure(proc)) {
    report("Illegal call of unexistant othersubr: ", number);
    return;
  }
  int32_t depth = PS_Dict_Stack_Size;
  if (PS_begin(PS_systemdict) || PS_begin(currentFontDict)) {
    while (PS_Dict_Stack_Size > depth) PS_end();
    return;
  }
  int32_t given = PS_VSP - n;
  if (PS_CallbacksHalted()) {
    Stopped = true;
    while (PS_Dict_Stack_Size > depth) PS_end();
    return;
  }
  int e = Execute_PS_Array(proc.value.a, proc.length, nullptr);
  if (PS_CallbackEnd(given, e, nullptr, "OtherSubr") < 0) {
    Stopped = true;
  } else if (e) {
    PS_errorhandler(e, nullptr, &proc);
  }
  while (PS_Dict_Stack_Size > depth) PS_end();
}

void pop_result() {
  if (PS_VSP <= Base) {
    message("Font-ERROR: ", "Empty stack after OtherSubr");
    return;
  }
  PSOBJ_Struct o = PS_VStack[--PS_VSP];
  if (PS_TYPE(o) == PST_INTEGER)
    push((float)o.value.i);
  else if (PS_TYPE(o) == PST_REAL)
    push(o.value.f);
  else
    message("Font-ERROR: ", "invalid type returned by OtherSubr");
}

float run(const uint8_t *bytes, int32_t length);

// A charstring of the font run nested; its width is dropped.
void run_nested(const PSOBJ_Struct &s) {
  if (PS_TYPE(s) != PST_STRING) return;
  if (nesting >= kNestMax) {
    report("WARNING: charpath subroutines nest too deep: ", nesting);
    return;
  }
  if (++Calls > kCallMax) {
    if (Calls == kCallMax + 1) report("WARNING: charpath glyph runs too many subroutines: ", kCallMax);
    return;
  }
  nesting++;
  run(s.value.s, s.length);
  nesting--;
}

void seac() {
  if (!need(5, CHS_SEAC - CHS_ESC)) return;
  int32_t achar = whole(stack[sp - 1]), bchar = whole(stack[sp - 2]);
  float asb = stack[sp - 5], adx = stack[sp - 4], ady = stack[sp - 3];
  sp -= 5;
  float x = GC.current_point[0], y = GC.current_point[1];
  PS_itransform(&GC.ctm, &x, &y);
  x -= (float)LSB;
  PS_moveto(x, y, 0);
  float ax = x + adx - asb, ay = y + ady;
  const int32_t codes[2] = {bchar, achar};
  for (int i = 0; i < 2; i++) {
    int32_t code = codes[i];
    int32_t glyph = code >= 0 && code <= 255 ? Outline_GlyphName(StandardEncoding, (uint8_t)code)
                                             : NotdefID;
    if (glyph == NotdefID) {
      fprintf(stderr, "No character %d in Standard encoding\n", (int)code);
    } else if (PSOBJ_Struct *cs = PS_dictvalue(CharStrings, glyph)) {
      sp = 0;
      run_nested(*cs);
    } else {
      fprintf(stderr, "No seac refered character %s in font\n", PS_Name(glyph));
    }
    if (i == 0) PS_moveto(ax, ay, 0);
  }
}

// One escape command but sbw, which sets the width.
void escape(int op) {
  switch (op) {
    case CHS_DOTSECTION:
    case CHS_VSTEM3:
    case CHS_HSTEM3:
      sp = 0;
      break;
    case CHS_SEAC:
      seac();
      break;
    case CHS_DIV:
      if (!need(2, CHS_DIV - CHS_ESC)) break;
      stack[sp - 2] = stack[sp - 2] / stack[sp - 1];
      sp--;
      break;
    case CHS_CALLOTHERSUBR:
      callothersubr();
      break;
    case CHS_POP:
      pop_result();
      break;
    case CHS_SETCURRENTPOINT:
      if (need(2, CHS_SETCURRENTPOINT - CHS_ESC)) sp -= 2;
      break;
    default:
      report("WARNING: charpath unknown CS ESC code: ", op - CHS_ESC);
      break;
  }
}

// One charstring's run: the width its hsbw or sbw set.
struct Run {
  float width;
};
// What ends a run before its last byte: return, or an OtherSubr that stopped.
const int kRunEnds = 1;

int push_number(void *, CHS_Number n) {
  push(CHS_Value(n));
  return 0;
}

int command(void *user, int op, CHS_Cursor *) {
  Run *run = (Run *)user;
  float *s = stack;
  switch (op) {
    case CHS_HSTEM:
    case CHS_VSTEM:
      sp = 0;
      break;
    case CHS_VMOVETO:
      if (need(1, op)) move(0, s[0]);
      sp = 0;
      break;
    case CHS_RLINETO:
      if (need(2, op)) PS_lineto(s[0], s[1], 1);
      sp = 0;
      break;
    case CHS_HLINETO:
      if (need(1, op)) PS_lineto(s[0], 0, 1);
      sp = 0;
      break;
    case CHS_VLINETO:
      if (need(1, op)) PS_lineto(0, s[0], 1);
      sp = 0;
      break;
    case CHS_RRCURVETO:
      if (need(6, op))
        PS_curveto(s[0], s[1], s[0] + s[2], s[1] + s[3], s[0] + s[2] + s[4],
                   s[1] + s[3] + s[5], 1);
      sp = 0;
      break;
    case CHS_CLOSEPATH: {
      float x = GC.current_point[0], y = GC.current_point[1];
      PS_closepath();
      GC.current_point[0] = x;
      GC.current_point[1] = y;
      break;
    }
    case CHS_CALLSUBR: {
      if (!need(1, op)) break;
      int32_t index = whole(s[--sp]);
      if (index >= 0 && index < MaxSubrs)
        run_nested(Subrs[index]);
      else
        report("Illegal call of unexistant subroutine: ", index);
      break;
    }
    case CHS_RETURN:
      return kRunEnds;
    case CHS_SBW:
      if (need(4, CHS_SBW - CHS_ESC)) {
        run->width = s[2];
        LSB = whole(s[0]);
        PS_moveto((float)LSB, s[1], 1);
        // A measure needs no more: the width comes first in a glyph's program.
        if (PS_OutlineWidthOnly) return kRunEnds;
      }
      sp = 0;
      break;
    case CHS_HSBW:
      if (need(2, op)) {
        LSB = whole(s[0]);
        run->width = s[1];
        PS_moveto((float)LSB, 0, 1);
        if (PS_OutlineWidthOnly) return kRunEnds;
      }
      sp = 0;
      break;
    case CHS_ENDCHAR:
    case CHS_T1_CODE15:
      sp = 0;
      break;
    case CHS_RMOVETO:
      if (need(2, op)) move(s[0], s[1]);
      sp = 0;
      break;
    case CHS_HMOVETO:
      if (need(1, op)) move(s[0], 0);
      sp = 0;
      break;
    case CHS_VHCURVETO:
      if (need(4, op)) PS_curveto(0, s[0], s[1], s[0] + s[2], s[1] + s[3], s[0] + s[2], 1);
      sp = 0;
      break;
    case CHS_HVCURVETO:
      if (need(4, op)) PS_curveto(s[0], 0, s[0] + s[1], s[2], s[0] + s[1], s[2] + s[3], 1);
      sp = 0;
      break;
    default:
      if (op >= CHS_ESC)
        escape(op);
      else
        report("WARNING: charpath unknown CS code: ", op);
      break;
  }
  return Stopped ? kRunEnds : 0;
}

// A charstring deciphered with its own key (none with lenIV below 0).
float run(const uint8_t *bytes, int32_t length) {
  Run r = {0.0f};
  if (Stopped) return r.width;
  CHS_Cursor c;
  CHS_Open(&c, bytes, length > 0 ? (uint32_t)length : 0, lenIV, lenIV >= 0);
  const CHS_Walk walk = {CHS_TYPE1, push_number, command, &r};
  CHS_Run(&c, &walk);
  return r.width;
}

// Kept for the process: systemdict's own, never a name a page defined.
bool fetch_standard_encoding() {
  if (HaveStandardEncoding) return true;
  const PSOBJ_Struct *e = PS_dictvalue(PS_systemdict, PS_LookUp_Name("StandardEncoding", 0));
  if (!e || !PS_IsArray(*e)) return false;
  StandardEncoding = *e;
  HaveStandardEncoding = true;
  return true;
}

// Arrays of the Private dictionary: the elements and the count, or none.
void private_array(PS_Dict_Struct *priv, const char *key, PSOBJ_Struct **elements,
                   int32_t *count) {
  PSOBJ_Struct *v = PS_dictvalue(priv, PS_LookUp_Name(key, 0));
  *elements = nullptr;
  *count = 0;
  if (v && (PS_TYPE(*v) == PST_ARRAY || PS_TYPE(*v) == PST_PACKEDARRAY)) {
    *elements = v->value.a;
    *count = v->length;
  }
}

}  // namespace

float CharStringPath(const uint8_t *bytes, int32_t length) {
  Base = PS_VSP;
  float width = run(bytes, length);
  if (PS_VSP > Base) PS_VSP = Base;
  return width;
}

namespace {

int charpath_T1(PS_Dict_Struct *font, const PS_Matrix *m, const uint8_t *codes,
                int32_t count_or_name) {
  PSOBJ_Struct encoding;
  if (int e = Outline_Start(font, &CharStrings, &encoding)) return e;
  PSOBJ_Struct *priv = PS_dictvalue(font, PS_LookUp_Name("Private", 0));
  if (!priv) return Outline_BadFont("No Private");
  if (PS_TYPE(*priv) != PST_DICT) return Outline_BadFont("Invalid Private");
  PS_Matrix own;
  if (int e = Outline_Matrix(font, &m, &own)) return e;
  private_array(priv->value.d, "Subrs", &Subrs, &MaxSubrs);
  private_array(priv->value.d, "OtherSubrs", &OtherSubrs, &MaxOtherSubrs);
  if (!fetch_standard_encoding()) StandardEncoding = PS_MakeObj(PST_ARRAY);
  PSOBJ_Struct *iv = PS_dictvalue(priv->value.d, PS_LookUp_Name("lenIV", 0));
  lenIV = iv && PS_TYPE(*iv) == PST_INTEGER ? iv->value.i : 4;

  PS_Matrix saved_ctm = GC.ctm;
  PS_concatmatrix(&GC.ctm, m);
  int32_t count = codes ? count_or_name : 1;
  for (int32_t k = 0; k < count; k++) {
    int32_t glyph = codes ? Outline_GlyphName(encoding, codes[k]) : count_or_name;
    PSOBJ_Struct *charstring = PS_dictvalue(CharStrings, glyph);
    if (!charstring) continue;
    sp = 0;
    In_Flex = 0;
    nesting = 0;
    Calls = 0;
    LSB = 0;
    float start[2] = {GC.current_point[0], GC.current_point[1]};
    float x = start[0], y = start[1];
    PS_itransform(&saved_ctm, &x, &y);
    x += m->tx;
    y += m->ty;
    PS_transform(&saved_ctm, &x, &y);
    GC.current_point[0] = x;
    GC.current_point[1] = y;
    float width = 0.0f;
    Base = PS_VSP;
    if (PS_TYPE(*charstring) == PST_STRING) width = run(charstring->value.s, charstring->length);
    // What the glyph's OtherSubrs left stays with the glyph.
    if (PS_VSP > Base) PS_VSP = Base;
    if (Stopped) break;
    if (Metrics) width = GetMetricsWidth(glyph, width);
    GC.current_point[0] = start[0];
    GC.current_point[1] = start[1];
    PS_moveto(width, 0, 1);
  }
  GC.ctm = saved_ctm;
  return 0;
}

}  // namespace

int PS_charpath_T1(PS_Dict_Struct *font, const PS_Matrix *m, const uint8_t *codes,
                   int32_t count_or_name) {
  // The font's arrays and charstrings stay while its OtherSubrs run.
  PS_LevelHold hold;
  Stopped = false;
  int e = charpath_T1(font, m, codes, count_or_name);
  if (Stopped && !e) e = PS_CallbackStop;
  Stopped = false;
  return e;
}
