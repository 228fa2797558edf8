// Glyph outlines filled as font rasterisers fill them: without
// antialiasing FreeType's rasteriser takes the pixels whose centre the
// outline covers and keeps every stem and bar thinner than a pixel (its
// dropout control), where cairo would drop them.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "draw.h"
#include "draw_internal.h"

struct DrawMask {
  // The coverage as rows of A8 bytes; for a mask of only full and empty
  // pixels (no antialiasing) rows of bits (DrawBits), an eighth of the
  // memory (each page of memory a cache takes is faulted in). A kept mask
  // is one block, its rows right after it: a glyph drawn from a cache
  // reaches its size and its rows in one trip to memory, not two.
  int x, y;  // the top-left pixel where it was made
  int width, height;
  const uint8_t *bits;  // the coverage's bytes, or the rows of bits
  int stride;           // bytes a row of either
  bool two_level;
};

namespace {

// Glyphs larger than this are filled by cairo.
const int MaxGlyphSide = 2048;

struct Outline {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  void clear() {
    points.clear();
    tags.clear();
    contours.clear();
  }
};

// Kept from glyph to glyph: a new glyph's outline and bits reuse their
// room instead of asking the heap again.
thread_local Outline Scratch;
thread_local std::vector<unsigned char> ScratchBits;

// The path in pixels as a FreeType outline over the box (x0, y0) to (x0 +
// w, y0 + h), y up from its bottom; false when it cannot be one.
bool outline_of(cairo_path_t *path, Outline *o, int *x0, int *y0, int *w, int *h) {
  double minx = HUGE_VAL, miny = HUGE_VAL, maxx = -HUGE_VAL, maxy = -HUGE_VAL;
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t *d = &path->data[i];
    int n = d->header.type == CAIRO_PATH_CURVE_TO ? 3 : (d->header.type == CAIRO_PATH_CLOSE_PATH ? 0 : 1);
    for (int k = 1; k <= n; k++) {
      minx = fmin(minx, d[k].point.x);
      maxx = fmax(maxx, d[k].point.x);
      miny = fmin(miny, d[k].point.y);
      maxy = fmax(maxy, d[k].point.y);
    }
  }
  if (!(minx <= maxx) || !isfinite(minx) || !isfinite(maxx) || !isfinite(miny) || !isfinite(maxy) ||
      maxx - minx > MaxGlyphSide || maxy - miny > MaxGlyphSide)
    return false;
  *x0 = (int)floor(minx) - 1;
  *y0 = (int)floor(miny) - 1;
  *w = (int)ceil(maxx) + 1 - *x0;
  *h = (int)ceil(maxy) + 1 - *y0;
  double bottom = *y0 + *h;
  o->points.reserve(path->num_data);
  o->tags.reserve(path->num_data);
  auto add = [&](const cairo_path_data_t &p, char tag) {
    o->points.push_back({(FT_Pos)lround((p.point.x - *x0) * 64), (FT_Pos)lround((bottom - p.point.y) * 64)});
    o->tags.push_back(tag);
  };
  auto close = [&] {
    if (!o->points.empty() && (o->contours.empty() || o->contours.back() < (short)o->points.size() - 1))
      o->contours.push_back((short)(o->points.size() - 1));
  };
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t *d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        close();
        add(d[1], FT_CURVE_TAG_ON);
        break;
      case CAIRO_PATH_LINE_TO: add(d[1], FT_CURVE_TAG_ON); break;
      case CAIRO_PATH_CURVE_TO:
        add(d[1], FT_CURVE_TAG_CUBIC);
        add(d[2], FT_CURVE_TAG_CUBIC);
        add(d[3], FT_CURVE_TAG_ON);
        break;
      case CAIRO_PATH_CLOSE_PATH: close(); break;
    }
    if (o->points.size() > 32000) return false;  // FreeType counts in shorts
  }
  close();
  return !o->points.empty();
}

// A byte's bits in the other order.
uint8_t reversed(uint8_t b) { return (uint8_t)(((b * 0x0202020202ull) & 0x010884422010ull) % 1023); }

