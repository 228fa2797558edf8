// Type 1 glyphs re-encoded as Type 1 charstrings: subroutine calls
// expanded in place, div and the font's own OtherSubrs evaluated, flex and
// hint replacement expressed through the standard subroutines 0-4, and
// every later hint group moved into a subroutine of its own.
#include <string.h>

#include <vector>

#include "opstack.h"
#include "pdfwrite.h"
#include "t1cs_pass.h"
#include "vm.h"
#include "xrt.h"

namespace {

// Grows New_Subrs to hold one more entry: false (with a message) when VM
// refuses.
bool subrs_room(void) {
  // Capacity goes 8, 16, 32 and so on, capped at PS_MAXLENGTH; the error is raised only when the
  // array is already full at that cap. Growing moves the array, so a pointer or reference into
  // New_Subrs must not be kept across this call.
  if (T1CS.New_nSubrs < T1CS.New_Subrs_Room) return true;
  int32_t room = T1CS.New_Subrs_Room < 8 ? 8 : 2 * T1CS.New_Subrs_Room;
  if (room > PS_MAXLENGTH) room = PS_MAXLENGTH;
  if (room <= T1CS.New_nSubrs) {
    message("ERROR: too many subroutines in font", "");
    return false;
  }
  PSOBJ_Struct *grown = (PSOBJ_Struct *)VMAlloc(sizeof(PSOBJ_Struct), (uint32_t)room);
  if (!grown) {
    message("VMERROR", " Can't allocate new Subrs");
    return false;
  }
  if (T1CS.New_nSubrs) memcpy(grown, T1CS.New_Subrs, sizeof(PSOBJ_Struct) * T1CS.New_nSubrs);
  T1CS.New_Subrs = grown;
  T1CS.New_Subrs_Room = room;
  return true;
}

// The index of a subroutine with exactly these (enciphered) bytes, made
// when new; -1 when it could not be made.
int32_t subr_index(const std::vector<uint8_t> &body) {
  for (int32_t i = 0; i < T1CS.New_nSubrs; i++) {
    const PSOBJ_Struct &s = T1CS.New_Subrs[i];
    if (s.length == body.size() && (body.empty() || memcmp(s.value.s, body.data(), body.size()) == 0))
      return i;
  }
  // The size test comes first because the length is stored in 16 bits below.
  if (body.size() > PS_MAXLENGTH || !subrs_room()) return -1;
  uint8_t *copy = (uint8_t *)VMAlloc(1, (uint32_t)(body.empty() ? 1 : body.size()));
  if (!copy) {
    message("VMERROR", " Can't allocate new subroutine");
    return -1;
  }
  if (!body.empty()) memcpy(copy, body.data(), body.size());
  PSOBJ_Struct s = PS_MakeObj(PST_STRING | T1CS_USED);
  s.levels = (uint8_t)PS_AllocLevel();
  s.length = (uint16_t)body.size();
  s.value.s = copy;
  T1CS.New_Subrs[T1CS.New_nSubrs] = s;
  return T1CS.New_nSubrs++;
}

// Emits the values and the operator; the operands pending on fstack stay.
void emit(std::initializer_list<float> values, int32_t op) {
  // The values go on top of whatever fstack already holds and CSMake is told to take just those n,
  // which lets path_rule emit a call while a drawing operator's own operands still wait
  // underneath. On overflow neither values nor operator are written.
  int32_t n = (int32_t)values.size();
  if (T1CS.sp + n > T1CS_STACK) {
    message("ERROR: charstring operand stack overflow, charstring ended", "");
    return;
  }
  for (float v : values) T1CS.fstack[T1CS.sp++] = v;
  CSMake(n, op);
}

// A standard subroutine: written at the output position, made a
// subroutine, then taken back out of the output.
void standard_subr(std::initializer_list<float> values, int32_t op, bool pops,
                   int32_t second_op) {
  uint8_t *start = T1CS.cur_cs;
  emit(values, op);
  // With CHS_POP as second_op the tail is pop, pop, setcurrentpoint (flex end); with CHS_CALLSUBR
  // it is pop, callsubr, which calls the subroutine whose number the OtherSubr hands back.
  if (pops) {
    emit({}, CHS_POP);
    emit({}, second_op);
    if (second_op == CHS_POP) emit({}, CHS_SETCURRENTPOINT);
  }
  emit({}, CHS_RETURN);
  std::vector<uint8_t> body;
  // The lead bytes are the same for every subroutine, so equal bodies encipher to equal bytes and
  // subr_index can find duplicates by comparing them. A negative lenIV adds no lead bytes and
  // skips the enciphering.
  for (int32_t i = 0; i < T1CS.lenIV; i++) body.push_back(i < 10 ? (uint8_t) "Kwrohz IzE"[i] : 0);
  body.insert(body.end(), start, T1CS.cur_cs);
  if (T1CS.lenIV >= 0 && !body.empty()) encrypt_CS(body.data(), (int32_t)body.size());
  subr_index(body);
  T1CS.cur_cs = start;
}

// Hint rule: a hint after drawing opens a new group.
void hint_rule(void) {
  // Each glyph starts with cs_in_path at 0, so its first hints return here, leave cs_hintpos null
  // and stay inline. Only hints that follow a path operator get a start position.
  if (!T1CS.cs_in_path) return;
  T1CS.cs_hintpos = T1CS.cur_cs;
  T1CS.cs_in_path = 0;
}

// Path rule: a pending group is moved into a subroutine first.
void path_rule(void) {
  if (T1CS.cs_in_path) return;
  if (T1CS.cs_hintpos) {
    // For hstem, rmoveto, hstem, vstem, rlineto, the last operator arrives here with cs_hintpos at
    // the second hstem: both later hints plus a return become the subroutine, and a call takes
    // their place before rlineto is written.
    emit({}, CHS_RETURN);
    CS_MakeSubr(T1CS.cs_hintpos, T1CS.cur_cs);
  }
  T1CS.cs_in_path = 1;
}

void draw(int32_t count, int32_t op, const char *name) {
  // The operand check precedes the path rule, so an operator short of operands neither closes a
  // hint group nor marks the path as begun.
  if (!CS_Need(count, name)) return;
  path_rule();
  CSMake(count, op);
}

void hint(int32_t count, int32_t op, const char *name) {
  if (!CS_Need(count, name)) return;
  hint_rule();
  CSMake(count, op);
}

}  // namespace

