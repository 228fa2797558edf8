// The entry list drawn from the core's index, its type-ahead, and the
// window answers of the core's seam, which act on the panel that exists.
#include <wx/dc.h>
#include <wx/dcscreen.h>
#include <wx/settings.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "findel.h"
#include "refloom_cp.h"
#include "refloom_ui.h"

// The class is known to the toolkit as "QListBox", created by name with Init.
wxClassInfo QListBoxWnd::ms_classInfo(wxT("QListBox"), &wxVListBox::ms_classInfo, nullptr,
                                      (int)sizeof(QListBoxWnd), QListBoxWnd::wxCreateObject);
wxClassInfo *QListBoxWnd::GetClassInfo() const { return &ms_classInfo; }
wxObject *QListBoxWnd::wxCreateObject() { return new QListBoxWnd; }

wxBEGIN_EVENT_TABLE(QListBoxWnd, wxVListBox)
  EVT_CHAR(QListBoxWnd::OnChar)
wxEND_EVENT_TABLE()

namespace {

Refloom *the_panel();
const QListBoxWnd *measuring;  // the list whose Init asks for the text height

int32_t w_text_height() {
  static const char letters[] = "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM";
  wxCoord w = 0, h = 0, descent = 0;
  if (measuring && measuring->GetHandle()) {
    measuring->GetTextExtent(letters, &w, &h, &descent);
  } else {
    wxScreenDC dc;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.GetTextExtent(letters, &w, &h, &descent);
  }
  return (int32_t)(h + descent);
}

QListBoxWnd *list_wnd() {
  Refloom *p = the_panel();
  return p ? p->ListWnd : nullptr;
}

void w_set_row_count(int32_t count) {
  if (QListBoxWnd *l = list_wnd()) l->SetItemCount((size_t)count);
}
void w_select_row(int32_t row) {
  if (QListBoxWnd *l = list_wnd()) l->Select_Quietly(row);
}
int32_t w_selected_row() {
  QListBoxWnd *l = list_wnd();
  return l ? (int32_t)l->GetSelection() : -1;
}
void w_send_selection(int32_t) {
  if (QListBoxWnd *l = list_wnd()) l->Send_Selection();
}
void w_repaint() {
  if (QListBoxWnd *l = list_wnd()) l->Refresh();
}
wxFrame *frame_of_panel() {
  Refloom *p = the_panel();
  return p ? wxDynamicCast(wxGetTopLevelParent(p), wxFrame) : nullptr;
}
int w_has_frame() { return frame_of_panel() != nullptr; }
int w_has_toolbar() {
  wxFrame *f = frame_of_panel();
  return f && f->GetToolBar();
}
void w_status_text(int field, const char *text) {
  if (wxFrame *f = frame_of_panel())
    if (f->GetStatusBar() && field < f->GetStatusBar()->GetFieldsCount())
      f->SetStatusText(Refloom_Text(text), field);
}
void w_bell() { wxBell(); }
void w_enable_tool(int id, int enable) {
  wxFrame *f = frame_of_panel();
  if (f && f->GetToolBar()) f->GetToolBar()->EnableTool(id, enable != 0);
}
void w_queue_command(int id) {
  if (Refloom *p = the_panel()) wxQueueEvent(p, new wxCommandEvent(wxEVT_MENU, id));
}
RefloomPanel *w_frame_panel() { return wxTheFrame ? wxTheFrame->Panel : nullptr; }

// clang-format off
const RefloomWindowOps window_ops = {
    w_text_height, w_set_row_count, w_select_row,  w_selected_row, w_send_selection,
    w_repaint,     w_has_frame,     w_has_toolbar, w_status_text,  w_bell,
    w_enable_tool, w_queue_command, w_frame_panel,
};
// clang-format on

// The panel the window answers act on: the one built last that still lives.
Refloom *current_panel;
Refloom *the_panel() { return current_panel; }

}  // namespace

void Refloom_Set_Window_Panel(Refloom *panel) {
  current_panel = panel;
  Refloom_Window = &window_ops;
}

void Refloom_Forget_Window_Panel(Refloom *panel) {
  if (current_panel == panel) current_panel = nullptr;
}

wxString Refloom_Text(const char *bytes) {
  if (!bytes || !*bytes) return wxString();
  wxString text(bytes, wxConvLibc);
  // Bytes that are no text in the locale are shown as the code page reads them.
  return text.empty() ? CP_Text(bytes) : text;
}

QListBoxWnd::QListBoxWnd() { Init(); }

QListBoxWnd::QListBoxWnd(wxWindow *parent, wxWindowID id)
    : wxVListBox(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED) {
  Init();
}

void QListBoxWnd::Init() {
  measuring = this;
  QListBox_Init(&Core);
  measuring = nullptr;
  if (GetHandle()) SetMargins(8, 0);
}

wxString QListBoxWnd::GetString(int32_t row) const {
  return Refloom_Text(QListBox_GetString(&Core, row).c_str());
}

void QListBoxWnd::Select_Quietly(int32_t row) { SetSelection(row); }

void QListBoxWnd::Send_Selection() { SendSelectedEvent(); }

void QListBoxWnd::OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const {
  if ((int32_t)n >= Core.Count) return;
  // Only what the row can show: a key of a megabyte overflows the text
  // layout's coordinates and is drawn over the margin. A character is at
  // least a pixel wide, so the cut is never seen.
  wxString text = GetString((int32_t)n);
  size_t room = rect.width > 0 ? (size_t)rect.width + 1 : 1;
  if (text.length() > room) text.Truncate(room);
  dc.DrawText(text, rect.x, rect.y);
}

wxCoord QListBoxWnd::OnMeasureItem(size_t) const { return Core.ItemHeight; }

void QListBoxWnd::OnChar(wxKeyEvent &event) {
  int mods = KEYMOD_NONE;
  if (event.ControlDown() || event.RawControlDown()) mods |= KEYMOD_CONTROL;
  if (event.ShiftDown()) mods |= KEYMOD_SHIFT;
  if (event.AltDown()) mods |= KEYMOD_ALT;
  if (event.MetaDown()) mods |= KEYMOD_META;
  if (!QListBox_OnChar(&Core, event.GetKeyCode(), mods, (uint32_t)event.GetTimestamp()))
    event.Skip();
}
