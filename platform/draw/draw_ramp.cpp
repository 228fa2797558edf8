// Axial and radial shadings written pixel by pixel into an image surface:
// as fills, a page-wide radial shading at smoothness 0 is a thousand rings
// whose outlines cost cairo far more than the pixels inside them.
#include <cairo.h>
#include <math.h>

#include <algorithm>

#include "draw.h"
#include "draw_internal.h"

namespace {

// Draw_Fill's growth of a shape: a square of half side 0.5 - 1/128.
const double kHalf = 0.5 - 1.0 / 128;

struct Geometry {
  const DrawRamp *ramp;
  double lo, hi;  // the range of s painted: [0, 1] and the extended ends
  // Axial: s = (p - p0) . d / |d|^2.
  double dx, dy, l2;
  // Radial: s solves a s^2 - 2 b s + c = 0 with r(s) >= 0.
  double cdx, cdy, dr, a;
};

bool in_range(const Geometry &g, double s) { return s >= g.lo && s <= g.hi; }

// The largest s whose circle passes through (x, y) of the ramp's space.
bool radial_at(const Geometry &g, double x, double y, double *s) {
  const double *c = g.ramp->coords;
  double px = x - c[0], py = y - c[1];
  double b = px * g.cdx + py * g.cdy + c[2] * g.dr;
  double cc = px * px + py * py - c[2] * c[2];
  double roots[2];
  int n = 0;
  if (g.a == 0) {  // the circles grow as fast as they move: one root
    if (b == 0) return false;
    roots[n++] = cc / (2 * b);
  } else {
    double disc = b * b - g.a * cc;
    if (!(disc >= 0)) return false;
    // The roots without cancellation: (b + q) / a and c / (b + q).
    double t = b + copysign(sqrt(disc), b);
    roots[n++] = t / g.a;
    if (t != 0) roots[n++] = cc / t;
    if (n == 2 && roots[0] < roots[1]) std::swap(roots[0], roots[1]);
  }
  for (int i = 0; i < n; i++)
    if (in_range(g, roots[i]) && c[2] + roots[i] * g.dr >= 0) {
      *s = roots[i];
      return true;
    }
  return false;
}

uint32_t colour_of(const Geometry &g, double s) {
  const DrawRamp *r = g.ramp;
  if (s < 0) return r->before;
  if (s > 1) return r->after;
  int k = (int)(s * r->count);
  return r->colours[k < r->count ? k : r->count - 1];
}

// Whether pixels may be written here: a plain target, no antialiasing,
// a clip of whole-pixel boxes.
bool direct(DrawContext *ctx) {
  return Draw_PlainTarget(ctx) && cairo_get_antialias(ctx->cr) == CAIRO_ANTIALIAS_NONE &&
         Draw_ClipBoxes(ctx);
}

// A pixel bound held within 0 .. side before it becomes an integer.
int within(double v, int side) { return v > 0 ? (v < side ? (int)v : side) : 0; }

bool finite_ramp(const DrawRamp *r) {
  for (double v : r->coords)
    if (!isfinite(v)) return false;
  for (double v : r->matrix)
    if (!isfinite(v)) return false;
  return r->colours && r->count > 0;
}

}  // namespace

