// The Type 2 charstring interpreter with its three sinks (glyph box, text
// trace, Type 1 charstring) and the conversion of a CFF font to Type 1.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cff.h"
#include "cff_internal.h"
#include "charstring.h"
#include "xrt.h"

// Runs a glyph's Type 2 charstring once and turns it into a box, a printed trace or Type 1 bytes,
// whichever st->mode selects. CHS_Run feeds numbers to t2_number and operators to t2_command,
// which pass points, stems and masks on to the CFF_ sinks. For Type 1, the T1_ emitters append to
// this one shared buffer, T1_To_Subr cuts pieces off its end into Subrs, and CFF_to_T1 copies each
// finished glyph out. The next T1_Start overwrites the bytes, so only one charstring can be under
// construction at a time.
uint8_t T1_CS_Buf[T1_CS_ROOM];
uint32_t T1_CS_Ptr;
// Sticky: set by the first byte that did not fit and cleared only by T1_Start, even if T1_To_Subr
// frees space in between. A set flag means the charstring has a gap and must be dropped.
int32_t T1_CS_Full;

static const uint8_t lead_bytes[4] = {'T', 'V', 'X', ':'};

// Messages and the trace number an escape command 100 and up.
static int shown(int op) { return op >= CHS_ESC ? op - CHS_ESC + 100 : op; }

/* ---- Type 1 emitters -------------------------------------------------------- */

void T1_Start(void) {
  T1_CS_Ptr = 0;
  T1_CS_Full = 0;
}

void T1_Byte(int byte) {
  // A full buffer drops the byte and reports it once. The emitters return nothing, so callers
  // learn of it from T1_CS_Full.
  if (T1_CS_Ptr >= T1_CS_ROOM) {
    if (!T1_CS_Full) fprintf(stderr, "error: T1_CS_Buf full (%d bytes)\n", T1_CS_ROOM - 1);
    T1_CS_Full = 1;
    return;
  }
  T1_CS_Buf[T1_CS_Ptr++] = (uint8_t)byte;
}

static void t1_bytes(const uint8_t *bytes, int n) {
  for (int i = 0; i < n; i++) T1_Byte(bytes[i]);
}

void T1_Cmd(int op) {
  uint8_t bytes[2];
  t1_bytes(bytes, CHS_PutOp(bytes, op));
}

void T1_Int(int32_t v) {
  uint8_t bytes[CHS_NUMBER_ROOM];
  t1_bytes(bytes, CHS_PutNumber(bytes, v, CHS_TYPE1));
}

static void rounded_warning(const char *context, float v, int32_t result) {
  char line[128];
  snprintf(line, sizeof line, "Rounded value (%s): %g -> %d\n", context, v, result);
  message("CFF_WARNING: ", line);
}

void T1_Real(float v, const char *context) {
  int32_t t = cff_to_int(v);
  T1_Int(t);
  // Converting back to float shows whether a fraction was lost. Contexts that begin with "stem"
  // stay silent, while "char width" and "flex fd" are reported.
  if ((float)t != v && strncmp(context, "stem", 4) != 0) rounded_warning(context, v, t);
}

void T1_End(void) {}

// Joins the lead bytes and two pieces into one owned copy; the second piece lets CFF_to_T1 put
// hsbw, written last, ahead of the body. On a failed allocation it frees whichever block it got
// and returns null.
static T1_Charstring *new_node(int32_t number, const uint8_t *bytes, uint32_t n,
                               const uint8_t *more, uint32_t m) {
  T1_Charstring *node = (T1_Charstring *)_xmalloc(sizeof(T1_Charstring), "CFF");
  uint8_t *copy = (uint8_t *)_xmalloc(4 + n + m, "CFF");
  if (!node || !copy) {
    cff_free(node);
    cff_free(copy);
    return nullptr;
  }
  memcpy(copy, lead_bytes, 4);
  memcpy(copy + 4, bytes, n);
  // T1_To_Subr passes null with a length of 0 for the second piece, and memcpy must not be given a
  // null pointer.
  if (m) memcpy(copy + 4 + n, more, m);
  node->next = nullptr;
  node->number = number;
  node->length = 4 + n + m;
  node->bytes = copy;
  return node;
}

// Ends the bytes from start onward with a return, removes them from the buffer and yields the
// number of a Subr that holds them. Equal bodies share one Subr, so repeated hint sets cost
// nothing extra.
int32_t T1_To_Subr(CFF_Scan_State *st, uint32_t start) {
  T1_Cmd(CHS_RETURN);
  // Keeps the unsigned length below from wrapping around.
  if (start > T1_CS_Ptr) start = T1_CS_Ptr;
  const uint8_t *bytes = T1_CS_Buf + start;
  uint32_t n = T1_CS_Ptr - start;
  // Only the write position moves back. The bytes stay intact until the next T1_Byte, so the
  // comparison and the copy below can still read them.
  T1_CS_Ptr = start;
  for (T1_Charstring *s = st->T1Subrs; s; s = s->next)
    if (s->length == 4 + n && memcmp(s->bytes + 4, bytes, n) == 0) return s->number;
  // New Subrs go to the head of the list, so the head holds the highest number and the next one is
  // that plus 1, starting at 0.
  int32_t number = st->T1Subrs ? st->T1Subrs->number + 1 : 0;
  T1_Charstring *node = new_node(number, bytes, n, nullptr, 0);
  if (!node) {
    // The run is not stopped here: the caller still gets a number it can write, and CFF_to_T1
    // finds st->error once the glyph is done.
    st->error = FONT_VMERROR;
    return 3;  // the Subr that only returns
  }
  node->next = st->T1Subrs;
  st->T1Subrs = node;
  return number;
}

static void free_list(T1_Charstring *node) {
  while (node) {
    T1_Charstring *next = node->next;
    cff_free(node->bytes);
    cff_free(node);
    node = next;
  }
}

