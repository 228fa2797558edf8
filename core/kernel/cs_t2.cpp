// Type 1 glyphs into Type 2 charstrings for CFF: all stems of a glyph at
// once after its width, hintmasks that select each hint group, every move
// as one rmoveto, flex as the flex operator, seac as the four-argument
// endchar. Subroutines are expanded in place, within the nesting bounds.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "opstack.h"
#include "t1cs_pass.h"
#include "vm.h"
#include "xrt.h"

namespace {

// Room for the "Can't locate hint" listing; the rest of a long table is
// left out.
const size_t kListingRoom = 512;

// At the limit the byte is dropped and reported, so cur_cs never passes cur_cs_lim;
// RecomputeCharToT2 sets both before the writing pass.
void put_byte(uint8_t b) {
  if (T1CS.cur_cs < T1CS.cur_cs_lim)
    *T1CS.cur_cs++ = b;
  else
    message("ERROR: CharString is too long - will be truncated", "");
}

int32_t saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int32_t)v); }

void report_missing_hint(int32_t type, float position, float width) {
  char text[kListingRoom];
  size_t used = (size_t)snprintf(text, sizeof text, "%s%g+%g in ", type ? "V" : "H",
                                 (double)position, (double)width);
  // snprintf returns the length it wanted, so used can pass the room. The loop test ends the
  // listing then and keeps sizeof text - used from wrapping.
  for (int32_t i = 0; i < T1CS.Hints && used < sizeof text; i++) {
    const CS_Hint_Struct &h = T1CS.Hint[i];
    used += (size_t)snprintf(text + used, sizeof text - used, "%s%g+%g ", h.type ? "V" : "H",
                             (double)h.position, (double)h.width);
  }
  message("WARNING: Can't locate hint ", text);
}

// The move rule: the pending move becomes an rmoveto, or joins the flex.
void move() {
  // Inside a flex nothing is written: the moves add up in Flex_X and Flex_Y, and othersubr samples
  // the sums as points.
  if (T1CS.In_Flex) {
    T1CS.Flex_X += T1CS.CurX;
    T1CS.Flex_Y += T1CS.CurY;
  } else {
    T1CS.fstack[T1CS.sp++] = T1CS.CurX;
    T1CS.fstack[T1CS.sp++] = T1CS.CurY;
    CS_Path();
    CSMake(2, CHS_RMOVETO);
  }
  // CurX and CurY hold the distance still to be moved, not a position, so they start again from
  // zero once it is used.
  T1CS.CurX = T1CS.CurY = 0;
}

// Room for the values a command pushes itself (the move rule, flex).
bool room(int32_t n) {
  if (T1CS.sp + n <= T1CS_STACK) return true;
  message("ERROR: charstring operand stack overflow, charstring ended", "");
  return false;
}

void end_flex() {
  if (T1CS.Flex_Points == 7 && room(13)) {
    // Points count from the start of the flex, and point 0 is only its reference point. Zeroing it
    // folds the reference move into the first delta: moves of 50 0 and -30 10 give points (50,0)
    // and (20,10), and the first pair written is 20 10.
    T1CS.Flex_Point[0][0] = T1CS.Flex_Point[0][1] = 0;
    for (int i = 1; i <= 6; i++) {
      T1CS.fstack[T1CS.sp++] = T1CS.Flex_Point[i][0] - T1CS.Flex_Point[i - 1][0];
      T1CS.fstack[T1CS.sp++] = T1CS.Flex_Point[i][1] - T1CS.Flex_Point[i - 1][1];
    }
    float last = 0;
    const char *fault;
    if (!CS_PopResult(&last, &fault)) message("Font-ERROR: ", fault);
    // The thirteenth operand, the flex depth, follows the six coordinate pairs.
    T1CS.fstack[T1CS.sp++] = last;
    CS_Path();
    CSMake(13, CHS_FLEX);
  } else if (room(2)) {
    // Without seven points, or without room for thirteen operands, the whole accumulated distance
    // becomes one line. The result that the flex branch would have popped is dropped here instead.
    message("WARNING: Inconsistent Flex, Use straight line", "");
    T1CS.fstack[T1CS.sp++] = T1CS.Flex_X;
    T1CS.fstack[T1CS.sp++] = T1CS.Flex_Y;
    CS_Path();
    CSMake(2, CHS_RLINETO);
    CS_DropResult();
  }
  T1CS.In_Flex = 0;
}

