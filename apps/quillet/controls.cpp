// The texts, checks, visibility and focus of the controls of control bars
// and of the modal dialog, and tree controls named by item paths.
#include <string.h>
#include <strings.h>

#include <wx/aui/auibar.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "exec.h"
#include "findel.h"
#include "opstack.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "xrt.h"

// Moves text, check marks, visibility, enabling and focus between numbered bar controls and their
// callers. control_of finds the bar's window and the control in it, and dynamic_cast then picks
// the call that fits its class. A negative bar means the running modal dialog, and for most calls
// a bar of CTRLBAR_COUNT or more is ignored or goes to the status bar. Text passes through
// Decode_Text on the way in and through the matching branches of GetBarText on the way out. Both
// take the conversion mode from slot 256 of the mapping tables, so Init_Text_Mappings or another
// setup has to fill those first.
uint16_t gui2usr[258];  // usr2gui is the editor's display map, shared
wxImageList *TreeStateImageList;

namespace {

// The largest number of 16-bit units handled in one call. The default branches, which convert
// through the locale, do not apply it when decoding.
const int kMaxUnits = 1023;

void Init_Mappings_Once() {}

// A null result has two causes: no window for the bar, or a window without that control. Callers
// that must tell them apart, as the tooltip paths do, pass window, which is set in both cases.
wxWindow *control_of(int bar, int id, wxWindow **window) {
  wxWindow *w = Bar_Window(bar);
  if (window) *window = w;
  if (!w) return nullptr;
  return w->FindWindow(WXID(id));
}

// Converts to the C locale's encoding. A failed conversion without data gives an empty string,
// since std::string must not be built from a null pointer.
std::string narrow(const wxString &s) {
  wxCharBuffer b = s.mb_str(wxConvLibc);
  return b.data() ? std::string(b.data()) : std::string();
}

// The order of the casts matters: on GTK wxComboBox derives from wxChoice, so testing wxChoice
// first would catch combo boxes and miss text typed into them.
wxString control_text(wxWindow *c, PSDialog *modal) {
  if (wxNotebook *nb = dynamic_cast<wxNotebook *>(c)) {
    // While OnNotebook runs the handler, nb_page holds the page being switched to and takes
    // precedence over the notebook's own selection. Otherwise it is -1.
    int page = modal && modal->nb_page != -1 ? modal->nb_page : nb->GetSelection();
    return page >= 0 && (size_t)page < nb->GetPageCount() ? nb->GetPageText(page) : wxString();
  }
  if (wxTreeCtrl *t = dynamic_cast<wxTreeCtrl *>(c)) return GetTreeItem(t);
  if (wxComboBox *cb = dynamic_cast<wxComboBox *>(c)) return cb->GetValue();
  if (wxChoice *ch = dynamic_cast<wxChoice *>(c)) return ch->GetStringSelection();
  if (wxListBox *lb = dynamic_cast<wxListBox *>(c)) return lb->GetStringSelection();
  if (wxTextCtrl *tc = dynamic_cast<wxTextCtrl *>(c)) {
    int n = tc->GetNumberOfLines();
    // A single line is returned untouched. With several lines each loses its trailing blanks and
    // gains a newline, the last one too: "ab  " and "cd" come back as "ab\ncd\n".
    if (n == 1) return tc->GetLineText(0);
    wxString out;
    for (int i = 0; i < n; i++) {
      wxString line = tc->GetLineText(i);
      line.Trim(true);
      out += line + "\n";
    }
    return out;
  }
  if (TVXButton *b = dynamic_cast<TVXButton *>(c)) return b->Label();
  return c->GetLabel();
}

}  // namespace

void Init_Text_Mappings(void) {
  // Slots 0 to 255 start as the identity, so each byte maps to itself. Slot 256 is no character
  // but the conversion mode, read from usr2gui when decoding and from gui2usr in GetBarText; 0
  // selects the plain locale conversion.
  for (int i = 0; i < 256; i++) gui2usr[i] = usr2gui[i] = (uint16_t)i;
  gui2usr[256] = usr2gui[256] = 0;
  gui2usr[257] = usr2gui[257] = 0;
  Init_Mappings_Once();
}

