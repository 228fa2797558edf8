// The binary dialog template reader: headers of both forms, items, the
// built-in classes, byte forms, length checks and the enumeration into
// PostScript.
#include <string.h>

#include "dlg_build.h"
#include "dlgtemplate.h"
#include "quillet_test.h"

namespace {

using dlg::Item;

std::vector<uint8_t> sample(bool ex) {
  dlg::Template t;
  t.ex = ex;
  t.point_size = 9;
  t.items = {{"Button", "OK", 1, 5, 6, 50, 14, 0x50010001u, {}},
             {"#0x83", "", 0xFFFF, 1, 2, 3, 4, 0x50000000u, {1, 2, 3, 4, 5, 6}},
             {"WX:HyperLink", "Site\nhttps://example.org", 7, -3, 0, 40, 8, 0, {}}};
  return dlg::build(t);
}

TEST(DialogTemplate, ReadsStandardAndExtendedHeadersAndItems) {
  for (bool ex : {false, true}) {
    SCOPED_TRACE(ex ? "extended" : "standard");
    std::vector<uint8_t> b = sample(ex);
    DLG_TEMPLATE t;
    const uint8_t *item = DIALOG_ParseTemplate32(b.data(), b.size(), &t);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(t.dialogEx, ex ? 1u : 0u);
    EXPECT_EQ(t.nbItems, 3);
    EXPECT_EQ(t.style, 0x80C80040u);
    EXPECT_EQ(t.cx, 200);
    EXPECT_EQ(strcpyW(t.caption), "Test");
    EXPECT_EQ(strcpyW(t.className), "DIALOGCLASS");
    EXPECT_EQ(t.pointSize, 9);
    EXPECT_EQ(t.weight, ex ? 400 : 0);
    EXPECT_EQ(strcpyW(t.faceName), "Sans");
    EXPECT_EQ((item - b.data()) % 4, 0);

    DLG_CONTROL_INFO info;
    item = DIALOG_GetControl32(t, item, &info);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(strcpyW(info.className), "Button");
    EXPECT_EQ(strcpyW(info.windowName), "OK");
    EXPECT_EQ(info.id, 1u);
    EXPECT_EQ(info.style, 0x50010001u);
    EXPECT_EQ(info.data, nullptr);

    const uint8_t *second = item;
    item = DIALOG_GetControl32(t, item, &info);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(strcpyW(info.className), "ListBox");
    // A standard item's id is 16 bits widened without sign.
    EXPECT_EQ(info.id, 65535u);
    ASSERT_EQ(info.dataSize, 6);
    EXPECT_EQ(info.data[0], 1);
    EXPECT_EQ(info.data[5], 6);
    EXPECT_EQ((item - b.data()) % 4, 0);
    EXPECT_GT(item, second);

    item = DIALOG_GetControl32(t, item, &info);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(info.x, -3);
    EXPECT_EQ(strcpyW(info.className), "WX:HyperLink");
    EXPECT_EQ(item, b.data() + b.size());
    EXPECT_EQ(DIALOG_Check(b.data(), b.size()), 1);
  }
}

TEST(DialogTemplate, VersionOneWithoutSignatureIsStandard) {
  std::vector<uint8_t> b = sample(false);
  b[0] = 1, b[1] = 0, b[2] = 0x34, b[3] = 0x12;
  DLG_TEMPLATE t;
  ASSERT_NE(DIALOG_ParseTemplate32(b.data(), b.size(), &t), nullptr);
  EXPECT_EQ(t.dialogEx, 0u);
  EXPECT_EQ(t.style & 0xFFFF, 1u);
}

TEST(DialogTemplate, PointSize7FFFHasNoFace) {
  dlg::Template d;
  d.point_size = 0x7FFF;
  d.caption = "A";
  d.items = {{"Edit", "", 5, 0, 0, 1, 1, 0, {}}};
  std::vector<uint8_t> b = dlg::build(d);
  DLG_TEMPLATE t;
  const uint8_t *item = DIALOG_ParseTemplate32(b.data(), b.size(), &t);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(t.faceName.text, nullptr);
  // 8 + 10 fixed, menu, class, "A" and zero, point size: 28 bytes.
  EXPECT_EQ(item - b.data(), 28);
}

TEST(DialogTemplate, BuiltInAtomsAndUnknownOne) {
  // clang-format off
  struct Row {
    const char *cls;
    const char *name;
  } rows[] = {{"#0x80", "Button"}, {"#0x0003", "ListBox"}, {"#0x83", "ListBox"},
              {"#0x84", "ScrollBar"}, {"#0x85", "ComboBox"}, {"#0x86", ""}};
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.cls);
    qtest::lines().clear();
    dlg::Template d;
    d.items = {{r.cls, "t", 3, 0, 0, 1, 1, 0, {}}, {"Edit", "e", 4, 0, 0, 1, 1, 0, {}}};
    std::vector<uint8_t> b = dlg::build(d);
    DLG_TEMPLATE t;
    DLG_CONTROL_INFO info;
    const uint8_t *item = DIALOG_ParseTemplate32(b.data(), b.size(), &t);
    item = DIALOG_GetControl32(t, item, &info);
    EXPECT_EQ(strcpyW(info.className), r.name);
    EXPECT_EQ(qtest::posted("ERROR: ", "Unknown built-in class", 1), !*r.name);
    // The walk goes on with correct offsets.
    item = DIALOG_GetControl32(t, item, &info);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(strcpyW(info.windowName), "e");
  }
}

