/* The writer's content: paths and the clip kept in step with the
 * graphics state, colours and palettes, text objects with their font and
 * encoding records, images (XObjects, inline, PNG files beside SVG pages)
 * and the bitmap-to-PNG writers. */
#ifndef PDFW_CONTENT_H
#define PDFW_CONTENT_H

#include <stdint.h>

#include <string>

#include "pdfwrite.h"

struct FontID_Struct;
struct Image_Dict_Struct;
struct PS_Matrix;
struct tagBITMAPINFO;

/* One font name with one encoding, per document. */
struct Encoding_Struct {
  Encoding_Struct *next;
  int32_t object;
  int32_t tounicode;  /* 0 until a map is written */
  int32_t names[256]; /* name indexes; ".notdef" for non-names */
};

struct PDFFont_Struct {
  PDFFont_Struct *next;
  int32_t object;
  int32_t used;     /* shown on the current page */
  int32_t serial;   /* of a global font record, else 0 */
  int32_t resource; /* n of /Fn */
  Encoding_Struct *encoding;
  int32_t *widths;     /* 256 widths in 1/65536 em, or null */
  uint8_t *used_chars; /* 256 bytes */
  float scale;         /* 1 / glyph-space unit */
  char *family;
  int32_t weight, italic;
  char name[1]; /* allocated to its length */
};

/* An Indexed image's palette: RGB or CMYK bytes, written at the page end. */
struct Palette_Struct {
  Palette_Struct *next;
  int32_t object;
  int32_t written;
  int32_t length;
  uint8_t bytes[1];
};

/* An image XObject drawn on the current page. */
struct PDFImage_Struct {
  PDFImage_Struct *next;
  int32_t object;
  int32_t number;
};

/* SVG clip and link state of the page. */
extern int32_t SVG_ClipID, SVG_ClipDeep;

/* Paths and clipping. */
int PDFWrite_Path(const PS_PATH *elements, int count, int op, int rule);
int PDFWrite_CheckClipPath(void);
/* 1 when the clip lies wholly off the page: what it hides is not written. */
int PDFW_ClippedOffPage(void);
void PDFWrite_gsave(void);
void PDFWrite_grestore(void);
int SVGWrite_clipfill(const PS_PATH *elements, int count, int rule);
void psputSVGMatrix(PS_FILE_Struct *f, const float m[6]);
/* The SVG path letter before element i's point (a curve's pair: one C). */
void SVG_PathLetter(PS_FILE_Struct *f, const PS_PATH *e, int count, int i);
/* The page end: closes an open clip group (SVG groups, PDF q). */
void PDFW_CloseClip(void);

/* Colour. */
void PDFWrite_SetColor(int op);
void psputSVGColor(PS_FILE_Struct *f);
int32_t PDFWrite_RegisterPalette(int count, const uint8_t *palette, int cmyk);
/* Writes the palettes not written yet (PDF page end). */
void PDFW_WritePalettes(void);

/* Text. */
int PDFWrite_SetFont(void);
int PDFWrite_Text(const uint8_t *bytes, int length, float dx, float dy);
int SVGWrite_Text(const uint8_t *bytes, int length, float dx, float dy);
void PDFWrite_EndText(void);
/* Ends an open shown-text array (PDF), its last string too. */
void PDFW_CloseTextArray(void);
PDFFont_Struct *PDFWrite_RegisterFont(FontID_Struct *font);
Encoding_Struct *PDFWrite_RegisterEncoding(const PSOBJ_Struct *elements);
/* The codes of the encoding some font record showed (all when a record
 * kept no account). */
void PDFW_UsedCodes(const Encoding_Struct *e, bool used[256]);
/* The PDF Encoding objects, at the document's end: each names the codes
 * its fonts showed. */
void PDFW_WriteEncodings(void);
/* Page start: clears the used flags (and in SVG the used characters). */
void PDFW_ClearFontUse(void);
/* Shows code of glyph font /Go<font> with its origin at (x, y), in points
 * on the page; the font's width of the code is advance points. */
void PDFW_ShowGlyph(int32_t font, uint8_t code, float x, float y, float advance);

/* Glyphs of outline fonts as glyphs of the document's own Type 3 fonts
 * (PDF): a glyph fill (PSDriver_GlyphFill) is shown as a code of one, 1;
 * 0 when it is to be written as a path. */
int PDFW_GlyphFill(const PS_PATH *elements, int count, int rule);
/* The glyph fonts as font resource lines. */
void PDFW_GlyphFontResources(std::string &text);
/* A glyph procedure's image mask (PDF), w x h pixels, m the matrix from
 * the unit square to points on the page, shown as a glyph of a bitmap font
 * under the code of the glyph procedure (Procedure_Glyph), 1; 0 when it is
 * to be written as an image. */
int PDFW_GlyphMask(const uint8_t *rows, int32_t w, int32_t h, const float m[6]);
/* The document's own Type 3 fonts' ToUnicode maps, while the maps' names
 * are loaded. */
void PDFW_GlyphFontMaps(void);
/* Writes the ToUnicode map of the encoding's names as a stream object: its
 * number, 0 when it could not be written. The codes mapped are those the
 * encoding's fonts showed, else (used not null) those used marks. */
int32_t PDFW_WriteUnicodeMap(Encoding_Struct *e, const bool *used = nullptr);
/* Writes the glyph fonts (document end), or forgets them (start). */
void PDFW_WriteGlyphFonts(void);
void PDFW_ForgetGlyphFonts(void);
/* A point of a path in device space, in points on the page. */
void PDFW_MapPoint(float x, float y, float *px, float *py);

/* Images. */
int PDFWrite_Image_Begin(Image_Dict_Struct *image, int kind, PS_FILE_Struct **duplicate,
                         uint32_t *palette);
int PDFWrite_Image_Data(Image_Dict_Struct *image, unsigned char *row, int n);
int PDFWrite_Image_End(Image_Dict_Struct *image, tagBITMAPINFO *header, int components, void *,
                       int);
int32_t PDFWrite_RegisterImage(int32_t number);
void PDFWrite_FreeAllImages(void);
/* Entries of an inline palette (hival + 1, or 2^bpc) as read from the
 * 256-entry palette block. */
int PDFW_PaletteCount(int32_t colours, int bpc);

/* PNG files from a bitmap header (40 bytes, then 4-byte palette entries)
 * and its rows, written at the descriptor's position (it stays open): 0,
 * or 1 bad header, 2 bit count, 3 file, 4 memory, 5 libpng structures,
 * 6 write error. A refused header writes nothing. */
int WriteDIBtoPNG(const uint8_t *header, const uint8_t *pixels, int fd);
int WriteDIBtoPNGAlpha(const uint8_t *header, const uint8_t *pixels, int32_t low, int32_t high, int fd);

/* XML attribute and text values. */
void SVGW_PutEscaped(PS_FILE_Struct *f, const char *text);

/* SVG: the characters of a bitmap glyph (a picture a glyph procedure
 * drew) as transparent text at its origin (x, y), its advance and size in
 * the page's units, joined to the run of its font and line; the run is
 * written at the next end of text. A glyph's picture ends the text before
 * it with SVGW_EndTextBeforeGlyph, which keeps the run going. */
void SVGW_GlyphText(const void *font, const std::string &chars, float x, float y, float advance, float size);
void SVGW_EndTextBeforeGlyph(void);

#endif
