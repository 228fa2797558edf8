// Control bars: toolbars docked in the main frame and panels, defined from
// dialog templates by PostScript, shown, hidden and given tooltips by it.
#include <stdio.h>
#include <string.h>

#include <wx/aui/auibar.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dict.h"
#include "exec.h"
#include "findel.h"
#include "opstack.h"
#include "quillet.h"
#include "quillet_image.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"

// Keeps the table of control bars and turns their dialog templates into windows. SetBar() stores a
// template and reads its style: with kChild set the bar becomes a wxAuiToolBar built by
// wxCreateToolbarIndirect(), otherwise a PSDialog panel, which has to wait until the main frame is
// shown. ShowBar(), HideBar() and ToggleBar() change visibility by bar number. Tooltip texts come
// from the PostScript procedure ControlBarTips, and Quillet_Install_Bars() hands the entry points
// on to the rest of the program.
CtrlBar_Struct CtrlBar[CTRLBAR_COUNT];
// While this is 0, showing or hiding a bar does not lay the frame out, so several changes can
// share one layout. Code that clears it has to put the saved value back on each way out, as
// SetBar() and ToggleBar() do.
int32_t BarAutoUpdate = 1;

namespace {

const uint32_t kChild = 0x40000000u, kGroup = 0x00020000u, kLocalEdit = 0x20u;

// Puts the style together byte by byte, lowest byte first, so the template needs no alignment and
// the host's byte order does not matter. The bytes 00 00 00 40 give 0x40000000, which is kChild.
// At least four bytes must be readable; SetBar() checks that.
uint32_t style_of(const uint8_t *t) {
  return (uint32_t)t[0] | (uint32_t)t[1] << 8 | (uint32_t)t[2] << 16 | (uint32_t)t[3] << 24;
}
void clear_bits(uint8_t *t, uint32_t bits) {
  uint32_t s = style_of(t) & ~bits;
  for (int i = 0; i < 4; i++) t[i] = (uint8_t)(s >> (8 * i));
}

// The bar number goes into the message as text, so bar 12 is reported as "#12".
void report(const char *origin, int bar, int level) {
  char text[24];
  snprintf(text, sizeof text, "#%d", bar);
  KRVMessage(origin, text, level);
}

// Sets only the visible flag of the pane. The frame's layout changes at the next update, which is
// left to the caller so that ToggleBar() can switch two bars with a single one.
void show_toolbar(wxAuiToolBar *toolbar, int show) {
  MyFrame *frame = Quillet_Frame();
  if (!frame) return;
  wxAuiPaneInfo &pane = frame->Manager().GetPane(toolbar);
  // GetPane() returns a shared null pane for a toolbar it does not know; IsOk() keeps that one
  // from being changed.
  if (pane.IsOk()) pane.Show(show != 0);
}

// Builds a panel from the stored template of the bar, not from the caller's buffer. Returns null
// when the dialog reports failure; the half-made window then goes through Destroy(), the way wx
// wants dialogs to be removed.
PSDialog *make_panel(int bar) {
  PSOBJ_Struct none{};
  PSDialog *d = new PSDialog(wxTheFrame, CtrlBar[bar].tmpl.data(), CtrlBar[bar].tmpl.size(), none,
                             none);
  if (!d->ok()) {
    d->Destroy();
    return nullptr;
  }
  return d;
}

}  // namespace

// Forgets the windows without destroying them, so it suits a start at which no bar exists yet.
void InitBars(void) {
  for (CtrlBar_Struct &b : CtrlBar) b = CtrlBar_Struct{{}, false, 0, nullptr};
  BarAutoUpdate = 1;
}

void UpdateCtrlBars(void) {
  if (MyFrame *frame = Quillet_Frame()) frame->DoUpdate();
}

// Realize() makes a toolbar work out its items again. Panels have kind 0 and are passed over.
void RefreshCtrlBars(void) {
  for (CtrlBar_Struct &b : CtrlBar)
    if (b.kind && b.window)
      if (wxAuiToolBar *t = dynamic_cast<wxAuiToolBar *>(b.window)) t->Realize();
}

// A negative number means the current dialog, so dialogs and bars can share the tooltip code.
// Numbers from CTRLBAR_COUNT up, such as the status bar's, have no window here and give null.
wxWindow *Bar_Window(int bar) {
  if (bar < 0) return wxTheDialog;
  if (bar < CTRLBAR_COUNT) return CtrlBar[bar].window;
  return nullptr;
}

