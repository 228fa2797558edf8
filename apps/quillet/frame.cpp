// The main frame of every windowed program, built from the program's table
// (the editor's: five panes around the page view): geometry and layout kept
// in the settings store, the close protocol with PostScript, the text and
// mathematics toolbars and the focus toggle.
#include <stdio.h>

#include <wx/app.h>
#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/config.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include "exec.h"
#include "findel.h"
#include "quillet.h"
#include "quillet_image.h"
#include "quillet_ui.h"
#include "shell_program.h"

// Builds the frame from the table Shell_Frame_Kind points to, docks its panes through the AUI
// manager and writes geometry and layout back as the window moves, resizes and dies. The pane
// pointers here are filled while docking and cleared by the destructor, so their users test for
// null. Closing is a dialogue: OnClose runs a PostScript procedure, which consents by calling
// ExitEditor, and the two communicate through the three flags below. Toolbar switching is only
// recorded on request and carried out at idle time.
wxWindow *wxTheConsole;
wxTreeCtrl *wxTheOutline;
wxWindow *wxTheView;
// In_Close is set while the PostScript procedure runs, Enable_Exit records its consent, and
// Force_Exit makes OnClose let the frame go unasked.
int32_t Force_Exit, In_Close, Enable_Exit;

// Menu ids 3 to 5101 go to the toolbar handler and 5999 to 6001 to the console one. A new menu id
// outside both ranges reaches neither.
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
  EVT_TREE_ITEM_ACTIVATED(wxID_ANY, MyFrame::OnTreeActivate)
  EVT_KEY_DOWN(MyFrame::OnKeyDown)
  EVT_CLOSE(MyFrame::OnClose)
  EVT_AUINOTEBOOK_PAGE_CLOSE(wxID_ANY, MyFrame::OnPageClose)
  EVT_ERASE_BACKGROUND(MyFrame::OnEraseBackground)
  EVT_SIZE(MyFrame::OnSize)
  EVT_MOVE(MyFrame::OnMove)
  EVT_AUINOTEBOOK_ALLOW_DND(wxID_ANY, MyFrame::OnAllowNotebookDnD)
  EVT_SHOW(MyFrame::OnShow)
  EVT_IDLE(MyFrame::OnToggleMathToolbarEvent)
  EVT_COMMAND_RANGE(3, 5101, wxEVT_MENU, MyFrame::OnToolbarAction)
  EVT_COMMAND_RANGE(0, 4999, wxEVT_BUTTON, MyFrame::OnToolbarAction)
  EVT_CHOICE(wxID_ANY, MyFrame::OnToolbarAction)
  EVT_COMBOBOX(wxID_ANY, MyFrame::OnToolbarAction)
  EVT_CHECKBOX(wxID_ANY, MyFrame::OnToolbarAction)
  EVT_TEXT(wxID_ANY, MyFrame::OnToolbarAction)
  EVT_AUITOOLBAR_RIGHT_CLICK(wxID_ANY, MyFrame::OnRightClick)
  EVT_COMMAND_RANGE(5999, 6001, wxEVT_MENU, MyFrame::OnConsoleState)
  EVT_AUI_PANE_CLOSE(MyFrame::OnPaneClose)
wxEND_EVENT_TABLE()

MyFrame *Quillet_Frame(void) { return dynamic_cast<MyFrame *>(wxTheFrame); }

// On a display 1920 wide this gives a frame 1024 wide at x = 448; up to 1023 the full width is
// used.
wxRect Frame_Default_Geometry(const wxRect &client) {
  int dw = client.width, dh = client.height;
  wxRect r(0, 10, dw, dh - 20);
  if (dw > 1023) {
    r.width = 1024;
    r.x = (dw - 1024) / 2;
  }
  return r;
}

