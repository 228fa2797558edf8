// What the engine tells its reader beside the pages: source marks, the
// colour stack and background of each page, errors by line and column,
// the control sequences a run knows and the translation tables it takes.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dvi_scan.h"
#include "engine_env.h"
#include "navigation.h"

namespace {

using namespace engine_env;

TEST_F(EngineRun, SourceMarksGiveTheReaderLineColumnAndFile) {
  std::string text = ThreePages();
  etest::WriteFile(dir.at("doc.tex"), text);
  ASSERT_EQ(Typeset("doc.tex"), 3) << Console();
  int32_t lines = (int32_t)std::count(text.begin(), text.end(), '\n');
  KernsetDVI_Struct *d = Engine_DVI;
  std::string bytes = WholeDVI();
  int32_t last = 0, count = 0;
  for (int32_t p = 0; p < d->pages; p++) {
    std::vector<std::string> specials;
    std::vector<DVISourceMark> marks;
    const uint8_t *at = (const uint8_t *)bytes.data();
    ASSERT_TRUE(DVI_PageSpecials(at, (size_t)d->page_offsets[p], (size_t)d->page_offsets[p + 1], &specials));
    ASSERT_TRUE(DVI_PageSources(at, (size_t)d->page_offsets[p], (size_t)d->page_offsets[p + 1], &marks));
    for (const std::string &s : specials) EXPECT_NE(s.compare(0, 4, "src:"), 0) << s;
    for (const DVISourceMark &m : marks) {
      EXPECT_GE(m.line, 1);
      EXPECT_LE(m.line, lines);
      EXPECT_EQ(m.file, "doc.tex");
      last = std::max(last, m.line);
      count++;
    }
    // The page's first mark names the file; the words' marks after it
    // name it again only when it changes.
    bool named = false;
    for (std::string s : specials) {
      if (s[0] != ':') continue;
      s.resize(s.size() + 1);
      if (!named) {
        ASSERT_EQ(Parse_SRC_File(&s[0]), 1);
        EXPECT_STREQ(s.c_str(), "doc.tex");
        named = true;
      }
    }
  }
  EXPECT_GT(count, 300);  // a mark for every word
  EXPECT_GT(last, lines - 10);
}

TEST_F(EngineRun, PagesStartWithTheColourStackOfTheirPlace) {
  etest::WriteFile(dir.at("colour.tex"),
                   "\\documentclass{article}\\usepackage{color}\\begin{document}\n"
                   "Black. {\\color{red} Red.\\newpage Still red.} Black.\\newpage Black.\n"
                   "\\end{document}\n");
  ASSERT_EQ(Typeset("colour.tex"), 3) << Console();
  char **stacks = Engine_DVI->color_stacks;
  EXPECT_EQ(stacks[0], nullptr);
  ASSERT_NE(stacks[1], nullptr);
  EXPECT_STREQ(stacks[1], "Default:rgb 1 0 0");
  EXPECT_EQ(stacks[2], nullptr);
}

TEST_F(EngineRun, AnErrorShowsWithItsLineAndColumn) {
  etest::WriteFile(dir.at("bad.tex"),
                   "\\documentclass{article}\n\\begin{document}\nText.\n\nMore \\nosuchmacro{} here.\n"
                   "\\end{document}\n");
  Typeset("bad.tex");
  ASSERT_EQ(TeXErrorCount, 1) << Console();
  EXPECT_EQ(TeXError[0].buffer, Find_Buffer((cwd + "bad.tex").c_str()));
  EXPECT_EQ(TeXError[0].line, 5);
  EXPECT_EQ(TeXError[0].column, 17);  // the characters read up to the control sequence
  _BUFFER *console = Find_Buffer("* Console *");
  EXPECT_EQ(buf_line(console, TeXError[0].console_line)->marker, 14);
}

TEST_F(EngineRun, ControlSequencesAreKnownFromTheLastRun) {
  etest::WriteFile(dir.at("cs.tex"), "\\documentclass{article}\n\\newcommand\\inpreamble{}\n"
                                     "\\begin{document}\\newcommand\\inbody{}\\section{S}\\nosuch\n"
                                     "\\end{document}\n");
  Typeset("cs.tex");
  // The names are looked at by runs from the preamble's format.
  RestartTeX();
  EXPECT_EQ(Console().find("<kernset"), std::string::npos);
  // clang-format off
  struct Case {
    const char *name;
    int known;
  } cases[] = {{"section", 1}, {"\\section", 1}, {"inpreamble", 1}, {"inbody", 1},
               {"nosuch", 0},  {"textbf", 0},    {"", 0}};
  // clang-format on
  for (auto &c : cases)
    EXPECT_EQ(CheckTeXCS(c.name, (int32_t)strlen(c.name)), c.known) << c.name;
  // A name the document does not mention is looked at by the next run.
  RestartTeX();
  EXPECT_EQ(CheckTeXCS("textbf", 6), 1);
  EXPECT_EQ(CheckTeXCS("nosuch", 6), 0);
}

TEST_F(EngineRun, TranslationTablesAreNamesOfTheTeXTree) {
  // clang-format off
  struct Case {
    const char *name;
    int ok;
  } cases[] = {{"cp227.tcx", 1},  {nullptr, 1},         {"", 1},
               {"nosuch.tcx", 0}, {"../web2c/cp227.tcx", 0}, {"/usr/share/texlive/texmf-dist/web2c/cp227.tcx", 0},
               {"-ini", 0},       {"cp227.tcx", 1}};
  // clang-format on
  for (auto &c : cases) EXPECT_EQ(Setup_TCX(c.name), c.ok) << (c.name ? c.name : "null");
  etest::WriteFile(dir.at("doc.tex"), "\\documentclass{article}\\begin{document}Text.\\end{document}\n");
  EXPECT_EQ(Typeset("doc.tex"), 1) << Console();
  EXPECT_NE(Console().find("web2c/cp227.tcx)"), std::string::npos) << Console();
  EXPECT_EQ(Setup_TCX(nullptr), 1);
}

TEST_F(EngineRun, PageBackgroundsHoldFromTheirPageOn) {
  etest::WriteFile(dir.at("bg.tex"),
                   "\\documentclass{article}\\usepackage{color}\\begin{document}\n"
                   "One.\\newpage \\pagecolor{yellow}Two.\\newpage Three.\\newpage\n"
                   "\\nopagecolor Four.\\newpage \\pagecolor[rgb]{0,0,1}Five.\n"
                   "\\end{document}\n");
  ASSERT_EQ(Typeset("bg.tex"), 5) << Console();
  const char *want[] = {nullptr, "cmyk 0 0 1 0", "cmyk 0 0 1 0", nullptr, "rgb 0 0 1"};
  for (int p = 0; p < 5; p++) {
    const char *got = Engine_DVI->backgrounds[p];
    if (want[p]) {
      EXPECT_STREQ(got, want[p]) << p;
    } else {
      EXPECT_EQ(got, nullptr) << p << ": " << got;
    }
  }
}

}  // namespace
