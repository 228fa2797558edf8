// The graphics-context driver's images: rows collected into a toolkit
// image with an alpha plane, drawn as a bitmap through the inverse image
// matrix and the CTM without smoothing. Sizes are checked as the screen
// driver checks them; a row never fills past the image's width.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/pen.h>
#include <wx/image.h>

#include "findel.h"
#include "gstate.h"
#include "quartz_internal.h"
#include "wxgc_internal.h"

namespace {

struct DIB_Struct {
  bool active = false;
  QuartzImage_Struct info{};
  wxImage picture;
  int32_t row = 0;
  const uint32_t *palette = nullptr;
};

DIB_Struct DIB;

void info(const char *origin, const char *text) { KRVMessage(origin, text, 2); }

void drop() {
  DIB.active = false;
  DIB.picture = wxImage();
}

// Whether a sample stays transparent: the stencil's index, or a colour
// key of one value, one range, three values or three ranges.
bool keyed(const uint32_t *s, int components) {
  const QuartzImage_Struct &i = DIB.info;
  if (components == 1 && i.mask) return s[0] == (uint32_t)i.mask_index;
  if (i.type != 4 || i.mask_color_count < components) return false;
  bool ranges = i.mask_color_count >= 2 * components;
  for (int c = 0; c < components; c++) {
    int32_t lo = ranges ? i.mask_color[2 * c] : i.mask_color[c];
    int32_t hi = ranges ? i.mask_color[2 * c + 1] : lo;
    if ((int32_t)s[c] < lo || (int32_t)s[c] > hi) return false;
  }
  return true;
}

void put(int32_t x, uint32_t rgb, bool clear) {
  unsigned char *p = DIB.picture.GetData() + 3 * ((size_t)DIB.row * DIB.info.width + x);
  p[0] = rgb >> 16 & 0xFF;
  p[1] = rgb >> 8 & 0xFF;
  p[2] = rgb & 0xFF;
  DIB.picture.GetAlpha()[(size_t)DIB.row * DIB.info.width + x] = clear ? 0 : 255;
}

// The context smooths every bitmap it scales (it offers no choice of
// filter): samples of a pixel and a half or more are filled as runs of
// rectangles instead, so their edges stay sharp.
const double kSampleRects = 1.5;

void draw_runs(wxGraphicsContext *gc) {
  const int32_t w = DIB.info.width, h = DIB.info.height;
  const unsigned char *rgb = DIB.picture.GetData(), *alpha = DIB.picture.GetAlpha();
  for (int32_t y = 0; y < h; y++) {
    for (int32_t x = 0; x < w;) {
      size_t at = (size_t)y * w + x;
      int32_t end = x + 1;
      while (end < w && alpha[at + (end - x)] == alpha[at] &&
             memcmp(rgb + 3 * (at + (end - x)), rgb + 3 * at, 3) == 0)
        end++;
      if (alpha[at]) {
        gc->SetBrush(wxBrush(wxColour(rgb[3 * at], rgb[3 * at + 1], rgb[3 * at + 2])));
        gc->SetPen(*wxTRANSPARENT_PEN);
        gc->DrawRectangle(x, y, end - x, 1);
      }
      x = end;
    }
  }
}

}  // namespace

int WXGC_Image_Begin(Image_Dict_Struct *image, int, PS_FILE_Struct **, uint32_t *palette) {
  info("INFO: WXGC_Image_Begin ", "");
  drop();
  QuartzImage_Struct i{};
  if (!image || !Quartz_Host.DescribeImage(image, &i)) {
    KRVMessage("ERROR: WXGC_Image_Begin ", "no image record", 5);
    return 0;
  }
  if (i.request) *i.request = 3;  // Decode applied, CMYK as RGB
  if (i.width < 1 || i.height < 1 || (int64_t)i.width * i.height > QUARTZ_MAX_IMAGE_PIXELS ||
      (i.components == 1 && i.bits != 1 && i.bits != 2 && i.bits != 4 && i.bits != 8)) {
    char text[64];
    snprintf(text, sizeof text, "%d x %d, %d bits", i.width, i.height, i.bits);
    KRVMessage("ERROR: WXGC_Image_Begin image refused: ", text, 5);
    return 0;
  }
  i.mask_color_count = i.mask_color_count < 0 ? 0 : (i.mask_color_count > 8 ? 8 : i.mask_color_count);
  DIB.picture = wxImage(i.width, i.height, true);
  if (!DIB.picture.IsOk()) return 0;
  DIB.picture.InitAlpha();
  DIB.info = i;
  DIB.row = 0;
  DIB.palette = palette;
  DIB.active = true;
  return 0;
}

