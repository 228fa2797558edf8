// The page view window: construction, its event table, the keys (caret
// moves and page edits in edit mode; the menus' keys, then scrolling, in
// view mode; PostScript events otherwise), size, focus and paint, the
// reload check, the caret rectangle and the page positions of stop points.
#include "radevor.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <utility>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include "draw.h"
#include "dvi.h"
#include "dvinfo.h"
#include "findel.h"
#include "fontmake.h"
#include "navigation.h"
#include "pagecache.h"
#include "pageview.h"
#include "window_shell.h"
#include "radevor_seams.h"
#include "tools.h"
#include "xrt.h"

// clang-format off
wxIMPLEMENT_DYNAMIC_CLASS(RaDEvor, wxWindow);
wxBEGIN_EVENT_TABLE(RaDEvor, wxWindow)
  EVT_KEY_DOWN(RaDEvor::OnKeyDown)
  EVT_KEY_UP(RaDEvor::OnKeyUp)
  EVT_CHAR(RaDEvor::OnChar)
  EVT_MOUSEWHEEL(RaDEvor::OnMouseWheel)
  EVT_MOUSE_EVENTS(RaDEvor::OnMouseEvent)
  EVT_SIZE(RaDEvor::OnSize)
  EVT_PAINT(RaDEvor::OnPaint)
  EVT_ERASE_BACKGROUND(RaDEvor::OnEraseBackground)
  EVT_SCROLLWIN(RaDEvor::OnScroll)
  EVT_SET_FOCUS(RaDEvor::OnFocus)
  EVT_KILL_FOCUS(RaDEvor::OnFocus)
wxEND_EVENT_TABLE()
// clang-format on

namespace {
// The page view made last; the shell hears of it through Page_View.
RaDEvor *The_View;

// The modifier mask PostScript receives: 1 control, 2 alt, 4 shift.
int32_t modifiers(const wxKeyboardState &k) {
  return (k.ControlDown() || k.RawControlDown() ? 1 : 0) | (k.AltDown() ? 2 : 0) |
         (k.ShiftDown() ? 4 : 0);
}

void key_down_event(int code, int32_t mask) {
  Shell_Event(nullptr, "KeyDown", 2, Key(code), mask);
}

// Backspace and Delete: a page selection goes to PostScript, otherwise
// the source is edited through the stop points.
void page_delete(int code, int32_t mask, int word) {
  if (!DVI_Ready()) return;
  if (DVI_IsSel()) {
    key_down_event(code, mask);
    return;
  }
  int shift = (mask >> 2) & 1;
  if (code == WXK_BACK)
    DVI_Edit_BkSp(shift, word);
  else
    DVI_Edit_Del(shift, word);
}

bool keypad(int code) {
  return (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) ||
         (code >= WXK_NUMPAD_EQUAL && code <= WXK_NUMPAD_DIVIDE);
}

void refresh_view() {
  if (RaDEvor *v = RaDEvor_View()) v->Refresh(false);
}

// Letters in either case; key codes past ASCII are no characters here.
int ascii_upper(int code) { return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code; }

// A menu label's key (flags, code; code 0 for none). The toolkit parses
// the label again each time it is asked, and every key asked it of every
// item: a part of each page turn. The key follows from the label alone.
std::pair<int, int> key_of_label(const wxString &label) {
  static std::map<wxString, std::pair<int, int>> known;
  auto at = known.find(label);
  if (at != known.end()) return at->second;
  std::unique_ptr<wxAcceleratorEntry> accel(wxAcceleratorEntry::Create(label));
  std::pair<int, int> key(0, 0);
  if (accel) key = {accel->GetFlags(), ascii_upper(accel->GetKeyCode())};
  // Labels are the menus' own, a bounded set; a program that kept making
  // new ones would only start the table again.
  if (known.size() > 4096) known.clear();
  known.emplace(label, key);
  return key;
}

// The id of an enabled item of the menu that shows the key as its own,
// wxID_NONE when none does.
int menu_item_of(wxMenu *menu, int code, int flags) {
  for (wxMenuItem *item : menu->GetMenuItems()) {
    if (item->IsSubMenu()) {
      int id = menu_item_of(item->GetSubMenu(), code, flags);
      if (id != wxID_NONE) return id;
    }
    std::pair<int, int> key = key_of_label(item->GetItemLabel());
    if (key.second != 0 && item->IsEnabled() && key.first == flags && key.second == ascii_upper(code))
      return item->GetId();
  }
  return wxID_NONE;
}

// The frame whose menus show the key, and the item's id.
wxFrame *menu_for_key(wxWindow *view, const wxKeyEvent &event, int *id) {
  wxFrame *frame = wxDynamicCast(wxGetTopLevelParent(view), wxFrame);
  if ((!frame || !frame->GetMenuBar()) && wxTheApp) frame = wxDynamicCast(wxTheApp->GetTopWindow(), wxFrame);
  wxMenuBar *bar = frame ? frame->GetMenuBar() : nullptr;
  if (!bar) return nullptr;
  int flags = (event.ControlDown() || event.RawControlDown() ? wxACCEL_CTRL : 0) |
              (event.AltDown() ? wxACCEL_ALT : 0) | (event.ShiftDown() ? wxACCEL_SHIFT : 0);
  for (size_t i = 0; i < bar->GetMenuCount(); i++) {
    *id = menu_item_of(bar->GetMenu(i), event.GetKeyCode(), flags);
    if (*id != wxID_NONE) return frame;
  }
  return nullptr;
}

}  // namespace

