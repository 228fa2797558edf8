// The page cache and the page drawing: the cache's rules as a table of
// steps and the entries they leave, then pages of real DVI files drawn
// onto a bitmap standing in for the window, through the cache and
// directly, with the engine paused and finished.
#include <string.h>

#include <algorithm>
#include <sstream>

#include "draw.h"
#include "dvi.h"
#include "dvinfo.h"
#include "fake_engine.h"
#include "navigation.h"
#include "pagecache.h"
#include "pagedraw.h"
#include "pageview.h"
#include "quillet.h"
#include "radevor_env.h"
#include "xrt.h"

namespace {

int Failing = 0;  // allocations still to refuse
int Made = 0;     // bitmaps made
DrawContext *failing_bitmap(int w, int h, PageBitmap_Struct **memory) {
  *memory = nullptr;
  if (Failing > 0) {
    Failing--;
    return nullptr;
  }
  Made++;
  return PageCache_SharedBitmap(w, h, memory);
}

void empty_cache() {
  while (PageCount > 0) Squize_PageCache();
}

// The entries, oldest first: page, "*" when invalid.
std::string state() {
  std::string s;
  for (int32_t i = 0; i < PageCount; i++)
    s += (i ? "," : "") + std::to_string(PageCache[i].page) + (PageCache[i].valid ? "" : "*");
  return s;
}

// Steps: "b<n>" budget, "e<page>:<w>x<h>" enter, "s<page>:<w>x<h>" search,
// "c<from>" clear, "f<n>" refuse the next n bitmaps, "E<a>-<b>:<w>x<h>"
// enter pages a to b. The results of enter and search, blank-separated.
std::string steps(const std::string &script) {
  std::istringstream in(script);
  std::string step, results;
  while (in >> step) {
    int a = 0, b = 0, w = 0, h = 0;
    const char *s = step.c_str() + 1;
    switch (step[0]) {
      case 'b': Use_Display_Bitmap = atoi(s); break;
      case 'c': Clear_PageCache("test", atoi(s)); break;
      case 'f': Failing = atoi(s); break;
      case 'e':
      case 's':
        sscanf(s, "%d:%dx%d", &a, &w, &h);
        results += std::to_string(step[0] == 'e' ? Enter_PageCache(a, w, h)
                                                 : Search_PageCache(a, w, h)) +
                   " ";
        break;
      case 'E':
        sscanf(s, "%d-%d:%dx%d", &a, &b, &w, &h);
        for (int p = a; p <= b; p++) Enter_PageCache(p, w, h);
        break;
    }
  }
  if (!results.empty()) results.pop_back();
  return results;
}

TEST(PageCache, EntryRules) {
  PageCache_NewBitmap = failing_bitmap;
  // clang-format off
  const struct {
    const char *why, *script, *results, *entries;
  } rows[] = {
      {"a search makes its entry the newest", "b1000 E0-2:10x10 s0:10x10 s1:20x20", "2 -1", "1,2,0"},
      {"four bitmaps fill four times the budget exactly", "b100 E0-3:10x10", "", "0,1,2,3"},
      {"a fifth one evicts the oldest", "b100 E0-3:10x10 e4:10x10", "3", "1,2,3,4"},
      {"the new bitmap and the newest beyond four budgets free every entry",
       "b100 E0-1:10x10 e2:20x20", "0", "2"},
      {"clearing from page 5 keeps pages 0 to 4", "b1000 E0-6:10x10 c5", "", "0,1,2,3,4,5*,6*"},
      {"the newest invalid entry of the same size is reused",
       "b1000 E0-6:10x10 c5 s5:10x10 e5:10x10", "-1 6", "0,1,2,3,4,5*,5"},
      {"an invalid entry of another size is not", "b1000 E0-2:10x10 c2 e2:12x12", "3", "0,1,2*,2"},
      {"clearing from 0 invalidates all", "b1000 E0-2:10x10 c0", "", "0*,1*,2*"},
      {"a 32nd page removes the oldest invalid entry", "b1000000 E0-30:10x10 c30 e31:11x11", "30",
       "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,31"},
      {"else the oldest", "b1000000 E0-30:10x10 e31:10x10", "30",
       "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31"},
      {"a refused bitmap evicts the oldest and tries again", "b1000 E0-1:10x10 f1 e2:10x10", "1",
       "1,2"},
      {"with nothing left to evict the page is not cached", "b1000 f1 e0:10x10", "-1", ""},
      {"every bitmap refused empties the cache", "b1000 E0-1:10x10 f3 e2:10x10", "-1", ""},
  };
  // clang-format on
  for (const auto &r : rows) {
    empty_cache();
    Failing = 0;
    EXPECT_EQ(steps(r.script), r.results) << r.why;
    EXPECT_EQ(state(), r.entries) << r.why;
    EXPECT_LE(PageCache_Pixels(), 4 * (int64_t)Use_Display_Bitmap) << r.why;
    for (int32_t i = PageCount; i <= PAGECACHE_MAX; i++)
      EXPECT_EQ(PageCache[i].bitmap, nullptr) << r.why << ": nothing half-entered";
  }
  // A reused entry keeps its bitmap and drops its saved lists.
  empty_cache();
  steps("b1000 e0:10x10");
  DrawContext *bitmap = PageCache[0].bitmap;
  PageCache[0].stops = (StopPoint_Struct *)_xmalloc(sizeof(StopPoint_Struct), "PageCache[i].SPList");
  PageCache[0].stop_count = 1;
  steps("c0 e3:10x10");
  EXPECT_EQ(PageCache[0].bitmap, bitmap);
  EXPECT_EQ(PageCache[0].stops, nullptr);
  EXPECT_EQ(PageCache[0].stop_count, 0);
  EXPECT_EQ(PageCache[0].page, 3);
  empty_cache();
  PageCache_NewBitmap = PageCache_SharedBitmap;
}

// A page going out of the cache hands its bitmap to the page coming in
// when their sizes agree: paging through a document at one zoom makes no
// bitmap once the budget is full.
TEST(PageCache, EvictedBitmapsServeTheNextPageOfTheirSize) {
  PageCache_NewBitmap = failing_bitmap;
  // clang-format off
  const struct {
    const char *why, *script;
    int made;
    const char *entries;
  } rows[] = {
      {"the fifth page takes the oldest's bitmap", "b100 E0-3:10x10 e4:10x10", 4, "1,2,3,4"},
      {"forty pages through four budgets", "b100 E0-39:10x10", 4, "36,37,38,39"},
      {"a page of another size makes its own", "b100 E0-1:10x10 e2:20x20", 3, "2"},
      {"a 32nd page takes the bitmap of the entry removed", "b1000000 E0-31:10x10", 31, ""},
      {"whose size differs: a new one", "b1000000 E0-30:10x10 e31:11x11", 32, ""},
  };
  // clang-format on
  for (const auto &r : rows) {
    empty_cache();
    Failing = Made = 0;
    steps(r.script);
    EXPECT_EQ(Made, r.made) << r.why;
    if (*r.entries) {
      EXPECT_EQ(state(), r.entries) << r.why;
    }
    EXPECT_LE(PageCache_Pixels(), 4 * (int64_t)Use_Display_Bitmap) << r.why;
    for (int32_t i = 0; i < PageCount; i++) {
      EXPECT_NE(PageCache[i].bitmap, nullptr) << r.why;
      for (int32_t k = 0; k < i; k++) EXPECT_NE(PageCache[i].bitmap, PageCache[k].bitmap) << r.why;
    }
  }
  empty_cache();
  PageCache_NewBitmap = PageCache_SharedBitmap;
}

// Draws pages onto a bitmap standing in for the window.
class PageDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(renv::start());
    empty_cache();
    window = Draw_CreateBitmap(700, 900);
    target = {window, nullptr};
    PageView_ResetLists();
    DrawnPageCount = 0;
    Use_Display_Bitmap = 1000000;
    DisplayOutput = 1;  // as the window's paint has it
  }
  void TearDown() override {
    DisplayOutput = 0;
    Draw_Destroy(window);
    empty_cache();
    Use_Display_Bitmap = Display_Bitmap_MaxSize;
  }
  // Draws a page at the origin; the result.
  int draw(int32_t page, int x = 8, int y = 8) {
    return wx_Draw_Page(target, dvinfo.page_width, dvinfo.page_height, page, {x, y});
  }
  // The seven pages open at zoom 0.25 with page one drawn once (it takes
  // the document's paper); false when latex is not installed.
  bool open_seven_at_a_quarter();
  DrawContext *window = nullptr;
  PageTarget target{};
};

