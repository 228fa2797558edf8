// The page view's plain state with the defaults a program starts with;
// the page view window and the start-up code change it later.
#include "pageview.h"

#include <string.h>

#include "pdfwrite.h"

DVIColor_Struct DVI_ColorTab[DVI_COLORS];

// The flags' values before the option "Show" replaces them.
int32_t Show_HyperBorder = 1, Show_Page = 1, Show_InvisibleAnchors = 0, Show_HyperColors = 0,
        Use_Page_Cache = 1, Show_SrcInfo = 1, Show_Accurate = 1, Print_via_Bitmap = 0,
        Print_Mirror = 0, Print_Negative = 0, Confirm_Copy = 1, Show_HyperBorder_Always = 0,
        Show_MousePosInverted = 0, Show_HyperAnchors = 1;
// Absolute_PageNumbers is the page export's switch, kept by the writer.
int32_t *const Shows[PAGEVIEW_FLAGS] = {
    &Show_HyperBorder,     &Show_Page,          &Show_InvisibleAnchors,
    &Show_HyperColors,     &Use_Page_Cache,     &Show_SrcInfo,
    &Show_Accurate,        &Print_via_Bitmap,   &Print_Mirror,
    &Print_Negative,       &Absolute_PageNumbers, &Confirm_Copy,
    &Show_HyperBorder_Always, &Show_MousePosInverted, &Show_HyperAnchors};

int32_t Display_Bitmap_MaxSize = 1000000, Use_Display_Bitmap = 0;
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

int Set_DVIColor(int32_t index, int32_t red, int32_t green, int32_t blue) {
  if (index < 0 || index >= DVI_COLORS) return 0;
  DVI_ColorTab[index] = {(uint8_t)red, (uint8_t)green, (uint8_t)blue, 255, 1};
  return 1;
}

void PageView_UpdateBudget(void) {
  Use_Display_Bitmap = Use_Page_Cache ? Display_Bitmap_MaxSize : 0;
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
