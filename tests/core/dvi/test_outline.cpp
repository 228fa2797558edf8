// hyperref's bookmarks as its default driver gives them (pdfmark specials
// on the first page) fill the outline in place of the table of contents:
// titles decoded, nested by their counts, going to their anchors or pages;
// marks that do not read give nothing and run nothing.
#include "dvi_env.h"
#include "dvinav_seams.h"
#include "navigation.h"
#include "pdfw_hyper.h"

namespace {

class DviMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(denv::start_operators());
    genv::messages().clear();
  }
  void TearDown() override { dvi = nullptr; }
};

// A stored title as UTF-8: UTF-16BE after its mark, else bytes.
std::string utf8(const Outline_Struct *item) {
  const uint8_t *b = item->title;
  if (item->length < 2 || b[0] != 0xFE || b[1] != 0xFF) return std::string((const char *)b, item->length);
  std::string out;
  for (uint32_t i = 2; i + 1 < item->length; i += 2) {
    unsigned u = (unsigned)b[i] << 8 | b[i + 1];
    if (u < 0x80) {
      out += (char)u;
    } else if (u < 0x800) {
      out += (char)(0xC0 | u >> 6);
      out += (char)(0x80 | (u & 63));
    } else {
      out += (char)(0xE0 | u >> 12);
      out += (char)(0x80 | (u >> 6 & 63));
      out += (char)(0x80 | (u & 63));
    }
  }
  return out;
}

// The store: a line an item, "title -> destination", two blanks a level.
std::string tree(const Outline_Struct *first, int depth = 0) {
  std::string s;
  for (const Outline_Struct *p = first; p; p = p->next) {
    s += std::string((size_t)depth * 2, ' ') + utf8(p) + " -> " + (p->dest ? p->dest : "") + "\n";
    s += tree(p->child, depth + 1);
  }
  return s;
}

const char kBookmarked[] = R"(\documentclass{report}
\usepackage{hyperref}
\begin{document}
\chapter{Intro}
Text.
\section{Über}
Text.
\subsection{Deep}
Text.
\newpage
\subsection{Second deep}
\section{Plain (x) \textbackslash{} >>}
\chapter{Last}
\end{document}
)";

const char kBookmarkedTree[] =
    "Intro -> chapter.1\n"
    "  Über -> section.1.1\n"
    "    Deep -> subsection.1.1.1\n"
    "    Second deep -> subsection.1.1.2\n"
    "  Plain (x) \\ >> -> section.1.2\n"
    "Last -> chapter.2\n";

// Typesets the document twice (for its bookmarks) and takes its .toc
// away, so that the outline can only come from the marks: the DVI file,
// empty when latex or the package is missing.
std::string typeset_marked(const std::string &name, const std::string &text, const std::string &package) {
  denv::typeset(name, text, "latex");
  std::string path = denv::typeset(name, text, "latex");
  if (path.empty() || denv::shell("kpsewhich " + package + ".sty").empty()) return "";
  unlink((denv::folder() + "/" + name + ".toc").c_str());
  return path;
}

// latex's own document: the bookmarks of its .out file, its anchors on
// their pages.
TEST_F(DviMarks, HyperrefBookmarksAreTheOutline) {
  std::string path = typeset_marked("bookmarked", kBookmarked, "hyperref");
  if (path.empty()) GTEST_SKIP() << "latex or hyperref is not installed";
  dvi = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(dvi, nullptr);
  EXPECT_EQ(tree(DVINav_OutlineRoot()), kBookmarkedTree);
  // clang-format off
  struct {
    const char *dest;
    int32_t page;
  } pages[] = {{"chapter.1", 0}, {"subsection.1.1.1", 0}, {"subsection.1.1.2", 1}, {"section.1.2", 1},
               {"chapter.2", 2}};
  // clang-format on
  for (const auto &p : pages) EXPECT_EQ(HyperLabel_Page(p.dest, 0), p.page) << p.dest;
}

