// Type 1 charstrings for embedding: the font state, the cipher, number
// packing and operator emission, the hint table, and the marking and hint
// passes. Faults inside a charstring are reported and processing goes on;
// the operand stacks and the nesting are bounded.
#include <stdio.h>
#include <string.h>

#include "charstring.h"
#include "codec.h"
#include "exec.h"
#include "kernelcase.h"
#include "opstack.h"
#include "save.h"
#include "t1cs_pass.h"
#include "xrt.h"

// Interprets a font's Type 1 charstrings and writes new ones, with all working state in the one
// global T1CS. T1CS_SetFont must run first, since the walks read the font's dictionaries,
// subroutine arrays and lenIV from there. CS_Walk decodes bytes and hands numbers and commands to
// callbacks: ProcessCharString uses them to mark glyph parts, collect hints or widen a box,
// CS_Convert to feed a CS_Converter. Both recurse for subroutines, bracketed by CS_Enter and
// CS_Leave. They keep operands in separate arrays, stack and fstack, but share the one count sp,
// so the two kinds of run cannot be interleaved.
T1CS_Struct T1CS;

namespace {

const char kLeadBytes[] = "Kwrohz IzE";

// The result points into the font's own array and is not a copy, so a flag set through it lands in
// the font. A missing key or a value of another type gives null with a count of 0, which makes
// later index checks against the count fail.
PSOBJ_Struct *array_elements(PS_Dict_Struct *dict, const char *key, int32_t *count) {
  PSOBJ_Struct *v = PS_dictvalue(dict, PS_LookUp_Name(key, 0));
  *count = 0;
  if (!v || (PS_TYPE(*v) != PST_ARRAY && PS_TYPE(*v) != PST_PACKEDARRAY)) return nullptr;
  *count = v->length;
  return v->value.a;
}

// systemdict's own, never a name a page defined.
void fetch_standard_encoding() {
  T1CS.StandardEncoding = PS_MakeObj(PST_ARRAY);
  const PSOBJ_Struct *e = PS_dictvalue(PS_systemdict, PS_LookUp_Name("StandardEncoding", 0));
  if (e && PS_IsArray(*e)) T1CS.StandardEncoding = *e;
}

// The flag shares the word that holds the object's type, so once an object may be marked its type
// has to be read through PS_TYPE and not compared directly.
void mark(PSOBJ_Struct *o) { o->type |= T1CS_USED; }

}  // namespace

// Returns null on success, else the reason as text. The fields are reset before the checks, so a
// font that fails does not keep the subroutines or dictionaries of the font before it.
const char *T1CS_SetFont(PS_Dict_Struct *font) {
  T1CS.currentFontDict = font;
  T1CS.New_CharStrings = nullptr;
  T1CS.New_Subrs = nullptr;
  T1CS.New_nSubrs = T1CS.New_Subrs_Room = 0;
  T1CS.NotdefID = PS_LookUp_Name(".notdef", 0);
  PSOBJ_Struct *cs = PS_dictvalue(font, PS_LookUp_Name("CharStrings", 0));
  T1CS.CharStrings = cs && PS_TYPE(*cs) == PST_DICT ? cs->value.d : nullptr;
  PSOBJ_Struct *priv = PS_dictvalue(font, PS_LookUp_Name("Private", 0));
  T1CS.PrivateDict = priv && PS_TYPE(*priv) == PST_DICT ? priv->value.d : nullptr;
  T1CS.Subrs = T1CS.OtherSubrs = nullptr;
  T1CS.MaxSubrs = T1CS.MaxOtherSubrs = 0;
  // Type 1 fonts that give no lenIV have four lead bytes; an integer in Private replaces this
  // below.
  T1CS.lenIV = 4;
  int32_t n = 0;
  PSOBJ_Struct *box = array_elements(font, "FontBBox", &n);
  for (int i = 0; i < 4; i++) {
    T1CS.FontBBox[i] = 0;
    // A short, missing or non-numeric FontBBox leaves zeros in the places it does not fill.
    if (i >= n) continue;
    if (PS_TYPE(box[i]) == PST_INTEGER) T1CS.FontBBox[i] = (float)box[i].value.i;
    else if (PS_TYPE(box[i]) == PST_REAL) T1CS.FontBBox[i] = box[i].value.f;
  }
  fetch_standard_encoding();
  if (!T1CS.CharStrings) return "No CharStrings";
  if (!T1CS.PrivateDict) return "No Private";
  T1CS.Subrs = array_elements(T1CS.PrivateDict, "Subrs", &T1CS.MaxSubrs);
  T1CS.OtherSubrs = array_elements(T1CS.PrivateDict, "OtherSubrs", &T1CS.MaxOtherSubrs);
  PSOBJ_Struct *iv = PS_dictvalue(T1CS.PrivateDict, PS_LookUp_Name("lenIV", 0));
  if (iv && PS_TYPE(*iv) == PST_INTEGER) T1CS.lenIV = iv->value.i;
  return nullptr;
}