int WXGC_Image_Data(Image_Dict_Struct *, unsigned char *row, int n) {
  info("INFO: WXGC_Image_Data ", "");
  if (!DIB.active || !row || n < 0 || DIB.row >= DIB.info.height) return 0;
  const QuartzImage_Struct &i = DIB.info;
  if (i.components == 1) {
    int per_byte = 8 / i.bits;
    uint32_t top = (1u << i.bits) - 1;
    int64_t samples = (int64_t)n * per_byte;
    int32_t count = samples < i.width ? (int32_t)samples : i.width;
    for (int32_t x = 0; x < count; x++) {
      int shift = (per_byte - 1 - x % per_byte) * i.bits;
      uint32_t s = (row[x / per_byte] >> shift) & top;
      uint32_t bgr = DIB.palette ? DIB.palette[s] : (s * 255 / top) * 0x010101u;
      uint32_t rgb = (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
      put(x, rgb, keyed(&s, 1));
    }
  } else {
    int32_t count = n / 3 < i.width ? n / 3 : i.width;
    for (int32_t x = 0; x < count; x++) {
      const uint8_t *p = row + 3 * x;
      uint32_t s[3] = {p[0], p[1], p[2]};
      put(x, (uint32_t)p[0] << 16 | p[1] << 8 | p[2], keyed(s, 3));
    }
  }
  DIB.row++;
  return 1;
}

int WXGC_Image_End(Image_Dict_Struct *, tagBITMAPINFO *, int, void *, int) {
  info("INFO: CAIRO_Image_End ", "");
  if (!DIB.active) return 0;
  wxGraphicsContext *gc = WXGC_Ctx.page_gc;
  const QuartzImage_Struct &i = DIB.info;
  const PS_Matrix &m = i.matrix, &c = GC.ctm;
  double det = (double)m.a * m.d - (double)m.b * m.c;
  if (gc && det != 0 && isfinite(det)) {
    wxGraphicsMatrix saved = gc->GetTransform();
    gc->ConcatTransform(gc->CreateMatrix(c.a, c.b, c.c, c.d, c.tx, c.ty));
    gc->ConcatTransform(gc->CreateMatrix(m.d / det, -m.b / det, -m.c / det, m.a / det,
                                         (m.c * m.ty - m.d * m.tx) / det,
                                         (m.b * m.tx - m.a * m.ty) / det));
    const WXGC_Context &x = WXGC_Ctx;
    double px = (double)x.scale_num_x / x.scale_den_x, py = (double)x.scale_num_y / x.scale_den_y;
    // One sample's sides in pixels: image space -> user space -> device -> pixels.
    double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
    double side_x = hypot((ia * c.a + ib * c.c) * px, (ia * c.b + ib * c.d) * py);
    double side_y = hypot((ic * c.a + id * c.c) * px, (ic * c.b + id * c.d) * py);
    if (side_x >= kSampleRects && side_y >= kSampleRects) {
      draw_runs(gc);
      gc->SetBrush(wxBrush(CurColor));
      gc->SetPen(wxPen(CurColor, 1));
    } else gc->DrawBitmap(wxBitmap(DIB.picture), 0, 0, i.width, i.height);
    gc->SetTransform(saved);
  }
  drop();
  return 1;
}
