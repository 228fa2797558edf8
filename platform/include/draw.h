/* Our drawing layer over cairo, FreeType and fontconfig: contexts with
 * their own state stack, paths and clips, line parameters, fills and
 * strokes with both rules, images, glyphs from font files and snapshots.
 * A context's space starts as its surface's pixels, origin top-left, y
 * down; callers concatenate their own mapping. Nothing here keeps a
 * caller's buffer past the call. */
#ifndef DRAW_H
#define DRAW_H

#include <stddef.h>
#include <stdint.h>

struct DrawContext;
struct DrawFont;
struct DrawSnapshot;
struct DrawPicture;

/* Contexts. A bitmap context owns a white RGB surface; a native context
 * draws on the caller's cairo context (void* keeps cairo out of the
 * callers' headers), which must outlive it and gets its state back as it
 * was when the context is destroyed. Both return null on failure. */
DrawContext *Draw_CreateBitmap(int width, int height);
/* A bitmap context whose surface is made in that colour (0 to 1) at once:
 * a page's bitmap is painted once, not white and then its paper. */
DrawContext *Draw_CreateBitmapFilled(int width, int height, double r, double g, double b);
/* The same over the caller's memory of width * height * 4 bytes (rows
 * width * 4 bytes apart), which must outlive the context and stays the
 * caller's. */
DrawContext *Draw_CreateBitmapOver(void *pixels, int width, int height, double r, double g, double b);
/* The same with the memory's pixels left as they are: for memory another
 * process paints whole (the page process's pages). */
DrawContext *Draw_CreateBitmapAsIs(void *pixels, int width, int height);
/* The same over memory whose pixels outside `box` (x0, y0, x1, y1) the
 * caller knows to hold the colour: the box painted in it, the rest left;
 * what is drawn from then on is known as over a bitmap made in it. */
DrawContext *Draw_CreateBitmapOverPainted(void *pixels, int width, int height, double r, double g, double b,
                                          const int box[4]);
/* The box (x0, y0, x1, y1; empty when x0 >= x1) outside which the bitmap
 * still holds the one colour it was made or last cleared in; false when
 * that is not known. */
bool Draw_Reached(const DrawContext *bitmap, int box[4]);
DrawContext *Draw_CreateNative(void *cairo_context);
void Draw_Destroy(DrawContext *ctx);

/* Pictures: a recording context keeps its drawing as operations over
 * (0,0)-(width,height) of its space, clipped there; ending it gives the
 * picture, which plays back later on any context in that context's
 * current space, as vectors where the target keeps them (a PDF page). */
DrawContext *Draw_CreateRecording(double width, double height);
/* Destroys the context: its picture, or null for another context. */
DrawPicture *Draw_EndRecording(DrawContext *ctx);
int Draw_PlayPicture(DrawContext *ctx, const DrawPicture *picture);
void Draw_FreePicture(DrawPicture *picture);

/* A bitmap context's pixels: 4 bytes a pixel, 0x00RRGGBB in host order,
 * rows `*stride` bytes apart; null for a native context. Valid until the
 * next drawing call. */
const uint8_t *Draw_Pixels(DrawContext *ctx, int *width, int *height, int *stride);
/* Writes a bitmap context as PNG: 1, or 0. */
int Draw_WritePNG(DrawContext *ctx, const char *path);

/* The state stack: matrix, clip, colour, line parameters, font. Restore
 * without a matching save does nothing and answers 0. */
void Draw_Save(DrawContext *ctx);
int Draw_Restore(DrawContext *ctx);

/* x' = a x + c y + tx, y' = b x + d y + ty, applied before the current
 * mapping. A matrix that cannot be inverted is refused (0). */
int Draw_Concat(DrawContext *ctx, double a, double b, double c, double d, double tx, double ty);
/* The current mapping to the surface's pixels, as Draw_Concat's six. */
void Draw_CurrentMatrix(DrawContext *ctx, double m[6]);

/* Paths in the current space; fill, stroke and clip empty the path. */
void Draw_NewPath(DrawContext *ctx);
void Draw_MoveTo(DrawContext *ctx, double x, double y);
void Draw_LineTo(DrawContext *ctx, double x, double y);
void Draw_CurveTo(DrawContext *ctx, double x1, double y1, double x2, double y2, double x3,
                  double y3);
