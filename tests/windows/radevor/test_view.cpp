// The page view window under the virtual display: zoom limits, zoom about
// the centre, the fit modes, one vertical range over the whole document,
// scroll-bar events, the wheel and Ctrl+wheel, keys in view mode, and the
// four page layouts with link outlines, a label target and source marks,
// driven through toolkit events, checked on the geometry record, on the
// drawn-page records and on screenshots (saved for a person to look at).
#include <math.h>

#include <wx/frame.h>

#include "draw.h"
#include "dvi.h"
#include "dvinfo.h"
#include "gstate.h"
#include "navigation.h"
#include "pagecache.h"
#include "pageview.h"
#include "radevor.h"
#include "radevor_env.h"

namespace {

using renv::settle;

Picture screenshot(RaDEvor *view, const std::string &png) { return renv::screenshot(view, png); }

class View : public ::testing::Test {
 protected:
  static wxFrame *frame;
  static RaDEvor *view;
  void SetUp() override {
    ASSERT_TRUE(renv::start());
    if (!frame) {
      frame = new wxFrame(nullptr, wxID_ANY, "Page view", wxPoint(0, 0), wxSize(900, 700));
      view = new RaDEvor(frame, 0, wxID_ANY, wxPoint(0, 0), wxSize(150, 90), nullptr);
      frame->Show();
      settle();
    }
    ASSERT_EQ(RaDEvor_View(), view);
    Use_Display_Bitmap = Display_Bitmap_MaxSize = 1000000;
    Show_HyperBorder = 1;
    Show_SrcInfo = 1;
  }
  void open(const std::string &path, float zoom, int layout, int32_t page = 0) {
    ASSERT_NE(renv::open(path), nullptr);
    Clear_PageCache("test", 0);
    wxSize size = view->GetClientSize();
    renv::geometry(zoom, size.x, size.y, layout, page);
    DVIScrollUpdateBars(&dvinfo);
    view->Refresh(false);
    settle();
  }
  void key(int code, bool control = false) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetControlDown(control);
    e.SetEventObject(view);
    view->ProcessWindowEvent(e);
  }
  void wheel(int rotation, bool control = false) {
    wxMouseEvent e(wxEVT_MOUSEWHEEL);
    e.m_wheelRotation = rotation;
    e.m_wheelDelta = 120;
    e.m_linesPerAction = 3;
    e.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    e.SetControlDown(control);
    e.SetEventObject(view);
    view->ProcessWindowEvent(e);
  }
  void bar(wxEventType type, int position = 0) {
    wxScrollWinEvent e(type, position, wxVERTICAL);
    e.SetEventObject(view);
    view->ProcessWindowEvent(e);
  }
  // The vertical position over the whole document.
  int64_t position() { return (int64_t)dvinfo.page * dvinfo.slide_height + dvinfo.slide_y; }
};
wxFrame *View::frame = nullptr;
RaDEvor *View::view = nullptr;

std::string ten_pages() {
  static std::string path = renv::typeset(
      "ten",
      "\\documentclass{article}\n\\begin{document}\n"
      "First\n\\newpage\nSecond\n\\newpage\nThird\n\\newpage\nFourth\n\\newpage\nFifth\n"
      "\\newpage\nSixth\n\\newpage\nSeventh\n\\newpage\nEighth\n\\newpage\nNinth\n\\newpage\n"
      "Tenth\n\\end{document}\n");
  return path;
}

TEST_F(View, ZoomLimits) {
  // clang-format off
  const struct {
    const char *why;
    float width, height;
    int32_t budget;
    float asked, set;
  } rows[] = {
      {"beyond the cache's budget: such pages are drawn without it", 595, 842, 1000000, 4.0f, 4.0f},
      {"eight times the start", 595, 842, 1000000, 8.0f, 8.0f},
      {"above eight times the start", 595, 842, 1000000, 12.0f, 8.0f},
      {"without the cache only 8 and 32000 pixels bound it", 595, 842, 0, 12.0f, 8.0f},
      {"a page 32000 pixels wide", 8000, 842, 0, 4.0f, 2.0f},
      {"the least zoom", 595, 842, 1000000, 0.01f, 0.025f},
      {"a zoom inside the limits stays", 595, 842, 1000000, 0.5f, 0.5f},
  };
  // clang-format on
  for (const auto &r : rows) {
    PS_PageWidth = r.width;
    PS_PageHeight = r.height;
    Use_Display_Bitmap = r.budget;
    renv::messages().clear();
    Set_Zoom(r.asked);
    EXPECT_NEAR(dvinfo.zoom, r.set, 1e-5) << r.why;
    if (r.asked != r.set) {
      EXPECT_TRUE(renv::posted("truncated by 0.025000..")) << r.why;
    }
  }
  PS_PageWidth = PS_PaperWidth = 612;
  PS_PageHeight = PS_PaperHeight = 792;
  renv::messages().clear();
  Use_Display_Bitmap = 1000000;
  Set_Zoom(0.01f);
  EXPECT_TRUE(renv::posted("Set New Zoom Factor: 0.025000 (0.010000 truncated by 0.025000..8.000000)"));
}

