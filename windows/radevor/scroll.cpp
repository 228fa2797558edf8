// Zoom and scrolling of the page view: the zoom within the limits that
// keep a page bitmap inside the cache budget, fits to the window, jumps,
// the scroll bars from the geometry, and scrolling by keys, bars and the
// wheel. One vertical range runs over the whole document: scrolling past
// a page's end turns to the next page.
#include <limits.h>
#include <math.h>
#include <stdio.h>

#include "dvi.h"
#include "dvinfo.h"
#include "findel.h"
#include "gstate.h"
#include "navigation.h"
#include "pageview.h"
#include "window_shell.h"
#include "radevor.h"
#include "xrt.h"

namespace {

int32_t clamp(int64_t v, int64_t lo, int64_t hi) {
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : (int32_t)v);
}

int32_t trunc_int(double v) {
  if (!(v == v)) return 0;
  return v >= INT_MAX ? INT_MAX : (v <= INT_MIN ? INT_MIN : (int32_t)v);
}

// The move a scroll step adds to the position p (s: the client extent).
int64_t step_move(int32_t step, int32_t amount, int32_t p, int32_t maximum, int32_t s) {
  switch (step) {
    case 0: return (int64_t)amount - p;
    case 1: return s / 16 + 1;
    case -1: return (-s) / 16 + 1;
    case 2: return amount == 0 ? s / 2 + 1 : s - s / 5;
    case -2: return amount == 0 ? (-s) / 2 + 1 : s / 5 - s;
    case 3: return (int64_t)maximum - p;
    case -3: return -(int64_t)p;
    case 4: return 8 * (int64_t)amount;
    case -4: return -8 * (int64_t)amount;
    case 5: return amount;  // pixels
    case -5: return -(int64_t)amount;
    default: return 0;
  }
}

void set_page(int32_t page, const char *who) {
  dvinfo.page = page;
  if (dvi) dvi->current_page = page;
  New_Page(who);
}

// The row of pages that shows page p: pairs of two pages start at the
// second page (the first stands alone, on the right, as in a book).
int32_t row_of(int32_t p) { return (p + dvinfo.extra_pages) / (dvinfo.extra_pages + 1); }

// The vertical position t on the whole document: its page and place. A
// page in the row reached stays the page shown.
void place_vertically(int32_t t) {
  int32_t h = dvinfo.slide_height > 0 ? dvinfo.slide_height : 1;
  int32_t row = t / h, page = (dvinfo.extra_pages + 1) * row;
  if (row_of(dvinfo.page) == row) page = dvinfo.page;
  dvinfo.slide_y = t % h;
  if (page != dvinfo.page) set_page(page, "RaDEvor::Scroll");
}

}  // namespace

// The zoom reaches eight times the one the editor starts at (144 dpi); a
// page larger than the cache's budget is drawn straight into the window,
// so the budget does not bound it. A page stays at most 32000 pixels wide.
const double kZoomMax = 8.0;

void Set_Zoom(float z) {
  if (!isfinite(z)) z = dvinfo.zoom;
  double ppp = dvinfo.pixels_per_point;
  double limit = ppp * PS_PageWidth > 0 ? 32000.0 / (ppp * PS_PageWidth) : kZoomMax;
  float max = (float)(limit < kZoomMax ? limit : kZoomMax), zoom = z;
  if (zoom > max) zoom = max;
  if (zoom < 0.025f) zoom = 0.025f;
  char text[120];
  if (zoom == z)
    snprintf(text, sizeof text, "%f", zoom);
  else
    snprintf(text, sizeof text, "%f (%f truncated by %f..%f)", zoom, z, 0.025, max);
  message("Set New Zoom Factor: ", text);
  dvinfo.zoom = zoom;
  DVINFO_UpdatePageSize();
  if (dvi) dvi->zoom = zoom;
}

int Window_Focus(tagPOINT *point) {
  const DVINFO &d = dvinfo;
  point->x = trunc_int((d.slide_x - d.margin + d.window_width / 2) / (double)d.zoom);
  point->y = trunc_int((d.slide_y - d.margin + d.window_height / 2) / (double)d.zoom);
  return 1;
}

void DVI_setzoomfactor(float zoom) {
  tagPOINT f;
  Window_Focus(&f);
  Set_Zoom(zoom);
  DVINFO &d = dvinfo;
  d.slide_x = clamp((int64_t)trunc_int(f.x * (double)d.zoom) - d.window_width / 2 + d.margin,
                    INT_MIN, INT_MAX);
  d.slide_y = clamp((int64_t)trunc_int((double)d.zoom * f.y) - d.window_height / 2 + d.margin,
                    INT_MIN, INT_MAX);
  DVIScrollUpdateBars(&dvinfo);
  DVIRefreshRect(&dvinfo, 0, 0, 0, 0);
}

