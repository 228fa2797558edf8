// What the outline interpreters share with the charpath dispatch: the font
// being drawn, its Metrics, and how codes become glyph names.
#ifndef OUTLINE_INTERNAL_H
#define OUTLINE_INTERNAL_H

#include <stdint.h>

#include "gstate.h"

extern int32_t NotdefID;
extern PS_Dict_Struct *currentFontDict;
extern PS_Dict_Struct *Metrics;  // null when the font has none

// Posts "charpath WARNING: Inconsistent font: " with the detail; invalidfont.
int Outline_BadFont(const char *detail);

// Sets the font being drawn and finds its CharStrings and Encoding: 0, or
// invalidfont after the message.
int Outline_Start(PS_Dict_Struct *font, PS_Dict_Struct **charstrings, PSOBJ_Struct *encoding);

// The width the font's Metrics give the glyph, else the width passed in.
float GetMetricsWidth(int32_t glyph, float width);

// The glyph name of a code through the Encoding (array or packed array);
// codes past its end and elements that are no names give .notdef.
int32_t Outline_GlyphName(const PSOBJ_Struct &encoding, uint8_t code);

// The font's matrix argument, or its FontMatrix read into own: 0, or
// invalidfont after the message.
int Outline_Matrix(PS_Dict_Struct *font, const PS_Matrix **m, PS_Matrix *own);

// Runs one Type 1 charstring into the path; the width its hsbw or sbw set.
float CharStringPath(const uint8_t *bytes, int32_t length);

int PS_charpath_T1(PS_Dict_Struct *font, const PS_Matrix *m, const uint8_t *codes,
                   int32_t count_or_name);
int PS_charpath_T42(PS_Dict_Struct *font, const PS_Matrix *m, const uint8_t *codes,
                    int32_t count_or_name);

#endif