void New_Subrs_Start(void) {
  if (T1CS.New_Subrs) return;
  T1CS.New_nSubrs = T1CS.New_Subrs_Room = 0;
  uint8_t *saved = T1CS.cur_cs, *saved_lim = T1CS.cur_cs_lim;
  int32_t sp = T1CS.sp;
  T1CS.cur_cs = T1CS.new_cs;
  T1CS.cur_cs_lim = T1CS.new_cs + T1CS_OUTPUT;
  // CS_MakeSubr can get here in the middle of a glyph, before it has copied its hint group.
  // Building the standard subroutines after the bytes already written keeps that group and the
  // rest of the glyph intact.
  if (saved && saved > T1CS.new_cs && saved <= T1CS.cur_cs_lim) T1CS.cur_cs = saved;
  // Subrs 0 to 4: flex end, flex start, flex point, nothing, hint replacement.
  standard_subr({3, CHS_OTHER_FLEX_END}, CHS_CALLOTHERSUBR, true, CHS_POP);
  // A subroutine's number is simply its place in the array, so these calls must keep their order
  // and run while the array is empty.
  standard_subr({0, CHS_OTHER_FLEX_START}, CHS_CALLOTHERSUBR, false, 0);
  standard_subr({0, CHS_OTHER_FLEX_POINT}, CHS_CALLOTHERSUBR, false, 0);
  standard_subr({}, CHS_RETURN, false, 0);
  standard_subr({1, CHS_OTHER_HINTS}, CHS_CALLOTHERSUBR, true, CHS_CALLSUBR);
  T1CS.cur_cs = saved;
  T1CS.cur_cs_lim = saved_lim;
  T1CS.sp = sp;
}

void CS_MakeSubr(uint8_t *start, uint8_t *end) {
  if (!T1CS.New_Subrs) New_Subrs_Start();
  std::vector<uint8_t> body;
  for (int32_t i = 0; i < T1CS.lenIV; i++) body.push_back(i < 10 ? (uint8_t) "Kwrohz IzE"[i] : 0);
  if (end > start) body.insert(body.end(), start, end);
  if (T1CS.lenIV >= 0 && !body.empty()) encrypt_CS(body.data(), (int32_t)body.size());
  int32_t index = subr_index(body);
  // The body has been copied by now, so the output can go back to the group's start and the call
  // overwrites the hints. If no subroutine could be made, the group is dropped and the glyph goes
  // on without it.
  T1CS.cur_cs = start;
  T1CS.cs_hintpos = nullptr;
  // A group stored as number 5 is called as 5, CHS_SUBR_HINTS, callsubr: the 5 stays on the stack
  // as the argument of the hint replacement subroutine.
  if (index >= 0) emit({(float)index, CHS_SUBR_HINTS}, CHS_CALLSUBR);
}

