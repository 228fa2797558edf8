// Text of font-file fonts: PDF text objects (Tm, Td, shown-text arrays
// with position adjustments) or SVG text elements, and the document's
// font and encoding records.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "font.h"
#include "gstate.h"
#include "kernelcase.h"
#include "pdfw_content.h"
#include "pdfw_fonts.h"
#include "pdfw_hyper.h"
#include "pdfw_prim.h"
#include "pdfwrite.h"
#include "svgfont.h"
#include "xrt.h"

namespace {

const float kIdentity[6] = {1, 0, 0, 1, 0, 0};

// The last string of the open shown-text array is left open, so that text
// shown next with no adjustment between goes on in the same string.
bool String_Open = false;

void close_string(void) {
  if (String_Open) psputs(PDF.output, ")");
  String_Open = false;
}

// The glyph font (its number) selected in the open text object, or -1.
int32_t Glyph_Font = -1;

void open_text_object(void) {
  Glyph_Font = -1;
  psputs(PDF.output, "BT\n");
  PDF.text_open = 1;
  PDF.text_array_open = 0;
  String_Open = false;
  PDF.line_start[0] = PDF.line_start[1] = 0;
  memcpy(PDF.text_matrix, kIdentity, sizeof kIdentity);
}

void close_array(void) {
  if (!PDF.text_array_open) return;
  if (PDF.kind != PDFW_SVG) close_string();
  psputs(PDF.output, PDF.kind == PDFW_SVG ? "\n  </tspan>\n" : "]TJ\n");
  PDF.text_array_open = 0;
}

// The shown-text array positioned at (px, py) in text space: the open
// array goes on with an adjustment when the point lies on its line
// within 32 units, else a Td to it begins a new array.
void place(double px, double py) {
  PS_FILE_Struct *f = PDF.output;
  if (PDF.text_array_open && fabs(PDF.pen[1] - py) < 0.0001 && fabs(PDF.pen[0] - px) <= 32) {
    long a = (long)(1000 * (PDF.pen[0] - px));
    if (a) {
      close_string();
      psputl(f, a);
      PDF.pen[0] -= (float)a / 1000;
    }
    return;
  }
  close_array();
  if ((float)px != PDF.line_start[0] || (float)py != PDF.line_start[1]) {
    psputfb(f, (float)(px - PDF.line_start[0]));
    psputfb(f, (float)(py - PDF.line_start[1]));
    psputs(f, "Td\n");
    PDF.line_start[0] = (float)px;
    PDF.line_start[1] = (float)py;
  }
  psputs(f, "[");
  PDF.text_array_open = 1;
  PDF.pen[0] = PDF.line_start[0];
  PDF.pen[1] = PDF.line_start[1];
}

// The codes shown, in the array's open string.
void show_string(const uint8_t *s, int length) {
  PDFFont_Struct *r = PDF.current_font;
  if (r && r->used_chars)
    for (int i = 0; i < length; i++) r->used_chars[s[i]] = 1;
  if (!String_Open) psputs(PDF.output, "(");
  for (int i = 0; i < length; i++) psputCS(PDF.output, s[i]);
  String_Open = true;
}

// The graphics state's font record, registered and marked used; null for
// a record without a font dictionary.
PDFFont_Struct *use_current_font(void) {
  PDFFont_Struct *r = GC.font_id ? PDFWrite_RegisterFont(GC.font_id) : nullptr;
  if (r) r->used = 1;
  return r;
}

void select(PDFFont_Struct *r) {
  Glyph_Font = -1;
  psputs(PDF.output, "/F");
  psputi(PDF.output, r->resource);
  psputs(PDF.output, " 1 Tf\n");
}

float glyph_scale(void) {
  float units = GC.font_id ? GC.font_id->units : 0;
  return units > 0 ? 1 / units : 1000;
}

// The linear part of S(k) . CTM . FM and the font matrix's translation
// through the CTM's linear part, in points.
void text_matrix(float k, float m[6]) {
  // A page's words share one: made again when the scale, the font's
  // matrix or the page's changes (bit for bit the same otherwise).
  static struct {
    bool made;
    float k;
    PS_Matrix font, ctm;
    float m[6];
  } last = {};
  if (last.made && memcmp(&last.k, &k, sizeof k) == 0 && memcmp(&last.font, &GC.font_matrix, sizeof last.font) == 0 &&
      memcmp(&last.ctm, &GC.ctm, sizeof last.ctm) == 0) {
    memcpy(m, last.m, sizeof last.m);
    return;
  }
  PS_Matrix t = GC.font_matrix;
  t.tx = t.ty = 0;
  PS_Matrix ctm = GC.ctm;
  ctm.tx = ctm.ty = 0;
  PS_Matrix r;
  PS_identmatrix(&r);
  PS_scale(&r, k, k);
  PS_concatmatrix(&r, &ctm);
  PS_concatmatrix(&r, &t);
  float tx = GC.font_matrix.tx, ty = GC.font_matrix.ty;
  PS_dtransform(&GC.ctm, &tx, &ty);
  m[0] = r.a;
  m[1] = r.b;
  m[2] = r.c;
  m[3] = r.d;
  m[4] = tx * 0.072f;
  m[5] = ty * 0.072f;
  last.made = true;
  last.k = k;
  last.font = GC.font_matrix;
  last.ctm = GC.ctm;
  memcpy(last.m, m, sizeof last.m);
}

// (x, y) through the inverse of m's linear part.
bool inverse_linear(const float m[6], double x, double y, double *ox, double *oy) {
  double det = (double)m[0] * m[3] - (double)m[2] * m[1];
  if (det == 0) return false;
  *ox = (m[3] * x - m[2] * y) / det;
  *oy = (-m[1] * x + m[0] * y) / det;
  return true;
}

// Widths that differ by less than 1/40 em are one font's: dvips gives
// every size of a font its own metrics, rounded to whole pixels.
const int64_t kWidthSlack = 65536 / 40;

// Whether a font's widths can share a record's: no code has two widths.
bool widths_agree(const int32_t *a, const int32_t *b) {
  if (!a || !b) return true;
  for (int c = 0; c < 256; c++) {
    int64_t d = (int64_t)a[c] - b[c];
    if (a[c] && b[c] && (d > kWidthSlack || d < -kWidthSlack)) return false;
  }
  return true;
}

// The record's widths take the codes only the font has, so the font
// object covers every code shown at any size. The record's widths are
// its own copy in the arena.
void merge_widths(PDFFont_Struct *r, const int32_t *widths) {
  if (!widths) return;
  if (!r->widths) {
    r->widths = (int32_t *)PDF_Alloc(sizeof(int32_t), 256);
    if (r->widths) memcpy(r->widths, widths, sizeof(int32_t) * 256);
    return;
  }
  for (int c = 0; c < 256; c++)
    if (!r->widths[c]) r->widths[c] = widths[c];
}

char *arena_text(const char *s, size_t n) {
  char *t = (char *)PDF_Alloc(1, (uint32_t)n + 1);
  if (!t) return nullptr;
  memcpy(t, s, n);
  t[n] = 0;
  return t;
}

// What the SVG text shows for a code: the code itself as a character, so
// the span stays well-formed XML whatever the glyph.
void svg_char(PS_FILE_Struct *f, uint8_t c) {
  char b[16];
  if (c == '&') psputs(f, "&amp;");
  else if (c == '<') psputs(f, "&lt;");
  else if (c == '>') psputs(f, "&gt;");
  else if (c >= 32 && c < 127) PS_putbyte(f, c);
  else if (c >= 160) {
    snprintf(b, sizeof b, "&#x%X;", c);
    psputs(f, b);
  }
}

// SVG glyphs are drawn from the page's outline definitions, which every
// renderer draws; the text stays as transparent text over them, for search
// and selection. The <use> elements of the open text element wait here
// and follow it when it closes (a text element holds no other element).
std::string SVG_Uses;
uint32_t SVG_UsesColor = 0;

void put_float(std::string &out, double v) {
  char b[32];
  if (!(fabs(v) >= 0.0001)) v = 0;
  snprintf(b, sizeof b, "%.5g", v);
  out += b;
}

// A start tag in the text matrix's space.
void open_in_text_space(const char *element) {
  PS_FILE_Struct *f = PDF.output;
  psputs(f, element);
  if (memcmp(PDF.text_matrix, kIdentity, sizeof kIdentity) != 0) {
    psputs(f, " transform=\"");
    psputSVGMatrix(f, PDF.text_matrix);
    psputs(f, "\"");
  }
  psputs(f, ">\n");
}

// The characters of bitmap glyphs (TeX's PK fonts, each a picture a
// glyph procedure draws) as transparent text over their pictures: a run
// of one font on one line is one text element with each character's
// place, its size its tallest picture's, and a gap wider than a fifth of
// that is a space, so the page's words read back, as those of outline
// fonts do.
struct GlyphRun {
  std::string chars, xs;
  const void *font = nullptr;
  float y = 0, size = 0, end = 0;
};
GlyphRun Glyphs;

void flush_glyph_run(void) {
  if (Glyphs.chars.empty()) return;
  PS_FILE_Struct *f = PDF.output;
  psputs(f, "<text fill-opacity=\"0\" font-size=\"");
  psputf(f, Glyphs.size);
  psputs(f, "\"><tspan x=\"");
  psputs(f, Glyphs.xs.c_str());
  psputs(f, "\" y=\"");
  psputf(f, Glyphs.y);
  psputs(f, "\">");
  psputs(f, Glyphs.chars.c_str());
  psputs(f, "</tspan></text>\n");
  Glyphs = GlyphRun();
}

void flush_svg_uses(void) {
  if (SVG_Uses.empty()) return;
  PS_FILE_Struct *f = PDF.output;
  open_in_text_space("<g");
  psputs(f, SVG_Uses.c_str());
  psputs(f, "</g></g>\n");
  SVG_Uses.clear();
}

// Fonts whose outlines the page's definitions will hold: driver fonts of
// Type 1 programs while fonts are embedded.
bool svg_outlines(const PDFFont_Struct *r) {
  if (!r || !r->encoding || !Embed_Fonts || !GC.font_id || GC.font_id->kind != FONT_DRIVER) return false;
  PSOBJ_Struct *type = PS_dictvalue(GC.font_id->font_dict, PS_LookUp_Name("FontType", 0));
  return type && PS_TYPE(*type) == PST_INTEGER && type->value.i == 1;
}

// One <use> per glyph from (x, y) in the text element's units, advancing
// by the font's widths.
void svg_uses(PDFFont_Struct *r, const uint8_t *s, int length, double x, double y, float size) {
  char color[8];
  snprintf(color, sizeof color, "%02x%02x%02x", (unsigned)(GC.rgb_packed & 0xFF),
           (unsigned)((GC.rgb_packed >> 8) & 0xFF), (unsigned)((GC.rgb_packed >> 16) & 0xFF));
  if (SVG_Uses.empty() || SVG_UsesColor != GC.rgb_packed) {
    if (!SVG_Uses.empty()) SVG_Uses += "</g>\n";
    SVG_Uses += std::string("<g fill=\"#") + color + "\">\n";
    SVG_UsesColor = GC.rgb_packed;
  }
  int32_t notdef = PS_LookUp_Name(".notdef", 0);
  double scale = r->scale > 0 ? size / r->scale : 0;
  for (int i = 0; i < length; i++) {
    int32_t name = r->encoding->names[s[i]];
    const char *glyph = PS_Name(name);
    if (name != notdef && glyph) {
      SVG_Uses += "<use xlink:href=\"#" + SVG_GlyphID(r->name, glyph) + "\" transform=\"matrix(";
      put_float(SVG_Uses, scale);
      SVG_Uses += " 0 0 ";
      put_float(SVG_Uses, -scale);
      SVG_Uses += ' ';
      put_float(SVG_Uses, x);
      SVG_Uses += ' ';
      put_float(SVG_Uses, y);
      SVG_Uses += ")\"/>\n";
    }
    if (r->widths) x += r->widths[s[i]] / 65536.0 * size;
  }
}

}  // namespace

