// A page of a DVI file made by tex (text in cmr10 and cmbx10, rules, a
// colour) drawn by the screen driver, against dvips and Ghostscript at the
// same resolution (144 pixels an inch, antialiased). The two rasterisers
// and the glyph hinting differ along edges: the mean difference per
// channel may be at most 2 of 255, and a rule's pixels must agree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <vector>
#include <string>

#include "run_command.h"
#include "screen_page.h"

namespace {

double mean_difference(const Picture &a, const Picture &b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) sum += abs((int)a.rgb[i] - (int)b.rgb[i]);
  return sum / a.rgb.size();
}

// Page 0 of NAME.dvi (made by COMPILER from TEXT) drawn by us and by
// dvips with Ghostscript, at 144 pixels an inch.
void draw_both(const char *compiler, const std::string &name, const std::string &text, Picture *ours,
               Picture *theirs, bool antialias = true) {
  const std::string bits = antialias ? "4" : "1";
  for (const char *tool : {"tex --version", "dvips --version", "gs --version"})
    if (run_command(tool).status != 0) GTEST_SKIP() << tool << ": not installed";
  std::ofstream(name + ".tex") << text;
  ASSERT_EQ(run_command(std::string(compiler) + " -interaction=batchmode " + name + ".tex").status, 0);
  ASSERT_EQ(run_command("dvips -q -t letter -o " + name + ".ps " + name + ".dvi").status, 0);
  CommandResult g = run_command(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r144 -sPAPERSIZE=letter -dFIXEDMEDIA "
      "-dTextAlphaBits=" +
      bits + " -dGraphicsAlphaBits=" + bits + " -sOutputFile=" + name + "-gs.ppm " +
      name + ".ps");
  ASSERT_EQ(g.status, 0) << g.out;
  CommandResult r = run_command(std::string(DVI_HOST_PATH) + (antialias ? "" : " -aa 0") + " " + name +
                                ".ppm " + name + ".dvi 0");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(Picture_ReadPPM(name + ".ppm", ours));
  ASSERT_TRUE(Picture_ReadPPM(name + "-gs.ppm", theirs));
  ASSERT_EQ(ours->width, theirs->width);
  ASSERT_EQ(ours->height, theirs->height);
}

// The 8 x 8 cells that hold ink (a channel below half) in one picture
// and not the other, against those that hold ink in either.
double ink_cells_differing(const Picture &a, const Picture &b) {
  std::set<std::pair<int, int>> in_a, in_b, both;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      if ((a.at(x, y) & 0xFF) < 128) in_a.insert({x / 8, y / 8});
      if ((b.at(x, y) & 0xFF) < 128) in_b.insert({x / 8, y / 8});
    }
  size_t differ = 0;
  for (const auto &c : in_a) differ += !in_b.count(c);
  for (const auto &c : in_b) differ += !in_a.count(c);
  both = in_a;
  both.insert(in_b.begin(), in_b.end());
  return both.empty() ? 0 : (double)differ / both.size();
}

