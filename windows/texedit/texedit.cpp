// The source window's life and its input: keys, characters, mouse, wheel
// and scroll bars become PostScript events through the shell's bridge; the
// window scrolls its view and keeps its caret.
#include <stdio.h>

#include <wx/app.h>
#include <wx/dcclient.h>

#include "edit.h"
#include "findel.h"
#include "window_shell.h"
#include "texedit.h"
#include "xrt.h"

// Turns window input into named events sent through Shell_Event with the window's view, and moves
// that view when the wheel or scroll bars ask. A key passes through OnKeyDown, then OnChar if it
// was let through, then OnKeyUp, and UndefinedKey carries between them whether it found a use.
// Wheel and scroll bar both end in Scroll, which keeps the view's scroll position, the pixels, the
// caret and the bar in step. m_caret holds a shown flag, then x, y, width and height in client
// pixels.
wxIMPLEMENT_DYNAMIC_CLASS(TeXEdit, wxControl);

wxBEGIN_EVENT_TABLE(TeXEdit, wxControl)
  EVT_KEY_DOWN(TeXEdit::OnKeyDown)
  EVT_KEY_UP(TeXEdit::OnKeyUp)
  EVT_CHAR(TeXEdit::OnChar)
  EVT_MOUSEWHEEL(TeXEdit::OnMouseWheel)
  EVT_MOUSE_EVENTS(TeXEdit::OnMouseEvent)
  EVT_SIZE(TeXEdit::OnSize)
  EVT_PAINT(TeXEdit::OnPaint)
  EVT_ERASE_BACKGROUND(TeXEdit::OnEraseBackground)
  EVT_SCROLLWIN(TeXEdit::OnScroll)
  EVT_SET_FOCUS(TeXEdit::OnFocus)
  EVT_KILL_FOCUS(TeXEdit::OnFocus)
wxEND_EVENT_TABLE()

namespace {

// The bits are added up and sent as one number with key and mouse events: Control with Shift is 5.
enum { kControl = 1,
       kAlt = 2,
       kShift = 4 };

int modifiers(const wxKeyboardState &e) {
  // The physical Control key counts as Control too.
  return (e.ControlDown() || e.RawControlDown() ? kControl : 0) | (e.AltDown() ? kAlt : 0) |
         (e.ShiftDown() ? kShift : 0);
}

// Keys whose character may follow the key-down: those below the named
// keys, the keypad digits and the keypad operators.
bool may_give_character(int code) {
  return code < WXK_START || (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) ||
         (code >= WXK_NUMPAD_EQUAL && code <= WXK_NUMPAD_DIVIDE);
}

}  // namespace

// The dynamic class macro needs this constructor; a window made through it gets no view.
TeXEdit::TeXEdit() { KRVMessage("ERROR: TeXEdit default constructor failed.", "", 5); }

TeXEdit::TeXEdit(wxWindow *parent, _VIEW *view, wxWindowID id, const wxPoint &pos,
                 const wxSize &size, wxAuiManager *mgr)
    // Without wxWANTS_CHARS the toolkit's tab navigation takes Tab first.
    : wxControl(parent, id, pos, size, wxVSCROLL | wxHSCROLL | wxWANTS_CHARS | wxBORDER_NONE),
      m_mgr(mgr),
      m_view(view) {
  // View and window point at each other from here on. The pointer is stored as a wxWindow because
  // TeXEdit_Of reads it back as one.
  if (view) view->window = static_cast<wxWindow *>(this);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
}

TeXEdit::~TeXEdit() {
  if (m_view) {
    _VIEW *view = m_view;
    // Both links are cut before DetachView, so that anything it calls finds no window instead of
    // one half destroyed.
    view->window = nullptr;
    m_view = nullptr;
    DetachView(view);
  }
  Cache_Free();
  delete m_back;
}

void TeXEdit::MoveCaret(int x, int y, int width, int height) {
  // The old place is invalidated before its coordinates are overwritten, or the old caret would
  // stay on the screen.
  RefreshRect(wxRect(m_caret[1], m_caret[2], m_caret[3], m_caret[4]), true);
  // A caret that has just moved is shown at once, whatever its blink phase.
  m_caret[0] = 1;
  m_caret[1] = x;
  m_caret[2] = y;
  m_caret[3] = width;
  m_caret[4] = height;
  RefreshRect(wxRect(x, y, width, height), true);
}

