// The entry index: building, filtering, sorting and type-ahead over rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refloom_panel.h"
#include "rfl_test.h"

using rfltest::LoadText;
using rfltest::TempDir;

namespace {

// Each test gets its own panel, list and folder. Add only loads files into the panel; the rows
// appear once the test calls Refloom_Update_Index.
class EntryList : public ::testing::Test {
 protected:
  void SetUp() override {
    rfltest::ResetPanel(&panel, &list);
  }
  // Also runs after a test that has already closed everything itself, so closing an empty panel
  // has to work.
  void TearDown() override { Refloom_CloseAll(&panel); }
  void Add(const char *name, const std::string &text) {
    BibFile_Struct *f = LoadText(dir, name, text);
    ASSERT_NE(nullptr, f);
    // The order of the Add calls is the file order that decides ties between equal keys.
    panel.BibFiles[panel.BibCnt++] = f;
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (int32_t r = 0; r < list.Count; r++) out.push_back(QListBox_GetString(&list, r));
    return out;
  }
  // The window calls recorded since the last clear, oldest first; comparing the whole vector also
  // catches extra calls and a wrong order.
  std::vector<std::string> &Calls() { return Refloom_Headless().calls; }
  TempDir dir;
  QListBox list;
  RefloomPanel panel;
};

TEST_F(EntryList, SortIgnoresOneLeadingBraceOrBackslashAndCaseTiesKeepFileOrder) {
  Add("one.bib", "@misc{apple}\n@misc{Banana}\n@misc{same, title={1}}\n");
  Add("two.bib", "@misc{SAME}\n@misc{Apple}\n");
  // Keys that only the editor makes.
  ASSERT_NE(nullptr, Add_Empty_Entry(panel.BibFiles[0], "{Ua}", "misc", nullptr, 0));
  ASSERT_NE(nullptr, Add_Empty_Entry(panel.BibFiles[0], "\\bz", "misc", nullptr, 0));
  ASSERT_NE(nullptr, Add_Empty_Entry(panel.BibFiles[1], "{{x}", "misc", nullptr, 0));
  ASSERT_EQ(1, Refloom_Update_Index(&panel, nullptr));
  // Only one leading character is dropped for sorting: \bz sorts as bz, after Banana, and {Ua} as
  // Ua}, after same. {{x} keeps its second brace, which comes after the letters, so it is last.
  // Apple from the second file follows apple from the first.
  EXPECT_EQ((std::vector<std::string>{"apple (one)", "Apple (two)", "Banana (one)", "\\bz (one)",
                                      "same (one)", "SAME (two)", "{Ua} (one)", "{{x} (two)"}),
            Rows());
  EXPECT_EQ((std::vector<std::string>{"rows 8", "repaint"}), Calls());
  EXPECT_EQ(8, Refloom_Headless().rows);
}

// The search is a substring match that ignores case and looks into field values: OLD finds "Old",
// "old" and the end of "Cold". The entry to select is looked up among the rows that remain, so k2
// is row 2 for OLD, while "nobody" filters it out and no select call follows.
TEST_F(EntryList, FilterAndSelection) {
  Add("a.bib",
      "@misc{k1, title = {Grammar of Old English}}\n@misc{k2, note = {old}}\n"
      "@misc{k3, author = {Nobody}}\n");
  Add("b.bib", "@misc{k1, title = {Cold}}\n");
  const Record_Struct *k2 = rfltest::Entry(panel.BibFiles[0], "k2");
  // clang-format off
  struct {
    const char *search;
    const Record_Struct *select;
    std::vector<std::string> rows;
    const char *selected;  // the select call, or null for none
  } cases[] = {
      {"OLD", k2, {"k1 (a)", "k1 (b)", "k2 (a)"}, "select 2"},
      {"nothing like it", k2, {}, nullptr},
      {"", k2, {"k1 (a)", "k1 (b)", "k2 (a)", "k3 (a)"}, "select 2"},
      {"nobody", k2, {"k3 (a)"}, nullptr},
  };
  // clang-format on
  for (const auto &c : cases) {
    Calls().clear();
    panel.SearchText = c.search;
    ASSERT_EQ(1, Refloom_Update_Index(&panel, c.select)) << c.search;
    EXPECT_EQ(c.rows, Rows()) << c.search;
    std::vector<std::string> calls = {"rows " + std::to_string(c.rows.size())};
    if (c.selected) calls.push_back(c.selected);
    calls.push_back("repaint");
    EXPECT_EQ(calls, Calls()) << c.search;
  }
  // The last search left one row, so 1 is just past the end; out-of-range rows give an empty
  // string.
  EXPECT_EQ("", QListBox_GetString(&list, 1));
  EXPECT_EQ("", QListBox_GetString(&list, -1));
  QListBox orphan;
  QListBox_Init(&orphan);
  // This list was never given an Owner, so there is no panel to index and the update returns 0.
  EXPECT_EQ(0, QListBox_Update_Index(&orphan, nullptr, ""));
}

// Sorted rows are Apple 0, bar 1, Basil 2 and cherry 3. The keys share one list, so each line
// starts from the prefix, selection and time that the line before left behind. Gaps of up to 400
// extend the prefix, while the gap of 1500 before 'c' drops it.
TEST_F(EntryList, TypeAhead) {
  Add("r.bib", "@misc{Apple}\n@misc{bar}\n@misc{Basil}\n@misc{cherry}\n");
  ASSERT_EQ(1, Refloom_Update_Index(&panel, nullptr));
  // clang-format off
  struct Key {
    int key, mods;
    uint32_t time;
    // The return value: 1 when the list took the key, 0 when it left it for others. A key not
    // taken also clears the prefix but keeps the selection.
    int used;
    int32_t selection;  // after the key
    const char *prefix;
    // Null means that the calls are not checked, not that there were none.
    const char *last_call;
  } keys[] = {
      {'b', KEYMOD_NONE, 5000, 1, 1, "b", "selected 1"},
      {'A', KEYMOD_NONE, 5400, 1, 1, "bA", "selected 1"},
      {'s', KEYMOD_NONE, 5800, 1, 2, "bAs", "selected 2"},
      {'z', KEYMOD_NONE, 6000, 1, 2, "bAs", "status 0 bAs"},  // no match: bell, shorter prefix
      {'c', KEYMOD_NONE, 7500, 1, 3, "c", "selected 3"},      // a pause starts afresh
      {'H', KEYMOD_SHIFT, 7550, 1, 3, "cH", "selected 3"},    // Shift only makes the capital
      {'a', KEYMOD_CONTROL, 7600, 0, 3, "", nullptr},         // with Ctrl: a command, not a search
      {0, KEYMOD_NONE, 7700, 0, 3, "", nullptr},
      {'a', KEYMOD_NONE, 7800, 1, 0, "a", "selected 0"},
  };
  // clang-format on
  for (const Key &k : keys) {
    Calls().clear();
    EXPECT_EQ(k.used, QListBox_OnChar(&list, k.key, k.mods, k.time)) << k.key;
    EXPECT_EQ(k.selection, Refloom_Headless().selection) << k.key;
    EXPECT_STREQ(k.prefix, list.Prefix) << k.key;
    if (k.last_call) {
      ASSERT_FALSE(Calls().empty());
      EXPECT_EQ(k.last_call, Calls().back()) << k.key;
    }
  }
  // After "bAsz" the bell rang; a change of selection ends the prefix.
  Calls().clear();
  QListBox_OnChar(&list, 'b', KEYMOD_NONE, 9000);
  QListBox_OnChar(&list, 'q', KEYMOD_NONE, 9100);
  // A match selects the row, shows the prefix and then reports the selection. A miss only rings
  // and shows the prefix without the rejected letter.
  EXPECT_EQ((std::vector<std::string>{"select 1", "status 0 b", "selected 1", "bell", "status 0 b"}),
            Calls());
  Refloom_Headless().selection = 3;
  QListBox_OnChar(&list, 'a', KEYMOD_NONE, 9200);
  // The selection was moved from outside, so the prefix restarts although only 100 has passed.
  // "ba" would have matched bar, so a failed match is not the cause.
  EXPECT_STREQ("a", list.Prefix);
}

TEST_F(EntryList, TypeAheadPrefixOf30AndEmptyList) {
  // The key is longer than the prefix limit, so all 30 letters match and only the limit can end
  // the prefix.
  std::string key(40, 'x');
  Add("x.bib", "@misc{" + key + "}\n");
  ASSERT_EQ(1, Refloom_Update_Index(&panel, nullptr));
  for (uint32_t i = 0; i < 30; i++) EXPECT_EQ(1, QListBox_OnChar(&list, 'x', KEYMOD_NONE, 100 + i));
  EXPECT_EQ(std::string(30, 'x'), list.Prefix);
  // The gap since the last key is only 71, so no pause explains the restart.
  EXPECT_EQ(1, QListBox_OnChar(&list, 'X', KEYMOD_NONE, 200));  // the 31st starts anew
  EXPECT_STREQ("X", list.Prefix);
  EXPECT_EQ(0, list.MatchRow);

  Refloom_CloseAll(&panel);
  ASSERT_EQ(1, Refloom_Update_Index(&panel, nullptr));
  Calls().clear();
  EXPECT_EQ(1, QListBox_OnChar(&list, 'q', KEYMOD_NONE, 5000));
  // With no rows nothing can match: the key still counts as taken, but it is not kept in the
  // prefix.
  EXPECT_EQ((std::vector<std::string>{"bell", "status 0 "}), Calls());
  EXPECT_STREQ("", list.Prefix);
}

}  // namespace