// Size is settled before position, since the position is pulled back by the final size. A stored x
// of 1500 with width 800 on a screen of 1920 becomes 1120. The minimum of 800 by 600 wins even on
// a smaller screen.
wxRect Frame_Geometry(const wxRect &stored, const wxSize &screen) {
  int sw = screen.x, sh = screen.y;
  int W = stored.width < 800 ? 800 : std::min(stored.width, sw);
  int H = stored.height < 600 ? 600 : std::min(stored.height, sh);
  int X = stored.x < 0 ? 0 : (stored.x + W > sw ? sw - W : stored.x);
  int Y = stored.y < 0 ? 0 : (stored.y + H > sh ? sh - H : stored.y);
  return wxRect(X, Y, W, H);
}

namespace {

// The editor's five panes around the page view.
const Frame_Pane kEditorPanes[] = {
    {FRAME_CONSOLE, "Console", "Utility Console", wxAUI_DOCK_BOTTOM, 0, 1, 0, 400, 160, false},
    {FRAME_OUTLINE, "Outline", "Document Outline", wxAUI_DOCK_LEFT, 0, 0, 0, 0, 0, false},
    {FRAME_SOURCES, "Sources", "Source Files", wxAUI_DOCK_BOTTOM, 0, 0, 0, 0, 0, false},
    {FRAME_WORKING, "Working", "Working Files", wxAUI_DOCK_BOTTOM, 0, 0, 1, 0, 0, false},
    {FRAME_VIEW, "Preview", nullptr, 0, 0, 0, 0, 0, 0, false},
};

// Creates each window in table order and hands it to the manager. A pane kind not named in the
// chain becomes the working notebook, and a null caption marks the centre pane.
void dock_panes(MyFrame *frame, const Frame_Kind &kind) {
  wxAuiManager &aui = frame->Manager();
  wxAuiNotebook *sources = nullptr, *working = nullptr;
  for (int i = 0; i < kind.pane_count; i++) {
    const Frame_Pane &p = kind.panes[i];
    wxWindow *window;
    if (p.window == FRAME_CONSOLE)
      window = wxTheConsole = QuilletUI.RUNView(frame);
    else if (p.window == FRAME_OUTLINE)
      window = wxTheOutline = frame->CreateTreeCtrl();
    else if (p.window == FRAME_VIEW)
      window = wxTheView = frame->CreateVistrel();
    else
      window = (p.window == FRAME_SOURCES ? sources : working) = frame->CreateNotebook();
    wxAuiPaneInfo info = wxAuiPaneInfo().Name(p.name);
    if (!p.caption) {
      info.CenterPane().PaneBorder(true);
    } else {
      info.Caption(p.caption)
          .Direction(p.direction)
          .Layer(p.layer)
          .Row(p.row)
          .Position(p.position)
          .CloseButton(true)
          .MaximizeButton(true);
      if (p.best_width) info.BestSize(p.best_width, p.best_height);
    }
    aui.AddPane(window, info);
  }
  frame->SetNotebooks(sources, working);
  // Saved while every pane is still visible; once the hidden ones are hidden, a second snapshot
  // gives the starting layout. Swapping the steps would make the two equal.
  wxString every_pane = aui.SavePerspective();
  for (int i = 0; i < kind.pane_count; i++)
    if (kind.panes[i].hidden) aui.GetPane(kind.panes[i].name).Hide();
  if (kind.perspectives) *kind.perspectives = {aui.SavePerspective(), every_pane};
  aui.Update();
}

}  // namespace

// The pane count is computed from the array, so a new row in kEditorPanes needs no change here.
const Frame_Kind Editor_Frame = {"Quillet", Frame_Default_Geometry, nullptr, kEditorPanes,
                                 (int)(sizeof kEditorPanes / sizeof kEditorPanes[0]),
                                 nullptr, false, nullptr, nullptr};
// Read once, by the MyFrame constructor, so a program with its own table must set it before
// creating the frame.
const Frame_Kind *Shell_Frame_Kind = &Editor_Frame;