std::string seven_pages() {
  static std::string path = renv::typeset(
      "seven",
      "\\documentclass{article}\\usepackage[hypertex]{hyperref}\n\\begin{document}\n"
      "\\section{One}\\label{one}\nPage one, see \\ref{two}.\n\\newpage\n"
      "\\section{Two}\\label{two}\nPage two.\n\\newpage\nThree\n\\newpage\nFour\n"
      "\\newpage\nFive\n\\newpage\nSix\n\\newpage\nSeven\n\\end{document}\n");
  return path;
}

bool PageDrawing::open_seven_at_a_quarter() {
  std::string path = seven_pages();
  if (path.empty()) return false;
  EXPECT_NE(renv::open(path), nullptr);
  renv::geometry(0.25f, 700, 900, 0);
  draw(0);
  return true;
}

TEST_F(PageDrawing, CacheOrWindowByBudgetAndZoom) {
  if (!open_seven_at_a_quarter()) GTEST_SKIP() << "latex is not installed";
  int64_t pixels = (int64_t)dvinfo.page_width * dvinfo.page_height;
  // clang-format off
  const struct {
    const char *why;
    float zoom;
    int64_t budget;
    int cached;
  } rows[] = {
      {"budget 0: no bitmap", 0.25f, 0, 0},
      {"exactly the budget is cached", 0.25f, pixels, 1},
      {"one pixel over is drawn directly", 0.25f, pixels - 1, 0},
      {"a zoom of 4 still uses the cache", 4.0f, pixels, 1},
      {"above 4 it does not", 4.01f, pixels, 0},
  };
  // clang-format on
  for (const auto &r : rows) {
    empty_cache();
    dvinfo.zoom = r.zoom;  // the page's size stays that of zoom 0.25
    Use_Display_Bitmap = (int32_t)r.budget;
    QuickDraw = 1;
    PageView_ResetLists();
    DrawnPageCount = 0;
    EXPECT_EQ(draw(0), 1) << r.why;
    EXPECT_EQ(PageCount, r.cached) << r.why;
    EXPECT_EQ(QuickDraw, r.cached) << r.why << ": a direct drawing clears QuickDraw";
    EXPECT_GT(StopPointsCount, 10) << r.why;
    EXPECT_EQ(DrawnPageCount, 1) << r.why;
    EXPECT_EQ(DrawnPage[1].first, StopPointsCount) << r.why;
  }
  dvinfo.zoom = 0.25f;
}

