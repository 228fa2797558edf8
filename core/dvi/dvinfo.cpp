// Display geometry of the page view: page and slide sizes from the zoom
// and the PostScript page size, and the scroll position kept on the slide.
// Sizes are computed in double and held to the int range, so a huge zoom
// or page cannot overflow them.
#include "dvinfo.h"

#include <limits.h>

#include "dvi.h"
#include "gstate.h"
#include "page_seams.h"
#include "pageview.h"
#include "psdriver.h"

DVINFO dvinfo;

namespace {

int32_t clamp_int(double v) {
  if (!(v == v)) return 0;
  if (v >= (double)INT_MAX) return INT_MAX;
  if (v <= (double)INT_MIN) return INT_MIN;
  return (int32_t)v;  // toward zero
}

}  // namespace

void DVINFO_Init(void) {
  dvinfo = DVINFO{};
  dvinfo.zoom = 1.0f;
  dvinfo.pixels_per_point = 2.0f;
  dvinfo.units_per_point = 1000.0f / 72.0f;
  dvinfo.margin = 8;
  dvinfo.page_gap = 8;
  dvinfo.shadow = 5;
  dvinfo.continuous = 1;
  DVINFO_UpdatePageSize();
}

DVINFO *DVINFO_UpdatePageSize(void) {
  DVINFO &d = dvinfo;
  d.page_width = clamp_int((double)d.zoom * ((double)d.pixels_per_point * PS_PageWidth));
  d.page_height = clamp_int((double)d.zoom * ((double)d.pixels_per_point * PS_PageHeight));
  d.slide_width = clamp_int(2.0 * d.margin + ((double)d.page_width + d.page_gap) * d.extra_pages +
                            d.page_width);
  d.slide_height = clamp_int(2.0 * d.margin + (double)d.page_height);
  if (Use_Display_Bitmap > 0) PageView_UpdateBudget();
  return &d;
}

void DVINFO_AdjustSlide(void) {
  DVINFO &d = dvinfo;
  if (d.window_width <= d.slide_width) {
    int64_t most = (int64_t)d.slide_width - d.window_width;
    if (d.slide_x > most) d.slide_x = (int32_t)most;
    else if (d.slide_x < 0) d.slide_x = 0;
  } else {
    d.slide_x = (int32_t)(((int64_t)d.slide_width - d.window_width) / 2);
  }
  int64_t bottom = (int64_t)d.slide_height - 2 * (int64_t)d.margin;
  if (d.slide_y > bottom) d.slide_y = clamp_int((double)bottom);
  else if (d.slide_y < 0) d.slide_y = 0;
}

DVINFO *DVI_Info(void) { return &dvinfo; }

void PageBitmapSize(int32_t page, float zoom, tagPOINT *out) {
  if (dvi) DVI_UsePaper(dvi, page);
  out->x = clamp_int((double)PS_PageWidth * dvinfo.pixels_per_point * zoom);
  out->y = clamp_int((double)PS_PageHeight * dvinfo.pixels_per_point * zoom);
}

static void update_page_size(void) { DVINFO_UpdatePageSize(); }

void DVINFO_InstallSeam(void) { Page_Seams.DVINFO_UpdatePageSize = update_page_size; }
