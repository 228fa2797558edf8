/* Font objects of written documents: the names embedded fonts carry
 * (INI mapping and subset tags), the font programs (Type 1 subsets, whole
 * TrueType fonts, SVG fonts), the font dictionaries with widths and
 * descriptors, and the ToUnicode maps and SVG character references. All
 * of it runs at the document end (SVG: the page end), main thread only. */
#ifndef PDFW_FONTS_H
#define PDFW_FONTS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "dict.h"

struct PDFFont_Struct;
struct PS_FILE_Struct;

/* Descriptor values of one font; the embedding may change them. */
struct FontDesc_Struct {
  int32_t cap_height, x_height, ascent, descent, stem_v, stem_h;
  const char *font_file_key; /* a static text */
};

/* The instances of one font: used-character maps (256 bytes) and, in
 * parallel, their encodings' glyph-name tables (256 name indexes, or null
 * for the font's own Encoding). */
struct FontInstances_Struct {
  std::vector<const uint8_t *> maps;
  std::vector<const int32_t *> encodings;
};

/* Names. Subseting_CRC 0: no subset tag. */
extern uint32_t Subseting_CRC;
extern int32_t Rename_Embedded_Font; /* 0 undecided, 1 on, -1 off */
std::string PDFFontName(const char *name);
/* A new font: the name last looked up is forgotten (its tag may differ). */
void PDFFontName_NewFont(void);
/* Test seam: the mapping is decided again at the next call. */
void PDFFontName_Reset(void);

/* The font objects of the document (quiet: SVG page end): 0. */
int PDFWrite_EmbedFonts(int quiet);

/* The font program: the font file object's number (negated for
 * FontFile3), 1 for PostScript output, 0 when nothing was embedded. */
int32_t Process_Font(PDFFont_Struct *font, const FontInstances_Struct &instances,
                     FontDesc_Struct *desc);
int32_t Process_Type1(PS_Dict_Struct *font, const char *file, PDFFont_Struct *record,
                      const FontInstances_Struct &instances, FontDesc_Struct *desc);
int32_t Process_TrueType(PS_Dict_Struct *font, FontDesc_Struct *desc);
/* The bytes of sfnts' strings: their total length. */
int64_t Dump_TTF(const PSOBJ_Struct *sfnts, PS_FILE_Struct *out);
/* The Type 1 program: the length of its clear-text part, or -1 when the
 * font nests too deep to write (nothing usable was written). */
int64_t Dump_Font(PS_Dict_Struct *font, PS_FILE_Struct *out);
/* Objects nest at most this deep in a written font program. */
#define PDFW_FONT_DEPTH 32

/* ToUnicode maps. Both dictionaries come from the start-up code's
 * PDF.LoadToUnicodeMap; they live in VM (the maps' own save). */
extern PS_Dict_Struct *ToUnicodeDict, *StandardCharSet;
int PDFWrite_Load_UnicodeMaps(void);
int32_t IsUnicodeName(const char *name);
int PDFWrite_GenerateCMaps(void);
/* The XML text of one glyph's character (any length). */
std::string SVGUnicode(int32_t name, PDFFont_Struct *record, bool quiet = false);

#endif
