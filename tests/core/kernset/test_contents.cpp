// Documents as people write them: a table of contents and a list of
// figures, references, a bibliography and an index, and preambles that do
// more than load packages. The preamble's format keeps what they do, and
// after an edit on the first page keys on the last page resume a paused
// copy of TeX there.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "async_env.h"

namespace {

using namespace engine_env;

// A report of `sections` pages: a preface and the table of contents
// (either first) on roman pages, a section a page with references, a
// citation and an index entry, a figure every ten, the bibliography of
// `references` entries and, with `index`, the index. The table of contents
// runs over several pages: an edit in the preface before it stops its run
// while TeX still reads the .toc.
std::string Report(int sections, bool contents_first, bool index, int references = 3) {
  std::string text =
      "\\documentclass{article}\n" +
      std::string(index ? "\\usepackage{makeidx}\n\\makeindex\n" : "") +
      "\\title{A Report}\n\\author{The Tests}\n\\begin{document}\n\\pagenumbering{roman}\n"
      "\\maketitle\n";
  std::string contents = "\\tableofcontents\n\\listoffigures\n";
  if (contents_first) text += contents;
  text += "Preface words come first.\n\n";
  if (!contents_first) text += contents;
  text += "\\newpage\n\\pagenumbering{arabic}\n";
  for (int s = 1; s <= sections; s++) {
    std::string n = std::to_string(s), other = std::to_string(s % sections + 1);
    text += "\\section{Part " + n + "}\\label{sec:" + n + "}\nParagraph " + n +
            " tells of typesetting. See Section~\\ref{sec:" + other +
            "} on page~\\pageref{sec:" + other + "} and~\\cite{k" + std::to_string(s % 3) + "}." +
            (index ? "\\index{part " + n + "}" : "") + "\n\n";
    if (s % 10 == 0)
      text += "\\begin{figure}[h]\\centering\\fbox{Figure}\\caption{Figure of part " + n +
              "}\\end{figure}\n";
    text += "\\newpage\n";
  }
  text += "Last words here.\n\n\\begin{thebibliography}{9}\n";
  for (int k = 0; k < references; k++)
    text += "\\bibitem{k" + std::to_string(k) + "} A. Author, Book " + std::to_string(k) + ".\n";
  return text + "\\end{thebibliography}\n" + (index ? "\\printindex\n" : "") + "\\end{document}\n";
}

// The page after which the run for the last edit resumed a copy, or -1.
int32_t LastResumedAfter(const std::string &console) {
  const char *mark = "resumed TeX after page ";
  size_t at = console.rfind(mark);
  return at == std::string::npos ? -1 : atoi(console.c_str() + at + strlen(mark));
}

class Contents : public Async {
 protected:
  void KeysOnTheLastPageAfterAnEditOnTheFirst(bool contents_first, bool index);
  // Polls until the run over the preamble's format, which leaves the
  // copies, has ended.
  void AwaitTheCopies() {
    bool ran = false;
    for (Deadline d; d.open() && !(ran && !Engine_Busy());) {
      usleep(50000);
      Engine_Poll(0);
      ran = ran || Engine_Busy();
    }
    ASSERT_TRUE(ran);
  }
  // The page after which the first run for an edit just made resumed a
  // copy (the run whose pages show the edit), once the runs are done.
  int32_t ResumedForTheEdit(int &seen) {
    std::string console;
    for (Deadline d; d.open() && console.empty();)
      if (Engine_Poll(0) & 1)
        console = Console();
      else
        usleep(1000);
    PollWhenWoken(seen);
    return LastResumedAfter(console);
  }
};

void Contents::KeysOnTheLastPageAfterAnEditOnTheFirst(bool contents_first, bool index) {
  int32_t full = Open(Report(150, contents_first, index));
  ASSERT_GE(full, 150) << Console();
  AwaitTheCopies();
  int seen = Woken;
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  // A key and its BackSpace in the preface, then one that stays.
  for (const char *edit : {"x", "", "y"}) {
    if (*edit) {
      EditLine(b, "Preface words", edit, 13);
    } else {
      int32_t line = 0;
      while (line < b->lines && (buf_line(b, line)->length < 14 ||
                                 memcmp(buf_line(b, line)->text, "Preface words", 13)))
        line++;
      buf_delete(b, line, 13, line, 14);
      b->minline = line;
      InvalidateBuffer(b);
    }
    PollWhenWoken(seen);
  }
  for (int key = 0; key < 3; key++) {
    EditLine(b, "Last words", "z", 10);
    EXPECT_GE(ResumedForTheEdit(seen), full - 4)
        << (contents_first ? "contents first: " : "preface first: ") << Console();
    EXPECT_EQ(Console().find("no preamble format"), std::string::npos) << Console();
  }
  EXPECT_GE(PageWith("Last wordszzz here."), full - 4);
  EXPECT_GE(PageWith("Preface wordsy come"), 0);
}

TEST_F(Contents, AfterAnEditInThePrefaceBeforeTheContentsKeysOnTheLastPageResumeACopyThere) {
  KeysOnTheLastPageAfterAnEditOnTheFirst(false, false);
}

// \makeindex opens the index file in the preamble: the format still holds.
TEST_F(Contents,
       AfterAnEditInThePrefaceAfterTheContentsKeysOnTheLastPageOfAnIndexedReportResumeACopyThere) {
  KeysOnTheLastPageAfterAnEditOnTheFirst(true, true);
}

// Keys on the last section's page, which a long bibliography follows, then
// an edit in the preface, then keys on that page again: the run after the
// preface's edit leaves copies where the keys were before, and the keys
// resume one of them, not the copy at the body's start.
TEST_F(Contents, AfterAnEditInThePrefaceKeysBeforeALongBibliographyResumeACopyThere) {
  int32_t full = Open(Report(150, false, false, 400));
  ASSERT_GE(full, 150) << Console();
  AwaitTheCopies();
  int seen = Woken;
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  EditLine(b, "Last words", "y", 10);
  PollWhenWoken(seen);
  int32_t page = PageWith("Last wordsy here.");
  ASSERT_LT(page, full - 4) << "the bibliography's pages follow";
  EditLine(b, "Preface words", "x", 13);
  PollWhenWoken(seen);
  EditLine(b, "Last words", "z", 10);
  EXPECT_GE(ResumedForTheEdit(seen), page - 2) << Console();
  EXPECT_EQ(PageWith("Last wordszy here."), page);
}

// What a preamble does before \begin{document} reaches the pages as latex
// makes them, also from the preamble's format: marks (running heads),
// counters, hooks, and a stream it opens (the index file).
TEST_F(EngineRun, WhatThePreambleDoesReachesThePagesAsLatexMakesThem) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  // clang-format off
  struct Case {
    const char *name, *preamble;
  } cases[] = {
      {"marks.tex", "\\pagestyle{myheadings}\\markboth{Running Head Here}{Running Head Here}\n"},
      {"counters.tex", "\\setcounter{page}{7}\\setcounter{section}{4}\n"},
      {"hook.tex", "\\AtBeginDocument{\\section*{Hooked Heading}}\n"},
      {"index.tex", "\\usepackage{makeidx}\\makeindex\n"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text =
        "\\documentclass{article}\n" + std::string(c.preamble) + "\\begin{document}\n";
    for (int p = 1; p <= 3; p++)
      text += "\\section{Part " + std::to_string(p) + "}\\index{part " + std::to_string(p) + "}\n" +
              Prose(p) + "\\newpage\n";
    text += "\\end{document}\n";
    etest::WriteFile(dir.at(c.name), text);
    ASSERT_GE(Typeset(c.name), 3) << Console();
    RestartTeX();  // from the preamble's format
    ASSERT_NE(Console().find("comes from its format"), std::string::npos) << Console();
    std::vector<std::string> ours = OurPages(dir), theirs = LatexPages(text, c.name);
    EXPECT_EQ(ours, theirs) << Console();
    EXPECT_EQ(TeXErrorCount, 0) << Console();
  }
}

}  // namespace
