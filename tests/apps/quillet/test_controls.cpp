// Dialog controls made from template items: classes, style bits, tooltip
// items, notebook pages, button rows, radio groups and mnemonic keys.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dlg_build.h"
#include "quillet_test.h"
#include "quillet_ui.h"

namespace {

// The visible-child bits, joined below with bits whose meaning depends on the class: 4 makes an
// Edit multi-line but a Button a radio button.
const uint32_t kChild = 0x50000000u, WS_GROUP = 0x00020000u, WS_BORDER = 0x00800000u;

// Turns the items into template bytes and opens a modeless dialog on them. The dialog is returned
// even when the template was refused, so ok() tells; the caller ends it with Destroy.
PSDialog *make(const std::vector<dlg::Item> &items, const PSOBJ_Struct &handler) {
  dlg::Template t;
  t.caption = "Controls";
  t.cx = 300;
  t.cy = 200;
  t.items = items;
  std::vector<uint8_t> b = dlg::build(t);
  PSDialog *d = new PSDialog(nullptr, b.data(), b.size(), handler, PS_MakeObj(PST_NULL));
  // The dialog keeps its own copy: the caller's bytes may go.
  std::fill(b.begin(), b.end(), 0xEE);
  return d;
}
PSDialog *make(const std::vector<dlg::Item> &items) {
  return make(items, PS_MakeObj(PST_NULL));
}

// Gives null both when no window has the id and when its class is another one, so one null check
// covers presence and type.
template <class T>
T *find(wxWindow *d, int id) {
  return dynamic_cast<T *>(d->FindWindow(id));
}

TEST(Controls, ClassesAndStyleBits) {
  qtest::lines().clear();
  // An item with id 1000 + n is no control but the tooltip of control n: 1005 puts "Type here" on
  // Edit 5. The 0xFFFF ids read as -1, meaning no id of their own.
  PSDialog *d = make({
      {"Edit", "one", 5, 10, 10, 60, 12, kChild | 4 | 0x80, {}},
      {"Static", "Type here", 1005, 0, 0, 0, 0, kChild, {}},
      {"Edit", "fixed", 6, 10, 30, 60, 12, kChild | 0x800 | WS_BORDER, {}},
      {"Edit", "secret", 7, 10, 50, 60, 12, kChild | 0x20 | 2, {}},
      {"Static", "", 0xFFFF, 0, 0, 10, 10, kChild, {}},
      {"Static", "A label", 0xFFFF, 80, 10, 40, 10, kChild, {}},
      {"ComboBox", "", 8, 80, 30, 60, 40, kChild | 3 | 0x100, {}},
      {"ComboBox", "typed", 9, 80, 50, 60, 40, kChild | 2, {}},
      {"#0x84", "", 10, 0, 0, 10, 10, kChild, {}},
      {"Button", "BHelp", 11, 150, 10, 40, 14, kChild | 11, {}},
      {"Button", "Draw me", 12, 150, 30, 40, 14, kChild | 11, {}},
      {"WX:HyperLink", "Home\nhttps://example.org/", 13, 150, 50, 60, 10, kChild, {}},
      {"TVX:Static", "copy me", 14, 150, 70, 60, 10, kChild, {}},
      {"Button", "Three", 15, 10, 70, 60, 10, kChild | 6, {}},
  });
  ASSERT_TRUE(d->ok());
  wxTextCtrl *multi = find<wxTextCtrl>(d, 5);
  ASSERT_NE(multi, nullptr);
  EXPECT_TRUE(multi->HasFlag(wxTE_MULTILINE));
  EXPECT_TRUE(multi->HasFlag(wxHSCROLL));
  EXPECT_EQ(multi->GetToolTipText(), "Type here");
  EXPECT_EQ(d->FindWindow(1005), nullptr);
  // The read-only bit 0x800 turns this Edit into a static text, and WS_BORDER into its static
  // border.
  wxStaticText *fixed = find<wxStaticText>(d, 6);
  ASSERT_NE(fixed, nullptr);
  EXPECT_TRUE(fixed->HasFlag(wxBORDER_STATIC));
  wxTextCtrl *secret = find<wxTextCtrl>(d, 7);
  ASSERT_NE(secret, nullptr);
  EXPECT_TRUE(secret->HasFlag(wxTE_PASSWORD));
  EXPECT_TRUE(secret->HasFlag(wxTE_RIGHT));
  int statics = 0;
  // Id 6 is left out because the read-only Edit is a static text too. That leaves "A label"; the
  // TVX:Static item is a read-only text control and is not counted.
  for (wxWindow *w : d->GetChildren())
    if (dynamic_cast<wxStaticText *>(w) && w->GetId() != 6) statics++;
  EXPECT_EQ(statics, 1) << "the empty one with id -1 makes nothing";
  wxChoice *choice = find<wxChoice>(d, 8);
  ASSERT_NE(choice, nullptr);
  EXPECT_TRUE(choice->HasFlag(wxCB_SORT));
  // The width is checked in pixels after conversion from 60 dialog units, so it holds for whatever
  // font the dialog uses.
  EXPECT_EQ(choice->GetSize().x, d->XPix(60));
  ASSERT_NE(find<wxComboBox>(d, 9), nullptr);
  EXPECT_EQ(find<wxComboBox>(d, 9)->GetValue(), "typed");
  EXPECT_EQ(d->FindWindow(10), nullptr);
  // The class was given as the number 0x84, yet the message names it, and the item is skipped
  // without failing the dialog.
  EXPECT_TRUE(qtest::posted("ERROR: unsupported className=", "ScrollBar", 3));
  EXPECT_NE(d->FindWindow(wxID_HELP), nullptr);
  // The help button takes the toolkit's own id, so its template id, 11, is kept in help_id. The
  // next item has the same style bits and becomes an owner-drawn button: the text "BHelp" makes
  // the difference.
  EXPECT_EQ(d->help_id, 11);
  ASSERT_NE(d->FindWindow(12), nullptr);
  EXPECT_EQ(d->FindWindow(12)->GetName(), "TVXButton");
  wxHyperlinkCtrl *link = find<wxHyperlinkCtrl>(d, 13);
  ASSERT_NE(link, nullptr);
  // The item's text holds label and address, parted by a newline.
  EXPECT_EQ(link->GetLabel(), "Home");
  EXPECT_EQ(link->GetURL(), "https://example.org/");
  ASSERT_NE(find<wxTextCtrl>(d, 14), nullptr);
  EXPECT_TRUE(find<wxTextCtrl>(d, 14)->HasFlag(wxTE_READONLY));
  ASSERT_NE(find<wxCheckBox>(d, 15), nullptr);
  EXPECT_TRUE(find<wxCheckBox>(d, 15)->Is3State());
  // No OK or Cancel item: the hidden Cancel joins.
  EXPECT_NE(d->FindWindow(wxID_CANCEL), nullptr);
  d->Destroy();
}

TEST(Controls, WrappingTooltipsOfOkAndRadioGroups) {
  const std::string text = "A rather long text that cannot fit on one line of this width";
  PSDialog *d = make({
      {"Static", text, 20, 5, 5, 40, 30, kChild | 0, {}},
      {"Static", text, 21, 5, 40, 40, 30, kChild | 12, {}},
      {"Button", "OK", 1, 100, 5, 50, 14, kChild | 1, {}},
      {"Static", "Accept", 1001, 0, 0, 0, 0, kChild, {}},
      {"Button", "a", 30, 5, 80, 40, 10, kChild | 9 | WS_GROUP, {}},
      {"Button", "b", 31, 5, 90, 40, 10, kChild | 9, {}},
      {"Static", "group", 0xFFFF, 5, 100, 40, 10, kChild | WS_GROUP, {}},
      {"Button", "c", 32, 5, 110, 40, 10, kChild | 4, {}},
      {"Button", "d", 33, 5, 120, 40, 10, kChild | 4, {}},
  });
  // Static type 0 is wrapped to its 40 units by putting newlines into the label; type 12 keeps its
  // text on one line as given.
  EXPECT_NE(find<wxStaticText>(d, 20)->GetLabel().Find('\n'), wxNOT_FOUND);
  EXPECT_EQ(find<wxStaticText>(d, 21)->GetLabel().Find('\n'), wxNOT_FOUND);
  EXPECT_EQ(d->FindWindow(wxID_OK)->GetToolTipText(), "Accept");
  EXPECT_EQ(d->std_buttons, 0x100);
  // WS_GROUP opens a group at 30, and 31 joins it. 32 lacks the bit, but the Static before it
  // carries one, so a new group opens at the next radio button and 33 joins that. Without this, a
  // and c would exclude each other.
  EXPECT_TRUE(d->FindWindow(30)->HasFlag(wxRB_GROUP));
  EXPECT_FALSE(d->FindWindow(31)->HasFlag(wxRB_GROUP));
  EXPECT_TRUE(d->FindWindow(32)->HasFlag(wxRB_GROUP));
  EXPECT_FALSE(d->FindWindow(33)->HasFlag(wxRB_GROUP));
  d->Destroy();
}

TEST(Controls, NotebookPagesAndButtonRows) {
  // Order gives the nesting: a titled WX:Page takes the items after it until the next page, and an
  // untitled one returns to the dialog itself. WX:Buttons works alike, with an empty text closing
  // the row.
  PSDialog *d = make({
      {"WX:NoteBook", "", 40, 5, 5, 200, 100, kChild, {}},
      {"WX:Page", "First", 0xFFFF, 5, 20, 0, 0, kChild, {}},
      {"Edit", "on one", 41, 15, 30, 50, 12, kChild, {}},
      {"WX:Page", "Second", 0xFFFF, 5, 20, 0, 0, kChild, {}},
      {"Edit", "on two", 42, 25, 40, 50, 12, kChild, {}},
      {"WX:Page", "", 0xFFFF, 0, 0, 0, 0, kChild, {}},
      {"Edit", "below", 43, 5, 120, 50, 12, kChild, {}},
      {"WX:Buttons", "row", 0xFFFF, 0, 0, 0, 0, kChild, {}},
      {"Button", "OK", 1, 100, 150, 50, 14, kChild | 1, {}},
      {"Button", "Cancel", 2, 160, 150, 50, 14, kChild, {}},
      {"WX:Buttons", "", 0xFFFF, 0, 0, 0, 0, kChild, {}},
  });
  ASSERT_NE(d->notebook, nullptr);
  EXPECT_EQ(d->notebook->GetPageCount(), 2u);
  EXPECT_EQ(d->notebook->GetPageText(1), "Second");
  wxWindow *one = d->FindWindow(41), *two = d->FindWindow(42), *below = d->FindWindow(43);
  ASSERT_TRUE(one && two && below);
  EXPECT_EQ(one->GetParent(), d->notebook->GetPage(0));
  // Template positions count from the dialog, window positions from the page. The item at 15,30 on
  // a page at 5,20 lands at 10,10; the one at 25,40 lands at 20,20.
  EXPECT_EQ(one->GetPosition(), wxPoint(d->XPix(10), d->YPix(10)));
  EXPECT_EQ(two->GetParent(), d->notebook->GetPage(1));
  EXPECT_EQ(two->GetPosition(), wxPoint(d->XPix(20), d->YPix(20)));
  EXPECT_EQ(below->GetParent(), d);
  // The row's two buttons change places.
  wxWindow *ok = d->FindWindow(wxID_OK), *cancel = d->FindWindow(wxID_CANCEL);
  EXPECT_EQ(cancel->GetPosition().x, d->XPix(100));
  EXPECT_EQ(ok->GetPosition().x, d->XPix(160));
  // OK alone gave 0x100 in the case above, so Cancel adds 0x200.
  EXPECT_EQ(d->std_buttons, 0x300);
  d->Destroy();
}

TEST(Controls, MnemonicKeyPressesOwnerDrawnButton) {
  ASSERT_TRUE(qtest::boot());
  qtest::ps("/Pressed 0 def");
  PS_VSP = 0;
  // The procedure gets the id on the stack; 3 -1 roll brings it above userdict and /Pressed, so
  // put stores it. Running the braces just leaves the procedure at the stack's bottom, which is
  // why PS_VSP is zeroed first.
  PS_exec_String("{ userdict /Pressed 3 -1 roll put }");
  PSOBJ_Struct handler = PS_VStack[0];
  PS_VSP = 0;
  PSDialog *d = make({{"TVX:Button", "&Open", 50, 5, 5, 40, 14, kChild, {}},
                      {"Button", "OK", 1, 50, 5, 40, 14, kChild, {}}},
                     handler);
  // The event is handed straight to the dialog and handled before the call returns. 'x' matches no
  // mnemonic; 'o' matches the "&O" of button 50 although the cases differ. The label "OK" has no
  // ampersand, so it does not compete.
  wxKeyEvent key(wxEVT_CHAR);
  key.m_keyCode = 'x';
  d->ProcessWindowEvent(key);
  EXPECT_EQ(qtest::ps("Pressed 10 string cvs"), "0");
  key.m_keyCode = 'o';
  d->ProcessWindowEvent(key);
  EXPECT_EQ(qtest::ps("Pressed 10 string cvs"), "50");
  d->Destroy();
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
