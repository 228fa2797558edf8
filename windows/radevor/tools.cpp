// The page view's mouse: links, the caret on a click and the three drag
// tools (hand: drag-scroll across pages; text: select typeset text; track:
// zoom to, snapshot or measure a rectangle), the caret on a stop point,
// the selection marks and the selected text on the clipboard.
#include "tools.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include "draw.h"
#include "dvi.h"
#include "dvinav.h"
#include "dvinav_seams.h"
#include "dvinfo.h"
#include "edit.h"
#include "edit_shell.h"
#include "edit_text.h"
#include "findel.h"
#include "navigation.h"
#include "pagedraw.h"
#include "pageview.h"
#include "window_shell.h"
#include "radevor.h"
#include "radevor_seams.h"
#include "xrt.h"

// Mouse events become one of three drags, and the same data serves painting, the caret and the
// clipboard. RaDEvor_Mouse starts a tool on a button press, feeds it each drag event and ends it
// on release; a drag that went nowhere is posted as a click instead. Tool_Active keeps the tool
// under way between events: bit 1 text, bit 2 hand, bit 4 track. The text tool works on indices
// into StopPointsList and leaves its result in Sel, which the copying code reads. The track tool
// only invalidates areas of the view, and Paint_Track_Band draws the band when the repaint comes.
int32_t Tool_Active = 0;
TEXT_TOOL_INFO Text_Tool = {-1, -1, 0};
TRACK_TOOL_INFO Track_Tool = {};