void TeXEdit::CaretBlink() {
  m_caret[0] = !m_caret[0];
  RefreshRect(wxRect(m_caret[1], m_caret[2], m_caret[3], m_caret[4]), true);
}

// ---- keys ----

void TeXEdit::OnKeyDown(wxKeyEvent &event) {
  // Cleared first, so that a value found after Shell_Event belongs to this key.
  UndefinedKey = 0;
  int flags = modifiers(event), code = event.GetKeyCode();
  // Space and the bare modifiers send no KeyDown; Space arrives through OnChar as a character.
  if (code == WXK_SPACE || code == WXK_SHIFT || code == WXK_ALT || code == WXK_CONTROL ||
      code == WXK_RAW_CONTROL) {
    event.Skip();
    return;
  }
  if (code == WXK_TAB && (flags & kControl)) {
    // The main frame toggles the focus between the page and the source.
    wxWindow *top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    // The queue takes ownership of what it is given, and this event ends with the handler, hence
    // the clone.
    if (top && top->GetEventHandler()) top->GetEventHandler()->QueueEvent(event.Clone());
    return;
  }
  if (code == 0) {
    event.Skip();
    return;
  }
  // The event may run code that lets further input in; while the count is above zero, OnChar drops
  // characters.
  m_keyNesting++;
  Shell_Event(m_view, "KeyDown", 2, Key(code), flags);
  m_keyNesting--;
  // A key left undefined goes on: to its character, or a function key to
  // the menus' accelerators.
  if (UndefinedKey || (may_give_character(code) && (flags & kAlt))) event.Skip();
}

void TeXEdit::OnChar(wxKeyEvent &event) {
  if (m_keyNesting) {
    KRVMessage("WARNING: TeXEdit::OnChar ", "nested processing...", 4);
    return;
  }
  int flags = modifiers(event);
  bool ctrl = flags & kControl, alt = flags & kAlt;
  // Control or Alt alone makes a command, not text. Both together pass, as many keyboards report
  // AltGr that way.
  if (ctrl != alt) {
    event.Skip();
    return;
  }
  // A key without a character (a function key the start-up code left
  // undefined) goes on to the menus' accelerators: its key code is no
  // character to type.
  if (event.GetUnicodeKey() == WXK_NONE) {
    event.Skip();
    return;
  }
  UndefinedKey = 0;
  Shell_Event(m_view, "UniChar", 1, (int)event.GetUnicodeKey());
}

void TeXEdit::OnKeyUp(wxKeyEvent &event) {
  // The value is split into its low 8 bits and the rest: 321 is sent as 65 and 1. Clearing it
  // afterwards keeps the next release from reporting it again.
  if (UndefinedKey) Shell_Event(m_view, "UndefinedKey", 2, UndefinedKey & 255, UndefinedKey >> 8);
  UndefinedKey = 0;
  event.Skip();
}

// ---- mouse ----

void TeXEdit::OnMouseEvent(wxMouseEvent &event) {
  int row = event.GetY() / CellHeight;
  // Left of the text the column is -1. With a margin of 18 and cells of 8, x = 34 gives column 2
  // and x = 17 gives -1.
  int col = event.GetX() >= ScrMargin ? (event.GetX() - ScrMargin) / CellWidth : -1;
  int flags = modifiers(event);
  const char *name = nullptr;
  wxEventType t = event.GetEventType();
  if (t == wxEVT_MOTION) {
    // Movement without a button held sends nothing.
    if (event.LeftIsDown() || event.MiddleIsDown() || event.RightIsDown() ||
        event.Aux1IsDown() || event.Aux2IsDown())
      name = "MOUSEMOVE";
  } else if (t == wxEVT_LEFT_DOWN || t == wxEVT_LEFT_DCLICK) {
    // The toolkit reports the second press of a double click as a DCLICK in place of a DOWN, so
    // both count as a press.
    name = "LBUTTONDOWN";
    SetFocus();
  } else if (t == wxEVT_LEFT_UP) {
    name = "LBUTTONUP";
  } else if (t == wxEVT_RIGHT_DOWN || t == wxEVT_RIGHT_DCLICK) {
    name = "RBUTTONDOWN";
  } else if (t == wxEVT_RIGHT_UP) {
    name = "RBUTTONUP";
  } else if (t == wxEVT_MIDDLE_DOWN) {
    name = "MBUTTONDOWN";
  } else if (t == wxEVT_MIDDLE_UP) {
    name = "MBUTTONUP";
  }
  if (name) Shell_Event(m_view, name, 3, flags, row, col);
  event.Skip();
}

