// Scripted dialogs and panels: a dialog built from a binary template whose
// controls report every action to a PostScript handler, and the modal run.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/weakref.h>

#include "dict.h"
#include "exec.h"
#include "findel.h"
#include "opstack.h"
#include "quillet.h"
#include "quillet_ui.h"

// Builds a window from a template, turns what the user does in it into numeric codes, and runs a
// PostScript handler for each code. ModalDialog checks the template, constructs the PSDialog,
// sends code 0 for setup, fills the tooltips and then enters the modal loop. Control events meet
// in PSEvent, where 1 stands for OK and 2 for Cancel and both close the window. wxTheDialog names
// the dialog that calls with a negative bar refer to. It is saved and restored around each use, as
// are the dictionary pool globals, so dialogs can nest.
PSDialog *wxTheDialog;
// Borrowed: points at an array in ModalDialog's own stack frame, or is null when the dialog keeps
// no dictionaries. It must not outlive that call.
PS_Dict_Struct **DS_Pool;
int32_t DS_Size;

wxIMPLEMENT_DYNAMIC_CLASS(PSDialog, wxDialog);

// Runs once the window exists but before its font, size and items are set.
void (*PSDialog::Created_Hook)(PSDialog *dialog, wxWindow *parent);

// Events of child controls travel up to the dialog and are caught here for any id. Menu events are
// included because OnActivate posts its cancel as one.
wxBEGIN_EVENT_TABLE(PSDialog, wxDialog)
  EVT_MENU(wxID_ANY, PSDialog::DlgHandler)
  EVT_BUTTON(wxID_ANY, PSDialog::DlgHandler)
  EVT_LISTBOX(wxID_ANY, PSDialog::DlgHandler)
  EVT_COMBOBOX(wxID_ANY, PSDialog::OnComboBox)
  EVT_CHOICE(wxID_ANY, PSDialog::OnComboBox)
  EVT_CHECKBOX(wxID_ANY, PSDialog::DlgHandler)
  EVT_RADIOBUTTON(wxID_ANY, PSDialog::DlgHandler)
  EVT_TEXT(wxID_ANY, PSDialog::DlgHandler)
  EVT_CHAR(PSDialog::OnChar)
  EVT_ACTIVATE(PSDialog::OnActivate)
  EVT_TREE_SEL_CHANGED(wxID_ANY, PSDialog::OnTreeSelected)
  EVT_TREE_ITEM_ACTIVATED(wxID_ANY, PSDialog::OnTreeActivate)
  EVT_TREE_STATE_IMAGE_CLICK(wxID_ANY, PSDialog::OnTreeActivate)
  EVT_NOTEBOOK_PAGE_CHANGED(wxID_ANY, PSDialog::OnNotebook)
wxEND_EVENT_TABLE()

namespace {

// Each letter once in both cases, 52 in all; measure_units divides the width of this text by 52 to
// get an average.
const char kBaseText[] = "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM";
// WS_CAPTION is two bits, so a test for it must compare with the full mask and not just with
// nonzero.
const uint32_t WS_POPUP = 0x80000000u, WS_CAPTION = 0x00C00000u, DS_SETFONT = 0x40,
               DS_CENTER = 0x800;

wxString units_text(const DLG_Text &t) {
  wxString s;
  for (size_t i = 0; i < strlenW(t); i++) s += wxUniChar((unsigned)DLG_Unit(t, i));
  return s;
}

// Room the window manager's frame takes around a dialog, and the smallest
// font a dialog too large for its display is given.
const wxSize kFrameRoom(16, 48);
const double kSmallestPoints = 6;

// The client area of the display a dialog opens on: its parent's, else
// the pointer's, where window managers place it.
wxRect display_area(wxWindow *parent) {
  int n = parent ? wxDisplay::GetFromWindow(parent) : wxDisplay::GetFromPoint(wxGetMousePosition());
  // A window or pointer that lies on no display falls back to the first one.
  if (n == wxNOT_FOUND) n = 0;
  return wxDisplay((unsigned)n).GetClientArea();
}

// The bar (0..63) whose window is this panel, -1 when none.
int bar_of(wxWindow *w) {
  for (int bar = 0; bar < 64; bar++)
    if (QuilletUI.BarWindow(bar) == w) return bar;
  return -1;
}

}  // namespace