void CFF_Free_T1Subrs(CFF_Scan_State *st) {
  free_list(st->T1Subrs);
  free_list(st->T1Glyphs);
  // Cleared pointers make a second call harmless; CFF_to_T1 calls this both before it starts and
  // when it fails.
  st->T1Subrs = st->T1Glyphs = nullptr;
}

/* ---- Sinks ------------------------------------------------------------------- */

/* Type 1 output places every point at its rounded absolute position and
 * writes the difference to the previous written point, so rounding never
 * adds up along a contour. */
static int32_t round_coord(float v, const char *context) {
  // Kept well inside 32 bits, so the difference of two points fits too.
  const double limit = 1e9;
  // Half a unit is added away from zero, so 2.5 gives 3 and -2.5 gives -3. Two points at opposite
  // limits differ by 2,000,000,000, still below 2,147,483,647.
  double w = v < 0 ? (double)v - 0.5 : (double)v + 0.5;
  int32_t r = cff_to_int(w < -limit ? -limit : (w > limit ? limit : w));
  if ((float)r != v && context) rounded_warning(context, v, r);
  return r;
}

// Yields the step from the last written point (ex, ey) to the rounded current point, then makes
// that the last written point. Three moves of 0.4 reach 0.4, 0.8 and 1.2, which round to 0, 1 and
// 1, so the steps are 0, 1 and 0. Call it once per written point, after CFF_Point.
static void t1_target(CFF_Scan_State *st, const char *context, int32_t *dx, int32_t *dy) {
  int32_t rx = round_coord(st->x, context), ry = round_coord(st->y, context);
  *dx = rx - st->ex;
  *dy = ry - st->ey;
  st->ex = rx;
  st->ey = ry;
}

/* A move or line to the current point: the vertical, horizontal or general
 * form of the operator by the whole-unit step. */
static void t1_step(CFF_Scan_State *st, const char *context, int vop, int hop, int rop) {
  int32_t ix, iy;
  t1_target(st, context, &ix, &iy);
  // A step that rounds to 0,0 also lands here and is written as 0 with the vertical operator, so
  // the move or line is not lost.
  if (ix == 0) {
    T1_Int(iy);
    T1_Cmd(vop);
  } else if (iy == 0) {
    T1_Int(ix);
    T1_Cmd(hop);
  } else {
    T1_Int(ix);
    T1_Int(iy);
    T1_Cmd(rop);
  }
}

// Advances the current point and widens the box in all three modes. Curves send their control
// points through here too, so the box encloses those and not just the drawn outline.
void CFF_Point(CFF_Scan_State *st, float dx, float dy) {
  st->x = cff_to_float((double)st->x + dx);
  st->y = cff_to_float((double)st->y + dy);
  if (st->x < st->xMin) st->xMin = st->x;
  if (st->y < st->yMin) st->yMin = st->y;
  if (st->x > st->xMax) st->xMax = st->x;
  if (st->y > st->yMax) st->yMax = st->y;
  if (st->mode == CFF_MODE_TRACE) printf("%g %g ", st->x, st->y);
}

void CFF_Move(CFF_Scan_State *st, float dx, float dy) {
  // Type 2 closes a contour implicitly, but Type 1 needs closepath. It is written before each move
  // except the first; t2_endchar closes the last contour.
  if (st->mode == CFF_MODE_TYPE1 && st->nMoves > 0) T1_Cmd(CHS_CLOSEPATH);
  CFF_Point(st, dx, dy);
  st->nMoves++;
  if (st->mode == CFF_MODE_TRACE) printf("m\n");
  if (st->mode != CFF_MODE_TYPE1) return;
  t1_step(st, "move", CHS_VMOVETO, CHS_HMOVETO, CHS_RMOVETO);
}

void CFF_Line(CFF_Scan_State *st, float dx, float dy) {
  CFF_Point(st, dx, dy);
  if (st->mode == CFF_MODE_TRACE) printf("l\n");
  if (st->mode != CFF_MODE_TYPE1) return;
  t1_step(st, "line", CHS_VLINETO, CHS_HLINETO, CHS_RLINETO);
}

void CFF_Curve(CFF_Scan_State *st, float dxa, float dya, float dxb, float dyb, float dxc,
               float dyc) {
  int32_t d[6];
  // Each point needs its CFF_Point and t1_target pair before the next one starts, because
  // t1_target reads the current point from st.
  CFF_Point(st, dxa, dya);
  if (st->mode == CFF_MODE_TYPE1) t1_target(st, "curve", &d[0], &d[1]);
  CFF_Point(st, dxb, dyb);
  if (st->mode == CFF_MODE_TYPE1) t1_target(st, "curve", &d[2], &d[3]);
  CFF_Point(st, dxc, dyc);
  if (st->mode == CFF_MODE_TRACE) printf("c\n");
  if (st->mode != CFF_MODE_TYPE1) return;
  t1_target(st, "curve", &d[4], &d[5]);
  // Three steps without horizontal movement collapse into one vertical line of their sum: 10, 20
  // and 5 become 35 vlineto. The next branch does the same for horizontal curves.
  if (d[0] == 0 && d[2] == 0 && d[4] == 0) {
    T1_Int(d[1] + d[3] + d[5]);
    T1_Cmd(CHS_VLINETO);
  } else if (d[1] == 0 && d[3] == 0 && d[5] == 0) {
    T1_Int(d[0] + d[2] + d[4]);
    T1_Cmd(CHS_HLINETO);
  } else if (d[1] == 0 && d[4] == 0) {
    T1_Int(d[0]);
    T1_Int(d[2]);
    T1_Int(d[3]);
    T1_Int(d[5]);
    T1_Cmd(CHS_HVCURVETO);
  } else if (d[0] == 0 && d[5] == 0) {
    T1_Int(d[1]);
    T1_Int(d[2]);
    T1_Int(d[3]);
    T1_Int(d[4]);
    T1_Cmd(CHS_VHCURVETO);
  } else {
    for (int i = 0; i < 6; i++) T1_Int(d[i]);
    T1_Cmd(CHS_RRCURVETO);
  }
}