// A negative lenIV means the charstrings are not encrypted, so the byte passes through. Otherwise
// the key in T1CS.cr runs on from byte to byte: the caller sets it before the first byte and must
// feed the bytes in order.
uint8_t cdecrypt(uint8_t cipher) { return T1CS.lenIV < 0 ? cipher : bdecrypt(cipher, &T1CS.cr); }

void encrypt_CS(uint8_t *bytes, int32_t length) { T1_Encrypt(bytes, length, T1_CHARSTRING_KEY); }

// Writes lenIV filler bytes at the head of a charstring, where a reader discards them after
// decryption. They must be in place before encrypt_CS runs, because the cipher chains each byte to
// those before it. A lenIV of 12 takes the ten bytes of the text and then two zeros; zero or a
// negative value writes nothing.
void T1CS_LeadBytes(void) {
  for (int32_t i = 0; i < T1CS.lenIV && T1CS.cur_cs < T1CS.cur_cs_lim; i++)
    *T1CS.cur_cs++ = i < (int32_t)sizeof kLeadBytes - 1 ? (uint8_t)kLeadBytes[i] : 0;
}

// Converts toward zero, so -2.7 gives -2. Casting a NaN or an out-of-range float to an integer is
// undefined in C++, hence the tests first; 2147483520 is the largest float below 2^31.
int32_t CS_Whole(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return 2147483520;
  if (v <= -2147483520.0f) return -2147483520;
  return (int32_t)v;
}

// Halves go away from zero on both sides: 2.5 becomes 3, and -2.5 becomes -(int)(3.0) = -3. A
// plain cast after adding 0.5 would turn -2.5 into -2.
int32_t iround(float v) {
  if (!(v == v)) return 0;
  if (v >= 0) return CS_Whole(v + 0.5f);
  return -CS_Whole(0.5f - v);
}

namespace {

// Once the buffer is full, further bytes are dropped one by one, each with its own message, and
// cur_cs stays at the limit.
void put(uint8_t byte) {
  if (T1CS.cur_cs < T1CS.cur_cs_lim)
    *T1CS.cur_cs++ = byte;
  else
    message("ERROR: CharString is too long - will be truncated", "");
}

void put_bytes(const uint8_t *bytes, int n) {
  for (int i = 0; i < n; i++) put(bytes[i]);
}

}  // namespace

void charstring_int(int32_t v) {
  uint8_t bytes[CHS_NUMBER_ROOM];
  int n = CHS_PutNumber(bytes, v, T1CS.CS_T2 ? CHS_TYPE2 : CHS_TYPE1);
  if (n == 0) {
    CS_Report("CFF-ERROR: Can't pack too large integer ", v);
    // A zero stands in for the number so that the operator still finds the operand count it
    // expects. Zero has the same one-byte form in both charstring types.
    n = CHS_PutNumber(bytes, 0, CHS_TYPE2);
  }
  put_bytes(bytes, n);
}

// Writes the top count operands, deepest first, then the operator, and removes them from the
// stack. With sp 5 and count 2, fstack[3] and fstack[4] are written and sp becomes 3. On underflow
// the operator still goes out, with the operands there are.
void CSMake(int32_t count, int32_t op) {
  if (T1CS.sp < count) {
    char detail[48];
    snprintf(detail, sizeof detail, "%d < %d [%d]", (int)T1CS.sp, (int)count, (int)op);
    message("PDF-FontLoader Error stack underflow ", detail);
    count = T1CS.sp;
  }
  // Operands are rounded only here, so a quotient left by div keeps its fraction through the
  // arithmetic before it.
  for (int32_t i = T1CS.sp - count; i < T1CS.sp; i++) charstring_int(iround(T1CS.fstack[i]));
  T1CS.sp -= count;
  uint8_t bytes[2];
  put_bytes(bytes, CHS_PutOp(bytes, op));
}

