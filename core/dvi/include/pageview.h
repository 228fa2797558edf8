/* The page view's plain state, one owner for each global: the colour
 * table, the fifteen display flags, the page-cache budget, the margins and
 * magnification of page drawing, the stop-point and display lists a
 * drawn page fills, the drawn-page records and the measuring unit. The
 * page view window (windows/radevor) and the DVI reader read and set them;
 * without a window they keep these defaults. Main thread only. */
#ifndef PAGEVIEW_H
#define PAGEVIEW_H

#include <stdint.h>

#include "page_seams.h"

/* The page-view colours 0 to 63; each starts unset. The start-up code sets
 * text (1) and page (7) colours, links (2 to 4, 9), math (5), labels (6). */
#define DVI_COLORS 64
struct DVIColor_Struct {
  uint8_t red, green, blue, alpha;
  uint8_t valid;
};
extern DVIColor_Struct DVI_ColorTab[DVI_COLORS];
/* Colour index as 0x00BBGGRR; 0 (black) when out of range or unset. */
uint32_t iColor(int32_t index);
/* The whole table as 0x01BBGGRR for a colour set, 0 unset; and back. */
void DVI_ColorTable(uint32_t table[DVI_COLORS]);
void DVI_SetColorTable(const uint32_t table[DVI_COLORS]);
/* Sets colour index (each component modulo 256, opaque); 0 when the index
 * is out of range, else 1. */
int Set_DVIColor(int32_t index, int32_t red, int32_t green, int32_t blue);

/* The display flags, bit n of the option "Show" being Shows[n]. */
#define PAGEVIEW_FLAGS 15
extern int32_t Show_HyperBorder, Show_Page, Show_InvisibleAnchors, Show_HyperColors,
    Use_Page_Cache, Show_SrcInfo, Show_Accurate, Print_via_Bitmap, Print_Mirror, Print_Negative,
    Confirm_Copy, Show_HyperBorder_Always, Show_MousePosInverted, Show_HyperAnchors;
extern int32_t *const Shows[PAGEVIEW_FLAGS];

/* The page cache's budget in pixels: 0 while Use_Page_Cache is off, else
 * at least Display_Bitmap_MaxSize and room for the pages in view and their
 * neighbours at the current zoom, up to PageCache_MemoryPixels (the cache's
 * whole room; from the setting PageCacheMemory in megabytes, default 256,
 * when negative). PageView_UpdateBudget follows the geometry. */
extern int32_t Display_Bitmap_MaxSize, Use_Display_Bitmap;
extern int64_t PageCache_MemoryPixels;
void PageView_UpdateBudget(void);
/* Set: the whole cache is cleared before each page drawn into it. */
extern int32_t Show_Compat;
/* The DVI origin's offset on the page in 16.16 points (72.0 each). */
extern int32_t LeftMarging, TopMarging;
/* Pixels added to the vertical range below the last page. */
extern int32_t Scroll_Step;
/* A click gives the page view the focus. */
extern int32_t Change_Focus_On_Click;
/* 1 from a paint's start until a page is drawn straight to the window;
 * 1 while a page renders into a cache bitmap. */
extern int32_t QuickDraw, Interruptable;
/* Added to a window point before its nearest stop point is searched;
 * every paint resets them. */
extern int32_t Display_Offset[2];
/* Source-position marks to bracket on the page (ordinals, -1 none). */
extern int32_t SrcInfo_Pre, SrcInfo_Post;
/* The page of the last page image. */
extern int32_t Bitmap_PageNo;
extern float Paint_Zoom, Current_Mag;
/* The DVI reader's trace flags (the font builder has its own Trace):
 * 1 specials, 2 fonts, 4 glyph runs. */
extern int32_t DVI_Trace;

/* The measuring tool's unit: a name of at most 31 bytes and its units per
 * inch. */
struct MeasureUnit_Struct {
  char name[32];
  float per_inch;
};
extern MeasureUnit_Struct MeasureUnit;

/* The pages the last paint drew: their window rectangle and size in
 * points. Record k's stop points run from its `first` to record k + 1's
 * `first`, which is why one record more than the pages is kept. */
#define DRAWN_PAGES_MAX 32
struct DrawnPage_Struct {
  int32_t page, first;
  int32_t x0, y0, x1, y1;
  float width, height;
};
extern DrawnPage_Struct DrawnPage[DRAWN_PAGES_MAX + 1];
extern int32_t DrawnPageCount;

/* The stop points of the window and of a page rendered into a cache
 * bitmap (one spare record each for a run's end marker), the display
 * records of the window and of the one page being drawn. */
extern StopPoint_Struct Display_StopPoints[STOP_POINTS_MAX + 1];
extern StopPoint_Struct Bitmap_StopPoints[STOP_POINTS_MAX + 1];
extern Display_Struct Online_Display[DISPLAY_MAX];
extern Display_Struct SubDisplay[DISPLAY_MAX];

/* Makes the window's lists current and empties them, with the current
 * source position, before a page is drawn. */
void PageView_ResetLists(void);

#endif