void CFF_Flex(CFF_Scan_State *st, const float d[12], float fd, int op) {
  // The box and the trace need only the six points, so the Type 1 conditions below do not apply to
  // them.
  if (st->mode != CFF_MODE_TYPE1) {
    for (int i = 0; i < 12; i += 2) CFF_Point(st, d[i], d[i + 1]);
    if (st->mode == CFF_MODE_TRACE) printf("%g flex (%d)\n", fd, shown(op));
    return;
  }
  float dx = 0, dy = 0;
  for (int i = 0; i < 12; i += 2) {
    dx += d[i];
    dy += d[i + 1];
  }
  int flex = 0;
  if (dy != 0 && dx == 0)
    flex = d[0] + d[2] + d[4] <= 20;
  else if (dy == 0)
    flex = d[1] + d[3] + d[5] <= 20;
  // A flex that ends off both axes, such as dx 100 and dy 5, leaves flex at 0 and goes out as two
  // ordinary curves.
  if (!flex) {
    fprintf(stderr,
            "The flex %g,%g %g,%g %g,%g %g,%g %g,%g %g,%g (d=%g,%g) will be curve\n",
            d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], dx, dy);
    CFF_Curve(st, d[0], d[1], d[2], d[3], d[4], d[5]);
    CFF_Curve(st, d[6], d[7], d[8], d[9], d[10], d[11]);
    return;
  }
  // The reference point and the six flex points, each rounded absolute.
  float sx = st->x, sy = st->y;
  // The reference point lies half the total step from the start, with the half cut to a whole
  // number: dx 101 adds 50. From here px and py track the last written point, while st->ex and
  // st->ey still hold the start.
  int32_t px = round_coord(sx + truncf(dx / 2), "flex");
  int32_t py = round_coord(sy + truncf(dy / 2), "flex");
  T1_Int(CHS_SUBR_FLEX_START);
  T1_Cmd(CHS_CALLSUBR);
  T1_Int(px - st->ex);
  T1_Int(py - st->ey);
  T1_Cmd(CHS_RMOVETO);
  T1_Int(CHS_SUBR_FLEX_POINT);
  T1_Cmd(CHS_CALLSUBR);
  float ax = sx, ay = sy;
  // Each of the six points is measured from the one before, the first from the reference point.
  // With the reference move that makes seven rmoveto, each followed by a call of the flex point
  // Subr, which collects the point instead of starting a contour.
  for (int k = 0; k < 12; k += 2) {
    ax += d[k];
    ay += d[k + 1];
    int32_t rx = round_coord(ax, "flex"), ry = round_coord(ay, "flex");
    T1_Int(rx - px);
    T1_Int(ry - py);
    T1_Cmd(CHS_RMOVETO);
    T1_Int(CHS_SUBR_FLEX_POINT);
    T1_Cmd(CHS_CALLSUBR);
    px = rx;
    py = ry;
  }
  // Only now does the state catch up: the current point takes the whole step, and ex, ey take the
  // last flex point, so the next operator is measured from there.
  CFF_Point(st, dx, dy);
  st->ex = px;
  st->ey = py;
  // The flex end Subr takes three operands: the depth, then the end point in absolute coordinates.
  // This matches the 3 that standard_subrs writes into Subr 0.
  T1_Real(fd, "flex fd");
  T1_Int(px);
  T1_Int(py);
  T1_Int(CHS_SUBR_FLEX_END);
  T1_Cmd(CHS_CALLSUBR);
  st->nFlex++;
}

void CFF_NewStem(CFF_Scan_State *st, int32_t stem, int op) {
  const CFF_Stem *s = &st->stems[stem];
  if (st->mode == CFF_MODE_TRACE) {
    printf("%g %g %s (%d)\n", s->first, s->second, s->vertical ? "vstem" : "hstem", op);
  } else if (st->mode == CFF_MODE_TYPE1 && (op == CHS_HSTEM || op == CHS_VSTEM)) {
    T1_Real(s->first, "stem base");
    // The stem array keeps both edges, while Type 1 wants base and width.
    T1_Real(s->second - s->first, "stem width");
    T1_Cmd(op);
  }
}

void CFF_HintMask(CFF_Scan_State *st, const uint8_t *mask, int op) {
  int bytes = (st->nStems + 7) / 8;
  if (st->mode == CFF_MODE_TRACE) {
    printf("HintMask(%d): ", op);
    for (int i = 0; i < bytes; i++) printf("%x ", mask[i]);
    printf("\n");
  }
  if (st->mode != CFF_MODE_TYPE1) return;
  // The selected stems are written at the end of the glyph under construction, then cut off again
  // by T1_To_Subr, which leaves just the call in the glyph.
  uint32_t start = T1_CS_Ptr;
  for (int32_t s = 0; s < st->nStems; s++) {
    // Stem 0 is the top bit of the first byte. Stem 9 is tested in mask[1] with 0x80 >> 1, that is
    // 0x40.
    if (!(mask[s >> 3] & (0x80 >> (s & 7)))) continue;
    T1_Real(st->stems[s].first, "stem base");
    T1_Real(st->stems[s].second - st->stems[s].first, "stem width");
    T1_Cmd(st->stems[s].vertical ? CHS_VSTEM : CHS_HSTEM);
  }
  int32_t k = T1_To_Subr(st, start);
  // The Subr number stays on the stack as operand for the hint replacement Subr, which finally
  // calls it.
  T1_Int(k);
  T1_Int(CHS_SUBR_HINTS);
  T1_Cmd(CHS_CALLSUBR);
  st->nHintReplace++;
}