TEST_F(View, ZoomKeepsTheCentreAndFits) {
  std::string path = ten_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  open(path, 0.3f, 1);
  dvinfo.slide_y = 200;
  tagPOINT before, after;
  Window_Focus(&before);
  DVI_setzoomfactor(0.6f);
  Window_Focus(&after);
  EXPECT_NEAR(after.x, before.x, 2);
  EXPECT_NEAR(after.y, before.y, 2);
  EXPECT_FLOAT_EQ(dvinfo.zoom, 0.6f);
  ASSERT_EQ(renv::run("0.4 setzoomfactor currentzoomfactor"), 0);
  double ppp = dvinfo.pixels_per_point, w = dvinfo.window_width, h = dvinfo.window_height;
  // clang-format off
  const struct {
    int mode, extra;
    double zoom;
  } fits[] = {{1, 0, (w - 16) / (ppp * 612)},
              {2, 0, (h - 16) / (ppp * 792)},
              {0, 0, std::min((w - 16) / (ppp * 612), (h - 16) / (ppp * 792))},
              {1, 1, ((w - 16) - 8) / 2 / (ppp * 612)}};
  // clang-format on
  for (const auto &f : fits) {
    dvinfo.extra_pages = f.extra;
    Recompute_Zoom(0, f.mode);
    EXPECT_NEAR(dvinfo.zoom, std::min(f.zoom, 0.7183), 1e-4) << f.mode << " " << f.extra;
  }
  dvinfo.extra_pages = 0;
}

TEST_F(View, ScrollingRunsOverTheWholeDocument) {
  std::string path = ten_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  open(path, 0.5f, 1);
  int32_t s = view->GetClientSize().y;
  ASSERT_GT(dvinfo.slide_height, s) << "a page taller than the window";
  key(WXK_PAGEDOWN);
  EXPECT_EQ(position(), s / 2 + 1);
  key(WXK_DOWN);
  EXPECT_EQ(position(), s / 2 + 1 + s / 16 + 1);
  key(WXK_UP);
  EXPECT_EQ(position(), s / 2 + 1 + s / 16 + 1 + (-s) / 16 + 1);
  key(WXK_PAGEUP);
  EXPECT_EQ(position(), s / 2 + 1 + s / 16 + 1 + (-s) / 16 + 1 + (-s) / 2 + 1);
  // Down past the end of the first page turns to the second.
  renv::messages().clear();
  while (dvinfo.page == 0) key(WXK_PAGEDOWN);
  EXPECT_EQ(dvinfo.page, 1);
  EXPECT_TRUE(renv::posted("INFO: New_Page RaDEvor::Scroll: 1"));
  Picture turned = screenshot(view, std::string(getenv("HOME")) + "/view-page-turn.png");
  EXPECT_GE(DrawnPageCount, 1);
  EXPECT_EQ(DrawnPage[0].page, 1);
  // The bar's ends, a thumb drag, the wheel.
  bar(wxEVT_SCROLLWIN_BOTTOM);
  EXPECT_EQ(dvinfo.page, 9);
  bar(wxEVT_SCROLLWIN_TOP);
  EXPECT_EQ(position(), 0);
  view->SetScrollPos(wxVERTICAL, 3 * dvinfo.slide_height + 40);
  bar(wxEVT_SCROLLWIN_THUMBTRACK, 3 * dvinfo.slide_height + 40);
  EXPECT_EQ(dvinfo.page, 3);
  EXPECT_EQ(dvinfo.slide_y, 40);
  wheel(-120);
  EXPECT_EQ(position(), 3 * dvinfo.slide_height + 40 + 12 * 3) << "a notch: three lines of 12 points at zoom 0.5";
  wheel(60);
  wheel(60);
  EXPECT_EQ(position(), 3 * dvinfo.slide_height + 40);
  // Ctrl+wheel asks PostScript to zoom and does not scroll.
  ASSERT_EQ(renv::run("userdict /DVI_ZOOM { 3 array astore userdict /.zoomed 3 -1 roll put } put"), 0);
  wheel(-120, true);
  EXPECT_EQ(position(), 3 * dvinfo.slide_height + 40);
  ASSERT_EQ(renv::run(".zoomed { == } forall"), 0);
  EXPECT_EQ(renv::printed(), "0-120120");
  // Control and an arrow: to the ends.
  key(WXK_DOWN, true);
  EXPECT_EQ(dvinfo.page, 9);
  key(WXK_UP, true);
  EXPECT_EQ(position(), 0);
}

