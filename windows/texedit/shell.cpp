// The source window's answers to the edit buffers' shell, and the one place
// where the window's own conventions meet those the editor operators keep:
// clipboard kinds as 'T', 'I' and 'N', copying as an error code, the font
// as a name and five integers.
#include <wx/window.h>

#include "edit_shell.h"
#include "texedit.h"

namespace {

void (*Other_CaretBlink)(void);
int (*Other_CaretRect)(_VIEW *, int32_t[4]);

void cell_size(int32_t *width, int32_t *height) {
  *width = CellWidth;
  *height = CellHeight;
}

// Copying is no error whether or not anything was copied.
int copy(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  CopyToClipboard(b, l1, c1, l2, c2);
  return 0;
}

int clip_kind(void) {
  switch (IsClipBoardData()) {
    case 2: return 'I';
    case 1: return 'T';
    default: return 'N';
  }
}

void get_font(std::string *name, int32_t values[5]) {
  *name = GetDisplayFont(&values[0], &values[1], &values[2], &values[3], &values[4]);
}

void set_font(const char *name, const int32_t values[5]) {
  SetDisplayFont(name, values[0], values[1], values[2], values[3], values[4]);
}

// The focused source window blinks; any other window is the shell's.
void caret_blink(void) {
  TeXEdit *w = dynamic_cast<TeXEdit *>(wxWindow::FindFocus());
  if (w)
    w->CaretBlink();
  else if (Other_CaretBlink)
    Other_CaretBlink();
}

int caret_rect(_VIEW *view, int32_t rect[4]) {
  if (!view) return Other_CaretRect ? Other_CaretRect(view, rect) : 0;
  TeXEdit *w = TeXEdit_Of(view);
  if (!w || w->m_caret[3] <= 0 || w->m_caret[4] <= 0) return 0;
  wxPoint at = w->ClientToScreen(wxPoint(w->m_caret[1], w->m_caret[2]));
  rect[0] = at.x;
  rect[1] = at.y;
  rect[2] = w->m_caret[3];
  rect[3] = w->m_caret[4];
  return 1;
}

}  // namespace

void TeXEdit_FillShell(EditShell_Struct *shell) {
  if (shell->CaretBlink != caret_blink) Other_CaretBlink = shell->CaretBlink;
  if (shell->CaretRect != caret_rect) Other_CaretRect = shell->CaretRect;
  shell->ScrRefreshRect = ScrRefreshRect;
  shell->CellSize = cell_size;
  shell->MakeWindowTitles = MakeWindowTitles;
  shell->CopyToClipboard = copy;
  shell->InsertClipboard = InsertClipboard;
  shell->IsClipBoardData = clip_kind;
  shell->ScrShowWindow = ScrShowWindow;
  shell->ScrUpdate = ScrUpdate;
  shell->SetHLColor = SetHLColor;
  shell->GetHLColor = GetHLColor;
  shell->PickFont = PickFont;
  shell->GetDisplayFont = get_font;
  shell->SetDisplayFont = set_font;
  shell->InitSysColors = InitSysColors;
  shell->CaretBlink = caret_blink;
  shell->CaretRect = caret_rect;
}