RaDEvor::RaDEvor() {
  KRVMessage("ERROR: RaDEvor default constructor failed.", "", 5);
}

RaDEvor::RaDEvor(wxWindow *parent, int32_t mode, wxWindowID id, const wxPoint &pos,
                 const wxSize &size, wxAuiManager *aui)
    : wxWindow(parent, id, pos, size, wxVSCROLL | wxHSCROLL | wxCLIP_CHILDREN | wxWANTS_CHARS,
               wxPanelNameStr) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  edit_mode = mode;
  manager = aui;
  if (edit_mode) caret = {1, -10, -10, 3, 10};
  The_View = this;
  WindowShell.Page_View(this, 1);
}

RaDEvor::~RaDEvor() {
  overlay.Reset();
  if (The_View == this) The_View = nullptr;
  WindowShell.Page_View(this, 0);
}

DVINFO *RaDEvor::Geometry() {
  if (!geometry) geometry = DVI_Info();
  return geometry;
}

RaDEvor *RaDEvor_View(void) { return The_View; }

void RaDEvor::OnKeyDown(wxKeyEvent &event) {
  if (Clock_Show) {
    char text[120];
    snprintf(text, sizeof text, " previous call at %g ms ago (%s)", iclock_ms(iclock() - Clock_Base),
             edit_mode ? "Edit Mode" : "View Mode");
    KRVMessage("INFO: RaDEvor::OnKeyDown - ", text, 3);
    Clock_Base = iclock();
  }
  UndefinedKey = 0;
  int32_t mask = modifiers(event);
  int shift = (mask >> 2) & 1;
  int code = event.GetKeyCode();
  // A viewer's page has no keys of its own that its menus show (Ctrl+Right
  // is Next Page there, not a scroll): their commands come first. They are
  // sent, not left to the accelerators: the scrolled window around the
  // page takes Ctrl with the arrows for itself before those see them.
  int item = wxID_NONE;
  if (!edit_mode) {
    if (wxFrame *frame = menu_for_key(this, event, &item)) {
      wxQueueEvent(frame->GetEventHandler(), new wxCommandEvent(wxEVT_MENU, item));
      return;
    }
  }
  // Alt with a key belongs to the menus (Back and Forward are Alt+arrows).
  if (code == WXK_SPACE || code == WXK_SHIFT || code == WXK_CONTROL || code == WXK_ALT ||
      (mask & 3) == 2) {
    event.Skip();
    return;
  }
  if (mask & 1) {
    if (edit_mode) {
      KRVMessage("INFO: RaDEvor::OnKeyDown ", "Ctrl+Key in Editing_Mode", 3);
      switch (code) {
        case WXK_BACK:
        case WXK_DELETE: page_delete(code, mask, 1); break;
        case WXK_TAB:
          if (wxWindow *top = wxTheApp->GetTopWindow())
            top->GetEventHandler()->AddPendingEvent(event);
          break;
        case WXK_LEFT: DVI_Move_PrevWord(shift); break;
        case WXK_RIGHT: DVI_Move_NextWord(shift); break;
        default: key_down_event(code, mask);
      }
    } else {
      KRVMessage("INFO: RaDEvor::OnKeyDown ", "Ctrl+Key in View_Mode", 3);
      switch (code) {
        case WXK_LEFT: Scroll(1, -3, 0); break;
        case WXK_UP: Scroll(0, -3, 0); break;
        case WXK_RIGHT: Scroll(1, 3, 0); break;
        case WXK_DOWN: Scroll(0, 3, 0); break;
        default: key_down_event(code, mask);
      }
    }
  } else {
    bool plain = !(mask & 3) && code < WXK_START && code != WXK_BACK && code != WXK_TAB &&
                 code != WXK_RETURN && code != WXK_ESCAPE && code != WXK_DELETE;
    if (plain) {
      event.Skip();  // the character event brings it
      return;
    }
    switch (code) {
      case WXK_BACK:
      case WXK_DELETE: page_delete(code, mask, 0); break;
      case WXK_END:
        if (edit_mode) DVI_Move_ToEOL(shift);
        break;
      case WXK_HOME:
        if (edit_mode) DVI_Move_ToBOL(shift);
        break;
      case WXK_LEFT:
        if (!edit_mode || !DVI_Move_Backward(shift)) Scroll(1, -1, 0);
        break;
      case WXK_UP:
        if (!edit_mode || !DVI_Move_PrevLine(shift)) Scroll(0, -1, 0);
        break;
      case WXK_RIGHT:
        if (!edit_mode || !DVI_Move_Forward(shift)) Scroll(1, 1, 0);
        break;
      case WXK_DOWN:
        if (!edit_mode || !DVI_Move_NextLine(shift)) Scroll(0, 1, 0);
        break;
      case WXK_PAGEUP: Scroll(0, -2, 0); break;
      case WXK_PAGEDOWN: Scroll(0, 2, 0); break;
      default: key_down_event(code, mask);
    }
  }
  // A key the page leaves undefined goes on to the menus' accelerators.
  if (UndefinedKey) {
    event.Skip();
    return;
  }
  if (code >= WXK_START && !keypad(code)) return;
  if (mask & 2) event.Skip();
}

