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
};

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
