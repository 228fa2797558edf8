// Glyphs of outline fonts (fonts a document defines, drawn by the
// interpreter) as glyphs of the document's own Type 3 fonts: each shape is
// written once, as a glyph procedure, and every time it recurs the page
// shows its code. Written as paths, the text of a page took a thousand
// bytes a glyph. Bitmap glyphs (the image masks of glyph procedures, as
// TeX's PK fonts draw them) become fonts of their own, one a font and
// size, their codes and glyph names those of the font shown, so that the
// text reads back.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "font.h"
#include "gstate.h"
#include "kernelcase.h"
#include "pdfw_content.h"
#include "pdfw_internal.h"
#include "pdfw_prim.h"
#include "psdriver.h"
#include "xrt.h"

namespace {

// Glyph space: a thousandth of a point, so that the widths place the
// glyphs of a line with no adjustment between them; outlines in
// hundredths (a "cm" in each procedure).
const float kUnits = 1000, kShapeUnits = 100;
// Two fills are one shape when their points and advances differ by at
// most this (shape units; widths in glyph units): the same glyph at two
// places differs by the rounding of its coordinates.
const int32_t kSlack = 2;
// Shapes kept: glyphs past these limits are written as paths.
const size_t kMaxFonts = 256;
const size_t kMaxBytes = (size_t)16 << 20;
const int kMaxElements = 4096;
// Shapes of one bucket compared with each fill, at most.
const size_t kMaxBucket = 64;

struct Glyph {
  std::string ops;              // a letter an element: m l k(control) c h
  std::vector<int32_t> points;  // x, y of every element but closepath
  int32_t width;                // glyph units
  int32_t box[4];               // shape units
  bool even_odd;
  int32_t name;  // the glyph's name in the font shown, -1 for none
};

// A bitmap glyph: its rows as the image mask gave them, the matrix from
// the unit square to glyph units, its box and width (glyph units).
struct BitmapGlyph {
  std::vector<uint8_t> rows;
  int32_t w = 0, h = 0;
  int32_t cm[6];
  int32_t box[4];
  int32_t width;
};

struct Font {
  int32_t object = 0;
  std::vector<Glyph> glyphs;  // by code
  // A bitmap font: the shown font's name and size, its glyphs by code
  // (none where w is 0), their names in its encoding and the object of
  // the font's ToUnicode map (0: none).
  std::string key;
  std::vector<BitmapGlyph> bitmaps;
  std::vector<int32_t> names;
  int32_t tounicode = 0;
};

std::vector<Font> Fonts;
// The font that takes new outline glyphs, -1 for none.
int32_t Outline_Font = -1;
// Shapes by their elements, rough box and width → font index * 256 + code.
std::unordered_map<std::string, std::vector<int32_t>> Known;
size_t Bytes = 0;

int32_t rounded(float v, float units) { return (int32_t)lroundf(v * units); }

bool near(int32_t a, int32_t b, int32_t slack) { return a - b <= slack && b - a <= slack; }

// The outline of the path relative to the origin (ox, oy) in points;
// false for a path that is not a plain outline.
bool outline(const PS_PATH *e, int count, float ox, float oy, Glyph *g) {
  static const char letters[] = "mlkch";  // k: a control point
  bool started = false;
  for (int i = 0; i < count; i++) {
    int op = e[i].op;
    if (op < PATH_MOVETO || op > PATH_CLOSE) return false;
    g->ops += letters[op];
    if (op == PATH_CLOSE) continue;
    float x, y;
    PDFW_MapPoint(e[i].x, e[i].y, &x, &y);
    if (!isfinite(x) || !isfinite(y) || fabsf(x - ox) > 1e5f || fabsf(y - oy) > 1e5f) return false;
    int32_t ix = rounded(x - ox, kShapeUnits), iy = rounded(y - oy, kShapeUnits);
    g->points.push_back(ix);
    g->points.push_back(iy);
    if (!started) {
      g->box[0] = g->box[2] = ix, g->box[1] = g->box[3] = iy;
      started = true;
    }
    g->box[0] = ix < g->box[0] ? ix : g->box[0], g->box[1] = iy < g->box[1] ? iy : g->box[1];
    g->box[2] = ix > g->box[2] ? ix : g->box[2], g->box[3] = iy > g->box[3] ? iy : g->box[3];
  }
  if (!started) g->box[0] = g->box[1] = g->box[2] = g->box[3] = 0;
  return true;
}

// The bucket of a shape: its elements, its box to half a point and its
// width to a tenth.
std::string bucket(const Glyph &g) {
  char b[64];
  snprintf(b, sizeof b, " %d %d %d %d %d %d", g.even_odd ? 1 : 0, (int)(g.width / 100),
           (int)(g.box[0] / 50), (int)(g.box[1] / 50), (int)(g.box[2] / 50), (int)(g.box[3] / 50));
  return g.ops + b;
}

// A shape shown under two names is two glyphs: each code reads back as
// its own name says.
bool same(const Glyph &a, const Glyph &b) {
  if (a.name != b.name || a.points.size() != b.points.size() || !near(a.width, b.width, kSlack)) return false;
  for (size_t i = 0; i < a.points.size(); i++)
    if (!near(a.points[i], b.points[i], kSlack)) return false;
  return true;
}

const Glyph &glyph_at(int32_t at) { return Fonts[(size_t)at / 256].glyphs[(size_t)at % 256]; }

// The font index * 256 + code of a new glyph, or -1 past the limits.
int32_t add(Glyph &&g) {
  if (Outline_Font < 0 || Fonts[(size_t)Outline_Font].glyphs.size() == 256) {
    if (Fonts.size() == kMaxFonts) return -1;
    Outline_Font = (int32_t)Fonts.size();
    Fonts.emplace_back();
    Fonts.back().object = PDF.next_object++;
  }
  Font &f = Fonts[(size_t)Outline_Font];
  Bytes += g.ops.size() + 4 * g.points.size() + sizeof g;
  f.glyphs.push_back(std::move(g));
  return Outline_Font * 256 + (int32_t)f.glyphs.size() - 1;
}

void put_numbers(PS_FILE_Struct *out, const int32_t *v, int n, int32_t scale = 1) {
  for (int i = 0; i < n; i++) {
    if (i) psputs(out, " ");
    psputi(out, v[i] * scale);
  }
}

// A glyph procedure's stream object: its number, 0 when it is lost.
int32_t write_procedure(const Glyph &g) {
  bool flate = PDF_Compression != 0;
  if (!PDFW_BeginStream(flate)) return 0;
  PS_FILE_Struct *f = PDF.output;
  const int32_t scale = (int32_t)(kUnits / kShapeUnits);
  psputi(f, g.width);
  psputs(f, " 0 ");
  put_numbers(f, g.box, 4, scale);
  psputs(f, " d1\n");
  psputi(f, scale);
  psputs(f, " 0 0 ");
  psputi(f, scale);
  psputs(f, " 0 0 cm\n");
  size_t p = 0;
  for (char op : g.ops) {
    if (op == 'h') {
      psputs(f, "h\n");
      continue;
    }
    put_numbers(f, &g.points[p], 2);
    p += 2;
    psputs(f, op == 'm' ? " m\n" : (op == 'l' ? " l\n" : (op == 'c' ? " c\n" : " ")));
  }
  if (!g.ops.empty()) psputs(f, g.even_odd ? "f*\n" : "f\n");
  return PDFW_EndStreamObject(flate);
}

// A font object's end: its Widths array closed, its ToUnicode map.
void end_font(PS_FILE_Struct *out, const Font &font) {
  psputs(out, "]\n");
  if (font.tounicode) {
    psputs(out, "/ToUnicode ");
    psputi(out, font.tounicode);
    psputs(out, " 0 R\n");
  }
  psputs(out, "/Resources << >>\n>>\nendobj\n");
}

void write_font(const Font &font) {
  std::vector<int32_t> procedures;
  int32_t box[4] = {0, 0, 0, 0};
  for (size_t c = 0; c < font.glyphs.size(); c++) {
    const Glyph &g = font.glyphs[c];
    procedures.push_back(write_procedure(g));
    for (int i = 0; i < 2; i++) {
      if (c == 0 || g.box[i] < box[i]) box[i] = g.box[i];
      if (c == 0 || g.box[i + 2] > box[i + 2]) box[i + 2] = g.box[i + 2];
    }
  }
  PS_FILE_Struct *out = PDF.document_output;
  PDF_StartObject(font.object);
  psputs(out, "<<\n/Type /Font\n/Subtype /Type3\n/FontBBox [");
  put_numbers(out, box, 4, (int32_t)(kUnits / kShapeUnits));
  psputs(out, "]\n/FontMatrix [0.001 0 0 0.001 0 0]\n/CharProcs <<");
  for (size_t c = 0; c < procedures.size(); c++) {
    psputs(out, c % 8 ? " /g" : "\n/g");
    psputi(out, (int)c);
    psputs(out, " ");
    psputi(out, procedures[c]);
    psputs(out, " 0 R");
  }
  psputs(out, "\n>>\n/Encoding << /Type /Encoding /Differences [0");
  for (size_t c = 0; c < procedures.size(); c++) {
    psputs(out, c % 16 ? " /g" : "\n/g");
    psputi(out, (int)c);
  }
  psputs(out, "] >>\n/FirstChar 0\n/LastChar ");
  psputi(out, (int)font.glyphs.size() - 1);
  psputs(out, "\n/Widths [");
  for (size_t c = 0; c < font.glyphs.size(); c++) {
    psputs(out, c % 16 ? " " : "\n");
    psputi(out, font.glyphs[c].width);
  }
  end_font(out, font);
}

// Two bitmap glyphs are one when their pixels are and their places and
// widths differ by the rounding of their coordinates at most.
bool same_bitmap(const BitmapGlyph &a, const BitmapGlyph &b) {
  if (a.w != b.w || a.h != b.h || a.rows != b.rows || !near(a.width, b.width, kSlack)) return false;
  for (int i = 0; i < 6; i++)
    if (!near(a.cm[i], b.cm[i], kSlack)) return false;
  return true;
}

// A bitmap glyph's procedure: its width and box, the image mask placed.
int32_t write_bitmap_procedure(const BitmapGlyph &g) {
  bool flate = PDF_Compression != 0;
  if (!PDFW_BeginStream(flate)) return 0;
  PS_FILE_Struct *f = PDF.output;
  psputi(f, g.width);
  psputs(f, " 0 ");
  put_numbers(f, g.box, 4);
  psputs(f, " d1\nq ");
  put_numbers(f, g.cm, 6);
  psputs(f, " cm\nBI /W ");
  psputi(f, g.w);
  psputs(f, " /H ");
  psputi(f, g.h);
  psputs(f, " /IM true /BPC 1 ID ");
  pswrite(f, g.rows.data(), (int32_t)g.rows.size());
  psputs(f, "\nEI Q\n");
  return PDFW_EndStreamObject(flate);
}

// The names a bitmap font's glyphs are written under: the shown font's,
// else (none, or a name an earlier code took) one made of the code.
std::vector<std::string> glyph_names(const Font &font) {
  std::vector<std::string> names(256);
  std::set<std::string> taken;
  int32_t notdef = PS_LookUp_Name(".notdef", 0);
  for (int c = 0; c < 256; c++) {
    if (!font.bitmaps[(size_t)c].w) continue;
    const char *n = font.names[(size_t)c] != notdef ? PS_Name(font.names[(size_t)c]) : nullptr;
    std::string name = n && *n ? n : "";
    char made[16];
    snprintf(made, sizeof made, "c%02X", c);
    if (name.empty() || taken.count(name)) name = made;
    while (taken.count(name)) name += "_";
    taken.insert(name);
    names[(size_t)c] = name;
  }
  return names;
}

void write_bitmap_font(const Font &font) {
  int32_t procedures[256] = {0};
  int32_t box[4] = {0, 0, 0, 0};
  int first = -1, last = -1;
  for (int c = 0; c < 256; c++) {
    const BitmapGlyph &g = font.bitmaps[(size_t)c];
    if (!g.w) continue;
    procedures[c] = write_bitmap_procedure(g);
    for (int i = 0; i < 2; i++) {
      if (first < 0 || g.box[i] < box[i]) box[i] = g.box[i];
      if (first < 0 || g.box[i + 2] > box[i + 2]) box[i + 2] = g.box[i + 2];
    }
    if (first < 0) first = c;
    last = c;
  }
  if (first < 0) first = last = 0;
  std::vector<std::string> names = glyph_names(font);
  PS_FILE_Struct *out = PDF.document_output;
  PDF_StartObject(font.object);
  psputs(out, "<<\n/Type /Font\n/Subtype /Type3\n/FontBBox [");
  put_numbers(out, box, 4);
  psputs(out, "]\n/FontMatrix [0.001 0 0 0.001 0 0]\n/CharProcs <<");
  for (int c = first, n = 0; c <= last; c++) {
    if (names[(size_t)c].empty()) continue;
    psputs(out, n++ % 8 ? " " : "\n");
    psputn(out, names[(size_t)c].c_str());
    psputs(out, " ");
    psputi(out, procedures[c]);
    psputs(out, " 0 R");
  }
  psputs(out, "\n>>\n/Encoding << /Type /Encoding /Differences [");
  for (int c = first, previous = -2, n = 0; c <= last; c++) {
    if (names[(size_t)c].empty()) continue;
    if (c != previous + 1) {
      psputs(out, n % 8 ? " " : "\n");
      psputi(out, c);
    }
    psputs(out, n++ % 8 ? " " : "\n");
    psputn(out, names[(size_t)c].c_str());
    previous = c;
  }
  psputs(out, "] >>\n/FirstChar ");
  psputi(out, first);
  psputs(out, "\n/LastChar ");
  psputi(out, last);
  psputs(out, "\n/Widths [");
  for (int c = first; c <= last; c++) {
    psputs(out, (c - first) % 16 ? " " : "\n");
    psputi(out, font.bitmaps[(size_t)c].width);
  }
  end_font(out, font);
}

}  // namespace