// Needed by wxIMPLEMENT_DYNAMIC_CLASS, which creates objects without arguments. It makes no
// window.
PSDialog::PSDialog() {
  KRVMessage("ERROR: PSDialog default constructor failed.", "", 5);
}

// Can end early without a window, so callers must test ok() before using the dialog. The order
// matters: units are measured before the size is computed, the window exists before it is moved or
// given a font, and the items come before the search for OK and Cancel buttons.
PSDialog::PSDialog(wxWindow *parent, const uint8_t *tmpl, size_t length,
                   const PSOBJ_Struct &handler_, const PSOBJ_Struct &generator_)
    : handler(handler_), generator(generator_) {
  wxFont font(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
              wxString(), wxFONTENCODING_DEFAULT);
  if (!tmpl) {
    KRVMessage("ERROR: Empty dialog template", "", 3);
    return;
  }
  // Our own copy: a restore may free the caller's string while we live.
  bytes.assign(tmpl, tmpl + length);
  if (!DIALOG_Check(bytes.data(), bytes.size())) {
    KRVMessage("ERROR: Malformed dialog template", "", 5);
    return;
  }
  DLG_TEMPLATE t;
  const uint8_t *first = DIALOG_ParseTemplate32(bytes.data(), bytes.size(), &t);
  if (!parent) parent = wxTheFrame;

  char line[256];
  snprintf(line, sizeof line, "'%s': x=%d, y=%d, cx=%d, cy=%d", strcpyW(t.caption).c_str(), t.x,
           t.y, t.cx, t.cy);
  KRVMessage("INFO: PSDialog: ", line, 2);

  if (t.style & DS_SETFONT) {
    int points = (int16_t)t.pointSize;
    // 0x7FFF carries no face: the default size stays.
    if (t.pointSize != 0x7FFF && points > 0)
      font = wxFont(points, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                    units_text(t.faceName), wxFONTENCODING_DEFAULT);
  }
  measure_units(font);
  // A dialog larger than the display it opens on (less the window
  // manager's frame) is laid out smaller: its font and units shrink
  // together, so every item keeps its place and its text fits it.
  wxRect area = display_area(parent);
  // Example: an area 1016 wide leaves 1000 after the frame; a dialog of 1250 gives fit 0.8, so 10
  // points become 8. Text does not scale exactly with its size, hence the new measurement and up
  // to 8 rounds. The 0.97 makes each round shrink by at least 3 percent, unless the 6 point floor
  // stops it.
  for (int tries = 0; tries < 8 && xBase > 1 && yBase > 1; tries++) {
    double fit = std::min((area.width - kFrameRoom.x) / (double)XPix(t.cx),
                          (area.height - kFrameRoom.y) / (double)YPix(t.cy));
    double points = font.GetFractionalPointSize();
    // Written as a negation so that a fit that is not a number also ends the loop.
    if (!(fit < 1) || points <= kSmallestPoints) break;
    font.SetFractionalPointSize(std::max(kSmallestPoints, points * std::min(fit, 0.97)));
    measure_units(font);
  }
  snprintf(line, sizeof line, "xBase = %d, yBase=%d", xBase, yBase);
  KRVMessage("INFO: PSDialog: ", line, 2);

  wxPoint pos(XPix(t.x), YPix(t.y));
  // Template positions are relative to the parent's client area, while Create expects screen
  // coordinates.
  if (parent) pos = parent->ClientToScreen(pos);
  // A panel is a popup without a full caption that does not ask to be centred. It gets a thin
  // border, is placed by its anchor and closes when it loses activation.
  popup = (t.style & WS_POPUP) && (t.style & WS_CAPTION) != WS_CAPTION && !(t.style & DS_CENTER);
  long style = popup ? wxBORDER_THEME : wxDEFAULT_DIALOG_STYLE;
  wxSize size(XPix(t.cx), YPix(t.cy));
  if (!wxDialog::Create(parent, wxID_ANY, units_text(t.caption), pos, size, style)) return;
  made = true;
  if (Created_Hook) Created_Hook(this, parent);
  // Adjust_Panel uses GetSize, so it can run only after Create.
  if (popup) Move(Adjust_Panel());
  // Set before the items are added, so that child controls inherit it.
  SetFont(font);
  // Only when it differs: wx 3.2 on GTK without a window manager shrinks a
  // dialog that is set to the client size it already has.
  if (GetClientSize() != size) SetClientSize(size);

  AddDialogItems(first, t, 1);

  if (!(std_buttons & 0x300)) {
    KRVMessage("WARNING: Dialog has no any OK/Cancel buttons", "", 4);
    // wxDialog answers Escape through a wxID_CANCEL button, so one must exist. Its position is the
    // far corner of the client area, which keeps it out of sight.
    new wxButton(this, wxID_CANCEL, "Hidden Cancel", wxPoint(size.x, size.y));
  }

  if (!popup && t.caption.len == 0) {
    CentreOnParent(wxBOTH);
  } else if (t.style & DS_CENTER) {
    if (GetParent() && GetParent()->IsShown())
      CentreOnParent(wxBOTH);
    else
      CentreOnScreen(wxBOTH);
  } else {
    // Pulls the window back onto the screen. On a screen 1920 wide, a dialog 300 wide at x = 1800
    // would end at 2100, so it moves to 1620.
    int sw = wxSystemSettings::GetMetric(wxSYS_SCREEN_X),
        sh = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
    wxRect r = GetScreenRect();
    int x = r.x, y = r.y;
    if (x + r.width > sw)
      x = sw - r.width;
    else if (x < 0)
      x = 0;
    if (y + r.height > sh)
      y = sh - r.height;
    else if (y < 0)
      y = 0;
    if (x != r.x || y != r.y) Move(x, y);
  }
}

