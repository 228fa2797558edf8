/* The page view's mouse and what marks the page: the three drag tools
 * (hand, text, track), the caret on a stop point, the selection marks,
 * the spelling marks with their word cache, and the page jobs (export,
 * print, page images, the picture player, the snapshot). Main thread
 * only; one drag at a time. */
#ifndef RADEVOR_TOOLS_H
#define RADEVOR_TOOLS_H

#include <stddef.h>
#include <stdint.h>

class RaDEvor;
class wxCursor;
class wxDC;
class wxMouseEvent;
struct DrawContext;

struct HAND_TOOL_INFO {
  int32_t start_x, start_y, current_x, current_y;
  int32_t slide_x0, slide_x_min, slide_x_max;
  int32_t slide_y0, slide_y_min, slide_y_max;
  int32_t x_min, x_max, y_min, y_max;
  int32_t moved, step;
};
struct TEXT_TOOL_INFO {
  int32_t anchor, current, ends_found;
};
struct TRACK_TOOL_INFO {
  int32_t mode, client_width, client_height;
  int32_t anchor_x, anchor_y, current_x, current_y;
};

/* The cursors of the operator module (ops.cpp). */
extern wxCursor *Error_Cursor, *Finger_Cursor, *Info_Cursor, *Text_Tool_Cursor, *Zoom_Tool_Cursor,
    *Hand_Tool_Cursor, *Snap_Tool_Cursor, *Measure_Tool_Cursor;

/* The drag tools' state, for tests: bits 1 text, 2 hand, 4 track. */
extern int32_t Tool_Active;
extern TEXT_TOOL_INFO Text_Tool;
extern TRACK_TOOL_INFO Track_Tool;

/* The mouse of the page view. */
void RaDEvor_Mouse(RaDEvor *view, wxMouseEvent &event);
/* The rubber band and its measure label over the painted window (the
 * paint handler draws it: the band lives in no other pixels). */
void Paint_Track_Band(wxDC &dc);
/* The measure label of a w x h pixel rectangle in MeasureUnit, into out
 * (size bytes): its length. */
int RectInfo(char *out, size_t size, int32_t width, int32_t height);
/* Zooms so the band fills the window. */
void Fit_Selection_To_Window(RaDEvor *view, const TRACK_TOOL_INFO *info);

/* The caret on the stop point of the page caret: 1 when placed. */
int SetSPCaret(RaDEvor *view, int32_t scroll);
/* Invalidates the area of stop points first..last. */
void Refresh_Stop_Points(int32_t first, int32_t last);
/* The selection colour: colours 7 and 8 exclusive-or'd, as 0x00BBGGRR. */
uint32_t Default_Selection_Color(void);
/* Paints the selection marks of stop points from..to-1. */
void Mark_Stop_Points(DrawContext *ctx, int32_t from, int32_t to);
/* The typeset text of stop points from..to-1 as UTF-8 (ligatures as
 * their letters, run ends as blanks or line ends). */
size_t SelectedText(int32_t from, int32_t to, char *out, size_t size);
/* The page selection's text on the clipboard: 1, or 0 without one. */
int Copy_SelectedText_To_Clipboard(void);
/* A rectangle of the view, from its own page rendering, on the clipboard
 * as a bitmap: 1, or 0. */
int Copy_SelectedGraphics_To_Clipboard(RaDEvor *view, const TRACK_TOOL_INFO *info);

/* Spelling marks (spellmarks.cpp). */
#define WORDCACHE_CELLS 8192
extern uint16_t WordCache[WORDCACHE_CELLS];
extern int32_t WordCache_Len, WordCache_Checks, WordCache_Reused, WordCache_Added;
void Spell_StopPoints(DrawContext *ctx, int32_t from, int32_t to);
void WordCache_GC(void);
void WordCache_Reset(void);

/* Page jobs (jobs.cpp). */
int App_Export(int32_t from, int32_t to, int32_t flags, const char *device, const char *out);
int Generate_PDF(int32_t from, int32_t to, int32_t flags, const char *fontdir, const char *file);
int Generate_SVG(int32_t from, int32_t to, int32_t flags, const char *file);
int App_Print(void);
int App_PrintSetup(void);
int App_SavePage(int32_t page, float zoom, int crop, const char *file);
/* The largest page image, in pixels. */
#define PAGE_IMAGE_MAX_PIXELS 100000000LL
extern int32_t Bitmap_BBox[4];
const char *Load_Picture(const char *path);
int Get_Picture_Size(int32_t *width, int32_t *height);
/* Draws the picture into the page at the device point (x, y), width x
 * height user units hanging down from it. */
void Play_Picture(float x, float y, float width, float height);
/* The pixels of a rectangle of a drawing-layer bitmap as an RGB image
 * (the rectangle must lie inside the bitmap). */
class wxImage;
wxImage Bitmap_Image(DrawContext *bitmap, int32_t x, int32_t y, int32_t width, int32_t height);
/* PICTURE_MAX_PIXELS: the largest picture Load_Picture accepts. */
#include "picture.h"

#endif
