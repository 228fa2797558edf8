// The outline panel from the document's outline: one tree item an entry,
// its title as text and its destination as the item's data.
#include <string.h>

#include <string>

#include "quillet_editor.h"
#include "quillet_ui.h"

namespace {

const size_t kMaxUtf16Units = 256;

}  // namespace

wxString Outline_Title(const uint8_t *b, uint32_t length) {
  wxString text;
  if (length >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    size_t n = length / 2 - 1;
    if (n > kMaxUtf16Units) n = kMaxUtf16Units;
    for (size_t i = 0; i < n; i++) {
      unsigned u = (unsigned)b[2 + 2 * i] << 8 | b[3 + 2 * i];
      // Halves of surrogate pairs are not combined; alone they are no text.
      text += wxUniChar(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
  } else if (length >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    for (size_t at = 4; at + 4 <= length; at += 4) {
      uint32_t c = b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
      if (!c) break;
      text += wxUniChar(c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c);
    }
  } else {
    // Read within the stored length: the title need not end with a zero.
    size_t n = strnlen((const char *)b, length);
    std::string bytes((const char *)b, n);
    text = wxString(bytes.c_str(), *wxConvCurrent);
  }
  return text;
}

int FillOutlineTree(wxTreeCtrl *tree, const wxTreeItemId &parent, const Outline_Struct *list) {
  for (const Outline_Struct *node = list; node; node = node->next) {
    wxString text = node->title ? Outline_Title(node->title, node->length) : wxString();
    wxTreeItemId item = tree->AppendItem(parent, text, -1, -1, new MyTreeItemData(node->dest));
    if (item.IsOk() && node->child) FillOutlineTree(tree, item, node->child);
  }
  return 0;
}

void FillOutline(const Outline_Struct *first) {
  if (!wxTheOutline) return;
  wxWindow *was = wxWindow::FindFocus();
  wxTheOutline->Freeze();
  wxTheOutline->DeleteAllItems();
  wxTreeItemId root = wxTheOutline->AddRoot("Root");
  FillOutlineTree(wxTheOutline, root, first);
  wxTheOutline->ExpandAll();
  wxTheOutline->Thaw();
  if (was && wxWindow::FindFocus() != was) was->SetFocus();
}