void Draw_ClosePath(DrawContext *ctx);
/* Without antialiasing a fill paints every pixel its shape touches, as
 * PostScript does, subpaths of no area included (on pixel surfaces; a
 * recording keeps the shape). */
void Draw_Fill(DrawContext *ctx, int even_odd);
/* A fill of a glyph's outline: without antialiasing the pixels whose
 * centre the shape covers, and stems and bars thinner than a pixel kept,
 * as font rasterisers draw glyphs. */
void Draw_FillGlyph(DrawContext *ctx, int even_odd);

/* Glyph masks, for a glyph cache: the pixels Draw_FillGlyph paints (or,
 * with antialiasing, their coverage) kept to paint again in another
 * colour at another whole-pixel place. Draw_FillGlyphMask fills as
 * Draw_FillGlyph does and answers the mask (the caller owns it), null
 * when it filled without one. A mask paints in the current colour and
 * clip, its top-left pixel at (x, y) of the surface. */
struct DrawMask;
DrawMask *Draw_FillGlyphMask(DrawContext *ctx, int even_odd);
void Draw_MaskPlace(const DrawMask *mask, int *x, int *y);
size_t Draw_MaskBytes(const DrawMask *mask);
void Draw_PaintMask(DrawContext *ctx, const DrawMask *mask, int x, int y);
void Draw_FreeMask(DrawMask *mask);
/* A line thinner than one pixel is drawn one pixel wide, PostScript's
 * thinnest line. */
void Draw_Stroke(DrawContext *ctx);
/* Intersects the clip with the path. Without antialiasing a rectangle on
 * the pixel axes takes every pixel it touches, as a fill does. */
void Draw_Clip(DrawContext *ctx, int even_odd);

/* Fill and stroke colour, components 0 to 1. */
void Draw_SetColor(DrawContext *ctx, double r, double g, double b);
/* The same, blended over what lies below with opacity a (0 to 1). */
void Draw_SetColorAlpha(DrawContext *ctx, double r, double g, double b, double a);
void Draw_SetAntialias(DrawContext *ctx, int on);
int Draw_Antialias(DrawContext *ctx);

enum { DRAW_CAP_BUTT,
       DRAW_CAP_ROUND,
       DRAW_CAP_SQUARE };
enum { DRAW_JOIN_MITER,
       DRAW_JOIN_ROUND,
       DRAW_JOIN_BEVEL };
/* Width, dash lengths and phase are taken in the space current at the
 * stroke. A dash array of count 0, or one whose lengths are all 0, is a
 * solid line. */
void Draw_SetLineWidth(DrawContext *ctx, double width);
void Draw_SetLineCap(DrawContext *ctx, int cap);
void Draw_SetLineJoin(DrawContext *ctx, int join);
void Draw_SetMiterLimit(DrawContext *ctx, double limit);
void Draw_SetDash(DrawContext *ctx, const double *lengths, int count, double phase);

/* An image of width x height pixels, 4 bytes each as Draw_Pixels gives
 * them, with alpha in the high byte (0 transparent, 255 opaque; colour not
 * premultiplied). Drawn over the unit cells (0,0)-(width,height) of the
 * current space, row r over y from r to r + 1, without smoothing. */
int Draw_Image(DrawContext *ctx, const uint32_t *argb, int width, int height);
/* Room for `bytes` of pixels, or null; freed with free(). Large ones come
 * in pages of 2 MiB where the system gives them: a picture's first writes
 * then fault a few pages in, not thousands. */
void *Draw_PixelRoom(size_t bytes);
/* As Draw_Image, without a copy: the pixels are left premultiplied. */
int Draw_ImagePixels(DrawContext *ctx, uint32_t *argb, int width, int height);
/* A bitmap glyph's mask (one colour and transparent): as Draw_Image, but
 * drawn smaller upright, a pixel is inked when its centre lies within a
 * quarter pixel of an inked cell, as glyph caches draw; antialiased, so on
 * a grid four times finer, each pixel covered by its share of it. */