// One page at a time in a window taller than a page: the bar still
// reaches the last page.
TEST_F(View, TheLastPageIsReachedOnePageAtATime) {
  std::string path = ten_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  open(path, 0.15f, 0);
  ASSERT_GT(dvinfo.window_height, dvinfo.slide_height);
  bar(wxEVT_SCROLLWIN_BOTTOM);
  EXPECT_EQ(dvinfo.page, 9);
  for (int i = 0; i < 12; i++) key(WXK_PAGEUP);
  EXPECT_EQ(dvinfo.page, 0);
}

TEST_F(View, KeysThatPostScriptGets) {
  std::string path = ten_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  open(path, 0.5f, 1);
  ASSERT_EQ(renv::run("userdict /KeyDown { 2 array astore userdict /.key 3 -1 roll put } put "
                      "userdict /DVI_UniChar { userdict /.char 3 -1 roll put } put"),
            0);
  key(WXK_F5);
  ASSERT_EQ(renv::run(".key { == } forall"), 0);
  EXPECT_EQ(renv::printed(), std::to_string(WXK_F5 - WXK_START + 128) + "0");
  key('Q', true);
  ASSERT_EQ(renv::run(".key { == } forall"), 0);
  EXPECT_EQ(renv::printed(), "811");
  wxKeyEvent c(wxEVT_CHAR);
  c.m_keyCode = 'x';
  c.m_uniChar = 'x';
  view->ProcessWindowEvent(c);
  ASSERT_EQ(renv::run(".char =="), 0);
  EXPECT_EQ(renv::printed(), "120");
}

// The four layouts, each painted onto the window; the drawn pages and the
// frame of each on the screenshot.
TEST_F(View, FourLayouts) {
  std::string path = ten_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  // clang-format off
  const struct {
    const char *name;
    int layout;
    int32_t page;
    std::vector<int32_t> pages;
  } rows[] = {{"single", 0, 3, {3}},
              {"facing-0", 2, 0, {0}},
              {"facing-2", 2, 2, {1, 2}},
              {"continuous", 1, 8, {8, 9}},
              {"continuous-facing", 3, 4, {3, 4, 5, 6, 7, 8}}};
  // clang-format on
  for (const auto &r : rows) {
    open(path, 0.15f, r.layout, r.page);
    Picture shot = screenshot(view, std::string(getenv("HOME")) + "/view-" + r.name + ".png");
    ASSERT_EQ((size_t)DrawnPageCount, r.pages.size()) << r.name;
    for (size_t k = 0; k < r.pages.size(); k++) {
      const DrawnPage_Struct &d = DrawnPage[k];
      EXPECT_EQ(d.page, r.pages[k]) << r.name;
      // The frame is black, the page white inside it.
      EXPECT_EQ(shot.at(d.x0 - 1, d.y0 + 20), 0u) << r.name << " page " << d.page;
      EXPECT_EQ(shot.at(d.x0 + 3, d.y0 + 3), 0xFFFFFFu) << r.name;
    }
    if (r.layout & 2) {
      int32_t right = dvinfo.margin + dvinfo.page_width + dvinfo.page_gap - dvinfo.slide_x;
      // A pair's odd page stands on the right, as in a book.
      for (int32_t k = 0; k < DrawnPageCount; k++)
        EXPECT_EQ(DrawnPage[k].x0, DrawnPage[k].page % 2 ? dvinfo.margin - dvinfo.slide_x : right)
            << r.name;
    }
    if (r.layout == 1) {
      // The last page is followed by the background.
      const DrawnPage_Struct &last = DrawnPage[DrawnPageCount - 1];
      EXPECT_EQ(last.page, 9);
      if (last.y1 + 20 < shot.height) {
        EXPECT_EQ(shot.at(last.x0 + 10, last.y1 + 20), 0xEFEFEFu);
      }
    }
  }
}