void SVGW_GlyphText(const void *font, const std::string &chars, float x, float y, float advance, float size) {
  if (!PDF.output || PDF.kind != PDFW_SVG || chars.empty() || !(size > 0) || !isfinite(x) ||
      !isfinite(y) || !isfinite(advance) || !isfinite(size))
    return;
  GlyphRun &g = Glyphs;
  // Another font, another line, or a step back begins a run.
  float tall = size > g.size ? size : g.size;
  if (!g.chars.empty() && (font != g.font || fabsf(y - g.y) > 0.01f * tall || x < g.end - tall))
    flush_glyph_run();
  char b[32];
  if (!g.chars.empty() && x - g.end > 0.2f * g.size) {
    snprintf(b, sizeof b, " %.2f", (double)g.end);
    g.xs += b;
    g.chars += ' ';
  }
  snprintf(b, sizeof b, g.chars.empty() ? "%.2f" : " %.2f", (double)x);
  g.xs += b;
  g.chars += chars;
  g.font = font;
  g.y = y;
  if (size > g.size) g.size = size;
  g.end = x + advance;
}

void PDFW_ClearFontUse(void) {
  SVG_Uses.clear();
  Glyphs = GlyphRun();
  for (PDFFont_Struct *r = (PDFFont_Struct *)PDF.fonts; r; r = r->next) {
    r->used = 0;
    if (PDF.kind == PDFW_SVG && r->used_chars) memset(r->used_chars, 0, 256);
  }
}