void othersubr(int32_t number, int32_t, int32_t) {
  switch (number) {
    case CHS_OTHER_FLEX_START:
      T1CS.Flex_X = T1CS.Flex_Y = 0;
      T1CS.In_Flex = 1;
      T1CS.Flex_Points = 0;
      break;
    case CHS_OTHER_FLEX_POINT:
      // An eighth point is still counted, so a surplus makes the count differ from 7 and end_flex
      // draws the line.
      if (T1CS.In_Flex && T1CS.Flex_Points < 8) {
        T1CS.Flex_Point[T1CS.Flex_Points][0] = T1CS.Flex_X;
        T1CS.Flex_Point[T1CS.Flex_Points][1] = T1CS.Flex_Y;
        T1CS.Flex_Points++;
      }
      break;
    case CHS_OTHER_FLEX_END:
      end_flex();
      break;
    case CHS_OTHER_HINTS:
      // A new hint group begins: the stems that follow fill an empty mask, and CS_Path writes it
      // before the next path operator.
      Clear_HintMask();
      break;
    default:
      CS_RunOtherSubr(number);
      break;
  }
}

// Takes the pairs from the top of the stack in the order they were pushed; with six operands and
// three pairs, k = 1 reads s[2] and s[3]. With too few operands no hint is set and the stack is
// emptied. Vertical stems are relative to the left sidebearing, which lsb adds back.
void stem(int32_t type, int32_t pairs, float lsb) {
  float *s = T1CS.fstack;
  if (T1CS.sp >= 2 * pairs)
    for (int32_t k = 0; k < pairs; k++)
      CS_Hint(type, lsb + s[T1CS.sp - 2 * pairs + 2 * k], s[T1CS.sp - 2 * pairs + 2 * k + 1]);
  T1CS.sp = T1CS.sp >= 2 * pairs ? T1CS.sp - 2 * pairs : 0;
}

// Emits k operands and the operator after the pending hint group.
void draw(int32_t count, int32_t op, const char *name) {
  if (!CS_Need(count, name)) return;
  CS_Path();
  CSMake(count, op);
}

// The caller has checked for five operands. CurX still holds the sidebearing from hsbw, so CurX
// 40, adx 200 and asb 30 place the accent at 210. Both character codes go back on the stack after
// endchar for RecomputeCharToT2 to pop.
void seac() {
  float *s = T1CS.fstack;
  int32_t &sp = T1CS.sp;
  float asb = s[sp - 5], adx = s[sp - 4], ady = s[sp - 3], bchar = s[sp - 2], achar = s[sp - 1];
  sp -= 5;
  s[sp++] = T1CS.CurX + adx - asb;
  s[sp++] = ady;
  s[sp++] = bchar;
  s[sp++] = achar;
  CSMake(4, CHS_ENDCHAR);
  s[sp++] = bchar;
  s[sp++] = achar;
}

}  // namespace

// Type 2 numbers hints with horizontal stems first, then vertical ones, each by rising position.
// Mask bits and the written stems both rely on this order.
int cmp_hint(const void *a, const void *b) {
  const CS_Hint_Struct *x = (const CS_Hint_Struct *)a, *y = (const CS_Hint_Struct *)b;
  if (x->type != y->type) return x->type < y->type ? -1 : 1;
  if (x->position != y->position) return x->position < y->position ? -1 : 1;
  return 0;
}

void Clear_HintMask(void) {
  memset(T1CS.HintMask, 0, sizeof T1CS.HintMask);
  T1CS.MaskedHints = 0;
}

void CS_Hint(int32_t type, float position, float width) {
  // Without hint replacement every declared stem holds for the whole glyph, so no mask is built.
  if (T1CS.Hint_Replacements <= 0) return;
  int32_t i = Locate_Hint(type, position, width);
  if (i < 0) {
    report_missing_hint(type, position, width);
    return;
  }
  // The first hint is the highest bit of the first byte: hint 10 sets 0x20 in byte 1.
  T1CS.HintMask[i / 8] |= (uint8_t)(1 << (7 - i % 8));
  T1CS.MaskedHints++;
}

void Shipout_T2Hints(void) {
  for (int32_t type = 0; type <= 1; type++) {
    int32_t written = 0;
    for (int32_t i = 0; i < T1CS.Hints; i++) {
      const CS_Hint_Struct &h = T1CS.Hint[i];
      if (h.type != type) continue;
      // Stems far apart overflow 32 bits; the packing reports what is
      // still too large.
      int64_t start = iround(h.position);
      // A later stem is written relative to the far edge of the one before it, which sorting puts
      // at i - 1. Stems 0+20 and 700+30 come out as 0 20 680 30.
      if (written) {
        const CS_Hint_Struct &p = T1CS.Hint[i - 1];
        start -= iround(p.position + p.width);
      }
      charstring_int(saturate(start));
      // The width is the difference of the rounded edges, not the rounded width, so the stem ends
      // exactly where the next start is measured from.
      charstring_int(saturate((int64_t)iround(h.position + h.width) - iround(h.position)));
      written++;
    }
    if (written) {
      // The HM operators announce that hintmasks follow. The operands are already in the output,
      // hence the count of 0.
      int hm = T1CS.Hint_Replacements >= 1;
      CSMake(0, type == 0 ? (hm ? CHS_HSTEMHM : CHS_HSTEM) : (hm ? CHS_VSTEMHM : CHS_VSTEM));
    }
  }
  Clear_HintMask();
}