void RaDEvor::OnChar(wxKeyEvent &event) {
  // A key without a character (F1) goes on to the menus' accelerators: a
  // character event kept here would end them.
  if (event.ControlDown() != event.AltDown() || event.GetUnicodeKey() == WXK_NONE) {
    event.Skip();
    return;
  }
  UndefinedKey = 0;
  Shell_Event(nullptr, "DVI_UniChar", 1, (intptr_t)event.GetUnicodeKey());
}

void RaDEvor::OnKeyUp(wxKeyEvent &event) {
  int code = event.GetKeyCode();
  if (code == WXK_SHIFT) {
    Shell_Event(nullptr, "KeyUp", 32, Key(WXK_SHIFT), modifiers(event));
    return;
  }
  if (code != WXK_ALT && UndefinedKey) {
    int32_t key = UndefinedKey;
    UndefinedKey = 0;
    Shell_Event(nullptr, "UndefinedKey", 2, key & 0xFF, key >> 8);
  }
  event.Skip();
}

void RaDEvor::OnMouseEvent(wxMouseEvent &event) {
  RaDEvor_Seams.OnMouseEvent(this, event);
}

void RaDEvor::OnSize(wxSizeEvent &) {
  if (!Geometry()) {
    Refresh(true);
    return;
  }
  GetClientSize(&geometry->window_width, &geometry->window_height);
  if (Use_Display_Bitmap > 0) PageView_UpdateBudget();  // more pages may be in view
  DVIScrollUpdateBars(geometry);
  Refresh(false);
}

void RaDEvor::OnFocus(wxFocusEvent &event) {
  if (!caret.shown) {
    caret.shown = 1;
    RefreshRect(wxRect(caret.x, caret.y, caret.width, caret.height), true);
  }
  event.Skip();
}

void RaDEvor::OnEraseBackground(wxEraseEvent &) {}

void RaDEvor::OnPaint(wxPaintEvent &) {
  wxPaintDC dc(this);
  int32_t start = iclock();
  if (Clock_Show) {
    char text[160];
    snprintf(text, sizeof text, "%g ms (from ScrEvent, Base=%ld, this=%ld, cps=%d)",
             iclock_ms(start - Clock_Base), (long)Clock_Base, (long)start, 1000000);
    KRVMessage("INFO: RaDEvor::OnPaint starts at ", text, 3);
  }
  if (Geometry()) GetClientSize(&geometry->window_width, &geometry->window_height);
  int64_t renders = PageCache_Renders;
  DrawContext *ctx = Draw_CreateNative(dc.GetImpl()->GetCairoContext());
  PageTarget target = {ctx, &dc};
  Display_Paint(target, edit_mode ? &caret : nullptr, refresh_view);
  Draw_Destroy(ctx);
  if (Pages_AfterFrame) {
    // The frame goes to the screen with this paint; the pages follow.
    Pages_AfterFrame = 0;
    if (Pages_Owed) CallAfter([this] { Refresh(false); });
    Pages_Owed = 0;
  }
  if (edit_mode && caret.shown) {
    wxColour red(250, 0, 64, 150);
    dc.SetBrush(wxBrush(red));
    dc.SetPen(wxPen(red, 1));
    dc.DrawRectangle(caret.x, caret.y, caret.width, caret.height);
  }
  Paint_Track_Band(dc);
  if (DVI_FontsPending() > 0) {
    // The page waits for fonts being made; it is drawn again when they are.
    wxString notice = "Making fonts; the page is drawn again when they are there";
    wxSize size = dc.GetTextExtent(notice);
    dc.SetBrush(wxBrush(wxColour(255, 250, 205)));
    dc.SetPen(wxPen(wxColour(120, 120, 120), 1));
    dc.DrawRectangle(4, 4, size.x + 12, size.y + 8);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(notice, 10, 8);
  }
  if (Clock_Show) {
    char text[96];
    snprintf(text, sizeof text, "%g ms (painted in %g ms)", iclock_ms(iclock() - Clock_Base),
             iclock_ms(iclock() - start));
    KRVMessage("INFO: OnPaint Ends at ", text, 3);
  }
  static const bool trace = getenv("TILVEX_TRACE") != nullptr;
  if (trace) {
    wxRect box = GetUpdateRegion().GetBox();
    fprintf(stderr, "radevor: paint of %dx%d held %.1f ms, %lld pages drawn\n", box.width, box.height,
            iclock_ms(iclock() - start), (long long)(PageCache_Renders - renders));
  }
}