void PDFW_CloseTextArray(void) {
  if (PDF.kind != PDFW_SVG) close_array();
}

void SVGW_EndTextBeforeGlyph(void) {
  if (!PDF.output || PDF.kind != PDFW_SVG) return;
  SVGW_CloseTextLink();
  close_array();
  if (PDF.text_open) psputs(PDF.output, "</text>\n");
  PDF.text_open = 0;
  flush_svg_uses();
}

void PDFWrite_EndText(void) {
  if (!PDF.output) return;
  if (PDF.kind == PDFW_SVG) {
    SVGW_EndTextBeforeGlyph();
    flush_glyph_run();
    return;
  }
  close_array();
  if (PDF.text_open) psputs(PDF.output, "ET\n");
  PDF.text_open = 0;
}

Encoding_Struct *PDFWrite_RegisterEncoding(const PSOBJ_Struct *elements) {
  int32_t notdef = PS_LookUp_Name(".notdef", 0);
  int32_t names[256];
  for (int i = 0; i < 256; i++)
    names[i] = PS_TYPE(elements[i]) == PST_NAME ? (int32_t)elements[i].value.i : notdef;
  for (Encoding_Struct *e = (Encoding_Struct *)PDF.encodings; e; e = e->next)
    if (memcmp(e->names, names, sizeof names) == 0) return e;
  Encoding_Struct *e = (Encoding_Struct *)PDF_Alloc(sizeof(Encoding_Struct), 1);
  if (!e) return nullptr;
  memcpy(e->names, names, sizeof names);
  e->tounicode = 0;
  e->object = PDF.next_object++;
  e->next = (Encoding_Struct *)PDF.encodings;
  PDF.encodings = e;
  // A PDF's encoding is written at the document's end, with the codes shown.
  if (PDF.kind == PDFW_SVG || PDF.kind == PDFW_PDF) return e;
  PS_FILE_Struct *f = PDF.document_output;
  {
    psputs(f, "/Enc");
    psputi(f, e->object);
    psputs(f, " [");
    int64_t line = 5 + 12;  // "/Enc", the number and " ["
    for (int c = 0; c < 256; c++) {
      const char *n = PS_Name(names[c]);
      if (!n) n = "";
      int64_t width = (int64_t)strlen(n) + 1;
      if (line + width > 79) {
        psputs(f, "\n");
        line = 0;
      }
      psputn(f, n);
      line += width;
    }
    psputs(f, "] def\n");
  }
  return e;
}

