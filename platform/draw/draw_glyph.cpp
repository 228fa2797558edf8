// Glyph outlines filled as font rasterisers fill them: without
// antialiasing FreeType's rasteriser takes the pixels whose centre the
// outline covers and keeps every stem and bar thinner than a pixel (its
// dropout control), where cairo would drop them.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <math.h>
#include <string.h>

#include <new>
#include <vector>

#include "draw.h"
#include "draw_internal.h"

namespace {

// Glyphs larger than this are filled by cairo.
const int MaxGlyphSide = 2048;

struct Outline {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
};

// The path in pixels as a FreeType outline over the box (x0, y0) to (x0 +
// w, y0 + h), y up from its bottom; false when it cannot be one.
bool outline_of(cairo_path_t *path, Outline *o, int *x0, int *y0, int *w, int *h) {
  double minx = HUGE_VAL, miny = HUGE_VAL, maxx = -HUGE_VAL, maxy = -HUGE_VAL;
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t *d = &path->data[i];
    int n = d->header.type == CAIRO_PATH_CURVE_TO ? 3 : d->header.type == CAIRO_PATH_CLOSE_PATH ? 0 : 1;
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

// The outline rendered by FreeType as an A8 mask of the box.
cairo_surface_t *raster_outline(Outline &o, int even_odd, int w, int h) {
  FT_Library library = Draw_FreeType();
  if (!library) return nullptr;
  FT_Outline outline{};
  outline.n_points = (short)o.points.size();
  outline.n_contours = (short)o.contours.size();
  outline.points = o.points.data();
  outline.tags = o.tags.data();
  outline.contours = o.contours.data();
  outline.flags = even_odd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
  int pitch = (w + 7) / 8;
  std::vector<unsigned char> bits((size_t)pitch * h);
  FT_Bitmap bitmap{};
  bitmap.rows = (unsigned)h;
  bitmap.width = (unsigned)w;
  bitmap.pitch = pitch;
  bitmap.buffer = bits.data();
  bitmap.num_grays = 2;
  bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
  if (FT_Outline_Get_Bitmap(library, &outline, &bitmap) != 0) return nullptr;
  cairo_surface_t *mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return nullptr;
  }
  unsigned char *data = cairo_image_surface_get_data(mask);
  int stride = cairo_image_surface_get_stride(mask);
  for (int r = 0; r < h; r++) {
    const unsigned char *in = &bits[(size_t)r * pitch];
    unsigned char *out = data + (size_t)r * stride;
    for (int c = 0; c < w; c++) out[c] = in[c >> 3] & (0x80 >> (c & 7)) ? 255 : 0;
  }
  cairo_surface_mark_dirty(mask);
  return mask;
}

// The path's coverage with cairo's antialiasing, as an A8 mask of the box.
cairo_surface_t *cover_path(cairo_path_t *path, int even_odd, int x0, int y0, int w, int h) {
  cairo_surface_t *mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t *cr = cairo_create(mask);
  cairo_translate(cr, -x0, -y0);
  cairo_append_path(cr, path);
  cairo_set_fill_rule(cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  if (!ok || cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return nullptr;
  }
  return mask;
}

}  // namespace

struct DrawMask {
  cairo_surface_t *surface;
  int x, y;  // the top-left pixel where it was made
};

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
  Outline o;
  int x0 = 0, y0 = 0, w = 0, h = 0;
  cairo_surface_t *surface = nullptr;
  bool empty = path && path->status == CAIRO_STATUS_SUCCESS && path->num_data == 0;
  if (path && path->status == CAIRO_STATUS_SUCCESS && !empty && outline_of(path, &o, &x0, &y0, &w, &h))
    surface = antialias ? cover_path(path, even_odd, x0, y0, w, h) : raster_outline(o, even_odd, w, h);
  cairo_path_destroy(path);
  if (surface) cairo_mask_surface(cr, surface, x0, y0);
  cairo_restore(cr);
  if (!surface) {
    cairo_fill(cr);
    return nullptr;
  }
  cairo_new_path(cr);
  DrawMask *mask = new (std::nothrow) DrawMask{surface, x0, y0};
  if (!mask) cairo_surface_destroy(surface);
  return mask;
}

void Draw_FillGlyph(DrawContext *ctx, int even_odd) {
  cairo_t *cr = ctx->cr;
  if (cairo_get_antialias(cr) != CAIRO_ANTIALIAS_NONE || ctx->recording) {
    cairo_set_fill_rule(cr, even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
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
  cairo_surface_t *s = mask->surface;
  return (size_t)cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s) + sizeof *mask;
}

void Draw_PaintMask(DrawContext *ctx, const DrawMask *mask, int x, int y) {
  cairo_t *cr = ctx->cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_mask_surface(cr, mask->surface, x, y);
  cairo_restore(cr);
}

void Draw_FreeMask(DrawMask *mask) {
  if (!mask) return;
  cairo_surface_destroy(mask->surface);
  delete mask;
}