namespace {

HAND_TOOL_INFO Hand_Tool = {};
// Set when the hand drag under way took the mouse: a drag where nothing
// can scroll scrolls nothing and ends as a plain right click.
bool Hand_Scrolls = false;
// The band the paint handler draws, and whether it is shown.
bool Band_Shown = false;

// Indexed by code point minus 0xFB00, so the order must stay that of U+FB00 to U+FB06. The last
// two, long s with t and plain st, both read "st".
const char *const UniLigatures[7] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void post_event(const char *name, int32_t mask, int32_t x, int32_t y) {
  Shell_Event(nullptr, name, 3, mask, x, y, 0);
}

// Both the cursor and the capture were set when the tool started. The capture may have been lost
// during the drag, and wxWidgets does not allow releasing one that is not held, hence the test.
void release(RaDEvor *view, const char *tool) {
  view->SetCursor(wxNullCursor);
  if (view->HasCapture())
    view->ReleaseMouse();
  else
    KRVMessage("WARNING: Window has no mouse capture at end of ", tool, 4);
}

void set_cursor(RaDEvor *view, wxCursor *cursor) {
  view->SetCursor(cursor ? *cursor : wxNullCursor);
}

// ---- Hand tool ----

int hand_start(RaDEvor *view, HAND_TOOL_INFO *h, int32_t x, int32_t y) {
  // Returns 0, with no cursor or capture taken, when neither direction has at least two pixels to
  // scroll. The caller keeps that answer in Hand_Scrolls and must not call hand_cont after a 0, as
  // the limits below are then not set.
  DVINFO *d = view->Geometry();
  if (!d) return 0;
  h->start_x = x;
  h->start_y = y;
  h->slide_x0 = d->slide_x;
  h->slide_x_min = 0;
  h->slide_x_max = d->slide_width - d->window_width > 1 ? d->slide_width - d->window_width : 0;
  h->slide_y0 = d->slide_y;
  h->slide_y_min = 0;
  h->slide_y_max = d->slide_height > 1 ? d->slide_height : 0;
  if (h->slide_x_max - h->slide_x_min < 2 && h->slide_y_max - h->slide_y_min < 2) return 0;
  // The slide limits are turned into limits for the pointer, which moves against the slide.
  // Pressed at x 300 with slide 100 and a largest slide of 400, the pointer may go from 0 to 400:
  // at 0 the slide is 400, at 400 it is 0.
  h->x_min = x + h->slide_x0 - h->slide_x_max;
  h->x_max = x + h->slide_x0 - h->slide_x_min;
  h->y_min = y + h->slide_y0 - h->slide_y_max;
  h->y_max = y + h->slide_y0 - h->slide_y_min;
  h->moved = 0;
  // A drag must get 5 pixels away from its start in x or y before it counts as moved, so a
  // slightly shaky right click stays a click.
  h->step = 5;
  set_cursor(view, Hand_Tool_Cursor);
  if (!view->HasCapture()) view->CaptureMouse();
  h->current_y = y;
  h->current_x = clamp(x, h->x_min, h->x_max);
  return 1;
}

// The slide is worked out from the start of the drag, not added up step by step, so a repeated
// call with the same point changes nothing. hand_cont turns pages by shifting slide_y0 underneath
// this sum.
void hand_slide(DVINFO *d, const HAND_TOOL_INFO *h, int32_t nx, int32_t ny) {
  d->slide_x = h->slide_x0 - nx + h->start_x;
  d->slide_y = h->slide_y0 - ny + h->start_y;
}

// Returns 1 while the drag goes on and 0 once it has ended and the mouse is released. Within a
// page the window's pixels are shifted; after a page turn the view is painted anew.
int hand_cont(RaDEvor *view, HAND_TOOL_INFO *h, int32_t x, int32_t y, int end) {
  DVINFO *d = view->Geometry();
  if (!d) return 0;
  int32_t nx = clamp(x, h->x_min, h->x_max), ny;
  bool flipped = false;
  if (!d->continuous || !dvi) {
    ny = clamp(y, h->y_min, h->y_max);
  } else {
    ny = y;
    // Crossing a limit turns the page and moves both limits and slide_y0 by one page with its gap,
    // so the drag goes on without a jump. With page_height 1000 the step is 1006: from slide_y0
    // 900 and start_y 500, a pointer at 390 would mean slide 1010; after the turn slide_y0 is -106
    // and the slide 4, the same place measured from the next page.
    int32_t step = d->page_height + 6;
    while (y < h->y_min && d->page + 1 < dvi->pages) {
      h->y_min -= step;
      h->y_max -= step;
      h->slide_y0 -= step;
      d->page++;
      dvi->current_page = d->page;
      New_Page("Hand_Tool++");
      flipped = true;
    }
    // Still below the limit here means that the last page is reached, so the pointer is held at
    // the limit.
    if (y < h->y_min) ny = std::max(y, h->y_min);
    while (h->y_max < ny && d->page >= 1) {
      h->y_min += step;
      h->y_max += step;
      h->slide_y0 += step;
      d->page--;
      dvi->current_page = d->page;
      New_Page("Hand_Tool--");
      flipped = true;
    }
    if (h->y_max < ny) ny = std::min(ny, h->y_max);
    // Shifting the window's pixels cannot show another page, so a turn repaints at once and the
    // shifting below is left out for this event.
    if (flipped) {
      hand_slide(d, h, nx, ny);
      DVIScrollUpdateBars(d);
      view->Refresh(false);
      view->Update();
    }
  }
  if (!flipped && (nx != h->current_x || ny != h->current_y)) {
    int32_t dx = nx - h->current_x, dy = ny - h->current_y;
    // Stop points and caret are in window coordinates, so they must move by the same amount as the
    // pixels that ScrollWindow shifts. Otherwise hit tests and the caret would be off the text
    // until the next full paint.
    Shift_Stop_Points(dx, dy);
    view->ShiftCaret(dx, dy, 0);
    view->ScrollWindow(dx, dy);
    if (abs(nx - h->start_x) >= h->step || abs(ny - h->start_y) >= h->step) h->moved = 1;
    hand_slide(d, h, nx, ny);
    DVIScrollUpdateBars(d);
    if (QuickDraw) view->Update();
  }
  h->current_x = nx;
  h->current_y = ny;
  if (!end) return 1;
  if (!QuickDraw) {
    hand_slide(d, h, nx, ny);
    DVIScrollUpdateBars(d);
    view->Refresh(false);
    view->Update();
  }
  release(view, "Hand_Tool");
  return 0;
}

// ---- Text tool ----

void select_range(int32_t a, int32_t b) {
  Refresh_Stop_Points(std::min(a, b), std::max(a, b));
}

// Drops the old selection first and repaints its range, even when no new one can start. A return
// of 0 means no stop point was found and no capture was taken; the caller then leaves the tool off
// and the release counts as a plain click.
int text_start(RaDEvor *view, TEXT_TOOL_INFO *t, int32_t x, int32_t y) {
  if (StopPointsCount <= 0 || !StopPointsList) return 0;
  t->ends_found = 0;
  if (Sel.active) {
    Sel.active = 0;
    select_range(Sel.start.stop, Sel.end.stop);
    Selection_Changed("Text_Tool");
  }
  t->anchor = Nearest_Stop_Point(x, y, 0);
  if (t->anchor < 0) return 0;
  set_cursor(view, Text_Tool_Cursor);
  if (!view->HasCapture()) view->CaptureMouse();
  t->current = t->anchor;
  return 1;
}

void source_of(Caret_Struct &end, int32_t index) {
  const StopPoint_Struct &p = StopPointsList[index];
  end.stop = index;
  end.file = p.file;
  end.line = p.line;
  end.column = p.column;
}

// The page selection carried into the source view's region.
void adjust_source(TEXT_TOOL_INFO *t) {
  _VIEW *v = View_Src;
  if (!v || !v->buffer) return;
  int32_t line = 0, col = 0;
  if (buf_searchLineCol(v->buffer, Sel.start.line - 1, Sel.start.column - 1, &line, &col)) {
    v->rstart.line = line;
    v->rstart.col = (int16_t)col;
    t->ends_found++;
  }
  if (buf_searchLineCol(v->buffer, Sel.end.line - 1, Sel.end.column - 1, &line, &col)) {
    v->rend.line = line;
    v->rend.col = (int16_t)col;
    t->ends_found++;
  }
  KRVMessage("Adjust Selection: ", "[Begin]", 1);
  // The region is widened only when both ends were found; with one, its other end is still that of
  // an earlier region. The columns go through 32-bit copies because the view keeps them in 16
  // bits.
  int32_t l1 = v->rstart.line, c1 = v->rstart.col, l2 = v->rend.line, c2 = v->rend.col;
  if (t->ends_found == 2 && buf_extend_selection(v->buffer, &l1, &c1, &l2, &c2)) {
    v->rstart.line = l1;
    v->rstart.col = (int16_t)c1;
    v->rend.line = l2;
    v->rend.col = (int16_t)c2;
  }
  KRVMessage("Adjust Selection: ", "[End]", 1);
}

// The anchor stays where the button went down and current follows the pointer. The caller compares
// the two after the last call to tell a selection from a click.
int text_cont(RaDEvor *view, TEXT_TOOL_INFO *t, int32_t x, int32_t y, int end) {
  int32_t k = Nearest_Stop_Point(x, y, 0);
  if (k >= 0 && k != t->current && t->anchor >= 0) {
    Sel.active = 1;
    Sel.start.stop = std::min(t->anchor, k);
    Sel.end.stop = std::max(t->anchor, k);
    // Only the points between the last and the new position change their mark. With the anchor at
    // 10, going from 20 back to 15 repaints 15 to 20.
    select_range(t->current, k);
    t->current = k;
  }
  if (!end) return 0;
  bool refused = false;
  // The viewer selects on the page only: its ends may come from any files.
  if (RaDEvor_Variant.source_selection && t->anchor >= 0 && t->anchor != t->current &&
      t->anchor < StopPointsCount &&
      t->current < StopPointsCount &&
      StopPointsList[t->anchor].file != StopPointsList[t->current].file) {
    char a[PATH_MAX] = "", b[PATH_MAX] = "";
    Get_Source_File(StopPointsList[t->anchor].file, a, sizeof a);
    Get_Source_File(StopPointsList[t->current].file, b, sizeof b);
    // Different file numbers may still name the same file, so the names decide, without regard to
    // case.
    if (strcasecmp(a, b) != 0) {
      message("WARNING: Selection among different files is disabled", "");
      Sel.active = 0;
      select_range(t->anchor, t->current);
      // Putting current back on the anchor makes the caller treat the refused selection as a
      // click. The repaint above has to come first, while current still holds the far end.
      t->current = t->anchor;
      refused = true;
    }
  }
  if (!refused && t->anchor >= 0 && t->anchor != t->current && t->current < StopPointsCount) {
    Sel.active = 1;
    source_of(Sel.start, std::min(t->anchor, t->current));
    source_of(Sel.end, std::max(t->anchor, t->current));
    SPoint2PCursor(&Sel.start);
    SPoint2PCursor(&Sel.end);
    if (RaDEvor_Variant.source_selection) adjust_source(t);
    Selection_Changed("Text_Tool");
  }
  release(view, "Text_Tool");
  _VIEW *v = View_Src;
  // With no end found the source region was not touched and its view needs no update. text_start
  // sets ends_found to zero, so a count from an earlier drag cannot get here.
  if (v && v->buffer && t->ends_found) {
    v->buffer->minline = v->buffer->lines;
    v->buffer->mincol = 0;
    v->prstart = {v->buffer->lines, 0};
    v->prend = {v->buffer->lines, 0};
    if (Edit_Shell.update) Edit_Shell.update(v);
  }
  return 1;
}

// ---- Track tool ----

wxRect band_rect(const TRACK_TOOL_INFO *t) {
  // Any drag direction gives a rectangle with sides of zero or more: from (50, 80) to (20, 100) it
  // is at (20, 80), 30 wide and 20 high.
  return wxRect(std::min(t->anchor_x, t->current_x), std::min(t->anchor_y, t->current_y),
                abs(t->current_x - t->anchor_x), abs(t->current_y - t->anchor_y));
}

// Where the measure label goes beside the pointer: the offset (dx, dy).
int32_t label_offset(int32_t client, int32_t at, int32_t extent) {
  // The 13 is the usual offset of 5 plus the 8 that the label's box adds to its text. In a client
  // width of 800, a pointer at 780 with a text 100 wide gets -83, so the box starts at 697. A
  // captured pointer can also lie left of or above the window: at -20 the offset is 20 and the box
  // starts at 0.
  if (client < at + 13 + extent) return 5 - (at + 8 + extent - client);
  return at + 5 < 0 ? -at : 5;
}

// The pixels the band and its label cover, for invalidation.
wxRect band_area(const TRACK_TOOL_INFO *t) {
  wxRect r = band_rect(t).Inflate(3);
  if (t->mode == 2) {
    // Generous: the label's text extent is only known while painting.
    r.Union(wxRect(t->current_x - 400, t->current_y - 80, 800, 160));
  }
  return r;
}

// Nothing is drawn here. The area shown last is invalidated to wipe the old band, then the new
// one, and the static rectangle must keep exactly what was last invalidated or traces of the band
// would stay on the page.
void draw_select(RaDEvor *view, TRACK_TOOL_INFO *t, int draw) {
  static wxRect shown;
  if (!shown.IsEmpty()) view->RefreshRect(shown, false);
  Band_Shown = draw && (t->current_x != t->anchor_x || t->current_y != t->anchor_y);
  shown = Band_Shown ? band_area(t) : wxRect();
  if (Band_Shown) view->RefreshRect(shown, false);
}

// The mode must be set before this call, since the cursor and the band's area depend on it. The
// client size is kept for placing the label and for the zoom factor.
int track_start(RaDEvor *view, TRACK_TOOL_INFO *t, int32_t x, int32_t y) {
  view->GetClientSize(&t->client_width, &t->client_height);
  t->anchor_x = t->current_x = x;
  t->anchor_y = t->current_y = y;
  draw_select(view, t, 1);
  if (!view->HasCapture()) view->CaptureMouse();
  wxCursor *c = t->mode == 1 ? Snap_Tool_Cursor : (t->mode == 2 ? Measure_Tool_Cursor : (t->mode == 0 ? Zoom_Tool_Cursor : Error_Cursor));
  set_cursor(view, c);
  return 1;
}

int track_cont(RaDEvor *view, TRACK_TOOL_INFO *t, int32_t x, int32_t y, int end) {
  t->current_x = x;
  t->current_y = y;
  if (!end) {
    draw_select(view, t, 1);
    return 0;
  }
  // The band is hidden before the mode's action: the caller clears the tool's bit only afterwards,
  // so until then Band_Shown alone keeps a repaint from drawing it.
  draw_select(view, t, 0);
  release(view, "Track_Tool");
  // Under 5 pixels in either direction is no rectangle, so 300 by 3 is dropped too. Moving the
  // current corner back to the anchor is what collapsed() looks for, and the caller then posts a
  // click.
  if (abs(t->current_x - t->anchor_x) < 5 || abs(t->current_y - t->anchor_y) < 5) {
    t->current_x = t->anchor_x;
    t->current_y = t->anchor_y;
    return 0;
  }
  if (t->mode == 0) Fit_Selection_To_Window(view, t);
  if (t->mode == 1) Copy_SelectedGraphics_To_Clipboard(view, t);
  return 1;
}

bool collapsed(const TRACK_TOOL_INFO *t) {
  return t->anchor_x == t->current_x && t->anchor_y == t->current_y;
}

// The kind of the link under (x, y) and its special's whole text: a
// target may be longer than any buffer fixed here.
int32_t link_at(int32_t x, int32_t y, std::string *text) {
  // A text that fills the buffer may have been cut, so it is fetched again with twice the room:
  // 255 characters in 256 bytes lead to a second call with 512. The doubling stops at 16 MiB.
  std::vector<char> buf(256);
  int32_t kind = InHyperLink(x, y, buf.data(), (int)buf.size());
  while (kind && strlen(buf.data()) + 1 >= buf.size() && buf.size() < (1u << 24)) {
    buf.resize(buf.size() * 2);
    kind = InHyperLink(x, y, buf.data(), (int)buf.size());
  }
  text->assign(buf.data());
  return kind;
}

void start_track(RaDEvor *view, int32_t mode, int32_t x, int32_t y) {
  Track_Tool.mode = mode;
  track_start(view, &Track_Tool, x, y);
  Tool_Active |= 4;
}

}  // namespace

