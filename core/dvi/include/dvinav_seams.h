/* What the DVI navigation asks of the page view's windows, the shell and
 * the outline store until they land. Without an installed answer each
 * call is headless: nothing is drawn or shown, options keep their
 * defaults, the outline stays empty. */
#ifndef DVINAV_SEAMS_H
#define DVINAV_SEAMS_H

#include <stdint.h>

struct _VIEW;

struct DVINavSeams_Struct {
  /* The page view: the selection between two stop points (draw 0 erases
   * it), the caret, the caret as a page cursor (page, character count). */
  void (*Draw_Selection)(int32_t from, int32_t to, int draw);
  void (*Set_SP_Caret)(int32_t erase, int32_t show);
  void (*SPoint2PCursor)(int32_t index, int32_t *page, int32_t *count);
  void (*Jump_To)(int32_t page, int32_t x, int32_t y);
  void (*Display_Offset)(int32_t *x, int32_t *y);
  void (*SetScrollRanges)(void);
  void (*DVIUpdate)(void);
  void (*Show_Math_Toolbar)(int show);
  void (*iMessageBeep)(void);
  /* The status bar (bar, pane, text), the outline panel. */
  void (*SetBarText)(int32_t bar, int32_t pane, const char *text);
  void (*FillOutline)(void);
  void (*DVI_ShowOutline)(int show);
  /* The page cache's budget in pixels changed (Use_Display_Bitmap); the
   * settings store. */
  void (*Use_Display_Bitmap)(int32_t pixels);
  int32_t (*GetIntOption)(const char *key, int32_t fallback);
  void (*SaveIntOption)(const char *key, int32_t value);
  /* The outline store: emptied, a bookmark added (mode 0: n is the level,
   * 1: n is the count of children that follow); 0 or a PostScript error. */
  void (*Reset_Outline)(void);
  int (*Add_Outline)(int32_t level, const uint16_t *title, int32_t length, int unicode,
                     const char *destination, int mode);
};

void DVINav_SetSeams(const DVINavSeams_Struct *seams);
DVINavSeams_Struct DVINav_GetSeams(void);

/* The outline store's first item; null when empty. */
struct Outline_Struct;
Outline_Struct *DVINav_OutlineRoot(void);

#endif