// Type 0 is a horizontal stem and 1 a vertical one. The comparison is exact, so stems that differ
// by a fraction of a unit are separate hints.
int32_t Locate_Hint(int32_t type, float position, float width) {
  for (int32_t i = 0; i < T1CS.Hints; i++) {
    const CS_Hint_Struct &h = T1CS.Hint[i];
    if (h.type == type && h.position == position && h.width == width) return i;
  }
  return -1;
}

// A duplicate or a hint beyond the table's room is ignored silently. Entries are appended and not
// moved here, so an index from Locate_Hint stays good as the table grows.
void Add_Hint(int32_t type, float position, float width) {
  if (T1CS.Hints >= T1CS_HINTS || Locate_Hint(type, position, width) >= 0) return;
  T1CS.Hint[T1CS.Hints++] = {type, position, width};
}

// Shared pieces of the passes.

void CS_Report(const char *text, int32_t value) {
  char n[16];
  snprintf(n, sizeof n, "%d", (int)value);
  message(text, n);
}

// Each walk has its own cursor, so a nested walk does not disturb its caller's place in the bytes.
// The input is read as Type 1 even when Type 2 is being written. The answer tells how the bytes
// ran out, which CS_Convert uses to spot a trailing escape.
int CS_Walk(const uint8_t *bytes, int32_t length, int (*number)(void *user, CHS_Number n),
            int (*command)(void *user, int op, CHS_Cursor *c), void *user) {
  CHS_Cursor c;
  CHS_Open(&c, bytes, length > 0 ? (uint32_t)length : 0, T1CS.lenIV, T1CS.lenIV >= 0);
  const CHS_Walk walk = {CHS_TYPE1, number, command, user};
  CHS_Run(&c, &walk);
  return c.cut;
}

// The stack passed in must be the one sp currently counts. A false answer means nothing was
// stored.
bool CS_Push(float *stack, float v) {
  if (T1CS.sp >= T1CS_STACK) {
    message("ERROR: charstring operand stack overflow, charstring ended", "");
    return false;
  }
  stack[T1CS.sp++] = v;
  return true;
}

// On underflow the whole stack is cleared and the caller skips the command, so leftover operands
// cannot be taken for those of the next one.
bool CS_Need(int32_t n, const char *command) {
  if (T1CS.sp >= n) return true;
  message("WARNING: charstring operand stack underflow at ", command);
  T1CS.sp = 0;
  return false;
}

// Pops the index even when it turns out to be bad. The pointer leads into T1CS.Subrs, which lets
// callers mark the entry or get its index back by subtraction; they still have to check that it is
// a string.
PSOBJ_Struct *CS_Subr(float *stack, const char *text) {
  if (!CS_Need(1, "callsubr")) return nullptr;
  int32_t index = CS_Whole(stack[--T1CS.sp]);
  if (index >= 0 && index < T1CS.MaxSubrs) return &T1CS.Subrs[index];
  CS_Report(text, index);
  return nullptr;
}

void CS_Div(float *stack) {
  if (!CS_Need(2, "div")) return;
  float *top = stack + T1CS.sp;
  // Division by zero yields 0, which keeps infinities and NaNs from this step off the stack.
  top[-2] = top[-1] != 0 ? top[-2] / top[-1] : 0.0f;
  T1CS.sp--;
}

// Two limits are needed: depth bounds the recursion, while calls bounds the total work.
// Subroutines that each call the next one twice reach 1024 runs only ten levels down. Call
// CS_Leave only after a true answer, as a refusal does not raise depth.
bool CS_Enter(void) {
  if (T1CS.depth >= T1CS_NEST_MAX) {
    CS_Report("WARNING: charstrings nest too deep: ", T1CS.depth);
    return false;
  }
  if (++T1CS.calls > T1CS_CALL_MAX) {
    // The count goes on rising after the limit, so this equality holds once and the message is not
    // repeated for each refused call.
    if (T1CS.calls == T1CS_CALL_MAX + 1)
      CS_Report("WARNING: glyph runs too many subroutines: ", T1CS_CALL_MAX);
    return false;
  }
  T1CS.depth++;
  return true;
}

