// The shell's answers, headless until a windowed shell installs its own.
#include "edit.h"
#include "edit_shell.h"

static int headless_detach(_VIEW *view) { return DetachView(view); }
static void headless_refresh(_VIEW *, int32_t, int32_t, int32_t, int32_t) {}
static void headless_cell(int32_t *width, int32_t *height) {
  *width = 0;
  *height = 0;
}
static void headless_titles(void) {}
static void headless_update(_VIEW *) {}
static void headless_invalidate(_BUFFER *) {}

static const EditShell_Struct Headless = {headless_detach, headless_refresh, headless_cell,
                                          headless_titles, headless_update, headless_invalidate};

EditShell_Struct Edit_Shell = Headless;

void Edit_SetShell(const EditShell_Struct *shell) {
  Edit_Shell = Headless;
  if (!shell) return;
  if (shell->DetachWindowEx) Edit_Shell.DetachWindowEx = shell->DetachWindowEx;
  if (shell->ScrRefreshRect) Edit_Shell.ScrRefreshRect = shell->ScrRefreshRect;
  if (shell->CellSize) Edit_Shell.CellSize = shell->CellSize;
  if (shell->MakeWindowTitles) Edit_Shell.MakeWindowTitles = shell->MakeWindowTitles;
  if (shell->update) Edit_Shell.update = shell->update;
  if (shell->InvalidateBuffer) Edit_Shell.InvalidateBuffer = shell->InvalidateBuffer;
}
