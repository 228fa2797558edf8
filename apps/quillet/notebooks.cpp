// The document notebooks, the outline panel and the services that show,
// hide and query panes by name.
#include <string.h>
#include <wchar.h>

#include <map>
#include <string>

#include <wx/aui/auibook.h>

#include "edit.h"
#include "findel.h"
#include "quillet.h"
#include "quillet_ui.h"

namespace {

// The words are in the order a, c, b, d of AttachWindow's arguments: a call with 1, 2, 3, 4 is
// kept as 1, 3, 2, 4.
struct Placement {
  int words[4];
};
// What the shell keeps of each view's window: its placement, and the
// page view made for it.
std::map<_VIEW *, Placement> Placements;
// CreateTeXEdit adds an entry for each window it gets, and DetachWindowEx removes it before the
// window is deleted, so a lookup does not meet a dead page.
std::map<wxWindow *, _VIEW *> PageViews;

// The focused window, unless it is a page of the notebook.
wxWindow *focus_outside(wxWindow *notebook) {
  // Only a direct child of the notebook counts as its page. The null answer makes restore_focus do
  // nothing, so focus is not pulled back to an earlier page.
  wxWindow *focus = wxWindow::FindFocus();
  if (focus && focus->GetParent() == notebook) return nullptr;
  return focus;
}

void restore_focus(wxWindow *was) {
  if (was && wxWindow::FindFocus() != was) was->SetFocus();
}

}  // namespace

MyTreeItemData::MyTreeItemData(const char *dest) : desc(dest ? dest : "") {}

wxAuiNotebook *MyFrame::CreateNotebook() {
  wxSize client = GetClientSize();
  return new wxAuiNotebook(this, wxID_ANY, wxPoint(client.x, client.y), wxSize(430, 200),
                           notebook_style);
}

// With the root hidden, its children show as the top level, and wxTR_LINES_AT_ROOT lets them have
// lines and buttons.
wxTreeCtrl *MyFrame::CreateTreeCtrl() {
  return new wxTreeCtrl(this, wxID_ANY, wxPoint(0, 0), wxSize(160, 250),
                        wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT);
}

wxWindow *MyFrame::CreateVistrel() { return QuilletUI.RaDEvor(this, &aui); }

wxWindow *MyFrame::CreateTeXEdit(wxWindow *parent, _VIEW *view) {
  wxWindow *w = QuilletUI.TeXEdit(parent, view, &aui);
  if (w) PageViews[w] = view;
  return w;
}

// Looks at the source notebook only, never at the working files. A missing or empty notebook gives
// a null page, which is never a key in PageViews, so the answer is null too.
_VIEW *MyFrame::GetCurrentView() {
  wxWindow *page = sources ? sources->GetCurrentPage() : nullptr;
  auto it = PageViews.find(page);
  return it == PageViews.end() ? nullptr : it->second;
}

// A which of 0 adds to the source files, another value to the working files. The page is added
// without being selected, and focus goes back to where it was if that lay outside the notebook.
uintptr_t MyFrame::AddPageToFrame(int which, _VIEW *view) {
  wxString title(Tab_Title(view && view->buffer ? view->buffer->name : nullptr).c_str(),
                 *wxConvFileName);
  wxAuiNotebook *notebook = which ? working : sources;
  if (!notebook) return 0;
  wxWindow *was = focus_outside(notebook);
  wxWindow *page = CreateTeXEdit(notebook, view);
  if (!page) return 0;
  notebook->AddPage(page, title, false);
  if (view) view->window = page;
  restore_focus(was);
  // A window without a native handle answers with its own address, so 0 means failure alone.
  return (uintptr_t)page->GetHandle() ? (uintptr_t)page->GetHandle() : (uintptr_t)page;
}

// The pointer leads into the map's own entry: it stays good when other views are added, and a
// later AttachWindow for the same view changes the words behind it.
const int *View_Placement(_VIEW *view) {
  auto it = Placements.find(view);
  return it == Placements.end() ? nullptr : it->second.words;
}

