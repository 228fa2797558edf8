// The page view as its benchmarks start it, one timed drawing of a page,
// and the whole process a comparison runs: the viewer's drawing of DVI
// pages into a window's bitmap at 100 pixels an inch.
#ifndef PAGE_BENCH_H
#define PAGE_BENCH_H

#include <string>

#include "bench_clock.h"
#include "draw.h"
#include "dvi.h"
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

// A window's bitmap for letter pages at 100 pixels an inch, the cache's
// budget its largest.
inline DrawContext *page_view_window() {
  Use_Display_Bitmap = Display_Bitmap_MaxSize;
  dvinfo.zoom = 100.0f / 144.0f;
  DVINFO_UpdatePageSize();
  return Draw_CreateBitmap(dvinfo.page_width + 40, dvinfo.page_height + 40);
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

// Start, open the file, draw `count` pages from `first` (from 0), each a
// first drawing: the process status.
inline int page_view_process(const char *path, int32_t first, int32_t count) {
  static XPS_Module_Struct modules[4] = {{}, XPS_Graph, XPS_View_Gen, {}};
  if (!page_view_start(modules)) return 1;
  DrawContext *window = page_view_window();
  DVIFile_Struct *d = window ? dvi_open(path, nullptr, 0) : nullptr;
  if (!d || first < 0 || first >= d->pages) return 1;
  Set_DVI(d);
  for (int32_t page = first; page < first + count && page < d->pages; page++) page_draw_ms(window, page, true);
  return 0;
}

// The same pages of the DVI file to pixels through dvips and Ghostscript
// (ppmraw at 100 pixels an inch to the null device): one pipeline.
inline std::string dvips_gs_command(const std::string &dvi, int32_t first, int32_t count) {
  return "dvips -q -t letter -p =" + std::to_string(first + 1) + " -n " + std::to_string(count) + " -o - '" + dvi +
         "' 2>/dev/null | gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r100 -sOutputFile=/dev/null -";
}

#endif
