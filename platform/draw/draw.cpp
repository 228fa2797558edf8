// The drawing layer's contexts over cairo: the state stack, paths, fills,
// strokes, clips, images and snapshots. Every cairo call that would put a
// context into its sticky error state (a singular matrix, a bad dash) is
// refused here first, so one bad operand never blanks the rest of a page.
#include <cairo.h>
#include <malloc.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "draw.h"
#include "draw_internal.h"

namespace {

bool finite_all(std::initializer_list<double> v) {
  for (double d : v)
    if (!isfinite(d)) return false;
  return true;
}

// Cairo builds every fill's edges and spans in a few hundred kilobytes of
// its own and frees them after: at glibc's default the heap's top is given
// back to the kernel after each fill and faulted in again by the next (a
// smooth shading is thousands of fills). Keep up to 32 MiB of free top.
void keep_heap_top() {
#ifdef __GLIBC__
  static const int once = mallopt(M_TRIM_THRESHOLD, 32 << 20);
  (void)once;
#endif
}

const cairo_user_data_key_t DamageKey = {};

DrawContext *wrap(cairo_t *cr, cairo_surface_t *owned) {
  keep_heap_top();
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    if (owned) cairo_surface_destroy(owned);
    return nullptr;
  }
  DrawContext *ctx = new (std::nothrow) DrawContext();
  if (!ctx) {
    cairo_destroy(cr);
    if (owned) cairo_surface_destroy(owned);
    return nullptr;
  }
  ctx->cr = cr;
  ctx->surface = owned;
  ctx->damage = static_cast<DrawDamage *>(cairo_surface_get_user_data(cairo_get_target(cr), &DamageKey));
  ctx->stack.push_back(DrawState{});
  Draw_SetAntialias(ctx, 1);
  return ctx;
}

}  // namespace

namespace {

// A page's bitmap in pages of 2 MiB where the system gives them: its first
// painting faulted in some two thousand pages of 4 KiB one by one, which
// cost more than drawing a page of text. Smaller bitmaps take cairo's own.
const size_t HugePage = (size_t)2 << 20;
const cairo_user_data_key_t PixelsKey = {};

}  // namespace

void *Draw_PixelRoom(size_t bytes) {
  if (bytes < 2 * HugePage) return malloc(bytes ? bytes : 1);
  size_t room = (bytes + HugePage - 1) / HugePage * HugePage;
  void *pixels = aligned_alloc(HugePage, room);
  if (pixels) madvise(pixels, room, MADV_HUGEPAGE);  // a hint: without it, pages as usual
  return pixels;
}

namespace {

// The damage record of a surface cairo has just made one colour: nothing
// painted since, and the pixel it wrote there, read at (x, y).
DrawDamage cleared(cairo_surface_t *s, double r, double g, double b, int x, int y) {
  DrawDamage d{true, r, g, b, {0, 0, 0, 0}};
  cairo_surface_flush(s);
  const uint8_t *data = cairo_image_surface_get_data(s);
  if (data && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    d.pixel = reinterpret_cast<const uint32_t *>(data + (size_t)y * cairo_image_surface_get_stride(s))[x];
    d.pixel_known = true;
  }
  return d;
}

cairo_surface_t *new_surface(int width, int height) {
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  size_t bytes = stride > 0 ? (size_t)stride * height : 0;
  if (bytes < 2 * HugePage) return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  void *pixels = Draw_PixelRoom(bytes);
  if (!pixels) return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_t *s =
      cairo_image_surface_create_for_data(static_cast<unsigned char *>(pixels), CAIRO_FORMAT_RGB24, width, height, stride);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &PixelsKey, pixels, free) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    free(pixels);
    return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  }
  return s;
}

// The surface in a context, painted in that colour first unless `paint` is
// false (its pixels then unknown to the next clear).
DrawContext *filled(cairo_surface_t *s, double r, double g, double b, bool paint = true) {
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  DrawDamage *damage = new (std::nothrow) DrawDamage;
  if (damage && cairo_surface_set_user_data(s, &DamageKey, damage, [](void *d) {
                  delete static_cast<DrawDamage *>(d);
                }) != CAIRO_STATUS_SUCCESS) {
    delete damage;
    damage = nullptr;
  }
  cairo_t *cr = cairo_create(s);
  if (paint) {
    cairo_set_source_rgb(cr, r, g, b);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  if (damage && paint) *damage = cleared(s, r, g, b, 0, 0);
  return wrap(cr, s);
}

bool bitmap_size(int width, int height, double r, double g, double b) {
  return width >= 1 && height >= 1 && width <= DRAW_MAX_SIDE && height <= DRAW_MAX_SIDE && finite_all({r, g, b});
}

}  // namespace

