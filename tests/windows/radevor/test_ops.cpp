// The page view's operators through the editor's module table: the table
// of ops_table.ps (operands, results, errors, refusals in the restricted
// state), reals that do not fit, the links of a page image handed to a
// procedure, and the anchors a click runs.
#include <math.h>

#include "bracket.h"
#include "draw.h"
#include "dvi.h"
#include "dvinfo.h"
#include "exec.h"
#include "navigation.h"
#include "opstack.h"
#include "pagecache.h"
#include "pagedraw.h"
#include "pageview.h"
#include "radevor.h"
#include "radevor_env.h"
#include "radevor_seams.h"
#include "restrict.h"

namespace {

std::string links_document() {
  static std::string path = renv::typeset(
      "links",
      "\\documentclass{article}\n\\usepackage[hypertex]{hyperref}\n\\begin{document}\n"
      "\\section{Start}\\label{start}\nSee \\ref{start} and \\href{http://example.org/}{a link}.\n"
      "\\end{document}\n");
  return path;
}

class Ops : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(renv::start());
    renv::messages().clear();
  }
};

TEST_F(Ops, OperatorTable) {
  std::string path = links_document();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  ASSERT_NE(renv::open(path), nullptr);
  std::string table = std::string(TILVEX_SOURCE_DIR) + "/tests/windows/radevor/ops_table.ps";
  ASSERT_EQ(renv::run("(" + table + ") run rows runrows (rows ) print rowcount show ( failures ) "
                                    "print failures ="),
            0);
  std::string out = renv::printed();
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
  // The exports' pages print their text too: the count comes last.
  EXPECT_NE(out.find("rows 61"), std::string::npos) << out;
  EXPECT_NE(out.find("failures 0"), std::string::npos) << out;
  PS_EnterRestricted();
  int code = renv::run("restricted_rows runrows (rows ) print rowcount show ( failures ) print failures =");
  PS_LeaveRestricted();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(renv::printed(), "rows 16 failures 0");
  // The state the rows left.
  EXPECT_EQ(iColor(63), 0x0000FFu);
  EXPECT_EQ(MeasureUnit.per_inch, 72.27f);
  EXPECT_STREQ(MeasureUnit.name, "pt");
  EXPECT_EQ(LeftMarging, 4736286);
  EXPECT_EQ(Change_Focus_On_Click, 1);
  EXPECT_EQ(dvinfo.continuous, 1);
  EXPECT_EQ(dvinfo.extra_pages, 0);
  // Two pages side by side make the slide wider at once.
  ASSERT_EQ(renv::run("2 dvi.setpagelayout"), 0);
  EXPECT_EQ(dvinfo.slide_width, 2 * dvinfo.margin + 2 * dvinfo.page_width + dvinfo.page_gap);
  ASSERT_EQ(renv::run("1 dvi.setpagelayout"), 0);
  EXPECT_EQ(dvinfo.slide_width, 2 * dvinfo.margin + dvinfo.page_width);
  // Too few operands leave the stack as it was.
  ASSERT_EQ(renv::run("clear 0 0 10 { setdvicolor } stopped pop $error /errorname get == count =="), 0);
  EXPECT_EQ(renv::printed(), "/stackunderflow3");
  ASSERT_EQ(renv::run("clear { dvi.setmargins } stopped pop $error /errorname get == count =="), 0);
  EXPECT_EQ(renv::printed(), "/stackunderflow0");
  renv::run("clear");
}

TEST_F(Ops, EveryOperatorHasOneRowInTheReachTable) {
  char fault[200];
  EXPECT_EQ(PS_CheckReachTable(&XPS_RaDEvor, 0, fault, sizeof fault), 0) << fault;
}

TEST_F(Ops, RealsThatDoNotFitAreRefused) {
  // clang-format off
  const struct {
    const char *before, *call;
  } rows[] = {{"", "setzoomfactor"},
              {"72 ", "dvi.setmargins"},
              {"", "dvi.setmagfactor"},
              {"(in) ", "setdvimeasureunit"}};
  // clang-format on
  float zoom = dvinfo.zoom;
  int32_t left = LeftMarging, top = TopMarging;
  for (const auto &r : rows) {
    for (float bad : {NAN, INFINITY, -INFINITY}) {
      renv::run("clear " + std::string(r.before));
      renv::push_real(bad);
      ASSERT_EQ(renv::run("{ " + std::string(r.call) + " } stopped { $error /errorname get == } if count ="), 0);
      EXPECT_EQ(renv::printed(), std::string("/rangecheck") + (r.before[0] ? "2" : "1")) << r.call;
    }
  }
  EXPECT_EQ(dvinfo.zoom, zoom);
  EXPECT_EQ(LeftMarging, left);
  EXPECT_EQ(TopMarging, top);
  renv::run("clear");
}

