// The outline pane of the shell's frame as the tests read it: its text,
// one line a bookmark and two spaces a level, and an item by its title.
#ifndef OUTLINE_TREE_H
#define OUTLINE_TREE_H

#include <string>

#include <wx/treectrl.h>

#include "quillet_ui.h"

namespace outline_tree {

inline void text_below(const wxTreeItemId &parent, int depth, std::string *out) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId i = wxTheOutline->GetFirstChild(parent, cookie); i.IsOk();
       i = wxTheOutline->GetNextChild(parent, cookie)) {
    *out += std::string((size_t)depth * 2, ' ') + wxTheOutline->GetItemText(i).ToStdString() + "\n";
    text_below(i, depth + 1, out);
  }
}

inline std::string text() {
  std::string out;
  if (wxTheOutline && wxTheOutline->GetRootItem().IsOk()) text_below(wxTheOutline->GetRootItem(), 0, &out);
  return out;
}

inline wxTreeItemId item_below(const wxTreeItemId &parent, const std::string &title) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId i = wxTheOutline->GetFirstChild(parent, cookie); i.IsOk();
       i = wxTheOutline->GetNextChild(parent, cookie)) {
    if (wxTheOutline->GetItemText(i).ToStdString() == title) return i;
    wxTreeItemId below = item_below(i, title);
    if (below.IsOk()) return below;
  }
  return wxTreeItemId();
}

inline wxTreeItemId item(const std::string &title) {
  return wxTheOutline && wxTheOutline->GetRootItem().IsOk() ? item_below(wxTheOutline->GetRootItem(), title)
                                                            : wxTreeItemId();
}

}  // namespace outline_tree

#endif