// The tens of flag choose the notebook: 20 to 29 the source files, 30 to 39 the working files; 25,
// for example, passes the first two tests and adds a source page. For these an answer of 1 does
// not prove that a page exists, as a failure is told through c_error only.
int AttachWindow(_VIEW *view, int a, int b, int c, int d, int flag) {
  // Kept before flag is looked at, so View_Placement knows the view even when the call is then
  // refused.
  Placements[view] = Placement{{a, c, b, d}};
  MyFrame *frame = Quillet_Frame();
  if (flag < 10) {
    c_error("Unsupported AttachWindow(flag < 10, ....) under Quillet/WX");
    return 0;
  }
  if (flag < 20) {
    c_error("Unsupported AttachWindow(flag < 20, ....) under Quillet/WX");
    return 0;
  }
  // The frame has closed: the program ends, and the engine may still hand
  // over a run's files; a box asking for an answer would keep it from ending.
  if (!frame && flag < 40) return 0;
  if (flag < 30) {
    if (!frame->AddPageToFrame(0, view))
      c_error("Can't create TABFrame(Source Files) subwindow");
    return 1;
  }
  if (flag < 40) {
    if (!frame->AddPageToFrame(1, view))
      c_error("Can't create TABFrame(Working Files) subwindow");
    return 1;
  }
  c_error("Invalid AttachWindow(flag >= 40, ....) under Quillet/WX");
  return 1;
}

int DetachWindowEx(_VIEW *view) {
  if (!view || !view->window) return 0;
  wxWindow *page = (wxWindow *)view->window;
  wxAuiNotebook *notebook = wxDynamicCast(page->GetParent(), wxAuiNotebook);
  if (!notebook) {
    c_error("Can't find container of closing page.");
  } else {
    int index = notebook->GetPageIndex(page);
    if (index == wxNOT_FOUND) {
      c_error("Can't find our control among notebook pages");
    } else {
      wxWindow *was = wxWindow::FindFocus();
      // The map entry goes first, because deleting the page destroys the window that is its key.
      PageViews.erase(page);
      notebook->DeletePage(index);
      view->window = nullptr;
      // If the page itself had the focus, its pointer is dead by now and may only be compared, not
      // used.
      if (was && was != page) restore_focus(was);
    }
  }
  // Done even when the page could not be removed, but not for a view without a window, which
  // returned at the top.
  if (view == View_Src) View_Src = nullptr;
  return 0;
}

void MyFrame::OnPageClose(wxAuiNotebookEvent &event) {
  KRVMessage("INFO: ", "MyFrame::OnPageClose ...", 2);
  // The veto keeps the notebook from deleting the page by itself, which would leave PageViews and
  // the view's window pointing at a destroyed page; DetachWindowEx is what removes both together.
  event.Veto();
}

void MyFrame::OnTreeActivate(wxTreeEvent &event) {
  KRVMessage("INFO: MyFrame::OnTreeActivate ", "", 3);
  if (!event.GetItem().IsOk()) {
    KRVMessage("ERROR: MyFrame::OnTreeActivate ", "invalid wxTreeItemId", 5);
    return;
  }
  // The cast gives null for an item without data as well as for data of another type, so both end
  // in the error below.
  MyTreeItemData *data =
      wxTheOutline ? dynamic_cast<MyTreeItemData *>(wxTheOutline->GetItemData(event.GetItem()))
                   : nullptr;
  if (!data) {
    KRVMessage("ERROR: MyFrame::OnTreeActivate ", "can't retrieve item data", 5);
    return;
  }
  KRVMessage("INFO: MyFrame::OnTreeActivate Dest = ", data->GetDesc(), 3);
  QuilletUI.Goto_Label(data->GetDesc());
}

void MyFrame::ShowPanel(const char *name, int show) {
  wxAuiPaneInfo &pane = aui.GetPane(wxString(name, *wxConvCurrent));
  // A name without a pane changes nothing.
  if (!pane.IsOk()) return;
  // The pane is held by reference, so this changes the manager's own entry; nothing moves on the
  // screen until Update lays the panes out again.
  pane.Show(show != 0);
  aui.Update();
}

int MyFrame::IsShownPanel(const char *name) {
  wxAuiPaneInfo &pane = aui.GetPane(wxString(name, *wxConvCurrent));
  // An unknown name answers 0, the same as a hidden pane.
  return pane.IsOk() && pane.IsShown() ? 1 : 0;
}

void DVI_ShowOutline(int show) {
  MyFrame *frame = Quillet_Frame();
  if (frame && wxTheOutline) frame->ShowPanel("Outline", show);
}