// Gives -1 for a code outside the array, an entry that is no name, and .notdef, so callers need a
// single test for "no such character".
int32_t CS_StandardName(int32_t code) {
  const PSOBJ_Struct &e = T1CS.StandardEncoding;
  if (code < 0 || code > 255 || code >= e.length) return -1;
  const PSOBJ_Struct &n = e.value.a[code];
  if (PS_TYPE(n) != PST_NAME || n.value.i == T1CS.NotdefID) return -1;
  return n.value.i;
}

PSOBJ_Struct *CS_SeacGlyph(int32_t code) {
  int32_t name = CS_StandardName(code);
  char text[160];
  if (name < 0) {
    snprintf(text, sizeof text, "No character %d in Standard encoding", (int)code);
    message("ERROR MakeTTF: ", text);
    return nullptr;
  }
  PSOBJ_Struct *cs = PS_dictvalue(T1CS.CharStrings, name);
  if (!cs || PS_TYPE(*cs) != PST_STRING) {
    // The name is cut at 100 characters so that the words after it still fit into text.
    snprintf(text, sizeof text, "No seac refered character %.100s in font", PS_Name(name));
    message("ERROR MakeTTF: ", text);
    return nullptr;
  }
  return cs;
}

// Moves operands top first, which reverses them: with 10 20 on the charstring stack, 20 is pushed
// and then 10, so the first pop brings back 10. A bad count clears the charstring stack, while a
// full PostScript stack costs only the n arguments.
bool CS_PushArguments(float *stack, int32_t n) {
  if (n < 0 || n > T1CS.sp) {
    CS_Report("WARNING: othersubr argument count beyond the stack: ", n);
    T1CS.sp = 0;
    return false;
  }
  // Room for all n is tested before the first push, so a failure leaves the PostScript stack
  // unchanged.
  if (PS_VSP + n > PS_VSTACK_LIMIT) {
    CS_Report("WARNING: othersubr arguments do not fit: ", n);
    T1CS.sp -= n;
    return false;
  }
  for (int32_t i = 0; i < n; i++) {
    PSOBJ_Struct v = PS_MakeReal(stack[--T1CS.sp]);
    PS_PushObj(&v);
  }
  return true;
}

// The index must already be checked against MaxOtherSubrs. The font dictionary goes on top of
// systemdict, so the procedure finds the font's names first.
void CS_RunOtherSubr(int32_t n) {
  PSOBJ_Struct proc = T1CS.OtherSubrs[n];
  if (!PS_IsProcedure(proc)) {
    CS_Report("WARNING: othersubr is no procedure: ", n);
    return;
  }
  // The depth is noted so that the loop at the end also removes dictionaries the procedure left
  // open, or a lone systemdict when the second begin fails.
  int32_t depth = PS_Dict_Stack_Size;
  if (!PS_CallbacksHalted() && !PS_begin(PS_systemdict) && !PS_begin(T1CS.currentFontDict)) {
    PS_LevelHold hold;
    int e = Execute_PS_Array(proc.value.a, proc.length, nullptr);
    if (PS_CallbackEnd(T1CS.stack_base, e, nullptr, "OtherSubr") >= 0 && e) PS_errorhandler(e, nullptr, &proc);
  }
  while (PS_Dict_Stack_Size > depth) PS_end();
}

// Values at or below stack_base were there before the glyph and are not touched. On failure *value
// is not set; an object of the wrong type has been removed all the same.
bool CS_PopResult(float *value, const char **fault) {
  *fault = nullptr;
  if (PS_VSP <= T1CS.stack_base) {
    *fault = "Empty stack after OtherSubr";
    return false;
  }
  const PSOBJ_Struct o = PS_VStack[--PS_VSP];
  int t = PS_TYPE(o);
  if (t != PST_INTEGER && t != PST_REAL) {
    *fault = "invalid type returned by OtherSubr";
    return false;
  }
  *value = t == PST_REAL ? o.value.f : (float)o.value.i;
  return true;
}

void CS_DropResult(void) {
  if (PS_VSP > T1CS.stack_base) PS_VSP--;
}

// Two-byte commands are numbered from CHS_ESC upward, so the subtraction gives back the byte that
// followed the escape.
void CS_Unknown(int op) {
  if (op >= CHS_ESC)
    CS_Report("WARNING: charpath unknown CS ESC code: ", op - CHS_ESC);
  else
    CS_Report("WARNING: charpath unknown CS code: ", op);
}