TEST(DviScreen, APageMatchesDvipsAndGhostscript) {
  Picture ours, theirs;
  draw_both("tex", "screen",
            "\\hsize=5in\\parindent=0pt\\nopagenumbers\n"
            "Some text in Computer Modern, {\\bf and bold words}, set by \\TeX.\\par\n"
            "\\vrule width 3in height 0.25in\\par\n"
            "\\special{color push rgb 0 0 1}\\vrule width 1in height 0.5in\\special{color pop}\\par\n"
            "More words after the rules.\\bye\n",
            &ours, &theirs);
  if (HasFatalFailure() || IsSkipped()) return;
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

// T1-encoded Latin Modern: every font through the TeX tree's maps and
// encoding files (ligatures, accents, dashes, quotes, bold, sans, small
// capitals, slanted), as dvips draws it.
TEST(DviScreen, LatinModernThroughTheFontMaps) {
  if (run_command("kpsewhich lmodern.sty").out.empty()) GTEST_SKIP() << "lmodern is not installed";
  Picture ours, theirs;
  draw_both("latex", "lm",
            "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\usepackage{lmodern}\n"
            "\\pagestyle{empty}\n\\begin{document}\n"
            "Caf\\'e na\\\"ive office affluent fjord \\c{c}a -- \\emph{ruffle} \\textbf{b\\^ete} "
            "and \\textsf{sans serif} offer ``quotes'' --- \\textsl{slanted} \\texttt{typewriter} "
            "\\textsc{Small Caps}.\n\\end{document}\n",
            &ours, &theirs);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_LE(mean_difference(ours, theirs), 2.0);
  EXPECT_LE(ink_cells_differing(ours, theirs), 0.1);
}

// The widths of the dark runs along row Y of a picture, left to right.
std::vector<int> dark_runs(const Picture &page, int y) {
  std::vector<int> runs;
  for (int x = 0, run = 0; x <= page.width; x++) {
    bool dark = x < page.width && (page.at(x, y) & 0xFF) < 128;
    if (dark) run++;
    else if (run) runs.push_back(run), run = 0;
  }
  return runs;
}

// Typewriter letters along a line, without antialiasing: each glyph is one
// bitmap on whole pixels wherever it stands, as Ghostscript's character
// cache draws dvips's page, so a row through the stems of a line of "l"s,
// "i"s or "H"s has Ghostscript's run widths, never 1 or 2 pixels by place.
TEST(DviScreen, TypewriterStemsAreAsWideAlongALine) {
  std::string lines;
  for (const char *letter : {"l", "i", "H"}) {
    lines += "\\hbox{";
    for (int i = 0; i < 50; i++) lines += letter;
    lines += "}\n";
  }
  Picture ours, theirs;
  draw_both("tex", "ttstems", "\\hsize=6in\\parindent=0pt\\nopagenumbers\\tt\n" + lines + "\\bye\n", &ours,
            &theirs, false);
  if (HasFatalFailure() || IsSkipped()) return;
  int uniform = 0;
  for (int y = 0; y < theirs.height; y++) {
    std::vector<int> gs = dark_runs(theirs, y);
    if (gs.size() < 50) continue;
    // Rows where Ghostscript's glyphs repeat exactly: one run width, or
    // the H's two stems alike in each letter.
    std::vector<int> first(gs.begin(), gs.begin() + gs.size() / 50);
    bool repeats = gs.size() % 50 == 0;
    for (size_t i = 0; repeats && i < gs.size(); i++) repeats = gs[i] == first[i % first.size()];
    if (!repeats) continue;
    uniform++;
    EXPECT_EQ(dark_runs(ours, y), gs) << "row " << y;
  }
  EXPECT_GE(uniform, 20) << "the stems' rows";
}

// Rules thinner than a pixel, and of a pixel and a half, set at every
// fraction of a pixel: each is as wide as dvips makes it (the smallest
// whole number of pixels that holds it, at least one) wherever it stands,
// without antialiasing.
TEST(DviScreen, ARuleIsAsWideWhereverItStands) {
  if (run_command("tex --version").status != 0) GTEST_SKIP() << "tex is not installed";
  std::string rows;
  for (const char *width : {"0.2pt", "0.75pt"}) {
    rows += "\\hbox{";
    for (int i = 0; i < 40; i++) rows += "\\vrule width " + std::string(width) + " height 20pt\\hskip 1.37pt";
    rows += "}\\par\\vskip 10pt\n";
  }
  std::ofstream("rules.tex") << "\\hsize=6in\\parindent=0pt\\nopagenumbers\n" + rows + "\\bye\n";
  ASSERT_EQ(run_command("tex -interaction=batchmode rules.tex").status, 0);
  CommandResult r = run_command(std::string(DVI_HOST_PATH) + " -aa 0 rules.ppm rules.dvi 0");
  ASSERT_EQ(r.status, 0) << r.out;
  Picture page;
  ASSERT_TRUE(Picture_ReadPPM("rules.ppm", &page));
  // The widths of the dark runs along each row of rules, top to bottom.
  std::vector<std::multiset<int>> found;
  bool inside = false;
  for (int y = 0; y < page.height; y++) {
    std::multiset<int> runs;
    for (int x = 0, run = 0; x <= page.width; x++) {
      bool dark = x < page.width && (page.at(x, y) & 0xFF) < 128;
      if (dark) run++;
      else if (run) runs.insert(run), run = 0;
    }
    if (runs.size() >= 40 && !inside) found.push_back(runs);
    inside = runs.size() >= 40;
  }
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].count(1), 40u) << "0.2pt is 0.4 pixels: one pixel everywhere";
  EXPECT_EQ(found[1].count(2), 40u) << "0.75pt is 1.5 pixels: two pixels everywhere";
}

}  // namespace