MyFrame::MyFrame(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                 const wxSize &size, long style)
    : KeptDefaults<wxFrame>(parent, id, title, pos, size, style), kind(Shell_Frame_Kind) {
  wxConfigBase *config = wxConfigBase::Get(true);
  wxRect def = kind->default_geometry(wxGetClientDisplayRect());
  // These start at the defaults so that they hold even when there is no settings store.
  long x = def.x, y = def.y, w = def.width, h = def.height, max = 0;
  if (config) {
    // The path stays set on the shared store after this, which is why Remember_Window_Size spells
    // its keys out in full.
    config->SetPath("/MainFrame");
    config->Read("x", &x, def.x);
    config->Read("y", &y, def.y);
    config->Read("w", &w, def.width);
    config->Read("h", &h, def.height);
    config->Read("Max", &max, 0L);
  }
  // Stored values may come from a larger screen, so they are fitted to the present one before use.
  wxRect g = Frame_Geometry(wxRect((int)x, (int)y, (int)w, (int)h),
                            wxSize(wxSystemSettings::GetMetric(wxSYS_SCREEN_X),
                                   wxSystemSettings::GetMetric(wxSYS_SCREEN_Y)));
  Move(g.x, g.y);
  SetSize(g.width, g.height);
  // Maximizing comes after the normal size is set, so that restoring the window returns to that
  // size.
  if (max) Maximize(true);

  // The manager must know its frame before dock_panes adds anything to it.
  aui.SetManagedWindow(this);
  wxImage logo = Create_Image("Logo", kind->logo);
  if (logo.IsOk()) {
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(logo, -1));
    SetIcon(icon);
  }
  notebook_style = wxAUI_NB_TOP | wxAUI_NB_TAB_SPLIT | wxAUI_NB_TAB_MOVE |
                   wxAUI_NB_SCROLL_BUTTONS | wxAUI_NB_WINDOWLIST_BUTTON |
                   wxAUI_NB_MIDDLE_CLICK_CLOSE | wxBORDER_NONE;
  aui.SetFlags(aui.GetFlags() | wxAUI_MGR_TRANSPARENT_DRAG);

  SetMenuBar(new wxMenuBar);
  SetMinSize(wxSize(400, 300));
  if (kind->status_bar) {
    kind->status_bar(this);
  } else {
    SetStatusBar(new MyStatusBar(this, 8, 30));
    // Menu and toolbar help texts go to the field with index 7.
    SetStatusBarPane(7);
  }

  dock_panes(this, *kind);
  if (kind->finish) kind->finish(this);
  // wx 3.2 sends the render event to the manager, not the frame.
  aui.Bind(wxEVT_AUI_RENDER, &MyFrame::AUIManager_OnRender, this);
  // PENDED_EVENT is a plain event number; the tag tells Bind which event class the handler takes.
  Bind(wxEventTypeTag<wxCommandEvent>(PENDED_EVENT), &MyFrame::OnPendedEvent, this);
}

MyFrame::~MyFrame() {
  // The layout is saved while the manager still holds its panes; UnInit then detaches it, which
  // must happen before the frame's base class is destroyed.
  Remember_Window_Size();
  aui.UnInit();
  if (wxTheFrame == this) wxTheFrame = nullptr;
  wxTheConsole = nullptr;
  wxTheOutline = nullptr;
  wxTheView = nullptr;
}

void MyFrame::Remember_Window_Size() {
  wxConfigBase *config = wxConfigBase::Get(true);
  // An iconized window has no useful geometry, so the last good values are left alone.
  if (IsIconized() || !config) return;
  if (IsMaximized()) {
    // Only the flag is written here. The normal position and size stay as stored, ready for when
    // the window is restored.
    config->Write("/MainFrame/Max", 1L);
  } else {
    wxSize s = GetSize();
    wxPoint p = GetPosition();
    config->Write("/MainFrame/x", (long)p.x);
    config->Write("/MainFrame/y", (long)p.y);
    config->Write("/MainFrame/w", (long)s.x);
    config->Write("/MainFrame/h", (long)s.y);
    config->Write("/MainFrame/Max", 0L);
  }
  config->Write("/MainFrame/WinConf-933", aui.SavePerspective());
}

