/* The page view's state that the DVI reader reads and fills, with its
 * defaults until the page view lands: the colour table, the display
 * flags, the zoom factors, the stop-point lists and the display records
 * (the lists themselves are declared with the graphics page seams). */
#ifndef PAGEVIEW_H
#define PAGEVIEW_H

#include <stdint.h>

#include "page_seams.h"

/* Entry of the page view's colour table (0x00BBGGRR); 0 out of range. */
uint32_t iColor(int32_t index);
void Set_iColor(int32_t index, uint32_t rgb);
#define DVI_COLORS 16

extern int32_t Show_HyperColors, Show_HyperBorder, Show_HyperBorder_Always, Show_HyperAnchors,
    Show_InvisibleAnchors, Show_SrcInfo, Show_Page;
extern float Paint_Zoom, Current_Mag;
/* The DVI reader's trace flags (the font builder has its own Trace):
 * 1 specials, 2 fonts, 4 glyph runs. */
extern int32_t DVI_Trace;

/* The two stop-point lists (one spare record for a run's end marker)
 * and the display records. */
extern StopPoint_Struct StopPoints_Window[STOP_POINTS_MAX + 1];
extern StopPoint_Struct StopPoints_Cache[STOP_POINTS_MAX + 1];
extern int32_t Online_Display[DISPLAY_MAX][8];

/* Makes the window's lists current and empties them, with the current
 * source position, before a page is drawn. */
void PageView_ResetLists(void);

#endif