TEST_F(Ops, PageImageLinksGoToTheProcedure) {
  std::string path = links_document();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  ASSERT_NE(renv::open(path), nullptr);
  // The links of page one, as the page-image job keeps them.
  DrawContext *window = Draw_CreateBitmap(600, 800);
  PageTarget target = {window, nullptr};
  renv::geometry(0.5f, 600, 800, 0);
  PageView_ResetLists();
  DisplayOutput = 1;
  ASSERT_EQ(wx_Draw_Page(target, dvinfo.page_width, dvinfo.page_height, 0, {0, 0}), 1);
  DisplayOutput = 0;
  std::vector<Display_Struct> links;
  for (int32_t i = 0; i < CurrDisp; i++)
    if (Display[i].kind == 4) links.push_back(Display[i]);
  ASSERT_GE(links.size(), 2u);
  Bitmap_Display = links.data();
  Bitmap_CurrDisp = (int32_t)links.size();
  ASSERT_EQ(renv::run("clear /.found [] def "
                      "{ 7 array astore .found aload pop .found length 1 add array astore /.found exch def } "
                      "64 string PageImageLinksForAll .found length == .found 0 get dup 0 get == 1 get =="),
            0);
  // Newest first: the last link's text and kind.
  std::string out = renv::printed(),
              want = std::to_string(links.size()) + "(html:<a href=\"http://example.org/\">)4";
  ASSERT_GE(out.size(), want.size()) << out;
  EXPECT_EQ(out.substr(out.size() - want.size()), want);
  // The text lands in the caller's string, cut to its length.
  ASSERT_EQ(renv::run("clear /.s 8 string def { pop pop pop pop pop pop pop exit } .s PageImageLinksForAll .s =="), 0);
  EXPECT_EQ(renv::printed(), "(html:<a )");
  // A restore inside the procedure may not release the string being filled.
  ASSERT_EQ(renv::run("clear save /.sv exch def /.t 64 string def "
                      "{ 7 { pop } repeat .sv restore } .t { PageImageLinksForAll } stopped "
                      "{ $error /errorname get == } if"),
            0);
  EXPECT_EQ(renv::printed(), "/invalidrestore");
  renv::run("clear .sv restore");
  // On a page, the host's older global text is refused; an older local
  // one is filled and its restore puts it back.
  ASSERT_EQ(renv::run("true setglobal /.g (XXXXXXXX) def false setglobal /.l (XXXXXXXX) def"), 0);
  ASSERT_EQ(PS_BeginDocument(), 0);
  PS_EnterRestricted();
  PS_Bracket_Struct page;
  ASSERT_EQ(PS_BeginPage(&page), 0);
  ASSERT_EQ(renv::run("clear {{7 {pop} repeat exit} .g PageImageLinksForAll} stopped "
                      "{$error /errorname get ==} if {7 {pop} repeat exit} .l PageImageLinksForAll .l =="),
            0);
  PS_EndBracket(&page);
  PS_LeaveRestricted();
  PS_EndDocument();
  EXPECT_EQ(renv::printed(), "/invalidaccess(html:<a )");
  ASSERT_EQ(renv::run(".g print .l print"), 0);
  EXPECT_EQ(renv::printed(), "XXXXXXXXXXXXXXXX");
  Bitmap_Display = nullptr;
  Bitmap_CurrDisp = 0;
  Draw_Destroy(window);
  Clear_PageCache("test", 0);
}

TEST_F(Ops, AnchorsRunTheirTargetsAsData) {
  std::string path = links_document();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  ASSERT_NE(renv::open(path), nullptr);
  ASSERT_EQ(renv::run("/.calls [] def "
                      "/.note { .calls aload pop .calls length 2 add array astore /.calls exch def } def "
                      "userdict begin "
                      "/$DefineBookMark { /bookmark .note } def /HyperShell { /shell .note } def "
                      "/CallEditor { /editor .note } def /CommandLine { /command .note } def end"),
            0);
  // clang-format off
  const struct {
    const char *anchor, *calls, *message;
  } rows[] = {
      {"html:<a href=\"http://example.org/\">", "(http://example.org/)/shell", nullptr},
      {"HTML:<A HREF='x y'>", "(x y)/shell", nullptr},
      {"html:<a name=\"here\">", "(here)/bookmark", nullptr},
      {"html:<a name=\"n\" href=\"#section.1\">", "", "INFO: Goto_Label = section.1"},
      {"html:<a do=\"/pwned true def\">", "(/pwned true def)/editor",
       "Send Commands to Editor: /pwned true def"},
      {"html:<a title=\"x\">", "", "Loss address/name for hyperkey:title"},
      {"html:<b href=\"x\">", "", nullptr},
      {"html:", "", nullptr},
      {"ps:<a href=\"x\">", "", nullptr},
  };
  // clang-format on
  for (const auto &r : rows) {
    renv::run("/.calls [] def");
    std::string anchor = r.anchor;
    EXPECT_EQ(Execute_Hyper_Command(anchor.c_str()), 0);
    EXPECT_EQ(anchor, r.anchor) << "the caller's text stays";
    if (r.message) {
      EXPECT_TRUE(renv::posted(r.message)) << r.anchor;
    }
    ASSERT_EQ(renv::run(".calls { == } forall"), 0);
    EXPECT_EQ(renv::printed(), r.calls) << r.anchor;
  }
  ASSERT_EQ(renv::run("userdict /pwned known =="), 0);
  EXPECT_EQ(renv::printed(), "false") << "a target is never run";
  // A command line for the editor only from a click, never during a paint.
  In_Display_Paint = 1;
  Execute_Hyper_Command("html:<a do=\"-d /tmp\">");
  In_Display_Paint = 0;
  EXPECT_TRUE(renv::posted("WARNING: command link refused while a page is drawn: -d /tmp"));
  renv::run("clear");
}

}  // namespace
