// The shell's answers, headless until a windowed shell installs its own.
#include <stdio.h>
#include <string.h>

#include "edit.h"
#include "edit_shell.h"

// Fills the function table Edit_Shell, through which the editor core reaches its shell, with
// answers that need no window. The table starts as a copy of Headless, whose entries mostly do
// nothing or report that nothing was done. The colour and font entries share static storage, so
// that a value set through one can be read back through the other. Edit_SetShell rebuilds the
// table from Headless and lays the caller's non-null entries over it.
static int headless_detach(_VIEW *view) { return DetachView(view); }
static void headless_refresh(_VIEW *, int32_t, int32_t, int32_t, int32_t) {}
static void headless_cell(int32_t *width, int32_t *height) {
  *width = 0;
  *height = 0;
}
static void headless_titles(void) {}
static void headless_update(_VIEW *) {}
static void headless_invalidate(_BUFFER *) {}

static void headless_nothing(void) {}
static int headless_copy(_BUFFER *, int32_t, int32_t, int32_t, int32_t) { return 0; }
// Nothing is inserted, so the end of the pasted text is the place where it would have begun.
static int headless_paste(_BUFFER *, int32_t line, int32_t col, int32_t *eline, int32_t *ecol) {
  *eline = line;
  *ecol = col;
  return 0;
}
static int headless_clipdata(void) { return 'N'; }
static void headless_show(_VIEW *, int32_t) {}
static void headless_view(_VIEW *) {}

// Without windows the colours and the font are only remembered.
static int32_t hl_colors[24][3];
static std::string font_name = "Monospace";
static int32_t font_values[5] = {12, 0, 0, 0, 0};

static void headless_setcolor(int32_t index, int32_t r, int32_t g, int32_t b) {
  // Valid indexes run from 0 to 23; others are dropped without a message.
  if (index < 0 || index >= 24) return;
  hl_colors[index][0] = r;
  hl_colors[index][1] = g;
  hl_colors[index][2] = b;
}
static int headless_getcolor(int32_t index, int32_t *r, int32_t *g, int32_t *b) {
  // A bad index leaves the three outputs untouched, so the caller has to test the result before
  // using them.
  if (index < 0 || index >= 24) return 0;
  *r = hl_colors[index][0];
  *g = hl_colors[index][1];
  *b = hl_colors[index][2];
  return 1;
}
static int headless_pick(void) { return 0; }
static void headless_getfont(std::string *name, int32_t values[5]) {
  *name = font_name;
  // The size is taken from font_values because the parameter values is really a pointer, whose
  // sizeof would not cover the five integers.
  memcpy(values, font_values, sizeof font_values);
}
static void headless_setfont(const char *name, const int32_t values[5]) {
  font_name = name;
  memcpy(font_values, values, sizeof font_values);
}
static void headless_attach(_VIEW *, int32_t, int32_t, int32_t, int32_t, int32_t) {}

static void headless_gui(int32_t) {}
static int headless_none(void) { return 0; }
static void headless_sync(int32_t) {}
static int32_t headless_pages(void) { return 0; }
static int headless_extend(_BUFFER *, int32_t *, int32_t *, int32_t *, int32_t *) { return 0; }
static void headless_cache(const char *, int32_t) {}
static void headless_rect(int32_t, int32_t, int32_t, int32_t) {}
static int headless_caret(_VIEW *, int32_t[4]) { return 0; }
// A shell that keeps no pictures to recheck drops them as a changed sync does.
static void headless_recheck(int32_t first_page) {
  // The call goes through the live table, not to headless_cache, so a shell that installs
  // Clear_PageCache but no Recheck_PageCache still has its own function called.
  Edit_Shell.Clear_PageCache("Sync_DVI/Changed", first_page);
}

// clang-format off
static const EditShell_Struct Headless = {
    headless_detach,   headless_refresh,  headless_cell,     headless_titles,
    headless_update,   headless_invalidate, headless_nothing, headless_copy,
    headless_paste,    headless_clipdata, headless_show,     headless_view,
    headless_setcolor, headless_getcolor, headless_pick,     headless_getfont,
    headless_setfont,  headless_nothing,  headless_attach,   headless_nothing,
    headless_gui,      headless_none,     headless_none,     headless_sync,
    headless_pages,    headless_extend,   headless_cache,    headless_rect,
    headless_nothing,  headless_caret,    headless_view,     headless_view,
    headless_recheck};
// clang-format on

EditShell_Struct Edit_Shell = Headless;

void Edit_SetShell(const EditShell_Struct *shell) {
  // Starting again from Headless drops the entries of an earlier shell, so two calls do not add
  // up. A null shell brings the headless table back.
  Edit_Shell = Headless;
  if (!shell) return;
  if (shell->DetachWindowEx) Edit_Shell.DetachWindowEx = shell->DetachWindowEx;
  if (shell->ScrRefreshRect) Edit_Shell.ScrRefreshRect = shell->ScrRefreshRect;
  if (shell->CellSize) Edit_Shell.CellSize = shell->CellSize;
  if (shell->MakeWindowTitles) Edit_Shell.MakeWindowTitles = shell->MakeWindowTitles;
  if (shell->update) Edit_Shell.update = shell->update;
  if (shell->InvalidateBuffer) Edit_Shell.InvalidateBuffer = shell->InvalidateBuffer;
// A null member keeps its headless entry. A new member of the struct needs a line here and a place
// in Headless, whose initialisers go by position.
#define TAKE(member) \
  if (shell->member) Edit_Shell.member = shell->member
  TAKE(WordCache_Reset);
  TAKE(CopyToClipboard);
  TAKE(InsertClipboard);
  TAKE(IsClipBoardData);
  TAKE(ScrShowWindow);
  TAKE(ScrUpdate);
  TAKE(SetHLColor);
  TAKE(GetHLColor);
  TAKE(PickFont);
  TAKE(GetDisplayFont);
  TAKE(SetDisplayFont);
  TAKE(InitSysColors);
  TAKE(AttachWindow);
  TAKE(ExitEditor);
  TAKE(UpdateGUI);
  TAKE(Kill_All_PopUps);
  TAKE(RestartTeX);
  TAKE(Sync_DVI);
  TAKE(DVI_PageCount);
  TAKE(buf_extend_selection);
  TAKE(Clear_PageCache);
  TAKE(DVIRefreshRect);
  TAKE(CaretBlink);
  TAKE(CaretRect);
  TAKE(ScrUpdateCaret);
  TAKE(ScrScrollUpdateBars);
  TAKE(Recheck_PageCache);
#undef TAKE
}