namespace {

// One converter's run over one charstring: its answer, -1 so far.
struct Conversion {
  const CS_Converter *converter;
  int result;
};
// What ends a conversion before the last byte: return, a full operand
// stack, or an answer.
const int kConversionEnds = 1;

bool traced(const CS_Converter *converter) {
  return converter->traced && T1CS.Trace && T1CS.OpenType;
}

void trace_command(const CS_Converter *converter, int op) {
  if (traced(converter)) fprintf(stderr, "RecomputeCharStringToT2: Cmd: <%d>\n", op);
}

int convert_number(void *user, CHS_Number n) {
  const Conversion *run = (const Conversion *)user;
  float value = CHS_Value(n);
  if (!CS_Push(T1CS.fstack, value)) return kConversionEnds;
  if (traced(run->converter))
    fprintf(stderr, "RecomputeCharStringToT2: Push: %d: %d\n", (int)T1CS.sp, (int)value);
  return 0;
}

// An answer from a nested charstring becomes the caller's own and so ends every level above it. A
// nested -1 means the subroutine simply returned, and the caller goes on.
void convert_subr(Conversion *run) {
  const PSOBJ_Struct *subr =
      CS_Subr(T1CS.fstack, "RecomputeCharString: Illegal call of unexistant subroutine: ");
  // CS_Enter comes last because it counts the call: a missing or non-string subroutine must
  // neither use up the budget nor need a CS_Leave.
  if (!subr || PS_TYPE(*subr) != PST_STRING || !CS_Enter()) return;
  const bool trace = traced(run->converter);
  if (trace) fprintf(stderr, "{%d:", (int)(subr - T1CS.Subrs));
  int nested = CS_Convert(run->converter, subr->value.s, subr->length);
  if (trace) fputs("}", stderr);
  CS_Leave();
  if (nested >= 0) run->result = nested;
}

void convert_othersubr(const CS_Converter *converter) {
  if (!CS_Need(2, "callothersubr")) return;
  int32_t number = CS_Whole(T1CS.fstack[--T1CS.sp]);
  int32_t n = CS_Whole(T1CS.fstack[--T1CS.sp]);
  if (number < 0 || number >= T1CS.MaxOtherSubrs) {
    CS_Report("RecomputeCharString: othersubr# is out of range: ", number);
    return;
  }
  // base is the stack height with the arguments still in place, after both counts are gone. For 50
  // 300 0 3 0 callothersubr, sp falls from 5 to 3, so the arguments lie in fstack[0] to fstack[2]
  // and can still be read there after the push has lowered sp to 0.
  int32_t base = T1CS.sp;
  if (CS_PushArguments(T1CS.fstack, n)) converter->othersubr(number, n, base);
}

int convert_command(void *user, int op, CHS_Cursor *) {
  Conversion *run = (Conversion *)user;
  trace_command(run->converter, op < CHS_ESC ? op : CHS_ESCAPE);
  if (op >= CHS_ESC && traced(run->converter)) fprintf(stderr, "[%d]", op - CHS_ESC);
  switch (op) {
    case CHS_CALLSUBR:
      convert_subr(run);
      break;
    case CHS_RETURN:
      // Ends only this charstring: result is still -1, so the calling level continues.
      return kConversionEnds;
    case CHS_CALLOTHERSUBR:
      convert_othersubr(run->converter);
      break;
    case CHS_DIV:
      CS_Div(T1CS.fstack);
      break;
    case CHS_POP: {
      float v;
      const char *fault;
      if (CS_PopResult(&v, &fault)) CS_Push(T1CS.fstack, v);
      else message("Font-ERROR: ", fault);
      break;
    }
    case CHS_SETCURRENTPOINT:
      T1CS.sp = T1CS.sp >= 2 ? T1CS.sp - 2 : 0;
      break;
    default:
      // The converter has to consume its operands itself, as sp is not reset here after the
      // command.
      run->result = run->converter->command(op);
      break;
  }
  return run->result < 0 ? 0 : kConversionEnds;
}

}  // namespace

// Gives the converter's answer, or -1 when the bytes ran out, a return came or the operand stack
// filled up first.
int CS_Convert(const CS_Converter *converter, const uint8_t *bytes, int32_t length) {
  Conversion run = {converter, -1};
  // An escape byte at the very end is traced as the command it starts.
  if (CS_Walk(bytes, length, convert_number, convert_command, &run) == CHS_CUT_ESCAPE)
    trace_command(converter, CHS_ESCAPE);
  return run.result;
}

