// The view history, the page status, links under the mouse, and the
// document's headers run by "OpenDoc" in the restricted state.
#include <unistd.h>

#include "bracket.h"
#include "dict.h"
#include "dvi_env.h"
#include "dvinav_seams.h"
#include "navigation.h"

namespace {

using denv::Dvi;

// Checks what navigation and opening a document leave in global state such as dvi, dvinfo and
// Display. Positions go onto the back stack from dvinfo and return to it when popped, which may
// also switch the document and the working directory. Status text is caught by a hook in the
// navigation seams that writes into one static string.
std::string &status_text() {
  static std::string s;
  return s;
}

void set_bar_text(int32_t bar, int32_t pane, const char *text) {
  if (bar == 1000 && pane == 306) status_text() = text;
}

TEST_F(Dvi, HistoryKeepsTheNewest128) {
  std::string path = denv::typeset("hist", "One\\eject Two\\eject Three\\bye\n");
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  PSView_Gen_Init();
  dvi = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(dvi, nullptr);
  // Makes 129 pushes, pages 0 to 128, one more than the stack holds, so one record has to go.
  for (int i = 0; i <= 128; i++) {
    dvinfo.page = i;
    Push_DVIState();
  }
  EXPECT_EQ(BackStackPointer, 128);
  std::vector<int32_t> pages;
  for (int i = 0; i < 128; i++) {
    Pop_DVIState(1);
    pages.push_back(dvinfo.page);
  }
  EXPECT_EQ(pages.front(), 128);
  EXPECT_EQ(pages.back(), 1);  // the oldest, 0, was dropped
  genv::messages().clear();
  Pop_DVIState(1);
  EXPECT_EQ(genv::count_posted("No records in history stack"), 1);
  dvi = nullptr;
}

TEST_F(Dvi, PoppingToAnotherDocumentReloadsIt) {
  std::string a = denv::typeset("hista", "One\\eject Two\\bye\n");
  if (a.empty()) GTEST_SKIP() << "tex is not installed";
  std::string sub = denv::folder() + "/other";
  mkdir(sub.c_str(), 0700);
  // The copy sits in a folder of its own, so the working directory shows which document is
  // current.
  denv::shell("cp '" + a + "' '" + sub + "/histb.dvi'");
  PSView_Gen_Init();
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  DVIFile_Struct *da = dvi_open(a.c_str(), nullptr, 0);
  DVIFile_Struct *db = dvi_open((sub + "/histb.dvi").c_str(), nullptr, 0);
  ASSERT_TRUE(da && db);
  dvi = da;
  dvinfo.page = 1;
  Push_DVIState();
  // Two equal records: the first pop crosses from db back to da, the second stays within da.
  Push_DVIState();
  Set_DVI(db);
  genv::messages().clear();
  Pop_DVIState(1);
  EXPECT_EQ(dvi, da);
  EXPECT_EQ(dvinfo.page, 1);
  EXPECT_EQ(da->open_state, 2);
  EXPECT_EQ(genv::count_posted("Reload_Outline"), 1);
  char now[4096];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  EXPECT_EQ(std::string(now), denv::folder());
  // Within the same document nothing is reloaded.
  genv::messages().clear();
  Pop_DVIState(1);
  EXPECT_EQ(genv::count_posted("Reload_Outline"), 0);
  // The working directory belongs to the whole process, so it is put back for later tests.
  ASSERT_EQ(chdir(here), 0);
  dvi = nullptr;
}

TEST_F(Dvi, PageStatusForms) {
  // Page 2 has number 3, equal to its place, and shows it once; page 0 has number -1 and adds its
  // place, 1. Page 10 lies past the ten pages, and the eleventh entry keeps that index inside the
  // array.
  int32_t numbers[11] = {-1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
  DVIFile_Struct d = {};
  d.pages = 10;
  d.page_numbers = numbers;
  // clang-format off
  struct Case {
    int32_t page;
    int more;
    const char *text;
  } cases[] = {
      {2, 0, " 3 / 10"}, {0, 0, " -1(1) / 10"}, {10, 0, " *(11) / 10"}, {2, 1, " 3 / 10+"}};
  // clang-format on
  for (const Case &c : cases) {
    char out[64];
    DVI_PageStatus(&d, c.page, c.more, out, sizeof out);
    EXPECT_STREQ(out, c.text);
  }
  // New_Page shows it in the status pane.
  std::string path = denv::typeset("hist", "One\\eject Two\\eject Three\\bye\n");
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  DVINavSeams_Struct s = DVINav_GetSeams();
  s.SetBarText = set_bar_text;
  DVINav_SetSeams(&s);
  dvi = dvi_open(path.c_str(), nullptr, 0);
  dvinfo.page = 1;
  // Starts at a value other than -1 so that the reset by New_Page shows.
  SrcInfo_Pre = 4;
  New_Page("test");
  EXPECT_EQ(status_text(), " 2 / 3");
  EXPECT_EQ(SrcInfo_Pre, -1);
  s.SetBarText = nullptr;
  DVINav_SetSeams(&s);
  dvi = nullptr;
}

TEST_F(Dvi, LinkUnderTheMouse) {
  Display_Struct *keep = Display;
  int32_t keep_count = CurrDisp;
  // This box spans 0 to 500 both ways and overlaps both links, so the lookup must pass over it;
  // (450, 10) lies in it alone and gives 0. Edges count as inside: (200, 80) hits, (201, 80)
  // misses.
  Display_Struct records[3] = {{6, 0, 0, 0, 500, 0, 500, 0},  // kind 6 is never a link
                               {2, 0, 0, 100, 200, 50, 80, 0},
                               {3, 0, 0, 300, 400, 50, 80, 0}};
  Display = records;
  CurrDisp = 3;
  // clang-format off
  const struct {
    int32_t x, y, kind;
  } cases[] = {{150, 60, 2}, {200, 80, 2}, {100, 50, 2}, {201, 80, 0}, {350, 81, 0},
               {350, 79, 3}, {450, 10, 0}};
  // clang-format on
  for (const auto &c : cases) EXPECT_EQ(InHyperLink(c.x, c.y, nullptr, 0), c.kind) << c.x << "," << c.y;
  EXPECT_EQ(SaveHyperLink(150, 60), 2);
  EXPECT_EQ(HyperLink.kind, 2u);
  // The records live on this test's stack, so Display must not point at them after the return.
  Display = keep;
  CurrDisp = keep_count;
}

TEST_F(Dvi, HeadersRunRestrictedIntoTheDocumentDictionary) {
  std::string out = denv::folder() + "/written-by-header";
  // A file left by an earlier run would make the access check below fail.
  unlink(out.c_str());
  std::string path = denv::typeset(
      "headers", "\\special{! /HeaderValue 42 def}\\special{! /HeaderTwice HeaderValue 2 mul def}"
                 "\\special{! (" +
                     out + ") (w) file}Text\\bye\n");
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  PSView_Gen_Init();
  int32_t operands = PS_VSP;
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(PS_VSP, operands);
  ASSERT_NE(PS_DocumentDict(), nullptr);
  PSOBJ_Struct *v = PS_dictvalue(PS_DocumentDict(), PS_LookUp_Name("HeaderTwice", 0));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->value.i, 84);  // in the document's order
  // The definitions are in the document's dictionary, which is off the dictionary stack once
  // opening ends, so a search by name finds nothing.
  EXPECT_EQ(PS_where(PS_LookUp_Name("HeaderValue", 0)), nullptr);
  EXPECT_NE(access(out.c_str(), F_OK), 0);
  EXPECT_GT(genv::count_posted("INFO: After OpenDoc"), 0);
}

}  // namespace
