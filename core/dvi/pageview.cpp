// The page view's state with its defaults until the page view lands: the
// DVI colour table, the display flags, the zoom factors and the lists
// that a drawn page fills.
#include "pageview.h"

#include <string.h>

namespace {

// Default, plain text, name anchor, href, "do" link, math, page, ...
uint32_t Colors[DVI_COLORS] = {0x000000, 0x000000, 0x008000, 0xFF0000, 0x0080FF, 0x0000C0,
                               0x808080, 0xFFFFFF, 0x000000, 0xFF0000, 0x000000, 0x000000,
                               0x000000, 0x000000, 0x000000, 0x000000};

}  // namespace

int32_t Show_HyperColors = 1, Show_HyperBorder = 1, Show_HyperBorder_Always = 0,
        Show_HyperAnchors = 1, Show_InvisibleAnchors = 0, Show_SrcInfo = 0, Show_Page = 1;
float Paint_Zoom = 1.0f, Current_Mag = 1.0f;
int32_t DVI_Trace = 0;

StopPoint_Struct StopPoints_Window[STOP_POINTS_MAX + 1];
StopPoint_Struct StopPoints_Cache[STOP_POINTS_MAX + 1];
int32_t Online_Display[DISPLAY_MAX][8];

uint32_t iColor(int32_t index) {
  return index >= 0 && index < DVI_COLORS ? Colors[index] : 0;
}

void Set_iColor(int32_t index, uint32_t rgb) {
  if (index >= 0 && index < DVI_COLORS) Colors[index] = rgb;
}

void PageView_ResetLists(void) {
  StopPointsList = StopPoints_Window;
  StopPointsCount = 0;
  memset(&StopPoints_Window[0], 0, sizeof StopPoints_Window[0]);
  Display = Online_Display;
  CurrDisp = 0;
  SRC_File = 0;
  SRC_Line = -1;
  SRC_Col = -1;
  SRC_Inc = 1;
}