int Draw_GlyphImage(DrawContext *ctx, const uint32_t *argb, int width, int height);

/* Fonts. A font file is opened only when it is a regular file; null when
 * it cannot be read as a font. A system font is found by its PostScript
 * name ("Times-Roman", "Helvetica-BoldOblique") through fontconfig. The
 * caller owns the font. */
DrawFont *Draw_LoadFont(const char *path);
DrawFont *Draw_LoadFontMemory(const uint8_t *data, size_t size);
DrawFont *Draw_SystemFont(const char *postscript_name);
void Draw_FreeFont(DrawFont *font);
/* The file a font came from ("" for one from memory). */
const char *Draw_FontFile(const DrawFont *font);
int Draw_FontGlyphCount(const DrawFont *font);
/* The glyph of a Mac Roman character code through the font's Unicode
 * map: 0 when the font has none. */
uint32_t Draw_MacRomanGlyph(DrawFont *font, uint8_t code);
/* A glyph's horizontal advance at 1000 units per em, whatever the font's
 * own em; 0 for a glyph the font lacks. */
double Draw_GlyphAdvance(DrawFont *font, uint32_t glyph);

/* Glyph drawing: the font at `size` units per em of the current space,
 * upright when y grows upward. Each glyph starts where the previous one's
 * advance ended, from (x, y). */
void Draw_SetFont(DrawContext *ctx, DrawFont *font, double size);
int Draw_ShowGlyphs(DrawContext *ctx, const uint32_t *glyphs, int count, double x, double y);

/* Snapshots: a copy of a rectangle of the surface's pixels (top-left
 * origin, whatever the current space), drawn back at a pixel position. */
DrawSnapshot *Draw_TakeSnapshot(DrawContext *ctx, int x, int y, int width, int height);
int Draw_PutSnapshot(DrawContext *ctx, const DrawSnapshot *snap, int x, int y);
void Draw_FreeSnapshot(DrawSnapshot *snap);

/* Bitmaps as page images. A shared context draws on a bitmap context's
 * surface with a state of its own (a page drawn into a cached bitmap);
 * the surface lives while either context does. Null for a context that
 * is not a bitmap. */
DrawContext *Draw_CreateShared(DrawContext *bitmap);
/* Copies the bitmap's pixels onto ctx, one unit a pixel of the current
 * space, top-left corner at (x, y), unsmoothed and opaque. */
int Draw_CopyBitmap(DrawContext *ctx, DrawContext *bitmap, double x, double y);
/* Paints a bitmap context's whole surface in one colour (0 to 1). */
void Draw_ClearBitmap(DrawContext *bitmap, double r, double g, double b);

/* Boxes on the axes of the current space, each (x0, y0, x1, y1) of
 * `boxes`, filled in turn in its colour (0xRRGGBB) as Draw_Fill fills
 * them, the current colour kept: many small pieces at the cost
 * of their pixels. 1, or 0 for no boxes. */
int Draw_FillBoxes(DrawContext *ctx, const float *boxes, const uint32_t *rgb, int count);

/* Axial and radial shadings painted pixel by pixel. The parameter s runs
 * from 0 at the first point (circle: x, y, r) to 1 at the second; a pixel
 * takes colours[floor(s * count)] (0xRRGGBB), and past an extended end
 * that end's colour. A radial place takes the largest s whose circle
 * passes through it. Every pixel the shading's area touches is painted,
 * as Draw_Fill paints. The coordinates are in the space that `matrix`
 * (Draw_Concat's six) maps into the current space. 1 when painted; 0,
 * painting nothing, where the context cannot take it this way
 * (antialiasing, a clip that is not whole-pixel boxes, another kind of
 * target, a singular mapping): then paint it as fills. */
enum { DRAW_RAMP_AXIAL,
       DRAW_RAMP_RADIAL };
struct DrawRamp {
  int kind;
  double coords[6]; /* axial x0 y0 x1 y1, radial x0 y0 r0 x1 y1 r1 */
  double matrix[6];
  int extend[2];
  const uint32_t *colours;
  int count;
  uint32_t before, after; /* the colours past the ends */
};
int Draw_FillRamp(DrawContext *ctx, const DrawRamp *ramp);

#endif