void PDFW_UsedCodes(const Encoding_Struct *e, bool used[256]) {
  for (int c = 0; c < 256; c++) used[c] = false;
  for (PDFFont_Struct *r = (PDFFont_Struct *)PDF.fonts; r; r = r->next) {
    if (r->encoding != e) continue;
    for (int c = 0; c < 256; c++) used[c] = used[c] || !r->used_chars || r->used_chars[c];
  }
}

void PDFW_WriteEncodings(void) {
  if (PDF.kind != PDFW_PDF) return;
  PS_FILE_Struct *f = PDF.document_output;
  int32_t notdef = PS_LookUp_Name(".notdef", 0);
  for (Encoding_Struct *e = (Encoding_Struct *)PDF.encodings; e; e = e->next) {
    bool used[256];
    PDFW_UsedCodes(e, used);
    PDF_StartObject(e->object);
    psputs(f, "<< /Type /Encoding\n/Differences [");
    int previous = -2;
    for (int c = 0; c < 256; c++) {
      if (e->names[c] == notdef || !used[c]) continue;
      if (c != previous + 1) {
        psputs(f, " ");
        psputi(f, c);
      }
      const char *n = PS_Name(e->names[c]);
      psputn(f, n ? n : "");
      previous = c;
      if (PDF_Offset(f) - LastBOL > 60) psputs(f, "\n");
    }
    psputs(f, "] >>\nendobj\n");
  }
}

