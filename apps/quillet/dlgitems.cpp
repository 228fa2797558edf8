// The controls of a scripted dialog, one per template item, chosen by the
// item's class name and style bits.
#include <stdio.h>
#include <strings.h>

#include <string>

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "findel.h"
#include "quillet.h"
#include "quillet_image.h"
#include "quillet_ui.h"

namespace {

// Turns a dialog template into child windows in two passes over the same items: the first gathers
// the tooltip texts, the second creates the controls. The second pass depends on item order,
// because state carries over from item to item: the current parent and its origin, a pending group
// bit and an open button row. A tooltip item likewise finds only a control that already exists.
// Template coordinates go through XPix and YPix to become pixels.
const uint32_t WS_GROUP = 0x00020000u, WS_BORDER = 0x00800000u;

// Keeps the full Unicode text for labels; the byte strings from strcpyW serve for comparing names.
// A null text gives an empty string, since strlenW returns 0 for it.
wxString units_text(const DLG_Text &t) {
  wxString s;
  for (size_t i = 0; i < strlenW(t); i++) s += wxUniChar((unsigned)DLG_Unit(t, i));
  return s;
}

bool same(const std::string &a, const char *b) { return !strcasecmp(a.c_str(), b); }

wxBitmap screen_bitmap(const wxImage &image) { return wxBitmap(image, -1); }

}  // namespace

