// Paused copies of TeX: an edit on the last pages resumes the latest copy
// that still holds, one before them the copy at the body's start, and
// either makes the pages TeX makes from the start.
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_env.h"

namespace {

using namespace engine_env;

// TeX from the start makes the pages the engine holds, marks and all.
void ExpectTheSamePagesFromTheStart() {
  std::vector<std::string> resumed;
  for (int32_t p = 0; p < Engine_DVI->pages; p++) resumed.push_back(Page(p));
  setenv("KERNSET_CHECKPOINTS", "0", 1);
  RestartTeX();
  unsetenv("KERNSET_CHECKPOINTS");
  ASSERT_EQ((size_t)Engine_DVI->pages, resumed.size()) << etest::Text(Find_Buffer("* Console *"));
  for (int32_t p = 0; p < Engine_DVI->pages; p++) EXPECT_TRUE(Page(p) == resumed[(size_t)p]) << p;
}

TEST_F(EngineRun, AnEditOnALastPageResumesAPausedCopyOfTeXAndMakesTheSamePages) {
  etest::WriteFile(dir.at("doc.tex"), Pages(20));
  int32_t full = Typeset("doc.tex");
  ASSERT_GE(full, 8) << Console();
  RestartTeX();  // the preamble's format is made beside the first run; this run leaves copies
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  // clang-format off
  struct Case {
    const char *what, *line, *text;
    bool resumed;
  } cases[] = {
      {"the last page", "\\label{late}", "Late words. ", true},
      {"the last page again", "Late words.", "More late words. ", true},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EditLine(b, c.line, c.text);
    EXPECT_EQ(ResumedAfter() > 0, c.resumed);
    EXPECT_NE(PageWith(c.text), -1);
    ExpectTheSamePagesFromTheStart();
    RestartTeX();  // copies again for the next edit
  }
}

// Copies at the last pages do not hold for an edit before them; the one
// at the body's start does, again after each use, unless the edit is in
// what it read: the .aux (a label changes it), the \begin{document} line,
// the preamble.
TEST_F(EngineRun, AnEditOnTheFirstPagesResumesTheCopyAtTheBodysStart) {
  etest::WriteFile(dir.at("doc.tex"), Pages(12));
  ASSERT_GE(Typeset("doc.tex"), 5) << Console();
  RestartTeX();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  // clang-format off
  struct Case {
    const char *what, *line, *text, *shown;
    int32_t column, resumed;
    bool compare;  // with TeX from the start, which then leaves new copies
  } cases[] = {
      {"the first page", "Paragraph 1.0", "First words. ", "First words.", 0, 0, false},
      {"the first page again", "First words.", "More words. ", "More words.", 0, 0, true},
      {"the second page", "EditHere", "Early words. ", "Early words.", 0, 0, true},
      {"a reference", "Early words.", "See~\\pageref{early}. ", "See ??.", 0, 0, true},
      // The rerun for the new .aux may not resume the copy that read the old.
      {"its label", "Paragraph 1.1", "\\label{early}", "See 1.", 0, 0, false},
      {"the \\begin{document} line", "\\begin{document}", " Start. ", "Start.", 16, -1, true},
      {"the preamble", "\\begin{document}", "\\def\\Spare{} ", "Start.", 0, -1, true},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EditLine(b, c.line, c.text, c.column);
    EXPECT_EQ(ResumedAfter(), c.resumed);
    EXPECT_NE(PageWith(c.shown), -1);
    if (!c.compare) continue;
    ExpectTheSamePagesFromTheStart();
    RestartTeX();
  }
}

// As the editor types: each key's run stops after the next page and the
// rest never follows; the copy at the body's start made by the first still
// holds for the next (the whole run before it was without the format).
TEST_F(EngineRun, KeysInARowOnTheFirstPageResumeTheCopyAtTheBodysStart) {
  etest::WriteFile(dir.at("doc.tex"), Pages(12));
  ASSERT_GE(Typeset("doc.tex"), 5) << Console();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  const char *line = "Paragraph 1.0";
  for (const char *text : {"One. ", "Two. ", "Three. "}) {
    SCOPED_TRACE(text);
    EditLine(b, line, text);
    line = text;
    std::string console = Continue();
    EXPECT_EQ(console.find("resumed TeX after page 0.") != std::string::npos, strcmp(text, "One. ") != 0)
        << console;
    EXPECT_NE(PageWith(text), -1);
  }
  ResumedAfter();
  ExpectTheSamePagesFromTheStart();
}

TEST_F(EngineRun, EditsInARowOnTheLastPageResumeAtTheSamePage) {
  etest::WriteFile(dir.at("doc.tex"), Pages(12));
  ASSERT_GE(Typeset("doc.tex"), 5) << Console();
  RestartTeX();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  int32_t first = 0;
  const char *line = "\\label{late}";
  for (const char *text : {"One. ", "Two. ", "Three. "}) {
    SCOPED_TRACE(text);
    EditLine(b, line, text);
    line = text;
    int32_t page = ResumedAfter();
    EXPECT_GT(page, 0);
    if (!first) first = page;
    EXPECT_EQ(page, first);  // a resumed copy leaves a spare at its page
    EXPECT_NE(PageWith(text), -1);
  }
  ExpectTheSamePagesFromTheStart();
}

// Keys on a page in the middle: the first resumes one of the copies a run
// to the end leaves through the document, a few pages before it; its run
// leaves copies at the page it typesets, and the keys after it resume one
// of them, at or before the edited page, not the copy at the body's start.
TEST_F(EngineRun, EditsInARowOnAMiddlePageResumeACopyNearThem) {
  etest::WriteFile(dir.at("doc.tex"), Pages(40));
  ASSERT_GE(Typeset("doc.tex"), 15) << Console();
  RestartTeX();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  const char *line = "Paragraph 20.4";
  int32_t page = PageWith("Paragraph 20.4 tells");
  ASSERT_GE(page, 6);
  ASSERT_LT(page, Engine_DVI->pages - 4) << "the copies at the last pages are after it";
  int32_t first = 0;
  for (const char *text : {"One. ", "Two. ", "Three. "}) {
    SCOPED_TRACE(text);
    EditLine(b, line, text);
    int32_t resumed = ResumedAfter();
    EXPECT_GT(resumed, 0);
    EXPECT_LE(resumed, page);
    if (line == std::string("Paragraph 20.4")) {
      EXPECT_GE(resumed, page - 5) << "copies every 4 pages";
      first = resumed;
    } else {
      // The copies at the last pages, past the edit, take none of them.
      EXPECT_GE(resumed, first) << "the spare or a copy the first key's run left at its page";
    }
    line = text;
    EXPECT_EQ(PageWith(text), page);
  }
  ExpectTheSamePagesFromTheStart();
}

// The first key on a page of a long document (over 256 pages) resumes a
// copy at most three pages before it: the copies through it stand every
// four pages up to 128 of them, where 64 would stand every five. The page
// is one that copies every five pages leave four pages from one.
TEST_F(EngineRun, TheFirstKeyInALongDocumentResumesACopyAFewPagesBeforeIt) {
  etest::WriteFile(dir.at("doc.tex"), Pages(760));
  ASSERT_GE(Typeset("doc.tex"), 257) << Console();
  RestartTeX();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  etest::TempDir listing;
  std::vector<std::string> pages = OurPages(listing);
  int32_t page = -1;
  std::string line;
  for (int k = 300; k < 700 && page < 0; k++) {
    std::string words = "Paragraph" + std::to_string(k) + ".4tells";
    for (size_t p = 0; p < pages.size(); p++)
      if (pages[p].find(words) != std::string::npos) {
        if (p % 5 == 4 && p + 5 < pages.size()) page = (int32_t)p, line = "Paragraph " + std::to_string(k) + ".4";
        break;
      }
  }
  ASSERT_GE(page, 0);
  EditLine(b, line.c_str(), "One. ");
  int32_t resumed = ResumedAfter();
  EXPECT_LE(resumed, page);
  EXPECT_GE(resumed, page - 3) << "copies every 4 pages";
  EXPECT_EQ(PageWith("One. " + line), page);
}

// Keys on a middle page with no copies through the document: the first
// resumes the copy at the body's start, and its run leaves copies at the
// edited page and the one before. The copies the rest of that run makes
// again at the last pages, past the page, end none of them: the keys after
// it resume one there.
TEST_F(EngineRun, KeysAfterTheFirstOnAMiddlePageResumeTheCopiesItsRunLeftThere) {
  struct Spread {
    Spread() { setenv("KERNSET_SPREAD", "0", 1); }
    ~Spread() { unsetenv("KERNSET_SPREAD"); }
  } none;
  etest::WriteFile(dir.at("doc.tex"), Pages(30));
  ASSERT_GE(Typeset("doc.tex"), 10) << Console();
  RestartTeX();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  int32_t page = PageWith("Paragraph 15.4 tells");
  ASSERT_GE(page, 5);
  ASSERT_LE(page, Engine_DVI->pages - 5) << "the copies at the last pages are past it";
  const char *line = "Paragraph 15.4";
  for (const char *text : {"One. ", "Two. ", "Three. "}) {
    SCOPED_TRACE(text);
    EditLine(b, line, text);
    int32_t resumed = ResumedAfter();
    if (line == std::string("Paragraph 15.4"))
      EXPECT_EQ(resumed, 0);
    else
      EXPECT_GE(resumed, page - 1) << "a copy the first key's run left at the edited page or the one before";
    line = text;
    EXPECT_EQ(PageWith(text), page);
  }
  ExpectTheSamePagesFromTheStart();
}

// A key's run stops after its page and leaves the copies past it, which
// read the text before the edit, to the run that goes on past them: an
// edit further on before that run resumes none of them (each typesets the
// first edit's text as it was), only one at or before the first edit.
TEST_F(EngineRun, AnEditPastAStoppedRunResumesNoCopyThatReadTheTextBeforeIt) {
  etest::WriteFile(dir.at("doc.tex"), Pages(50));
  ASSERT_GE(Typeset("doc.tex"), 15) << Console();
  RestartTeX();  // copies through the document
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  int32_t early = PageWith("Paragraph 12.4 tells"), late = PageWith("Paragraph 45.4 tells");
  ASSERT_GE(early, 4);
  ASSERT_GE(late, early + 8) << "copies between them";
  EditLine(b, "Paragraph 12.4", "Early words. ");
  std::string console = Continue();
  ASSERT_NE(console.find("stopped after page"), std::string::npos) << console;
  EXPECT_EQ(PageWith("Early words."), early);
  EditLine(b, "Paragraph 45.4", "Late words. ");
  int32_t resumed = ResumedAfter();
  EXPECT_GE(resumed, 0);
  EXPECT_LE(resumed, early);
  EXPECT_EQ(PageWith("Early words."), early);
  EXPECT_EQ(PageWith("Late words."), late);
  ExpectTheSamePagesFromTheStart();
}

}  // namespace