// The outline rendered by FreeType as rows of bits (DrawBits) into
// ScratchBits; false when FreeType cannot render it.
bool raster_bits(Outline &o, int even_odd, int w, int h) {
  FT_Library library = Draw_FreeType();
  if (!library) return false;
  FT_Outline outline{};
  outline.n_points = (short)o.points.size();
  outline.n_contours = (short)o.contours.size();
  outline.points = o.points.data();
  outline.tags = o.tags.data();
  outline.contours = o.contours.data();
  outline.flags = even_odd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
  int pitch = Draw_BitsPitch(w);
  std::vector<unsigned char> &bits = ScratchBits;
  bits.assign((size_t)pitch * h, 0);
  FT_Bitmap bitmap{};
  bitmap.rows = (unsigned)h;
  bitmap.width = (unsigned)w;
  bitmap.pitch = pitch;
  bitmap.buffer = bits.data();
  bitmap.num_grays = 2;
  bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
  if (FT_Outline_Get_Bitmap(library, &outline, &bitmap) != 0) return false;
  // FreeType's leftmost pixel is a byte's top bit, ours its lowest.
  static const struct Table {
    uint8_t of[256];
    Table() {
      for (int b = 0; b < 256; b++) of[b] = reversed((uint8_t)b);
    }
  } flip;
  uint8_t last = (uint8_t)(w % 8 ? (1 << (w % 8)) - 1 : 0xFF);  // the width's bits of its last byte
  for (int r = 0; r < h; r++) {
    unsigned char *row = &bits[(size_t)r * pitch];
    for (int k = 0; k < (w + 7) / 8; k++) row[k] = flip.of[row[k]];
    row[(w - 1) / 8] &= last;
  }
  return true;
}

// An A8 surface and its context kept from glyph to glyph: a new glyph's
// coverage is filled in its top-left corner, where a surface, its pixels
// and a context were made and freed for each glyph.
struct Coverage {
  cairo_surface_t *surface = nullptr;
  cairo_t *cr = nullptr;
  int width = 0, height = 0;
  ~Coverage() { drop(); }
  void drop() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    cr = nullptr;
    surface = nullptr;
    width = height = 0;
  }
  bool hold(int w, int h) {
    if (w <= width && h <= height) return true;
    int nw = std::max(w, width), nh = std::max(h, height);
    drop();
    surface = cairo_image_surface_create(CAIRO_FORMAT_A8, nw, nh);
    cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      drop();
      return false;
    }
    width = nw, height = nh;
    return true;
  }
};
thread_local Coverage Cover;

// The path's coverage with cairo's antialiasing over the box, as cairo
// fills it into a clear A8 surface of the box's size (the path lies inside
// the box): its rows in Cover's surface until the next glyph.
bool cover_path(cairo_path_t *path, int even_odd, int x0, int y0, int w, int h, DrawMask *m) {
  if (!Cover.hold(w, h)) return false;
  cairo_surface_t *surface = Cover.surface;
  cairo_surface_flush(surface);
  uint8_t *data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < h; row++) memset(data + (size_t)row * stride, 0, (size_t)w);
  cairo_surface_mark_dirty_rectangle(surface, 0, 0, w, h);
  cairo_t *cr = Cover.cr;
  cairo_new_path(cr);
  cairo_identity_matrix(cr);
  cairo_translate(cr, -x0, -y0);
  cairo_append_path(cr, path);
  cairo_set_fill_rule(cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    Cover.drop();
    return false;
  }
  cairo_surface_flush(surface);
  m->bits = data;
  m->stride = stride;
  return true;
}

