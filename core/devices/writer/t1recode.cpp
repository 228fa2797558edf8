// Type 1 glyphs re-encoded as Type 1 charstrings: subroutine calls
// expanded in place, div and the font's own OtherSubrs evaluated, flex and
// hint replacement expressed through the standard subroutines 0-4, and
// every later hint group moved into a subroutine of its own.
#include <string.h>

#include <vector>

#include "opstack.h"
#include "pdfwrite.h"
#include "t1cs_internal.h"
#include "vm.h"
#include "xrt.h"

namespace {

enum {
  T1_HSTEM = 1, T1_VSTEM = 3, T1_CALLSUBR = 10, T1_RETURN = 11, T1_HSBW = 13, T1_ENDCHAR = 14,
  T1_DOTSECTION = 32 + 0, T1_VSTEM3 = 32 + 1, T1_HSTEM3 = 32 + 2, T1_SEAC = 32 + 6, T1_SBW = 32 + 7,
  T1_CALLOTHERSUBR = 32 + 16, T1_POP = 32 + 17, T1_SETCURRENTPOINT = 32 + 33
};

// Grows New_Subrs to hold one more entry: false (with a message) when VM
// refuses.
bool subrs_room(void) {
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
  if (pops) {
    emit({}, T1_POP);
    emit({}, second_op);
    if (second_op == T1_POP) emit({}, T1_SETCURRENTPOINT);
  }
  emit({}, T1_RETURN);
  std::vector<uint8_t> body;
  for (int32_t i = 0; i < T1CS.lenIV; i++) body.push_back(i < 10 ? (uint8_t)"Kwrohz IzE"[i] : 0);
  body.insert(body.end(), start, T1CS.cur_cs);
  if (T1CS.lenIV >= 0 && !body.empty()) encrypt_CS(body.data(), (int32_t)body.size());
  subr_index(body);
  T1CS.cur_cs = start;
}

// Hint rule: a hint after drawing opens a new group.
void hint_rule(void) {
  if (!T1CS.cs_in_path) return;
  T1CS.cs_hintpos = T1CS.cur_cs;
  T1CS.cs_in_path = 0;
}

// Path rule: a pending group is moved into a subroutine first.
void path_rule(void) {
  if (T1CS.cs_in_path) return;
  if (T1CS.cs_hintpos) {
    emit({}, T1_RETURN);
    CS_MakeSubr(T1CS.cs_hintpos, T1CS.cur_cs);
  }
  T1CS.cs_in_path = 1;
}

void draw(int32_t count, int32_t op, const char *name) {
  if (!CS_Need(count, name)) return;
  path_rule();
  CSMake(count, op);
}

void hint(int32_t count, int32_t op, const char *name) {
  if (!CS_Need(count, name)) return;
  hint_rule();
  CSMake(count, op);
}

void callothersubr(void) {
  if (!CS_Need(2, "callothersubr")) return;
  int32_t number = CS_Whole(T1CS.fstack[--T1CS.sp]);
  int32_t n = CS_Whole(T1CS.fstack[--T1CS.sp]);
  if (number < 0 || number >= T1CS.MaxOtherSubrs) {
    CS_Report("RecomputeCharString: othersubr# is out of range: ", number);
    return;
  }
  int32_t base = T1CS.sp;
  if (!CS_PushArguments(T1CS.fstack, n)) return;
  switch (number) {
    case 1:
      path_rule();
      emit({1}, T1_CALLSUBR);
      break;
    case 0: {
      path_rule();
      const float *a = T1CS.fstack + base - n;
      if (n >= 3) emit({a[0], a[1], a[2], 0}, T1_CALLSUBR);
      CS_DropResult();
      break;
    }
    case 2:
      path_rule();
      emit({2}, T1_CALLSUBR);
      break;
    case 3:
      break;
    default:
      CS_RunOtherSubr(number);
      break;
  }
}

void pop_result(void) {
  float v;
  const char *fault;
  if (CS_PopResult(&v, &fault)) CS_Push(T1CS.fstack, v);
  else message("Font-ERROR: ", fault);
}

}  // namespace

void New_Subrs_Start(void) {
  if (T1CS.New_Subrs) return;
  T1CS.New_nSubrs = T1CS.New_Subrs_Room = 0;
  uint8_t *saved = T1CS.cur_cs, *saved_lim = T1CS.cur_cs_lim;
  int32_t sp = T1CS.sp;
  T1CS.cur_cs = T1CS.new_cs;
  T1CS.cur_cs_lim = T1CS.new_cs + T1CS_OUTPUT;
  if (saved && saved > T1CS.new_cs && saved <= T1CS.cur_cs_lim) T1CS.cur_cs = saved;
  standard_subr({3, 0}, T1_CALLOTHERSUBR, true, T1_POP);   // 0: flex end
  standard_subr({0, 1}, T1_CALLOTHERSUBR, false, 0);       // 1: flex start
  standard_subr({0, 2}, T1_CALLOTHERSUBR, false, 0);       // 2: flex point
  standard_subr({}, T1_RETURN, false, 0);                  // 3: nothing
  standard_subr({1, 3}, T1_CALLOTHERSUBR, true, T1_CALLSUBR);  // 4: hint replacement
  T1CS.cur_cs = saved;
  T1CS.cur_cs_lim = saved_lim;
  T1CS.sp = sp;
}