void Recompute_Zoom(int32_t, int32_t mode) {
  tagPOINT f;
  Window_Focus(&f);
  DVINFO &d = dvinfo;
  double ppp = d.pixels_per_point;
  double width = ((d.window_width - 2.0 * d.margin) - d.extra_pages * (double)d.page_gap) /
                 (d.extra_pages + 1) / (ppp * PS_PageWidth);
  double height = (d.window_height - 2.0 * d.margin) / (ppp * PS_PageHeight);
  Set_Zoom((float)(mode == 1 ? width : (mode == 2 ? height : (width < height ? width : height))));
  // The window's centre stays: its page pixels at zoom 1 as device units.
  tagPOINT focus = {trunc_int(f.x / ppp * d.units_per_point), trunc_int(f.y / ppp * d.units_per_point)};
  SetScrollRanges(&focus);
  DVIRefreshRect(&dvinfo, 0, 0, 0, 0);
}

void SetScrollRanges(tagPOINT *focus) {
  DVINFO &d = dvinfo;
  bool grows = dvi && dvi->engine && DVINav_EngineState() != 0;
  int64_t maxY = d.slide_height;
  if (!d.continuous || !dvi) maxY -= d.window_height;
  int64_t maxX = (int64_t)d.slide_width - d.window_width;
  int64_t y = d.slide_y;
  char text[120];
  if (!focus) {
    y = y < 0 ? 0 : (y > maxY ? maxY : y);
  } else {
    y = trunc_int(focus->y * (double)d.page_height / (d.units_per_point * PS_PageHeight)) -
        d.window_height / 2;
    snprintf(text, sizeof text, "%d %ld, %d < %d ", (int)focus->y, (long)y, (int)y, (int)maxY);
    message("Y Refocus: ", text);
    if (d.continuous && dvi) {
      if (y > maxY && (grows || d.page + 1 < dvi->pages)) {
        message("WARNING: ", "Adjust focus to next page");
        y = y - maxY - 3;
        set_page(d.page + 1, "SetScrollRanges");
      } else if (y < 0 && d.page > 0) {
        message("WARNING: ", "Adjust focus to previous page");
        y = y + 3 + maxY;
        set_page(d.page - 1, "SetScrollRanges");
      }
    }
    if (y < 0) y = 0;
    if (y > maxY) y = maxY;
  }
  d.slide_y = clamp(y, INT_MIN, INT_MAX);
  int64_t x = d.slide_x;
  if (focus) {
    x = trunc_int(d.page_width * (double)focus->x / (d.units_per_point * PS_PageWidth)) -
        d.window_width / 2;
    snprintf(text, sizeof text, "%d %ld, %d < %d", (int)focus->x, (long)x, (int)x, (int)maxX);
    message("X Refocus: ", text);
  }
  d.slide_x = x < 0 ? 0 : clamp(x < maxX ? x : maxX, INT_MIN, INT_MAX);
  DVIScrollUpdateBars(&dvinfo);
}

int Jump_To(int32_t page, int32_t top) {
  char text[64];
  snprintf(text, sizeof text, "Page=%d, Top=%d", (int)page, (int)top);
  message("Jumps to: ", text);
  set_page(page, "Jump_To");
  dvinfo.slide_y = trunc_int(top * (double)dvinfo.pixels_per_point * dvinfo.zoom);
  DVIScrollUpdateBars(&dvinfo);
  return 0;
}

void DVIScrollUpdateBars(DVINFO *) {
  RaDEvor *view = RaDEvor_View();
  if (!view) return;
  DVINFO_AdjustSlide();
  DVINFO &d = dvinfo;
  char text[160];
  snprintf(text, sizeof text, "Window=%d x %d, Slide = %d x %d, Page= %d x %d", (int)d.window_width,
           (int)d.window_height, (int)d.slide_width, (int)d.slide_height, (int)d.page_width,
           (int)d.page_height);
  KRVMessage("INFO: DVIScrollUpdateBars - ", text, 2);
  int32_t wh = d.window_height > 0 ? d.window_height : 0, ww = d.window_width > 0 ? d.window_width : 0;
  if (dvi) {
    // One slide height a row of extra pages + 1, as Scroll maps it back;
    // one page at a time, the last row's top can reach the window's top.
    int64_t rows = dvi->pages > 0 ? (int64_t)row_of(dvi->pages - 1) + 1 : 0;
    int64_t range = rows * d.slide_height + Scroll_Step;
    if (!d.continuous && rows > 0 && range < (rows - 1) * d.slide_height + wh)
      range = (rows - 1) * d.slide_height + wh;
    int64_t position = (int64_t)d.slide_height * row_of(d.page) + d.slide_y;
    view->SetScrollbar(wxVERTICAL, clamp(position, 0, INT_MAX), wh,
                       wh < range ? clamp(range, 0, INT_MAX) : wh + 1, true);
  } else {
    view->SetScrollbar(wxVERTICAL, clamp(d.slide_y, 0, INT_MAX), wh,
                       clamp((int64_t)wh + d.slide_height - 2 * d.margin, 0, INT_MAX), true);
    if (d.slide_y > 0) d.slide_y = view->GetScrollPos(wxVERTICAL);
  }
  view->SetScrollbar(wxHORIZONTAL, clamp(d.slide_x, 0, INT_MAX), ww,
                     clamp(d.slide_width, 0, INT_MAX), true);
  if (d.slide_x >= 1) d.slide_x = view->GetScrollPos(wxHORIZONTAL);
}

