// What the charstring passes share (marking and hints, the Type 2
// conversion, the writer's Type 1 re-encoding, the TrueType outlines):
// opening a charstring of the font, the bounded operand stacks, and the
// font's OtherSubrs.
#ifndef T1CS_PASS_H
#define T1CS_PASS_H

#include "charstring.h"
#include "t1cs.h"

// Walks a charstring of the font (its lenIV lead bytes dropped, deciphered
// unless lenIV is below 0) with a pass's callbacks: how the bytes were cut
// short (CHS_CUT_*), else 0.
int CS_Walk(const uint8_t *bytes, int32_t length, int (*number)(void *user, CHS_Number n),
            int (*command)(void *user, int op, CHS_Cursor *c), void *user);

// Pushes on stack or fstack: false (with a message) when it is full.
bool CS_Push(float *stack, float v);
// True when sp holds at least n values; else a message naming the command.
bool CS_Need(int32_t n, const char *command);
// Enters a nested charstring: false (with a message) past the bounds.
bool CS_Enter(void);
inline void CS_Leave(void) { T1CS.depth--; }

// Pops a subroutine index: the subroutine, or null after the message
// (with the index) for an index outside Subrs.
PSOBJ_Struct *CS_Subr(float *stack, const char *message);
// div: the quotient replaces the two top values (0 for a zero divisor).
void CS_Div(float *stack);

// Integers of charstring values (saturating; NaN gives 0).
int32_t CS_Whole(float v);

// The glyph name of a StandardEncoding code, or -1 (codes outside 0-255
// and .notdef count as missing).
int32_t CS_StandardName(int32_t code);
// The charstring of a seac part's StandardEncoding code, or null after
// "ERROR MakeTTF: " saying which code or glyph is missing.
PSOBJ_Struct *CS_SeacGlyph(int32_t code);

// Pushes the top n values of the stack on the PostScript operand stack
// as reals, topmost first: false (with a message) when they do not fit.
bool CS_PushArguments(float *stack, int32_t n);
// Runs OtherSubrs[n] with systemdict and the font on the dictionary stack.
void CS_RunOtherSubr(int32_t n);
// pop and the end of a flex take only values the glyph put on the operand
// stack (above T1CS.stack_base), never the caller's: a number, or false
// with the fault.
bool CS_PopResult(float *value, const char **fault);
void CS_DropResult(void);

void CS_Report(const char *text, int32_t value);

// A converter of Type 1 charstrings (re-encoding, Type 2), over fstack. The
// walk, callsubr, return, div, pop, setcurrentpoint and the checks of
// callothersubr are shared. `command` takes every other operator: -1 to go
// on, else the conversion's answer (0 after endchar, 2 after seac).
// `othersubr` takes a valid call, its n arguments moved to the operand
// stack from fstack[base - n]. A traced converter traces to standard error
// while the OpenType table's trace is on.
struct CS_Converter {
  int (*command)(int op);
  void (*othersubr)(int32_t number, int32_t n, int32_t base);
  bool traced;
};
// -1 at the end or at return, else the command's answer.
int CS_Convert(const CS_Converter *converter, const uint8_t *bytes, int32_t length);
// The message for an operator a pass does not know.
void CS_Unknown(int op);

// Stores the output (new_cs to cur_cs), enciphered, as the glyph's marked
// entry of New_CharStrings.
void CS_StoreGlyph(int32_t key);
// A seac component of the re-encoded glyph: marked and re-encoded by the
// given converter unless it is marked already or missing (a message).
void CS_SeacPart(int32_t code, void (*recompute)(int32_t entry));

#endif