void MyFrame::LoadPerspective(const wxString &perspective) {
  // Passing false puts off the layout, so the toolbar sizes below are corrected first and one
  // Update applies everything.
  aui.LoadPerspective(perspective, false);
  for (int bar = 0; bar < 64; bar++) {
    wxAuiToolBar *tb = wxDynamicCast(QuilletUI.BarWindow(bar), wxAuiToolBar);
    if (!tb || QuilletUI.BarKind(bar) == 0) continue;
    wxSize best = tb->GetBestSize(), min = tb->GetMinSize();
    if (best == min) continue;
    char text[96];
    snprintf(text, sizeof text, "%d: %d x %d -> %d x %d", bar, best.x, best.y, min.x, min.y);
    KRVMessage("INFO: Adjust size fo toolbar ", text, 2);
    // The loaded layout can carry an outdated best size for a bar. The toolbar's minimum replaces
    // it: with best 300 x 28 and minimum 420 x 28, the pane asks for 420 x 28.
    aui.GetPane(tb).BestSize(min);
  }
  aui.Update();
}

void MyFrame::ShowStatusBar(int show) {
  if (!GetStatusBar()) return;
  GetStatusBar()->Show(show != 0);
  if (show) PositionStatusBar();
  // The panes have to take up or give back the bar's space, and a size event makes the frame lay
  // itself out again.
  SendSizeEvent();
}

void MyFrame::SetFocusToView() {
  if (wxTheView) wxTheView->SetFocus();
}

void MyFrame::SetFocusToSource() {
  if (!sources) return;
  wxWindow *page = sources->GetCurrentPage();
  if (page) page->SetFocus();
}

void MyFrame::OnMove(wxMoveEvent &event) {
  // Moves made while the frame is being built come before the main loop runs; saving those would
  // overwrite the stored geometry with intermediate values. OnSize keeps the same rule.
  if (wxTheApp && wxTheApp->IsMainLoopRunning()) Remember_Window_Size();
  event.Skip();
}

void MyFrame::OnSize(wxSizeEvent &event) {
  if (wxTheApp && wxTheApp->IsMainLoopRunning()) Remember_Window_Size();
  event.Skip();
}

void MyFrame::OnShow(wxShowEvent &event) {
  KRVMessage("INFO: MyFrame::OnShow: ...", event.IsShown() ? "Shown" : "Hidden", 2);
  event.Skip();
}

// Handling the event without Skip suppresses the default background erase, which would otherwise
// flicker before the manager paints.
void MyFrame::OnEraseBackground(wxEraseEvent &) {}

void MyFrame::OnAllowNotebookDnD(wxAuiNotebookEvent &event) { event.Allow(); }

void MyFrame::OnClose(wxCloseEvent &event) {
  bool always = kind->close_always;
  if (always) KRVMessage("INFO: ", "MyFrame::OnClose ...", 2);
  bool open = sources && sources->GetPageCount() > 0;
  // The frame goes unasked when an exit is forced, when the close can't be vetoed, or when no
  // source page is open and the kind doesn't insist on asking.
  if (Force_Exit || !event.CanVeto() || !(always || open)) {
    event.Skip();
    return;
  }
  In_Close = 1;
  // Cleared before the procedure runs, so that consent from an earlier attempt can't count for
  // this one.
  Enable_Exit = 0;
  PS_exec_Custom("Close");
  In_Close = 0;
  if (Enable_Exit)
    event.Skip();
  else
    event.Veto();
}

void ExitEditor(void) {
  // Called from within the close procedure, this only records consent. OnClose is still on the
  // stack and finishes the job; another Close here would re-enter it.
  if (In_Close) {
    Enable_Exit = 1;
    return;
  }
  KRVMessage("INFO: ", "ExitEditor ...", 2);
  Force_Exit = 1;
  if (wxTheFrame) wxTheFrame->Close(false);
  KRVMessage("INFO: ", "after wxTheApp->getTopWindow()->Close(); ...", 2);
}

// File > Exit asks as the close button does; the close waits until the
// command that asked for it, and the keys queued before it, are done.
void RequestExit(void) {
  KRVMessage("INFO: ", "ExitEditor ...", 2);
  if (wxTheApp)
    wxTheApp->CallAfter([] {
      // The frame is tested when the call runs, since it may be gone by then. Force_Exit is left
      // unset, so OnClose still asks.
      if (wxTheFrame) wxTheFrame->Close(false);
    });
}