/* ---- Interpreter ------------------------------------------------------------ */

static int32_t subr_bias(uint32_t count) {
  // The bias lets small operands of both signs reach all Subrs: with 100 Subrs, operand -107 means
  // index 0 and -8 means index 99.
  if (count < 1240) return 107;
  if (count < 33900) return 1131;
  return 32768;
}

// The running glyph's Private values and local Subrs.
static const CFF_Scan_Font *glyph_private(const CFF_Scan_State *st, int32_t font) {
  const CFF_Scan_Font *f = &st->Fonts[font];
  // An fd outside the FD array selects the font itself, so the result is not null.
  return st->fd >= 0 && st->fd < f->nFDs ? &f->FDs[st->fd] : f;
}

// Resets what belongs to one glyph. st->fd must be set first, as the default width and the local
// Subr bias come from it; run_glyph sets mode and nMoves itself.
void CFF_Scan_GlyphInit(CFF_Scan_State *st, int32_t font) {
  // The box starts inside out so that the first point can set both sides. If no point arrives,
  // finish_glyph recognises the reversed box.
  st->xMin = st->yMin = 10000;
  st->xMax = st->yMax = -10000;
  st->sp = 0;
  st->nStems = 0;
  st->width = glyph_private(st, font)->defaultWidthX;
  st->x = st->y = 0;
  st->ex = st->ey = 0;
  st->depth = 0;
  st->gbias = subr_bias(st->GSubrs ? st->GSubrs->count : 0);
  const CFF_Index *local = glyph_private(st, font)->SubrsIndex;
  st->lbias = local ? subr_bias(local->count) : 107;
}

static int bound(CFF_Scan_State *st, const char *what) {
  fprintf(stderr, "CFF_Scan_Error: %s\n", what);
  st->error = FONT_RANGECHECK;
  return -1;
}

/* The first operand is the advance width when the operator finds one more
 * operand than it takes. */
static void take_width(CFF_Scan_State *st, int32_t font, int cond) {
  if (!cond || st->sp < 1) return;
  st->width = cff_to_float((double)glyph_private(st, font)->nominalWidthX + st->stack[0]);
  // Moves the remaining operands down so that they start at stack[0] again. With 20 5 7 before
  // rmoveto, 20 goes into the width and 5 7 remain.
  memmove(st->stack, st->stack + 1, (st->sp - 1) * sizeof(float));
  st->sp--;
}

static int add_stems(CFF_Scan_State *st, int vertical, int op) {
  // Each stem starts from the far edge of the one before, counted from 0 at every operator: 10 20
  // 30 5 gives stems 10 to 30 and 60 to 65.
  float edge = 0;
  for (int32_t i = 0; i + 1 < st->sp; i += 2) {
    // The limit protects st->stems and also bounds nStems, from which the mask length and the mask
    // loop follow.
    if (st->nStems >= CFF_STEMS) return bound(st, "too many stems");
    CFF_Stem *s = &st->stems[st->nStems];
    s->vertical = vertical;
    s->first = cff_to_float((double)edge + st->stack[i]);
    s->second = cff_to_float((double)s->first + st->stack[i + 1]);
    edge = s->second;
    CFF_NewStem(st, st->nStems++, op);
  }
  return 0;
}

static void underflow(CFF_Scan_State *st, int op) {
  fprintf(stderr, "\nCFF_Scan_ERROR: stack underflow at <%d>\n", shown(op));
  // Underflow is not fatal: the operands are dropped, st->error stays as it was, and the run
  // continues with the next operator.
  st->sp = 0;
}

static void unknown_op(CFF_Scan_State *st, int op) {
  fprintf(stderr, "\n");
  for (int32_t i = 0; i < st->sp; i++) fprintf(stderr, "%g ", st->stack[i]);
  fprintf(stderr, "<%d> %% UNKNOWN CODE.\n", shown(op));
  st->sp = 0;
}

static void roll(CFF_Scan_State *st) {
  if (st->sp < 2) {
    fprintf(stderr, "\nCFF_Scan_ERROR: stack underflow in roll\n");
    return;
  }
  // The shift j lies on top, the count n beneath it; both are removed before n is compared with
  // what is left.
  int32_t j = cff_to_int(st->stack[--st->sp]);
  int32_t n = cff_to_int(st->stack[--st->sp]);
  if (n > st->sp) {
    fprintf(stderr, "\nCFF_Scan_ERROR: stack underflow in %d %d roll\n", n, j);
    return;
  }
  if (st->sp + n >= CFF_STACK) {
    fprintf(stderr, "\nCFF_Scan_ERROR: stack overflow in %d %d roll\n", n, j);
    return;
  }
  // Must come before j % n, which would divide by zero for n = 0.
  if (n <= 0) return;
  float *top = st->stack + st->sp - n;
  float old[CFF_STACK];
  memcpy(old, top, n * sizeof(float));
  int32_t shift = j % n;
  // For a b c with n = 3 and j = 1, slot 0 takes old[2], giving c a b; j = -1 gives b c a. The
  // second modulo keeps the index from going negative.
  for (int32_t i = 0; i < n; i++) top[i] = old[((i - shift) % n + n) % n];
}

static int32_t cs_int(float v) { return cff_to_int(v); }

// The mode test matters because the flag may still be set from an earlier Type 1 run while a box
// or trace is being made.
static int t1_full(const CFF_Scan_State *st) { return st->mode == CFF_MODE_TYPE1 && T1_CS_Full; }

