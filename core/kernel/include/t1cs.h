/* Type 1 charstrings for embedding: the cipher, number packing and
 * operator emission into one output buffer, the hint table with the
 * marking and hint passes, and the conversion of Type 1 glyphs into Type 2
 * charstrings for CFF. One font at a time, main thread only; the caller
 * sets the font state (T1CS_SetFont) before any pass. */
#ifndef T1CS_H
#define T1CS_H

#include <stdint.h>

#include "dict.h"

#define T1CS_STACK 128
#define T1CS_VOP 32
#define T1CS_HINTS 96
#define T1CS_OUTPUT 10240
/* The OpenType table converts whole glyphs with their subroutines
 * expanded, into a larger buffer. */
#define T1CS_OUTPUT_OTF 40960
/* Charstrings nested in one another (subroutines, seac components). */
#define T1CS_NEST_MAX 10
/* Charstrings run for one glyph, so subroutines that fan out stay cheap. */
#define T1CS_CALL_MAX 4096

struct CS_Hint_Struct {
  int32_t type; /* 0 horizontal stem (hstem), 1 vertical stem (vstem) */
  float position, width;
};

struct T1CS_Struct {
  /* Operand stacks of the passes (stack) and of the encoders (fstack),
   * both indexed by sp; the marking pass's stand-in for the operand
   * stack (vop, cop of them pending). */
  float stack[T1CS_STACK], fstack[T1CS_STACK];
  int32_t sp;
  int32_t cop, vop[T1CS_VOP];
  uint16_t cr;
  /* The font. */
  PS_Dict_Struct *currentFontDict, *CharStrings, *PrivateDict;
  PSOBJ_Struct *Subrs, *OtherSubrs, StandardEncoding;
  int32_t MaxSubrs, MaxOtherSubrs, lenIV, NotdefID;
  float FontBBox[4];
  /* The glyph. */
  int32_t Char_LSB, Char_Width;
  CS_Hint_Struct Hint[T1CS_HINTS];
  int32_t Hints, Hint_Replacements;
  /* Output. */
  uint8_t new_cs[T1CS_OUTPUT_OTF];
  uint8_t *cur_cs, *cur_cs_lim;
  int32_t CS_T2;
  /* Set while the OpenType table converts: the pre-pass, the larger
   * buffer, seac parts left to the caller; the box the pre-pass widens
   * (xMin, yMin, xMax, yMax, the caller's) and its trace switch. */
  int32_t OpenType;
  int32_t *WidenBox;
  int32_t Trace;
  PS_Dict_Struct *New_CharStrings;
  /* Type 1 re-encoding: the new Subrs (their room grows as needed), the
   * hint group pending since the last drawing command. */
  PSOBJ_Struct *New_Subrs;
  int32_t New_nSubrs, New_Subrs_Room;
  int32_t cs_in_path;
  uint8_t *cs_hintpos;
  /* Type 2 conversion: hint groups, the pending move, flex. */
  uint8_t HintMask[T1CS_HINTS / 8];
  int32_t MaskedHints;
  float CurX, CurY;
  int32_t In_Flex, Flex_Points;
  float Flex_X, Flex_Y, Flex_Point[8][2];
  /* Bounds of the running glyph: nesting depth and charstrings run. */
  int32_t depth, calls;
  /* The operand stack's depth below the glyph's own values (OtherSubr
   * arguments and results), set where a glyph starts. */
  int32_t stack_base;
};

extern T1CS_Struct T1CS;

/* The used mark of a Subrs element, an Encoding element or a CharStrings
 * value. */
#define T1CS_USED 0x80

/* Sets the font state from a font dictionary: 0, or a message detail
 * ("No CharStrings", "No Private") when the font cannot be processed.
 * Clears New_CharStrings. */
const char *T1CS_SetFont(PS_Dict_Struct *font);

/* Cipher: cdecrypt advances cr (no cipher while lenIV is below 0);
 * encrypt_CS encrypts in place from 4330. */
uint8_t cdecrypt(uint8_t cipher);
void encrypt_CS(uint8_t *bytes, int32_t length);
/* Writes the lenIV lead bytes at cur_cs (zeros past the ten of the text). */
void T1CS_LeadBytes(void);

int32_t iround(float v);
void charstring_int(int32_t v);
void CSMake(int32_t count, int32_t op);

int32_t Locate_Hint(int32_t type, float position, float width);
void Add_Hint(int32_t type, float position, float width);

/* The passes over a Type 1 charstring: marking, hints, and the OpenType
 * pre-pass (current point, the font's box, stems only when collecting). */
enum { CS_MARK = 0,
       CS_HINTS = 1,
       CS_PREPASS = 2,
       CS_PREPASS_COLLECT = 3 };
void ProcessCharString(const uint8_t *bytes, int32_t length, int mode);
void Preprocess_CharString(const uint8_t *bytes, int32_t length, int collect);
/* Widens WidenBox, when set, by the current point (CurX, CurY). */
void FixFBB(void);

/* Type 2 conversion. RecomputeCharStringToT2 answers -1 at the end or at
 * return, 0 after endchar, 2 after seac (bchar and achar on fstack). */
int cmp_hint(const void *a, const void *b);
void Clear_HintMask(void);
void CS_Hint(int32_t type, float position, float width);
void Shipout_T2Hints(void);
void CS_Path(void);
int RecomputeCharStringToT2(const uint8_t *bytes, int32_t length);
/* Converts the glyph at that entry of CharStrings (and its seac parts)
 * into New_CharStrings. */
void RecomputeCharToT2(int32_t entry);

/* Type 1 re-encoding: subroutine calls expanded, flex and hint
 * replacement through the standard subroutines 0-4, later hint groups
 * moved into subroutines of their own. RecomputeCharString answers -1, or
 * 2 after seac (bchar and achar on fstack). */
void New_Subrs_Start(void);
void CS_MakeSubr(uint8_t *start, uint8_t *end);
int RecomputeCharString(const uint8_t *bytes, int32_t length);
void RecomputeCharToT1(int32_t entry);
/* As Type 2 charstrings (for CFF), else as Type 1. */
void RecomputeChar(int32_t entry, bool type2);

#endif
