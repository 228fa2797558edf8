/* Type 1 and Type 2 charstrings as bytes: the operator codes, the number
 * forms (shared with CFF DICT data), a cursor that deciphers, one walk over
 * a charstring that hands every number and operator to its user, and the
 * writing of numbers and operators. The walk knows nothing of stacks or
 * outlines: each user keeps its own operand stack, limits and messages. */
#ifndef CHARSTRING_H
#define CHARSTRING_H

#include <stdint.h>

/* Operator codes: a byte below 32, or CHS_ESC plus the byte that follows
 * the escape byte. */
#define CHS_ESC 32
// clang-format off
enum {
  CHS_HSTEM = 1, CHS_VSTEM = 3, CHS_VMOVETO = 4, CHS_RLINETO = 5, CHS_HLINETO = 6,
  CHS_VLINETO = 7, CHS_RRCURVETO = 8, CHS_CALLSUBR = 10, CHS_RETURN = 11, CHS_ESCAPE = 12,
  CHS_ENDCHAR = 14, CHS_RMOVETO = 21, CHS_HMOVETO = 22, CHS_VHCURVETO = 30, CHS_HVCURVETO = 31,
  /* Type 1 only; 15 is no operator of the format, but old fonts carry it. */
  CHS_CLOSEPATH = 9, CHS_HSBW = 13, CHS_T1_CODE15 = 15,
  CHS_DOTSECTION = CHS_ESC + 0, CHS_VSTEM3 = CHS_ESC + 1, CHS_HSTEM3 = CHS_ESC + 2,
  CHS_SEAC = CHS_ESC + 6, CHS_SBW = CHS_ESC + 7, CHS_DIV = CHS_ESC + 12,
  CHS_CALLOTHERSUBR = CHS_ESC + 16, CHS_POP = CHS_ESC + 17, CHS_SETCURRENTPOINT = CHS_ESC + 33,
  /* Type 2 only. */
  CHS_HSTEMHM = 18, CHS_HINTMASK = 19, CHS_CNTRMASK = 20, CHS_VSTEMHM = 23, CHS_RCURVELINE = 24,
  CHS_RLINECURVE = 25, CHS_VVCURVETO = 26, CHS_HHCURVETO = 27, CHS_CALLGSUBR = 29,
  CHS_AND = CHS_ESC + 3, CHS_OR = CHS_ESC + 4, CHS_NOT = CHS_ESC + 5, CHS_ABS = CHS_ESC + 9,
  CHS_ADD = CHS_ESC + 10, CHS_SUB = CHS_ESC + 11, CHS_NEG = CHS_ESC + 14, CHS_EQ = CHS_ESC + 15,
  CHS_DROP = CHS_ESC + 18, CHS_PUT = CHS_ESC + 20, CHS_GET = CHS_ESC + 21,
  CHS_IFELSE = CHS_ESC + 22, CHS_RANDOM = CHS_ESC + 23, CHS_MUL = CHS_ESC + 24,
  CHS_SQRT = CHS_ESC + 26, CHS_DUP = CHS_ESC + 27, CHS_EXCH = CHS_ESC + 28,
  CHS_INDEX = CHS_ESC + 29, CHS_ROLL = CHS_ESC + 30, CHS_HFLEX = CHS_ESC + 34,
  CHS_FLEX = CHS_ESC + 35, CHS_HFLEX1 = CHS_ESC + 36, CHS_FLEX1 = CHS_ESC + 37
};
// clang-format on

/* The OtherSubrs of the published Type 1 fonts, by number, and the Subrs
 * 0 to 4 that the fonts written here carry for them. */
// clang-format off
enum {
  CHS_OTHER_FLEX_END = 0, CHS_OTHER_FLEX_START = 1, CHS_OTHER_FLEX_POINT = 2, CHS_OTHER_HINTS = 3
};
// clang-format on
// clang-format off
enum {
  CHS_SUBR_FLEX_END = 0, CHS_SUBR_FLEX_START = 1, CHS_SUBR_FLEX_POINT = 2, CHS_SUBR_NOTHING = 3,
  CHS_SUBR_HINTS = 4
};
// clang-format on

