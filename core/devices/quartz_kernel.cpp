// The driver's answers from the interpreter's own records: the image
// record that image, imagemask and colorimage fill, the font record of
// the graphics state's current font, and the stop points of a DVI run.
#include <stdint.h>
#include <string.h>

#include "font.h"
#include "gstate.h"
#include "image.h"
#include "page_seams.h"
#include "quartz.h"

namespace {

int32_t number(const PSOBJ_Struct &o) {
  if (PS_TYPE(o) == PST_REAL) return (int32_t)o.value.f;
  return PS_TYPE(o) == PST_INTEGER ? o.value.i : 0;
}

int describe_image(Image_Dict_Struct *image, QuartzImage_Struct *info) {
  *info = QuartzImage_Struct{};
  info->type = image->ImageType;
  info->mask = image->mask != 0;
  // Rows of a mask painted where the sample is 1 arrive inverted, so the
  // painted samples are 0 either way and index 1 stays clear.
  info->mask_index = 1;
  info->width = image->Width;
  info->height = image->Height;
  info->bits = image->BitsPerComponent;
  info->components = image->color_space.ncomp[0];
  info->matrix = image->ImageMatrix;
  if (PS_TYPE(image->MaskColor) == PST_ARRAY) {
    int32_t n = image->MaskColor.length < 8 ? image->MaskColor.length : 8;
    for (int32_t i = 0; i < n; i++) info->mask_color[i] = number(image->MaskColor.value.a[i]);
    info->mask_color_count = n > 0 ? n : 0;
  }
  info->request = &image->driver_flags;
  return 1;
}

uint16_t Map16[256];  // the record's bytes may be unaligned

int current_font(QuartzFont_Struct *font) {
  FontID_Struct *f = GC.font_id;
  if (!f) return 0;
  *font = QuartzFont_Struct{};
  font->kind = f->kind;
  if (PS_TYPE(f->font_file) == PST_STRING) {
    font->file = reinterpret_cast<const char *>(f->font_file.value.s);
    font->file_length = f->font_file.length;
  }
  font->name = f->face_name ? f->face_name : PS_getfontname(f->font_dict);
  font->widths = f->widths;
  font->map8 = f->map8;
  if (f->map16) {
    memcpy(Map16, f->map16, sizeof Map16);
    font->map16 = Map16;
  }
  return 1;
}

// The show operator publishes one index a character of the run it hands
// the driver (the driver never reads past its run); the list is the page
// view's, STOP_POINTS_MAX records.
int stop_points(QuartzStops_Struct *stops) {
  if (!SP_List || !SP_Index) return 0;
  stops->list = SP_List;
  stops->index = SP_Index;
  stops->index_count = INT32_MAX;
  stops->count = STOP_POINTS_MAX;
  return 1;
}

}  // namespace

void Quartz_KernelAnswers(QuartzHost_Struct *host) {
  host->DescribeImage = describe_image;
  host->CurrentFont = current_font;
  host->StopPoints = stop_points;
}