namespace {

// One charstring's run: the state and the font whose Private values and
// local Subrs the glyph uses.
struct T2Run {
  CFF_Scan_State *st;
  int32_t font;
  const CFF_Scan_Font *f;
};
// How a run ends before its last byte; CFF_Scan_ answers 1 for the end or
// return, 0 for endchar, -1 for a bound. After exch alone the Type 1
// buffer goes unchecked (kUnchecked).
enum { kReturn = 1,
       kEndchar,
       kFailed,
       // Used only between t2_arith and t2_command, which turns it into 0 so that the run goes on.
       kUnchecked };

int failed(CFF_Scan_State *st, const char *what) {
  bound(st, what);
  return kFailed;
}

int t2_number(void *user, CHS_Number n) {
  CFF_Scan_State *st = ((T2Run *)user)->st;
  if (st->sp >= CFF_STACK) return failed(st, "operand stack overflow");
  st->stack[st->sp++] = CHS_Value(n);
  return 0;
}

// The arithmetic and storage escapes: 0, kFailed or kUnchecked.
int t2_arith(CFF_Scan_State *st, int op) {
  float *s = st->stack;
  int32_t sp = st->sp;
  switch (op) {
    case CHS_AND:
    case CHS_OR:
    case CHS_ADD:
    case CHS_SUB:
    case CHS_DIV:
    case CHS_MUL:
    case CHS_EQ:
    case CHS_EXCH: {
      if (sp < 2) {
        underflow(st, op);
        break;
      }
      // c is the top operand and a the one below, so 7 2 sub gives 5.
      float a = s[sp - 2], c = s[sp - 1], r;
      switch (op) {
        case CHS_AND: r = (a != 0 && c != 0) ? 1.0f : 0.0f; break;
        case CHS_OR: r = (a != 0 || c != 0) ? 1.0f : 0.0f; break;
        case CHS_ADD: r = cff_to_float((double)a + c); break;
        case CHS_SUB: r = cff_to_float((double)a - c); break;
        // Division by zero yields 0, and so does the root of a negative number below; neither
        // stops the run.
        case CHS_DIV: r = c != 0 ? cff_to_float((double)a / c) : 0.0f; break;
        case CHS_MUL: r = cff_to_float((double)a * c); break;
        case CHS_EQ: r = a == c ? 1.0f : 0.0f; break;
        default:  // exch
          s[sp - 2] = c;
          s[sp - 1] = a;
          return kUnchecked;
      }
      s[sp - 2] = r;
      st->sp = sp - 1;
      break;
    }
    case CHS_NOT:
    case CHS_ABS:
    case CHS_SQRT:
    case CHS_DROP:
    case CHS_DUP:
    case CHS_GET: {
      if (sp < 1) {
        underflow(st, op);
        break;
      }
      float a = s[sp - 1];
      if (op == CHS_NOT) s[sp - 1] = a != 0 ? 0.0f : 1.0f;
      if (op == CHS_ABS) s[sp - 1] = fabsf(a);
      if (op == CHS_SQRT) s[sp - 1] = a > 0 ? sqrtf(a) : 0.0f;
      if (op == CHS_DROP) st->sp--;
      if (op == CHS_DUP) {
        if (sp >= CFF_STACK) return failed(st, "operand stack overflow");
        s[st->sp++] = a;
      }
      if (op == CHS_GET) {
        int32_t k = cs_int(a);
        if (k < 0 || k >= CFF_TRANSIENT) {
          fprintf(stderr, "CFF_Scan_ERROR: get index %d out of range\n", k);
          s[sp - 1] = 0;
        } else {
          s[sp - 1] = st->transient[k];
        }
      }
      break;
    }
    case CHS_PUT: {
      if (sp < 2) {
        underflow(st, op);
        break;
      }
      // The index is on top and the value below it. Both are removed even if the index is out of
      // range and nothing is stored.
      int32_t k = cs_int(s[sp - 1]);
      if (k < 0 || k >= CFF_TRANSIENT)
        fprintf(stderr, "CFF_Scan_ERROR: put index %d out of range\n", k);
      else
        st->transient[k] = s[sp - 2];
      st->sp = sp - 2;
      break;
    }
    case CHS_IFELSE:
      if (sp < 4) {
        underflow(st, op);
        break;
      }
      // Keeps the first of four operands unless the third exceeds the fourth: 10 20 1 2 leaves 10,
      // and 10 20 2 1 leaves 20.
      s[sp - 4] = s[sp - 2] > s[sp - 1] ? s[sp - 3] : s[sp - 4];
      st->sp = sp - 3;
      break;
    case CHS_RANDOM:
      if (sp >= CFF_STACK) return failed(st, "operand stack overflow");
      s[st->sp++] = (float)(rand() % 1000000) / 1000000.0f;
      break;
    case CHS_INDEX:
      fprintf(stderr, "\nCFF_Scan_ERROR: index yet not implemented.\n");
      break;
    case CHS_ROLL:
      roll(st);
      break;
    default:
      unknown_op(st, op);
      break;
  }
  return 0;
}

// The four flex escapes as the twelve deltas and the depth of one flex.
void t2_flex(CFF_Scan_State *st, int op) {
  // Operand counts for hflex, flex, hflex1 and flex1. The lookup relies on the four codes being
  // consecutive in this order.
  static const int need[4] = {7, 13, 9, 11};
  float *s = st->stack;
  if (st->sp < need[op - CHS_HFLEX]) {
    underflow(st, op);
    return;
  }
  // Only the full flex operator carries its own depth; the other three use 50.
  float d[12], fd = 50;
  if (op == CHS_HFLEX) {
    // The one vertical delta s[2] is taken back by -s[2] in the second curve, so the flex ends at
    // the height where it began.
    float v[12] = {s[0], 0, s[1], s[2], s[3], 0, s[4], 0, s[5], -s[2], s[6], 0};
    memcpy(d, v, sizeof d);
  } else if (op == CHS_FLEX) {
    memcpy(d, s, sizeof d);
    fd = s[12];
  } else if (op == CHS_HFLEX1) {
    // clang-format off
    float v[12] = {s[0], s[1], s[2], s[3], s[4], 0,
                   s[5], 0,    s[6], s[7], s[8], -(s[1] + s[3] + s[7])};
    // clang-format on
    memcpy(d, v, sizeof d);
  } else {
    float sx = 0, sy = 0;
    for (int k = 0; k < 10; k += 2) {
      d[k] = s[k];
      d[k + 1] = s[k + 1];
      sx += s[k];
      sy += s[k + 1];
    }
    // The last operand counts along the axis with the larger sum, and the other axis returns to
    // its start. With sums 100 and 3, the final step is s[10] across and -3 up.
    if (fabsf(sy) < fabsf(sx)) {
      d[10] = s[10];
      d[11] = -sy;
    } else {
      d[10] = -sx;
      d[11] = s[10];
    }
  }
  CFF_Flex(st, d, fd, op);
  st->sp = 0;
}

// The path operators: moves, lines and curves.
void t2_path(T2Run *run, int op) {
  CFF_Scan_State *st = run->st;
  float *s = st->stack;
  // Taken before take_width, so it is the count that reveals a width. After that call only st->sp
  // is current, which is why the moves test it again.
  int32_t sp = st->sp;
  switch (op) {
    case CHS_RMOVETO:
      take_width(st, run->font, sp == 3);
      if (st->sp < 2) {
        underflow(st, op);
        break;
      }
      CFF_Move(st, s[0], s[1]);
      st->sp = 0;
      break;
    case CHS_HMOVETO:
    case CHS_VMOVETO:
      take_width(st, run->font, sp == 2);
      if (st->sp < 1) {
        underflow(st, op);
        break;
      }
      if (op == CHS_HMOVETO)
        CFF_Move(st, s[0], 0);
      else
        CFF_Move(st, 0, s[0]);
      st->sp = 0;
      break;
    case CHS_RLINETO:
      for (int32_t k = 0; k + 1 < sp; k += 2) CFF_Line(st, s[k], s[k + 1]);
      st->sp = 0;
      break;
    case CHS_HLINETO:
    case CHS_VLINETO: {
      int horizontal = op == CHS_HLINETO;
      // The direction flips after each operand, so one operator can draw a staircase of lines.
      for (int32_t k = 0; k < sp; k++, horizontal = !horizontal) {
        if (horizontal)
          CFF_Line(st, s[k], 0);
        else
          CFF_Line(st, 0, s[k]);
      }
      st->sp = 0;
      break;
    }
    case CHS_RRCURVETO:
      for (int32_t k = 0; k + 5 < sp; k += 6)
        CFF_Curve(st, s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5]);
      st->sp = 0;
      break;
    case CHS_RCURVELINE: {
      int32_t k = 0;
      for (; sp - k >= 6; k += 6)
        CFF_Curve(st, s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5]);
      if (sp - k >= 2) CFF_Line(st, s[k], s[k + 1]);
      st->sp = 0;
      break;
    }
    case CHS_RLINECURVE: {
      int32_t k = 0;
      // A line is drawn only while eight operands remain, which reserves six for the closing
      // curve: ten operands give two lines and one curve.
      for (; sp - k >= 8; k += 2) CFF_Line(st, s[k], s[k + 1]);
      if (sp - k >= 6) CFF_Curve(st, s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5]);
      st->sp = 0;
      break;
    }
    case CHS_VVCURVETO:
    case CHS_HHCURVETO: {
      int32_t k = 0;
      float first = 0;
      // An odd count means a leading offset across the main direction. It applies to the first
      // curve alone, so the loop resets it to 0.
      if (sp & 1) first = s[k++];
      for (; sp - k >= 4; k += 4, first = 0) {
        if (op == CHS_VVCURVETO)
          CFF_Curve(st, first, s[k], s[k + 1], s[k + 2], 0, s[k + 3]);
        else
          CFF_Curve(st, s[k], first, s[k + 1], s[k + 2], s[k + 3], 0);
      }
      st->sp = 0;
      break;
    }
    default: {  // vhcurveto, hvcurveto
      int horizontal = op == CHS_HVCURVETO;
      for (int32_t k = 0; sp - k >= 4; k += 4, horizontal = !horizontal) {
        // Exactly five operands left means the final curve has an extra delta and need not end
        // parallel to an axis. With nine operands, the first curve gets 0 and the second gets
        // s[8].
        float last = sp - k == 5 ? s[k + 4] : 0;
        if (horizontal)
          CFF_Curve(st, s[k], 0, s[k + 1], s[k + 2], last, s[k + 3]);
        else
          CFF_Curve(st, 0, s[k], s[k + 1], s[k + 2], s[k + 3], last);
      }
      st->sp = 0;
      break;
    }
  }
}

