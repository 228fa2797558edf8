/* Glyph outlines of SVG pages: the marked glyphs of a Type 1 font
 * dictionary written as path definitions that the page's text draws with
 * <use>, their outlines taken from the glyph-outline interpreter. */
#ifndef SVGFONT_H
#define SVGFONT_H

#include <stdint.h>

#include <string>

struct PS_Dict_Struct;
struct PS_FILE_Struct;
struct PS_PATH;

/* What the definitions take from the writer's font record. */
struct SVGFontFace_Struct {
  const char *name; /* the PostScript font name */
};

/* Writes one "<path id=...>" per marked glyph to out (which is the
 * writer's current output meanwhile); answers 0, also after a warning for
 * a font that lacks CharStrings, Encoding, Private or Subrs (nothing
 * written then). Each definition written counts in SVG_GlyphsWritten. */
int Dump_SVGFont(PS_Dict_Struct *font, const SVGFontFace_Struct *face, PS_FILE_Struct *out);
extern int32_t SVG_GlyphsWritten;
/* Writes the d attribute of the path; answers 1. */
int SVGWrite_Glyph(const PS_PATH *path, int32_t count, PS_FILE_Struct *out);
/* The id of a glyph's definition and the class of a font's text: XML
 * names whatever bytes the names hold. */
std::string SVG_GlyphID(const char *font, const char *glyph);
std::string SVG_FontClass(const char *font);

#endif