// Plain left selects text and plain right scrolls. Ctrl or Alt alone makes a snapshot with the
// left button and a zoom with the right; both together measure with either, as does Shift with the
// left.
void RaDEvor_Mouse(RaDEvor *view, wxMouseEvent &event) {
  int32_t x = event.GetX(), y = event.GetY();
  // On macOS wxWidgets reports the Command key as ControlDown and the real Ctrl key as
  // RawControlDown; either one counts here.
  bool ctrl = event.ControlDown() || event.RawControlDown(), alt = event.AltDown();
  int32_t mask = (ctrl ? 1 : 0) | (alt ? 2 : 0) | (event.ShiftDown() ? 4 : 0);
  bool down = event.LeftIsDown() || event.MiddleIsDown() || event.RightIsDown() ||
              event.Aux1IsDown() || event.Aux2IsDown();
  std::string text;
  if (event.Moving() || (event.Dragging() && !down)) {
    int32_t kind = link_at(x, y, &text);
    if (kind == 0)
      view->SetCursor(wxNullCursor);
    else
      set_cursor(view, kind == 2 || kind == 4 || kind == 5 ? Finger_Cursor : Info_Cursor);
    if (!text.empty() && kind != 0) WindowShell.SetBarText(1000, 305, (const uint8_t *)text.data(), (int)text.size(), 0);
    if (!event.ShiftDown()) {
      view->mouse_x = x;
      view->mouse_y = y;
    }
    int32_t px = x, py = y;
    view->PageAtPoint(&px, &py, event.ShiftDown());
  } else if (event.LeftDown()) {
    // Outside edit mode a link takes the press and no tool starts, so the release that follows is
    // posted as a plain DVI_LBUTTONUP.
    if (!view->edit_mode && link_at(x, y, &text) != 0) {
      Execute_Hyper_Command(text.c_str());
    } else {
      DVI_Mouse(x, y);
      if (!ctrl && !alt) {
        if (event.ShiftDown())
          start_track(view, 2, x, y);
        else if (text_start(view, &Text_Tool, x, y))
          Tool_Active |= 1;
      } else {
        start_track(view, ctrl && alt ? 2 : 1, x, y);
      }
    }
  } else if (event.RightDown()) {
    SaveHyperLink(x, y);
    DVI_Mouse(x, y);
    if (!ctrl && !alt) {
      Hand_Scrolls = hand_start(view, &Hand_Tool, x, y) != 0;
      // The bit is set even when nothing can scroll. Without it the release would take the other
      // branch and be posted as DVI_MBUTTONUP.
      Tool_Active |= 2;
    } else {
      start_track(view, ctrl && alt ? 2 : 0, x, y);
    }
  } else if (event.Dragging()) {
    if (Tool_Active & 1)
      text_cont(view, &Text_Tool, x, y, 0);
    else if (Tool_Active & 2) {
      if (Hand_Scrolls) hand_cont(view, &Hand_Tool, x, y, 0);
    } else if (Tool_Active & 4)
      track_cont(view, &Track_Tool, x, y, 0);
  } else if (event.LeftUp()) {
    if (Tool_Active & 1) {
      text_cont(view, &Text_Tool, x, y, 1);
      Tool_Active &= ~1;
      if (Text_Tool.anchor == Text_Tool.current) post_event("DVI_LBUTTONUP", mask, x, y);
    } else if (Tool_Active & 4) {
      track_cont(view, &Track_Tool, x, y, 1);
      Tool_Active &= ~4;
      if (collapsed(&Track_Tool)) post_event("DVI_LBUTTONUP", mask, x, y);
    } else {
      post_event("DVI_LBUTTONUP", mask, x, y);
    }
  } else if (event.RightUp()) {
    if (Tool_Active & 2) {
      Tool_Active &= ~2;
      bool moved = false;
      // Hand_Tool.moved is read only for a drag that did scroll, because a refused hand_start
      // leaves the value of an earlier drag in it.
      if (Hand_Scrolls) {
        hand_cont(view, &Hand_Tool, x, y, 1);
        moved = Hand_Tool.moved != 0;
      }
      Hand_Scrolls = false;
      if (!moved) post_event("DVI_RBUTTONUP", mask, x, y);
    } else {
      bool send = true;
      if (Tool_Active & 4) {
        track_cont(view, &Track_Tool, x, y, 1);
        Tool_Active &= ~4;
        send = collapsed(&Track_Tool);
      }
      if (send) post_event("DVI_MBUTTONUP", mask, x, y);
    }
  }
  if (Change_Focus_On_Click) event.Skip();
}