// callsubr and callgsubr: 0, or how the subroutine ended the run.
int t2_call(T2Run *run, int op) {
  CFF_Scan_State *st = run->st;
  if (st->sp < 1) {
    underflow(st, op);
    return 0;
  }
  const bool local = op == CHS_CALLSUBR;
  const CFF_Index *subrs = local ? run->f->SubrsIndex : st->GSubrs;
  // Summed in 64 bits so that operand plus bias cannot overflow; the range is checked before the
  // index is narrowed to 32 bits.
  int64_t index = (int64_t)cs_int(st->stack[--st->sp]) + (local ? st->lbias : st->gbias);
  uint32_t n;
  const uint8_t *sub = index >= 0 && index <= 0xFFFFFFFF ? CFF_Object(subrs, (uint32_t)index, &n)
                                                         : nullptr;
  if (!sub) {
    fprintf(stderr, "CFF_Scan_Error: Call Subr(%lld) out of range\n", (long long)index);
    // A call that finds no Subr is reported and skipped, with its operand already removed.
    return 0;
  }
  // The subroutine runs through CFF_Scan_ and can come back here, so this limit also bounds the
  // recursion of the program itself.
  if (st->depth >= CFF_MAX_NESTING) return failed(st, "subroutines nested too deep");
  st->depth++;
  int r = CFF_Scan_(st, run->font, sub, n);
  st->depth--;
  // An endchar inside a subroutine ends the whole glyph and is passed up through every level; a
  // return, or running out of bytes, resumes the caller.
  return r < 0 ? kFailed : (r == 0 ? kEndchar : 0);
}