int PDFW_GlyphFill(const PS_PATH *e, int count, int rule) {
  const PSGlyph_Struct &g = PSDriver_Glyph;
  if (!PDF.next_object || PDF.kind != PDFW_PDF || count > kMaxElements ||
      (GC.color_space.family[0] == CS_PATTERN && GC.color_space.pattern) || Bytes > kMaxBytes)
    return 0;
  float ox, oy, ex, ey;
  PDFW_MapPoint(g.x, g.y, &ox, &oy);
  PDFW_MapPoint(g.x + g.dx, g.y + g.dy, &ex, &ey);
  if (!isfinite(ox) || !isfinite(oy) || !(fabsf(ex - ox) < 1e5f) || !(fabsf(ey - oy) < 1e5f)) return 0;
  Glyph glyph;
  if (!outline(e, count, ox, oy, &glyph)) return 0;
  glyph.even_odd = rule == 6;
  glyph.name = g.name;
  // Text advances along its line only: an advance that leaves the line
  // gets width 0, and every glyph is placed where it begins.
  glyph.width = fabsf(ey - oy) < 0.01f ? rounded(ex - ox, kUnits) : 0;
  std::vector<int32_t> &shapes = Known[bucket(glyph)];
  int32_t at = -1;
  for (int32_t known : shapes)
    if (same(glyph_at(known), glyph)) at = known;
  if (at < 0) {
    if (shapes.size() >= kMaxBucket) return 0;
    at = add(std::move(glyph));
    if (at < 0) return 0;
    shapes.push_back(at);
  }
  int32_t width = glyph_at(at).width;
  PDFW_ShowGlyph(at / 256, (uint8_t)(at % 256), ox, oy, width / kUnits);
  return 1;
}

