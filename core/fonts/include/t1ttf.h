/* Type 1 glyphs as TrueType outlines: one charstring at a time into
 * quadratic contours on the font-unit grid, each point tagged with the
 * stem edge it lies on. The charstring state (font, Subrs, cipher,
 * operand stack) is the embedder's T1CS; call T1CS_SetFont first. */
#ifndef T1TTF_H
#define T1TTF_H

#include <stdint.h>

#include "ttf.h"

#define T1TTF_POINTS 2048
#define T1TTF_HINTS TTF_MAX_HINTS
#define T1TTF_ZONES 64

struct T1TTF_Zone {
  int32_t upper, lower, top;
};

struct T1TTF_Struct {
  TTFPoint Path[T1TTF_POINTS];
  int32_t PathLen;
  int32_t EndPoints[T1TTF_POINTS];
  int32_t SubPathes;
  float CurX, CurY, LSB, Width, VHShift;
  /* Stems go into the builder's HHint and VHint. */
  int32_t HHints, VHints, BegHHints, BegVHints;
  int32_t In_Flex;
  /* Font-wide, set by the caller. */
  float Skewing;
  T1TTF_Zone Zone[T1TTF_ZONES];
  int32_t Zones, BlueFuzz;
};

extern T1TTF_Struct T1TTF;

/* Clears the glyph's values (points, contours, stems, current point). */
void T1TTF_ClearGlyph(void);
/* Interprets an encrypted charstring into the module state; returns the
 * advance width rounded. */
int32_t Process_CharString(const uint8_t *bytes, int32_t length);
void AddPoint(int32_t flag);
void AddCurve(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3);

#endif
