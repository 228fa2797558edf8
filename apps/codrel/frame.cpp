// The frame's panes (a centre notebook of source pages, the console, the
// outline), the binding of views to pages, the close of a page decided by
// PostScript, page cycling and the update after each event.
#include <stdio.h>

#include <algorithm>
#include <string>

#include <wx/aui/auibook.h>
#include <wx/statusbr.h>

#include "codrel.h"
#include "edit.h"
#include "edit_shell.h"
#include "exec.h"
#include "findel.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "runview.h"
#include "shell_program.h"
#include "texedit.h"

int32_t In_PageClose;
std::vector<wxString> Codrel_Perspectives;

namespace {

// A view detached while its page's close was being decided: its page goes
// with the notebook.
_VIEW *Closing_Detached;

// Null for a null page and for a window of another class, so callers test the result.
TeXEdit *page_window(wxWindow *page) { return dynamic_cast<TeXEdit *>(page); }

// The notebook asks before it closes a page, and the PostScript "CloseView" gives the answer. If
// it detaches the view, Codrel_DetachWindowEx sees In_PageClose set, unties the view and records
// it in Closing_Detached. A match lets the notebook go on and delete the page; otherwise the event
// is vetoed and the page stays.
void on_page_close(MyFrame *frame, wxAuiNotebookEvent &event) {
  KRVMessage("INFO: ", "MyFrame::OnPageClose ...", 2);
  wxAuiNotebook *book = frame->Sources();
  // The notebook closes the page it names (a middle click may name one
  // that is not selected): that page is the one asked about.
  int index = event.GetSelection();
  if (book && index >= 0 && index < (int)book->GetPageCount() && index != book->GetSelection())
    book->SetSelection(index);
  TeXEdit *page = book ? page_window(book->GetCurrentPage()) : nullptr;
  // The globals are pointed at this page before the PostScript runs, so that it works on the page
  // being closed and not on the one last used.
  View = page ? page->GetView() : nullptr;
  Buffer = View ? View->buffer : nullptr;
  if (!View) {
    event.Veto();
    KRVMessage("INFO: ", "MyFrame::OnPageClose - End.", 2);
    return;
  }
  KRVMessage("INFO: Closing ", Buffer && Buffer->name ? Buffer->name : "", 2);
  // Kept locally because the PostScript may change View. Afterwards only the address is compared,
  // as the view itself may be gone by then.
  _VIEW *view = View;
  Closing_Detached = nullptr;
  In_PageClose = 1;
  PS_exec_Custom("CloseView");
  In_PageClose = 0;
  if (Closing_Detached == view) {
    KRVMessage("INFO: ", "MyFrame::OnPageClose - Closing window...", 2);
  } else {
    KRVMessage("INFO: ", "MyFrame::OnPageClose - keep window...", 2);
    event.Veto();
  }
  Closing_Detached = nullptr;
  KRVMessage("INFO: ", "MyFrame::OnPageClose - End.", 2);
}

void on_page_changed(wxAuiNotebookEvent &event) {
  KRVMessage("INFO: ", "MyFrame::OnPageChanged ...", 2);
  Codrel_UpdateGUI(1);
  KRVMessage("INFO: ", "MyFrame::OnPageChanged - End.", 2);
  event.Skip();
}

void on_key_down(MyFrame *frame, wxKeyEvent &event) {
  // The frame's own keys (no page has the focus) go on to the menus'.
  if (event.GetKeyCode() != WXK_TAB || !(event.CmdDown() || event.ControlDown())) {
    event.Skip();
    return;
  }
  // The event is not skipped here, so the key is used up and no further handler acts on it.
  KRVMessage("INFO: ", "MyFrame::KeyDownd:CTRL+TAB ...", 2);
  Codrel_Next_Page(frame->Sources());
}

// An error line of the console: the start-up code opens the file there.
void jump_to_error(const char *file, int line) {
  // ScrEvent receives a pointer into this string, which is valid only until the function returns.
  std::string number = std::to_string(line);
  ScrEvent(nullptr, "ConsoleError", 22, (intptr_t)file, (intptr_t)number.c_str());
}

// Notebook events travel up from child to parent, so binding them on the frame catches those of
// every notebook inside it.
void finish(MyFrame *frame) {
  frame->Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE,
              [frame](wxAuiNotebookEvent &e) { on_page_close(frame, e); });
  frame->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, on_page_changed);
}