// Derives the pixel units for dialog coordinates from the font, in integer steps. A width of 416
// gives 416 / 52 = 8, then 8 * 8 / 5 = 12 for xBase; a height of 16 gives 80 / 3 = 26 for yBase.
// If either comes out below 1, both are replaced, so later scaling does not work with zero.
void PSDialog::measure_units(const wxFont &font) {
  wxScreenDC dc;
  dc.SetFont(font);
  wxCoord w = 0, h = 0;
  dc.GetTextExtent(kBaseText, &w, &h);
  xBase = (int)(((w / 52) * 8) / 5);
  yBase = (int)((h * 5) / 3);
  if (xBase < 1 || yBase < 1) {
    KRVMessage("WARNING: PSDialog: ", "adjust base unit to some defaults", 4);
    xBase = 8;
    yBase = 16;
  }
}

// The anchor holds left, right, top, bottom. Modes 1 and 2 place the panel below or above it, 3
// and 4 to its right or left. If it would pass the far edge of bounds, it is aligned with the
// anchor's other side: with L = 900, R = 960, width 200 and bounds 0 to 1023, 1100 is too far, so
// x = 960 - 200 = 760. One axis is checked per mode.
wxPoint Panel_Position(int mode, const int32_t anchor[4], const wxRect &bounds,
                       const wxPoint &mouse, const wxSize &size) {
  int L = anchor[0], R = anchor[1], T = anchor[2], B = anchor[3];
  int w = size.x, h = size.y, X = bounds.x, Y = bounds.y, BW = bounds.width, BH = bounds.height;
  int x, y;
  switch (mode) {
    case 1:
      x = L, y = B;
      if (L + w > X + BW - 1) x = R - w;
      break;
    case 2:
      x = L, y = T - h;
      if (L + w > X + BW - 1) x = R - w;
      break;
    case 3:
      x = R, y = T;
      if (T + h > Y + BH - 1) y = B - h;
      break;
    case 4:
      x = L - w, y = T;
      if (T + h > Y + BH - 1) y = B - h;
      break;
    default:
      x = mouse.x, y = mouse.y;
      // Keeps the panel from covering the anchor: a pointer within its width and not above its top
      // has y moved down to at least the bottom edge.
      if (L <= mouse.x && mouse.x <= R && mouse.y >= T) y = mouse.y > B ? mouse.y : B;
  }
  return wxPoint(x, y);
}

