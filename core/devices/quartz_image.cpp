// The screen driver's images: rows collected into one picture of 32-bit
// pixels, then drawn through the inverse image matrix and the CTM. The
// picture's size is checked in 64 bits and capped; rows beyond the height
// are refused and rows longer than the picture's are cut.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <stdlib.h>

#include <memory>

#include "font.h"
#include "gstate.h"
#include "quartz_internal.h"

namespace {

struct DIB_Struct {
  bool active = false;
  QuartzImage_Struct info{};
  // 0xAARRGGBB, 0 where nothing was drawn; filled as rows come, the rest
  // cleared at the end.
  std::unique_ptr<uint32_t[], void (*)(void *)> pixels{nullptr, free};
  int32_t row = 0;
  uint32_t sample_pixel[256];  // a one-component sample's pixel, 0 when clear
  bool keyed_rgb = false;      // some RGB pixels may stay clear
};

DIB_Struct DIB;

void drop() {
  DIB.active = false;
  DIB.pixels.reset();
}

uint32_t opaque(uint32_t bgr) {
  return 0xFF000000u | (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
}

// A one-component sample that stays transparent: the mask's index, or an
// ImageType 4 key of one value or one range.
bool clear_sample(uint32_t s) {
  const QuartzImage_Struct &i = DIB.info;
  if (i.mask) return s == (uint32_t)i.mask_index;
  if (i.type != 4 || i.mask_color_count < 1) return false;
  if (i.mask_color_count == 1) return s == (uint32_t)i.mask_color[0];
  return (int32_t)s >= i.mask_color[0] && (int32_t)s <= i.mask_color[1];
}

// An RGB pixel that stays transparent: three values, or three ranges.
bool clear_rgb(const uint8_t *p) {
  const QuartzImage_Struct &i = DIB.info;
  if (i.type != 4 || i.mask_color_count < 3) return false;
  for (int c = 0; c < 3; c++) {
    bool ranges = i.mask_color_count >= 6;
    int32_t lo = ranges ? i.mask_color[2 * c] : i.mask_color[c];
    int32_t hi = ranges ? i.mask_color[2 * c + 1] : lo;
    if (p[c] < lo || p[c] > hi) return false;
  }
  return true;
}

}  // namespace

int QUARTZ_Image_Begin(Image_Dict_Struct *image, int, PS_FILE_Struct **, uint32_t *palette) {
  drop();
  QuartzImage_Struct info{};
  if (!image || !Quartz_Host.DescribeImage(image, &info)) {
    Quartz_Error("ERROR: QUARTZ_Image_Begin ", "no image record");
    return 0;
  }
  if (info.request) *info.request = 3;  // Decode applied, CMYK as RGB
  int64_t pixels = (int64_t)info.width * info.height;
  if (info.width < 1 || info.height < 1 || pixels > QUARTZ_MAX_IMAGE_PIXELS) {
    char text[64];
    snprintf(text, sizeof text, "%d x %d", info.width, info.height);
    Quartz_Error("ERROR: QUARTZ_Image_Begin image size refused: ", text);
    return 0;
  }
  bool one = info.components == 1;
  if (one && info.bits != 1 && info.bits != 2 && info.bits != 4 && info.bits != 8) {
    Quartz_Error("ERROR: QUARTZ_Image_Begin ", "bits per component refused");
    return 0;
  }
  if (info.mask_color_count < 0) info.mask_color_count = 0;
  if (info.mask_color_count > 8) info.mask_color_count = 8;
  DIB.pixels.reset(static_cast<uint32_t *>(Draw_PixelRoom((size_t)pixels * sizeof(uint32_t))));
  if (!DIB.pixels) {
    Quartz_Error("ERROR: QUARTZ_Image_Begin ", "no memory for the image");
    return 0;
  }
  DIB.info = info;
  DIB.row = 0;
  if (one) {
    uint32_t top = (1u << info.bits) - 1;
    for (uint32_t s = 0; s <= top; s++)
      DIB.sample_pixel[s] = clear_sample(s) ? 0 : opaque(palette ? palette[s] : (s * 255 / top) * 0x010101u);
  }
  DIB.keyed_rgb = info.type == 4 && info.mask_color_count >= 3;
  DIB.active = true;
  return 0;
}

int QUARTZ_Image_Data(Image_Dict_Struct *, unsigned char *row, int n) {
  if (!DIB.active || !row || n < 0) return 0;
  const QuartzImage_Struct &i = DIB.info;
  if (DIB.row >= i.height) return 0;
  uint32_t *out = DIB.pixels.get() + (size_t)DIB.row * i.width;
  int32_t x = 0;  // pixels the row gives
  if (i.components == 1) {
    int per_byte = 8 / i.bits;
    int expected = (int)(((int64_t)i.width + per_byte - 1) / per_byte);
    if (n != expected) {
      Quartz_Error("ERROR: CAIRO_Image_Data ", "incorrect data passed (bytes != PSRowLength)");
      if (n > expected) n = expected;
    }
    const uint32_t *pixel = DIB.sample_pixel;
    if (i.bits == 8) {
      for (; x < n; x++) out[x] = pixel[row[x]];
    } else {
      uint32_t top = (1u << i.bits) - 1;
      for (int b = 0; b < n && x < i.width; b++)
        for (int k = per_byte - 1; k >= 0 && x < i.width; k--, x++) out[x] = pixel[(row[b] >> (k * i.bits)) & top];
    }
  } else {
    x = n / 3 < i.width ? n / 3 : i.width;  // longer rows are cut
    if (DIB.keyed_rgb) {
      for (int32_t k = 0; k < x; k++) {
        const uint8_t *p = row + 3 * k;
        out[k] = clear_rgb(p) ? 0 : 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
      }
    } else {
      for (int32_t k = 0; k < x; k++, row += 3) out[k] = 0xFF000000u | row[0] << 16 | row[1] << 8 | row[2];
    }
  }
  if (x < i.width) memset(out + x, 0, (size_t)(i.width - x) * sizeof *out);
  DIB.row++;
  return 1;
}

int QUARTZ_Image_End(Image_Dict_Struct *, tagBITMAPINFO *, int, void *, int) {
  if (!DIB.active) return 0;
  DrawContext *cg = Quartz_Context.cg_context;
  if (cg) {
    const QuartzImage_Struct &i = DIB.info;
    // Rows the data never gave stay clear.
    const size_t given = (size_t)DIB.row * i.width, all = (size_t)i.height * i.width;
    memset(DIB.pixels.get() + given, 0, (all - given) * sizeof(uint32_t));
    const PS_Matrix &m = i.matrix, &c = GC.ctm;
    double det = (double)m.a * m.d - (double)m.b * m.c;
    Draw_Save(cg);
    if (det != 0 && isfinite(det) && Draw_Concat(cg, c.a, c.b, c.c, c.d, c.tx, c.ty) &&
        Draw_Concat(cg, m.d / det, -m.b / det, -m.c / det, m.a / det,
                    (m.c * m.ty - m.d * m.tx) / det, (m.b * m.tx - m.a * m.ty) / det)) {
      // A mask that a glyph procedure draws is a bitmap glyph.
      if (In_GlyphProcedure > 0) Draw_GlyphImage(cg, DIB.pixels.get(), i.width, i.height);
      else Draw_ImagePixels(cg, DIB.pixels.get(), i.width, i.height);
    }
    Draw_Restore(cg);
  }
  drop();
  return 1;
}