void TeXEdit::OnMouseWheel(wxMouseEvent &event) {
  int32_t start = iclock();
  // Shared by all source windows, and used only for the timing message.
  static int32_t previous;
  int axis = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL ? 1 : 0;
  int rotation = event.GetWheelRotation(), delta = event.GetWheelDelta();
  if (Clock_Show) {
    char text[64];
    snprintf(text, sizeof text, "previous call %g ms ago", iclock_ms(start - previous));
    KRVMessage("INFO: TeXEdit::OnMouseWheel - ", text, 3);
  }
  previous = start;
  // Zooming sends the raw rotation without a view and leaves m_wheelSum alone.
  if (event.ControlDown() || event.RawControlDown()) {
    Shell_Event(nullptr, "ZOOM", 3, axis, rotation, delta);
    return;
  }
  // Guards the division below.
  if (delta <= 0) return;
  m_wheelSum += rotation;
  int steps = m_wheelSum / delta;
  if (!steps) return;
  // The remainder is kept, so fine wheels add up: with a delta of 120, three turns of 50 make one
  // step and leave 30. Turning back works alike, as the division truncates towards zero.
  m_wheelSum -= steps * delta;
  int lines = event.GetLinesPerAction();
  if (Clock_Show) {
    char text[128];
    snprintf(text, sizeof text, "Rotation=%d(Sum=%d), Delta=%d, scroll=%d, lines=%d, axis=%d",
             rotation, (int)m_wheelSum, delta, steps, lines, axis);
    KRVMessage("INFO: TeXEdit::OnMouseWheel: ", text, 2);
  }
  // Page-wise wheels go to the toolkit's page scrolling, which does not
  // move this window.
  if (lines != -1) {
    int n = (steps < 0 ? -steps : steps) * lines;
    Scroll(axis == 1, steps > 0 ? -4 : 4, n);
  }
  if (Clock_Show) {
    char text[64];
    snprintf(text, sizeof text, "%g ms", iclock_ms(iclock() - start));
    KRVMessage("INFO: End of TeXEdit::OnMouseWheel in ", text, 3);
  }
}

// ---- scrolling ----

void TeXEdit::OnScroll(wxScrollWinEvent &event) {
  bool horizontal = event.GetOrientation() == wxHORIZONTAL;
  wxEventType t = event.GetEventType();
  if (t == wxEVT_SCROLLWIN_LINEUP)
    Scroll(horizontal, -1, 0);
  else if (t == wxEVT_SCROLLWIN_LINEDOWN)
    Scroll(horizontal, 1, 0);
  else if (t == wxEVT_SCROLLWIN_PAGEUP)
    Scroll(horizontal, -2, 0);
  else if (t == wxEVT_SCROLLWIN_PAGEDOWN)
    Scroll(horizontal, 2, 0);
  else if (t == wxEVT_SCROLLWIN_TOP)
    Scroll(horizontal, -3, 0);
  else if (t == wxEVT_SCROLLWIN_BOTTOM)
    Scroll(horizontal, 3, 0);
  else if (t == wxEVT_SCROLLWIN_THUMBTRACK || t == wxEVT_SCROLLWIN_THUMBRELEASE)
    Scroll(horizontal, 0, event.GetPosition());
}