namespace {

// Relies on the order of the mode constants: both pre-pass modes must stay at or above CS_PREPASS
// and the others below it.
bool prepass(int mode) { return mode >= CS_PREPASS; }
bool collecting(int mode) { return mode == CS_HINTS || mode == CS_PREPASS_COLLECT; }

void trace(const char *format, int32_t value) {
  if (T1CS.Trace && T1CS.OpenType) fprintf(stderr, format, (int)value);
}

void seac_component(int32_t code) {
  int32_t name = CS_StandardName(code);
  if (name < 0) {
    char text[64];
    snprintf(text, sizeof text, "No character %d in Standard encoding\n", (int)code);
    fputs(text, stderr);
    return;
  }
  PSOBJ_Struct *cs = PS_dictvalue(T1CS.CharStrings, name);
  if (!cs) {
    fprintf(stderr, "No seac refered character %s in font\n", PS_Name(name));
    return;
  }
  // The mark is set before the part is walked, so a part that refers back to itself, directly or
  // through another, stops here instead of recursing.
  if (cs->type & T1CS_USED) return;
  mark(cs);
  T1CS.sp = 0;
  if (PS_TYPE(*cs) == PST_STRING && CS_Enter()) {
    ProcessCharString(cs->value.s, cs->length, 0);
    CS_Leave();
  }
}

// A seac part of the pre-pass: interpreted without collecting, nothing
// marked.
void seac_prepass(int32_t code) {
  PSOBJ_Struct *cs = CS_SeacGlyph(code);
  if (!cs) return;
  T1CS.sp = 0;
  if (CS_Enter()) {
    ProcessCharString(cs->value.s, cs->length, CS_PREPASS);
    CS_Leave();
  }
}

// The pre-pass follows the current point through every drawing command;
// each point, control points too, widens the box.
void prepass_draw(int v) {
  // Operands are taken from the top of the stack down, so surplus ones underneath are ignored, and
  // a command with too few does not move the point.
  const float *s = T1CS.stack;
  int32_t sp = T1CS.sp;
  float &x = T1CS.CurX, &y = T1CS.CurY;
  auto step = [&](float dx, float dy) {
    x += dx;
    y += dy;
    FixFBB();
  };
  switch (v) {
    case CHS_RMOVETO:
    case CHS_RLINETO:
      if (sp >= 2) step(s[sp - 2], s[sp - 1]);
      break;
    case CHS_HMOVETO:
    case CHS_HLINETO:
      if (sp >= 1) step(s[sp - 1], 0);
      break;
    case CHS_VMOVETO:
    case CHS_VLINETO:
      if (sp >= 1) step(0, s[sp - 1]);
      break;
    case CHS_RRCURVETO:
      if (sp < 6) break;
      // Three dx dy pairs, each relative to the point before it and not to the start of the curve.
      for (int k = 6; k > 0; k -= 2) step(s[sp - k], s[sp - k + 1]);
      break;
    case CHS_VHCURVETO:
      if (sp < 4) break;
      // The curve leaves vertically and arrives horizontally. From (0,0), operands 10 20 30 40
      // visit (0,10), (20,40) and (60,40).
      step(0, s[sp - 4]);
      step(s[sp - 3], s[sp - 2]);
      step(s[sp - 1], 0);
      break;
    case CHS_HVCURVETO:
      if (sp < 4) break;
      step(s[sp - 4], 0);
      step(s[sp - 3], s[sp - 2]);
      step(0, s[sp - 1]);
      break;
  }
}

// Marking runs no PostScript: it parks the arguments in vop for the pops that follow. The other
// modes put them on the PostScript stack, and flex and hint replacement are then handled here
// without the font's procedures.
void callothersubr(int mode) {
  if (!CS_Need(2, "callothersubr")) return;
  int32_t number = CS_Whole(T1CS.stack[--T1CS.sp]);
  int32_t n = CS_Whole(T1CS.stack[--T1CS.sp]);
  if (number < 0 || number >= T1CS.MaxOtherSubrs) {
    CS_Report("ProcessString: othersubr# is out of range: ", number);
    // The pre-pass knows flex and hint replacement without the font's
    // procedures.
    if (!prepass(mode) || number < 0 || number > CHS_OTHER_HINTS) return;
  }
  if (mode == CS_MARK) {
    if (n < 0 || n > T1CS.sp || n > T1CS_VOP) {
      CS_Report("WARNING: othersubr argument count beyond the stack: ", n);
      T1CS.sp = 0;
      return;
    }
    // Stored top first and read back from the end by pop: 10 20 becomes vop {20, 10}, and the
    // first pop returns 10, the same order as through the PostScript stack.
    for (int32_t i = 0; i < n; i++) T1CS.vop[i] = CS_Whole(T1CS.stack[--T1CS.sp]);
    T1CS.cop = n;
    // An interpreter that does not replace hints answers with this subroutine's number instead of
    // the one given, so it has to be kept although no charstring names it.
    if (number == CHS_OTHER_HINTS && T1CS.MaxSubrs > CHS_SUBR_NOTHING)
      mark(&T1CS.Subrs[CHS_SUBR_NOTHING]);
    return;
  }
  if (!CS_PushArguments(T1CS.stack, n)) return;
  switch (number) {
    case CHS_OTHER_FLEX_END:
      // The arguments are flex height, x and y. After the reversal the height lies on top;
      // dropping it leaves x and then y for the two pops before setcurrentpoint.
      CS_DropResult();
      break;
    case CHS_OTHER_FLEX_START:
    case CHS_OTHER_FLEX_POINT:
      break;
    case CHS_OTHER_HINTS:
      // The argument stays on the PostScript stack, so the following pop returns the subroutine
      // number that callsubr then runs.
      T1CS.Hint_Replacements++;
      break;
    default:
      CS_RunOtherSubr(number);
      break;
  }
}

}  // namespace