namespace {

// The records fonts were last given. A line of DVI text changes fonts at
// every other word, and finding a font's record again (the encoding's names
// built and compared with each kept one, the name, every record's widths)
// was a tenth of an export. The same font with the same encoding gets the
// same record while no record was added: those added since come first in
// the search and may take it. The font dictionary is read-only
// (definefont), so its name stays. A few fonts, by their record's address:
// global records only, whose VM is never taken back, so that no other
// font comes to stand at the same address after a restore.
struct LastFont_Struct {
  FontID_Struct *font;
  PS_Dict_Struct *dict;
  const int32_t *widths;
  void *fonts;
  int32_t count;
  PDFFont_Struct *record;
};
LastFont_Struct LastFonts[16];

LastFont_Struct &last_font(const FontID_Struct *font) {
  return LastFonts[((uintptr_t)font >> 4) * 0x9E3779B97F4A7C15ull >> 60];
}

// Kept for the process, as the graphics module keeps its name ids.
int32_t name_once(int32_t *id, const char *text) {
  if (*id <= 0) *id = PS_LookUp_Name(text, 0);
  return *id;
}

bool same_names(const Encoding_Struct *e, const PSOBJ_Struct *elements) {
  static int32_t notdef_id = 0;
  int32_t notdef = name_once(&notdef_id, ".notdef");
  for (int i = 0; i < 256; i++)
    if (e->names[i] != (PS_TYPE(elements[i]) == PST_NAME ? (int32_t)elements[i].value.i : notdef))
      return false;
  return true;
}

PDFFont_Struct *register_font(FontID_Struct *font, PS_Dict_Struct *dict, PSOBJ_Struct *enc) {
  Encoding_Struct *encoding = nullptr;
  if (!enc) message("ERROR: There is no Encoding in font: ", "");
  else if (!PS_IsArray(*enc)) message("ERROR: Invalid type of Encoding in font: ", "");
  else if (enc->length != 256) message("ERROR: Invalid size of Encoding in font: ", "");
  else encoding = PDFWrite_RegisterEncoding(enc->value.a);
  const char *name = PS_getfontname(dict);
  if (!name) name = "";  // nameless fonts share one name
  // A font whose widths disagree with a record's gets a record of its own.
  for (PDFFont_Struct *r = (PDFFont_Struct *)PDF.fonts; r; r = r->next) {
    if (r->encoding == encoding && strcmp(r->name, name) == 0 && widths_agree(r->widths, font->widths)) {
      merge_widths(r, font->widths);
      PDF.current_font = r;
      return r;
    }
  }
  size_t length = strlen(name);
  PDFFont_Struct *r = (PDFFont_Struct *)PDF_Alloc((uint32_t)(sizeof(PDFFont_Struct) + length), 1);
  uint8_t *used = (uint8_t *)PDF_Alloc(1, 256);
  if (!r || !used) return nullptr;
  memset((void *)r, 0, sizeof *r);
  memcpy(r->name, name, length + 1);
  bool global = font->header.save_level == 0;
  r->resource = PDF.font_count++;
  r->object = PDF.next_object++;
  r->serial = global ? font->uid : 0;
  r->encoding = encoding;
  if (font->widths) merge_widths(r, font->widths);
  else message("PDFWrite ERROR: No metrics of font: ", name);
  memset(used, 0, 256);
  r->used_chars = used;
  r->scale = font->units > 0 ? 1 / font->units : 1000;
  if (font->kind != FONT_DRIVER || !font->face_name) {
    r->family = r->name;
    r->weight = 400;
    r->italic = 0;
  } else {
    const char *face = font->face_name;
    size_t n = strlen(face);
    if (n >= 3 && face[0] == '_' && face[2] == '_') {
      face += 3;
      n -= 3;
    }
    r->family = arena_text(face, n);
    if (!r->family) r->family = r->name;
    for (char *s = r->family; s != r->name && *s; s++)
      if (*s == '_') *s = '-';
    r->weight = font->u.params[1];
    r->italic = font->u.params[2] != 0;
  }
  r->next = (PDFFont_Struct *)PDF.fonts;
  PDF.fonts = r;
  message("PDFWrite: Register font: ", name);
  PDF.current_font = r;
  return r;
}

}  // namespace