// Defines a bar or replaces an earlier definition. The old bar is hidden first, the template
// copied, the window built according to the style, and a bar that existed before is shown again.
// Layout is held back meanwhile, so a replacement costs one frame update at the end. A template
// under four bytes is ignored because its style could not be read.
void SetBar(int bar, uint8_t *tmpl, size_t size) {
  if ((unsigned)bar >= CTRLBAR_COUNT || !tmpl || size < 4) return;
  CtrlBar_Struct &b = CtrlBar[bar];
  int32_t saved = BarAutoUpdate;
  bool existed = b.window || b.defined;
  if (existed) {
    BarAutoUpdate = 0;
    HideBar(bar);
  }
  b.tmpl.assign(tmpl, tmpl + size);
  b.defined = true;
  wxAuiToolBar *old = nullptr;
  // This must come before b.kind is overwritten: until then it still describes the old window. The
  // old toolbar is passed on so that the new one can take its place.
  if (b.window && b.kind) old = dynamic_cast<wxAuiToolBar *>(b.window);
  b.window = nullptr;
  uint32_t style = style_of(tmpl);
  b.kind = (style & kChild) ? 1 : 0;
  if (b.kind) {
    if (style & kGroup) {
      // Kind 11 marks a toolbar for the bottom edge; the test b.kind == 11 below becomes the
      // bottom argument. Any other toolbar has kind 1 and docks at the top.
      b.kind = 11;
      KRVMessage("WARNING: ", "Force Bar Adjustment by WS_GROUP", 1);
    }
    if (style & kLocalEdit) KRVMessage("WARNING: ", "Force Bar Alignment by DS_LOCALEDIT", 1);
    clear_bits(tmpl, kGroup | kLocalEdit);
    // Without the toolkit's windows (a windowless start) the bar stays a
    // template.
    if (Toolkit_Windows())
      b.window = wxCreateToolbarIndirect(wxTheFrame, old, b.tmpl.data(), b.tmpl.size(), bar,
                                         b.kind == 11);
  } else if (wxTheFrame && wxTheFrame->IsShown()) {
    // Reached only once the frame is on screen. Panels defined earlier are built by
    // InitBars_AfterFrameShow().
    b.window = make_panel(bar);
    if (b.window) UpdateControlBarTips(bar);
  }
  if (!b.window) {
    KRVMessage("ERROR: ", "Control bar was not created ...", 1);
    BarAutoUpdate = saved;
    return;
  }
  // A bar defined for the first time is not shown here; it waits for its own ShowBar().
  if (existed) ShowBar(bar);
  BarAutoUpdate = saved;
  if (existed && BarAutoUpdate) UpdateCtrlBars();
}

// Numbers from CTRLBAR_COUNT up stand for the status bar, negative ones are ignored. A toolbar
// only has its pane marked visible and needs the layout at the end, while a panel is a window of
// its own and is shown and raised directly.
void ShowBar(int bar) {
  if (bar < 0) return;
  if (bar >= CTRLBAR_COUNT) {
    if (MyFrame *frame = Quillet_Frame()) frame->ShowStatusBar(1);
  } else {
    wxWindow *w = CtrlBar[bar].window;
    if (!w) {
      report("ERROR: Undefined control bar ", bar, 5);
      return;
    }
    if (wxAuiToolBar *t = dynamic_cast<wxAuiToolBar *>(w)) {
      show_toolbar(t, 1);
    } else {
      report("INFO: Show+Raise Generic dialog ", bar, 2);
      PSDialog *d = dynamic_cast<PSDialog *>(w);
      bool shown;
      if (d) {
        KRVMessage("INFO: ", "ShowWithAdjust(...);", 2);
        // A popup panel is placed before it is shown, so that it does not appear in one spot and
        // then jump.
        if (d->popup) d->Move(d->Adjust_Panel());
        shown = d->Show(true);
      } else {
        shown = w->Show(true);
        report("ERROR: Can't access dialog class, use wxControl ..., ", bar, 5);
      }
      // Show() also returns false when the window was visible already, so IsShown() decides
      // whether this is an error.
      if (!shown && !w->IsShown()) report("ERROR: Control bar -> Show(1) returns FALSE, ", bar, 5);
      w->Raise();
      w->Refresh(true);
      if (!w->IsShown()) report("ERROR: Control bar was not shown", bar, 5);
      if (d && d->IsIconized()) report("ERROR: Control bar was Iconized", bar, 5);
      if (w->IsFrozen()) {
        report("ERROR: Control bar was frozen", bar, 5);
        w->Thaw();
      }
      return;  // showing a panel does not lay the frame out again
    }
  }
  if (BarAutoUpdate) UpdateCtrlBars();
}