// Does nothing unless a box was asked for. The four tests are independent, so with a box that
// starts inverted, minimum above maximum, the first point can set both sides of an axis.
void FixFBB(void) {
  int32_t *box = T1CS.WidenBox;
  if (!box) return;
  int32_t x = iround(T1CS.CurX), y = iround(T1CS.CurY);
  if (x < box[0]) box[0] = x;
  if (y < box[1]) box[1] = y;
  if (x > box[2]) box[2] = x;
  if (y > box[3]) box[3] = y;
}

void Preprocess_CharString(const uint8_t *bytes, int32_t length, int collect) {
  ProcessCharString(bytes, length, collect ? CS_PREPASS_COLLECT : CS_PREPASS);
}

namespace {

// One pass over one charstring: its mode, and what the mode asks for.
struct Pass {
  int mode;
  bool pre, collect;
};
// What ends a pass before the last byte: return, or a full operand stack.
const int kPassEnds = 1;

int pass_number(void *, CHS_Number n) { return CS_Push(T1CS.stack, CHS_Value(n)) ? 0 : kPassEnds; }

void pass_escape(const Pass &p, int op) {
  float *s = T1CS.stack;
  // A reference to the shared count, so what is assigned here is what nested walks and the calling
  // level see.
  int32_t &sp = T1CS.sp;
  switch (op) {
    case CHS_DOTSECTION:
      break;
    case CHS_VSTEM3:
    case CHS_HSTEM3: {
      const bool v = op == CHS_VSTEM3;
      // Six operands form three position and width pairs. Vertical positions are relative to the
      // left side bearing, so with Char_LSB 50 the pair 10 20 is stored as position 60, width 20.
      if (p.collect && sp >= 6)
        for (int k = 0; k < 3; k++)
          Add_Hint(v ? 1 : 0, (v ? (float)T1CS.Char_LSB : 0.0f) + s[sp - 6 + 2 * k],
                   s[sp - 5 + 2 * k]);
      sp = 0;
      break;
    }
    case CHS_SEAC: {
      if (!CS_Need(5, "seac")) break;
      // Copied out before the parts run, because those walks use the same stack and overwrite
      // these slots.
      float adx = s[sp - 4], ady = s[sp - 3];
      int32_t bchar = CS_Whole(s[sp - 2]), achar = CS_Whole(s[sp - 1]);
      sp = p.pre ? 0 : sp - 5;
      if (p.mode == CS_MARK) {
        seac_component(bchar);
        seac_component(achar);
      } else if (p.pre) {
        // The accent's side bearing point sits adx right of the glyph's own.
        float lsb = (float)T1CS.Char_LSB;
        seac_prepass(bchar);
        T1CS.CurX = lsb + adx;
        T1CS.CurY = ady;
        seac_prepass(achar);
      }
      break;
    }
    case CHS_SBW:
      if (!CS_Need(4, "sbw")) break;
      // A plain pre-pass is how seac parts run, and their side bearing and width must not replace
      // those of the composite glyph.
      if (!p.pre || p.collect) {
        T1CS.Char_LSB = CS_Whole(s[sp - 4]);
        T1CS.Char_Width = CS_Whole(s[sp - 2]);
      }
      if (p.pre && p.collect) {
        T1CS.CurX = (float)T1CS.Char_LSB;
        T1CS.CurY = s[sp - 3];
      }
      sp = 0;
      break;
    case CHS_DIV:
      CS_Div(s);
      break;
    case CHS_CALLOTHERSUBR:
      callothersubr(p.mode);
      break;
    case CHS_POP:
      if (p.mode == CS_MARK) {
        // With nothing parked, for example after an othersubr that was refused, pop supplies 0 so
        // that the next command still has its operand.
        if (!CS_Push(s, T1CS.cop > 0 ? (float)T1CS.vop[--T1CS.cop] : 0.0f)) sp = 0;
      } else if (!CS_Push(s, PS_Pop("T1-pop"))) {
        sp = 0;
      }
      break;
    case CHS_SETCURRENTPOINT:
      sp = sp >= 2 ? sp - 2 : 0;
      break;
    default:
      CS_Report("WARNING: ProcessString: UNKNOWN_12_", op - CHS_ESC);
      break;
  }
}

int pass_command(void *user, int op, CHS_Cursor *) {
  const Pass &p = *(const Pass *)user;
  float *s = T1CS.stack;
  int32_t &sp = T1CS.sp;
  if (p.pre) trace("[%d]", op);
  switch (op) {
    case CHS_HSTEM:
      if (p.collect && sp >= 2) Add_Hint(0, s[sp - 2], s[sp - 1]);
      sp = 0;
      break;
    case CHS_VSTEM:
      if (p.collect && sp >= 2) Add_Hint(1, (float)T1CS.Char_LSB + s[sp - 2], s[sp - 1]);
      sp = 0;
      break;
    case CHS_VMOVETO:
    case CHS_RLINETO:
    case CHS_HLINETO:
    case CHS_VLINETO:
    case CHS_RRCURVETO:
    case CHS_HMOVETO:
    case CHS_VHCURVETO:
    case CHS_HVCURVETO:
    case CHS_RMOVETO:
      // Has to come before sp is cleared, since it reads the operands. The other modes do not
      // track the point.
      if (p.pre) prepass_draw(op);
      sp = 0;
      break;
    case CHS_CLOSEPATH:
    case CHS_ENDCHAR:
    case CHS_T1_CODE15:
      sp = 0;
      break;
    case CHS_CALLSUBR: {
      PSOBJ_Struct *subr =
          CS_Subr(s, "ProcessCharing: Illegal call of unexistant subroutine: ");
      if (!subr) break;
      // A subroutine that is already marked is still walked again, unlike a seac part: it may
      // leave operands on the stack that the caller needs.
      if (!p.pre) mark(subr);
      if (PS_TYPE(*subr) == PST_STRING && CS_Enter()) {
        if (p.pre) trace("{%d:", (int32_t)(subr - T1CS.Subrs));
        ProcessCharString(subr->value.s, subr->length, p.mode);
        if (p.pre) trace("}", 0);
        CS_Leave();
      }
      break;
    }
    case CHS_RETURN:
      return kPassEnds;
    case CHS_HSBW:
      if (!CS_Need(2, "hsbw")) break;
      if (!p.pre || p.collect) {
        T1CS.Char_LSB = CS_Whole(s[sp - 2]);
        T1CS.Char_Width = CS_Whole(s[sp - 1]);
      }
      if (p.pre && p.collect) {
        // The path starts at the side bearing point on the baseline, which is where the first
        // relative move counts from.
        T1CS.CurX = (float)T1CS.Char_LSB;
        T1CS.CurY = 0;
      }
      sp -= 2;
      break;
    default:
      if (op >= CHS_ESC)
        pass_escape(p, op);
      else
        CS_Report("WARNING: ProcessString: UNKNOWN_", op);
      break;
  }
  return 0;
}

}  // namespace

// The operand stack is not cleared on entry, because a subroutine works on its caller's operands.
// Whoever starts a glyph must therefore set sp to 0 first, as the seac helpers do.
void ProcessCharString(const uint8_t *bytes, int32_t length, int mode) {
  Pass p = {mode, prepass(mode), collecting(mode)};
  CS_Walk(bytes, length, pass_number, pass_command, &p);
}