// Switching Two Pages on and off keeps the page the user was on in view,
// at the same place, whichever column it takes; the scroll bar then names
// that page's row, so the next scroll goes on from there.
TEST_F(View, TwoPagesKeepThePageInView) {
  std::string path = ten_pages();
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  const struct {
    const char *why;
    int32_t page;
  } rows[] = {{"a left page", 3}, {"a right page", 4}, {"the first page, alone on the right", 0}};
  for (const auto &r : rows) {
    // A page about as wide as the window: two do not fit.
    open(path, 0.5f, 1, r.page);
    dvinfo.slide_y = 60;
    DVIScrollUpdateBars(&dvinfo);
    int32_t w = dvinfo.window_width;
    for (int layout : {3, 1}) {
      SCOPED_TRACE(std::string(r.why) + " layout " + std::to_string(layout));
      ASSERT_EQ(renv::run(std::to_string(layout) + " dvi.setpagelayout"), 0);
      view->Refresh(false);
      settle();
      screenshot(view, std::string(getenv("HOME")) + "/view-two-pages-" + std::to_string(r.page) + "-" +
                           std::to_string(layout) + ".png");
      const DrawnPage_Struct *shown = nullptr;
      for (int32_t k = 0; k < DrawnPageCount; k++)
        if (DrawnPage[k].page == r.page) shown = &DrawnPage[k];
      ASSERT_NE(shown, nullptr);
      int32_t centre = (shown->x0 + shown->x1) / 2;
      EXPECT_GE(centre, 0);
      EXPECT_LT(centre, w);
      EXPECT_EQ(dvinfo.slide_y, 60);
      // The bar's position maps back to the same row.
      int32_t at = view->GetScrollPos(wxVERTICAL);
      bar(wxEVT_SCROLLWIN_THUMBTRACK, at);
      settle();
      bool still = false;
      for (int32_t k = 0; k < DrawnPageCount; k++) still |= DrawnPage[k].page == r.page;
      EXPECT_TRUE(still) << "after the bar's position " << at;
    }
  }
  dvinfo.extra_pages = 0;
}

// Links outlined in their colour, the label found by a search outlined,
// two source marks bracketed.
TEST_F(View, LinksLabelsAndSourceMarks) {
  std::string path = renv::typeset(
      "marks",
      "\\documentclass{article}\n\\usepackage[hypertex]{hyperref}\n\\begin{document}\n"
      "\\section{Start}\\label{start}\nSee \\ref{start} and \\href{http://example.org/}{a link}.\n\n"
      "A second paragraph\non its own source lines\nto bracket.\n\\end{document}\n");
  if (path.empty()) GTEST_SKIP() << "latex is not installed";
  ASSERT_EQ(renv::run("0 160 0 9 setdvicolor true 12 dvi.setflag true 2 dvi.setflag"), 0);
  open(path, 0.5f, 0);
  ASSERT_EQ(renv::run("(section.1) false searchhyperlabel pop"), 0);
  SrcInfo_Pre = 0;  // the first two marks, on two lines
  SrcInfo_Post = 1;
  view->Refresh(false);
  Picture shot = screenshot(view, std::string(getenv("HOME")) + "/view-marks.png");
  int green = 0, red = 0, blue = 0;
  for (int y = 0; y < shot.height; y++)
    for (int x = 0; x < shot.width; x++) {
      uint32_t c = shot.at(x, y);
      green += c == 0x00A000u;
      red += c == 0xFF0000u;
      blue += c == 0x0000FFu;
    }
  EXPECT_GT(green, 40) << "link outlines in colour 9";
  EXPECT_GT(red, 40) << "the label target in colour 6";
  EXPECT_GT(blue, 20) << "the source marks";
  int links = 0;
  for (int32_t i = 0; i < CurrDisp; i++) {
    links += Display[i].color != 0;
  }
  EXPECT_GE(links, 2);
  ASSERT_EQ(renv::run("false 12 dvi.setflag false 2 dvi.setflag"), 0);
  Show_HyperBorder = 0;
  shot = screenshot(view, "");
  green = 0;
  for (int y = 0; y < shot.height; y++)
    for (int x = 0; x < shot.width; x++) green += shot.at(x, y) == 0x00A000u;
  EXPECT_EQ(green, 0) << "no outlines with the flag off";
  SrcInfo_Pre = SrcInfo_Post = -1;
  FoundLabel = DVIFind_Struct{};
}

}  // namespace