int t2_endchar(T2Run *run) {
  CFF_Scan_State *st = run->st;
  float *s = st->stack;
  if (st->mode == CFF_MODE_TYPE1 && st->nMoves > 0) T1_Cmd(CHS_CLOSEPATH);
  // endchar takes no operands or four, so an odd count reveals a width.
  take_width(st, run->font, st->sp & 1);
  if (st->sp == 4) {
    if (st->mode == CFF_MODE_TYPE1) {
      // Four operands compose an accented glyph from two others. The leading 0 is the accent's
      // side bearing, in line with the 0 that CFF_to_T1 writes in every hsbw.
      T1_Int(0);
      T1_Int(round_coord(s[0], "move"));
      T1_Int(round_coord(s[1], "move"));
      T1_Int(cs_int(s[2]));
      T1_Int(cs_int(s[3]));
      T1_Cmd(CHS_SEAC);
    }
  } else if (st->sp != 0) {
    fprintf(stderr, "CFF_Scan_Warning: mismatched number of arguments in endchar.\n");
  }
  st->sp = 0;
  return t1_full(st) ? failed(st, "Type 1 charstring too long") : kEndchar;
}

int t2_command(void *user, int op, CHS_Cursor *c) {
  T2Run *run = (T2Run *)user;
  CFF_Scan_State *st = run->st;
  switch (op) {
    case CHS_HSTEM:
    case CHS_HSTEMHM:
    case CHS_VSTEM:
    case CHS_VSTEMHM:
      take_width(st, run->font, st->sp & 1);
      if (add_stems(st, op == CHS_VSTEM || op == CHS_VSTEMHM, op) < 0) return kFailed;
      st->sp = 0;
      break;
    case CHS_HINTMASK:
    case CHS_CNTRMASK: {
      take_width(st, run->font, st->sp & 1);
      // Operands left before a mask are vertical stems whose operator was omitted. They must be
      // added first, because the mask length depends on the total: 9 stems take 2 bytes.
      if (add_stems(st, 1, op) < 0) return kFailed;
      st->sp = 0;
      const uint8_t *mask = CHS_Take(c, (uint32_t)(st->nStems + 7) / 8);
      // Without a mask the run ends as if by return, not as an error.
      if (!mask) return kReturn;
      CFF_HintMask(st, mask, op);
      break;
    }
    case CHS_RMOVETO:
    case CHS_HMOVETO:
    case CHS_VMOVETO:
    case CHS_RLINETO:
    case CHS_HLINETO:
    case CHS_VLINETO:
    case CHS_RRCURVETO:
    case CHS_RCURVELINE:
    case CHS_RLINECURVE:
    case CHS_VVCURVETO:
    case CHS_HHCURVETO:
    case CHS_VHCURVETO:
    case CHS_HVCURVETO:
      t2_path(run, op);
      break;
    case CHS_CALLSUBR:
    case CHS_CALLGSUBR:
      if (int r = t2_call(run, op)) return r;
      break;
    case CHS_RETURN:
      return kReturn;
    case CHS_ENDCHAR:
      return t2_endchar(run);
    case CHS_DOTSECTION:
      if (st->mode == CFF_MODE_TYPE1) T1_Cmd(CHS_DOTSECTION);
      st->sp = 0;
      break;
    case CHS_HFLEX:
    case CHS_FLEX:
    case CHS_HFLEX1:
    case CHS_FLEX1:
      t2_flex(st, op);
      break;
    default:
      if (op < CHS_ESC) {
        unknown_op(st, op);
        break;
      }
      if (int r = t2_arith(st, op)) return r == kUnchecked ? 0 : r;
      break;
  }
  // Checked after nearly every operator, so a glyph that outgrows the buffer stops soon after.
  return t1_full(st) ? failed(st, "Type 1 charstring too long") : 0;
}

}  // namespace

// Runs one charstring or subroutine on the state as it stands. Operands, stems and the current
// point carry over between nested calls, so the reset is left to CFF_Scan_GlyphInit.
int CFF_Scan_(CFF_Scan_State *st, int32_t font, const uint8_t *cs, uint32_t length) {
  T2Run run = {st, font, glyph_private(st, font)};
  CHS_Cursor c;
  CHS_Open(&c, cs, length, 0, 0);
  const CHS_Walk walk = {CHS_TYPE2, t2_number, t2_command, &run};
  int r = CHS_Run(&c, &walk);
  return r == kEndchar ? 0 : (r == kFailed ? -1 : 1);
}

/* ---- Whole glyphs and fonts ---------------------------------------------------- */

static const uint8_t *glyph_charstring(CFF_Scan_State *st, int32_t font, int32_t glyph,
                                       uint32_t *length) {
  if (font < 0 || font >= st->nFonts || glyph < 0) return nullptr;
  return CFF_Object(st->Fonts[font].CharStringsIndex, (uint32_t)glyph, length);
}

static void finish_glyph(CFF_Scan_State *st, int32_t font, int32_t glyph, const char *who) {
  if (st->sp != 0) {
    fprintf(stderr, "%s(%d(%s), %d(%s)); ", who, font, st->Fonts[font].FontName, glyph,
            CFF_Scan_GlyphName(st, font, glyph));
    fprintf(stderr, "[sp=%d] ", st->sp);
    fprintf(stderr, " = [%g %g %g %g]\n", st->xMin, st->yMin, st->xMax, st->yMax);
  }
  if (st->xMin > st->xMax || st->yMin > st->yMax) st->xMin = st->yMin = st->xMax = st->yMax = 0;
}

