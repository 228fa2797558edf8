// What the drawing layer's two files share: the context record and the
// font references kept on its state stack.
#ifndef DRAW_INTERNAL_H
#define DRAW_INTERNAL_H

#include <cairo.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

struct DrawFont;

// Sides beyond this are refused before cairo is asked (its own limit).
#define DRAW_MAX_SIDE 32767
// Font files larger than this are not read.
#define DRAW_MAX_FONT_BYTES (64L << 20)

struct DrawState {
  DrawFont *font = nullptr;  // a reference held by this level
  double size = 0;
  bool clipped = false;  // a clip was added at this level
};

struct DrawContext {
  cairo_t *cr = nullptr;
  cairo_surface_t *surface = nullptr;    // owned by bitmap contexts only
  cairo_surface_t *recording = nullptr;  // owned by recording contexts only
  std::vector<DrawState> stack;          // one level per open save, plus the base
  bool borrowed = false;                 // a caller's context, handed back as it came
  // The clip in whole pixels, as boxes (x0, y0, x1, y1), for painting masks
  // straight into the surface; read from cairo again after a clip or restore.
  bool clip_known = false, clip_boxes_only = false;
  std::vector<int> clip;
  // What painting a mask straight into the surface needs of it, asked of
  // cairo once: a context's target never changes, and nothing of ours
  // moves or scales its surface.
  bool target_known = false, target_ok = false;
  cairo_surface_t *target = nullptr;
  uint8_t *pixels = nullptr;
  int width = 0, height = 0, stride = 0;
  // The last plain-colour source a mask was painted with (a reference held,
  // so its address is not another's) and that colour as a pixel: a solid
  // pattern's colour never changes, and a page's glyphs share one source.
  cairo_pattern_t *blit_source = nullptr;
  uint32_t blit_colour = 0;
  // What of a bitmap its painting has reached since it was last made one
  // colour (DrawDamage); null for contexts on other surfaces.
  struct DrawDamage *damage = nullptr;
};

// A bitmap's pixels outside `box` hold the colour it was last made (when
// `known`): the next clear in that colour paints the box alone. A page of
// text reaches a tenth of its bitmap, and painting all of it white again
// cost a tenth of drawing the page. Kept with the surface, so that every
// context drawing on it adds to it.
struct DrawDamage {
  bool known = false;
  double r = 0, g = 0, b = 0;
  int box[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 in pixels; empty when x0 >= x1
  // The pixel cairo wrote for that colour, read back after its clear: the
  // next clear writes it without cairo (pixman fills 16 bytes a store, we
  // as wide as the processor stores).
  bool pixel_known = false;
  uint32_t pixel = 0;
};
// Painting reached the box (pixels; whole pixels around it).
void Draw_Touch(DrawContext *ctx, double x0, double y0, double x1, double y1);
// The same for a box of whole pixels, as a glyph's mask covers, inline:
// every glyph drawn passes here.
inline void Draw_TouchPixels(DrawContext *ctx, int x0, int y0, int x1, int y1) {
  DrawDamage *d = ctx->damage;
  if (!d || !d->known || x0 >= x1 || y0 >= y1) return;
  int *b = d->box;
  if (b[0] >= b[2] || b[1] >= b[3]) {
    b[0] = x0, b[1] = y0, b[2] = x1, b[3] = y1;
    return;
  }
  if (x0 < b[0]) b[0] = x0;
  if (y0 < b[1]) b[1] = y0;
  if (x1 > b[2]) b[2] = x1;
  if (y1 > b[3]) b[3] = y1;
}
// Painting may have reached any pixel.
void Draw_TouchAll(DrawContext *ctx);
// Filling or stroking the current path reaches no further than its points
// and `pad` user units around them (the half line width, its miters).
void Draw_TouchPath(DrawContext *ctx, double pad);

// The FreeType library the layer shares; null when it cannot start.
typedef struct FT_LibraryRec_ *FT_Library;
FT_Library Draw_FreeType(void);

void Draw_RetainFont(DrawFont *font);
void Draw_ReleaseFont(DrawFont *font);
// Zero: cairo paints every glyph mask, never the layer itself (tests set
// the two side by side).
extern int Draw_MaskBlits;
// Sets the font options that follow the context's antialiasing.
void Draw_ApplyFontOptions(DrawContext *ctx);
// The clip as whole-pixel boxes in ctx->clip, kept on the context until
// the next clip or restore; false when cairo's clip is no such list.
bool Draw_ClipBoxes(DrawContext *ctx);
// Whether pixels may be written straight into the context's surface as
// cairo would paint a plain colour there: an image surface of 32-bit
// pixels, unscaled and unmoved, no group, OVER. A function of the layer
// that sets another operator or opens a group on its context's cairo_t
// undoes it before it returns (only a borrowed context is asked).
bool Draw_PlainTarget(DrawContext *ctx);
// A two-level mask as rows of bits: bit i of a row's byte j is pixel
// 8 j + i; a row is a whole number of 16-bit words, its bits past the
// width clear.
struct DrawBits {
  const uint8_t *rows;
  int pitch;  // bytes a row, even
  int width, height;
};
inline int Draw_BitsPitch(int width) { return (width + 15) / 16 * 2; }

// Calls f(from, to) for each run of set bits of the row within columns
// [lo, hi), a 64-bit word at a time (a run across words comes in parts).
template <class F>
inline void Draw_EachRun(const uint8_t *row, int pitch, int lo, int hi, F &&f) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a word's bits in the row's order");
  for (int base = lo & ~63; base < hi; base += 64) {
    uint64_t v = 0;
    memcpy(&v, row + base / 8, (size_t)std::min(8, pitch - base / 8));
    if (base < lo) v &= ~0ull << (lo - base);
    if (hi - base < 64) v &= (1ull << (hi - base)) - 1;
    while (v) {
      int from = __builtin_ctzll(v);
      uint64_t below = v | ((1ull << from) - 1);  // set up to the run's end
      int to = ~below ? __builtin_ctzll(~below) : 64;
      f(base + from, base + to);
      v = to < 64 ? v & (~0ull << to) : 0;
    }
  }
}
// The set bits of `bits` in one colour, its top-left pixel at `corner`, the
// surface's rows `stride` bytes apart; every pixel it reaches lies on it.
void Draw_BitsFill(uint8_t *corner, size_t stride, const DrawBits &bits, uint32_t colour);
// The set bits of a row within columns [lo, hi), column 0 at out[x].
void Draw_BitsRow(uint32_t *out, int x, const uint8_t *row, int pitch, int lo, int hi, uint32_t colour);
// A box of pixels, its top-left at `corner`, all `pixel`, as wide a store
// as Draw_BitsFill's.
void Draw_FillPixels(uint8_t *corner, size_t stride, int width, int height, uint32_t pixel);
// The widest store Draw_BitsFill takes, in pixels: 16 (AVX-512), 8 (AVX2)
// or 0, as the processor allows; tests lower it to compare the three.
extern int Draw_BitsVector;

// Boxes Draw_FillBoxes wrote straight into a surface (tests read it).
extern long Draw_DirectBoxes;

#endif
