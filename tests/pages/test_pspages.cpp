// The page tool as a tool: it opens no window, so nothing of the toolkit
// is loaded with it, and its pages come out the same in either format.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "file_text.h"
#include "no_toolkit.h"
#include "run_command.h"

namespace {

// It opens no window: nothing of the toolkit is loaded with it.
TEST(PageTool, LinksNoToolkit) {
  if (!have_tool("ldd")) GTEST_SKIP() << "ldd is not installed";
  expect_no_toolkit(PSPAGES_PATH, "libcairo");
}

// Every page of a document as PNG holds the pixels of the same page as
// PPM: colours in every channel and a page edge to edge.
TEST(PageTool, PngPagesHoldThePpmPixels) {
  if (!have_tool("pngtopnm")) GTEST_SKIP() << "pngtopnm (netpbm) is not installed";
  char folder[] = "/tmp/pspages-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  std::string dir = folder, ps = dir + "/doc.ps";
  ASSERT_TRUE(write_file(ps,
                         "%!PS\n1 0 0 setrgbcolor 0 0 120 90 rectfill 0 0.5 1 setrgbcolor 40 30 80 60 rectfill\n"
                         "showpage\n0.2 0.7 0.3 setrgbcolor 10 10 moveto 110 80 lineto 8 setlinewidth stroke\n"
                         "showpage\n"));
  for (const char *ending : {".ppm", ".png"}) {
    CommandResult r = run_command("ASAN_OPTIONS=detect_leaks=0 " + shell_quote(PSPAGES_PATH) +
                                  " -page 120 90 -r 72 -o " + shell_quote(dir + "/page-%d" + ending) + " " +
                                  shell_quote(ps));
    ASSERT_EQ(r.status, 0) << ending << ": " << r.out;
    EXPECT_NE(r.out.find("page 2 "), std::string::npos) << r.out;
  }
  for (const char *page : {"/page-1", "/page-2"}) {
    std::string ppm = read_file(dir + page + ".ppm");
    ASSERT_EQ(ppm.rfind("P6\n120 90\n255\n", 0), 0u) << page;
    CommandResult png = run_command("pngtopnm " + shell_quote(dir + page + ".png"), false);
    ASSERT_EQ(png.status, 0) << page;
    EXPECT_TRUE(png.out == ppm) << page << ": the PNG's pixels are not the PPM's";
  }
  run_command("rm -rf " + shell_quote(dir));
}

}  // namespace
