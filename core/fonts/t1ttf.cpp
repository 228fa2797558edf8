// Type 1 charstrings into quadratic TrueType outlines with stem tags.
#include "t1ttf.h"

#include <stdint.h>
#include <stdio.h>

#include "t1cs_pass.h"
#include "kernelcase.h"
#include "xrt.h"

// Runs Type 1 charstrings and collects the glyph in T1TTF as points, contour ends and stems.
// Process_CharString walks the bytes: glyph_number pushes operands on T1CS.stack, and
// glyph_command uses them to draw or to declare stems. Subroutines and the parts of accented
// characters run through the same function on the same state, so the caller clears it once per
// glyph with T1TTF_ClearGlyph. A point is tied to its stems the moment it is added, so only stems
// declared before it count.
T1TTF_Struct T1TTF;

namespace {

T1TTF_Struct &G = T1TTF;

// The first stem (from first to count - 1) with an edge within 1 unit of
// v: its index for the first edge, 512 plus it for the second, else -1.
template <class Hint>
int32_t find_edge(const Hint *hints, int32_t first, int32_t count, int32_t v) {
  // With a stem at 100 of width 20, v = 101 gives i and v = 119 gives 512 + i. The sums are in 64
  // bits so that extreme positions can't overflow.
  for (int32_t i = first; i < count && i < T1TTF_HINTS; i++) {
    int64_t d = (int64_t)v - hints[i].pos;
    if (d >= -1 && d <= 1) return i;
    int64_t e = (int64_t)v - ((int64_t)hints[i].pos + hints[i].width);
    if (e >= -1 && e <= 1) return T1TTF_HINTS + i;
  }
  return -1;
}

int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int32_t)v); }

// Edges in 64 bits: stems from a broken font may lie anywhere.
void align_to_zone(TTFHHint *h) {
  // Puts the stem's position on the edge that lies in a zone and gives that edge the zone's flat
  // side as control value. In a top zone of 700 to 715, a stem at 680 of width 20 becomes position
  // 700 with width -20, and 700 is looked up. In a bottom zone of -15 to 0, a stem at 20 of width
  // -20 becomes position 0 with width 20.
  int64_t p = h->pos, w = h->width;
  int64_t lower = w > 0 ? p : p + w, upper = w > 0 ? p + w : p;
  for (int32_t i = 0; i < G.Zones; i++) {
    const T1TTF_Zone &z = G.Zone[i];
    if (!z.top) {
      if (z.lower - G.BlueFuzz <= lower && lower <= z.upper + G.BlueFuzz) {
        h->cvt = LookUpCvt(z.upper);
        if (p != lower) {
          h->pos = clamp32(lower);
          h->width = clamp32(upper - lower);
        }
        return;
      }
    } else if (z.lower - G.BlueFuzz <= upper && upper <= z.upper + G.BlueFuzz) {
      h->cvt = LookUpCvt(z.lower);
      if (p != upper) {
        h->pos = clamp32(upper);
        h->width = clamp32(lower - upper);
      }
      return;
    }
  }
}

void add_hstem(float position, float width, bool align) {
  if (G.HHints >= T1TTF_HINTS) return;
  TTFHHint &h = HHint[G.HHints++];
  h.pos = iround(position);
  h.width = iround(width);
  h.cvt = -1;
  if (align) align_to_zone(&h);
}

void add_vstem(float position, float width) {
  if (G.VHints >= T1TTF_HINTS) return;
  TTFVHint &h = VHint[G.VHints++];
  // Stem positions count from the left sidebearing point: with a sidebearing of 50, a vstem at 20
  // lies at 70.
  h.pos = iround(G.VHShift + position);
  h.width = iround(width);
}

void close_contour() {
  // Adds an end only if points have come since the last one, so an empty path or a second call
  // changes nothing.
  if (G.PathLen > 0 && (G.SubPathes == 0 || G.EndPoints[G.SubPathes - 1] != G.PathLen - 1))
    G.EndPoints[G.SubPathes++] = G.PathLen - 1;
}

