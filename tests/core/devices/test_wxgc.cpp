// The driver over the toolkit's graphics context: its place in the driver
// list, font names, the pen width rule, antialiasing, pages it refuses,
// native text, and the screen driver's pages drawn by it and by
// Ghostscript.
//
// What the driver leaves out by design shows only on the strokes page:
// cap, join, miter limit and dash are the toolkit's (round caps and
// joins), and the pen is a whole number of device units (1/1000 inch, at
// least one) instead of the line width. Text in a font the driver draws
// itself is a toolkit font chosen by family name, so its glyphs are
// compared by place, not pixel for pixel.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <wx/dcmemory.h>

#include "findel.h"
#include "gstate.h"
#include "page_compare.h"
#include "psdriver.h"
#include "quartz.h"
#include "../kernel/kernel_setup.h"
#include "screen_page.h"
#include "wxgc.h"
#include "xrt.h"

namespace {

using namespace pagecmp;

using kenv::capture;
using kenv::posted;
std::vector<std::string> &Messages = kenv::messages();
bool krv_posted(const std::string &text) {
  const char *t[16];
  int n = KRVGetMessages(t, 16);
  for (int i = 0; i < n; i++)
    if (text == t[i]) return true;
  return false;
}

PSDriver_Struct &W = WXGC_Driver;

// A one-inch page (144 pixels), user space in points from the bottom left.
ScreenPage *begin_page(int antialias = 0) {
  WXGC_Install();
  PS_PageWidth = PS_PageHeight = 72;
  memset(&GC, 0, sizeof GC);
  GC.ctm = {1000.0f / 72, 0, 0, 1000.0f / 72, 0, -1000};
  GC.line_width = 1;
  GC.miter_limit = 10;
  ScreenPage *p = ScreenPage_BeginWith(&W, 1, antialias);
  GC.driver = &W;
  return p;
}

TEST(WXGC, StandsAfterTheScreenDriver) {
  ScreenPage_End(begin_page(), nullptr);  // starts the toolkit
  QUARTZ_Install();
  WXGC_Install();
  wxMemoryDC dc;
  PSDriver_Struct *saved = Driver_List[0];
  struct {
    bool quartz_listed;
    PSDriver_Struct *expected;
  } cases[] = {{true, &QUARTZ_Driver}, {false, &WXGC_Driver}};
  for (auto &c : cases) {
    // Without the screen driver the list starts at the graphics-context one.
    PSDriver_Struct *list[4] = {&WXGC_Driver, &PDFWrite_Driver, nullptr, nullptr};
    PSDriver_Struct *original[4];
    memcpy(original, Driver_List, sizeof original);
    if (!c.quartz_listed) memcpy(Driver_List, list, sizeof list);
    EXPECT_EQ(FindDisplayDevice(&dc), c.expected);
    EXPECT_EQ(FindDevice("Printer"), c.expected);
    EXPECT_EQ(FindDevice("Display"), c.expected);
    memcpy(Driver_List, original, sizeof original);
  }
  EXPECT_EQ(Driver_List[0], saved);
  EXPECT_STREQ(WXGC_Driver.name, "WXGC");
  EXPECT_EQ(WXGC_Driver.GetCacheImage, nullptr);
  EXPECT_EQ(WXGC_Driver.PutCacheImage, nullptr);
  EXPECT_EQ(WXGC_Driver.FreeCacheImage, nullptr);
}

TEST(WXGC, FontNamesSelectTheirFamily) {
  // clang-format off
  struct {
    const char *name, *family;
  } cases[] = {{"_ABCDEF_DejaVu Sans", "DejaVu Sans"},
               {"_Times", "_Times"},
               {"Times", "Times"},
               {"_A_", ""},
               {"__Serif", "Serif"},
               {"Nimbus_Roman", "Nimbus_Roman"},
               {"", ""}};
  // clang-format on
  for (auto &c : cases) EXPECT_EQ(WXGC_FamilyName(c.name), c.family) << c.name;
}

TEST(WXGC, PenWidthIsWholeDeviceUnits) {
  ScreenPage *page = begin_page();
  ASSERT_NE(page, nullptr);
  PS_Matrix standard = GC.ctm;
  // clang-format off
  struct {
    PS_Matrix ctm;
    float width;
    double pen;
  } cases[] = {{{1, 0, 0, 1, 0, 0}, 0, 1},
               {{1, 0, 0, 1, 0, 0}, 0.5f, 1},
               {{1, 0, 0, 1, 0, 0}, -7.9f, 7},
               {standard, 1, 13},  // sqrt(1000/72 squared) = 13.9
               {standard, 2, 27},
               {{0, 2, 3, 0, 0, 0}, 10, 24},  // sqrt(6) x 10 = 24.5
               {{1, 0, 0, 1, 0, 0}, NAN, 1}};
  // clang-format on
  for (auto &c : cases) {
    GC.ctm = c.ctm;
    GC.line_width = c.width;
    std::vector<PS_PATH> p = {{PATH_MOVETO, 100, -100}, {PATH_LINETO, 500, -100}};
    EXPECT_EQ(W.Stroke(p.data(), 2), 1);
    EXPECT_EQ(WXGC_State().pen_width, c.pen) << c.width;
  }
  ScreenPage_End(page, nullptr);
}

TEST(WXGC, ShadingSetsTheAntialiasMode) {
  struct {
    int param;
    bool with_shading;
    int antialias;
  } cases[] = {{1, false, 1}, {1, true, 0}, {0, false, 0}, {0, true, 0}};
  for (auto &c : cases) {
    ScreenPage *page = begin_page(c.param);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(W.Shading(nullptr), 0);
    PSShading_Struct *some = reinterpret_cast<PSShading_Struct *>(&GC);
    EXPECT_EQ(W.Shading(c.with_shading ? some : nullptr), 0);
    EXPECT_EQ(WXGC_State().antialias, c.antialias) << c.param << c.with_shading;
    ScreenPage_End(page, nullptr);
  }
  int value = 0;
  SetMessageFunction(capture);
  EXPECT_EQ(W.GetParam("antialiasing", &value), 1);
  EXPECT_EQ(W.SetParam("FromPage", 1), 0);
  EXPECT_TRUE(posted("ERROR: WXGC_SetParam - no parameter name - FromPage"));
  SetMessageFunction(nullptr);
}

TEST(WXGC, PagesOnlyOnMemoryAndWindowDCs) {
  WXGC_Install();
  W.InitDriver(nullptr);
  EXPECT_EQ(W.BeginPage(0, 1, nullptr), 0);
  EXPECT_TRUE(krv_posted("ERROR: WXGC_BeginPage Unknown DC Type"));
  EXPECT_TRUE(krv_posted("ERROR: WXGC_BeginPage Graphics Context was not created."));
  std::vector<PS_PATH> p = {{PATH_MOVETO, 0, 0}, {PATH_LINETO, 10, 10}};
  EXPECT_EQ(W.Fill(p.data(), 2, PATH_CLIP_NZ), 0);
  EXPECT_EQ(W.Stroke(p.data(), 2), 0);
  EXPECT_EQ(W.SetColor(0), 0);
  EXPECT_EQ(W.TextOut(0, 0, "a", 1, 0, 0), 0);
  EXPECT_EQ(W.EndPage(), 0);
  EXPECT_EQ(W.StartDoc(nullptr, 1), 1);  // no printing: nothing happens
  EXPECT_EQ(W.EndDoc(), 1);
}

// The rows and columns holding ink (not white): false when none.
bool ink_box(const Picture &p, int *x0, int *y0, int *x1, int *y1) {
  *x0 = *y0 = 1 << 30;
  *x1 = *y1 = -1;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      if (p.at(x, y) != 0xFFFFFF) {
        *x0 = std::min(*x0, x), *y0 = std::min(*y0, y);
        *x1 = std::max(*x1, x), *y1 = std::max(*y1, y);
      }
  return *x1 >= 0;
}

// A page begins and ends white: no marks of the driver's own.
TEST(WXGC, APageLeavesNoMarks) {
  ScreenPage *page = begin_page();
  ASSERT_NE(page, nullptr);
  Picture pic = ScreenPage_EndPicture(page);
  int x0, y0, x1, y1;
  EXPECT_FALSE(ink_box(pic, &x0, &y0, &x1, &y1));
}

// Native text: a toolkit font by family name, its baseline through the
// point shown, bytes from 128 up taken as ISO 8859-1.
QuartzFont_Struct SlotFont;
int slot_font(QuartzFont_Struct *f) {
  *f = SlotFont;
  return 1;
}

TEST(WXGC, TextStandsOnItsBaselineInTheFamilyChosen) {
  // DejaVu's capitals rise 0.73 em (29 pixels at 20 points) and begin
  // 0.1 em (4 pixels) after the pen.
  // clang-format off
  struct {
    const char *name, *text;
    bool valid;
    int rise;  // 0: not checked
  } cases[] = {{"_XYZABC_DejaVu Sans", "HHH", true, 29},
               {"DejaVu Sans", "\xC9t\xE9", true, 0},  // a UTF-8 reading would drop the run
               {"NoSuchFamilyAtAll", "HHH", false, 29}};
  // clang-format on
  for (auto &c : cases) {
    QuartzHost_Struct host{};
    host.CurrentFont = slot_font;
    Quartz_SetHost(&host);
    ScreenPage *page = begin_page();
    ASSERT_NE(page, nullptr);
    SetMessageFunction(capture);
    Messages.clear();
    SlotFont = QuartzFont_Struct{2, nullptr, 0, c.name, nullptr, nullptr, nullptr};
    GC.font_matrix = {0.02f, 0, 0, 0.02f, 0, 0};  // 20 points
    ASSERT_EQ(W.SelectFont(), 1);
    EXPECT_EQ(posted("WARNING: Valid family name: "), c.valid) << c.name;
    EXPECT_EQ(posted("ERROR: Invalid family name: "), !c.valid) << c.name;
    EXPECT_TRUE(posted("INFO: Selected font: "));
    W.SetColor(0);
    float x = 10, y = 30;
    PS_transform(&GC.ctm, &x, &y);
    EXPECT_EQ(W.TextOut(x, y, c.text, (int)strlen(c.text), 0, 0), 1);
    Picture pic = ScreenPage_EndPicture(page);
    SetMessageFunction(nullptr);
    Quartz_SetHost(nullptr);
    int x0, y0, x1, y1;
    ASSERT_TRUE(ink_box(pic, &x0, &y0, &x1, &y1)) << c.name;
    // The pen at 10 points is pixel 20, the baseline at 30 points pixel 84.
    EXPECT_NEAR(x0, 24, 3) << c.name;
    EXPECT_NEAR(y1, 84, 2) << c.name;
    if (c.rise) {
      EXPECT_NEAR(84 - y0, c.rise, 2) << c.name;
    }
  }
}

// The screen driver's pages drawn by this driver and by Ghostscript.
class WXGCPage : public testing::TestWithParam<const char *> {};

TEST_P(WXGCPage, MatchesGhostscript) {
  if (run_command("gs --version").status != 0) GTEST_SKIP() << "Ghostscript is not installed";
  if (strcmp(GetParam(), "text") == 0 && !type1_font_beside())
    GTEST_SKIP() << "cmr10.pfb (texlive) or t1ascii (t1utils) is missing";
  Picture ours, theirs;
  ASSERT_TRUE(draw(GetParam(), false, &ours, &theirs, "-wxgc"));
  EXPECT_LE(edge_faults(ours, theirs), edge_tolerance(ours)) << GetParam();
  ASSERT_TRUE(draw(GetParam(), true, &ours, &theirs, "-wxgc"));
  EXPECT_LE(mean_difference(ours, theirs), 1.0) << GetParam() << " antialiased";
}

INSTANTIATE_TEST_SUITE_P(Pages, WXGCPage, testing::Values("paths", "clips", "images", "text"));

TEST(WXGCShadings, MatchGhostscriptOnAverage) {
  if (run_command("gs --version").status != 0) GTEST_SKIP() << "Ghostscript is not installed";
  Picture ours, theirs;
  ASSERT_TRUE(draw("shadings", true, &ours, &theirs, "-wxgc"));
  EXPECT_LE(mean_difference(ours, theirs), 1.0);
}

// Strokes differ by the toolkit's caps and joins and the whole-unit pen:
// the lines lie in the same places (few pixels off by more than an edge
// would be with the same pen), but not pixel for pixel.
TEST(WXGCStrokes, DifferOnlyByPenCapsAndJoins) {
  if (run_command("gs --version").status != 0) GTEST_SKIP() << "Ghostscript is not installed";
  Picture ours, theirs;
  ASSERT_TRUE(draw("strokes", false, &ours, &theirs, "-wxgc"));
  long faults = edge_faults(ours, theirs);
  EXPECT_GT(faults, edge_tolerance(ours)) << "caps and joins are expected to differ";
  EXPECT_LE(faults, 40 * edge_tolerance(ours));
  ASSERT_TRUE(draw("strokes", true, &ours, &theirs, "-wxgc"));
  EXPECT_LE(mean_difference(ours, theirs), 4.0);
}

}  // namespace
