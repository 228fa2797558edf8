/* SVG fonts: the marked glyphs of a Type 1 font dictionary written as one
 * SVG font element, their outlines taken from the glyph-outline
 * interpreter. */
#ifndef SVGFONT_H
#define SVGFONT_H

#include <stdint.h>

struct PS_Dict_Struct;
struct PS_FILE_Struct;
struct PS_PATH;

/* What the font element takes from the writer's font record. */
struct SVGFontFace_Struct {
  const char *name;    /* the PostScript font name */
  const char *family;  /* "_a_Times" is written as "Times" */
  const char *weight;
  int32_t italic;
  float scale;         /* units per em */
  /* The XML text of the glyph's character, or "" (null: none): valid
   * until the next call. */
  const char *(*unicode)(int32_t glyph_name, void *record);
  void *record;
};

/* Writes the font element to out (which is the writer's current output
 * meanwhile); answers 0, also after a warning for a font that lacks
 * CharStrings, Encoding, Private or Subrs (nothing written then). */
int Dump_SVGFont(PS_Dict_Struct *font, const SVGFontFace_Struct *face, PS_FILE_Struct *out);
/* Writes the d attribute of the path; answers 1. */
int SVGWrite_Glyph(const PS_PATH *path, int32_t count, PS_FILE_Struct *out);

#endif