void Paint_Track_Band(wxDC &dc) {
  if (!Band_Shown || !(Tool_Active & 4)) return;
  const TRACK_TOOL_INFO *t = &Track_Tool;
  wxRect r = band_rect(t);
  if (r.width == 0 && r.height == 0) return;
  uint32_t sel = Default_Selection_Color();
  switch (t->mode) {
    case 0:
      dc.SetPen(wxPen(*wxRED, 2, wxPENSTYLE_SHORT_DASH));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      break;
    case 1:
      dc.SetPen(*wxGREY_PEN);
      dc.SetBrush(wxBrush(wxColour(sel & 255, sel >> 8 & 255, sel >> 16 & 255, 100)));
      break;
    case 2:
      dc.SetPen(wxPen(*wxRED, 1, wxPENSTYLE_LONG_DASH));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      break;
    default: break;
  }
  dc.DrawRectangle(r);
  if (t->mode != 2) return;
  char text[128];
  RectInfo(text, sizeof text, r.width, r.height);
  wxCoord w = 0, h = 0;
  dc.GetTextExtent(text, &w, &h);
  int32_t dx = label_offset(t->client_width, t->current_x, w);
  int32_t dy = label_offset(t->client_height, t->current_y, h);
  dc.SetPen(wxPen(*wxLIGHT_GREY, 2));
  dc.DrawLine(t->current_x, t->current_y, t->current_x + dx, t->current_y + dy);
  uint32_t back = iColor(8);
  dc.SetPen(wxPen(*wxLIGHT_GREY, 1));
  dc.SetBrush(wxBrush(wxColour(back & 255, back >> 8 & 255, back >> 16 & 255)));
  dc.DrawRectangle(t->current_x + dx, t->current_y + dy, w + 8, h + 8);
  dc.DrawText(text, t->current_x + dx + 4, t->current_y + dy + 4);
}

