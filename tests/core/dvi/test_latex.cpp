// A real LaTeX page (latex --src-specials, hyperref's hypertex links,
// colour, a graphicx rotation, a page colour set after the text) drawn
// onto the recording driver.
#include "dvi_env.h"

namespace {

using denv::Dvi;

const char *DOCUMENT =
    "\\documentclass{article}\n"
    "\\usepackage{color}\n"
    "\\usepackage{graphicx}\n"
    "\\usepackage[hypertex]{hyperref}\n"
    "\\begin{document}\n"
    "\\section{One}\\label{one}\n"
    "Text with \\textcolor{red}{red words} and $x^2+\\alpha$ math.\n"
    "See section~\\ref{one} and \\href{http://example.org/}{a link that is long enough to be "
    "broken over the end of the line somewhere here}.\n"
    "\\rotatebox{30}{Turned}\n"
    "\\pagecolor{yellow}\n"
    "\\end{document}\n";

int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(Dvi, ALaTeXPage) {
  // Twice: the reference is resolved from the first run's .aux.
  denv::typeset("latex", DOCUMENT, "latex", "--src-specials");
  std::string path = denv::typeset("latex", DOCUMENT, "latex", "--src-specials");
  if (path.empty()) GTEST_SKIP() << "latex with color, graphicx and hyperref is not installed";
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->headers, "l3backend-dvips.pro");
  Show_SrcInfo = 1;
  denv::draw(d, 0);
  Show_SrcInfo = 0;
  std::string log = genv::log();
  for (const std::string &m : genv::messages()) {
    EXPECT_EQ(m.find("ERROR"), std::string::npos) << m;
    EXPECT_EQ(m.find("Error"), std::string::npos) << m;
    EXPECT_EQ(m.find("Unknown special"), std::string::npos) << m;
  }
  // The page colour came after the text: the prescan knew it, so the page
  // is filled first and drawn once.
  EXPECT_FALSE(genv::posted("WARNING: Redraw Page for rescanned Background: cmyk 0 0 1 0"));
  ASSERT_NE(d->backgrounds, nullptr);
  EXPECT_STREQ(d->backgrounds[0], "cmyk 0 0 1 0");
  size_t yellow = log.find("SetColor 00ffff");
  ASSERT_NE(yellow, std::string::npos);
  EXPECT_EQ(log.compare(log.find('\n', yellow) + 1, 4, "Fill"), 0);
  EXPECT_GE(count(log, "SetColor 0000ff"), 1);  // red words
  // The reference is one link box; the link broken over a line has one on
  // each line (records name the special that opened them).
  std::map<int32_t, int> boxes;
  for (int32_t i = 0; i < CurrDisp; i++)
    if (Display[i].kind == 4) boxes[Display[i].id]++;
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes.begin()->second, 1);
  EXPECT_EQ(boxes.rbegin()->second, 2);
  // Source positions: the characters after "src:7 latex.tex" carry line 7.
  bool seen = false;
  for (int32_t i = 0; i < StopPointsCount; i++)
    if (StopPointsList[i].line == 7 && StopPointsList[i].file > 0) seen = true;
  EXPECT_TRUE(seen);
  // The rotation's gsave and its grestore lie in two specials of one page:
  // no error above, and the stacks as they were.
  ASSERT_EQ(genv::run("count"), 0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{0}));
  ASSERT_EQ(genv::run("clear"), 0);
}

}  // namespace