// The counterpart of ShowBar(), with one difference: a negative number ends the current dialog
// with code 1, provided it is running modally. A bar without a window is passed over silently.
void HideBar(int bar) {
  if (bar < 0) {
    if (wxTheDialog && wxTheDialog->IsModal()) wxTheDialog->EndModal(1);
    return;
  }
  if (bar < CTRLBAR_COUNT) {
    wxWindow *w = CtrlBar[bar].window;
    if (!w) return;
    if (wxAuiToolBar *t = dynamic_cast<wxAuiToolBar *>(w))
      show_toolbar(t, 0);
    else
      w->Show(false);
  } else if (MyFrame *frame = Quillet_Frame()) {
    frame->ShowStatusBar(0);
  }
  if (BarAutoUpdate) UpdateCtrlBars();
}

// Shows bar a and hides bar b in one layout step. Both have to be toolbars with a window;
// otherwise neither is touched, so the frame is never left with half of the exchange.
void ToggleBar(int a, int b) {
  wxAuiToolBar *ta = (unsigned)a < CTRLBAR_COUNT ? dynamic_cast<wxAuiToolBar *>(CtrlBar[a].window)
                                                 : nullptr;
  wxAuiToolBar *tb = (unsigned)b < CTRLBAR_COUNT ? dynamic_cast<wxAuiToolBar *>(CtrlBar[b].window)
                                                 : nullptr;
  if (!ta || !tb) {
    KRVMessage("ERROR: ToggleBar failed, because of undefined one of them", "", 5);
    return;
  }
  int32_t saved = BarAutoUpdate;
  BarAutoUpdate = 0;
  show_toolbar(ta, 1);
  show_toolbar(tb, 0);
  BarAutoUpdate = saved;
  if (BarAutoUpdate) UpdateCtrlBars();
}

// Builds the panels whose templates were stored before the frame was visible. Entries that have a
// window already are skipped, so calling it again makes no second copy.
void InitBars_AfterFrameShow(void) {
  for (int bar = 0; bar < CTRLBAR_COUNT; bar++) {
    CtrlBar_Struct &b = CtrlBar[bar];
    if (b.defined && b.kind == 0 && !b.window) b.window = make_panel(bar);
  }
}

uintptr_t GetBarWindow(int bar) {
  wxWindow *w = Bar_Window(bar);
  return w ? (uintptr_t)w->GetHandle() : 0;
}

// Asks PostScript for a tooltip: id is pushed first and bar last, so the procedure finds bar on
// top of the stack. A result that is not a string, or a failed push, gives an empty text, which
// callers take as no tooltip.
std::string ControlBarTips(int bar, int id) {
  std::string ret;
  int32_t depth = PS_VSP;
  if (!PS_PushI(id) && !PS_PushI(bar)) {
    PS_exec_Custom("ControlBarTips");
    if (PS_VSP > depth && PS_TYPE(PS_VStack[PS_VSP - 1]) == PST_STRING) {
      const PSOBJ_Struct &s = PS_VStack[PS_VSP - 1];
      // At most 255 bytes are read. Ampersands are dropped, so "&Open" becomes "Open", and the
      // text then ends at its first zero byte, if it has one.
      size_t n = s.length < 255 ? s.length : 255;
      for (size_t i = 0; i < n; i++)
        if (s.value.s[i] != '&') ret += (char)s.value.s[i];
      ret = ret.substr(0, strnlen(ret.c_str(), ret.size()));
    }
  }
  // Putting the depth back drops the result and anything else left above it, also when the second
  // push failed. The string had to be copied before this.
  PS_VSP = depth;
  return ret;
}

// A modal PSDialog updates its own tooltips. Otherwise the text is fetched here and given to a
// toolbar item or to the child window with that id; an empty text leaves the present tooltip as it
// is.
void UpdateToolTip(int bar, int id) {
  wxWindow *w = bar < CTRLBAR_COUNT ? Bar_Window(bar) : nullptr;
  if (!w) return;
  PSDialog *d = dynamic_cast<PSDialog *>(w);
  if (d && d->IsModal()) {
    d->UpdateTooltip(nullptr, id);
    return;
  }
  std::string tip = ControlBarTips(bar, id);
  if (tip.empty()) return;
  wxString text(tip.c_str(), wxConvLibc);
  if (wxAuiToolBar *t = dynamic_cast<wxAuiToolBar *>(w)) {
    t->SetToolShortHelp(id, text);
  } else if (wxWindow *c = wxWindowBase::FindWindowById(id, w)) {
    c->SetToolTip(text);
  }
}