// Pixman's byte arithmetic, four bytes at once: x * a / 255, rounded as
// pixman rounds, so that a mask painted here gives cairo's pixels.
inline uint32_t mul_bytes(uint32_t x, uint32_t a) {
  uint32_t rb = (x & 0xff00ff) * a + 0x800080;
  rb = ((rb + ((rb >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
  uint32_t ag = ((x >> 8) & 0xff00ff) * a + 0x800080;
  ag = (ag + ((ag >> 8) & 0xff00ff)) & 0xff00ff00;
  return ag | rb;
}

// Source over destination, four bytes at once. The source is
// premultiplied (no channel above its alpha), so no byte of the sum passes
// 255 and a plain add is pixman's saturating one.
inline uint32_t over(uint32_t s, uint32_t d) { return s + mul_bytes(d, 255 - (s >> 24)); }

// Mask bytes that are all zero, eight at a time: most of an antialiased
// glyph's box is outside its outline.
inline int skip_zeros(const uint8_t *in, int from, int to) {
  while (from + 8 <= to) {
    uint64_t word;
    memcpy(&word, in + from, 8);
    if (word) break;
    from += 8;
  }
  while (from < to && !in[from]) from++;
  return from;
}

}  // namespace

bool Draw_ClipBoxes(DrawContext *ctx) {
  if (ctx->clip_known) return ctx->clip_boxes_only;
  ctx->clip_known = true;
  ctx->clip_boxes_only = false;
  ctx->clip.clear();
  cairo_t *cr = ctx->cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle_list_t *list = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  bool ok = list->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; ok && i < list->num_rectangles; i++) {
    const cairo_rectangle_t &r = list->rectangles[i];
    double x1 = r.x + r.width, y1 = r.y + r.height;
    ok = r.x == floor(r.x) && r.y == floor(r.y) && x1 == floor(x1) && y1 == floor(y1) &&
         fabs(r.x) < 1e9 && fabs(r.y) < 1e9 && fabs(x1) < 1e9 && fabs(y1) < 1e9;
    if (ok) ctx->clip.insert(ctx->clip.end(), {(int)r.x, (int)r.y, (int)x1, (int)y1});
  }
  cairo_rectangle_list_destroy(list);
  ctx->clip_boxes_only = ok;
  return ok;
}

namespace {

// The facts of the context's surface a blit needs, false when it cannot
// take one (another surface kind or format, an offset or scaled surface).
// A caller's context is asked every time: the toolkit draws with it too.
bool blit_target(DrawContext *ctx) {
  if (ctx->target_known && !ctx->borrowed) return ctx->target_ok;
  ctx->target_known = true;
  ctx->target_ok = false;
  cairo_surface_t *target = cairo_get_target(ctx->cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_format_t format = cairo_image_surface_get_format(target);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return false;
  double ox, oy, sx, sy;
  cairo_surface_get_device_offset(target, &ox, &oy);
  cairo_surface_get_device_scale(target, &sx, &sy);
  if (ox != 0 || oy != 0 || sx != 1 || sy != 1) return false;
  ctx->target = target;
  ctx->pixels = cairo_image_surface_get_data(target);
  ctx->width = cairo_image_surface_get_width(target);
  ctx->height = cairo_image_surface_get_height(target);
  ctx->stride = cairo_image_surface_get_stride(target);
  ctx->target_ok = ctx->pixels != nullptr;
  return ctx->target_ok;
}

}  // namespace

bool Draw_PlainTarget(DrawContext *ctx) {
  cairo_t *cr = ctx->cr;
  if (ctx->recording || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
  // The layer's own contexts paint OVER without a group between its calls
  // (an operator or group it sets inside one is undone before it returns):
  // only a caller's context is asked, once a glyph.
  if (ctx->borrowed &&
      (cairo_get_group_target(cr) != cairo_get_target(cr) || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER))
    return false;
  return blit_target(ctx);
}

namespace {

// The source as one colour, as cairo hands it to pixman: premultiplied,
// 16 bits, the top 8. False for any other source. Kept for the next glyph
// (blit_colour).
__attribute__((noinline)) bool new_colour(DrawContext *ctx, cairo_pattern_t *source, uint32_t *colour) {
  double r, g, b, a;
  if (cairo_pattern_get_type(source) != CAIRO_PATTERN_TYPE_SOLID ||
      cairo_pattern_get_rgba(source, &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS)
    return false;
  auto byte = [](double v) { return (uint32_t)(uint16_t)(v * 65535.0 + 0.5) >> 8; };
  *colour = byte(a) << 24 | byte(r * a) << 16 | byte(g * a) << 8 | byte(b * a);
  if (ctx->blit_source) cairo_pattern_destroy(ctx->blit_source);
  ctx->blit_source = cairo_pattern_reference(source);
  ctx->blit_colour = *colour;
  return true;
}

inline bool blit_colour(DrawContext *ctx, uint32_t *colour) {
  cairo_pattern_t *source = cairo_get_source(ctx->cr);
  if (source != ctx->blit_source) return new_colour(ctx, source, colour);
  *colour = ctx->blit_colour;
  return true;
}

// The mask's parts within each clip box and the surface (blit_mask).
__attribute__((noinline)) void blit_parts(DrawContext *ctx, const DrawMask *m, int x, int y, uint32_t colour) {
  cairo_surface_t *target = ctx->target;
  bool opaque = colour >> 24 == 255;
  int tw = ctx->width, th = ctx->height;
  uint8_t *pixels = ctx->pixels;
  int pstride = ctx->stride;
  const std::vector<int> &clip = ctx->clip;
  for (size_t i = 0; i + 3 < clip.size(); i += 4) {
    int x0 = std::max({x, clip[i], 0}), y0 = std::max({y, clip[i + 1], 0});
    int x1 = std::min({x + m->width, clip[i + 2], tw}), y1 = std::min({y + m->height, clip[i + 3], th});
    if (x0 >= x1 || y0 >= y1) continue;
    if (m->two_level) {
      if (opaque && x0 == x && y0 == y && x1 == x + m->width && y1 == y + m->height) {
        // The whole mask on the surface and inside the box: every row whole.
        Draw_BitsFill(pixels + (size_t)y * pstride + (size_t)x * 4, (size_t)pstride,
                      DrawBits{m->bits, m->stride, m->width, m->height}, colour);
        cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
        continue;
      }
      for (int row = y0; row < y1; row++) {
        uint32_t *out = reinterpret_cast<uint32_t *>(pixels + (size_t)row * pstride);
        const uint8_t *in = m->bits + (size_t)(row - y) * m->stride;
        if (opaque) {
          Draw_BitsRow(out, x, in, m->stride, x0 - x, x1 - x, colour);
          continue;
        }
        Draw_EachRun(in, m->stride, x0 - x, x1 - x, [&](int from, int to) {
          for (int col = x + from; col < x + to; col++)
            out[col] = over(colour, out[col]);
        });
      }
      cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
      continue;
    }
    for (int row = y0; row < y1; row++) {
      uint32_t *out = reinterpret_cast<uint32_t *>(pixels + (size_t)row * pstride);
      const uint8_t *in = m->bits + (size_t)(row - y) * m->stride;
      for (int col = x0; col < x1; col++) {
        uint32_t c = in[col - x];
        if (c == 0) {
          col = x + skip_zeros(in, col - x, x1 - x) - 1;
          continue;
        }
        if (c == 255 && opaque) {
          out[col] = colour;
          continue;
        }
        out[col] = over(c == 255 ? colour : mul_bytes(colour, c), out[col]);
      }
    }
    cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
  }
}

// Paints the mask with its top-left at pixel (x, y) straight into the
// context's image surface, as cairo's mask with a plain colour over the
// page would: false, painting nothing, wherever cairo must do it (a group,
// another operator or source, a scaled or offset surface, a clip that is
// not whole-pixel boxes). Cairo's per-call state and locking cost more
// than a small glyph's pixels.
bool blit_mask(DrawContext *ctx, const DrawMask *m, int x, int y) {
  if (!Draw_MaskBlits) return false;
  uint32_t colour = 0;
  if (!Draw_PlainTarget(ctx) || !blit_colour(ctx, &colour) || !Draw_ClipBoxes(ctx)) return false;
  cairo_surface_t *target = ctx->target;
  cairo_surface_flush(target);
  // A page's glyphs: opaque, the whole mask inside one box, the page's.
  const std::vector<int> &clip = ctx->clip;
  int x1 = x + m->width, y1 = y + m->height;
  if (m->two_level && colour >> 24 == 255 && clip.size() == 4 && x >= std::max(clip[0], 0) &&
      y >= std::max(clip[1], 0) && x1 <= std::min(clip[2], ctx->width) && y1 <= std::min(clip[3], ctx->height)) {
    Draw_BitsFill(ctx->pixels + (size_t)y * ctx->stride + (size_t)x * 4, (size_t)ctx->stride,
                  DrawBits{m->bits, m->stride, m->width, m->height}, colour);
    cairo_surface_mark_dirty_rectangle(target, x, y, m->width, m->height);
    return true;
  }
  blit_parts(ctx, m, x, y, colour);
  return true;
}

// A mask as an A8 surface for cairo to paint; null when none can be made.
cairo_surface_t *surface_of_mask(const DrawMask *m) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_A8, m->width, m->height);
  uint8_t *data = cairo_image_surface_get_data(s);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || !data) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  int stride = cairo_image_surface_get_stride(s);
  for (int row = 0; row < m->height; row++) {
    uint8_t *out = data + (size_t)row * stride;
    if (!m->two_level) {
      memcpy(out, m->bits + (size_t)row * m->stride, (size_t)m->width);
      continue;
    }
    memset(out, 0, (size_t)m->width);
    Draw_EachRun(m->bits + (size_t)row * m->stride, m->stride, 0, m->width,
                 [&](int from, int to) { memset(out + from, 255, (size_t)(to - from)); });
  }
  cairo_surface_mark_dirty(s);
  return s;
}

void paint_mask(DrawContext *ctx, const DrawMask *mask, int x, int y) {
  Draw_TouchPixels(ctx, x, y, x + mask->width, y + mask->height);
  if (blit_mask(ctx, mask, x, y)) return;
  cairo_surface_t *surface = surface_of_mask(mask);
  if (!surface) return;
  cairo_t *cr = ctx->cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_mask_surface(cr, surface, x, y);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

// The mask of the path (in pixels): FreeType's pixels as bits without
// antialiasing, cairo's coverage with it.
bool make_mask(cairo_path_t *path, int even_odd, bool antialias, DrawMask *m) {
  Outline &o = Scratch;
  o.clear();
  int x0 = 0, y0 = 0, w = 0, h = 0;
  if (!outline_of(path, &o, &x0, &y0, &w, &h)) return false;
  *m = DrawMask{x0, y0, w, h, nullptr, 0, !antialias};
  if (antialias) return cover_path(path, even_odd, x0, y0, w, h, m);
  // The bits stay in ScratchBits until the mask is kept (kept_mask).
  if (!raster_bits(o, even_odd, w, h)) return false;
  m->bits = ScratchBits.data();
  m->stride = Draw_BitsPitch(w);
  return true;
}

// The mask as one block of the heap, its rows copied after it; null when
// there is no room.
DrawMask *kept_mask(const DrawMask &made) {
  int stride = made.two_level ? made.stride : made.width;
  void *block = malloc(sizeof(DrawMask) + (size_t)stride * made.height);
  if (!block) return nullptr;
  DrawMask *mask = new (block) DrawMask(made);
  uint8_t *rows = reinterpret_cast<uint8_t *>(mask + 1);
  for (int row = 0; row < made.height; row++)
    memcpy(rows + (size_t)row * stride, made.bits + (size_t)row * made.stride, (size_t)stride);
  mask->bits = rows;
  mask->stride = stride;
  return mask;
}

}  // namespace

int Draw_MaskBlits = 1;

DrawMask *Draw_FillGlyphMask(DrawContext *ctx, int even_odd) {
  cairo_t *cr = ctx->cr;
  cairo_set_fill_rule(cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  if (ctx->recording) {  // vectors, not pixels
    cairo_fill(cr);
    return nullptr;
  }
  bool antialias = cairo_get_antialias(cr) != CAIRO_ANTIALIAS_NONE;
  cairo_save(cr);
  cairo_identity_matrix(cr);  // the path and the mask in pixels
  cairo_path_t *path = cairo_copy_path(cr);
  DrawMask made{0, 0, 0, 0, nullptr, 0, false};
  bool ok = false;
  if (path && path->status == CAIRO_STATUS_SUCCESS && path->num_data > 0) {
    try {
      ok = make_mask(path, even_odd, antialias, &made);
    } catch (const std::bad_alloc &) {
      ok = false;
    }
  }
  cairo_path_destroy(path);
  cairo_restore(cr);
  if (!ok) {
    Draw_TouchPath(ctx, 0);
    cairo_fill(cr);
    return nullptr;
  }
  paint_mask(ctx, &made, made.x, made.y);
  cairo_new_path(cr);
  return kept_mask(made);
}

void Draw_FillGlyph(DrawContext *ctx, int even_odd) {
  cairo_t *cr = ctx->cr;
  if (cairo_get_antialias(cr) != CAIRO_ANTIALIAS_NONE || ctx->recording) {
    cairo_set_fill_rule(cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    Draw_TouchPath(ctx, 0);
    cairo_fill(cr);
    return;
  }
  Draw_FreeMask(Draw_FillGlyphMask(ctx, even_odd));
}

void Draw_MaskPlace(const DrawMask *mask, int *x, int *y) {
  *x = mask->x;
  *y = mask->y;
}

size_t Draw_MaskBytes(const DrawMask *mask) {
  return sizeof *mask + (size_t)mask->stride * mask->height;
}

void Draw_PaintMask(DrawContext *ctx, const DrawMask *mask, int x, int y) {
  paint_mask(ctx, mask, x, y);
}

void Draw_FreeMask(DrawMask *mask) {
  free(mask);
}
