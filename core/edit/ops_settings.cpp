// The editor's settings: the dictionaries it is given, the highlight
// colours, the display font, margins, buffer defaults and line marks.
#include <string.h>
#include <string>

#include "ops_internal.h"

namespace edit_ops {

// Reads up to four integers from the top of the stack down to a mark, the topmost going to entry
// 0. With mark 7 80 5, entry 0 becomes 5, entry 1 becomes 80, entry 2 becomes 7, and entry 3 keeps
// its value.
static int set_buffer_defaults() {
  int32_t values[4], n = 0, i = PS_VSP - 1;
  for (; i >= 0 && n < 4; i--) {
    const PSOBJ_Struct &o = PS_VStack[i];
    if (PS_TYPE(o) == PST_MARK) break;
    if (PS_TYPE(o) != PST_INTEGER) return typecheck;
    values[n++] = o.value.i;
  }
  // The stack ended before a mark was met. An empty stack ends here too, as i starts at -1.
  if (i < 0) return stackunderflow;
  // With four values the loop ended by count, so i may not be at the mark yet. The search goes on
  // down to it, and whatever lies between is dropped without a type check: in mark 9 1 2 3 4 the 9
  // is ignored.
  if (n == 4) {
    while (i >= 0 && PS_TYPE(PS_VStack[i]) != PST_MARK) i--;
    if (i < 0) return unmatchedmark;
  }
  // Nothing is stored before this point, so an error leaves all the defaults as they were.
  if (n >= 1) Buffer_Defaults[0] = values[0];
  // This entry alone is limited: below 1 it becomes 0, above 1024 it becomes 1024.
  if (n >= 2) Buffer_Defaults[1] = values[1] < 1 ? 0 : (values[1] > 1024 ? 1024 : values[1]);
  if (n >= 3) Buffer_Defaults[2] = values[2];
  if (n >= 4) Buffer_Defaults[3] = values[3];
  // i is the mark's index, so as the new stack height it removes the mark along with the values.
  PS_VSP = i;
  return 0;
}

int op_sethlcolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(4);
  INTS(4);
  // The index is on top of the stack but is the first argument; the three components below it
  // follow in the order they were pushed.
  Edit_Shell.SetHLColor(I(0), I(3), I(2), I(1));
  PS_VSP -= 4;
  return 0;
}

int op_currenthlcolor(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  // One operand is replaced by three results, so the stack grows by two.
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
  // Every element is checked before the setting changes, so a bad one leaves the former array in
  // force. An empty array passes and gives a size of 0.
  for (int32_t i = 0; i < a.length; i++) {
    int t = PS_TYPE(a.value.a[i]);
    if (t != PST_STRING && t != PST_UNICODESTRING && t != PST_ARRAY && t != PST_PACKEDARRAY)
      return typecheck;
  }
  // The object is copied, not its elements: the setting and the caller's array share them.
  // HLDictSize must change together with it.
  HLDict = a;
  HLDictSize = a.length;
  PS_VSP--;
  return 0;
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
  // name[n] is the first byte left out. If it continues a character, n steps back to that
  // character's first byte, so the whole character goes. For one of three bytes starting at 65533,
  // n moves from 65535 to 65533.
  if (n < name.size())
    while (n > 0 && ((uint8_t)name[n] & 0xC0) == 0x80) n--;
  if (int r = push_copy((const uint8_t *)name.data(), (int32_t)n)) return r;
  // The five numbers follow the name in the order op_setdisplayfont expects, so the result can be
  // given back to it unchanged.
  for (int32_t x : values) push_int(x);
  return 0;
}

int op_setdisplayfont(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(6);
  INTS(5);
  if (type_of(5) != PST_STRING) return typecheck;
  // The face name goes whole (up to a NUL it may hold).
  const PSOBJ_Struct &s = top(5);
  // Built with the explicit length, as the string object carries its own and need not end in a
  // NUL. The resize then cuts at the first NUL inside, if there is one.
  std::string name((const char *)s.value.s, s.length);
  name.resize(strlen(name.c_str()));
  int32_t values[5] = {I(4), I(3), I(2), I(1), I(0)};
  Edit_Shell.SetDisplayFont(name.c_str(), values);
  PS_VSP -= 6;
  return 0;
}

int op_setspelldict(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  // An array is accepted here as well as a dictionary, which is why set_dict is not used.
  if (type_of(0) != PST_DICT && !PS_IsArray(top(0))) return typecheck;
  Spell_Dict = top(0);
  PS_VSP--;
  // The reset comes after the new dictionary is in place, so that words cached under the former
  // one are not used with it.
  Edit_Shell.WordCache_Reset();
  return 0;
}

static int push_setting(const PSOBJ_Struct &setting) {
  ROOM(1);
  push(setting);
  return 0;
}

static int set_dict(PSOBJ_Struct &setting) {
  NEED(1);
  if (type_of(0) != PST_DICT) return typecheck;
  // The setting is overwritten only after the type check, so a wrong operand leaves it as it was.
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

static int push_pair(int32_t first, int32_t second) {
  ROOM(2);
  push_pos(first, second);
  return 0;
}

// Two counts, neither below 0.
static int set_pair(int32_t &first, int32_t &second) {
  NEED(2);
  INTS(2);
  // Both values are checked before either is stored, so a refused pair changes nothing. The upper
  // operand is the second: 3 5 stores first = 3 and second = 5.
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
  // Pushed in reverse, beneath it a mark, so that entry 0 ends on top. This is the layout
  // set_buffer_defaults reads, and the result can be passed back to op_setbufferdefaults.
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
  // The colours are set up only when tracking is switched on; switching it off just clears the
  // flag.
  if (UseSysColors) Edit_Shell.InitSysColors();
  PS_VSP--;
  return 0;
}

}  // namespace edit_ops