wxPoint PSDialog::Adjust_Panel() {
  KRVMessage("INFO: ", "Adjust_Panel();", 2);
  wxRect bounds = wxTheFrame ? wxTheFrame->GetRect() : wxGetClientDisplayRect();
  // The first element of AdjustRect is the mode and the next four are the anchor.
  return Panel_Position(AdjustRect[0], AdjustRect + 1, bounds, wxGetMousePosition(), GetSize());
}

// Runs the handler for one code. An array handler gets the code on the operand stack; otherwise
// the window must be one of the numbered bars, and the shared ControlBar procedure gets the code
// and bar number. An error in an array handler is reported but does not keep codes 1 and 2 from
// closing the window.
void PSDialog::PSEvent(int code) {
  PS_Dict_Struct *saved[PS_DICTSTACK_MAX];
  // Stays -1 when nothing was copied, which tells the end of the method not to restore. The copy
  // has to be made before Setup_DS runs.
  int32_t nsaved = -1;
  if (DS_Pool && DS_Size > 2) {
    if (PS_Dict_Stack_Size <= 16) {
      nsaved = PS_Dict_Stack_Size;
      memcpy(saved, PS_Dict_Stack, nsaved * sizeof saved[0]);
    } else {
      KRVMessage("WARNING: ", "Local Stack is too large to save", 2);
    }
    QuilletUI.Setup_DS();
  }
  if (PS_TYPE(handler) == PST_ARRAY) {
    KRVMessage("INFO: ", "DlgProc...", 1);
    int rc = PS_PushI(code);
    if (!rc) rc = Execute_PS_Array(handler.value.a, handler.length, nullptr);
    if (rc) {
      PS_handleerror(rc);
      KRVMessage("ERROR: ", "Dialog handler execution failed.", 5);
    }
  } else {
    KRVMessage("INFO: ", "ControlBar...", 1);
    int bar = bar_of(this);
    if (bar < 0) {
      KRVMessage("ERROR: ", "ControlBar - VOID...", 3);
    } else {
      PSDialog *previous = wxTheDialog;
      // Makes this panel the target of negative bar numbers while its script runs, then gives the
      // place back to any dialog that is open.
      wxTheDialog = this;
      ScrEvent(nullptr, "ControlBar", 2, code, bar);
      wxTheDialog = previous;
    }
  }
  if (code == 1 || code == 2) {
    // A modal dialog leaves its loop with 1 for OK and 0 for Cancel. A panel that is not modal is
    // just hidden, so it can be shown again.
    if (IsModal())
      EndModal(code == 1 ? 1 : 0);
    else
      Show(false);
  }
  if (nsaved >= 0) {
    memcpy(PS_Dict_Stack, saved, nsaved * sizeof saved[0]);
    PS_Dict_Stack_Size = nsaved;
    PS_ForgetLookups();
  }
}

void PSDialog::DlgHandler(wxCommandEvent &event) {
  int id = event.GetId();
  char text[32];
  snprintf(text, sizeof text, "ID=%d", id);
  KRVMessage("INFO: Dialog Handler: ", text, 2);
  // 1 and 2 are the handler's codes for OK and Cancel. A control that really carried such an id
  // would close the dialog, so its events stop here; the wx ids are translated to these codes
  // below.
  if (id == 1 || id == 2) {
    KRVMessage("WARNING: Ignoring imposible ID = ", id == 1 ? "1" : "2", 4);
    event.Skip();
    return;
  }
  if (id == wxID_OK) id = 1;
  else if (id == wxID_CANCEL) id = 2;
  if (id == wxID_HELP && help_id) id = help_id;
  PSEvent(id);
}

void PSDialog::OnComboBox(wxCommandEvent &event) {
  char text[32];
  snprintf(text, sizeof text, "ID=%d", event.GetId());
  KRVMessage("INFO: Dialog ComboBox Handler: ", text, 2);
  // Also drops the negative ids that wxWidgets gives to controls created without one.
  if (event.GetId() <= 2) return;
  DlgHandler(event);
}