// With flags set, text holds 16-bit units in the machine's byte order and len counts units;
// otherwise len counts bytes. A negative len is taken as empty.
wxString Decode_Text(const uint8_t *text, int len, int flags) {
  if (len < 0) len = 0;
  wxString out;
  if (flags) {
    for (int i = 0; i < len && i < kMaxUnits; i++) {
      uint16_t u;
      // memcpy rather than a cast, because the caller's bytes need not be aligned for a 16-bit
      // read.
      memcpy(&u, text + 2 * i, 2);
      out += wxUniChar(u);
    }
    return out;
  }
  int mode = usr2gui[256];
  // In modes 0 and 1 a leading byte order mark overrides the byte conversion. FF FE 41 00 has len
  // 4, so n = 4 / 2 - 1 = 1, and the low byte comes first: 0x0041, "A". FE FF 00 41 gives the same
  // text. An odd last byte is dropped.
  if ((mode == 0 || mode == 1) && len >= 2 &&
      ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF))) {
    bool le = text[0] == 0xFF;
    int n = len / 2 - 1;
    for (int i = 0; i < n && i < kMaxUnits; i++) {
      const uint8_t *p = text + 2 + 2 * i;
      out += wxUniChar(le ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]));
    }
    return out;
  }
  switch (mode) {
    case 2: {
      std::vector<uint16_t> units(kMaxUnits + 1);
      int n = UTF8_to_Unicode(text, len, units.data(), kMaxUnits);
      for (int i = 0; i < n && i < kMaxUnits; i++) out += wxUniChar(units[i]);
      return out;
    }
    case 3:
      for (int i = 0; i < len && i < kMaxUnits; i++) out += wxUniChar(usr2gui[text[i]]);
      return out;
    default: {
      // strnlen ends the text at the first zero byte or at len, whichever comes first, so the
      // input needs no terminator.
      std::string bytes((const char *)text, strnlen((const char *)text, len));
      if (mode == 1)
        for (char &c : bytes) c = (char)(usr2gui[(uint8_t)c] & 0xFF);
      return wxString(bytes.c_str(), wxConvLocal);
    }
  }
}

// Returns the number of bytes, or of 16-bit units when flags is set, and 0 when there is nothing
// to read. With flags set len counts units too, so the buffer must hold 2 * len bytes.
int GetBarText(int bar, int id, uint8_t *buffer, int len, int flags) {
  if (bar >= CTRLBAR_COUNT) {
    c_statusbar(id, (char *)buffer, len);
    return 0;
  }
  if (len < 1) return 0;
  wxWindow *window;
  wxWindow *c = control_of(bar, id, &window);
  PSDialog *modal = bar < 0 ? wxTheDialog : nullptr;
  wxString text;
  if (!window) return 0;
  if (!c) {
    if (!modal) return 0;
    // Tooltips of a dialog are addressed by the control's id plus 1000: id 1005 reads the tip of
    // control 5. The tip now on the control wins over the text from the template. No terminating
    // zero is written, so the caller must use the returned length.
    for (const IDText &t : modal->tips) {
      if (t.id != id) continue;
      wxWindow *target = window->FindWindow(WXID(id - 1000));
      std::string s;
      if (target && target->GetToolTip())
        s = narrow(target->GetToolTipText());
      else
        s = strcpyW(t.text);
      size_t n = MB_Prefix(s.data(), s.size(), (size_t)len);
      memcpy(buffer, s.data(), n);
      return (int)n;
    }
    return 0;
  }
  text = control_text(c, modal);
  int chars = (int)text.length();
  int n = std::min(std::min(len, chars), kMaxUnits);
  if (flags) {
    // Keeps one unit free for the terminator. With len 10 and a text of 12, n is first 10, then 9,
    // and the zero unit fills bytes 18 and 19.
    if (n == len) n = len - 1;
    for (int i = 0; i < n; i++) {
      uint16_t u = (uint16_t)text[i].GetValue();
      memcpy(buffer + 2 * i, &u, 2);
    }
    memset(buffer + 2 * n, 0, 2);
    return n;
  }
  int mode = gui2usr[256];
  switch (mode) {
    case 2: {
      std::vector<uint16_t> units(n);
      for (int i = 0; i < n; i++) units[i] = (uint16_t)text[i].GetValue();
      // Whole characters only: the converter stops before one that does
      // not fit.
      return Unicode_to_UTF8(units.data(), n, buffer, len);
    }
    case 3: {
      int m = std::min(n, len - 1);
      for (int i = 0; i < m; i++) {
        unsigned ch = text[i].GetValue();
        int b = '*';
        // Searches the table backwards from character to byte. The lowest matching byte wins when
        // several map to the same character, and a character without a match becomes '*'.
        for (int k = 0; k < 256; k++)
          if (gui2usr[k] == ch) {
            b = k;
            break;
          }
        buffer[i] = (uint8_t)b;
      }
      buffer[m] = 0;
      return n;
    }
    default: {
      std::string bytes = narrow(text);
      // MB_Prefix cuts between characters, so a multibyte character is not split at the end of the
      // buffer. Mode 1 gives up one byte for its terminator; mode 0 may fill all len bytes and
      // writes none.
      size_t m = MB_Prefix(bytes.data(), bytes.size(), mode == 1 ? (size_t)len - 1 : (size_t)len);
      memcpy(buffer, bytes.data(), m);
      if (mode == 1) {
        for (size_t i = 0; i < m; i++) buffer[i] = (uint8_t)(usr2gui[buffer[i]] & 0xFF);
        buffer[m] = 0;
      }
      return (int)m;
    }
  }
}