// A centre notebook of source pages; the outline starts hidden.
const Frame_Pane kPanes[] = {
    {FRAME_CONSOLE, "Console", "Utility Console", wxAUI_DOCK_BOTTOM, 0, 1, 0, 400, 160, false},
    {FRAME_OUTLINE, "Outline", "Document Outline", wxAUI_DOCK_LEFT, 1, 0, 0, 0, 0, true},
    {FRAME_SOURCES, "Sources", nullptr, 0, 0, 0, 0, 0, 0, false},
};

const Frame_Kind kFrame = {"Codrel", Codrel_Default_Geometry, nullptr, kPanes,
                           (int)(sizeof kPanes / sizeof kPanes[0]), &Codrel_Perspectives, false,
                           on_key_down, finish};

// Zero for which picks the source notebook, anything else the working one. The result is the
// page's address as an integer, or 0 when the notebook or the page is lacking.
uintptr_t add_page(MyFrame *frame, int which, _VIEW *view) {
  KRVMessage("INFO:: MyFrame::AddPageToFrame ", which ? "Work" : "Source", 2);
  wxAuiNotebook *book = which ? frame->Working() : frame->Sources();
  if (!book) {
    KRVMessage("ERROR: Can't AddPageToFrame ...", "", 4);
    return 0;
  }
  wxString title(Tab_Title(view && view->buffer ? view->buffer->name : nullptr).c_str(),
                 *wxConvFileName);
  wxWindow *page = QuilletUI.TeXEdit(book, view, &frame->Manager());
  if (!page) return 0;
  // Tied before the page is added and selected, so a handler that runs during the selection
  // already finds the view's window.
  if (view) view->window = page;
  book->AddPage(page, title, true);
  page->SetFocus();
  KRVMessage("INFO:: MyFrame::AddPageToFrame ", "End", 2);
  return (uintptr_t)page;
}

void update_gui(int32_t flag) { Codrel_UpdateGUI(flag); }

// The status bar: the cursor's line and column as the file counts them and
// whether the text is saved; the fields of the editor's pages stay empty.
void status_bar(_VIEW *view) {
  wxStatusBar *bar = wxTheFrame ? wxTheFrame->GetStatusBar() : nullptr;
  if (!bar) return;
  wxString where, mode;
  if (view && view->buffer) {
    int32_t line, col;
    buf_statuslinecol(view->buffer, view->cursor.line, view->cursor.col, &line, &col);
    where.Printf("%d:%d", (int)line + 1, (int)col + 1);
    uint32_t flags = view->buffer->flags;
    // The first match wins: a read-only buffer shows "Read-only" even with BF_MODIFIED set, and
    // "Saved" needs BF_EDITED without BF_MODIFIED. A buffer with none of the three flags shows
    // nothing.
    mode = flags & BF_READONLY ? "Read-only" : (flags & BF_MODIFIED ? "Modified" : (flags & BF_EDITED ? "Saved" : ""));
  }
  const struct {
    int id;
    wxString text;
  } fields[] = {{301, where}, {303, mode}, {304, ""}, {302, ""}, {306, ""}, {307, ""}};
  // Runs with every update, so a field is written only when its text differs, which spares
  // needless repaints. Without a view the texts are empty and old ones are cleared.
  for (const auto &f : fields) {
    int at = StatusField(f.id);
    if (at < bar->GetFieldsCount() && bar->GetStatusText(at) != f.text) bar->SetStatusText(f.text, at);
  }
}
// Codrel_update calls InvalidateBuffer through Edit_Shell without a null test, so the entry needs
// a function even though there is nothing to do.
void no_invalidate(_BUFFER *) {}
void no_word_cache(void) {}
void attach(_VIEW *view, int32_t x, int32_t y, int32_t w, int32_t h, int32_t flag) {
  Codrel_AttachWindow(view, x, y, w, h, flag);
}

}  // namespace

wxRect Codrel_Default_Geometry(const wxRect &client) {
  // A client area of 1440 by 900 gives 1024 by 880 at 10, 10.
  return wxRect(10, 10, std::min(client.width, 1024), client.height - 20);
}

