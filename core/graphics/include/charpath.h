/* Glyph outlines: the one way the show operators, charpath and the font
 * writers get the outline of a glyph of a font dictionary. */
#ifndef CHARPATH_H
#define CHARPATH_H

#include <stdint.h>

#include "exec.h"

struct PS_Matrix;

/* Appends the outlines of the codes (or, with no codes, of the glyph whose
 * name index is `count_or_name`) to the current path, each at the current
 * point, which then moves by the glyph's advance (the font's Metrics may
 * replace it). FontType 1 and 2 fonts run Type 1 charstrings, FontType 42
 * fonts TrueType glyphs. A null matrix means the font's FontMatrix; the
 * CTM is the same afterwards. Answers 0, or invalidfont (with a message)
 * for a font dictionary that cannot be drawn; faults inside a glyph are
 * reported and drawing goes on. */
int PS_charpath(PS_Dict_Struct *font, const PS_Matrix *m, const uint8_t *codes,
                int32_t count_or_name);
/* Set while a show only measures (stringwidth, cshow): a Type 1 glyph's
 * program then stops at its width, the outline it would draw unmade (the
 * path is left as a measured show leaves it). */
extern int PS_OutlineWidthOnly;

#endif