void move(float dx, float dy) {
  // Inside a flex the moves only shift the current point. No points are added until its end, where
  // a single one makes the flex a straight line.
  if (!G.In_Flex) close_contour();
  // The sidebearing counts for the first move only and is cleared below: a sidebearing of 50 and a
  // move by 10 start at 60.
  G.CurX += dx + G.LSB;
  G.CurY += dy;
  if (!G.In_Flex) AddPoint(1);
  G.LSB = 0;
}

void line(float dx, float dy) {
  G.CurX += dx;
  G.CurY += dy;
  AddPoint(2);
}

// Runs a seac part; a missing code or glyph is reported and skipped.
void seac_part(int32_t code) {
  PSOBJ_Struct *cs = CS_SeacGlyph(code);
  if (!cs) return;
  T1CS.sp = 0;
  if (!CS_Enter()) return;
  Process_CharString(cs->value.s, cs->length);
  CS_Leave();
}

void seac(float *s) {
  int32_t &sp = T1CS.sp;
  float asb = s[sp - 5], adx = s[sp - 4], ady = s[sp - 3];
  int32_t bchar = CS_Whole(s[sp - 2]), achar = CS_Whole(s[sp - 1]);
  sp -= 5;
  // Worked out before the parts run, because each part's own hsbw overwrites LSB and Width. With
  // LSB 50, asb 30 and adx 200 the accent starts from 220, and its own sidebearing of 30 brings it
  // to 250, which is 50 + 200.
  float ax = adx - asb + G.LSB, ay = ady, width = G.Width;
  seac_part(bchar);
  G.CurX = ax;
  G.CurY = ay;
  seac_part(achar);
  G.Width = width;
}

void callothersubr(float *s) {
  int32_t &sp = T1CS.sp;
  if (!CS_Need(2, "callothersubr")) return;
  int32_t number = CS_Whole(s[--sp]);
  int32_t n = CS_Whole(s[--sp]);
  T1CS.cop = n;
  bool known = number >= 0 && number < T1CS.MaxOtherSubrs;
  if (number < 0 || (!known && (T1CS.MaxOtherSubrs > 0 || number > CHS_OTHER_HINTS)))
    CS_Report("Illegal call of unexistant othersubr: ", number);
  if (number < 0 || (number > CHS_OTHER_HINTS && !known)) {
    sp += 2;  // the operands stay
    return;
  }
  if (!CS_PushArguments(s, n)) return;
  switch (number) {
    case CHS_OTHER_FLEX_END:
      AddPoint(2);
      // Of the usual three operands two remain for the pops and the setcurrentpoint that follow.
      if (PS_VSP > 0) PS_VSP--;
      G.In_Flex = 0;
      break;
    case CHS_OTHER_FLEX_START:
      G.In_Flex = 1;
      break;
    case CHS_OTHER_FLEX_POINT:
      break;
    case CHS_OTHER_HINTS:
      // Hint replacement: later points search only the stems declared from here on. The older
      // stems stay in the arrays because earlier points refer to them by index.
      G.BegHHints = G.HHints;
      G.BegVHints = G.VHints;
      break;
    default:
      CS_RunOtherSubr(number);
      break;
  }
}

void pop_result(float *s) {
  if (PS_VSP <= 0) {
    message("Font-ERROR: ", "Empty stack after OtherSubr");
    return;
  }
  PSOBJ_Struct o = PS_VStack[--PS_VSP];
  if (PS_TYPE(o) == PST_INTEGER) CS_Push(s, (float)o.value.i);
  else if (PS_TYPE(o) == PST_REAL) CS_Push(s, o.value.f);
  else message("Font-ERROR: ", "invalid type returned by OtherSubr");
}

void setcurrentpoint(float *s) {
  int32_t &sp = T1CS.sp;
  if (!CS_Need(2, "setcurrentpoint")) return;
  float x = s[sp - 2], y = s[sp - 1];
  sp -= 2;
  // The point is only checked, in whole units, and never moved; a difference is reported.
  if (iround(x) != iround(G.CurX) || iround(y) != iround(G.CurY)) {
    char text[128];
    snprintf(text, sizeof text, "%g,%g != %g,%g", x, y, G.CurX, G.CurY);
    message("Font-WARNING: Non-matched `setcurrentpoint' ", text);
  }
}

}  // namespace