void SetBarText(int bar, int id, const uint8_t *text, int len, int flags) {
  if (bar >= CTRLBAR_COUNT) {
    std::string s((const char *)text, flags ? 0 : (size_t)std::max(len, 0));
    c_statusbar(id, &s[0], -1);
    return;
  }
  wxWindow *window;
  wxWindow *c = control_of(bar, id, &window);
  if (!window) return;
  std::string raw((const char *)text, flags ? 2 * (size_t)len : (size_t)len);
  if (!c) {
    PSDialog *modal = bar < 0 ? wxTheDialog : nullptr;
    if (!modal) return;
    bool listed = false;
    // A missing control is accepted only if its id is among the dialog's tips; the tip then goes
    // to the control whose id is 1000 lower.
    for (const IDText &t : modal->tips) listed |= t.id == id;
    if (!listed) {
      KRVMessage("WARNING: Not static for tooltip: ", raw.c_str(), 2);
      return;
    }
    wxWindow *target = window->FindWindow(WXID(id - 1000));
    if (!target) {
      KRVMessage("WARNING: Not found ID for tooltip: ", raw.c_str(), 2);
      return;
    }
    KRVMessage("INFO: Setting tooltip: ", raw.c_str(), 2);
    target->UnsetToolTip();
    target->SetToolTip(wxString(raw.c_str(), wxConvLibc));
    return;
  }
  wxString s = Decode_Text(text, len, flags);
  if (wxComboBox *cb = dynamic_cast<wxComboBox *>(c)) {
    cb->SetValue(s);
    // The control may refuse a text, as a read-only combo box does with one that is not in its
    // list. The first item that starts with the text is then used, so "Ari" can select "Arial".
    if (cb->GetValue() != s) {
      unsigned i = 0;
      for (; i < cb->GetCount(); i++)
        if (cb->GetString(i).StartsWith(s)) break;
      if (i < cb->GetCount())
        cb->SetValue(cb->GetString(i));
      else
        KRVMessage("ERROR: ComboBox Not Set Value ", narrow(s).c_str(), 5);
    }
  } else if (wxChoice *ch = dynamic_cast<wxChoice *>(c)) {
    // An exact match, case included, comes before a prefix match, so "Arial" is not taken for an
    // earlier "Arial Black". An empty text without an empty item matches the first item, since
    // every string starts with it.
    int i = ch->FindString(s, true);
    if (i == wxNOT_FOUND)
      for (unsigned k = 0; k < ch->GetCount() && i == wxNOT_FOUND; k++)
        if (ch->GetString(k).StartsWith(s)) i = (int)k;
    if (i == wxNOT_FOUND)
      KRVMessage("ERROR: wxChoice Not Set Value ", narrow(s).c_str(), 5);
    else
      ch->SetSelection(i);
  } else if (wxListBox *lb = dynamic_cast<wxListBox *>(c)) {
    int i = lb->FindString(s, true);
    // A list box takes exact matches only; with none, the selection stays as it was.
    if (i != wxNOT_FOUND) lb->SetSelection(i);
  } else if (wxTextCtrl *tc = dynamic_cast<wxTextCtrl *>(c)) {
    // SetValue sends a wxEVT_TEXT event. Inside a PSDialog that reaches DlgHandler, so the script
    // handler can be entered again before this call returns.
    tc->SetValue(s);
  } else if (TVXButton *b = dynamic_cast<TVXButton *>(c)) {
    b->Set_Label(s);
  } else {
    c->SetLabel(s);
  }
}