static int run_glyph(CFF_Scan_State *st, int32_t font, int32_t glyph, int mode, const char *who) {
  uint32_t length;
  const uint8_t *cs = glyph_charstring(st, font, glyph, &length);
  if (!cs) {
    st->error = FONT_RANGECHECK;
    return 0;
  }
  const CFF_Scan_Font *f = &st->Fonts[font];
  // Must follow the null check on the charstring, so that a rejected glyph number does not index
  // FDIndex, and precede CFF_Scan_GlyphInit, which reads st->fd.
  st->fd = f->FDIndex ? f->FDIndex[glyph] : 0;
  CFF_Scan_GlyphInit(st, font);
  st->mode = mode;
  st->nMoves = 0;
  int r = CFF_Scan_(st, font, cs, length);
  finish_glyph(st, font, glyph, who);
  // Succeeds both for endchar and for a charstring that just runs out. The box and width stay in
  // st for the caller.
  return r >= 0;
}

int CFF_Scan_BBox(CFF_Scan_State *st, int32_t font, int32_t glyph) {
  return run_glyph(st, font, glyph, CFF_MODE_BOX, "CFF_Scan_BBox");
}

int CFF_Convert(CFF_Scan_State *st, int32_t font, int32_t glyph) {
  if (font >= 0 && font < st->nFonts)
    printf("/%s { %% (%d/%d)\n", CFF_Scan_GlyphName(st, font, glyph), glyph, font);
  int r = run_glyph(st, font, glyph, CFF_MODE_TRACE, "CFF_Convert");
  printf("}\n");
  return r;
}

int CFF_to_T1_Glyph(CFF_Scan_State *st, int32_t font, int32_t glyph) {
  T1_Start();
  if (!run_glyph(st, font, glyph, CFF_MODE_TYPE1, "CFF_to_T1_Glyph")) return 0;
  // t2_endchar writes no endchar of its own, so this one also completes glyphs that ended without
  // the operator.
  T1_Cmd(CHS_ENDCHAR);
  if (T1_CS_Full) {
    st->error = FONT_RANGECHECK;
    return 0;
  }
  return 1;
}

// Subrs 0 to 4 in order: flex end, flex start, flex point, nothing, hint
// replacement.
static int standard_subrs(CFF_Scan_State *st) {
  T1_Int(3);
  T1_Int(CHS_OTHER_FLEX_END);
  T1_Cmd(CHS_CALLOTHERSUBR);
  // The two pops fetch the end point back for setcurrentpoint.
  T1_Cmd(CHS_POP);
  T1_Cmd(CHS_POP);
  T1_Cmd(CHS_SETCURRENTPOINT);
  T1_To_Subr(st, 0);
  for (int other = CHS_OTHER_FLEX_START; other <= CHS_OTHER_FLEX_POINT; other++) {
    T1_Int(0);
    T1_Int(other);
    T1_Cmd(CHS_CALLOTHERSUBR);
    T1_To_Subr(st, 0);
  }
  // The buffer is empty here, so Subr 3 consists of the return alone. A mask that selects no stems
  // is matched to it later.
  T1_To_Subr(st, 0);
  T1_Int(1);
  T1_Int(CHS_OTHER_HINTS);
  T1_Cmd(CHS_CALLOTHERSUBR);
  // The pop brings back the number of the Subr with the new hints, which callsubr then runs.
  T1_Cmd(CHS_POP);
  T1_Cmd(CHS_CALLSUBR);
  T1_To_Subr(st, 0);
  return st->error == 0;
}

int CFF_to_T1(CFF_Scan_State *st, int32_t font) {
  CFF_Free_T1Subrs(st);
  st->nFlex = st->nHintReplace = 0;
  st->error = 0;
  T1_Start();
  if (font < 0 || font >= st->nFonts) {
    st->error = FONT_RANGECHECK;
    return 0;
  }
  if (!standard_subrs(st)) goto failed;
  for (uint32_t g = 0; g < st->Fonts[font].CharStringsIndex->count; g++) {
    if (!CFF_to_T1_Glyph(st, font, (int32_t)g)) goto failed;
    // The width is known only after the glyph has run, but hsbw must come first. It is therefore
    // written behind the body, and new_node joins the two in reverse: a 40-byte body ends up after
    // the hsbw taken from offset 40.
    uint32_t body = T1_CS_Ptr;
    T1_Int(0);
    T1_Real(st->width, "char width");
    T1_Cmd(CHS_HSBW);
    if (T1_CS_Full) {
      st->error = FONT_RANGECHECK;
      goto failed;
    }
    T1_Charstring *node = new_node((int32_t)g, T1_CS_Buf + body, T1_CS_Ptr - body, T1_CS_Buf, body);
    // st->error catches a Subr that could not be stored during the glyph, which the glyph's own
    // result does not show.
    if (!node || st->error) {
      free_list(node);
      if (!st->error) st->error = FONT_VMERROR;
      goto failed;
    }
    node->next = st->T1Glyphs;
    st->T1Glyphs = node;
  }
  {
    // Puts the Subrs in ascending order; the glyphs stay last first. After this the head is Subr
    // 0, so T1_To_Subr would number new Subrs wrongly. The block keeps the jumps to failed from
    // crossing this initialisation, which C++ forbids.
    T1_Charstring *reversed = nullptr;
    while (st->T1Subrs) {
      T1_Charstring *next = st->T1Subrs->next;
      st->T1Subrs->next = reversed;
      reversed = st->T1Subrs;
      st->T1Subrs = next;
    }
    st->T1Subrs = reversed;
  }
  return 1;
failed:
  // A failed conversion leaves no partial lists behind; st->error tells the reason.
  CFF_Free_T1Subrs(st);
  return 0;
}