// Pixels become points by the scale of the first drawn page, then inches, then the chosen unit. A
// page 612 points wide drawn over 1224 pixels has 0.5 points per pixel, so 144 pixels are 72
// points or one inch, 25.4 at 25.4 units per inch. The finer the scale, the more decimals are
// shown.
int RectInfo(char *out, size_t size, int32_t w, int32_t h) {
  if (!out || size == 0) return 0;
  const DrawnPage_Struct &p = DrawnPage[0];
  double pw = p.x1 - p.x0, ph = p.y1 - p.y0;
  if (DrawnPageCount <= 0 || pw <= 0 || ph <= 0) {
    out[0] = 0;
    return 0;
  }
  double per_inch = MeasureUnit.per_inch;
  double width = w * p.width / pw / 72.0 * per_inch, height = h * p.height / ph / 72.0 * per_inch;
  double r = p.width / pw;
  const char *format = r <= 0.05 ? "%4.2f x %4.2f %s" : (r <= 0.5 ? "%4.1f x %4.1f %s" : "%4.0f x %4.0f %s");
  int n = snprintf(out, size, format, width, height, MeasureUnit.name);
  // snprintf returns the length the full text would need, so a cut text is reported by what really
  // stands in the buffer.
  return n < 0 ? 0 : std::min(n, (int)size - 1);
}