// Adds one entry to a list or tree; an empty text clears it instead. The first entry put into an
// empty combo box or choice also becomes its value.
void AddBarText(int bar, int id, const uint8_t *text, int len, int flags) {
  if (bar >= CTRLBAR_COUNT) return;
  wxWindow *c = control_of(bar, id, nullptr);
  if (!c) return;
  wxString s = Decode_Text(text, len, flags);
  if (wxComboBox *cb = dynamic_cast<wxComboBox *>(c)) {
    if (s.empty()) {
      cb->Clear();
    } else {
      cb->Append(s);
      if (cb->GetCount() == 1) cb->SetValue(s);
    }
  } else if (wxChoice *ch = dynamic_cast<wxChoice *>(c)) {
    if (s.empty()) {
      ch->Clear();
    } else {
      ch->Append(s);
      if (ch->GetCount() == 1) ch->SetSelection(0);
    }
  } else if (wxListBox *lb = dynamic_cast<wxListBox *>(c)) {
    if (s.empty())
      lb->Clear();
    else
      lb->Append(s);
  } else if (wxTreeCtrl *tree = dynamic_cast<wxTreeCtrl *>(c)) {
    if (s.empty()) {
      tree->DeleteAllItems();
      return;
    }
    // The path in bytes, read by its length: 16-bit texts arrive in
    // place, without a terminating zero.
    std::string path = flags ? narrow(s) : std::string((const char *)text, strnlen((const char *)text, len));
    // A leading '>' is a mark, not a separator: ">Fonts>Serif" becomes the path "Fonts>Serif" with
    // state 1. A lone ">" leaves an empty path, which makes sure of a root but adds no item.
    int state = 0;
    if (!path.empty() && path[0] == '>') {
      path.erase(0, 1);
      state = 1;
      if (TreeStateImageList && tree->GetStateImageList() != TreeStateImageList)
        tree->SetStateImageList(TreeStateImageList);
    }
    wxTreeItemId root = tree->GetRootItem();
    if (!root.IsOk()) root = tree->AddRoot(wxEmptyString);
    if (!path.empty()) AddItemToTree(tree, path, root, state);
  } else {
    c->SetLabel(s);
    std::string raw((const char *)text, flags ? 0 : (size_t)std::max(len, 0));
    KRVMessage("ERROR: Unsupported AddBarText: ", raw.c_str(), 2);
  }
}

// For a three-state box 0 is unchecked, 1 checked and any other value undetermined. For a
// two-state box any nonzero value means checked, so a 2 set there reads back as 1 from
// GetBarCheck. Null controls fall through, since dynamic_cast of null gives null.
void SetBarCheck(int bar, int id, int state) {
  if (bar >= CTRLBAR_COUNT) return;
  wxWindow *c = control_of(bar, id, nullptr);
  if (wxCheckBox *cb = dynamic_cast<wxCheckBox *>(c)) {
    if (cb->Is3State())
      cb->Set3StateValue(state == 0 ? wxCHK_UNCHECKED : (state == 1 ? wxCHK_CHECKED : wxCHK_UNDETERMINED));
    else
      cb->SetValue(state != 0);
  } else if (wxRadioButton *rb = dynamic_cast<wxRadioButton *>(c)) {
    rb->SetValue(state != 0);
  }
}

int GetBarCheck(int bar, int id) {
  if (bar >= CTRLBAR_COUNT) return 0;
  wxWindow *c = control_of(bar, id, nullptr);
  if (wxCheckBox *cb = dynamic_cast<wxCheckBox *>(c)) {
    if (cb->Is3State()) {
      wxCheckBoxState s = cb->Get3StateValue();
      return s == wxCHK_CHECKED ? 1 : (s == wxCHK_UNDETERMINED ? 2 : 0);
    }
    return cb->GetValue() ? 1 : 0;
  }
  if (wxRadioButton *rb = dynamic_cast<wxRadioButton *>(c)) return rb->GetValue() ? 1 : 0;
  return 0;
}

static void show_or_enable(int bar, int id, int flag, bool show) {
  if (bar >= CTRLBAR_COUNT) return;
  wxWindow *window;
  wxWindow *c = control_of(bar, id, &window);
  // Comes before the null test on c because the tools of a wxAuiToolBar are not child windows and
  // FindWindow does not find them. For such a bar, showing and enabling both end in
  // TB_EnableControl.
  if (wxAuiToolBar *tb = dynamic_cast<wxAuiToolBar *>(window)) {
    TB_EnableControl(tb, id, flag);
    return;
  }
  if (!c) return;
  if (show)
    c->Show(flag != 0);
  else
    c->Enable(flag != 0);
}