void TeXEdit::Scroll(int horizontal, int code, int value) {
  if (!m_view) return;
  _VIEW *v = m_view;
  int orient = horizontal ? wxHORIZONTAL : wxVERTICAL;
  // The furthest position still fills the window: 200 lines with 40 visible give 160.
  int pos = GetScrollPos(orient), max = GetScrollRange(orient) - GetScrollThumb(orient);
  int n = horizontal ? v->viscols : v->vislines;
  int d = 0;
  // The sign of the code is the direction and its size the unit: 1 a line, 2 a page, 3 the end, 4
  // value lines or columns; 0 goes to the position in value.
  switch (code) {
    case -4: d = -value; break;
    case -3: d = -pos; break;
    case -2: d = value ? n / 5 - n : (-n) / 2 + 1; break;
    case -1: d = -1; break;
    case 0: d = value - pos; break;
    case 1: d = 1; break;
    // With n = 40 a zero value, as the scroll bar passes, moves 21, and any other value 32.
    case 2: d = value ? n - n / 5 : n / 2 + 1; break;
    case 3: d = max - pos; break;
    case 4: d = value; break;
    default: d = 0; break;
  }
  int clamped = pos + d;
  if (!horizontal) {
    if (d != 0 && max > 1) {
      clamped = clamped < 0 ? 0 : (clamped > max ? max : clamped);
      // The distance is taken again after clamping: from 155 by 10 with a max of 160 it becomes 5.
      d = clamped - pos;
    }
    if (d != 0) {
      v->scroll.line = pos + d;
      ScrollWindow(0, -d * CellHeight);
      // The caret's picture has moved with the scrolled pixels, so its record follows; MoveCaret
      // then erases it where it now stands.
      m_caret[2] -= d * CellHeight;
      AlignCursorEx(v);
      ScrUpdateCaret(v);
      SetScrollPos(wxVERTICAL, pos + d, true);
    } else if (code == 0) {
      char text[160];
      snprintf(text, sizeof text, "iMin=%d, iMax=%d, dn = %d, iPos=%d, BOUND(iPos+dn,iMin,iMax) = %d",
               0, max, d, pos, clamped);
      KRVMessage("WARNING: RaDEvor::Scroll - ", text, 4);
      // The bar already stands where it was asked to go, but the view may not, so the view is set
      // from the bar and repainted in full.
      v->scroll.line = pos + d;
      AlignCursor(v);
      ScrUpdateCaret(v);
      Refresh(false);
    }
    return;
  }
  clamped = clamped < 0 ? 0 : (clamped > max ? max : clamped);
  d = clamped - pos;
  if (d != 0) {
    v->scroll.col = (int16_t)(pos + d);
    wxSize client = GetClientSize();
    // Only the text area scrolls sideways; the margin on the left stays in place.
    wxRect text(ScrMargin, 0, client.x > ScrMargin ? client.x - ScrMargin : 0, client.y);
    ScrollWindow(-d * CellWidth, 0, &text);
    m_caret[1] -= d * CellWidth;
    AlignCursor(v);
    ScrUpdateCaret(v);
    SetScrollPos(wxHORIZONTAL, pos + d, true);
  } else if (code == 0) {
    v->scroll.col = (int16_t)pos;
    AlignCursor(v);
    ScrUpdateCaret(v);
    Refresh(false);
  }
}

// ---- size and focus ----

void TeXEdit::OnSize(wxSizeEvent &) {
  if (m_view) {
    // The view's size comes first, because the bars are set from its vislines and viscols.
    ScrUpdateViewSize(m_view);
    ScrScrollUpdateBars(m_view);
  }
  Refresh(true);
}

// Left empty so that the background is not filled before OnPaint draws, which would flicker.
void TeXEdit::OnEraseBackground(wxEraseEvent &) {}

void TeXEdit::OnFocus(wxFocusEvent &event) {
  bool set = event.GetEventType() == wxEVT_SET_FOCUS;
  KRVMessage("INFO: TeXEdit::OnFocus ", set ? "SET" : "KILL", 2);
  if (!set && !m_caret[0]) {
    // Without the focus the caret stays, steady.
    m_caret[0] = 1;
    RefreshRect(wxRect(m_caret[1], m_caret[2], m_caret[3], m_caret[4]), true);
  }
  // The toolkit has focus handling of its own to do, so the event must go on.
  event.Skip();
}