_VIEW *Codrel_Current_View(void) {
  MyFrame *frame = Quillet_Frame();
  wxAuiNotebook *book = frame ? frame->Sources() : nullptr;
  if (!book || book->GetPageCount() == 0) return nullptr;
  TeXEdit *page = page_window(book->GetCurrentPage());
  return page ? page->GetView() : nullptr;
}

// Flags up to 9 are moved up by 20 first, so 3 becomes 23 and means the source notebook; only
// flags below -10 still end under 10. *error is set on every path, also for targets 1 and 2, so
// the caller has its text ready if making the page fails.
int Codrel_Attach_Target(int flag, const char **error) {
  if (flag <= 9) flag += 20;
  if (flag < 10) {
    *error = "Unsupported AttachWindow(flag < 10, ....) under Codrel/WX";
    return 0;
  }
  if (flag < 20) {
    *error = "Unsupported AttachWindow(flag < 20, ....) under Codrel/WX";
    return 0;
  }
  if (flag < 30) {
    *error = "Can't create TABFrame(Source Files) subwindow";
    return 1;
  }
  if (flag < 40) {
    *error = "Can't create TABFrame(Working Files) subwindow";
    return 2;
  }
  *error = "Invalid AttachWindow(flag >= 40, ....) under Codrel/WX";
  return 3;
}

// The placement words are kept in the view; they take no part in where
// the page goes.
int Codrel_AttachWindow(_VIEW *view, int x, int y, int w, int h, int flag) {
  if (view) {
    view->placement[0] = x;
    view->placement[1] = y;
    view->placement[2] = w;
    view->placement[3] = h;
  }
  const char *error = nullptr;
  int target = Codrel_Attach_Target(flag, &error);
  MyFrame *frame = Quillet_Frame();
  if (target == 0) {
    c_error(error);
    return 0;
  }
  // Targets 1 and 2 become 0 and 1, the which of add_page. A failure here is reported through
  // c_error, yet the result stays 1; only target 0 returns 0.
  if (target == 3 || !frame || !add_page(frame, target - 1, view)) c_error(error);
  return 1;
}

// Works in two ways. While on_page_close waits for its answer, the view is only untied and
// recorded, because the notebook is about to delete the page itself. At other times the page is
// looked up in its parent notebook and deleted here.
int Codrel_DetachWindowEx(_VIEW *view) {
  if (!view || !view->window) return 0;
  TeXEdit *page = page_window((wxWindow *)view->window);
  if (In_PageClose) {
    // The notebook deletes the page after the close.
    if (IsViewAttached(view)) DetachView(view);
    view->window = nullptr;
    // The page lives on until the notebook deletes it, so it must drop its pointer to a view that
    // may go earlier.
    if (page) page->ForgetView();
    Closing_Detached = view;
    return 0;
  }
  wxAuiNotebook *book = page ? wxDynamicCast(page->GetParent(), wxAuiNotebook) : nullptr;
  if (!book) {
    c_error("Can't find container of closing page.");
    return 0;
  }
  int index = book->GetPageIndex(page);
  if (index == wxNOT_FOUND) {
    c_error("Can't find our control among notebook pages");
    return 0;
  }
  // DeletePage raises no page-close event, so "CloseView" is not asked a second time.
  book->DeletePage(index);
  return 0;
}

void Codrel_Next_Page(wxAuiNotebook *book) {
  if (!book || book->GetPageCount() == 0) return;
  int at = book->GetSelection();
  // GetSelection gives -1 when nothing is selected, which leads to the first page. With three
  // pages, index 2 goes on to 0.
  int next = at < 0 ? 0 : (at + 1) % (int)book->GetPageCount();
  book->SetSelection(next);
  Codrel_UpdateGUI(1);
}

void Codrel_UpdateGUI(int flag) {
  View = Codrel_Current_View();
  Buffer = View ? View->buffer : nullptr;
  if (!View) return;
  QuilletUI.updateStatusBar(View);
  if (flag && Buffer && Buffer->name && wxTheFrame)
    wxTheFrame->SetStatusText(wxString(Buffer->name, *wxConvFileName), 7);
}