void UpdateControlBarTips(int bar) {
  if ((unsigned)bar >= CTRLBAR_COUNT || !CtrlBar[bar].window) return;
  for (wxWindow *child : CtrlBar[bar].window->GetChildren()) {
    std::string tip = ControlBarTips(bar, child->GetId());
    if (!tip.empty()) child->SetToolTip(wxString(tip.c_str(), wxConvLibc));
  }
}

// ---- toolbars ----

namespace {

// One list serves all toolbars, so wxCreateToolbarIndirect() has to clear it before filling it, or
// entries of the bar built before would appear again.
wxAuiToolBarItemArray &append_items() {
  static wxAuiToolBarItemArray a;
  return a;
}

// Registers the toolbar with the frame's manager under a name made from its number, such as
// "toolbar_3", and on the row of that number. The pane starts hidden; ShowBar() makes it visible.
void add_toolbar_pane(wxAuiToolBar *toolbar, int bar, int bottom) {
  MyFrame *frame = Quillet_Frame();
  if (!frame) return;
  wxAuiPaneInfo pane;
  pane.Name(wxString::Format("toolbar_%d", bar))
      .Caption(wxString::Format("User toolbar %d", bar))
      .ToolbarPane()
      .LeftDockable(true)
      .RightDockable(true)
      .Row(bar);
  if (bottom)
    pane.Bottom();
  else
    pane.Top();
  frame->Manager().AddPane(toolbar, pane);
  frame->Manager().GetPane(toolbar).Hide();
  frame->Manager().Update();
}

void tip(wxWindow *control, int bar, int id) {
  std::string t = ControlBarTips(bar, id);
  if (!t.empty()) control->SetToolTip(wxString(t.c_str(), wxConvLibc));
}

}  // namespace

