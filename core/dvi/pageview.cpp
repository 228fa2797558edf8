// The page view's plain state with the defaults a program starts with;
// the page view window and the start-up code change it later.
#include "pageview.h"

#include <string.h>

#include <algorithm>

#include "dvinfo.h"
#include "opstack.h"
#include "pdfwrite.h"

DVIColor_Struct DVI_ColorTab[DVI_COLORS];

// The flags' values before the option "Show" replaces them.
int32_t Show_HyperBorder = 1, Show_Page = 1, Show_InvisibleAnchors = 0, Show_HyperColors = 0,
        Use_Page_Cache = 1, Show_SrcInfo = 1, Show_Accurate = 1, Print_via_Bitmap = 0,
        Print_Mirror = 0, Print_Negative = 0, Confirm_Copy = 1, Show_HyperBorder_Always = 0,
        Show_MousePosInverted = 0, Show_HyperAnchors = 1;
// Absolute_PageNumbers is the page export's switch, kept by the writer.
// clang-format off
int32_t *const Shows[PAGEVIEW_FLAGS] = {
    &Show_HyperBorder,     &Show_Page,          &Show_InvisibleAnchors,
    &Show_HyperColors,     &Use_Page_Cache,     &Show_SrcInfo,
    &Show_Accurate,        &Print_via_Bitmap,   &Print_Mirror,
    &Print_Negative,       &Absolute_PageNumbers, &Confirm_Copy,
    &Show_HyperBorder_Always, &Show_MousePosInverted, &Show_HyperAnchors};
// clang-format on

int32_t Display_Bitmap_MaxSize = 1000000, Use_Display_Bitmap = 0;
int64_t PageCache_MemoryPixels = -1;
int32_t Show_Compat = 0;
int32_t LeftMarging = 72 * 65536, TopMarging = 72 * 65536;
int32_t Scroll_Step = 32;
int32_t Change_Focus_On_Click = 1;
int32_t QuickDraw = 0, Interruptable = 0;
int32_t Display_Offset[2] = {0, 0};
int32_t SrcInfo_Pre = -1, SrcInfo_Post = -1;
int32_t Bitmap_PageNo = 0;
float Paint_Zoom = 1.0f, Current_Mag = 1.0f;
int32_t DVI_Trace = 0;
MeasureUnit_Struct MeasureUnit = {"pt", 72.27f};

DrawnPage_Struct DrawnPage[DRAWN_PAGES_MAX + 1];
int32_t DrawnPageCount = 0;

StopPoint_Struct Display_StopPoints[STOP_POINTS_MAX + 1];
StopPoint_Struct Bitmap_StopPoints[STOP_POINTS_MAX + 1];
Display_Struct Online_Display[DISPLAY_MAX];
Display_Struct SubDisplay[DISPLAY_MAX];

uint32_t iColor(int32_t index) {
  if (index < 0 || index >= DVI_COLORS || !DVI_ColorTab[index].valid) return 0;
  const DVIColor_Struct &c = DVI_ColorTab[index];
  return (uint32_t)c.red | (uint32_t)c.green << 8 | (uint32_t)c.blue << 16;
}

void DVI_ColorTable(uint32_t table[DVI_COLORS]) {
  for (int32_t i = 0; i < DVI_COLORS; i++) table[i] = DVI_ColorTab[i].valid ? 0x01000000u | iColor(i) : 0;
}

void DVI_SetColorTable(const uint32_t table[DVI_COLORS]) {
  for (int32_t i = 0; i < DVI_COLORS; i++) {
    uint32_t c = table[i];
    DVI_ColorTab[i] = {(uint8_t)(c & 255), (uint8_t)(c >> 8 & 255), (uint8_t)(c >> 16 & 255), 255,
                       (uint8_t)(c >> 24 & 1)};
  }
}

int Set_DVIColor(int32_t index, int32_t red, int32_t green, int32_t blue) {
  if (index < 0 || index >= DVI_COLORS) return 0;
  DVI_ColorTab[index] = {(uint8_t)red, (uint8_t)green, (uint8_t)blue, 255, 1};
  return 1;
}

// Pages the window shows at once: a row of pages, and as many rows as the
// window's height reaches into.
static int64_t pages_in_view(void) {
  const DVINFO &d = dvinfo;
  int64_t per_row = (int64_t)d.extra_pages + 1, rows = 1;
  int64_t step = (int64_t)d.page_height + d.page_gap;
  if (d.continuous && step > 0 && d.window_height > 0) rows = d.window_height / step + 1;
  return std::max<int64_t>(1, std::min<int64_t>(per_row * rows, 31));
}

// The budget follows the page: the cache holds the pages in view and a
// neighbour on each side at the current zoom, so a repaint or a scroll
// copies bitmaps instead of drawing again; the memory setting bounds it.
void PageView_UpdateBudget(void) {
  if (!Use_Page_Cache) {
    Use_Display_Bitmap = 0;
    return;
  }
  if (PageCache_MemoryPixels < 0) {
    int64_t mb = PS_sysparam("PageCacheMemory", 256);
    PageCache_MemoryPixels = (mb < 0 ? 256 : mb) * (1 << 20) / 4;  // 4 bytes a pixel
  }
  int64_t page = std::max<int64_t>(0, (int64_t)dvinfo.page_width * dvinfo.page_height);
  int64_t budget = std::max<int64_t>({Display_Bitmap_MaxSize, page, (pages_in_view() + 2) * page / 4 + 1});
  // Four budgets are the cache's whole room.
  int64_t most = std::max<int64_t>(Display_Bitmap_MaxSize, PageCache_MemoryPixels / 4);
  Use_Display_Bitmap = (int32_t)std::min<int64_t>({budget, most, INT32_MAX / 4});
}

void PageView_ResetLists(void) {
  StopPointsList = Display_StopPoints;
  StopPointsCount = 0;
  memset(&Display_StopPoints[0], 0, sizeof Display_StopPoints[0]);
  Display = Online_Display;
  CurrDisp = 0;
  SRC_File = 0;
  SRC_Line = -1;
  SRC_Col = -1;
  SRC_Inc = 1;
}