void Codrel_Scroll_Origin(int32_t line, int32_t caret, int32_t vislines, int32_t viscols,
                          int32_t vmargin, int32_t hmargin, int32_t *top, int32_t *left) {
  // A margin is dropped when the window cannot hold it on both sides of the caret: margin 3 needs
  // 7 lines, so with 6 it becomes 0.
  if (vislines < 2 * vmargin + 1) vmargin = 0;
  if (viscols < 2 * hmargin + 1) hmargin = 0;
  // Without a visible line there is nothing to keep in view, and both origins stay as they were.
  if (vislines < 1) return;
  line = std::max(line, 0);
  caret = std::max(caret, 0);
  // int arithmetic: a caret near the longest line plus a margin passes 16 bits.
  int64_t t = *top, l = *left;
  if (line - vmargin < t) t = std::max<int64_t>(line - vmargin, 0);
  if (caret - hmargin < l) l = std::max<int64_t>(caret - hmargin, 0);
  if (l > caret) l = caret;
  if ((int64_t)line + vmargin >= t + vislines) t = (int64_t)line - vislines + vmargin + 1;
  // The left column is capped at INT16_MAX below because Codrel_update stores it in a 16-bit
  // field; the top line has no such cap.
  if ((int64_t)caret + hmargin >= l + viscols) l = (int64_t)caret - viscols + hmargin + 1;
  *top = (int32_t)std::max<int64_t>(t, 0);
  *left = (int32_t)std::min<int64_t>(std::max<int64_t>(l, 0), INT16_MAX);
}

void Codrel_update(_VIEW *view) {
  if (!view) {
    // The status bar is blanked only when no buffer has a view left. As long as one has, its text
    // stays.
    for (_BUFFER *b = BufList; b; b = b->next)
      if (b->views) return;
    QuilletUI.updateStatusBar(nullptr);
    return;
  }
  // A view without visible lines keeps its cursor and scroll values untouched.
  if (view->vislines > 0) {
    int32_t line = std::max(view->cursor.line, 0), col = std::max<int32_t>(view->cursor.col, 0);
    view->cursor.line = line;
    view->cursor.col = (int16_t)col;
    // Scrolling needs the caret's column on screen, which can differ from the cursor's column in
    // UTF-8 text. The conversion reads the line, so a cursor at or past the last line keeps its
    // plain column.
    int32_t caret = col;
    if (view->buffer && line < view->buffer->lines)
      caret = UTF8_Cursor2Caret(view->buffer, line, col);
    int32_t top = view->scroll.line, left = view->scroll.col;
    Codrel_Scroll_Origin(line, caret, view->vislines, view->viscols, Scroll_VMargin,
                         Scroll_HMargin, &top, &left);
    view->scroll.line = top;
    view->scroll.col = (int16_t)left;
  }
  // A refresh is asked for only when the scroll origin or an end of the range differs from its
  // p-named counterpart. Those counterparts are not updated here.
  if (view->scroll.line != view->pscroll.line || view->scroll.col != view->pscroll.col ||
      view->rstart.line != view->prstart.line || view->rstart.col != view->prstart.col ||
      view->rend.line != view->prend.line || view->rend.col != view->prend.col)
    Edit_Shell.ScrRefreshRect(view, 0, 0, 0, 0);
  QuilletUI.updateStatusBar(view);
  if (TeXEdit_Of(view)) {
    ScrUpdateCaret(view);
    ScrScrollUpdateBars(view);
  }
  _BUFFER *b = view->buffer;
  if (b && (b->flags & BF_TEXSOURCE) && b->minline < b->lines) Edit_Shell.InvalidateBuffer(b);
}

// Order matters: QuilletUI_Install_Edit_Shell must run before Edit_Shell is copied, so that the
// entries not replaced below keep what it installed.
void Codrel_Install_Frame(void) {
  Shell_Frame_Kind = &kFrame;
  RUNView::Jump_Hook = jump_to_error;
  ScrEvent_Current_View = Codrel_Current_View;
  QuilletUI_Install_Edit_Shell();
  // The seams are changed in a copy and set as a whole, so all but updateStatusBar stay as they
  // were.
  QuilletUI_Seams ui = QuilletUI;
  ui.updateStatusBar = status_bar;
  QuilletUI_SetSeams(ui);
  EditShell_Struct shell = Edit_Shell;
  shell.AttachWindow = attach;
  shell.DetachWindowEx = Codrel_DetachWindowEx;
  shell.UpdateGUI = update_gui;
  shell.update = Codrel_update;
  shell.InvalidateBuffer = no_invalidate;
  shell.WordCache_Reset = no_word_cache;
  Edit_SetShell(&shell);
}