// Walks through the template's controls and adds a matching tool or wx control for each class it
// knows. A help button is not added to the bar: its id goes out through help_id and ends up in the
// overflow menu.
static int AddToolbarItems(wxAuiToolBar *tb, const uint8_t *item, const DLG_TEMPLATE &t, int bar,
                           int *help_id) {
  wxClientDC dc(tb);
  dc.SetFont(tb->GetFont());
  wxSize ext = dc.GetTextExtent("qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM");
  // Dialog units are a quarter of the average letter width and an eighth of the letter height. If
  // the 52 letters measure 364 by 16 pixels, xBase is 7 and yBase 16, so a control at 20,10 lands
  // at 35,20.
  int xBase = ext.x / 52, yBase = ext.y;
  int added = 0;
  for (int i = 0; i < t.nbItems && item; i++) {
    DLG_CONTROL_INFO info;
    item = DIALOG_GetControl32(t, item, &info);
    // The parser returns the position of the next control. Null is accepted after the last
    // control, where no next one is needed; earlier it ends the loop and the bar keeps what it has
    // so far.
    if (!item && i + 1 < t.nbItems) break;
    std::string cls = strcpyW(info.className), text = strcpyW(info.windowName);
    if (info.className.is_ordinal) {
      static const char *atoms[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};
      unsigned a = info.className.ordinal;
      // Predefined classes come as numbers: 0x80 gives "Button" and 0x85 "ComboBox". A number
      // outside that range gives an empty name, which the last branch reports and skips.
      cls = a >= 0x80 && a <= 0x85 ? atoms[a - 0x80] : "";
    }
    int id = WXID((int)info.id);
    wxPoint pos(info.x * xBase / 4, info.y * yBase / 8);
    wxSize size(info.cx * xBase / 4, info.cy * yBase / 8);
    wxString label(text.c_str(), wxConvLibc);
    wxControl *control = nullptr;
    if (!strcasecmp(cls.c_str(), "TVX:Button")) {
      if (!text.empty() && text[0] == 'B') {
        std::string name = text.substr(1);
        name = name.substr(0, name.find('\n'));
        // The image name runs from after the B to the first line break and then to the first dot,
        // so "BOpen.x" followed by a second line gives "Open".
        name = name.substr(0, name.find('.'));
        if (!strcasecmp(name.c_str(), "Help") || !strncasecmp(name.c_str(), "Help;", 5)) {
          *help_id = id;
          continue;
        }
        wxImage image = Create_Image("Icon", name.c_str());
        if (image.IsOk()) {
          // The script gets the id as written in the template, while the tool itself carries the
          // one converted by WXID().
          std::string help = ControlBarTips(bar, (int)info.id);
          tb->AddTool(id, wxString(name.c_str(), wxConvLibc), wxBitmap(image),
                      wxString(help.c_str(), wxConvLibc), wxITEM_NORMAL);
          added++;
        }
        continue;
      }
      if (!text.empty() && (text[0] == 'T' || text[0] == 't') && text.size() > 1 &&
          text != "T*" && text != "t*")
        control = new wxButton(tb, id, wxString(text.c_str() + 1, wxConvLibc));
    } else if (!strcasecmp(cls.c_str(), "Static")) {
      // A static control serves as a separator and its text is not used. None is added before the
      // first item, so a bar does not begin with one.
      if (added) tb->AddSeparator();
      continue;
    } else if (!strcasecmp(cls.c_str(), "Edit")) {
      // With this style bit set the field becomes plain text that cannot be edited.
      if (info.style & 0x800) {
        control = new wxStaticText(tb, id, label, pos, size, 0);
      } else {
        long s = 0;
        if ((info.style & 3) == 2) s |= wxTE_RIGHT;
        if ((info.style & 3) == 1) s |= wxTE_CENTRE;
        if (info.style & 0x4) s |= wxTE_MULTILINE;
        if (info.style & 0x20) s |= wxTE_PASSWORD;
        if (info.style & 0x100) s |= wxTE_NOHIDESEL;
        if (info.style & 0x1000) s |= wxTE_PROCESS_ENTER;
        control = new wxTextCtrl(tb, id, label, pos, size, s);
      }
    } else if (!strcasecmp(cls.c_str(), "Button")) {
      unsigned type = info.style & 0xF;
      if (type <= 1) {
        control = new wxButton(tb, id, label, pos, size, 0);
      } else if (type == 2 || type == 3) {
        control = new wxCheckBox(tb, id, label, pos, size, 0);
      } else if (type == 5 || type == 6) {
        control = new wxCheckBox(tb, id, label, pos, size,
                                 wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
      } else if (type == 4 || type == 9) {
        control = new wxRadioButton(tb, id, label, pos, size, 0);
      } else if (type == 7) {
        control = new wxStaticBox(tb, id, label, pos, size, 0);
      } else if (type == 8 || type == 11) {
        if (!text.empty() && (text[0] == 'B' || text[0] == 'b')) {
          // A capital B gives a button with the usual frame, a small b one without a border. If
          // the image cannot be made, control stays null and the item is left out below.
          wxImage image = Create_Image("Icon", text.c_str() + 1);
          if (image.IsOk())
            control = new wxBitmapButton(tb, id, wxBitmap(image), pos, size,
                                         text[0] == 'B' ? wxBU_AUTODRAW : wxBORDER_NONE);
        } else {
          control = new wxButton(tb, id, label, pos, size, 0);
        }
      }
    } else if (!strcasecmp(cls.c_str(), "ComboBox")) {
      // The height from the template is not used; one and a half text lines are taken instead, 24
      // pixels for a yBase of 16.
      control = new wxChoice(tb, id, pos, wxSize(size.x, yBase * 3 / 2), 0, nullptr, 0x10);
    } else {
      KRVMessage("ERROR: Ignored Toolbar element of class ", cls.c_str(), 5);
      continue;
    }
    if (!control) continue;
    tip(control, bar, (int)info.id);
    tb->AddControl(control, wxEmptyString);
    added++;
  }
  return 1;
}

// The template is parsed before the old toolbar is touched, so one that cannot be read leaves the
// old window alone. A template with no controls is accepted and gives an empty bar.
wxAuiToolBar *wxCreateToolbarIndirect(wxWindow *parent, wxAuiToolBar *old, const uint8_t *tmpl,
                                      size_t length, int bar, int bottom) {
  if (!tmpl) return nullptr;
  DLG_TEMPLATE t;
  const uint8_t *first = DIALOG_ParseTemplate32(tmpl, length, &t);
  if (!first && t.nbItems) return nullptr;
  if (!parent) parent = wxTheFrame;
  MyFrame *frame = Quillet_Frame();
  if (old) {
    KRVMessage("INFO: wxCreateToolbarIndirect - ", "DESTROY PREVIOUS TOOLBAR", 3);
    // The manager has to let go of the pane before the window is destroyed, or it would keep a
    // pointer to a dead toolbar.
    if (frame && frame->Manager().GetPane(old).IsOk()) frame->Manager().DetachPane(old);
    old->Destroy();
  }
  wxAuiToolBar *tb =
      new wxAuiToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxAUI_TB_OVERFLOW);
  tb->SetToolBitmapSize(wxSize(24, 24));
  int help_id = 0;
  AddToolbarItems(tb, first, t, bar, &help_id);
  append_items().Clear();
  wxAuiToolBarItem sep;
  sep.SetKind(wxITEM_SEPARATOR);
  append_items().Add(sep);
  // Zero means that the template had no help button; the overflow menu then gets the separator
  // alone.
  if (help_id) {
    wxAuiToolBarItem help;
    help.SetKind(wxITEM_NORMAL);
    help.SetId(help_id);
    help.SetLabel("About this toolbar...");
    wxImage image = Create_Image("Icon", "Help");
    if (image.IsOk()) help.SetBitmap(wxBitmap(image));
    append_items().Add(help);
  }
  tb->SetCustomOverflowItems(wxAuiToolBarItemArray(), append_items());
  tb->Realize();
  add_toolbar_pane(tb, bar, bottom);
  return tb;
}