int Draw_FillRamp(DrawContext *ctx, const DrawRamp *ramp) {
  if (!ctx || !ramp || !finite_ramp(ramp) || !direct(ctx)) return 0;
  if (ramp->kind != DRAW_RAMP_AXIAL && ramp->kind != DRAW_RAMP_RADIAL) return 0;
  cairo_t *cr = ctx->cr;
  // Pixels to the ramp's space: the inverse of its matrix, then the context's.
  const double *m = ramp->matrix;
  cairo_matrix_t to_pixels, current;
  cairo_matrix_init(&to_pixels, m[0], m[1], m[2], m[3], m[4], m[5]);
  cairo_get_matrix(cr, &current);
  cairo_matrix_multiply(&to_pixels, &to_pixels, &current);
  cairo_matrix_t back = to_pixels;
  if (cairo_matrix_invert(&back) != CAIRO_STATUS_SUCCESS) return 0;

  Geometry g = {};
  g.ramp = ramp;
  g.lo = ramp->extend[0] ? -INFINITY : 0;
  g.hi = ramp->extend[1] ? INFINITY : 1;
  const double *c = ramp->coords;
  bool axial = ramp->kind == DRAW_RAMP_AXIAL;
  // How far s moves across the grown square of a pixel (axial), and the
  // area outside which no pixel is touched (radial without extension).
  double spread = 0;
  double box[4] = {-INFINITY, -INFINITY, INFINITY, INFINITY};
  if (axial) {
    g.dx = c[2] - c[0], g.dy = c[3] - c[1], g.l2 = g.dx * g.dx + g.dy * g.dy;
    if (!(g.l2 > 0) || !isfinite(g.l2)) return 1;  // no axis: nothing to paint
    spread = kHalf * (fabs(back.xx * g.dx + back.yx * g.dy) + fabs(back.xy * g.dx + back.yy * g.dy)) / g.l2;
  } else {
    g.cdx = c[3] - c[0], g.cdy = c[4] - c[1], g.dr = c[5] - c[2];
    g.a = g.cdx * g.cdx + g.cdy * g.cdy - g.dr * g.dr;
    if (!ramp->extend[0] && !ramp->extend[1]) {
      double r = std::max(fabs(c[2]), fabs(c[5]));
      double ex[2] = {std::min(c[0], c[3]) - r, std::max(c[0], c[3]) + r};
      double ey[2] = {std::min(c[1], c[4]) - r, std::max(c[1], c[4]) + r};
      for (double x : ex)
        for (double y : ey) {
          double px = x, py = y;
          cairo_matrix_transform_point(&to_pixels, &px, &py);
          box[0] = std::min(box[0] == -INFINITY ? px : box[0], px);
          box[1] = std::min(box[1] == -INFINITY ? py : box[1], py);
          box[2] = std::max(box[2] == INFINITY ? px : box[2], px);
          box[3] = std::max(box[3] == INFINITY ? py : box[3], py);
        }
      box[0] -= 1, box[1] -= 1, box[2] += 1, box[3] += 1;
    }
  }
  // The grown square's corners and side middles, in the ramp's space.
  double probe[8][2];
  // clang-format off
  const double around[8][2] = {{-kHalf, -kHalf}, {kHalf, -kHalf}, {kHalf, kHalf}, {-kHalf, kHalf},
                               {0, -kHalf},      {kHalf, 0},      {0, kHalf},     {-kHalf, 0}};
  // clang-format on
  for (int i = 0; i < 8; i++) {
    probe[i][0] = around[i][0], probe[i][1] = around[i][1];
    cairo_matrix_transform_distance(&back, &probe[i][0], &probe[i][1]);
  }

  cairo_surface_t *target = cairo_get_target(cr);
  cairo_surface_flush(target);
  uint8_t *pixels = cairo_image_surface_get_data(target);
  int stride = cairo_image_surface_get_stride(target);
  int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
  int dirty[4] = {tw, th, 0, 0};
  const std::vector<int> &clip = ctx->clip;
  for (size_t k = 0; k + 3 < clip.size(); k += 4) {
    int x0 = std::max(clip[k], 0), y0 = std::max(clip[k + 1], 0);
    int x1 = std::min(clip[k + 2], tw), y1 = std::min(clip[k + 3], th);
    if (!axial && isfinite(box[0])) {
      x0 = std::max(x0, within(floor(box[0]), tw)), y0 = std::max(y0, within(floor(box[1]), th));
      x1 = std::min(x1, within(ceil(box[2]), tw)), y1 = std::min(y1, within(ceil(box[3]), th));
    }
    if (x0 >= x1 || y0 >= y1) continue;
    for (int row = y0; row < y1; row++) {
      uint32_t *out = reinterpret_cast<uint32_t *>(pixels + (size_t)row * stride);
      double ux = x0 + 0.5, uy = row + 0.5;
      cairo_matrix_transform_point(&back, &ux, &uy);
      bool any = false;
      for (int col = x0; col < x1; col++, ux += back.xx, uy += back.yx) {
        double s;
        bool paint;
        if (axial) {
          s = ((ux - c[0]) * g.dx + (uy - c[1]) * g.dy) / g.l2;
          paint = s + spread >= g.lo && s - spread <= g.hi;
          s = std::min(std::max(s, g.lo), g.hi);
        } else {
          paint = radial_at(g, ux, uy, &s);
          // The centre is outside: any of the square's probes inside.
          for (int i = 0; !paint && i < 8; i++) paint = radial_at(g, ux + probe[i][0], uy + probe[i][1], &s);
        }
        if (!paint) continue;
        out[col] = 0xFF000000u | (colour_of(g, s) & 0xFFFFFF);
        any = true;
      }
      if (any) {
        dirty[0] = std::min(dirty[0], x0), dirty[1] = std::min(dirty[1], row);
        dirty[2] = std::max(dirty[2], x1), dirty[3] = std::max(dirty[3], row + 1);
      }
    }
  }
  if (dirty[0] < dirty[2] && dirty[1] < dirty[3]) {
    cairo_surface_mark_dirty_rectangle(target, dirty[0], dirty[1], dirty[2] - dirty[0], dirty[3] - dirty[1]);
    Draw_TouchPixels(ctx, dirty[0], dirty[1], dirty[2], dirty[3]);
  }
  return 1;
}
