/* CFF font sets: the reader, the Type 2 charstring interpreter with its
 * glyph box, text trace and Type 1 sinks, and the conversion of a whole CFF
 * font to Type 1 charstrings and Subrs. The data stays the caller's. */
#ifndef CFF_H
#define CFF_H

#include <stdint.h>

#include "cff_strings.h"
#include "fonterr.h"

/* One INDEX: object i occupies base + offsets[i] up to base + offsets[i + 1]
 * (exclusive); base is the byte before the first object's data. */
typedef struct CFF_Index {
  uint32_t count;
  const uint8_t *base;
  uint32_t *offsets; /* count + 1 entries */
} CFF_Index;

/* Delta arrays hold absolute values ended by this marker. */
#define CFF_DELTA_END 12345.0f
#define CFF_DELTA_ROOM 32

typedef struct CFF_Scan_Font {
  char *FontName;
  int32_t version, Notice, Copyright, FullName, FamilyName, Weight; /* SIDs */
  int32_t isFixedPitch;
  float ItalicAngle, UnderlinePosition, UnderlineThickness;
  int32_t PaintType, CharstringType;
  float FontMatrix[6];
  int32_t FontMatrixSet; /* the DICT gave one */
  int32_t UniqueID;
  float FontBBox[4];
  float StrokeWidth;
  int32_t XUID[4];
  int32_t charset, Encoding, CharStrings; /* offsets */
  int32_t PrivateOffset, PrivateSize;
  int32_t SyntheticBase, PostScript, BaseFontName;
  float BaseFontBlend[CFF_DELTA_ROOM];
  float BlueValues[CFF_DELTA_ROOM], OtherBlues[CFF_DELTA_ROOM];
  float FamilyBlues[CFF_DELTA_ROOM], FamilyOtherBlues[CFF_DELTA_ROOM];
  float BlueScale, BlueShift, BlueFuzz;
  float StdHW, StdVW;
  float StemSnapH[CFF_DELTA_ROOM], StemSnapV[CFF_DELTA_ROOM];
  int32_t ForceBold;
  float ForceBoldThreshold; /* 12 15 */
  int32_t lenIV;            /* 12 16 */
  int32_t LanguageGroup;
  float ExpansionFactor;
  int32_t initialRandomSeed;
  int32_t Subrs; /* offset from the Private DICT, 0 when absent */
  float defaultWidthX, nominalWidthX;
  CFF_Index *CharStringsIndex;
  CFF_Index *SubrsIndex; /* none without local Subrs */
  int32_t *Charset;      /* SID per glyph, -1 where unknown; the CID in a CID-keyed font */
  /* CID-keyed fonts: the glyphs' Private DICTs and local Subrs are those of
   * their font DICT in the FDArray, which FDSelect names for each glyph. */
  int32_t ROS;                         /* nonzero in a CID-keyed font */
  int32_t CIDCount, FDArray, FDSelect; /* FDArray and FDSelect: offsets */
  int32_t nFDs;
  struct CFF_Scan_Font *FDs;
  uint8_t *FDIndex; /* font DICT per glyph */
} CFF_Scan_Font;

/* A Type 1 charstring or Subr produced by the conversion. Its bytes start
 * with the four lead bytes "TVX:" and then hold the plain charstring. */
typedef struct T1_Charstring {
  struct T1_Charstring *next;
  int32_t number; /* Subr number or glyph index */
  uint32_t length;
  uint8_t *bytes;
} T1_Charstring;

typedef struct CFF_Stem {
  int32_t vertical;
  float first, second;
} CFF_Stem;

#define CFF_STACK 128
#define CFF_STEMS 128
#define CFF_TRANSIENT 32
#define CFF_MAX_NESTING 10

enum { CFF_MODE_BOX = 0,
       CFF_MODE_TRACE = 1,
       CFF_MODE_TYPE1 = 3 };