void PSDialog::OnTreeSelected(wxTreeEvent &event) {
  char text[32];
  snprintf(text, sizeof text, "ID=%d", event.GetId());
  KRVMessage("INFO: PSDialog::OnTreeSelected Handler: ", text, 2);
  PSEvent(event.GetId());
}

void PSDialog::OnTreeActivate(wxTreeEvent &event) {
  char text[32];
  snprintf(text, sizeof text, "ID=%d", event.GetId());
  KRVMessage("INFO: PSDialog::OnTreeActivate Handler: ", text, 2);
  wxTreeCtrl *tree = wxDynamicCast(event.GetEventObject(), wxTreeCtrl);
  if (tree && event.GetItem().IsOk())
    tree->SetItemState(event.GetItem(), tree->GetItemState(event.GetItem()) == 0 ? 1 : 0);
  PSEvent(event.GetId());
}

void PSDialog::OnNotebook(wxBookCtrlEvent &event) {
  char text[32];
  snprintf(text, sizeof text, "ID=%d", event.GetId());
  KRVMessage("INFO: PSDialog::OnNotebook: ", text, 2);
  if (event.GetId() < 1) return;
  // Valid just while the handler runs: control_text then reports the new page, whatever the
  // notebook's own selection says at that moment. It must return to -1 afterwards, or later reads
  // would stay on this page.
  nb_page = event.GetSelection();
  PSEvent(event.GetId());
  nb_page = -1;
}

// Lets a plain key press work a button by the letter after '&' in its label, in either case:
// "&Close" answers to c and C. Only direct children are searched, and the first match wins.
void PSDialog::OnChar(wxKeyEvent &event) {
  int key = event.GetKeyCode();
  for (wxWindow *child : GetChildren()) {
    if (child->GetName() != "TVXButton") continue;
    wxString label = child->GetLabel();
    int at = label.Find('&');
    if (at == wxNOT_FOUND || (size_t)at + 1 >= label.length()) continue;
    unsigned c = label[at + 1].GetValue();
    if (c < 256 && key >= 0 && key < 256 && tolower((int)c) == tolower(key)) {
      PSEvent(child->GetId());
      return;
    }
  }
}

void PSDialog::OnActivate(wxActivateEvent &event) {
  KRVMessage("INFO: PSDialog::OnActivate", "", 3);
  event.Skip();
  if (notebook && nb_adjust) {
    KRVMessage("INFO: PSDialog::OnActivate ", "Adjust notebook...", 3);
    // Switches to the second page and back once, on the first activation that finds nb_adjust set.
    // SetSelection sends page events, so OnNotebook and the handler run for these switches too.
    if (notebook->GetPageCount() > 1) notebook->SetSelection(1);
    if (notebook->GetPageCount() > 0) notebook->SetSelection(0);
    nb_adjust = 0;
  }
  if (popup && !event.GetActive()) {
    // A panel closes as soon as it loses activation. The cancel is posted, not called, so the
    // handler runs after the activation event is finished; DlgHandler turns it into code 2.
    wxCommandEvent cancel(wxEVT_MENU, wxID_CANCEL);
    wxPostEvent(this, cancel);
  }
}

