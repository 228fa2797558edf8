// The main frame's commands: menu items become "Menu" events, toolbar
// tools and controls go to their bar with the tool's place on the screen
// (where a popup opened by PostScript appears), a right click on a toolbar
// as the id + 500, the console's run state as "ConsoleState".
#include <stdio.h>

#include <wx/aui/auibar.h>
#include <wx/menu.h>

#include "doc_windows.h"
#include "edit.h"
#include "findel.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"

void MyFrame::OnToolbarAction(wxCommandEvent &event) {
  char text[160];
  snprintf(text, sizeof text, "OnToolbarAction(%p,%d);", (void *)event.GetEventObject(),
           event.GetId());
  KRVMessage("INFO: ", text, 2);
  snprintf(text, sizeof text, "wxTheFrame = %p, ->GetMenuBar() = %p, Last_Menu=%p",
           (void *)wxTheFrame, (void *)GetMenuBar(), (void *)Last_Menu);
  KRVMessage("INFO: ", text, 2);
  wxAuiToolBar *toolbar = Toolbar_Of(event.GetEventObject());
  wxWindow *control = dynamic_cast<wxWindow *>(event.GetEventObject());
  if (control && !dynamic_cast<wxAuiToolBar *>(control)) {
    // A control answers for itself; one on a panel of a bar finds the bar
    // as its grandparent.
    if (control->GetId() != event.GetId()) {
      snprintf(text, sizeof text, "evt.GetId(%d) != Control->GetId(%d)", event.GetId(),
               control->GetId());
      KRVMessage("WARNING: MyFrame::OnToolbarAction ", text, 4);
      event.SetId(control->GetId());
    }
    if (!toolbar && control->GetParent())
      toolbar = dynamic_cast<wxAuiToolBar *>(control->GetParent()->GetParent());
  }
  if (!toolbar) {
    // A menu command acts on the source window the user works in; from
    // anywhere else it goes to the page view.
    wxWindow *focus = wxWindow::FindFocus();
    _VIEW *view = focus && DocWindows.Source_View ? DocWindows.Source_View(focus) : nullptr;
    if (view) KRVMessage("INFO: Message to ", view->buffer ? view->buffer->name : "", 2);
    ScrEvent(view, "Menu", 1, event.GetId());
    return;
  }
  wxPoint screen = toolbar->GetScreenPosition();
  wxRect tool = toolbar->GetToolRect(event.GetId());
  AdjustRect[1] = screen.x + tool.x;
  AdjustRect[2] = AdjustRect[1] + tool.width;
  AdjustRect[3] = screen.y + tool.y;
  AdjustRect[4] = AdjustRect[3] + tool.height;
  AdjustRect[0] = 1;
  wxAuiPaneInfo &pane = aui.GetPane(toolbar);
  if (pane.IsOk() && !pane.IsFloating()) {
    switch (pane.dock_direction) {
      case wxAUI_DOCK_BOTTOM: AdjustRect[0] = 2; break;
      case wxAUI_DOCK_LEFT: AdjustRect[0] = 3; break;
      case wxAUI_DOCK_RIGHT: AdjustRect[0] = 4; break;
      default: break;
    }
  }
  ActionToolbar(toolbar, event.GetId());
  AdjustRect[0] = 0;
}

void MyFrame::OnRightClick(wxAuiToolBarEvent &event) {
  char text[160];
  wxPoint at = event.GetClickPoint();
  snprintf(text, sizeof text, "OnRightClick(%p,%d) id=%d, x=%d, y=%d",
           (void *)event.GetEventObject(), event.GetId(), event.GetToolId(), at.x, at.y);
  KRVMessage("INFO: ", text, 2);
  wxAuiToolBar *toolbar = Toolbar_Of(event.GetEventObject());
  if (!toolbar) return;
  wxPoint screen = toolbar->GetScreenPosition();
  wxSize size = toolbar->GetSize();
  AdjustRect[1] = screen.x;
  AdjustRect[3] = screen.y;
  AdjustRect[2] = screen.x + size.x;
  AdjustRect[4] = screen.y + size.y;
  ActionToolbar(toolbar, event.GetId() + 500);
}

void MyFrame::OnConsoleState(wxCommandEvent &event) {
  int state = event.GetId() - 5999;
  char text[80];
  snprintf(text, sizeof text, "MyFrame::OnConsoleState(%p,%d);", (void *)event.GetEventObject(),
           state);
  KRVMessage("INFO: ", text, 2);
  if (PS_Ready) ScrEvent(nullptr, "ConsoleState", 1, state);
}

void MyFrame::OnPaneClose(wxAuiManagerEvent &event) { event.Skip(); }