// Clears what belongs to one glyph. Zones, BlueFuzz and Skewing belong to the font and stay.
void T1TTF_ClearGlyph(void) {
  G.PathLen = G.SubPathes = 0;
  G.CurX = G.CurY = G.LSB = G.Width = G.VHShift = 0;
  G.HHints = G.VHints = G.BegHHints = G.BegVHints = 0;
  G.In_Flex = 0;
  T1CS.sp = 0;
  T1CS.depth = 0;
  T1CS.calls = 0;
}

// The flag is 0 for a control point off the curve, 1 for the start of a contour and 2 for the end
// of a line or curve. Points beyond the array's room are dropped.
void AddPoint(int32_t flag) {
  if (G.PathLen >= T1TTF_POINTS) return;
  TTFPoint &p = G.Path[G.PathLen++];
  p.on = flag;
  p.x = iround(G.CurX + G.Skewing * G.CurY);
  p.y = iround(G.CurY);
  p.href = find_edge(HHint, G.BegHHints, G.HHints, p.y);
  // In a slanted font the points are shifted with their height and no longer lie on vertical
  // stems, so none is looked up.
  p.vref = G.Skewing == 0 ? find_edge(VHint, G.BegVHints, G.VHints, p.x) : -1;
}

// Replaces the cubic curve by two quadratic ones. Only their control points are stored, as
// TrueType implies the point halfway between. For x values 0, 40, 80, 100 the controls are 30 and
// 85, and their middle, 57.5, is where the cubic is at its half. AddPoint reads CurX and CurY, so
// these pass through the control points before the true end is set.
void AddCurve(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
  float x0 = G.CurX, y0 = G.CurY;
  float x1 = x0 + dx1, y1 = y0 + dy1;
  float x2 = x1 + dx2, y2 = y1 + dy2;
  float x3 = x2 + dx3, y3 = y2 + dy3;
  G.CurX = (x0 + 3 * x1) / 4;
  G.CurY = (y0 + 3 * y1) / 4;
  AddPoint(0);
  G.CurX = (3 * x2 + x3) / 4;
  G.CurY = (3 * y2 + y3) / 4;
  AddPoint(0);
  G.CurX = x3;
  G.CurY = y3;
  AddPoint(2);
}