TEST_F(PageDrawing, AHitRestoresStopPointsAndLinksAtTheNewOrigin) {
  std::string path = seven_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  ASSERT_NE(renv::open(path), nullptr);
  renv::geometry(0.5f, 700, 900, 0);
  ASSERT_EQ(draw(0, 8, 8), 1);
  std::vector<StopPoint_Struct> first(StopPointsList, StopPointsList + StopPointsCount);
  std::vector<Display_Struct> links(Display, Display + CurrDisp);
  ASSERT_GT(first.size(), 10u);
  ASSERT_FALSE(links.empty()) << "hyperref's link on page one";
  Picture drawn = renv::crop(renv::picture(window), 8, 8, dvinfo.page_width, dvinfo.page_height);
  PageView_ResetLists();
  DrawnPageCount = 0;
  Draw_ClearBitmap(window, 1, 1, 1);
  int32_t renders = 0;
  for (const std::string &m : renv::messages()) renders += m.find("AppPaint") != std::string::npos;
  ASSERT_EQ(draw(0, 30, -40), 1);
  int32_t after = 0;
  for (const std::string &m : renv::messages()) after += m.find("AppPaint") != std::string::npos;
  EXPECT_EQ(after, renders) << "a hit renders nothing";
  ASSERT_EQ((size_t)StopPointsCount, first.size());
  for (size_t i = 0; i < first.size(); i++) {
    EXPECT_EQ(StopPointsList[i].pos.x, first[i].pos.x + 22) << i;
    EXPECT_EQ(StopPointsList[i].pos.y, first[i].pos.y - 48) << i;
    EXPECT_EQ(StopPointsList[i].line, first[i].line);
  }
  ASSERT_EQ((size_t)CurrDisp, links.size());
  EXPECT_EQ(Display[0].x0, links[0].x0 + 22);
  EXPECT_EQ(Display[0].y1, links[0].y1 - 48);
  Picture copied = renv::crop(renv::picture(window), 30, -40, dvinfo.page_width, dvinfo.page_height);
  Picture visible = renv::crop(drawn, 0, 40, dvinfo.page_width, dvinfo.page_height - 40);
  EXPECT_EQ(renv::crop(copied, 0, 40, dvinfo.page_width, dvinfo.page_height - 40).rgb, visible.rgb);
}