void DVI_UpdateScroll(void) { DVIScrollUpdateBars(&dvinfo); }

void DVIUpdate(void) {
  if (RaDEvor *view = RaDEvor_View()) view->Update();
}

void DVIRefreshRect(DVINFO *, int32_t x, int32_t y, int32_t width, int32_t height) {
  RaDEvor *view = RaDEvor_View();
  if (!view) return;
  if (width == 0 && height == 0)
    view->Refresh(false);
  else
    view->RefreshRect(wxRect(x, y, width, height), false);
}

void RaDEvor::Scroll(int32_t horizontal, int32_t step, int32_t amount) {
  int orient = horizontal ? wxHORIZONTAL : wxVERTICAL;
  int32_t thumb = GetScrollThumb(orient), maximum = GetScrollRange(orient) - thumb;
  int32_t p = GetScrollPos(orient);
  int cw = 0, ch = 0;
  GetClientSize(&cw, &ch);
  int64_t move = step_move(step, amount, p, maximum, horizontal ? cw : ch);
  DVINFO &d = dvinfo;
  if (horizontal) {
    if (d.slide_width <= cw) return;
    int32_t to = clamp(p + move, 0, maximum > 0 ? maximum : 0), delta = to - p;
    if (delta) {
      Shift_Stop_Points(-delta, 0);
      ShiftCaret(-delta, 0, 0);
      ScrollWindow(-delta, 0);
      SetScrollPos(orient, to, true);
      d.slide_x = to;
    } else if (step == 0) {
      d.slide_x = p;
      Refresh(true);
    }
    return;
  }
  if (move != 0 && maximum > 1) {
    int32_t to = clamp(p + move, 0, maximum), delta = to - p;
    if (delta) {
      Shift_Stop_Points(0, -delta);
      ShiftCaret(0, -delta, 0);
      ScrollWindow(0, -delta);
      SetScrollPos(orient, to, true);
      place_vertically(to);
      return;
    }
  }
  if (step != 0) return;
  place_vertically(maximum <= 1 ? amount : p);
  Refresh(true);
}

void RaDEvor::ScrollEx(int32_t horizontal, int32_t step, int32_t amount) {
  if (!horizontal && Geometry())
    amount = clamp((int64_t)amount + (int64_t)dvinfo.page * dvinfo.slide_height, INT_MIN, INT_MAX);
  Scroll(horizontal, step, amount);
}

void RaDEvor::OnScroll(wxScrollWinEvent &event) {
  wxEventType t = event.GetEventType();
  int32_t step, amount = 0;
  if (t == wxEVT_SCROLLWIN_TOP) step = -3;
  else if (t == wxEVT_SCROLLWIN_BOTTOM) step = 3;
  else if (t == wxEVT_SCROLLWIN_LINEUP) step = -1;
  else if (t == wxEVT_SCROLLWIN_LINEDOWN) step = 1;
  else if (t == wxEVT_SCROLLWIN_PAGEUP) step = -2;
  else if (t == wxEVT_SCROLLWIN_PAGEDOWN) step = 2;
  else if (t == wxEVT_SCROLLWIN_THUMBTRACK || t == wxEVT_SCROLLWIN_THUMBRELEASE) {
    step = 0;
    amount = event.GetPosition();
  } else {
    return;
  }
  Scroll(event.GetOrientation() == wxHORIZONTAL, step, amount);
}

void RaDEvor::OnMouseWheel(wxMouseEvent &event) {
  int axis = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL ? 1 : 0;
  if (event.ControlDown()) {
    Shell_Event(nullptr, "DVI_ZOOM", 3, axis, event.GetWheelRotation(), event.GetWheelDelta());
    return;
  }
  int delta = event.GetWheelDelta();
  if (delta == 0) return;
  wheel_rest += event.GetWheelRotation();
  int32_t q = wheel_rest / delta;
  if (q == 0) return;
  wheel_rest -= q * delta;
  if (event.IsPageScroll()) return;
  // A line is a line of text at the zoom shown (12 points), as the
  // toolkit scrolls text by lines.
  int64_t line = (int64_t)lround(12.0 * dvinfo.pixels_per_point * dvinfo.zoom);
  if (line < 8) line = 8;
  int64_t pixels = (int64_t)(q < 0 ? -q : q) * event.GetLinesPerAction() * line;
  int32_t amount = clamp(pixels, 0, INT_MAX);
  Scroll(axis, q < 0 ? 5 : -5, amount);
}