PDFFont_Struct *PDFWrite_RegisterFont(FontID_Struct *font) {
  if (!font || !font->font_dict) {
    message("Invalid FID", "");
    return nullptr;
  }
  PS_Dict_Struct *dict = font->font_dict;
  static int32_t encoding_id = 0;
  PSOBJ_Struct *enc = PS_dictvalue(dict, name_once(&encoding_id, "Encoding"));
  LastFont_Struct &last = last_font(font);
  if (last.record && last.font == font && last.dict == dict && last.widths == font->widths &&
      last.fonts == PDF.fonts && last.count == PDF.font_count && enc && PS_IsArray(*enc) &&
      enc->length == 256 && last.record->encoding &&
      same_names(last.record->encoding, enc->value.a)) {
    // The widths agreed when the record was found, and a global record's
    // stay; those merged in since filled only codes the font has none for.
    PDF.current_font = last.record;
    return last.record;
  }
  PDFFont_Struct *found = register_font(font, dict, enc);
  bool global = (font->header.flags & PSA_GLOBAL) != 0;
  last = {font, dict, font->widths, PDF.fonts, PDF.font_count, global && found && found->encoding ? found : nullptr};
  return found;
}

int PDFWrite_SetFont(void) {
  if (!PDF.next_object) return 0;
  PDFWrite_CheckClipPath();
  if (PDF.kind == PDFW_SVG) {
    if (PDF.text_open) close_array();
  } else if (!PDF.text_open) {
    open_text_object();
  } else {
    close_array();
  }
  PDFFont_Struct *r = use_current_font();
  if (r && PDF.kind != PDFW_SVG) select(r);
  return 1;
}

int PDFWrite_Text(const uint8_t *s, int length, float dx, float dy) {
  if (!PDF.next_object) return 0;
  // Text a clip hides wholly (pgf's covered text) would still be the page's text for readers.
  if (PDFW_ClippedOffPage()) return 1;
  if (PDF.kind == PDFW_SVG) return SVGWrite_Text(s, length, dx, dy);
  if (dx == 0 && dy == 0) {
    std::string text((const char *)s, length > 0 ? (size_t)length : 0);
    message("WARNING: no string width: ", text.c_str());
  }
  PDFWrite_CheckClipPath();
  PDFWrite_SetColor(2);
  if (!PDF.text_open) {
    open_text_object();
    PDFFont_Struct *r = use_current_font();
    if (r) select(r);
  } else if (Glyph_Font >= 0 && PDF.current_font) {
    close_array();
    select(PDF.current_font);
  }
  if (!PDF.current_font) return 1;
  float t[6];
  text_matrix(0.072f * glyph_scale(), t);
  PS_FILE_Struct *f = PDF.output;
  if (memcmp(t, PDF.text_matrix, sizeof t) != 0) {
    close_array();
    memcpy(PDF.text_matrix, t, sizeof t);
    for (float v : t) psputfb(f, v);
    psputs(f, "Tm\n");
    PDF.line_start[0] = PDF.line_start[1] = 0;
    PDF.pen[0] = PDF.pen[1] = 0;
  }
  double x = 72.0 * GC.current_point[0] / 1000, y = 72.0 * GC.current_point[1] / 1000 + PS_PageHeight;
  double px, py;
  if (!inverse_linear(t, x, y, &px, &py)) return 1;  // a singular matrix shows nothing
  place(px, py);
  float ex = dx, ey = dy;
  PS_dtransform(&GC.ctm, &ex, &ey);
  double qx, qy;
  if (inverse_linear(t, 72.0 * (GC.current_point[0] + ex) / 1000,
                     72.0 * (GC.current_point[1] + ey) / 1000 + PS_PageHeight, &qx, &qy))
    PDF.pen[0] = (float)qx;
  show_string(s, length);
  return 1;
}