// Only the wish is stored; several calls before the next idle event end in at most one switch, to
// the last state asked for.
void Show_Math_Toolbar(int flag) {
  if (MyFrame *f = Quillet_Frame()) f->math_wanted = flag;
}

void MyFrame::OnToggleMathToolbarEvent(wxIdleEvent &event) {
  event.Skip();
  if (math_shown == math_wanted) return;
  KRVMessage("INFO: Toggle Math Toolbar in to ", math_wanted ? "Math" : "Text", 2);
  int32_t text = PS_GetCustomInt("LaTeXBarID"), math = PS_GetCustomInt("MathBarID");
  // Recorded before the ids are checked, so a missing id gives one warning per request instead of
  // one at each idle event.
  math_shown = math_wanted;
  if (text && math) {
    if (math_wanted)
      QuilletUI.ToggleBar(math, text);
    else
      QuilletUI.ToggleBar(text, math);
  } else {
    KRVMessage("WARNING: Can't retrieve ",
               !text && !math ? "LaTeXBarID and MathBarID" : (!text ? "LaTeXBarID" : "MathBarID"),
               4);
  }
}

void MyFrame::OnKeyDown(wxKeyEvent &event) {
  // A kind with its own key handler takes over completely, and the focus toggle below is then not
  // reached.
  if (kind->keys) {
    kind->keys(this, event);
    return;
  }
  if (event.GetKeyCode() != WXK_TAB || !(event.CmdDown() || event.ControlDown())) return;
  wxWindow *focus = wxWindow::FindFocus();
  KRVMessage("INFO: ", "MyFrame::KeyDownd:CTRL+TAB ...", 2);
  if (!focus) return;
  char text[48];
  snprintf(text, sizeof text, "Focus=%lx", (unsigned long)(uintptr_t)focus);
  KRVMessage("INFO: Focus toggling from ", text, 2);
  // Only focus on the view window itself leads to the source page; from anywhere else, the first
  // press goes to the view.
  if (focus != wxTheView)
    SetFocusToView();
  else
    SetFocusToSource();
}

void MyFrame::OnPendedEvent(wxCommandEvent &event) {
  // The event's id is the whole message and is passed on to the script side as its value.
  ScrEvent(nullptr, "PENDED", 1, event.GetId());
}

namespace {

// Whether a paint reaches the frame's own parts (captions, sashes, borders,
// background): a paint of its panes' windows alone, as every page turn
// brings, has nothing of them to draw again.
bool reaches_own_parts(wxWindow *frame, wxAuiManager &aui) {
  // Pane rectangles are cut out of this local copy of the damaged area, and what is left belongs
  // to the frame. Damage of 100 x 100 lying inside one pane leaves nothing, so the answer is
  // false.
  wxRegion left = frame->GetUpdateRegion();
  if (left.IsEmpty()) return true;  // a render outside a paint: all of it
  wxAuiPaneInfoArray &panes = aui.GetAllPanes();
  for (size_t i = 0; i < panes.GetCount(); i++) {
    const wxAuiPaneInfo &p = panes.Item(i);
    // Floating panes sit in windows of their own, and a rectangle is in the frame's coordinates
    // only for a direct child, so others must not be subtracted.
    if (p.window && p.IsShown() && !p.IsFloating() && p.window->GetParent() == frame && p.window->IsShown())
      left.Subtract(p.window->GetRect());
  }
  return !left.IsEmpty();
}

}  // namespace

void MyFrame::AUIManager_OnRender(wxAuiManagerEvent &event) {
  if (!reaches_own_parts(this, aui)) return;
  // The bound handler runs in place of the manager's own and doesn't skip the event, so the
  // drawing has to be called explicitly.
  if (event.GetManager()) event.GetManager()->OnRender(event);
  // The PostScript update runs only once the interpreter is ready, and not for paints that the
  // early return has turned away.
  if (PS_Ready) PS_exec_String("UpdateVolatileOptions");
}