void Fit_Selection_To_Window(RaDEvor *view, const TRACK_TOOL_INFO *t) {
  DVINFO *d = view->Geometry();
  wxRect r = band_rect(t);
  if (!d || r.width <= 0 || r.height <= 0) return;
  // The smaller ratio lets the whole rectangle fit: 200 by 100 in a client area of 800 by 600
  // gives 4, not 6. The limit of 44 is on this one step, not on the resulting zoom.
  double f = std::min((double)t->client_width / r.width, (double)t->client_height / r.height);
  f = std::min(f, 44.0);
  d->zoom = (float)(d->zoom * f);
  int32_t m = d->margin;
  // The rectangle's centre is scaled about the margin, which does not grow with the zoom, and then
  // put in the middle of the window. With margin 10, slide 0, a rectangle at 110 that is 200 wide,
  // factor 4 and a window of 800, this is 10 + 4 * 200 - 400 = 410.
  d->slide_x = m + (int32_t)(f * (r.x + r.width / 2 + d->slide_x - m)) - d->window_width / 2;
  d->slide_y = m + (int32_t)(f * (r.y + d->slide_y + r.height / 2 - m)) - d->window_height / 2;
  DVINFO_UpdatePageSize();
  New_Page("Fit_Selection_To_Window");
  DVIScrollUpdateBars(d);
  view->Refresh(false);
}