void CS_MakeSubr(uint8_t *start, uint8_t *end) {
  if (!T1CS.New_Subrs) New_Subrs_Start();
  std::vector<uint8_t> body;
  for (int32_t i = 0; i < T1CS.lenIV; i++) body.push_back(i < 10 ? (uint8_t)"Kwrohz IzE"[i] : 0);
  if (end > start) body.insert(body.end(), start, end);
  if (T1CS.lenIV >= 0 && !body.empty()) encrypt_CS(body.data(), (int32_t)body.size());
  int32_t index = subr_index(body);
  T1CS.cur_cs = start;
  T1CS.cs_hintpos = nullptr;
  if (index >= 0) emit({(float)index, 4}, T1_CALLSUBR);
}

int RecomputeCharString(const uint8_t *bytes, int32_t length) {
  CS_Reader r;
  CS_Open(&r, bytes, length);
  float *s = T1CS.fstack;
  int32_t &sp = T1CS.sp;
  int result = -1;
  for (int v; result < 0 && (v = CS_Next(&r)) >= 0;) {
    if (v >= 32) {
      float value;
      if (!CS_Number(&r, v, &value) || !CS_Push(s, value)) break;
      continue;
    }
    switch (v) {
      case 1:
        hint(2, T1_HSTEM, "hstem");
        break;
      case 3:
        hint(2, T1_VSTEM, "vstem");
        break;
      case 4: case 6: case 7: case 22:
        draw(1, v, "moveto/lineto");
        break;
      case 5: case 21:
        draw(2, v, "rlineto/rmoveto");
        break;
      case 8:
        draw(6, v, "rrcurveto");
        break;
      case 9:
        path_rule();
        CSMake(0, v);
        break;
      case 30: case 31:
        draw(4, v, "hvcurveto");
        break;
      case 10: {
        PSOBJ_Struct *subr =
            CS_Subr(s, "RecomputeCharString: Illegal call of unexistant subroutine: ");
        if (subr && PS_TYPE(*subr) == PST_STRING && CS_Enter()) {
          int nested = RecomputeCharString(subr->value.s, subr->length);
          CS_Leave();
          if (nested == 2) result = 2;  // seac inside a subroutine ends the glyph
        }
        break;
      }
      case 11:
        CS_Close(&r);
        return result;
      case 13:
        if (CS_Need(2, "hsbw")) CSMake(2, T1_HSBW);
        break;
      case 14: case 15:
        CSMake(0, v);
        break;
      case 12: {
        int e = CS_Next(&r);
        if (e < 0) break;
        switch (e) {
          case 0:
            CSMake(0, T1_DOTSECTION);
            break;
          case 1:
            hint(6, T1_VSTEM3, "vstem3");
            break;
          case 2:
            hint(6, T1_HSTEM3, "hstem3");
            break;
          case 6: {
            if (!CS_Need(5, "seac")) break;
            float bchar = s[sp - 2], achar = s[sp - 1];
            CSMake(5, T1_SEAC);
            s[sp++] = bchar;
            s[sp++] = achar;
            result = 2;
            break;
          }
          case 7:
            if (CS_Need(4, "sbw")) CSMake(4, T1_SBW);
            break;
          case 12:
            CS_Div(s);
            break;
          case 16:
            callothersubr();
            break;
          case 17:
            pop_result();
            break;
          case 33:
            sp = sp >= 2 ? sp - 2 : 0;
            break;
          default:
            CS_Report("WARNING: charpath unknown CS ESC code: ", e);
            break;
        }
        break;
      }
      default:
        CS_Report("WARNING: charpath unknown CS code: ", v);
        break;
    }
  }
  CS_Close(&r);
  return result;
}

void RecomputeCharToT1(int32_t entry) {
  if (!T1CS.CharStrings || entry < 0 || entry >= T1CS.CharStrings->count) return;
  const PS_DictEntry_Struct &e = T1CS.CharStrings->entries[entry];
  if (PS_TYPE(e.value) != PST_STRING) return;
  const uint8_t *bytes = e.value.value.s;
  int32_t length = e.value.length, key = e.key;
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
  CS_StoreGlyph(key);
  if (result == 2 && T1CS.sp >= 2) {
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
