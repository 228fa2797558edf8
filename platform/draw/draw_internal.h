// What the drawing layer's two files share: the context record and the
// font references kept on its state stack.
#ifndef DRAW_INTERNAL_H
#define DRAW_INTERNAL_H

#include <cairo.h>

#include <stdint.h>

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
  cairo_surface_t *surface = nullptr;  // owned by bitmap contexts only
  cairo_surface_t *recording = nullptr;  // owned by recording contexts only
  std::vector<DrawState> stack;        // one level per open save, plus the base
  bool borrowed = false;               // a caller's context, handed back as it came
  // The clip in whole pixels, as boxes (x0, y0, x1, y1), for painting masks
  // straight into the surface; read from cairo again after a clip or restore.
  bool clip_known = false, clip_boxes_only = false;
  std::vector<int> clip;
  // What painting a mask straight into the surface needs of it, asked of
  // cairo once: a context's target never changes, and nothing of ours
  // moves or scales its surface.
  bool target_known = false, target_ok = false;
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
// pixels, unscaled and unmoved, no group, OVER.
bool Draw_PlainTarget(DrawContext *ctx);
// Boxes Draw_FillBoxes wrote straight into a surface (tests read it).
extern long Draw_DirectBoxes;

#endif
