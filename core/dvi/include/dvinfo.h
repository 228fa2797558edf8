/* The display geometry of the page view: the current page, the zoom, the
 * page and slide sizes in pixels and the scroll position. One global
 * record; the page view sets zoom, window size and scroll position. */
#ifndef DVINFO_H
#define DVINFO_H

#include <stdint.h>

struct DVINFO {
  int32_t page;
  float zoom;
  float pixels_per_point;
  float units_per_point;
  int32_t margin;
  int32_t page_gap;
  int32_t shadow;
  int32_t extra_pages;
  int32_t continuous;
  int32_t page_width, page_height;
  int32_t slide_x, slide_y;
  int32_t slide_width, slide_height;
  int32_t window_width, window_height;
};
static_assert(sizeof(DVINFO) == 17 * 4, "DVINFO is seventeen 32-bit words");

extern DVINFO dvinfo;

void DVINFO_Init(void);
DVINFO *DVINFO_UpdatePageSize(void);
void DVINFO_AdjustSlide(void);
DVINFO *DVI_Info(void);
struct tagPOINT;
void PageBitmapSize(int32_t page, float zoom, tagPOINT *out);
/* Installs DVINFO_UpdatePageSize in the graphics page seams. */
void DVINFO_InstallSeam(void);

#endif
