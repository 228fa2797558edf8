/* Drawing pages into the page view: one page at a place of the window,
 * from the page cache or rendered anew (pagedraw.cpp), and the paint of
 * the whole window in its four layouts (paint.cpp). Pages render through
 * whatever output device is bound to the graphics state (App_PageOut,
 * which the page jobs use too). The window is drawn through our drawing
 * layer; tests hand a bitmap context instead of the window. Main thread
 * only. */
#ifndef PAGEDRAW_H
#define PAGEDRAW_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include <wx/region.h>

#include "psdriver.h"

class wxDC;
struct DrawContext;
struct DVIFile_Struct;
struct PageBitmap_Struct;
struct PageDraw_Struct;
struct PageDrawResult_Struct;
struct PageExport_Struct;
struct PageExportResult_Struct;

/* Where the pages go: `ctx` draws on the window (a native context over
 * the paint DC's cairo context) or on a test's bitmap; the screen driver
 * draws a page that bypasses the cache on `dc` (the window's DC), or on
 * ctx's bitmap when dc is null. Neither is owned. */
struct PageTarget {
  DrawContext *ctx;
  wxDC *dc;
};

/* The part of the window no page, frame or shadow covers; each paint
 * rebuilds it. */
extern wxRegion BackgroundRgn;
/* Paints refused while a page job held the graphics state, or nested. */
extern int32_t Missed_Paints;
/* Nesting depth of Display_Paint, and the paints refused meanwhile. */
extern int32_t In_Display_Paint, Lost_Paints;

/* Draws page `page` of the current document with its top-left corner at
 * origin, its size width x height pixels: 1 when drawn, 0 when the page
 * does not exist (an engine page not typeset yet is asked for first). */
int wx_Draw_Page(PageTarget &target, int32_t width, int32_t height, int32_t page,
                 tagPOINT origin);
/* Binds the display device to the target (a cache bitmap when `bitmap`
 * is set, origin null) and renders the page: 1, or 0 when refused because
 * a device is still bound (a nested paint, counted in Missed_Paints). */
int App_Paint(PageTarget &target, DrawContext *bitmap, int32_t page, tagPOINT *origin);
/* Renders a page through the device bound to the graphics state. The
 * caller's operand stack and dictionary stack come back as they were. */
void App_PageOut(int32_t page, float zoom, tagPOINT *origin);
/* Unbinds the device from the current and every saved graphics state. */
void GC_Clear(void);

/* The page caret the paint places: shown flag, x, y, width, height. */
struct PageCaret_Struct {
  int32_t shown, x, y, width, height;
};
/* Paints the whole window (its size from the display geometry) and places
 * the caret when one is given. Refreshes the window once when paints were
 * refused meanwhile (`refresh`, may be null). */
void Display_Paint(PageTarget &target, PageCaret_Struct *caret, void (*refresh)(void));

/* Set by a program before its frame first shows, so that the frame is on
 * the screen before any page is drawn: the window's next paint puts a
 * blank sheet where a page not yet drawn goes (Pages_Owed set) and clears
 * the flag; the view is then painted again, with the pages. */
extern int32_t Pages_AfterFrame;
extern int32_t Pages_Owed;

/* The page process of the program (walldraw.cpp): the pages of a document
 * read from a file are drawn there, never here, and its headers are not
 * run here either. Started where the page view is installed, ended at exit
 * (RaDEvor_EndPages, or by itself then). */
void RaDEvor_StartPages(void);
void RaDEvor_EndPages(void);
/* Whether the pages of the document shown go to the page process. */
bool Walled_Pages(void);
/* The page process now drawing or waiting, -1 when none. */
pid_t Walled_Pid(void);
/* How the window waits for a page. */
enum Walled_Wait {
  WALLED_IN_PAINT, /* under a paint, no event runs: the page's whole time */
  WALLED_PUT_OFF,  /* under a paint, a few seconds: then the drawing is
                      ended and Walled_Draw answers -1, to be drawn again */
  WALLED_WITH_BOX, /* outside a paint: a box soon says the page is being
                      drawn and takes the user's events; its Cancel or
                      Escape stops the drawing (r->stopped) */
};
/* Draws the page into the bitmap (the view's zoom, paper colour, margins,
 * paper, flags and the time limit now in force): 1 when drawn, with its
 * links and stop points, as bitmap positions, in *r. Another document,
 * or fonts made since a page asked for them, get a fresh process; the
 * same file rewritten, a new generation. -1: put off (WALLED_PUT_OFF). */
int Walled_Draw(int32_t page, const PageBitmap_Struct &bitmap, PageDrawResult_Struct *r,
                Walled_Wait wait = WALLED_IN_PAINT);
/* An export of the document shown: in the process that draws its pages
 * when that one holds the file as it is now or is a spare holding none,
 * else in a fresh one (as PageProcess_Export). Fonts its pages asked for
 * are asked of the font maker. */
int Walled_Export(const PageExport_Struct &e, PageExportResult_Struct *r);
/* The notice for a page it did not draw, with its reason. */
std::string Walled_Notice(const PageDrawResult_Struct &r);
/* Draws a notice on the page at (x, y) of that size: the text as letters
 * only, never run. */
void Draw_PageNotice(DrawContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height,
                     const std::string &text);
/* The document's path as a page process is given it: absolute; and its
 * folder (an engine's document's pages cross from elsewhere). */
std::string Walled_DocumentPath(const DVIFile_Struct *document);
std::string Walled_DocumentFolder(const DVIFile_Struct *document);
/* What a page process is given of the document as the view has it now:
 * its time limit, paper, margins, magnification and flags. */
void Walled_Settings(PageExport_Struct *e);
void Walled_Settings(PageDraw_Struct *d);
/* Has the fonts a page process found nowhere made: true while any is
 * being made. */
bool Page_WantFonts(const std::vector<std::string> &fonts);

/* Page positions: a stop point's page and index within its page, and
 * back (radevor.cpp). 1 when the drawn pages hold it. */
struct Caret_Struct;
int PCursor2SPoint(Caret_Struct *position);
int SPoint2PCursor(Caret_Struct *position);
/* Moves every stop point of the window by (dx, dy). */
void Shift_Stop_Points(int32_t dx, int32_t dy);

#endif