namespace {

// Every command but those the converters share: -1, or 2 after seac.
int recode(int op) {
  switch (op) {
    case CHS_HSTEM:
      hint(2, op, "hstem");
      break;
    case CHS_VSTEM:
      hint(2, op, "vstem");
      break;
    case CHS_VSTEM3:
      hint(6, op, "vstem3");
      break;
    case CHS_HSTEM3:
      hint(6, op, "hstem3");
      break;
    case CHS_VMOVETO:
    case CHS_HLINETO:
    case CHS_VLINETO:
    case CHS_HMOVETO:
      draw(1, op, "moveto/lineto");
      break;
    case CHS_RLINETO:
    case CHS_RMOVETO:
      draw(2, op, "rlineto/rmoveto");
      break;
    case CHS_RRCURVETO:
      draw(6, op, "rrcurveto");
      break;
    case CHS_VHCURVETO:
    case CHS_HVCURVETO:
      draw(4, op, "hvcurveto");
      break;
    case CHS_CLOSEPATH:
      path_rule();
      CSMake(0, op);
      break;
    case CHS_HSBW:
      if (CS_Need(2, "hsbw")) CSMake(2, op);
      break;
    case CHS_SBW:
      if (CS_Need(4, "sbw")) CSMake(4, op);
      break;
    case CHS_ENDCHAR:
    // Neither rule applies to these, so hints still pending at endchar remain inline.
    case CHS_T1_CODE15:
    case CHS_DOTSECTION:
      CSMake(0, op);
      break;
    case CHS_SEAC: {
      if (!CS_Need(5, "seac")) break;
      float *s = T1CS.fstack;
      int32_t &sp = T1CS.sp;
      // The two character codes are read before CSMake uses up the operands, then pushed again for
      // RecomputeCharToT1, which pops achar first.
      float bchar = s[sp - 2], achar = s[sp - 1];
      CSMake(5, op);
      s[sp++] = bchar;
      s[sp++] = achar;
      return 2;
    }
    default:
      CS_Unknown(op);
      break;
  }
  return -1;
}

void othersubr(int32_t number, int32_t n, int32_t base) {
  switch (number) {
    case CHS_OTHER_FLEX_START:
      path_rule();
      emit({CHS_SUBR_FLEX_START}, CHS_CALLSUBR);
      break;
    case CHS_OTHER_FLEX_END: {
      path_rule();
      // The OtherSubr's n arguments lie just below base. With fewer than three the closing call is
      // left out, but CS_DropResult still runs.
      const float *a = T1CS.fstack + base - n;
      if (n >= 3) emit({a[0], a[1], a[2], CHS_SUBR_FLEX_END}, CHS_CALLSUBR);
      CS_DropResult();
      break;
    }
    case CHS_OTHER_FLEX_POINT:
      path_rule();
      emit({CHS_SUBR_FLEX_POINT}, CHS_CALLSUBR);
      break;
    // Nothing is written, because subroutine numbers of the source font mean nothing in the new
    // array; hint_rule and path_rule build the replacement calls afresh from the hints themselves.
    case CHS_OTHER_HINTS:
      break;
    default:
      CS_RunOtherSubr(number);
      break;
  }
}

const CS_Converter kToType1 = {recode, othersubr, false};

}  // namespace

int RecomputeCharString(const uint8_t *bytes, int32_t length) {
  return CS_Convert(&kToType1, bytes, length);
}

void RecomputeCharToT1(int32_t entry) {
  if (!T1CS.CharStrings || entry < 0 || entry >= T1CS.CharStrings->count) return;
  const PS_DictEntry_Struct &e = T1CS.CharStrings->entries[entry];
  if (PS_TYPE(e.value) != PST_STRING) return;
  const uint8_t *bytes = e.value.value.s;
  int32_t length = e.value.length, key = e.key;
  // These are set for the outermost glyph only, while the output position, hint state and operand
  // stack below start afresh on every call.
  if (T1CS.depth == 0) {
    T1CS.calls = 0;
    T1CS.stack_base = PS_VSP;
  }
  T1CS.CS_T2 = 0;
  T1CS.cur_cs = T1CS.new_cs;
  T1CS.cur_cs_lim = T1CS.new_cs + T1CS_OUTPUT;
  T1CS_LeadBytes();
  T1CS.cs_in_path = 0;
  T1CS.cs_hintpos = nullptr;
  T1CS.sp = 0;
  int result = RecomputeCharString(bytes, length);
  // The glyph must be stored before its seac parts are converted, since each conversion starts
  // again at new_cs and overwrites it.
  CS_StoreGlyph(key);
  if (result == 2 && T1CS.sp >= 2) {
    // Both codes are taken into locals before either part is converted, because converting a part
    // resets sp to 0.
    int32_t achar = CS_Whole(T1CS.fstack[--T1CS.sp]);
    int32_t bchar = CS_Whole(T1CS.fstack[--T1CS.sp]);
    CS_SeacPart(achar, RecomputeCharToT1);
    CS_SeacPart(bchar, RecomputeCharToT1);
  }
}

void RecomputeChar(int32_t entry, bool type2) {
  if (type2) RecomputeCharToT2(entry);
  else RecomputeCharToT1(entry);
}
