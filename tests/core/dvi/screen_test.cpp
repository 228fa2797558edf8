// A page of a DVI file made by tex (text in cmr10 and cmbx10, rules, a
// colour) drawn by the screen driver, against dvips and Ghostscript at the
// same resolution (144 pixels an inch, antialiased). The two rasterisers
// and the glyph hinting differ along edges: the mean difference per
// channel may be at most 2 of 255, and a rule's pixels must agree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "run_command.h"
#include "screen_page.h"

namespace {

double mean_difference(const Picture &a, const Picture &b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) sum += abs((int)a.rgb[i] - (int)b.rgb[i]);
  return sum / a.rgb.size();
}

TEST(DviScreen, APageMatchesDvipsAndGhostscript) {
  for (const char *tool : {"tex --version", "dvips --version", "gs --version"})
    if (run_command(tool).status != 0) GTEST_SKIP() << tool << ": not installed";
  std::ofstream("screen.tex")
      << "\\hsize=5in\\parindent=0pt\\nopagenumbers\n"
         "Some text in Computer Modern, {\\bf and bold words}, set by \\TeX.\\par\n"
         "\\vrule width 3in height 0.25in\\par\n"
         "\\special{color push rgb 0 0 1}\\vrule width 1in height 0.5in\\special{color pop}\\par\n"
         "More words after the rules.\\bye\n";
  ASSERT_EQ(run_command("tex -interaction=batchmode screen.tex").status, 0);
  ASSERT_EQ(run_command("dvips -q -t letter -o screen.ps screen.dvi").status, 0);
  CommandResult g = run_command(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r144 -sPAPERSIZE=letter -dFIXEDMEDIA "
      "-dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sOutputFile=screen-gs.ppm screen.ps");
  ASSERT_EQ(g.status, 0) << g.out;
  CommandResult r = run_command(std::string(DVI_HOST_PATH) + " screen.ppm screen.dvi 0");
  ASSERT_EQ(r.status, 0) << r.out;
  Picture ours, theirs;
  ASSERT_TRUE(Picture_ReadPPM("screen.ppm", &ours));
  ASSERT_TRUE(Picture_ReadPPM("screen-gs.ppm", &theirs));
  ASSERT_EQ(ours.width, theirs.width);
  ASSERT_EQ(ours.height, theirs.height);
  EXPECT_LE(mean_difference(ours, theirs), 2.0);
  // Inside the blue rule, well away from its edges, both are blue.
  int blue = 0;
  for (int y = 0; y < ours.height; y++)
    for (int x = 0; x < ours.width; x++)
      if (theirs.at(x, y) == 0x0000FF) {
        blue++;
        if (x % 17 == 0 && y % 13 == 0) {
          EXPECT_EQ(ours.at(x, y) & 0xFFFFFF, 0x0000FFu) << x << "," << y;
        }
      }
  EXPECT_GT(blue, 100 * 50);
}

}  // namespace
