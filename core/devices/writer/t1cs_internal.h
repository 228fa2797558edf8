// What the charstring passes share inside the writer: reading a charstring
// byte by byte through the cipher, the bounded operand stacks, and the
// font's OtherSubrs.
#ifndef T1CS_INTERNAL_H
#define T1CS_INTERNAL_H

#include "t1cs.h"

struct CS_Reader {
  const uint8_t *bytes;
  int32_t length, at;
  uint16_t saved_cr;
};

// Saves cr, starts the cipher and drops the lead bytes.
void CS_Open(CS_Reader *r, const uint8_t *bytes, int32_t length);
// Restores cr.
void CS_Close(CS_Reader *r);
// The next plain byte, or -1 at the end.
int CS_Next(CS_Reader *r);
// Decodes the number that starts with byte v (32 or above): false when
// the charstring ends inside it.
bool CS_Number(CS_Reader *r, int v, float *value);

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

// Stores the output (new_cs to cur_cs), enciphered, as the glyph's marked
// entry of New_CharStrings.
void CS_StoreGlyph(int32_t key);
// A seac component of the re-encoded glyph: marked and re-encoded by the
// given converter unless it is marked already or missing (a message).
void CS_SeacPart(int32_t code, void (*recompute)(int32_t entry));

#endif