void CS_Path(void) {
  if (T1CS.Hint_Replacements < 1 || T1CS.MaskedHints <= 0) return;
  int32_t saved = T1CS.sp;
  // The operands waiting for the next operator are hidden, so that the hintmask does not consume
  // them.
  T1CS.sp = 0;
  CSMake(0, CHS_HINTMASK);
  T1CS.sp = saved;
  // The mask is raw data with one bit per declared stem, rounded up to bytes: 10 stems take 2. A
  // reader derives this length from the stem count, so the two must agree.
  for (int32_t i = 0; i < (T1CS.Hints + 7) / 8; i++) put_byte(T1CS.HintMask[i]);
  Clear_HintMask();
}

namespace {

// Every command but those the converters share: -1, or 0 after endchar and
// 2 after seac.
int to_type2(int op) {
  float *s = T1CS.fstack;
  int32_t &sp = T1CS.sp;
  switch (op) {
    case CHS_HSTEM:
      stem(0, 1, 0);
      break;
    case CHS_VSTEM:
      stem(1, 1, (float)T1CS.Char_LSB);
      break;
    case CHS_VSTEM3:
      stem(1, 3, (float)T1CS.Char_LSB);
      break;
    case CHS_HSTEM3:
      stem(0, 3, 0);
      break;
    case CHS_HSBW:
      if (!CS_Need(2, "hsbw")) break;
      // A Type 2 path starts at the origin, so the sidebearing waits in CurX and joins the first
      // move.
      T1CS.CurX = s[sp - 2];
      T1CS.Char_LSB = CS_Whole(s[sp - 2]);
      T1CS.CurY = 0;
      // The width must precede the stems, because Type 2 takes it as an extra operand before those
      // of the first stack-clearing operator.
      charstring_int(iround(s[sp - 1]));
      sp -= 2;
      Shipout_T2Hints();
      break;
    case CHS_SBW:
      if (!CS_Need(4, "sbw")) break;
      T1CS.CurX = s[sp - 4];
      T1CS.CurY = s[sp - 3];
      charstring_int(iround(s[sp - 2]));
      sp -= 4;
      Shipout_T2Hints();
      break;
    case CHS_RMOVETO:
      if (!CS_Need(2, "rmoveto")) break;
      T1CS.CurX += s[sp - 2];
      T1CS.CurY += s[sp - 1];
      sp -= 2;
      if (room(2)) move();
      break;
    case CHS_HMOVETO:
      if (!CS_Need(1, "hmoveto")) break;
      T1CS.CurX += s[--sp];
      if (room(2)) move();
      break;
    case CHS_VMOVETO:
      if (!CS_Need(1, "vmoveto")) break;
      T1CS.CurY += s[--sp];
      if (room(2)) move();
      break;
    case CHS_RLINETO:
      draw(2, op, "rlineto");
      break;
    case CHS_HLINETO:
    case CHS_VLINETO:
      draw(1, op, op == CHS_HLINETO ? "hlineto" : "vlineto");
      break;
    case CHS_RRCURVETO:
      draw(6, op, "rrcurveto");
      break;
    case CHS_VHCURVETO:
    case CHS_HVCURVETO:
      draw(4, op, op == CHS_VHCURVETO ? "vhcurveto" : "hvcurveto");
      break;
    // Type 2 closes subpaths implicitly and has no use for these commands, so nothing is written.
    case CHS_CLOSEPATH:
    case CHS_T1_CODE15:
    case CHS_DOTSECTION:
      break;
    case CHS_ENDCHAR:
      CSMake(0, CHS_ENDCHAR);
      return 0;
    case CHS_SEAC:
      if (!CS_Need(5, "seac")) break;
      seac();
      return 2;
    default:
      CS_Unknown(op);
      break;
  }
  return -1;
}

const CS_Converter kToType2 = {to_type2, othersubr, true};

}  // namespace

int RecomputeCharStringToT2(const uint8_t *bytes, int32_t length) {
  return CS_Convert(&kToType2, bytes, length);
}