// An item that cannot be read ends either pass, and the controls made before it stay. The new
// windows are not deleted here: their parent window owns them.
int PSDialog::AddDialogItems(const uint8_t *first, const DLG_TEMPLATE &t, int) {
  // The tip table: "Static" items with ids 1001..2000 carry tooltips.
  tips.clear();
  const uint8_t *item = first;
  for (unsigned i = 0; item && i < t.nbItems; i++) {
    DLG_CONTROL_INFO info;
    item = DIALOG_GetControl32(t, item, &info);
    // windowName points into the template's bytes and is no copy of the text.
    if (item && same(strcpyW(info.className), "Static") && info.id >= 1001 && info.id <= 2000 &&
        tips.size() < 1023)
      tips.push_back({(int)info.id, info.windowName});
  }
  // Id 0 closes the list; with the limit above it holds at most 1024 entries, this one included.
  tips.push_back({0, DLG_Text{}});

  notebook = nullptr;
  nb_adjust = 0;
  help_id = 0;
  nb_page = -1;
  wxWindow *parent = this;
  int px = 0, py = 0;
  wxButton *row[3];
  // -1 means no row is open; 0 to 3 counts the buttons recorded in row, whose further entries are
  // not set.
  int row_count = -1;
  bool group = false;

  item = first;
  for (unsigned i = 0; item && i < t.nbItems; i++) {
    DLG_CONTROL_INFO info;
    item = DIALOG_GetControl32(t, item, &info);
    if (!item) break;
    std::string cls = strcpyW(info.className).substr(0, 63);
    std::string title = strcpyW(info.windowName).substr(0, 1151);
    wxString label = units_text(info.windowName);
    // WXID maps 1 and 2 to the toolkit's OK and Cancel ids, 5100 and 5101; 65535 is the 16-bit
    // form of -1, an item without an id.
    int id = info.id == 65535 ? wxID_ANY : WXID((int)info.id);
    if (info.id == 1) std_buttons |= 0x100;
    if (info.id == 2) std_buttons |= 0x200;
    // The bit may sit on an item of another class, so it is held until the next radio button uses
    // it.
    if (info.style & WS_GROUP) group = true;
    // Inside a page, positions count from the page item's own corner: x 60 on a page at x 50
    // becomes XPix(10).
    wxPoint pos(XPix(info.x - px), YPix(info.y - py));
    wxSize size(XPix(info.cx), YPix(info.cy));
    unsigned kind = info.style & 0xF;

    // The tab control is replaced by a read-only drop-down, inset by 3 units on each side: a cx of
    // 100 leaves 94.
    if (same(cls, "SysTabControl32")) {
      new wxComboBox(this, id, label, wxPoint(XPix(info.x + 3), YPix(info.y)),
                     wxSize(XPix(info.cx - 6), yBase / 2), 0, nullptr, wxCB_READONLY);
    } else if (same(cls, "WX:NoteBook")) {
      notebook = new wxNotebook(this, id, wxPoint(XPix(info.x), YPix(info.y)), size, 0);
      nb_adjust = 1;
    } else if (same(cls, "WX:Page")) {
      if (!notebook) continue;
      // An untitled page item closes the current page: later items go on the dialog itself again,
      // with no offset.
      if (title.empty()) {
        parent = this;
        px = py = 0;
      } else {
        wxPanel *page = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxTAB_TRAVERSAL | wxBORDER_NONE);
        notebook->AddPage(page, label, false);
        parent = page;
        px = info.x;
        py = info.y;
      }
    } else if (same(cls, "Static")) {
      if (info.id >= 1001 && info.id <= 2000) {
        // A tip's id is its control's id plus 1000, so 1005 belongs to control 5 and 1001 to the
        // OK button, 5100 after WXID. The tip item itself makes no window.
        int target = WXID((int)info.id - 1000);
        if (wxWindow *w = FindWindow(target)) w->SetToolTip(label);
        if (parent != this)
          if (wxWindow *w = parent->FindWindow(target)) w->SetToolTip(label);
        continue;
      }
      if (info.id > 65000 && title.empty()) continue;
      if (kind == 3) {
        wxBitmap bitmap;
        if (same(title, "AppIcon")) {
          // Without a main window: the icon the dialog was given.
          wxIcon icon = wxTheFrame ? wxTheFrame->GetIcon() : GetIcon();
          if (!icon.IsOk()) icon = wxArtProvider::GetIcon(wxART_INFORMATION, wxART_MESSAGE_BOX,
                                                          wxSize(32, 32));
          if (!icon.IsOk()) {
            KRVMessage("WARNING: Ignored unknown icon: ", title.c_str(), 4);
            continue;
          }
          bitmap.CopyFromIcon(icon);
        } else {
          wxImage image = Create_Image("OldIcon", title.c_str());
          if (!image.IsOk()) continue;
          bitmap = screen_bitmap(image);
        }
        new wxStaticBitmap(parent, id, bitmap, pos, size, 0);
      } else if (kind == 0 || kind == 12 || kind == 1 || kind == 2) {
        long style = kind == 1 ? wxALIGN_CENTRE_HORIZONTAL | wxALIGN_CENTRE_VERTICAL | wxST_NO_AUTORESIZE : (kind == 2 ? wxALIGN_RIGHT | wxST_NO_AUTORESIZE : wxST_NO_AUTORESIZE);
        wxStaticText *text = new wxStaticText(parent, id, label, pos, size, style);
        // Kind 12 is left-aligned text without word wrap; the others wrap at the item's width.
        if (kind != 12) text->Wrap(size.x);
      }
    } else if (same(cls, "TVX:Static")) {
      new wxTextCtrl(parent, id, label, pos, size, wxTE_READONLY);
    } else if (same(cls, "Edit")) {
      uint32_t s = info.style;
      // Bit 0x800 marks a read-only field, which is shown as static text instead of a text
      // control.
      if (!(s & 0x800)) {
        long style = (s & 3) == 2 ? wxTE_RIGHT : ((s & 3) == 1 ? wxTE_CENTRE : 0);
        if (s & 4) {
          style |= wxTE_MULTILINE;
          if (s & 0x80) style |= wxHSCROLL;
        }
        if (s & 0x20) style |= wxTE_PASSWORD;
        if (s & 0x100) style |= wxTE_NOHIDESEL;
        if (s & 0x1000) style |= wxTE_PROCESS_ENTER;
        new wxTextCtrl(parent, id, label, pos, size, style);
      } else {
        new wxStaticText(parent, id, label, pos, size, s & WS_BORDER ? wxBORDER_STATIC : 0);
      }
    } else if (same(cls, "WX:Buttons")) {
      // A titled item opens a row and an untitled one closes it. Only closing rearranges the
      // buttons, once all their sizes are known.
      if (!title.empty()) {
        row_count = 0;
      } else {
        if (row_count == 2 || row_count == 3) {
          // The rectangles are taken before any move, as the new places are computed from the old
          // ones. The first button goes to the right end. With x 10, width 50 and x 70, width 60,
          // the second moves to 10 and the first to 70 + 60 - 50 = 80, which keeps both the right
          // edge at 130 and the gap of 10.
          wxRect r0 = row[0]->GetRect(), r1 = row[1]->GetRect();
          if (row_count == 2) {
            row[1]->Move(r0.x, r1.y);
            row[0]->Move(r1.x + r1.width - r0.width, r0.y);
          } else {
            // With three buttons the order 0, 1, 2 becomes 1, 2, 0 from left to right.
            wxRect r2 = row[2]->GetRect();
            row[1]->Move(r0.x, r1.y);
            row[2]->Move(r1.x + r1.width - r0.width, r2.y);
            row[0]->Move(r2.x + r2.width - r0.width, r0.y);
          }
        }
        row_count = -1;
      }
    } else if (same(cls, "Button")) {
      if (kind == 0 || kind == 1) {
        // The default size yields the toolkit's natural height, which is kept; the button is then
        // centred on the template's height. For size.y 30 and h 34 it moves up by 2 pixels.
        wxButton *b = new wxButton(parent, id, label, pos, wxDefaultSize, 0);
        int h = b->GetSize().y;
        b->SetSize(size.x, h);
        b->Move(pos.x, pos.y + (size.y - h) / 2);
        // A fourth button in a row is created but not recorded, so it keeps its place.
        if (row_count >= 0 && row_count < 3) row[row_count++] = b;
        if (kind == 1) b->SetDefault();
      } else if (kind == 2 || kind == 3) {
        new wxCheckBox(parent, id, label, pos, size, 0);
      } else if (kind == 4 || kind == 9) {
        // wxRB_GROUP starts a new set and buttons without it join the previous one, so the flag is
        // cleared after one use.
        new wxRadioButton(parent, id, label, pos, size, group ? wxRB_GROUP : 0);
        group = false;
      } else if (kind == 5 || kind == 6) {
        new wxCheckBox(parent, id, label, pos, size, wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
      } else if (kind == 7) {
        new wxStaticBox(parent, id, label, pos, size, 0);
      } else if (kind == 8 || kind == 11) {
        // This test must come before the one for a leading B, which would take "BHelp" for an
        // image called "Help". The button gets the toolkit's help id, so the template's id is kept
        // in help_id.
        if (same(title, "BHelp")) {
          wxButton *b = new wxButton(parent, wxID_HELP, wxString());
          help_id = (int)info.id;
          wxSize s = b->GetSize();
          b->Move(pos.x + (size.x - s.x) / 2, pos.y + (size.y - s.y) / 2);
        } else if (!title.empty() && (title[0] == 'B' || title[0] == 'b')) {
          // The first letter chooses the control, a plain picture for 'b' and a clickable button
          // for 'B'; the rest of the title names the image.
          wxImage image = Create_Image("Icon", title.c_str() + 1);
          if (!image.IsOk()) continue;
          if (title[0] == 'b')
            new wxStaticBitmap(parent, id, screen_bitmap(image), pos, size, 0);
          else
            new wxBitmapButton(parent, id, screen_bitmap(image), pos, size, wxBU_AUTODRAW);
        } else {
          QuilletUI.TVXButton(parent, id, label, pos, size, 0);
        }
      }
    } else if (same(cls, "ComboBox")) {
      long sort = info.style & 0x100 ? wxCB_SORT : 0;
      wxControl *c;
      if (kind == 3) {
        c = new wxChoice(parent, id, pos, wxDefaultSize, 0, nullptr, sort);
        if (c->GetId() != id) {
          char text[48];
          snprintf(text, sizeof text, "%d != %d", c->GetId(), id);
          KRVMessage("ERROR: mismatched GetId() != info.id ", text, 5);
        }
      } else {
        c = new wxComboBox(parent, id, label, pos, wxDefaultSize, 0, nullptr, sort);
      }
      // Only the width comes from the template: a combo box's template height also covers its
      // dropped-down list.
      c->SetSize(size.x, c->GetSize().y);
    } else if (same(cls, "ListBox")) {
      new wxListBox(parent, id, pos, size, 0, nullptr, 0);
    } else if (same(cls, "SysTreeView32")) {
      new wxTreeCtrl(parent, id, pos, size, wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT);
    } else if (same(cls, "TVX:Button")) {
      // A title starting with a lower-case letter or 'S' gives a borderless button: "open" and
      // "Save" have no border, "Open" has one.
      long style = !title.empty() && ((title[0] >= 'a' && title[0] <= 'z') || title[0] == 'S')
                       ? wxBORDER_NONE
                       : 0;
      wxWindow *b = QuilletUI.TVXButton(parent, id, label, pos, size, style);
      // The position is compared after creation, and a button found elsewhere is logged and moved
      // to where the template puts it.
      if (b && b->GetPosition() != pos) {
        std::string l = label.utf8_string();
        KRVMessage("WARNING: fixed wxWidgets window mispos - ", l.c_str(), 4);
        wxRect r = b->GetRect();
        char text[160];
        snprintf(text, sizeof text, "INFO: TVXButton id=%d, pos=%d,%d, size=%d,%d, label=",
                 b->GetId(), r.x, r.y, r.width, r.height);
        KRVMessage(text, l.c_str(), 2);
        snprintf(text, sizeof text,
                 "INFO: TVXButton id=%d, pos=%d,%d, size=%d,%d, xoff=%d, yoff=%d", id, pos.x,
                 pos.y, size.x, size.y, px, py);
        KRVMessage(text, "", 2);
        b->Move(pos);
      }
    } else if (same(cls, "WX:HyperLink")) {
      // The text before the first newline is shown and the rest is the target; without a newline
      // the whole label serves as both.
      int nl = label.Find('\n');
      wxString text = nl == wxNOT_FOUND ? label : label.Left(nl);
      wxString url = nl == wxNOT_FOUND ? label : label.Mid(nl + 1);
      new wxHyperlinkCtrl(parent, id, text, url, pos, size,
                          wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxBORDER_NONE);
    } else {
      // An unknown class is only logged, and the remaining items are still created.
      KRVMessage("ERROR: unsupported className=", cls.c_str(), 3);
    }
  }
  return 1;
}