// The budget follows the page: at the zooms a reader uses, pages drawn
// again are copied from the cache, unless the memory setting is too small
// for one page.
TEST_F(PageDrawing, RepaintsAtZoomOneAndTwoAreHits) {
  std::string path = seven_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  ASSERT_NE(renv::open(path), nullptr);
  // clang-format off
  const struct {
    const char *why;
    float zoom;
    int64_t memory;
    bool hits;
  } rows[] = {
      {"zoom 1", 1.0f, -1, true},
      {"zoom 2", 2.0f, -1, true},
      {"a memory setting below one page draws directly", 1.0f, 4000000, false},
  };
  // clang-format on
  for (const auto &r : rows) {
    empty_cache();
    PageCache_MemoryPixels = r.memory;
    renv::geometry(r.zoom, 1000, 800, 1);
    ASSERT_EQ(draw(0), 1) << r.why;  // the page takes the document's paper
    for (int round = 0; round < 2; round++) {
      renv::messages().clear();
      for (int p = 0; p < 3; p++) {
        PageView_ResetLists();
        DrawnPageCount = 0;
        ASSERT_EQ(draw(p), 1) << r.why;
      }
    }
    EXPECT_EQ(renv::posted("AppPaint"), !r.hits) << r.why << ": the second round";
    EXPECT_EQ(PageCount, r.hits ? 3 : 0) << r.why;
    EXPECT_LE(PageCache_Pixels() * 4, 256LL << 20) << r.why << ": within the default memory";
  }
  PageCache_MemoryPixels = -1;
  renv::geometry(0.25f, 700, 900, 0);
}

// Paging on through a document, each new page drawn into the bitmap of
// the page the cache lets go: once the cache is full no bitmap is made.
TEST_F(PageDrawing, NewPagesAtZoomOneAndTwoDrawIntoBitmapsLetGo) {
  std::string path = seven_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  ASSERT_NE(renv::open(path), nullptr);
  PageCache_NewBitmap = failing_bitmap;
  for (float zoom : {1.0f, 2.0f}) {
    empty_cache();
    renv::geometry(zoom, 1000, 800, 1);
    ASSERT_EQ(draw(0), 1) << zoom;  // the page takes the document's paper
    empty_cache();
    Made = 0;
    for (int p = 0; p < 7; p++) {
      PageView_ResetLists();
      DrawnPageCount = 0;
      ASSERT_EQ(draw(p), 1) << zoom;
    }
    EXPECT_LT(PageCount, 7) << zoom << ": the budget holds fewer pages than were drawn";
    EXPECT_EQ(Made, PageCount) << zoom;
    EXPECT_EQ(PageCache[PageCount - 1].page, 6) << zoom;
  }
  PageCache_NewBitmap = PageCache_SharedBitmap;
  renv::geometry(0.25f, 700, 900, 0);
}