void PDFW_ShowGlyph(int32_t font, uint8_t code, float x, float y, float advance) {
  if (PDFW_ClippedOffPage()) return;
  PDFWrite_CheckClipPath();
  PDFWrite_SetColor(2);
  PS_FILE_Struct *f = PDF.output;
  if (!PDF.text_open) open_text_object();
  if (memcmp(PDF.text_matrix, kIdentity, sizeof kIdentity) != 0) {
    close_array();
    memcpy(PDF.text_matrix, kIdentity, sizeof kIdentity);
    psputs(f, "1 0 0 1 0 0 Tm\n");
    PDF.line_start[0] = PDF.line_start[1] = 0;
    PDF.pen[0] = PDF.pen[1] = 0;
  }
  if (Glyph_Font != font) {
    close_array();
    psputs(f, "/Go");
    psputi(f, font);
    psputs(f, " 1 Tf\n");
    Glyph_Font = font;
  }
  place(x, y);
  PDF.pen[0] += advance;
  if (!String_Open) psputs(f, "(");
  psputCS(f, code);
  String_Open = true;
}

int SVGWrite_Text(const uint8_t *s, int length, float dx, float dy) {
  (void)dx;
  (void)dy;
  PDFWrite_CheckClipPath();
  float k = 0.072f * glyph_scale();
  float t[6];
  text_matrix(k, t);
  // S(1,-1) on both sides: b and c change sign.
  float m[6] = {t[0], -t[1], -t[2], t[3], 0, 0};
  float size = (float)sqrt(fabs((double)m[0] * m[3] - (double)m[2] * m[1]));
  if (size > 0)
    for (int i = 0; i < 4; i++) m[i] /= size;
  m[4] = t[4];
  m[5] = -t[5];
  PS_FILE_Struct *f = PDF.output;
  if (memcmp(m, PDF.text_matrix, sizeof m) != 0) {
    PDFWrite_EndText();
    memcpy(PDF.text_matrix, m, sizeof m);
  }
  if (!PDF.text_open) {
    open_in_text_space("<text");
    PDF.text_open = 1;
    PDF.text_array_open = 0;
    PDF.line_start[0] = PDF.line_start[1] = PDF.pen[0] = PDF.pen[1] = 0;
  }
  if (GC.rgb_packed != PDF.fill_color) {
    close_array();
    PDF.fill_color = GC.rgb_packed;
  }
  if (!PDF.text_array_open) {
    PDFFont_Struct *r = use_current_font();
    SVGW_OpenPendingLink();
    psputs(f, "  <tspan fill=\"");
    psputSVGColor(f);
    psputs(f, "\" font-family=\"");
    SVGW_PutEscaped(f, r && r->family ? r->family : "");
    psputs(f, "\" font-weight=\"");
    psputi(f, r ? r->weight : 400);
    psputs(f, "\" font-style=\"");
    psputs(f, r && r->italic ? "italic" : "normal");
    psputs(f, "\" font-size=\"");
    psputf(f, size);
    if (svg_outlines(r)) {
      psputs(f, "\" fill-opacity=\"0\" class=\"");
      psputs(f, SVG_FontClass(r->name).c_str());
    }
    psputs(f, "\">\n    ");
    PDF.text_array_open = 1;
  }
  double x = 72.0 * GC.current_point[0] / 1000, y = -72.0 * GC.current_point[1] / 1000, px = 0, py = 0;
  inverse_linear(m, x, y, &px, &py);
  psputs(f, "<tspan x=\"");
  psputf(f, (float)px);
  psputs(f, "\" y=\"");
  psputf(f, (float)py);
  psputs(f, "\">");
  PDFFont_Struct *r = PDF.current_font;
  if (svg_outlines(r)) svg_uses(r, s, length, px, py, size);
  if (r) {
    for (int i = 0; i < length; i++) {
      r->used_chars[s[i]] = 1;
      if (r->encoding) psputs(f, SVGUnicode(r->encoding->names[s[i]], r).c_str());
      else svg_char(f, s[i]);
    }
  } else {
    message("SVGWrite: No Current font", "");
  }
  psputs(f, "</tspan>");
  return 1;
}