typedef struct CFF_Scan_State {
  int32_t major, minor, hdrSize, offSize;
  CFF_Index *Names, *TopDicts, *Strings, *GSubrs;
  int32_t nFonts;
  CFF_Scan_Font *Fonts;
  uint32_t pos, length;
  const uint8_t *data;

  /* Type 2 interpreter */
  int32_t mode;
  float xMin, yMin, xMax, yMax;
  float transient[CFF_TRANSIENT];
  int32_t sp;
  float stack[CFF_STACK];
  int32_t lbias, gbias;
  int32_t nStems;
  CFF_Stem stems[CFF_STEMS];
  float width;
  float x, y;

  /* Type 1 output */
  T1_Charstring *T1Subrs, *T1Glyphs;
  int32_t nFlex, nHintReplace, nMoves;

  /* Bookkeeping */
  int32_t error;  /* FONT_* code of the last failure */
  int32_t depth;  /* subroutine nesting of the running charstring */
  int32_t ex, ey; /* last point written in Type 1, in whole units */
  int32_t fd;     /* font DICT of the running glyph in a CID-keyed font */
} CFF_Scan_State;

/* Reader. CFF_Scan_Init returns 1 on success and 0 with `error` set for data
 * that is not a sound CFF font set; CFF_Scan_Free releases what it built. */
int CFF_Scan_Init(CFF_Scan_State *state, const uint8_t *data, uint32_t length);
void CFF_Scan_Free(CFF_Scan_State *state);
CFF_Index *CFF_Scan_Index(CFF_Scan_State *state, const char *label);
int CFF_Scan_Dict(const uint8_t *data, uint32_t length, CFF_Scan_Font *font, int mode);
const char *CFF_String(CFF_Scan_State *state, int32_t sid);
const char *CFF_Scan_GlyphName(CFF_Scan_State *state, int32_t font, int32_t glyph);
/* Object i of an INDEX and its length; none when i is out of range. */
const uint8_t *CFF_Object(const CFF_Index *index, uint32_t i, uint32_t *length);

extern const uint16_t CFF_ISOAdobeCharset[229];
extern const uint16_t CFF_ExpertCharset[166];
extern const uint16_t CFF_ExpertSubsetCharset[87];

/* Type 2 interpreter. CFF_Scan_ returns 0 after endchar, 1 at the end of the
 * data or at return, and -1 with `error` set at a bound (operand stack, stem
 * count, subroutine nesting, Type 1 buffer). */
void CFF_Scan_GlyphInit(CFF_Scan_State *state, int32_t font);
int CFF_Scan_(CFF_Scan_State *state, int32_t font, const uint8_t *cs, uint32_t length);
int CFF_Scan_BBox(CFF_Scan_State *state, int32_t font, int32_t glyph);
int CFF_Convert(CFF_Scan_State *state, int32_t font, int32_t glyph);
int CFF_to_T1_Glyph(CFF_Scan_State *state, int32_t font, int32_t glyph);
/* Returns 1 with both lists built, or 0 with `error` set. */
int CFF_to_T1(CFF_Scan_State *state, int32_t font);
void CFF_Free_T1Subrs(CFF_Scan_State *state);

/* Type 1 emitters over the module buffer; T1_Cmd takes the operator codes
 * of charstring.h. */
#define T1_CS_ROOM 65536
extern uint8_t T1_CS_Buf[T1_CS_ROOM];
extern uint32_t T1_CS_Ptr;
extern int32_t T1_CS_Full; /* set when a byte did not fit */
void T1_Start(void);
void T1_Byte(int byte);
void T1_Cmd(int op);
void T1_Int(int32_t v);
void T1_Real(float v, const char *context);
int32_t T1_To_Subr(CFF_Scan_State *state, uint32_t start);
void T1_End(void);

/* Sinks. */
void CFF_Point(CFF_Scan_State *state, float dx, float dy);
void CFF_Move(CFF_Scan_State *state, float dx, float dy);
void CFF_Line(CFF_Scan_State *state, float dx, float dy);
void CFF_Curve(CFF_Scan_State *state, float dxa, float dya, float dxb, float dyb, float dxc,
               float dyc);
void CFF_Flex(CFF_Scan_State *state, const float d[12], float fd, int op);
void CFF_NewStem(CFF_Scan_State *state, int32_t stem, int op);
void CFF_HintMask(CFF_Scan_State *state, const uint8_t *mask, int op);

#endif