// A bitmap the cache makes is painted once: made white, it is not painted
// the paper's white again; one reused (an invalidated page's, or that of
// a page let go) is painted afresh. Each bitmap is made with a red corner
// pixel, which a second painting would cover.
DrawContext *marked_bitmap(int w, int h, PageBitmap_Struct **memory) {
  DrawContext *b = PageCache_SharedBitmap(w, h, memory);
  if (b) {
    Draw_SetColor(b, 1, 0, 0);
    Draw_NewPath(b);
    Draw_MoveTo(b, 0, 0);
    Draw_LineTo(b, 1, 0);
    Draw_LineTo(b, 1, 1);
    Draw_LineTo(b, 0, 1);
    Draw_ClosePath(b);
    Draw_Fill(b, 0);
  }
  return b;
}

TEST_F(PageDrawing, ABitmapIsPaintedOnceWhenMadeAndAfreshWhenReused) {
  if (!open_seven_at_a_quarter()) GTEST_SKIP() << "latex is not installed";
  ASSERT_EQ(iColor(7), 0xFFFFFFu) << "white paper";
  // The cache holds four pages of this size.
  Use_Display_Bitmap = dvinfo.page_width * dvinfo.page_height;
  // The program's own drawing, as an engine's pages have it: a page
  // process paints its paper itself.
  RaDEvor_EndPages();
  PageCache_NewBitmap = marked_bitmap;
  // clang-format off
  const struct {
    const char *why;
    const char *pages;  // drawn in turn, "c" invalidating them all
    bool marked;        // the last page's corner
  } rows[] = {
      {"a new bitmap", "0", true},
      {"a hit copies it as it is", "00", true},
      {"an invalidated page's bitmap drawn again", "0c0", false},
      {"another page in the invalidated bitmap", "0c1", false},
      {"four new bitmaps", "0123", true},
      {"the fifth page in the bitmap of the first, let go", "01234", false},
  };
  // clang-format on
  for (const auto &r : rows) {
    empty_cache();
    for (const char *c = r.pages; *c; c++) {
      if (*c == 'c') {
        Clear_PageCache("test", 0);
        continue;
      }
      Draw_ClearBitmap(window, 0, 0, 1);
      PageView_ResetLists();
      DrawnPageCount = 0;
      ASSERT_EQ(draw(*c - '0'), 1) << r.why;
    }
    ASSERT_GT(PageCount, 0) << r.why;
    Picture corner = renv::crop(renv::picture(window), 8, 8, 1, 1);
    ASSERT_EQ(corner.rgb.size(), 3u);
    std::vector<uint8_t> red = {255, 0, 0}, white = {255, 255, 255};
    EXPECT_EQ(corner.rgb, r.marked ? red : white) << r.why;
  }
  RaDEvor_StartPages();
  PageCache_NewBitmap = PageCache_SharedBitmap;
}

// A page asked at another paper's size (the view laid out before the
// document's paper was known) is drawn once, at its own paper's size: the
// paint that follows finds it.
TEST_F(PageDrawing, TheFirstPageIsDrawnOnceAtItsOwnPapersSize) {
  std::string path = seven_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  ASSERT_NE(renv::open(path), nullptr);
  const float width = PS_PageWidth, height = PS_PageHeight;
  PS_PageWidth = 400;
  PS_PageHeight = 500;
  renv::geometry(0.25f, 700, 900, 0);
  ASSERT_EQ(draw(0), 1);
  EXPECT_EQ(PS_PageWidth, width);
  EXPECT_EQ(PS_PageHeight, height);
  ASSERT_EQ(PageCount, 1);
  EXPECT_EQ(PageCache[0].width, dvinfo.page_width);
  EXPECT_EQ(PageCache[0].height, dvinfo.page_height);
  renv::messages().clear();
  ASSERT_EQ(draw(0), 1);
  EXPECT_FALSE(renv::posted("AppPaint")) << "the next paint is a hit";
  EXPECT_EQ(PageCount, 1);
}