void TB_EnableControl(wxAuiToolBar *toolbar, int id, int flag) {
  toolbar->EnableTool(id, flag != 0);
  toolbar->Refresh(true);
}

// Turns a toolbar action into a ControlBar event for the script. The ids 5100 and 5101 are passed
// as 1 and 2, other ids unchanged. Nothing is sent for a toolbar that is not in the table.
void ActionToolbar(wxWindow *toolbar, int id) {
  for (int bar = 0; bar < CTRLBAR_COUNT; bar++) {
    if (!toolbar || CtrlBar[bar].window != toolbar) continue;
    int code = id == 5100 ? 1 : (id == 5101 ? 2 : id);
    ScrEvent(nullptr, "ControlBar", 2, code, bar);
    return;
  }
}

// Finds the toolbar behind an event source, which may be the toolbar itself or a control placed
// directly on it. Deeper nesting is not searched.
wxAuiToolBar *Toolbar_Of(wxObject *source) {
  if (wxAuiToolBar *t = dynamic_cast<wxAuiToolBar *>(source)) return t;
  if (wxWindow *w = dynamic_cast<wxWindow *>(source))
    if (w->GetParent()) return dynamic_cast<wxAuiToolBar *>(w->GetParent());
  return nullptr;
}

// ---- the shell's seams ----

namespace {
// Unlike Bar_Window(), a negative number gives null here, not the current dialog.
wxWindow *bar_window(int bar) { return (unsigned)bar < CTRLBAR_COUNT ? CtrlBar[bar].window : nullptr; }
int bar_kind(int bar) { return (unsigned)bar < CTRLBAR_COUNT ? CtrlBar[bar].kind : 0; }
wxWindow *owner_drawn(wxWindow *parent, int id, const wxString &label, const wxPoint &pos,
                      const wxSize &size, long style) {
  // A missing or default size is replaced for each direction on its own: -1 by 20 becomes 32 by
  // 20.
  wxSize s = size;
  if (s.x <= 0) s.x = 32;
  if (s.y <= 0) s.y = 28;
  return new TVXButton(parent, id, label, pos, s, style);
}
}  // namespace

void Quillet_Install_Bars(void) {
  // Starts from an empty set, copies the entries that belong to other modules and then sets its
  // own. A field left out here would be passed on as null, so a new seam has to be added to this
  // list too.
  QuilletUI_Seams seams{};
  seams.updateStatusBar = QuilletUI.updateStatusBar;
  seams.RUNView = QuilletUI.RUNView;
  seams.RaDEvor = QuilletUI.RaDEvor;
  seams.TeXEdit = QuilletUI.TeXEdit;
  seams.Goto_Label = QuilletUI.Goto_Label;
  seams.Setup_DS = QuilletUI.Setup_DS;
  seams.BarWindow = bar_window;
  seams.BarKind = bar_kind;
  seams.ShowBar = ShowBar;
  seams.HideBar = HideBar;
  seams.ToggleBar = ToggleBar;
  seams.InitBars_AfterFrameShow = InitBars_AfterFrameShow;
  seams.TVXButton = owner_drawn;
  QuilletUI_SetSeams(seams);
}
