// The shell's default windows: the document windows the program links,
// else plain panes named after them; a plain button for the owner-drawn
// one; no control bars.
#include <string.h>

#include <wx/button.h>
#include <wx/panel.h>

#include "dict.h"
#include "doc_windows.h"
#include "edit_shell.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"

namespace {

void no_status(_VIEW *) {}
wxWindow *no_bar(int) { return nullptr; }
int no_kind(int) { return 0; }
void no_show(int) {}
void no_toggle(int, int) {}
void nothing(void) {}
void no_label(const char *) {}

// The dictionary stack dialog* saved goes back in place.
void setup_ds(void) {
  // With nothing saved, or no more than two entries, the current stack stays.
  if (!DS_Pool || DS_Size <= 2) return;
  memcpy(PS_Dict_Stack, DS_Pool, DS_Size * sizeof DS_Pool[0]);
  PS_Dict_Stack_Size = DS_Size;
  PS_ForgetLookups();
}

wxWindow *stand_in(wxWindow *parent, const char *name) {
  return new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, name);
}
wxWindow *console(wxWindow *parent) {
  // DocWindows is looked at on each call, so a maker filled in after the table was set up still
  // counts.
  return DocWindows.Console ? DocWindows.Console(parent) : stand_in(parent, "RUNView");
}
wxWindow *page_view(wxWindow *parent, wxAuiManager *manager) {
  return DocWindows.Page ? DocWindows.Page(parent, manager) : stand_in(parent, "RaDEvor");
}
wxWindow *source(wxWindow *parent, _VIEW *view, wxAuiManager *manager) {
  return DocWindows.Source ? DocWindows.Source(parent, view, manager) : stand_in(parent, "TeXEdit");
}

wxWindow *plain_button(wxWindow *parent, int id, const wxString &label, const wxPoint &pos,
                       const wxSize &size, long style) {
  // It carries the same window name as the owner-drawn button, so a search by that name finds
  // either.
  return new wxButton(parent, id, label, pos, size, style, wxDefaultValidator, "TVXButton");
}

// Leaves both numbers alone, so the two calls in Draw_Script have no effect by default.
void no_page_size(int32_t *, int32_t *) {}

// clang-format off
const QuilletUI_Seams Headless = {no_status, no_bar,   no_kind,      no_show, no_show,
                                  no_toggle, nothing,  setup_ds,     console, page_view,
                                  source,    no_label, plain_button, no_page_size};
// clang-format on

}  // namespace

QuilletUI_Seams QuilletUI = Headless;

void QuilletUI_SetSeams(const QuilletUI_Seams &seams) {
  // Starting from the defaults means calls do not add up: an entry left null goes back to its
  // default, not to the one set before.
  QuilletUI = Headless;
// The entries have different types, so each is named in turn; a new one needs a line here and its
// place in Headless.
#define TAKE(m) \
  if (seams.m) QuilletUI.m = seams.m
  TAKE(updateStatusBar);
  TAKE(BarWindow);
  TAKE(BarKind);
  TAKE(ShowBar);
  TAKE(HideBar);
  TAKE(ToggleBar);
  TAKE(InitBars_AfterFrameShow);
  TAKE(Setup_DS);
  TAKE(RUNView);
  TAKE(RaDEvor);
  TAKE(TeXEdit);
  TAKE(Goto_Label);
  TAKE(TVXButton);
  TAKE(Swap_Page_Size);
#undef TAKE
}

namespace {
void attach(_VIEW *view, int32_t x, int32_t y, int32_t w, int32_t h, int32_t placement) {
  AttachWindow(view, x, y, w, h, placement);
}
int detach(_VIEW *view) { return DetachWindowEx(view); }
void update_gui(int32_t) { UpdateGUI(); }
void page_view_made(wxWindow *view, int made) {
  // Only the current view clears the pointer, so an older view going away does not wipe a newer
  // one.
  if (made) wxTheView = view;
  else if (wxTheView == view) wxTheView = nullptr;
}
}  // namespace

void QuilletUI_Install_Windows(void) {
  // clang-format off
  WindowShell_Seams seams = {ScrEvent,          Parse_Command_Line, Progress_Start,
                             Progress_Message,  Progress_End,       Show_Math_Toolbar,
                             SetBarText,        page_view_made,     Progress_StartJob,
                             Progress_Going};
  // clang-format on
  WindowShell_SetSeams(seams);
}

void QuilletUI_Install_Edit_Shell(void) {
  QuilletUI_Install_Windows();
  // Work starts from a copy of the present shell. Source_Shell may change any entry, and the four
  // set after it win over its choices.
  EditShell_Struct shell = Edit_Shell;
  if (DocWindows.Source_Shell) DocWindows.Source_Shell(&shell);
  shell.AttachWindow = attach;
  shell.DetachWindowEx = detach;
  shell.ExitEditor = ExitEditor;
  shell.UpdateGUI = update_gui;
  Edit_SetShell(&shell);
}