TEST(DialogTemplate, ByteFormOfUnits) {
  const uint8_t units[] = {0xE9, 0x00, 0x40, 0x81, 0x00, 0x01, 0, 0};
  DLG_Text text = {units, 3, 0, 0};
  EXPECT_EQ(strlenW(text), 3u);
  EXPECT_EQ(strcpyW(text), "\xE9\x81\x40\x01");
  EXPECT_EQ(DLG_Utf8(text), "\xC3\xA9\xE8\x85\x80\xC4\x80");
}

TEST(DialogTemplate, MalformedTemplatesAreRefused) {
  std::vector<uint8_t> good = sample(true);
  // Every cut short of the whole is refused, whichever field it cuts.
  for (size_t n = 0; n < good.size(); n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(DIALOG_Check(good.data(), n), 0);
  }
  // An item count past the items there are.
  std::vector<uint8_t> more = good;
  more[16] = 4;
  EXPECT_EQ(DIALOG_Check(more.data(), more.size()), 0);
  // Creation data that claims more bytes than the template holds.
  std::vector<uint8_t> data = sample(false);
  DLG_TEMPLATE t;
  DLG_CONTROL_INFO info;
  const uint8_t *item = DIALOG_ParseTemplate32(data.data(), data.size(), &t);
  item = DIALOG_GetControl32(t, item, &info);
  size_t at = item - data.data();
  // The second item: style, ex style, 4 coordinates, id, atom (4 bytes), "" title.
  size_t size_at = at + 8 + 8 + 2 + 4 + 2;
  ASSERT_EQ(data[size_at], 6);
  data[size_at] = 0xF0;
  EXPECT_EQ(DIALOG_Check(data.data(), data.size()), 0);
  // An odd length: the last string's zero unit is half there.
  std::vector<uint8_t> odd = sample(false);
  odd.pop_back();
  EXPECT_EQ(DIALOG_Check(odd.data(), odd.size()), 0);
  // A string without its zero unit at the end of the template.
  dlg::Template d;
  d.caption = "Open";
  std::vector<uint8_t> open = dlg::build(d);
  open.resize(open.size() - 2);
  EXPECT_EQ(DIALOG_Check(open.data(), open.size()), 0);
  EXPECT_EQ(DIALOG_Check(nullptr, 0), 0);
}

// The enumeration: what each item hands to the procedure.
TEST(DialogTemplate, ResourceForAllHandsItemsToPostScript) {
  ASSERT_TRUE(qtest::boot());
  std::vector<uint8_t> b = sample(false);
  qtest::ps("/Items 3 array def /I 0 def");
  PS_exec_String("{ 10 array astore Items exch I exch put /I I 1 add def (junk) } bind");
  ASSERT_EQ(PS_VSP, 1);
  PSOBJ_Struct proc = PS_VStack[0];
  PS_VSP = 0;
  EXPECT_EQ(PS_dialogresourceforall(b.data(), b.size(), &proc, nullptr), 0);
  EXPECT_EQ(PS_VSP, 0);
  EXPECT_EQ(qtest::ps("I 10 string cvs"), "3");
  // Unicode strings over the template's own units.
  EXPECT_EQ(qtest::ps("Items 0 get 0 get length 10 string cvs"), "6");
  EXPECT_EQ(qtest::ps("Items 0 get 0 get 5 get 10 string cvs"), "110");
  EXPECT_EQ(qtest::ps("Items 0 get 1 get 1 get 10 string cvs"), "75");
  EXPECT_EQ(qtest::ps("Items 1 get 2 get 10 string cvs"), "65535");
  EXPECT_EQ(qtest::ps("Items 1 get 1 get length 10 string cvs"), "0");
  EXPECT_EQ(qtest::ps("Items 2 get 3 get 10 string cvs"), "-3");
  EXPECT_EQ(qtest::ps("Items 0 get 7 get 16 10 string cvrs"), "50010001");

  // exit on the second item: two items seen, success.
  qtest::ps("/N 0 def");
  PS_exec_String("{ pop pop pop pop pop pop pop pop pop pop /N N 1 add def N 2 eq { exit } if }");
  proc = PS_VStack[0];
  PS_VSP = 0;
  EXPECT_EQ(PS_dialogresourceforall(b.data(), b.size(), &proc, nullptr), 0);
  EXPECT_EQ(qtest::ps("N 10 string cvs"), "2");

  // A failing procedure ends the walk with its error, the stack restored.
  PS_exec_String("{ 1 0 idiv }");
  proc = PS_VStack[0];
  PS_VSP = 0;
  EXPECT_EQ(PS_dialogresourceforall(b.data(), b.size(), &proc, nullptr), undefinedresult);
  EXPECT_EQ(PS_VSP, 0);
  // A malformed template runs nothing.
  qtest::ps("/N 0 def");
  PS_exec_String("{ /N N 1 add def }");
  proc = PS_VStack[0];
  PS_VSP = 0;
  EXPECT_EQ(PS_dialogresourceforall(b.data(), b.size() - 3, &proc, nullptr), rangecheck);
  EXPECT_EQ(qtest::ps("N 10 string cvs"), "0");
  // No items: nothing runs.
  dlg::Template empty;
  std::vector<uint8_t> e = dlg::build(empty);
  EXPECT_EQ(PS_dialogresourceforall(e.data(), e.size(), &proc, nullptr), 0);
  EXPECT_EQ(qtest::ps("N 10 string cvs"), "0");
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
