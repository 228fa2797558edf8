/* What the edit buffers ask of the windowed shell. Without a shell every
 * call is answered headless: nothing is painted, and closing a view's
 * window just detaches the view. Message boxes go through iMessageBox. */
#ifndef EDIT_SHELL_H
#define EDIT_SHELL_H

#include <stdint.h>

#include <string>

struct _BUFFER;
struct _VIEW;

struct EditShell_Struct {
  /* Closes the window of a view; the window's end detaches the view. */
  int (*DetachWindowEx)(_VIEW *view);
  /* Repaints a band of a view's window in pixels; a negative width, or
   * width and height both 0: all of it. */
  void (*ScrRefreshRect)(_VIEW *view, int32_t x, int32_t y, int32_t width, int32_t height);
  /* The size of one text cell in pixels. */
  void (*CellSize)(int32_t *width, int32_t *height);
  void (*MakeWindowTitles)(void);
  /* The update cycle after an edit outside an event. */
  void (*update)(_VIEW *view);
  void (*InvalidateBuffer)(_BUFFER *buffer);

  /* The spelling marks' cache of checked words. */
  void (*WordCache_Reset)(void);
  /* The clipboard: copies a range as text; inserts the clipboard's text at
   * a position (0 or an error code, the position after it); what it holds
   * ('T' text, 'I' an image, 'N' nothing). */
  int (*CopyToClipboard)(_BUFFER *buffer, int32_t l1, int32_t c1, int32_t l2, int32_t c2);
  int (*InsertClipboard)(_BUFFER *buffer, int32_t line, int32_t col, int32_t *eline,
                         int32_t *ecol);
  int (*IsClipBoardData)(void);
  void (*ScrShowWindow)(_VIEW *view, int32_t how);
  void (*ScrUpdate)(_VIEW *view);
  /* Highlight colours 0..23; GetHLColor answers 0 for another index. */
  void (*SetHLColor)(int32_t index, int32_t r, int32_t g, int32_t b);
  int (*GetHLColor)(int32_t index, int32_t *r, int32_t *g, int32_t *b);
  int (*PickFont)(void);
  /* The source windows' font: its face name, whole, and five integers. */
  void (*GetDisplayFont)(std::string *name, int32_t values[5]);
  void (*SetDisplayFont)(const char *name, const int32_t values[5]);
  void (*InitSysColors)(void);
  /* Gives a view a window; the view keeps none when the placement is not
   * one the shell knows. */
  void (*AttachWindow)(_VIEW *view, int32_t x, int32_t y, int32_t width, int32_t height,
                       int32_t placement);
  void (*ExitEditor)(void);

  /* The application shell's calls into its windows and the engine. */
  /* Redraws the status bar (its argument: which parts, 0 all). */
  void (*UpdateGUI)(int32_t what);
  /* Closes open popup menus; nonzero when there were any. */
  int (*Kill_All_PopUps)(void);
  /* Restarts the typesetting engine; 0 when none is loaded. */
  int (*RestartTeX)(void);
  /* Takes the engine's pages into the current document; the flag frees the
   * fonts the engine made since its mark. */
  void (*Sync_DVI)(int32_t clear_fonts);
  /* Pages of the current document, 0 without one. */
  int32_t (*DVI_PageCount)(void);
  /* Widens a range to a balanced TeX construct; 0 when it cannot. */
  int (*buf_extend_selection)(_BUFFER *buffer, int32_t *l1, int32_t *c1, int32_t *l2,
                              int32_t *c2);
  /* Drops the page view's cached pages from first_page on (all below 1). */
  void (*Clear_PageCache)(const char *reason, int32_t first_page);
  /* Invalidates a band of the page view; width and height 0: all of it. */
  void (*DVIRefreshRect)(int32_t x, int32_t y, int32_t width, int32_t height);
  /* Inverts and repaints the caret of the focused document window. */
  void (*CaretBlink)(void);
  /* The caret of a view's source window (none: the page view) in screen
   * pixels; 0 when it has no shown caret of some size. */
  int (*CaretRect)(_VIEW *view, int32_t rect[4]);
  /* A source view's caret and scroll bars brought to its cursor and origin. */
  void (*ScrUpdateCaret)(_VIEW *view);
  void (*ScrScrollUpdateBars)(_VIEW *view);
  /* Like Clear_PageCache from first_page (at least 1) on, for pages whose
   * fonts and first page stayed: a page whose content is the same again
   * keeps its picture. Headless: Clear_PageCache as a changed sync. */
  void (*Recheck_PageCache)(int32_t first_page);
};

/* Installs the shell's answers; null, or a null member, is headless. */
void Edit_SetShell(const EditShell_Struct *shell);
extern EditShell_Struct Edit_Shell;

#endif