void SetBarVisible(int bar, int id, int show) { show_or_enable(bar, id, show, true); }
void EnableBarControl(int bar, int id, int enable) { show_or_enable(bar, id, enable, false); }

void SetBarFocus(int bar, int id) {
  // The cast turns a negative bar into a huge number, so this call also leaves the modal dialog
  // alone, unlike the others here.
  if ((unsigned)bar >= CTRLBAR_COUNT) return;
  if (wxWindow *c = control_of(bar, id, nullptr)) c->SetFocus();
}

// ---- tree controls ----

wxTreeItemId AddItemToTree(wxTreeCtrl *tree, const std::string &path, const wxTreeItemId &parent,
                           int state) {
  size_t gt = path.find('>');
  std::string element = path.substr(0, gt);
  if (gt != std::string::npos) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
         child = tree->GetNextChild(parent, cookie)) {
      if (!strcasecmp(narrow(tree->GetItemText(child)).c_str(), element.c_str()))
        return AddItemToTree(tree, path.substr(gt + 1), child, state);
    }
  }
  // Has to be read before the append. The first item of an empty tree is selected; later ones
  // cause their siblings to be sorted.
  bool empty = tree->GetCount() == 0;
  wxTreeItemId item = tree->AppendItem(parent, wxString(element.c_str(), wxConvLibc));
  tree->SetItemState(item, state);
  if (empty)
    tree->SelectItem(item);
  else
    tree->SortChildren(parent);
  if (gt == std::string::npos) return item;
  return AddItemToTree(tree, path.substr(gt + 1), item, state);
}

wxString GetTreeItem(wxTreeCtrl *tree) {
  wxTreeItemId item = tree->GetSelection();
  if (!item.IsOk()) return wxString();
  std::vector<wxString> texts;
  // Collects texts from the selected item up to the root, so the loop below joins them in reverse.
  // The root's text counts too: under the empty root made by AddBarText, Serif below Fonts reads
  // ">Fonts>Serif".
  for (; item.IsOk(); item = tree->GetItemParent(item)) texts.push_back(tree->GetItemText(item));
  wxString out;
  for (size_t i = texts.size(); i-- > 0;) {
    out += texts[i];
    if (i) out += ">";
  }
  return out;
}

// Visits a parent before its children and leaves one path string on the operand stack for each run
// of proc. An error from proc stops the whole walk. The item and cookie are held across that run,
// so proc must not delete items of this tree.
int EnumTreeView(wxTreeCtrl *tree, const PSOBJ_Struct &proc, const wxTreeItemId &item,
                 const std::string &prefix, exec_Trace_Struct *trace) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
       child = tree->GetNextChild(item, cookie)) {
    int st = tree->GetItemState(child);
    std::string own = prefix.empty() ? std::string() : prefix + ">";
    own += narrow(tree->GetItemText(child));
    // The '>' mark goes into the pushed string but not into own, which becomes the children's
    // prefix. A with state 1 holding B with state 0 gives ">A" and then "A>B", the form AddBarText
    // reads.
    std::string path = (st != 0 && st != wxTREE_ITEMSTATE_NONE ? ">" : "") + own;
    if (PS_PushString(path.c_str(), 1)) return 0;
    int rc = Execute_PS_Array(proc.value.a, proc.length, trace);
    if (rc) return rc;
    rc = EnumTreeView(tree, proc, child, own, trace);
    if (rc) return rc;
  }
  return 0;
}

void BarTextForAll(int bar, int id, const PSOBJ_Struct &proc, exec_Trace_Struct *trace) {
  if (bar >= CTRLBAR_COUNT) return;
  wxWindow *c = control_of(bar, id, nullptr);
  if (!c) return;
  wxTreeCtrl *tree = dynamic_cast<wxTreeCtrl *>(c);
  if (!tree) {
    KRVMessage("ERROR: BarTextForAll do not support other then TreeCtrl", "", 3);
    return;
  }
  wxTreeItemId root = tree->GetRootItem();
  // Starts below the root with an empty prefix, so the root's text is not part of these paths,
  // unlike those from GetTreeItem.
  if (root.IsOk()) EnumTreeView(tree, proc, root, std::string(), trace);
}