// Takes either a window or an id and finds the other. The generator receives the id and must leave
// exactly one string above the starting depth; anything else becomes undefinedresult, even if it
// also returned an error.
void PSDialog::UpdateTooltip(wxWindow *window, int id) {
  if (PS_TYPE(generator) != PST_ARRAY) return;
  if (id && !window) window = FindWindow(WXID(id));
  if (window && !id) {
    id = window->GetId();
    if (id == wxID_OK) id = 1;
    else if (id == wxID_CANCEL) id = 2;
  }
  if (!window || !id) return;
  int32_t depth = PS_VSP;
  int rc = PS_PushI(id);
  if (!rc) rc = Execute_PS_Array(generator.value.a, generator.length, nullptr);
  bool one_string = PS_VSP == depth + 1 && PS_TYPE(PS_VStack[PS_VSP - 1]) == PST_STRING;
  std::string tip;
  if (!one_string) {
    KRVMessage("ERROR: ", "Invalid result of tooltip generator.", 5);
    PS_exec_String("pstack");
    rc = undefinedresult;
  } else if (rc) {
    PS_PushI(rc);
    PS_exec_String("pstack");
    PS_handleerror(rc);
    KRVMessage("ERROR: ", "Dialog tooltip generator failed.", 5);
  } else {
    const PSOBJ_Struct &s = PS_VStack[PS_VSP - 1];
    // At most 255 bytes, never half a character.
    size_t n = MB_Prefix((const char *)s.value.s, s.length, 255);
    // Leaves out the mnemonic marks, so "&Open" shows as "Open".
    for (size_t i = 0; i < n; i++)
      if (s.value.s[i] != '&') tip += (char)s.value.s[i];
  }
  // Drops whatever the generator left. The text has already been copied into tip, so it no longer
  // depends on the stack.
  PS_VSP = depth;
  if (rc) return;
  window->SetToolTip(wxString(tip.c_str(), *wxConvCurrent));
}

// Returns 1 when the dialog ends with OK and 0 for Cancel or if no window could be made. A
// malformed template also sets error to rangecheck.
int ModalDialog(const PSOBJ_Struct &handler, const uint8_t *tmpl, size_t length,
                const PSOBJ_Struct &generator, int keep, int32_t *error) {
  if (error) *error = 0;
  // No template at all makes no window and ends at once.
  if (!tmpl) {
    delete new PSDialog(wxTheFrame, nullptr, 0, handler, generator);
    return 0;
  }
  if (!DIALOG_Check(tmpl, length)) {
    if (error) *error = rangecheck;
    return 0;
  }
  PS_Dict_Struct **old_pool = DS_Pool;
  int32_t old_size = DS_Size;
  // Cleared first, so a dialog opened from another dialog's handler does not use the outer one's
  // pool.
  DS_Pool = nullptr;
  DS_Size = 0;
  // Lives in this frame, which is enough because the modal loop ends before the function returns.
  // It holds at most 8 entries, hence the size test below.
  PS_Dict_Struct *pool[8];
  if (keep) {
    if (PS_Dict_Stack_Size > 8) {
      KRVMessage("ERROR: ", "dialog* will not save too long dictionary stack.", 1);
    } else {
      bool good = true;
      for (int32_t i = 0; i < PS_Dict_Stack_Size; i++)
        if (PS_Dict_Stack[i]->save_level > 0) {
          char index[24];
          snprintf(index, sizeof index, "[%d]", i);
          KRVMessage("ERROR: dialog*: invalid dictionary ", index, 1);
          good = false;
        }
      if (good) {
        memcpy(pool, PS_Dict_Stack, PS_Dict_Stack_Size * sizeof pool[0]);
        DS_Pool = pool;
        DS_Size = PS_Dict_Stack_Size;
      }
    }
  }
  PSDialog *previous = wxTheDialog;
  PSDialog *dialog = new PSDialog(wxTheFrame, tmpl, length, handler, generator);
  int result = 0;
  if (dialog->ok()) {
    wxTheDialog = dialog;
    // Code 0 lets the handler fill the controls before they are seen. wxTheDialog must already be
    // set, because the handler reaches them through it. Tooltips are generated after this setup.
    dialog->PSEvent(0);
    for (wxWindow *child : dialog->GetChildren()) dialog->UpdateTooltip(child, 0);
    // The focus may lie in a dialog closed just before this one, which the
    // modal loop then deletes: a weak reference forgets it.
    wxWeakRef<wxWindow> focus = wxWindow::FindFocus();
    if (focus && focus->IsBeingDeleted()) focus = nullptr;
    result = dialog->ShowModal();
    if (focus && wxWindow::FindFocus() != focus) focus->SetFocus();
  }
  if (dialog->ok())
    dialog->Destroy();
  else
    delete dialog;
  wxTheDialog = previous;
  QuilletUI.Setup_DS();
  // Must be put back before returning, since pool disappears with this frame.
  DS_Pool = old_pool;
  DS_Size = old_size;
  return result;
}