namespace {

// What ends a glyph's charstring before its last byte: return, a full
// operand stack, or a path near its room.
const int kCharStringEnds = 1;

bool path_full() {
  // A single curve adds three points, so stopping this early means that no command runs past the
  // array.
  if (G.PathLen + 4 <= T1TTF_POINTS - 1) return false;
  message("ERROR MakeTTF: ", "Too many path points, truncate them");
  return true;
}

int glyph_number(void *, CHS_Number n) {
  return CS_Push(T1CS.stack, CHS_Value(n)) ? 0 : kCharStringEnds;
}

// An escape command: whether the stack is cleared after it.
bool glyph_escape(int op, float *s) {
  int32_t &sp = T1CS.sp;
  switch (op) {
    case CHS_DOTSECTION:
      return true;
    case CHS_VSTEM3:
    case CHS_HSTEM3: {
      const bool v = op == CHS_VSTEM3;
      if (!CS_Need(6, v ? "vstem3" : "hstem3")) return true;
      // The three stems go in together or not at all.
      if ((v ? G.VHints : G.HHints) >= T1TTF_HINTS - 2) return true;
      for (int k = 0; k < 3; k++) {
        float p = s[sp - 6 + 2 * k], w = s[sp - 5 + 2 * k];
        if (v) add_vstem(p, w);
        else add_hstem(p, w, false);
      }
      return true;
    }
    case CHS_SEAC:
      if (CS_Need(5, "seac")) seac(s);
      return true;
    case CHS_SBW:
      if (CS_Need(4, "sbw")) {
        // The operands are sidebearing x and y, then width x and y. The vertical width is ignored,
        // and the vertical sidebearing goes straight into the current point.
        G.Width = s[sp - 2];
        G.LSB = G.VHShift = s[sp - 4];
        G.CurY += s[sp - 3];
      }
      return true;
    case CHS_DIV:
      CS_Div(s);
      return false;
    case CHS_CALLOTHERSUBR:
      callothersubr(s);
      return false;
    case CHS_POP:
      pop_result(s);
      return false;
    case CHS_SETCURRENTPOINT:
      setcurrentpoint(s);
      return false;
    default:
      CS_Unknown(op);
      return false;
  }
}

int glyph_command(void *, int op, CHS_Cursor *) {
  float *s = T1CS.stack;
  int32_t &sp = T1CS.sp;
  // Most commands clear the operand stack. Calls, and those that leave a result for the next
  // command, must keep it.
  bool clear = true;
  switch (op) {
    case CHS_HSTEM:
      if (CS_Need(2, "hstem")) add_hstem(s[sp - 2], s[sp - 1], true);
      break;
    case CHS_VSTEM:
      if (CS_Need(2, "vstem")) add_vstem(s[sp - 2], s[sp - 1]);
      break;
    case CHS_RMOVETO:
      if (CS_Need(2, "rmoveto")) move(s[sp - 2], s[sp - 1]);
      break;
    case CHS_HMOVETO:
      if (CS_Need(1, "hmoveto")) move(s[sp - 1], 0);
      break;
    case CHS_VMOVETO:
      if (CS_Need(1, "vmoveto")) move(0, s[sp - 1]);
      break;
    case CHS_RLINETO:
      if (CS_Need(2, "rlineto")) line(s[sp - 2], s[sp - 1]);
      break;
    case CHS_HLINETO:
      if (CS_Need(1, "hlineto")) line(s[sp - 1], 0);
      break;
    case CHS_VLINETO:
      if (CS_Need(1, "vlineto")) line(0, s[sp - 1]);
      break;
    case CHS_RRCURVETO:
      if (CS_Need(6, "rrcurveto"))
        AddCurve(s[sp - 6], s[sp - 5], s[sp - 4], s[sp - 3], s[sp - 2], s[sp - 1]);
      break;
    case CHS_VHCURVETO:
      if (CS_Need(4, "vhcurveto")) AddCurve(0, s[sp - 4], s[sp - 3], s[sp - 2], s[sp - 1], 0);
      break;
    case CHS_HVCURVETO:
      if (CS_Need(4, "hvcurveto")) AddCurve(s[sp - 4], 0, s[sp - 3], s[sp - 2], 0, s[sp - 1]);
      break;
    // Ends no contour here: the next move or endchar does.
    case CHS_CLOSEPATH:
    case CHS_T1_CODE15:
      break;
    case CHS_ENDCHAR:
      close_contour();
      break;
    case CHS_HSBW:
      if (CS_Need(2, "hsbw")) {
        G.Width = s[sp - 1];
        G.LSB = G.VHShift = s[sp - 2];
      }
      break;
    case CHS_CALLSUBR: {
      clear = false;
      PSOBJ_Struct *subr = CS_Subr(s, "Illegal call of unexistant subroutine: ");
      if (!subr) break;
      subr->type |= T1CS_USED;
      if (PS_TYPE(*subr) != PST_STRING || !CS_Enter()) break;
      int32_t number = (int32_t)(subr - T1CS.Subrs);
      if (Trace & 8) fprintf(stderr, "{%d:", (int)number);
      Process_CharString(subr->value.s, subr->length);
      if (Trace & 8) fputs("}", stderr);
      CS_Leave();
      break;
    }
    case CHS_RETURN:
      // Ends only the current walk: the result of a nested Process_CharString isn't passed on, so
      // the caller's charstring continues. A full path stops the caller too, as it is tested again
      // below after each command.
      return kCharStringEnds;
    default:
      if (op >= CHS_ESC) {
        clear = glyph_escape(op, s);
      } else {
        clear = false;
        CS_Unknown(op);
      }
      break;
  }
  if (clear) sp = 0;
  return path_full() ? kCharStringEnds : 0;
}

}  // namespace

// Returns the advance width rounded to whole units. It clears nothing beforehand, which is what
// lets subroutines and accent parts continue the same outline.
int32_t Process_CharString(const uint8_t *bytes, int32_t length) {
  // An escape byte at the very end clears the stack as a command does.
  if (!path_full() && CS_Walk(bytes, length, glyph_number, glyph_command, nullptr) == CHS_CUT_ESCAPE)
    T1CS.sp = 0;
  return iround(G.Width);
}