// The bookmark package's dvips driver writes the bookmarks into
// "<job>.out.ps" and names it on the last page: they are the outline.
TEST_F(DviMarks, BookmarksOfTheFileTheLastPageNames) {
  std::string text = kBookmarked;
  text.replace(text.find("{hyperref}"), 10, "{bookmark}");
  std::string path = typeset_marked("bookmarkpkg", text, "bookmark");
  if (path.empty()) GTEST_SKIP() << "latex or bookmark is not installed";
  dvi = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(dvi, nullptr);
  EXPECT_EQ(tree(DVINav_OutlineRoot()), kBookmarkedTree);
  // The last page may be the first.
  path = typeset_marked("bookmarkone", "\\documentclass{article}\\usepackage{bookmark}\\begin{document}"
                                       "\\section{Only}Text.\\end{document}\n",
                        "bookmark");
  dvi = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(dvi, nullptr);
  EXPECT_EQ(tree(DVINav_OutlineRoot()), "Only -> section.1\n");
}

// Marks written by hand on the first page of a three-page document whose
// .toc names one other entry: what the outline holds.
TEST_F(DviMarks, MarksReadAsData) {
  // clang-format off
  struct Row {
    std::vector<std::string> specials;
    const char *tree;
  } rows[] = {
      // Escapes, a hex UTF-16 title, nesting by count; "cvn" names.
      {{"ps:SDict begin [/Count 1 /Dest (a) cvn /Title (Paren \\) back \\\\ shut >> \\(x\\)) /OUT pdfmark end",
        "ps:SDict begin [/Dest /b /Title <FEFF 00C4 006E> /OUT pdfmark end"},
       "Paren ) back \\ shut >> (x) -> a\n  \xC3\x84n -> b\n"},
      // PDFDocEncoding; a page by its place; groups passed over.
      {{"ps:[/View [/XYZ 1 2 null] /Action << /S /GoTo /D [(x)] >> /Page 2 /Title (\\200 x\\205y) /OUT pdfmark"},
       "\xE2\x80\xA2 x\xE2\x80\x93y -> page=1\n"},
      // A title that spells keys stays the title; a closed item (negative
      // count) nests as an open one.
      {{"ps:[/Count -1 /Title (x /Dest \\(evil\\)) /Dest (good) cvn /OUT pdfmark",
        "ps:[/Title (y) /Dest (inner) cvn /OUT pdfmark", "ps:[/Title (z) /Dest (after) cvn /OUT pdfmark"},
       "x /Dest (evil) -> good\n  y -> inner\nz -> after\n"},
      // Marks that do not read, and the other kinds, give nothing: the
      // table of contents stays.
      {{"ps:[/Title (open /OUT pdfmark", "ps:[/Title) /OUT pdfmark", "ps:[/Title /OUT pdfmark",
        "ps:[/PageMode /UseOutlines /DOCVIEW pdfmark", "ps:[ {Catalog} << >> /PUT pdfmark",
        "html:<a name=\"/OUT pdfmark\">"},
       "Contents -> page.1\n"},
  };
  // clang-format on
  int n = 0;
  for (const Row &r : rows) {
    std::string name = "marks" + std::to_string(n++);
    SCOPED_TRACE(name);
    denv::Writer w;
    w.bop(1);
    for (const std::string &s : r.specials) w.special(s);
    w.eop();
    w.bop(2);
    w.eop();
    w.bop(3);
    w.eop();
    std::string path = denv::save(name + ".dvi", w.finish());
    denv::write(denv::folder() + "/" + name + ".toc", "\\contentsline {section}{Contents}{1}%\n");
    dvi = dvi_open(path.c_str(), nullptr, 0);
    ASSERT_NE(dvi, nullptr);
    EXPECT_EQ(tree(DVINav_OutlineRoot()), r.tree);
  }
  // A bookmark to a page by its place goes there.
  dvi = dvi_open((denv::folder() + "/marks1.dvi").c_str(), nullptr, 0);
  EXPECT_EQ(HyperLabel_Page("page=1", 0), 1);
}

}  // namespace
