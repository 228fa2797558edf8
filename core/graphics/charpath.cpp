// Glyph outlines: the dispatch by FontType to the Type 1 and Type 42
// interpreters, and what both read of the font dictionary (Metrics, the
// Encoding, the matrix).
#include "charpath.h"

#include <stdio.h>

#include "outline_internal.h"
#include "xrt.h"

// Chooses the glyph interpreter from the font's FontType and supplies the lookups that the
// interpreters share. PS_charpath guards the entry, and charpath then sets currentFontDict and
// Metrics before it dispatches, so GetMetricsWidth refers to the font being drawn. Outline_Start
// must run before Outline_GlyphName, because it sets NotdefID and prepares the encoding.
int32_t NotdefID = 0;
PS_Dict_Struct *currentFontDict = nullptr;
// Null when the font has no Metrics entry or the entry is not a dictionary; widths then stay as
// the caller gave them.
PS_Dict_Struct *Metrics = nullptr;

// Returns invalidfont, so callers can report and leave in one statement.
int Outline_BadFont(const char *detail) {
  message("charpath WARNING: Inconsistent font: ", detail);
  return invalidfont;
}

float GetMetricsWidth(int32_t glyph, float width) {
  if (!Metrics) return width;
  PSOBJ_Struct *v = PS_dictvalue(Metrics, glyph);
  if (!v) return width;
  PSOBJ_Struct value = *v;
  int t = PS_TYPE(value);
  // An array entry carries the width as its second element: [10 500] gives 500. An array with
  // fewer elements stays an array and ends at the warning, with the given width kept.
  if ((t == PST_ARRAY || t == PST_PACKEDARRAY) && value.length >= 2) value = value.value.a[1];
  if (PS_TYPE(value) == PST_INTEGER) return (float)value.value.i;
  if (PS_TYPE(value) == PST_REAL) return value.value.f;
  message("WARNING: Strange type of Metrics entry", "");
  return width;
}

int32_t Outline_GlyphName(const PSOBJ_Struct &encoding, uint8_t code) {
  // Also covers an encoding that is no array, since Outline_Start sets its length to 0.
  if (code >= encoding.length) return NotdefID;
  const PSOBJ_Struct &e = encoding.value.a[code];
  return PS_TYPE(e) == PST_NAME ? e.value.i : NotdefID;
}

int Outline_Matrix(PS_Dict_Struct *font, const PS_Matrix **m, PS_Matrix *own) {
  // A matrix from the caller wins over the FontMatrix. Otherwise the result points into own, which
  // must live as long as the matrix is used.
  if (*m) return 0;
  PSOBJ_Struct *fm = PS_dictvalue(font, PS_LookUp_Name("FontMatrix", 0));
  if (!fm) return Outline_BadFont("No FontMatrix");
  if (PS_loadmatrix(fm, own)) return Outline_BadFont("Invalid FontMatrix");
  *m = own;
  return 0;
}

// On success delivers the CharStrings dictionary and a copy of the Encoding object; on an error
// neither output is written.
int Outline_Start(PS_Dict_Struct *font, PS_Dict_Struct **charstrings, PSOBJ_Struct *encoding) {
  NotdefID = PS_LookUp_Name(".notdef", 0);
  currentFontDict = font;
  PSOBJ_Struct *cs = PS_dictvalue(font, PS_LookUp_Name("CharStrings", 0));
  if (!cs) return Outline_BadFont("No CharStrings");
  PSOBJ_Struct *enc = PS_dictvalue(font, PS_LookUp_Name("Encoding", 0));
  if (!enc) return Outline_BadFont("No Encoding");
  if (PS_TYPE(*cs) != PST_DICT) return Outline_BadFont("Invalid CharStrings");
  *charstrings = cs->value.d;
  *encoding = *enc;
  // Anything but an array encodes every code as .notdef.
  if (PS_TYPE(*enc) != PST_ARRAY && PS_TYPE(*enc) != PST_PACKEDARRAY) encoding->length = 0;
  return 0;
}

namespace {

// The interpreters keep one state per process: an OtherSubr that draws a
// glyph itself would run on it.
bool Busy = false;

int charpath(PS_Dict_Struct *font, const PS_Matrix *m, const uint8_t *codes, int32_t count_or_name) {
  static int32_t font_type_id = 0, metrics_id = 0;
  // The name IDs are looked up on the first call and kept for the process.
  if (!font_type_id) {
    font_type_id = PS_LookUp_Name("FontType", 0);
    metrics_id = PS_LookUp_Name("Metrics", 0);
  }
  currentFontDict = font;
  PSOBJ_Struct *type = PS_dictvalue(font, font_type_id);
  if (!type) return Outline_BadFont("Missed FontType key");
  if (PS_TYPE(*type) != PST_INTEGER) return Outline_BadFont("Invalid type of FontType key");
  PSOBJ_Struct *metrics = PS_dictvalue(font, metrics_id);
  // Set on every call, so the Metrics of the previous font cannot leak into this one.
  Metrics = metrics && PS_TYPE(*metrics) == PST_DICT ? metrics->value.d : nullptr;
  switch (type->value.i) {
    case 1:
    case 2:
      return PS_charpath_T1(font, m, codes, count_or_name);
    case 42:
      return PS_charpath_T42(font, m, codes, count_or_name);
    default: {
      char detail[64];
      snprintf(detail, sizeof detail, "Invalid Font Type%d", (int)type->value.i);
      return Outline_BadFont(detail);
    }
  }
}

}  // namespace

int PS_OutlineWidthOnly = 0;

int PS_charpath(PS_Dict_Struct *font, const PS_Matrix *m, const uint8_t *codes,
                int32_t count_or_name) {
  // Refused before anything is set, so the outer glyph keeps its font and Metrics. Errors from the
  // interpreters come back as return values, so Busy is cleared after them too.
  if (Busy) return Outline_BadFont("an OtherSubr draws a glyph");
  Busy = true;
  int e = charpath(font, m, codes, count_or_name);
  Busy = false;
  return e;
}