void PDFW_GlyphFontResources(std::string &text) {
  char line[48];
  for (size_t i = 0; i < Fonts.size(); i++) {
    snprintf(line, sizeof line, "/Go%d %d 0 R\n", (int)i, (int)Fonts[i].object);
    text += line;
  }
}

int PDFW_GlyphMask(const uint8_t *rows, int32_t w, int32_t h, const float m[6]) {
  const PSProcGlyph_Struct &p = Procedure_Glyph;
  if (!PDF.next_object || PDF.kind != PDFW_PDF || !p.font || !p.font->font_dict || p.code < 0 || p.code > 255 ||
      w <= 0 || h <= 0 || Bytes > kMaxBytes || (GC.color_space.family[0] == CS_PATTERN && GC.color_space.pattern))
    return 0;
  float ox, oy, ex, ey;
  PDFW_MapPoint(p.x, p.y, &ox, &oy);
  PDFW_MapPoint(p.x + Font_CharWidth_X, p.y + Font_CharWidth_Y, &ex, &ey);
  if (!isfinite(ox) || !isfinite(oy) || !(fabsf(ex - ox) < 1e5f) || !(fabsf(ey - oy) < 1e5f)) return 0;
  BitmapGlyph g;
  const float at[6] = {m[0], m[1], m[2], m[3], m[4] - ox, m[5] - oy};
  for (int i = 0; i < 6; i++) {
    if (!(fabsf(at[i]) < 1e5f)) return 0;
    g.cm[i] = rounded(at[i], kUnits);
  }
  for (int corner = 0; corner < 4; corner++) {
    int32_t x = g.cm[4] + (corner & 1 ? g.cm[0] : 0) + (corner & 2 ? g.cm[2] : 0);
    int32_t y = g.cm[5] + (corner & 1 ? g.cm[1] : 0) + (corner & 2 ? g.cm[3] : 0);
    g.box[0] = !corner || x < g.box[0] ? x : g.box[0], g.box[1] = !corner || y < g.box[1] ? y : g.box[1];
    g.box[2] = !corner || x > g.box[2] ? x : g.box[2], g.box[3] = !corner || y > g.box[3] ? y : g.box[3];
  }
  g.width = fabsf(ey - oy) < 0.01f ? rounded(ex - ox, kUnits) : 0;
  g.w = w;
  g.h = h;
  g.rows.assign(rows, rows + (size_t)((w + 7) / 8) * (size_t)h);
  const char *name = PS_getfontname(p.font->font_dict);
  char size[80];
  snprintf(size, sizeof size, " %.5g %.5g %.5g %.5g", p.m[0], p.m[1], p.m[2], p.m[3]);
  std::string key = std::string(name ? name : "") + size;
  // The first font of this name and size whose code is free or holds
  // this glyph; another glyph under one code goes to a font beside it.
  size_t at_font = Fonts.size();
  for (size_t i = 0; i < Fonts.size() && at_font == Fonts.size(); i++) {
    const Font &f = Fonts[i];
    if (f.key != key) continue;
    const BitmapGlyph &known = f.bitmaps[(size_t)p.code];
    if (!known.w || same_bitmap(known, g)) at_font = i;
  }
  if (at_font == Fonts.size()) {
    if (Fonts.size() == kMaxFonts) return 0;
    Font f;
    f.object = PDF.next_object++;
    f.key = key;
    f.bitmaps.resize(256);
    f.names.assign(256, PS_LookUp_Name(".notdef", 0));
    Fonts.push_back(std::move(f));
  }
  Font &f = Fonts[at_font];
  BitmapGlyph &slot = f.bitmaps[(size_t)p.code];
  if (!slot.w) {
    PSOBJ_Struct *enc = PS_dictvalue(p.font->font_dict, PS_LookUp_Name("Encoding", 0));
    if (enc && PS_IsArray(*enc) && p.code < enc->length && PS_TYPE(enc->value.a[p.code]) == PST_NAME)
      f.names[(size_t)p.code] = (int32_t)enc->value.a[p.code].value.i;
    Bytes += g.rows.size() + sizeof g;
    slot = std::move(g);
  }
  PDFW_ShowGlyph((int32_t)at_font, (uint8_t)p.code, ox, oy, slot.width / kUnits);
  return 1;
}