DrawContext *Draw_CreateBitmapFilled(int width, int height, double r, double g, double b) {
  if (!bitmap_size(width, height, r, g, b)) return nullptr;
  return filled(new_surface(width, height), r, g, b);
}

DrawContext *Draw_CreateBitmapOver(void *pixels, int width, int height, double r, double g, double b) {
  if (!pixels || !bitmap_size(width, height, r, g, b) ||
      cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width) != 4 * width)
    return nullptr;
  return filled(cairo_image_surface_create_for_data(static_cast<unsigned char *>(pixels), CAIRO_FORMAT_RGB24,
                                                    width, height, 4 * width),
                r, g, b);
}

DrawContext *Draw_CreateBitmapAsIs(void *pixels, int width, int height) {
  if (!pixels || !bitmap_size(width, height, 0, 0, 0) ||
      cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width) != 4 * width)
    return nullptr;
  return filled(cairo_image_surface_create_for_data(static_cast<unsigned char *>(pixels), CAIRO_FORMAT_RGB24,
                                                    width, height, 4 * width),
                0, 0, 0, false);
}

DrawContext *Draw_CreateBitmapOverPainted(void *pixels, int width, int height, double r, double g, double b,
                                          const int box[4]) {
  if (!bitmap_size(width, height, r, g, b)) return nullptr;
  DrawContext *ctx = Draw_CreateBitmapAsIs(pixels, width, height);
  if (!ctx) return nullptr;
  int x0 = std::max(box[0], 0), y0 = std::max(box[1], 0);
  int x1 = std::min(box[2], width), y1 = std::min(box[3], height);
  cairo_t *cr = ctx->cr;
  if (x0 < x1 && y0 < y1) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);
    cairo_restore(cr);
  } else {
    x0 = y0 = 0;
  }
  if (ctx->damage) *ctx->damage = cleared(ctx->surface, r, g, b, x0, y0);
  return ctx;
}

bool Draw_Reached(const DrawContext *bitmap, int box[4]) {
  const DrawDamage *d = bitmap ? bitmap->damage : nullptr;
  if (!d || !d->known) return false;
  for (int i = 0; i < 4; i++) box[i] = d->box[i];
  return true;
}

DrawContext *Draw_CreateBitmap(int width, int height) { return Draw_CreateBitmapFilled(width, height, 1, 1, 1); }

// The toolkit draws its other windows with the same context after ours: a
// save left open there would shift and clip them by this window's place.
DrawContext *Draw_CreateNative(void *cairo_context) {
  if (!cairo_context) return nullptr;
  cairo_t *cr = static_cast<cairo_t *>(cairo_context);
  cairo_save(cr);
  DrawContext *ctx = wrap(cairo_reference(cr), nullptr);
  if (ctx)
    ctx->borrowed = true;
  else
    cairo_restore(cr);
  return ctx;
}

void Draw_Destroy(DrawContext *ctx) {
  if (!ctx) return;
  if (ctx->borrowed)
    for (size_t level = 0; level < ctx->stack.size(); level++) cairo_restore(ctx->cr);
  cairo_destroy(ctx->cr);
  if (ctx->surface) cairo_surface_destroy(ctx->surface);
  if (ctx->recording) cairo_surface_destroy(ctx->recording);
  if (ctx->blit_source) cairo_pattern_destroy(ctx->blit_source);
  for (DrawState &s : ctx->stack)
    if (s.font) Draw_ReleaseFont(s.font);
  delete ctx;
}

struct DrawPicture {
  cairo_surface_t *surface;
};

DrawContext *Draw_CreateRecording(double width, double height) {
  if (!finite_all({width, height}) || width <= 0 || height <= 0 || width > DRAW_MAX_SIDE ||
      height > DRAW_MAX_SIDE)
    return nullptr;
  cairo_rectangle_t extents = {0, 0, width, height};
  cairo_surface_t *s = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  DrawContext *ctx = wrap(cairo_create(s), s);
  if (ctx) {  // Draw_Pixels reads `surface` as an image
    ctx->recording = ctx->surface;
    ctx->surface = nullptr;
  }
  return ctx;
}

