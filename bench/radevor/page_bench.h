// The page view as its benchmarks start it, and one timed drawing of a page.
#ifndef PAGE_BENCH_H
#define PAGE_BENCH_H

#include "bench_clock.h"
#include "draw.h"
#include "dvi_start.h"
#include "dvinfo.h"
#include "navigation.h"
#include "pagecache.h"
#include "pagedraw.h"
#include "pageview.h"
#include "radevor.h"

inline bool page_view_start(XPS_Module_Struct *modules) {
  if (!dvi_start(modules)) return false;
  // Letter paper for pages that name none, as the peers are given.
  PS_exec_String("612 792 setpagesize 612 792 .setuppage");
  RaDEvor_Install();
  DVINFO_Init();
  Set_DVIColor(1, 0, 0, 0);
  Set_DVIColor(7, 255, 255, 255);
  LeftMarging = TopMarging = 4736286;
  return true;
}

// Milliseconds of one drawing of a page into a window's bitmap; with the
// cache emptied first, a first drawing, else a hit when the page is in it.
inline double page_draw_ms(DrawContext *window, int32_t page, bool first) {
  if (first)
    while (PageCount > 0) Squize_PageCache();
  PageView_ResetLists();
  DrawnPageCount = 0;
  DisplayOutput = 1;
  PageTarget target = {window, nullptr};
  double t0 = now_ms();
  wx_Draw_Page(target, dvinfo.page_width, dvinfo.page_height, page, {8, 8});
  double t = now_ms() - t0;
  DisplayOutput = 0;
  return t;
}

#endif