void CS_StoreGlyph(int32_t key) {
  if (!T1CS.New_CharStrings) {
    // Sized like the source dictionary, but with at least one entry.
    T1CS.New_CharStrings = PS_dict(T1CS.CharStrings->maxlength ? T1CS.CharStrings->maxlength : 1);
    if (!T1CS.New_CharStrings) {
      message("VMERROR", " Can't allocate new CharStrings");
      return;
    }
  }
  int32_t n = (int32_t)(T1CS.cur_cs - T1CS.new_cs);
  // The glyph needs its own copy, since new_cs is reused for the next one; an empty glyph still
  // gets one byte.
  uint8_t *copy = (uint8_t *)VMAlloc(1, (uint32_t)(n ? n : 1));
  if (!copy) {
    message("VMERROR", " Can't allocate new CharString");
    return;
  }
  memcpy(copy, T1CS.new_cs, (size_t)n);
  // A negative lenIV means that charstrings are stored unencrypted.
  if (T1CS.lenIV >= 0) encrypt_CS(copy, n);
  PSOBJ_Struct s = PS_MakeObj(PST_STRING | T1CS_USED);
  s.levels = (uint8_t)PS_AllocLevel();
  s.length = (uint16_t)n;
  s.value.s = copy;
  if (!PS_def(T1CS.New_CharStrings, key, &s)) message("VMERROR", " Can't store new CharString");
}

void CS_SeacPart(int32_t code, void (*recompute)(int32_t entry)) {
  int32_t name = CS_StandardName(code);
  if (name < 0) {
    char detail[64];
    snprintf(detail, sizeof detail, "No character %d in Standard encoding\n", (int)code);
    message("WARNING: incomplete seac: ", detail);
    return;
  }
  int32_t entry = PS_known(T1CS.CharStrings, name);
  if (entry < 0) {
    message("WARNING: incomplete seac, no glyph: ", PS_Name(name));
    return;
  }
  PSOBJ_Struct &cs = T1CS.CharStrings->entries[entry].value;
  if (cs.type & T1CS_USED) return;
  if (!CS_Enter()) return;
  // Marked before the conversion, so a seac that leads back to this glyph stops at the test above,
  // and a shared part is converted once.
  cs.type |= T1CS_USED;
  T1CS.sp = 0;
  recompute(entry);
  CS_Leave();
}

void RecomputeCharToT2(int32_t entry) {
  if (!T1CS.CharStrings || entry < 0 || entry >= T1CS.CharStrings->count) return;
  const PS_DictEntry_Struct &e = T1CS.CharStrings->entries[entry];
  if (PS_TYPE(e.value) != PST_STRING) return;
  const uint8_t *bytes = e.value.value.s;
  int32_t length = e.value.length, key = e.key;
  const bool otf = T1CS.OpenType != 0;
  // Only the outermost glyph resets the call count and stack base; seac parts run nested and share
  // them.
  if (T1CS.depth == 0) {
    T1CS.calls = 0;
    T1CS.stack_base = PS_VSP;
  }
  T1CS.CS_T2 = 1;
  T1CS.Hints = T1CS.Hint_Replacements = 0;
  T1CS.Char_LSB = 0;
  T1CS.sp = 0;
  if (otf) {
    T1CS.CurX = T1CS.CurY = 0;
    // This first pass gathers the stems of the whole charstring, because Type 2 declares them
    // ahead of any path. The second pass below writes the output.
    Preprocess_CharString(bytes, length, 1);
  } else {
    ProcessCharString(bytes, length, CS_HINTS);
  }
  // Sorting must come before the second pass, which turns hint indexes into mask bits.
  if (T1CS.Hints) qsort(T1CS.Hint, (size_t)T1CS.Hints, sizeof T1CS.Hint[0], cmp_hint);
  T1CS.cur_cs = T1CS.new_cs;
  T1CS.cur_cs_lim = T1CS.new_cs + (otf ? T1CS_OUTPUT_OTF : T1CS_OUTPUT);
  T1CS_LeadBytes();
  T1CS.In_Flex = 0;
  T1CS.CurX = T1CS.CurY = 0;
  T1CS.sp = 0;
  Clear_HintMask();
  int result = RecomputeCharStringToT2(bytes, length);
  CS_StoreGlyph(key);
  // The OpenType table converts every glyph anyway, seac parts included.
  if (!otf && result == 2 && T1CS.sp >= 2) {
    // Both codes are read before either part is converted, since that conversion resets the
    // operand stack; achar was pushed last and comes off first.
    int32_t achar = CS_Whole(T1CS.fstack[--T1CS.sp]);
    int32_t bchar = CS_Whole(T1CS.fstack[--T1CS.sp]);
    CS_SeacPart(bchar, RecomputeCharToT2);
    CS_SeacPart(achar, RecomputeCharToT2);
  }
  T1CS.CS_T2 = 0;
}