TEST_F(PageDrawing, ClearingFromPageFiveRendersOnlyFromThere) {
  std::string path = seven_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  ASSERT_NE(renv::open(path), nullptr);
  renv::geometry(0.25f, 700, 900, 0);
  for (int p = 0; p < 7; p++) ASSERT_EQ(draw(p), 1);
  std::vector<DrawContext *> bitmaps;
  for (int32_t i = 0; i < PageCount; i++) bitmaps.push_back(PageCache[i].bitmap);
  Clear_PageCache("test", 5);
  renv::messages().clear();
  for (int p = 0; p < 5; p++) ASSERT_EQ(draw(p), 1);
  EXPECT_FALSE(renv::posted("AppPaint")) << "pages 0 to 4 are hits";
  ASSERT_EQ(draw(5), 1);
  EXPECT_TRUE(renv::posted("AppPaint: Page 5"));
  EXPECT_EQ(PageCount, 7);
  EXPECT_NE(std::find(bitmaps.begin(), bitmaps.end(), PageCache[PageCount - 1].bitmap), bitmaps.end())
      << "an old bitmap of that size is drawn over";
}

TEST_F(PageDrawing, PagesBeyondTheTypesetOnes) {
  std::string path = seven_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  ASSERT_TRUE(fake::load(path, 2));
  DVIFile_Struct *d = dvi_open("*engine.dvi", nullptr, 1);
  ASSERT_NE(d, nullptr);
  Set_DVI(d);
  renv::geometry(0.25f, 700, 900, 0);
  fake::engine().state = 1;  // paused, able to go on
  EXPECT_EQ(draw(2), 1) << "the engine typesets page 3 first";
  EXPECT_EQ(fake::engine().continues, 1);
  EXPECT_EQ(d->pages, 3);
  fake::engine().state = 0;  // finished
  EXPECT_EQ(draw(3), 0);
  EXPECT_TRUE(renv::krv_posted("WARNING: Draw_Page - dvi->total_pages=3, suspended=0"));
  EXPECT_EQ(fake::engine().continues, 1);
  // A paint from inside an engine call never re-enters it.
  fake::engine().state = 1;
  TeXIsRunning = 1;
  EXPECT_EQ(draw(3), 0);
  EXPECT_EQ(fake::engine().continues, 1);
  TeXIsRunning = 0;
  Set_DVI(nullptr);
  DVI_SetSeams(nullptr);
  DVINav_InstallHooks();
}

TEST_F(PageDrawing, TheStopPointListsNeverOverrun) {
  std::string path = seven_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  ASSERT_NE(renv::open(path), nullptr);
  renv::geometry(0.25f, 700, 900, 0);
  // A window list almost full: the restored page stops at the limit.
  ASSERT_EQ(draw(0), 1);
  PageView_ResetLists();
  DrawnPageCount = 0;
  StopPointsCount = STOP_POINTS_MAX - 5;
  CurrDisp = DISPLAY_MAX - 1;
  ASSERT_EQ(draw(0), 1);
  EXPECT_EQ(StopPointsCount, STOP_POINTS_MAX);
  EXPECT_EQ(CurrDisp, DISPLAY_MAX);
  // The 33rd page of a paint gets no record, and the count past the last
  // one stays inside the records.
  PageView_ResetLists();
  DrawnPageCount = DRAWN_PAGES_MAX;
  ASSERT_EQ(draw(1), 1);
  EXPECT_EQ(DrawnPageCount, DRAWN_PAGES_MAX);
  EXPECT_EQ(DrawnPage[DRAWN_PAGES_MAX].first, StopPointsCount);
}

}  // namespace
