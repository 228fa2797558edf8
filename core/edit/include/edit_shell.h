/* What the edit buffers ask of the windowed shell. Without a shell every
 * call is answered headless: nothing is painted, and closing a view's
 * window just detaches the view. Message boxes go through iMessageBox. */
#ifndef EDIT_SHELL_H
#define EDIT_SHELL_H

#include <stdint.h>

struct _BUFFER;
struct _VIEW;

struct EditShell_Struct {
  /* Closes the window of a view; the window's end detaches the view. */
  int (*DetachWindowEx)(_VIEW *view);
  /* Repaints a band of a view's window in pixels; a negative width: all. */
  void (*ScrRefreshRect)(_VIEW *view, int32_t x, int32_t y, int32_t width, int32_t height);
  /* The size of one text cell in pixels. */
  void (*CellSize)(int32_t *width, int32_t *height);
  void (*MakeWindowTitles)(void);
  /* The update cycle after an edit outside an event. */
  void (*update)(_VIEW *view);
  void (*InvalidateBuffer)(_BUFFER *buffer);
};

/* Installs the shell's answers; null, or a null member, is headless. */
void Edit_SetShell(const EditShell_Struct *shell);
extern EditShell_Struct Edit_Shell;

#endif
