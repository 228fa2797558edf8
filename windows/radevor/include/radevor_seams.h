/* What the page view's paint asks of its mouse tools and selection marks,
 * the spelling marks, the page jobs (`RaDEvor_Install` fills these) and of
 * the program (the virtual stop points of the source's blanks), and the
 * switches by which the viewer's page view differs from the editor's.
 * Without an installed answer each call is headless: the mouse only passes
 * the focus on, nothing is marked or added, no job runs. */
#ifndef RADEVOR_SEAMS_H
#define RADEVOR_SEAMS_H

#include <stdint.h>

#include "page_seams.h"

class RaDEvor;
class wxMouseEvent;
struct DrawContext;

struct RaDEvorSeams_Struct {
  /* The mouse: links, the caret on a click and the drag tools. */
  void (*OnMouseEvent)(RaDEvor *view, wxMouseEvent &event);
  /* The selection marks of stop points from..to-1 on a painted window. */
  void (*Mark_Stop_Points)(DrawContext *ctx, int32_t from, int32_t to);
  /* The page's words spell-checked, misspelled ones underlined (stop
   * points from..to-1 of the page just drawn on ctx), and the word
   * cache's collection at each paint. */
  void (*Spell_StopPoints)(DrawContext *ctx, int32_t from, int32_t to);
  void (*WordCache_GC)(void);
  /* Stop points for the source's blanks and line ends from index first. */
  void (*Add_Virtual_Stop_Points)(int32_t first);
  /* The page selection's text to the clipboard: 1, or 0 without one. */
  int (*Copy_SelectedText_To_Clipboard)(void);
  /* Page jobs: pages to a PDF or SVG file (1 done, 0 failed), one page to
   * an image file (its links kept for PageImageLinksForAll; negative when
   * the zoom or the image's size is refused). */
  int (*Generate_PDF)(int32_t from, int32_t to, int32_t flags, const char *fontdir,
                      const char *file);
  int (*Generate_SVG)(int32_t from, int32_t to, int32_t flags, const char *file);
  int (*App_SavePage)(int32_t page, float zoom, int links, const char *file);
};

/* Installs answers; null, or a null member, is headless. */
void RaDEvor_SetSeams(const RaDEvorSeams_Struct *seams);
extern RaDEvorSeams_Struct RaDEvor_Seams;

/* The editor's page view asks the engine for pages not typeset yet, marks
 * misspelled words, adds virtual stop points, checks the selection
 * against its source positions and shows the math bar by the caret; the
 * viewer's turns these off. */
struct RaDEvorVariant_Struct {
  int engine_pages;
  int spelling;
  int virtual_points;
  int source_selection;
  int math_bar;
};
extern RaDEvorVariant_Struct RaDEvor_Variant;

/* The display records of the last page image and their count (set by the
 * page-image job). */
extern Display_Struct *Bitmap_Display;
extern int32_t Bitmap_CurrDisp;

#endif