DrawPicture *Draw_EndRecording(DrawContext *ctx) {
  if (!ctx || !ctx->recording) return nullptr;
  cairo_surface_t *s = cairo_surface_reference(ctx->recording);
  Draw_Destroy(ctx);
  DrawPicture *picture = new (std::nothrow) DrawPicture{s};
  if (!picture) cairo_surface_destroy(s);
  return picture;
}

int Draw_PlayPicture(DrawContext *ctx, const DrawPicture *picture) {
  if (!ctx || !picture) return 0;
  cairo_t *cr = ctx->cr;
  Draw_TouchAll(ctx);
  cairo_save(cr);
  cairo_set_source_surface(cr, picture->surface, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

void Draw_FreePicture(DrawPicture *picture) {
  if (!picture) return;
  cairo_surface_destroy(picture->surface);
  delete picture;
}

const uint8_t *Draw_Pixels(DrawContext *ctx, int *width, int *height, int *stride) {
  if (!ctx || !ctx->surface) return nullptr;
  cairo_surface_flush(ctx->surface);
  if (width) *width = cairo_image_surface_get_width(ctx->surface);
  if (height) *height = cairo_image_surface_get_height(ctx->surface);
  if (stride) *stride = cairo_image_surface_get_stride(ctx->surface);
  return cairo_image_surface_get_data(ctx->surface);
}

void Draw_Touch(DrawContext *ctx, double x0, double y0, double x1, double y1) {
  DrawDamage *d = ctx->damage;
  if (!d || !d->known) return;
  if (!finite_all({x0, y0, x1, y1})) {
    d->known = false;
    return;
  }
  // Beyond the bitmap counts as its edge: a pixel past it is none.
  auto side = [](double v) { return (int)fmin(fmax(v, -1.0), DRAW_MAX_SIDE + 1.0); };
  int box[4] = {side(floor(fmin(x0, x1))), side(floor(fmin(y0, y1))), side(ceil(fmax(x0, x1))),
                side(ceil(fmax(y0, y1)))};
  Draw_TouchPixels(ctx, box[0], box[1], box[2], box[3]);
}

void Draw_TouchAll(DrawContext *ctx) {
  if (ctx->damage) ctx->damage->known = false;
}

void Draw_TouchPath(DrawContext *ctx, double pad) {
  if (!ctx->damage || !ctx->damage->known) return;
  cairo_t *cr = ctx->cr;
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  pad = isfinite(pad) ? fabs(pad) : HUGE_VAL;
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (double x : {x0 - pad, x1 + pad})
    for (double y : {y0 - pad, y1 + pad}) {
      double u = x, v = y;
      cairo_user_to_device(cr, &u, &v);
      lo[0] = fmin(lo[0], u), lo[1] = fmin(lo[1], v), hi[0] = fmax(hi[0], u), hi[1] = fmax(hi[1], v);
    }
  // Without antialiasing a fill grows by a pixel (Draw_Fill), FreeType's
  // dropout control keeps a stem thinner than one: two pixels more.
  Draw_Touch(ctx, lo[0] - 2, lo[1] - 2, hi[0] + 2, hi[1] + 2);
}

int Draw_WritePNG(DrawContext *ctx, const char *path) {
  if (!ctx || !ctx->surface || !path) return 0;
  return cairo_surface_write_to_png(ctx->surface, path) == CAIRO_STATUS_SUCCESS;
}

void Draw_Save(DrawContext *ctx) {
  cairo_save(ctx->cr);
  DrawState top = ctx->stack.back();
  if (top.font) Draw_RetainFont(top.font);
  top.clipped = false;
  ctx->stack.push_back(top);
}

int Draw_Restore(DrawContext *ctx) {
  if (ctx->stack.size() < 2) return 0;
  cairo_restore(ctx->cr);
  if (ctx->stack.back().clipped) ctx->clip_known = false;
  if (ctx->stack.back().font) Draw_ReleaseFont(ctx->stack.back().font);
  ctx->stack.pop_back();
  return 1;
}

int Draw_Concat(DrawContext *ctx, double a, double b, double c, double d, double tx, double ty) {
  double det = a * d - b * c;
  if (!finite_all({a, b, c, d, tx, ty, det}) || fabs(det) < 1e-300) return 0;
  cairo_matrix_t m;
  cairo_matrix_init(&m, a, b, c, d, tx, ty);
  cairo_transform(ctx->cr, &m);
  return 1;
}

void Draw_CurrentMatrix(DrawContext *ctx, double m[6]) {
  cairo_matrix_t c;
  cairo_get_matrix(ctx->cr, &c);
  m[0] = c.xx, m[1] = c.yx, m[2] = c.xy, m[3] = c.yy, m[4] = c.x0, m[5] = c.y0;
}

void Draw_NewPath(DrawContext *ctx) { cairo_new_path(ctx->cr); }

void Draw_MoveTo(DrawContext *ctx, double x, double y) {
  if (finite_all({x, y})) cairo_move_to(ctx->cr, x, y);
}

void Draw_LineTo(DrawContext *ctx, double x, double y) {
  if (finite_all({x, y})) cairo_line_to(ctx->cr, x, y);
}

void Draw_CurveTo(DrawContext *ctx, double x1, double y1, double x2, double y2, double x3,
                  double y3) {
  if (finite_all({x1, y1, x2, y2, x3, y3})) cairo_curve_to(ctx->cr, x1, y1, x2, y2, x3, y3);
}

void Draw_ClosePath(DrawContext *ctx) { cairo_close_path(ctx->cr); }

namespace {

// Without antialiasing cairo paints the pixels whose centres a shape
// covers; PostScript paints every pixel the shape touches, that is every
// pixel whose centre lies in the shape grown by a pixel square. What the
// growth adds is the outline swept by the square: each edge (the closing
// one of every subpath too) with a square at either end makes a convex
// hexagon, filled over the shape. The square stays a hair short of a
// pixel, so that an edge on a pixel border takes no pixel beyond it; a
// subpath of one point is that point's square.
const double Half = 0.5 - 1.0 / 128;

// The convex hull of the squares around two points, a and b, added to the
// path, every hull turning the same way: the square's corners in turn,
// each about a where its sides face away from b, about b where they face
// towards it, about both where they turn.
void swept_square(cairo_t *cr, double ax, double ay, double bx, double by) {
  static const double corner[4][2] = {{-Half, -Half}, {Half, -Half}, {Half, Half}, {-Half, Half}};
  // The outward normals of the sides before and after each corner.
  static const int normal[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
  double dx = bx - ax, dy = by - ay;
  bool first = true;
  auto add = [&](double x, double y) {
    if (first) cairo_move_to(cr, x, y);
    else cairo_line_to(cr, x, y);
    first = false;
  };
  for (int i = 0; i < 4; i++) {
    const int *before = normal[i], *after = normal[(i + 1) % 4];
    bool from_b = before[0] * dx + before[1] * dy > 0, to_b = after[0] * dx + after[1] * dy > 0;
    double cx = corner[i][0], cy = corner[i][1];
    if (!from_b) add(ax + cx, ay + cy);
    if (from_b || to_b) add(bx + cx, by + cy);
    if (from_b && !to_b) add(ax + cx, ay + cy);
  }
  cairo_close_path(cr);
}

void touch_outline(cairo_t *cr) {
  cairo_save(cr);
  cairo_identity_matrix(cr);  // the path comes back in pixels
  cairo_path_t *path = cairo_copy_path_flat(cr);
  if (!path || path->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(path);
    cairo_restore(cr);
    return;
  }
  cairo_new_path(cr);
  double sx = 0, sy = 0, x = 0, y = 0;  // the subpath's start, the current point
  bool open = false;                    // a subpath that has a segment
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t *d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        if (open) swept_square(cr, x, y, sx, sy);
        sx = x = d[1].point.x;
        sy = y = d[1].point.y;
        open = false;
        break;
      case CAIRO_PATH_LINE_TO:
        swept_square(cr, x, y, d[1].point.x, d[1].point.y);
        x = d[1].point.x;
        y = d[1].point.y;
        open = true;
        break;
      case CAIRO_PATH_CLOSE_PATH:
        swept_square(cr, x, y, sx, sy);
        x = sx;
        y = sy;
        open = false;
        break;
      default: break;  // no curves in a flattened path
    }
  }
  if (open) swept_square(cr, x, y, sx, sy);
  cairo_path_destroy(path);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

void Draw_Fill(DrawContext *ctx, int even_odd) {
  cairo_t *cr = ctx->cr;
  Draw_TouchPath(ctx, 0);
  cairo_set_fill_rule(cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // A recording keeps vectors, drawn later at another size: no pixels yet.
  if (cairo_get_antialias(cr) != CAIRO_ANTIALIAS_NONE || ctx->recording) {
    cairo_fill(cr);
    return;
  }
  cairo_fill_preserve(cr);
  touch_outline(cr);
  cairo_new_path(cr);
}

void Draw_Stroke(DrawContext *ctx) {
  cairo_t *cr = ctx->cr;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // The geometric mean of the mapping's scales: exact for the usual
  // uniform mappings, a fair guess for the others.
  double scale = sqrt(fabs(m.xx * m.yy - m.xy * m.yx));
  double width = fabs(cairo_get_line_width(cr));
  // A miter reaches the limit times the half width; caps and round joins
  // less than twice it.
  double reach = scale > 0 ? fmax(width, 1.0 / scale) : HUGE_VAL;
  Draw_TouchPath(ctx, reach / 2 * fmax(cairo_get_miter_limit(cr), 2.0));
  if (scale > 0 && width * scale < 1.0) {
    cairo_save(cr);
    cairo_set_line_width(cr, 1.0 / scale);
    cairo_stroke(cr);
    cairo_restore(cr);
    return;
  }
  cairo_stroke(cr);
}

namespace {

// A path that is one rectangle on the pixel axes: its corners in pixels.
bool pixel_rectangle(cairo_t *cr, double *x0, double *y0, double *x1, double *y1) {
  cairo_path_t *path = cairo_copy_path(cr);
  bool ok = path && path->status == CAIRO_STATUS_SUCCESS;
  double x[5], y[5];
  int n = 0;
  bool closed = false;
  for (int i = 0; ok && i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t *d = &path->data[i];
    int type = d->header.type;
    if (closed) {  // cairo follows a close with a move to the start
      ok = type == CAIRO_PATH_MOVE_TO && i + d->header.length >= path->num_data;
      break;
    }
    if (type == CAIRO_PATH_CLOSE_PATH) {
      closed = true;
      continue;
    }
    if (type == CAIRO_PATH_CURVE_TO || (type == CAIRO_PATH_MOVE_TO) != (n == 0) || n == 5) {
      ok = false;
      break;
    }
    x[n] = d[1].point.x;
    y[n] = d[1].point.y;
    n++;
  }
  cairo_path_destroy(path);
  if (!ok || n < 4 || (n == 5 && (x[4] != x[0] || y[4] != y[0]))) return false;
  // Each side runs along an axis: x or y changes at every corner, in turn.
  bool x_first = y[1] == y[0];
  for (int i = 0; i < 4; i++) {
    int j = (i + 1) % 4;
    bool along_x = (i % 2 == 0) == x_first;
    if (along_x ? y[j] != y[i] : x[j] != x[i]) return false;
  }
  *x0 = fmin(x[0], x[2]);
  *x1 = fmax(x[0], x[2]);
  *y0 = fmin(y[0], y[2]);
  *y1 = fmax(y[0], y[2]);
  return true;
}

}  // namespace

// Without antialiasing a rectangle on the pixel axes clips to every pixel
// it touches, as a fill paints them: the clips of figures are mostly such
// rectangles, and a figure's edge would lose the pixels its fills touch.
void Draw_Clip(DrawContext *ctx, int even_odd) {
  cairo_t *cr = ctx->cr;
  cairo_set_fill_rule(cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  if (cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE && !ctx->recording) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    double x0, y0, x1, y1;
    bool snap = pixel_rectangle(cr, &x0, &y0, &x1, &y1);
    cairo_restore(cr);
    if (snap) {
      cairo_new_path(cr);
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_rectangle(cr, floor(x0), floor(y0), ceil(x1) - floor(x0), ceil(y1) - floor(y0));
      cairo_restore(cr);  // the path stays, in pixels, as cairo keeps it
    }
  }
  cairo_clip(cr);
  ctx->stack.back().clipped = true;
  ctx->clip_known = false;
}

void Draw_SetColor(DrawContext *ctx, double r, double g, double b) {
  auto unit = [](double v) { return isfinite(v) ? fmin(1.0, fmax(0.0, v)) : 0.0; };
  cairo_set_source_rgb(ctx->cr, unit(r), unit(g), unit(b));
}

void Draw_SetColorAlpha(DrawContext *ctx, double r, double g, double b, double a) {
  auto unit = [](double v) { return isfinite(v) ? fmin(1.0, fmax(0.0, v)) : 0.0; };
  cairo_set_source_rgba(ctx->cr, unit(r), unit(g), unit(b), unit(a));
}

void Draw_SetAntialias(DrawContext *ctx, int on) {
  cairo_set_antialias(ctx->cr, on ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  Draw_ApplyFontOptions(ctx);
}

int Draw_Antialias(DrawContext *ctx) {
  return cairo_get_antialias(ctx->cr) != CAIRO_ANTIALIAS_NONE;
}

void Draw_SetLineWidth(DrawContext *ctx, double width) {
  cairo_set_line_width(ctx->cr, isfinite(width) ? fabs(width) : 1.0);
}

void Draw_SetLineCap(DrawContext *ctx, int cap) {
  static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                          CAIRO_LINE_CAP_SQUARE};
  cairo_set_line_cap(ctx->cr, caps[cap >= 0 && cap < 3 ? cap : 0]);
}

void Draw_SetLineJoin(DrawContext *ctx, int join) {
  static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                            CAIRO_LINE_JOIN_BEVEL};
  cairo_set_line_join(ctx->cr, joins[join >= 0 && join < 3 ? join : 0]);
}

void Draw_SetMiterLimit(DrawContext *ctx, double limit) {
  cairo_set_miter_limit(ctx->cr, isfinite(limit) && limit >= 1.0 ? limit : 10.0);
}

void Draw_SetDash(DrawContext *ctx, const double *lengths, int count, double phase) {
  bool some = false;
  for (int i = 0; lengths && i < count; i++) {
    if (!isfinite(lengths[i]) || lengths[i] < 0) count = 0;  // cairo refuses these: solid
    else if (lengths[i] > 0) some = true;
  }
  if (count < 1 || !some) {
    cairo_set_dash(ctx->cr, nullptr, 0, 0);
    return;
  }
  cairo_set_dash(ctx->cr, lengths, count, isfinite(phase) ? phase : 0);
}

namespace {

// A bitmap glyph (600 dpi) shrunk to the screen by nearest pixels loses
// every stroke thinner than the step between samples: when antialiased,
// masks and one-bit pictures drawn smaller in both directions are averaged
// as previewers shrink them. Enlarged, or without antialiasing, each pixel
// stays a whole pixel.
cairo_filter_t image_filter(cairo_t *cr, bool two_level) {
  if (!two_level || cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE) return CAIRO_FILTER_NEAREST;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  bool shrunk = hypot(m.xx, m.yx) < 1 && hypot(m.xy, m.yy) < 1;
  return shrunk ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST;
}

}  // namespace

namespace {

bool drawable(const uint32_t *argb, int width, int height) {
  return argb && width >= 1 && height >= 1 && width <= DRAW_MAX_SIDE && height <= DRAW_MAX_SIDE;
}

uint32_t premultiplied(uint32_t p) {
  uint32_t a = p >> 24;
  uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
  return a << 24 | r << 16 | g << 8 | b;
}

// Pixels premultiplied in place, as cairo wants them; true when there are
// two values at most (a mask or a one-bit picture).
bool premultiply(uint32_t *px, size_t count) {
  uint32_t seen[2] = {px[0], px[0]};
  size_t i = 0;
  for (; i < count; i++) {
    uint32_t p = px[i];
    if (p != seen[0] && p != seen[1]) {
      if (seen[0] != seen[1]) break;
      seen[1] = p;
    }
    if (p < 0xFF000000u) px[i] = premultiplied(p);
  }
  const bool two_level = i == count;
  for (; i < count; i++)
    if (px[i] < 0xFF000000u) px[i] = premultiplied(px[i]);
  return two_level;
}

void paint(DrawContext *ctx, cairo_surface_t *s, int width, int height, bool two_level) {
  cairo_surface_mark_dirty(s);
  cairo_t *cr = ctx->cr;
  cairo_save(cr);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), image_filter(cr, two_level));
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  Draw_TouchPath(ctx, 0);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

int Draw_Image(DrawContext *ctx, const uint32_t *argb, int width, int height) {
  if (!drawable(argb, width, height)) return 0;
  const size_t count = (size_t)width * height;
  std::unique_ptr<uint32_t[]> copy(new (std::nothrow) uint32_t[count]);
  if (!copy) return 0;
  memcpy(copy.get(), argb, count * sizeof *argb);
  return Draw_ImagePixels(ctx, copy.get(), width, height);
}

int Draw_ImagePixels(DrawContext *ctx, uint32_t *argb, int width, int height) {
  if (!drawable(argb, width, height)) return 0;
  // ARGB32 rows need no padding: the picture is cairo's surface as it is.
  cairo_surface_t *s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(argb),
                                                           CAIRO_FORMAT_ARGB32, width, height, width * 4);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return 0;
  }
  bool two_level = premultiply(argb, (size_t)width * height);
  paint(ctx, s, width, height, two_level);
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
  return 1;
}

namespace {

// How far a bitmap glyph's inked pixels reach beyond their cells, in
// pixels of the grid it is drawn on: a pixel is inked when its centre lies
// within this of an inked cell. Ghostscript and previewers draw cached
// bitmap glyphs so; with the centre alone, 600 dpi strokes shrunk to the
// screen lose about a third of their ink.
const double GlyphReach = 0.25;
// Antialiased, the glyph is drawn on a grid this much finer, each screen
// pixel covered as much as its share of the grid's pixels.
const int GlyphGrid = 4;

// The grid's pixels [*lo, *hi) whose centres lie within the reach of the
// cell that spans a to b (in either order) on one axis.
void reached(double a, double b, int *lo, int *hi) {
  if (a > b) std::swap(a, b);
  *lo = (int)ceil(a - GlyphReach - 0.5);
  *hi = (int)ceil(b + GlyphReach - 0.5);
}

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

int Draw_GlyphImage(DrawContext *ctx, const uint32_t *argb, int width, int height) {
  if (!argb || width < 1 || height < 1 || width > DRAW_MAX_SIDE || height > DRAW_MAX_SIDE) return 0;
  cairo_t *cr = ctx->cr;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Only an upright mask drawn smaller: else as any image.
  bool mask = m.xy == 0 && m.yx == 0 && fabs(m.xx) < 1 && fabs(m.yy) < 1 && m.xx != 0 &&
              m.yy != 0 && finite_all({m.xx, m.yy, m.x0, m.y0});
  uint32_t ink = 0;
  for (size_t i = 0, n = (size_t)width * height; mask && i < n; i++) {
    uint32_t a = argb[i] >> 24;
    if (a == 255 && ink == 0) ink = argb[i];
    else if (a == 255 ? argb[i] != ink : a != 0) mask = false;
  }
  if (!mask || ink == 0) return Draw_Image(ctx, argb, width, height);
  const int k = cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE ? 1 : GlyphGrid;
  std::vector<int> col(2 * (size_t)width), row(2 * (size_t)height);
  for (int x = 0; x < width; x++)
    reached(k * (m.x0 + m.xx * x), k * (m.x0 + m.xx * (x + 1)), &col[2 * x], &col[2 * x + 1]);
  for (int y = 0; y < height; y++)
    reached(k * (m.y0 + m.yy * y), k * (m.y0 + m.yy * (y + 1)), &row[2 * y], &row[2 * y + 1]);
  // The box in screen pixels, and the grid's pixels from its corner.
  int x0 = floor_div(std::min(col[0], col[2 * width - 2]), k);
  int x1 = floor_div(std::max(col[1], col[2 * width - 1]) + k - 1, k);
  int y0 = floor_div(std::min(row[0], row[2 * height - 2]), k);
  int y1 = floor_div(std::max(row[1], row[2 * height - 1]) + k - 1, k);
  if (x1 <= x0 || y1 <= y0) return 1;
  const int gw = (x1 - x0) * k, gh = (y1 - y0) * k;
  std::vector<uint8_t> grid((size_t)gw * gh, 0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      if (!(argb[(size_t)y * width + x] >> 24)) continue;
      for (int v = row[2 * y]; v < row[2 * y + 1]; v++)
        memset(&grid[(size_t)(v - y0 * k) * gw + (col[2 * x] - x0 * k)], 1,
               (size_t)(col[2 * x + 1] - col[2 * x]));
    }
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return 0;
  }
  cairo_surface_flush(s);
  uint8_t *data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int v = 0; v < gh; v++)
    for (int u = 0; u < gw; u++) {
      if (!grid[(size_t)v * gw + u]) continue;
      uint8_t *p = data + (size_t)(v / k) * stride + u / k;
      *p = (uint8_t)std::min(255, *p + (255 + k * k - 1) / (k * k));
    }
  cairo_surface_mark_dirty(s);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_rgb(cr, ((ink >> 16) & 0xFF) / 255.0, ((ink >> 8) & 0xFF) / 255.0, (ink & 0xFF) / 255.0);
  Draw_TouchPixels(ctx, x0, y0, x1, y1);
  cairo_mask_surface(cr, s, x0, y0);
  cairo_restore(cr);
  cairo_surface_destroy(s);
  return 1;
}

