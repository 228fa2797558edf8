// The editor's frame on its start-up code with the editor's module table:
// the real page view docked as "Preview" shows the DVI that Debian's latex
// makes of the TeX tree's sample2e.tex, page after page through the scroll
// bar's events; each page, cut from a screenshot at 100 pixels an inch,
// agrees with Ghostscript's drawing of dvips's output.
#include "dvi.h"
#include "dvinfo.h"
#include "navigation.h"
#include "pageview.h"
#include "quillet.h"
#include "quillet_app.h"
#include "quillet_editor.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "radevor.h"
#include "radevor_env.h"

namespace {

using renv::settle;

TEST(Editor, ShowsSample2ePageAfterPage) {
  for (const char *tool : {"latex", "dvips", "gs"})
    if (!renv::have(tool)) GTEST_SKIP() << tool << " is not installed";
  std::string dvi_path = renv::sample2e();
  ASSERT_FALSE(dvi_path.empty());
  std::string ps = renv::folder() + "/sample2e.ps";
  ASSERT_EQ(system(("dvips -q -t letter -o '" + ps + "' '" + dvi_path + "'").c_str()), 0);
  setenv("PAPERSIZE", "letter", 1);  // our pages on dvips's paper

  Quillet_Register_Options();
  QuilletUI_Install_Edit_Shell();
  Quillet_Install_Bars();
  Quillet_Program_Modules();
  MyFrame *frame = new MyFrame(nullptr, wxID_ANY, "Tilvex Quillet", wxPoint(0, 0),
                               wxSize(1400, 1300), wxDEFAULT_FRAME_STYLE);
  wxTheFrame = frame;
  RaDEvor *view = RaDEvor_View();
  ASSERT_NE(view, nullptr) << "the real page view, not a stand-in";
  EXPECT_TRUE(frame->Manager().GetPane(view).IsOk());
  EXPECT_EQ(frame->Manager().GetPane(view).name, "Preview");
  ASSERT_EQ(Quillet_Init_Common("", XVISTREL), 1);
  for (const char *pane : {"Outline", "Sources", "Working", "Console"}) frame->ShowPanel(pane, 0);
  frame->Show();
  frame->DoUpdate();
  PS_Ready = 1;
  settle();

  Parse_Command_Line(dvi_path.c_str());
  settle();
  ASSERT_NE(dvi, nullptr) << "the start-up code opened the file";
  ASSERT_GE(dvi->pages, 2);
  // 100 pixels an inch: a page of 850 x 1100 pixels (the driver maps by
  // the page's pixels, so the zoom need only give those); one page at a
  // time.
  ASSERT_EQ(PS_exec_String("0 dvi.setpagelayout"), 0);
  Set_Zoom(850.5f / 1224.0f);
  ASSERT_EQ(dvinfo.page_width, 850);
  ASSERT_EQ(dvinfo.page_height, 1100);
  wxSize client = view->GetClientSize();
  ASSERT_GE(client.x, 850 + 2 * dvinfo.margin);
  ASSERT_GE(client.y, 1100 + 2 * dvinfo.margin);
  for (int32_t page = 0; page < dvi->pages; page++) {
    // The thumb dragged to the page's top.
    view->SetScrollPos(wxVERTICAL, page * dvinfo.slide_height);
    wxScrollWinEvent thumb(wxEVT_SCROLLWIN_THUMBRELEASE, page * dvinfo.slide_height, wxVERTICAL);
    view->ProcessWindowEvent(thumb);
    EXPECT_EQ(dvinfo.page, page);
    Picture shot = renv::screenshot(view);
    ASSERT_GE(DrawnPageCount, 1);
    EXPECT_EQ(DrawnPage[0].page, page);
    Picture ours = renv::crop(shot, DrawnPage[0].x0, DrawnPage[0].y0, 850, 1100);
    std::string base = std::string(getenv("HOME")) + "/sample2e-" + std::to_string(page + 1);
    renv::write_png(shot, base + "-window.png");
    renv::write_png(ours, base + ".png");
    printf("screenshot: %s-window.png\n", base.c_str());
    Picture theirs;
    ASSERT_TRUE(renv::gs_page(ps, page + 1, 100, &theirs));
    ASSERT_EQ(theirs.width, 850);
    ASSERT_EQ(theirs.height, 1100);
    renv::write_png(theirs, base + "-gs.png");
    // The measure of the DVI page comparison; at 100 pixels an inch the two
    // rasterisers' stroke weights weigh more than at 144, where its bound
    // is 2.
    double mean = Picture_MeanDifference(ours, theirs);
    printf("page %d: mean difference %.3f\n", page + 1, mean);
    EXPECT_LE(mean, 3.5) << "page " << page + 1;
    // Every glyph where Ghostscript puts it: the dark pixels agree best
    // unshifted.
    EXPECT_EQ(renv::best_shift(ours, theirs), 0) << "page " << page + 1;
  }
  // The page and pointer position under the pointer; none in the margin.
  int32_t x = DrawnPage[0].x0 + 100, y = DrawnPage[0].y0 + 100;
  EXPECT_EQ(view->PageAtPoint(&x, &y, 0), dvinfo.page);
  x = y = 1;
  EXPECT_EQ(view->PageAtPoint(&x, &y, 0), -1);
  frame->Destroy();
  wxTheFrame = nullptr;
  settle();
}

}  // namespace