// Moves the caret to Cur.stop, or returns 0 when that is no valid index. A scroll of 1 moves the
// page just enough to show the caret with 8 pixels to spare; 2 or more brings the page's text into
// view from its top.
int SetSPCaret(RaDEvor *view, int32_t scroll) {
  if (Cur.stop < 0 || StopPointsCount <= 0 || !StopPointsList || Cur.stop >= StopPointsCount) return 0;
  DVINFO *d = view->Geometry();
  const StopPoint_Struct &p = StopPointsList[Cur.stop];
  int32_t x = p.pos.x, y = p.pos.y, h = p.height, bottom = y + h / 3;
  int32_t H = d ? d->window_height : 0, Y = d ? d->slide_y : 0;
  if (d && scroll == 1) {
    if (y - h - 8 < 0) {
      message("Set_SP_Caret: ", "Move Up");
      view->ScrollEx(0, 0, std::max(0, Y + y - h - 8));
    } else if (H <= bottom + 8) {
      message("Set_SP_Caret: ", "Move Down");
      view->ScrollEx(0, 0, Y + bottom - H + 8);
    }
  } else if (d && scroll >= 2) {
    int32_t top = y - h;
    for (int32_t i = 0; i < StopPointsCount; i++)
      top = std::min(top, StopPointsList[i].pos.y - (int32_t)StopPointsList[i].height);
    // If everything from the topmost stop point down to the caret fits, that top is put 16 pixels
    // below the window's edge; otherwise the caret's line goes to the bottom.
    view->ScrollEx(0, 0, H < bottom - top + 16 ? Y + bottom - H + 8 : Y + top - 16);
  }
  // Scrolling may have moved the stop points.
  const StopPoint_Struct &q = StopPointsList[Cur.stop];
  view->MoveCaret(q.pos.x - 1, q.pos.y - q.height, 2, q.height * 4 / 3);
  (void)x;
  return 1;
}

// Both ends are included here, while Mark_Stop_Points and SelectedText stop before their end. One
// rectangle covers the whole range, reaching a pixel above and below the glyphs just as the marks
// do.
void Refresh_Stop_Points(int32_t first, int32_t last) {
  if (!StopPointsList || StopPointsCount <= 0) return;
  first = std::max(first, 0);
  last = std::min(last, StopPointsCount - 1);
  if (first > last) return;
  int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
  for (int32_t i = first; i <= last; i++) {
    const StopPoint_Struct &p = StopPointsList[i];
    left = std::min(left, p.pos.x);
    right = std::max(right, p.pos.x);
    top = std::min(top, p.pos.y - (int32_t)p.height - 1);
    bottom = std::max(bottom, p.pos.y + 1);
  }
  // The mark of the last point reaches its neighbour: a little to spare.
  if (RaDEvor *v = RaDEvor_View()) v->RefreshRect(wxRect(left, top, right - left + 16, bottom - top + 2), false);
  char text[128];
  snprintf(text, sizeof text, "(iFirst=%d, iLast=%d) -> %d-%d x %d-%d;", (int)first, (int)last,
           (int)left, (int)right, (int)top, (int)bottom);
  KRVMessage("INFO: RaDEvor::Refresh_Stop_Points", text, 2);
}

// Exclusive or of the two colours, with the top byte dropped: 0x202020 and 0xFFFFFF give 0xDFDFDF.
// Red is in the lowest byte for the code that takes it apart.
uint32_t Default_Selection_Color(void) { return (iColor(7) ^ iColor(8)) & 0xFFFFFF; }

void Mark_Stop_Points(DrawContext *ctx, int32_t from, int32_t to) {
  if (!ctx || !StopPointsList) return;
  from = std::max(from, 0);
  to = std::min(to, StopPointsCount);
  uint32_t c = Default_Selection_Color();
  Draw_Save(ctx);
  Draw_SetColorAlpha(ctx, (c & 255) / 255.0, (c >> 8 & 255) / 255.0, (c >> 16 & 255) / 255.0, 100 / 255.0);
  bool pending = false;
  int32_t px = 0, py = 0, pw = 0, ph = 0;
  auto flush = [&]() {
    if (!pending) return;
    Draw_NewPath(ctx);
    Draw_MoveTo(ctx, px, py);
    Draw_LineTo(ctx, px + pw, py);
    Draw_LineTo(ctx, px + pw, py + ph);
    Draw_LineTo(ctx, px, py + ph);
    Draw_ClosePath(ctx);
    Draw_Fill(ctx, 0);
    pending = false;
  };
  for (int32_t i = from; i < to; i++) {
    const StopPoint_Struct &p = StopPointsList[i];
    // The record after the list is the run's end marker.
    const StopPoint_Struct &n = StopPointsList[i + 1];
    bool box = false;
    // A point's box reaches to the next point's x. On the same baseline this holds for the end of
    // a run too, so the gaps between words are marked as well.
    if (n.pos.x > p.pos.x && n.pos.y == p.pos.y) {
      box = true;
    } else {
      flush();
      // On another baseline a box is drawn only when the two heights overlap and the next point
      // lies to the right, as with a superscript: baseline 200, height 10 and next 196, height 7
      // overlap. A step to a new line back at the left gets none.
      box = p.code != STOP_END && n.pos.y - n.height <= p.pos.y && p.pos.y - p.height <= n.pos.y &&
            n.pos.x > p.pos.x;
    }
    if (!box) continue;
    int32_t bx = p.pos.x, by = p.pos.y - p.height - 1, bw = n.pos.x - p.pos.x, bh = p.height + 2;
    // Boxes that touch and share top and height grow into one: 100 to 106 and 106 to 113 are
    // filled once, 13 wide. Any other box first fills the pending one.
    if (pending && ph == bh && py == by && px + pw == bx) {
      pw += bw;
    } else {
      flush();
      px = bx, py = by, pw = bw, ph = bh;
      pending = true;
    }
  }
  flush();
  Draw_Restore(ctx);
}