struct DrawSnapshot {
  cairo_surface_t *surface;
};

DrawSnapshot *Draw_TakeSnapshot(DrawContext *ctx, int x, int y, int width, int height) {
  if (!ctx || width < 1 || height < 1 || width > DRAW_MAX_SIDE || height > DRAW_MAX_SIDE)
    return nullptr;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t *cr = cairo_create(s);
  cairo_surface_t *target = cairo_get_target(ctx->cr);
  cairo_surface_flush(target);
  cairo_set_source_surface(cr, target, -(double)x, -(double)y);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  DrawSnapshot *snap = ok ? new (std::nothrow) DrawSnapshot{s} : nullptr;
  if (!snap) cairo_surface_destroy(s);
  return snap;
}

int Draw_PutSnapshot(DrawContext *ctx, const DrawSnapshot *snap, int x, int y) {
  if (!ctx || !snap) return 0;
  cairo_t *cr = ctx->cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, snap->surface, x, y);
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, cairo_image_surface_get_width(snap->surface),
                  cairo_image_surface_get_height(snap->surface));
  Draw_TouchPath(ctx, 0);
  cairo_fill(cr);
  cairo_restore(cr);
  return 1;
}

void Draw_FreeSnapshot(DrawSnapshot *snap) {
  if (!snap) return;
  cairo_surface_destroy(snap->surface);
  delete snap;
}