/* Number forms. All three share the one- and two-byte forms (32 to 254);
 * Type 1 has 255 with a 32-bit integer; Type 2 has 28 with a 16-bit integer
 * and 255 with a 16.16 fixed value; a CFF DICT has 28, and 29 and 255 with
 * a 32-bit integer (its real numbers, byte 30, are the DICT reader's). */
enum { CHS_TYPE1 = 1,
       CHS_TYPE2 = 2,
       CHS_DICT = 3 };
// clang-format off
enum {
  CHS_SHORTINT = 28, CHS_LONGINT = 29, CHS_SMALL_FIRST = 32, CHS_SMALL_LAST = 246,
  CHS_SMALL_BIAS = 139, CHS_POS_FIRST = 247, CHS_NEG_FIRST = 251, CHS_TWO_LAST = 254,
  CHS_TWO_BIAS = 108, CHS_FIVE = 255
};
// clang-format on
/* The largest magnitude of the one-byte and of the two-byte forms. */
#define CHS_SMALL_MAX 107
#define CHS_TWO_MAX 1131
/* Bytes of the longest number. */
#define CHS_NUMBER_ROOM 5

typedef struct CHS_Number {
  int32_t i;     /* the integer, or the bits of a 16.16 fixed value */
  uint8_t fixed; /* 1: i is a 16.16 fixed value */
} CHS_Number;

static inline float CHS_Value(CHS_Number n) {
  return n.fixed ? (float)(n.i / 65536.0) : (float)n.i;
}

/* Reads one charstring's bytes from memory (owned by the caller, valid
 * while the cursor is used). `cut` tells, after the end, whether the bytes
 * ended inside a number or an escape (CHS_CUT_*), else 0. */
typedef struct CHS_Cursor {
  const uint8_t *bytes;
  uint32_t length, at;
  uint16_t key;   /* the cipher's register */
  uint8_t cipher; /* 1: the bytes are enciphered */
  uint8_t cut;
} CHS_Cursor;
enum { CHS_CUT_NUMBER = 1,
       CHS_CUT_ESCAPE = 2 };

/* Starts at the first byte; with cipher set, deciphers from the charstring
 * key. Then drops `lead` bytes (none when lead is below 0, all when the
 * charstring is shorter). */
void CHS_Open(CHS_Cursor *c, const uint8_t *bytes, uint32_t length, int32_t lead, int cipher);
/* The next plain byte, or -1 at the end. */
int CHS_Byte(CHS_Cursor *c);
/* The next n bytes in place and past them, or null, not moving, when fewer
 * are left or the cursor deciphers (its bytes in place are no plain bytes). */
const uint8_t *CHS_Take(CHS_Cursor *c, uint32_t n);

/* Whether byte b starts a number of the form. */
int CHS_IsNumber(int b, int form);
/* Reads the rest of the number that byte b starts: 1, or 0 when the bytes
 * end inside it. */
int CHS_ReadNumber(CHS_Cursor *c, int b, int form, CHS_Number *n);

/* One user of a walk. Each callback answers 0 to go on; anything else ends
 * the walk, which answers it. The operator callback may read on from the
 * cursor (a hint mask's bytes). */
typedef struct CHS_Walk {
  int form; /* CHS_TYPE1 or CHS_TYPE2 */
  int (*number)(void *user, CHS_Number n);
  int (*op)(void *user, int op, CHS_Cursor *c);
  void *user;
} CHS_Walk;

/* Walks the cursor's bytes: 0 at their end (a number or an escape cut
 * short ends them too), or what a callback answered. Every step takes at
 * least one byte. */
int CHS_Run(CHS_Cursor *c, const CHS_Walk *w);

/* Writes v in its shortest form: the number of bytes (at most
 * CHS_NUMBER_ROOM), or 0 when the form holds no such number (Type 2 beyond
 * 16 bits). */
int CHS_PutNumber(uint8_t *out, int32_t v, int form);
/* Writes an operator code: 1 or 2 bytes. */
int CHS_PutOp(uint8_t *out, int op);

#endif