void RaDEvor::MoveCaret(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!edit_mode) return;
  RefreshRect(wxRect(caret.x, caret.y, caret.width, caret.height), true);
  caret = {1, x, y, width, height};
  RefreshRect(wxRect(x, y, width, height), true);
}

void RaDEvor::ShiftCaret(int32_t dx, int32_t dy, int32_t mode) {
  if (!edit_mode) return;
  RefreshRect(wxRect(caret.x, caret.y, caret.width, caret.height), true);
  if (mode == 0) {
    caret.x += dx;
    caret.y += dy;
  } else {
    caret.x = dx;
    caret.y = dy;
    if (mode > 1) caret.height = mode;
  }
  caret.shown = 1;
  RefreshRect(wxRect(caret.x, caret.y, caret.width, caret.height), true);
}

int Check_Update(void) {
  DVI_Info();
  if (!dvi || !dvi_reload(dvi)) return 0;
  Clear_PageCache("Check_Update", 0);
  // A file written again shorter: the view goes to its last page, and the
  // page status counts the new pages.
  if (dvi->pages > 0 && dvinfo.page >= dvi->pages) {
    dvinfo.page = dvi->pages - 1;
    dvi->current_page = dvinfo.page;
  }
  New_Page("Check_Update");
  DVIScrollUpdateBars(&dvinfo);
  refresh_view();
  return 1;
}

int DVI_NextPage(int32_t direction) {
  if (!dvinfo.continuous || !dvi || direction == 0) return 0;
  int32_t step = dvinfo.extra_pages + 1;
  if (direction > 0) {
    bool grows = dvi->engine && DVINav_EngineState() != 0;
    if (!grows && dvinfo.page + step >= dvi->pages) return 0;
    dvinfo.page += step;
    dvi->current_page = dvinfo.page;
    New_Page("WM_VSCROLL++");
    return 1;
  }
  if (dvinfo.page <= 0) return 0;
  dvinfo.page = dvinfo.page - step < 0 ? 0 : dvinfo.page - step;
  dvi->current_page = dvinfo.page;
  New_Page("WM_VSCROLL--");
  return 1;
}

int PCursor2SPoint(Caret_Struct *pos) {
  for (int32_t k = 0; k < DrawnPageCount; k++) {
    if (DrawnPage[k].page != pos->page) continue;
    int32_t first = DrawnPage[k].first, next = DrawnPage[k + 1].first;
    int32_t at = first + (pos->index > 0 ? pos->index : 0);
    pos->stop = at < next - 1 ? at : next - 1;
    return 1;
  }
  return 0;
}

int SPoint2PCursor(Caret_Struct *pos) {
  if (DrawnPageCount <= 0) {
    pos->page = pos->index = 0;
    return 0;
  }
  for (int32_t k = 0; k < DrawnPageCount; k++)
    if (DrawnPage[k].first <= pos->stop && pos->stop < DrawnPage[k + 1].first) {
      pos->page = DrawnPage[k].page;
      pos->index = pos->stop - DrawnPage[k].first;
      return 1;
    }
  pos->page = DrawnPage[0].page;
  pos->index = 0;
  return 0;
}

void Shift_Stop_Points(int32_t dx, int32_t dy) {
  for (int32_t i = 0; StopPointsList && i < StopPointsCount; i++) {
    StopPointsList[i].pos.x += dx;
    StopPointsList[i].pos.y += dy;
  }
}