// Returns the length of the whole text whatever the size of out, so a first call with a null
// buffer measures it. A smaller buffer gets the text cut at a byte, which may fall inside a UTF-8
// character.
size_t SelectedText(int32_t from, int32_t to, char *out, size_t size) {
  std::string s;
  from = std::max(from, 0);
  to = std::min(to, StopPointsCount);
  for (int32_t i = from; StopPointsList && i < to; i++) {
    const StopPoint_Struct &p = StopPointsList[i];
    if (p.code == STOP_END) {
      const StopPoint_Struct &n = StopPointsList[i + 1];
      // The next run is on the same line when its top is not below this baseline. After baseline
      // 200, a run at 214 with height 10 starts at 204 and gives a line break; with height 16 it
      // starts at 198 and gives a space.
      s += n.pos.y - n.height <= p.pos.y ? " " : "\r\n";
      continue;
    }
    if (p.code == STOP_ATOMIC) continue;
    uint32_t u = FontEnc2Unicode[p.code & 255];
    if (u >= 0xFB00 && u <= 0xFB06) {
      s += UniLigatures[u - 0xFB00];
    } else if (u < 0x80) {
      s += (char)u;
    } else if (u < 0x800) {
      // UTF-8 by hand: 0xE9 becomes C3 A9 here, and 0x2013 becomes E2 80 93 in the three-byte form
      // below, which reaches to U+FFFF.
      s += (char)(0xC0 | u >> 6);
      s += (char)(0x80 | (u & 63));
    } else {
      s += (char)(0xE0 | u >> 12);
      s += (char)(0x80 | (u >> 6 & 63));
      s += (char)(0x80 | (u & 63));
    }
  }
  if (out && size) {
    size_t n = std::min(s.size(), size - 1);
    memcpy(out, s.data(), n);
    out[n] = 0;
  }
  return s.size();
}

int Copy_SelectedText_To_Clipboard(void) {
  if (!Sel.active) return 0;
  size_t n = SelectedText(Sel.start.stop, Sel.end.stop, nullptr, 0);
  // The extra byte is for the terminating zero that the second call writes; it is cut off again
  // before the text goes to the clipboard.
  std::string text(n + 1, '\0');
  SelectedText(Sel.start.stop, Sel.end.stop, &text[0], text.size());
  text.resize(n);
  if (wxTheClipboard->Open()) {
    // The clipboard takes ownership of the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text.data(), text.size())));
    wxTheClipboard->Close();
  }
  return 1;
}

int Copy_SelectedGraphics_To_Clipboard(RaDEvor *view, const TRACK_TOOL_INFO *t) {
  wxRect r = band_rect(t);
  if (r.width < 1 || r.height < 1) return 0;
  DVINFO *d = view->Geometry();
  int32_t W = d ? d->window_width : 0, H = d ? d->window_height : 0;
  DrawContext *canvas = W > 0 && H > 0 ? Draw_CreateBitmap(W, H) : nullptr;
  // With the mouse captured, a drag can leave the window, so only the part inside the canvas is
  // kept.
  r.Intersect(wxRect(0, 0, W, H));
  if (!canvas || r.IsEmpty()) {
    if (canvas) Draw_Destroy(canvas);
    iMessageBox("Capturing Bitmap can't be created.\n Try to select more narrow area.",
                "Quillet - Snapshot Tool - Error", 0, 0, 2);
    return 0;
  }
  // The view's own rendering, from the page cache, not the screen's pixels.
  PageTarget target = {canvas, nullptr};
  Display_Paint(target, nullptr, nullptr);
  // The image is used after the canvas is destroyed, so it must hold its own pixels and be made
  // before that.
  wxImage image = Bitmap_Image(canvas, r.x, r.y, r.width, r.height);
  Draw_Destroy(canvas);
  if (!wxTheClipboard->Open()) {
    iMessageBox("Clipboard Locked by another application.\n Try again later.",
                "Quillet - Snapshot Tool - Error", 0, 0, 2);
    return 0;
  }
  wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(image)));
  wxTheClipboard->Close();
  iMessageBox("The selected area has been copied into the Clipboard.", "Quillet - Snapshot Tool", 0,
              0, 1);
  return 1;
}