DrawContext *Draw_CreateShared(DrawContext *bitmap) {
  if (!bitmap || !bitmap->surface) return nullptr;
  cairo_surface_t *s = cairo_surface_reference(bitmap->surface);
  return wrap(cairo_create(s), s);
}

int Draw_CopyBitmap(DrawContext *ctx, DrawContext *bitmap, double x, double y) {
  if (!ctx || !bitmap || !bitmap->surface || !finite_all({x, y})) return 0;
  cairo_surface_t *s = bitmap->surface;
  cairo_surface_flush(s);
  cairo_t *cr = ctx->cr;
  cairo_save(cr);
  cairo_set_source_surface(cr, s, x, y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
  Draw_TouchPath(ctx, 0);
  cairo_fill(cr);
  cairo_restore(cr);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

void Draw_ClearBitmap(DrawContext *bitmap, double r, double g, double b) {
  if (!bitmap || !bitmap->surface || !finite_all({r, g, b})) return;
  DrawDamage *d = bitmap->damage;
  bool box_only = d && d->known && d->r == r && d->g == g && d->b == b;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (box_only) {
    x0 = std::max(d->box[0], 0), y0 = std::max(d->box[1], 0);
    x1 = std::min(d->box[2], cairo_image_surface_get_width(bitmap->surface));
    y1 = std::min(d->box[3], cairo_image_surface_get_height(bitmap->surface));
    if (x0 >= x1 || y0 >= y1) {
      d->box[0] = d->box[1] = d->box[2] = d->box[3] = 0;
      return;
    }
  }
  cairo_surface_t *s = bitmap->surface;
  uint8_t *data = cairo_image_surface_get_data(s);
  if (box_only && d->pixel_known && data) {
    // The box in the pixel cairo wrote for this colour last time.
    cairo_surface_flush(s);
    int stride = cairo_image_surface_get_stride(s);
    Draw_FillPixels(data + (size_t)y0 * stride + (size_t)x0 * 4, (size_t)stride, x1 - x0, y1 - y0, d->pixel);
    cairo_surface_mark_dirty_rectangle(s, x0, y0, x1 - x0, y1 - y0);
    d->box[0] = d->box[1] = d->box[2] = d->box[3] = 0;
    return;
  }
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (box_only) {
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);
  } else {
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  if (d) *d = cleared(s, r, g, b, x0, y0);
}
