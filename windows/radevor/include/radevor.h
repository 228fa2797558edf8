/* The page view: the window `RaDEvor` in which the typeset pages of the
 * current DVI document are read and, in the editor, edited; its zoom and
 * scrolling, its operator module `XPS_RaDEvor`, and the install call
 * that joins it to a program. There is one page view, the last made (the
 * shell hears of it); every C function here reaches it through RaDEvor_View().
 * Its state is global (pageview.h, pagecache.h, pagedraw.h) and outlives
 * the window. Main thread only. */
#ifndef RADEVOR_H
#define RADEVOR_H

#include <stdint.h>

#include <wx/overlay.h>
#include <wx/window.h>

#include "module.h"
#include "pagedraw.h"

class wxAuiManager;
struct DVINFO;

class RaDEvor : public wxWindow {
 public:
  /* Creation by name makes an unusable view (no geometry, no caret). */
  RaDEvor();
  RaDEvor(wxWindow *parent, int32_t edit_mode, wxWindowID id, const wxPoint &pos,
          const wxSize &size, wxAuiManager *manager);
  ~RaDEvor() override;

  /* Scrolls one axis by a step of the step table (scroll.cpp); ScrollEx
   * counts a vertical amount from the top of the current page. */
  void Scroll(int32_t horizontal, int32_t step, int32_t amount);
  void ScrollEx(int32_t horizontal, int32_t step, int32_t amount);
  /* The caret rectangle: moved to (x, y, w, h), or shifted by (dx, dy)
   * (mode 0), placed at (dx, dy) (mode 1), with height mode (mode > 1). */
  void MoveCaret(int32_t x, int32_t y, int32_t width, int32_t height);
  void ShiftCaret(int32_t dx, int32_t dy, int32_t mode);
  /* Shows the page and pointer position in the status bar; the page under
   * (x, y), or -1 (ops.cpp). */
  int32_t PageAtPoint(int32_t *x, int32_t *y, int relative);
  /* The geometry, fetched on first use. */
  DVINFO *Geometry();

  int32_t edit_mode = 0;
  int32_t mouse_x = 0, mouse_y = 0;
  wxOverlay overlay;
  wxAuiManager *manager = nullptr;
  int32_t wheel_rest = 0;
  DVINFO *geometry = nullptr;
  PageCaret_Struct caret = {};

  void OnKeyDown(wxKeyEvent &event);
  void OnKeyUp(wxKeyEvent &event);
  void OnChar(wxKeyEvent &event);
  void OnMouseWheel(wxMouseEvent &event);
  void OnMouseEvent(wxMouseEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnPaint(wxPaintEvent &event);
  void OnEraseBackground(wxEraseEvent &event);
  void OnScroll(wxScrollWinEvent &event);
  void OnFocus(wxFocusEvent &event);

 private:
  wxDECLARE_DYNAMIC_CLASS(RaDEvor);
  wxDECLARE_EVENT_TABLE();
};

/* The page view, or null while there is none. */
RaDEvor *RaDEvor_View(void);
/* 1 when the current document changed on disk and was reloaded. */
int Check_Update(void);
/* The next (direction > 0) or previous page in continuous layout; 1 when
 * the current page changed. */
int DVI_NextPage(int32_t direction);

/* Zoom and scrolling (scroll.cpp). */
void Set_Zoom(float zoom);
void DVI_setzoomfactor(float zoom);
void Recompute_Zoom(int32_t first, int32_t mode);
int Window_Focus(tagPOINT *point);
void SetScrollRanges(tagPOINT *focus);
int Jump_To(int32_t page, int32_t top);
void DVIScrollUpdateBars(DVINFO *geometry);
void DVI_UpdateScroll(void);
void DVIUpdate(void);
void DVIRefreshRect(DVINFO *geometry, int32_t x, int32_t y, int32_t width, int32_t height);

/* The operator module (ops.cpp). */
extern const XPS_Module_Struct XPS_RaDEvor;
int PSView_Init(void);
/* Runs an "html:<a ...>" anchor's target (a copy of the text is read). */
int Execute_Hyper_Command(const char *text);

/* Joins the page view to the program: its factory and the shell's calls
 * into it among the document windows, the edit shell's page-cache and
 * refresh calls, the navigation's page-view members and the graphics
 * module's page-size hook. The shell gives the navigation its own members. */
void RaDEvor_Install(void);

#endif
