// The shell's answers to the DVI navigation: the status bar, the outline
// panel, the options in the settings store, the bell and the math bar.
#include <string.h>

#include <string>
#include <vector>

#include "dvinav_seams.h"
#include "edit_shell.h"
#include "engine.h"
#include "findel.h"
#include "navigation.h"
#include "quillet.h"
#include "quillet_editor.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "xrt.h"

namespace {

void bar_text(int32_t bar, int32_t pane, const char *text) {
  SetBarText(bar, pane, (const uint8_t *)text, (int)strlen(text), 0);
}
void fill_outline(void) { FillOutline(DVINav_OutlineRoot()); }
int32_t get_option(const char *key, int32_t fallback) { return GetIntOption(key, fallback); }
void save_option(const char *key, int32_t value) { SaveIntOption(key, value); }
// The titles from the outline's top down to the first entry that goes to
// the destination.
bool path_to(const wxTreeItemId &parent, const std::string &destination, std::vector<wxString> *path) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId i = wxTheOutline->GetFirstChild(parent, cookie); i.IsOk();
       i = wxTheOutline->GetNextChild(parent, cookie)) {
    path->push_back(wxTheOutline->GetItemText(i));
    auto *data = dynamic_cast<MyTreeItemData *>(wxTheOutline->GetItemData(i));
    if ((data && destination == data->GetDesc()) || path_to(i, destination, path)) return true;
    path->pop_back();
  }
  return false;
}

// The destination of the entry at the path now, "" when there is none.
std::string destination_at(const std::vector<wxString> &path) {
  if (!wxTheOutline || !wxTheOutline->GetRootItem().IsOk()) return "";
  wxTreeItemId at = wxTheOutline->GetRootItem();
  for (const wxString &title : path) {
    wxTreeItemIdValue cookie;
    wxTreeItemId i = wxTheOutline->GetFirstChild(at, cookie);
    while (i.IsOk() && wxTheOutline->GetItemText(i) != title) i = wxTheOutline->GetNextChild(at, cookie);
    if (!i.IsOk()) return "";
    at = i;
  }
  auto *data = dynamic_cast<MyTreeItemData *>(wxTheOutline->GetItemData(at));
  return data ? data->GetDesc() : "";
}

// An entry picked while the engine typesets newer text waits for its
// pages: those shown may be the old text's, where the part stood before.
struct {
  bool waiting = false;
  std::string destination;
  std::vector<wxString> path;  // the entry, whose destination the new contents may change
} Picked;

// An activated outline entry jumps to its destination; one that is not
// found is said in the log and the page stays.
void goto_label(const char *destination) {
  Picked.waiting = false;
  if (!Engine_Busy()) {
    Goto_Label(destination);
    return;
  }
  Picked.waiting = true;
  Picked.destination = destination;
  Picked.path.clear();
  if (wxTheOutline && wxTheOutline->GetRootItem().IsOk())
    path_to(wxTheOutline->GetRootItem(), destination, &Picked.path);
  KRVMessage("INFO: The outline's jump waits for the pages being typeset: ", destination, 2);
}

}  // namespace

void Quillet_Outline_Settle(void) {
  if (!Picked.waiting || Engine_Busy()) return;
  Picked.waiting = false;
  std::string now = Picked.path.empty() ? "" : destination_at(Picked.path);
  Goto_Label((now.empty() ? Picked.destination : now).c_str());
  if (Edit_Shell.DVIRefreshRect) Edit_Shell.DVIRefreshRect(0, 0, 0, 0);
}

void Quillet_Install_DVINav(void) {
  DVINavSeams_Struct s = DVINav_GetSeams();
  s.SetBarText = bar_text;
  s.FillOutline = fill_outline;
  s.DVI_ShowOutline = DVI_ShowOutline;
  s.GetIntOption = get_option;
  s.SaveIntOption = save_option;
  s.iMessageBeep = iMessageBeep;
  s.Show_Math_Toolbar = Show_Math_Toolbar;
  DVINav_SetSeams(&s);
  QuilletUI_Seams ui = QuilletUI;
  ui.Goto_Label = goto_label;
  QuilletUI_SetSeams(ui);
}
