// Glyphs of outline fonts (fonts a document defines, drawn by the
// interpreter) as glyphs of the document's own Type 3 fonts: each shape is
// written once, as a glyph procedure, and every time it recurs the page
// shows its code. Written as paths, the text of a page took a thousand
// bytes a glyph.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "gstate.h"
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
};

struct Font {
  int32_t object;
  std::vector<Glyph> glyphs;  // by code
};

std::vector<Font> Fonts;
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

bool same(const Glyph &a, const Glyph &b) {
  if (a.points.size() != b.points.size() || !near(a.width, b.width, kSlack)) return false;
  for (size_t i = 0; i < a.points.size(); i++)
    if (!near(a.points[i], b.points[i], kSlack)) return false;
  return true;
}

const Glyph &glyph_at(int32_t at) { return Fonts[(size_t)at / 256].glyphs[(size_t)at % 256]; }

// The font index * 256 + code of a new glyph, or -1 past the limits.
int32_t add(Glyph &&g) {
  if (Fonts.empty() || Fonts.back().glyphs.size() == 256) {
    if (Fonts.size() == kMaxFonts) return -1;
    Fonts.push_back(Font{PDF.next_object++, {}});
  }
  Font &f = Fonts.back();
  Bytes += g.ops.size() + 4 * g.points.size() + sizeof g;
  f.glyphs.push_back(std::move(g));
  return (int32_t)(Fonts.size() - 1) * 256 + (int32_t)f.glyphs.size() - 1;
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
    psputs(f, op == 'm' ? " m\n" : op == 'l' ? " l\n" : op == 'c' ? " c\n" : " ");
  }
  if (!g.ops.empty()) psputs(f, g.even_odd ? "f*\n" : "f\n");
  int64_t length = PDFW_EndStream();
  int32_t object = PDF.next_object++;
  PS_FILE_Struct *out = PDF.document_output;
  PDF_StartObject(object);
  psputs(out, "<<\n/Length ");
  psputl(out, (long)length);
  PDFW_FinishStreamObject(object, out, flate);
  return object;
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
  psputs(out, "]\n/Resources << >>\n>>\nendobj\n");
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

void PDFW_WriteGlyphFonts(void) {
  if (PDF.kind == PDFW_PDF)
    for (const Font &f : Fonts) write_font(f);
  PDFW_ForgetGlyphFonts();
}

void PDFW_ForgetGlyphFonts(void) {
  Fonts.clear();
  Known.clear();
  Bytes = 0;
}
