// Many small fills of boxes on the pixel axes, each in its own colour, as
// a smooth shading paints its pieces: without antialiasing on an image
// surface their pixels are written straight into it, else each box is
// filled as Draw_Fill fills it. Cairo's per-fill set-up costs far more
// than the few pixels of a piece.
#include <cairo.h>
#include <math.h>

#include <algorithm>

#include "draw.h"
#include "draw_internal.h"

namespace {

// Cairo's fixed point: 24.8, rounded to nearest as cairo converts.
const double kFixedLimit = 1 << 22;
inline int64_t to_fixed(double v) { return (int64_t)nearbyint(v * 256); }

// The first pixel at or after the edge, as cairo rounds box edges without
// antialiasing (a pixel whose centre lies on the edge is inside).
inline int64_t round_down(int64_t fixed) {
  int64_t v = fixed + 127;
  return v >= 0 ? v / 256 : -((-v + 255) / 256);
}

// Draw_Fill's growth of a shape by the square of half side 0.5 - 1/128
// (see touch_outline), in fixed point.
const int64_t kHalfFixed = 126;

// Whether boxes can be painted here straight into the surface: a plain
// target in whole-pixel boxes of clip, no antialiasing, the space's axes
// on the pixel axes.
bool direct(DrawContext *ctx) {
  cairo_t *cr = ctx->cr;
  if (!Draw_PlainTarget(ctx) || cairo_get_antialias(cr) != CAIRO_ANTIALIAS_NONE) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0) return false;
  return Draw_ClipBoxes(ctx);
}

void fill_one(DrawContext *ctx, const float *b, uint32_t rgb) {
  Draw_SetColor(ctx, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
  Draw_NewPath(ctx);
  Draw_MoveTo(ctx, b[0], b[1]);
  Draw_LineTo(ctx, b[2], b[1]);
  Draw_LineTo(ctx, b[2], b[3]);
  Draw_LineTo(ctx, b[0], b[3]);
  Draw_ClosePath(ctx);
  Draw_Fill(ctx, 0);
}

}  // namespace

long Draw_DirectBoxes = 0;

int Draw_FillBoxes(DrawContext *ctx, const float *boxes, const uint32_t *rgb, int count) {
  if (!ctx || !boxes || !rgb || count < 1) return 0;
  cairo_t *cr = ctx->cr;
  if (!direct(ctx)) {
    cairo_save(cr);  // the caller's colour and path stay
    for (int i = 0; i < count; i++) fill_one(ctx, boxes + 4 * i, rgb[i]);
    cairo_restore(cr);
    return 1;
  }
  cairo_surface_t *target = cairo_get_target(cr);
  cairo_surface_flush(target);
  uint8_t *pixels = cairo_image_surface_get_data(target);
  int stride = cairo_image_surface_get_stride(target);
  int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  const std::vector<int> &clip = ctx->clip;
  int dirty[4] = {tw, th, 0, 0};
  for (int i = 0; i < count; i++) {
    const float *b = boxes + 4 * i;
    double x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    if (!(fabs(x0) < kFixedLimit && fabs(y0) < kFixedLimit && fabs(x1) < kFixedLimit &&
          fabs(y1) < kFixedLimit)) {
      cairo_surface_mark_dirty(target);
      cairo_save(cr);
      fill_one(ctx, b, rgb[i]);
      cairo_restore(cr);
      cairo_surface_flush(target);
      continue;
    }
    int64_t fx0 = to_fixed(x0), fx1 = to_fixed(x1), fy0 = to_fixed(y0), fy1 = to_fixed(y1);
    int64_t left = round_down(std::min(fx0, fx1) - kHalfFixed);
    int64_t right = round_down(std::max(fx0, fx1) + kHalfFixed);
    int64_t top = round_down(std::min(fy0, fy1) - kHalfFixed);
    int64_t bottom = round_down(std::max(fy0, fy1) + kHalfFixed);
    uint32_t colour = 0xFF000000u | (rgb[i] & 0xFFFFFF);
    Draw_DirectBoxes++;
    for (size_t k = 0; k + 3 < clip.size(); k += 4) {
      int cx0 = (int)std::max<int64_t>({left, clip[k], 0});
      int cy0 = (int)std::max<int64_t>({top, clip[k + 1], 0});
      int cx1 = (int)std::min<int64_t>({right, clip[k + 2], tw});
      int cy1 = (int)std::min<int64_t>({bottom, clip[k + 3], th});
      if (cx0 >= cx1 || cy0 >= cy1) continue;
      for (int row = cy0; row < cy1; row++) {
        uint32_t *out = reinterpret_cast<uint32_t *>(pixels + (size_t)row * stride);
        std::fill(out + cx0, out + cx1, colour);
      }
      dirty[0] = std::min(dirty[0], cx0), dirty[1] = std::min(dirty[1], cy0);
      dirty[2] = std::max(dirty[2], cx1), dirty[3] = std::max(dirty[3], cy1);
    }
  }
  if (dirty[0] < dirty[2] && dirty[1] < dirty[3]) {
    cairo_surface_mark_dirty_rectangle(target, dirty[0], dirty[1], dirty[2] - dirty[0],
                                       dirty[3] - dirty[1]);
    Draw_TouchPixels(ctx, dirty[0], dirty[1], dirty[2], dirty[3]);
  }
  return 1;
}