void PDFW_GlyphFontMaps(void) {
  for (Font &f : Fonts) {
    Encoding_Struct e;
    e.next = nullptr;
    e.object = f.object;
    e.tounicode = 0;
    int32_t notdef = PS_LookUp_Name(".notdef", 0);
    bool named = false, used[256];
    for (int c = 0; c < 256; c++) {
      used[c] = f.bitmaps.empty() ? (size_t)c < f.glyphs.size() : f.bitmaps[(size_t)c].w != 0;
      int32_t name = !used[c] ? -1 : (f.bitmaps.empty() ? f.glyphs[(size_t)c].name : f.names[(size_t)c]);
      e.names[c] = name >= 0 ? name : notdef;
      named = named || e.names[c] != notdef;
    }
    // A font of no known names has no text to map.
    if (named) f.tounicode = PDFW_WriteUnicodeMap(&e, used);
  }
}

void PDFW_WriteGlyphFonts(void) {
  if (PDF.kind == PDFW_PDF)
    for (const Font &f : Fonts) f.bitmaps.empty() ? write_font(f) : write_bitmap_font(f);
  PDFW_ForgetGlyphFonts();
}

void PDFW_ForgetGlyphFonts(void) {
  Fonts.clear();
  Known.clear();
  Outline_Font = -1;
  Bytes = 0;
}
