// Paused copies of TeX: an edit on the last pages resumes the latest copy
// that still holds, one before them the copy at the body's start, and
// either makes the pages TeX makes from the start; copies end with the
// engine.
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

#include "standin_env.h"

namespace {

using namespace standin;

// Continues the run after an edit; the page after which its first run
// resumed a paused copy of TeX (0: the body's start), or -1.
int32_t ResumedAfter() {
  std::string console, first;
  for (int i = 0; i < 4 && (i == 0 || Engine_DVI->run_state); i++) {
    console += Continue();
    if (i == 0) first = console;
  }
  EXPECT_EQ(Engine_DVI->run_state, 0);
  EXPECT_EQ(TeXErrorCount, 0) << console;
  const char *mark = "resumed TeX after page ";
  size_t at = first.find(mark);
  return at == std::string::npos ? -1 : atoi(first.c_str() + at + strlen(mark));
}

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

TEST_F(StandIn, AnEditOnALastPageResumesAPausedCopyOfTeXAndMakesTheSamePages) {
  etest::WriteFile(dir.at("doc.tex"), Pages(20));
  int32_t full = Typeset("doc.tex");
  ASSERT_GE(full, 8) << Console();
  RestartTeX();  // the preamble's format is made beside the first run; this run leaves copies
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  struct Case {
    const char *what, *line, *text;
    bool resumed;
  } cases[] = {
      {"the last page", "\\label{late}", "Late words. ", true},
      {"the last page again", "Late words.", "More late words. ", true},
  };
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
TEST_F(StandIn, AnEditOnTheFirstPagesResumesTheCopyAtTheBodysStart) {
  etest::WriteFile(dir.at("doc.tex"), Pages(12));
  ASSERT_GE(Typeset("doc.tex"), 5) << Console();
  RestartTeX();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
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
TEST_F(StandIn, KeysInARowOnTheFirstPageResumeTheCopyAtTheBodysStart) {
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

// A file the document looked for in vain before a copy's page, there now:
// TeX from the start reads it, so the copy no longer holds (the one at the
// body's start, from before the look, still does).
TEST_F(StandIn, AFileThatWasMissingAndIsThereNowIsReadByTheNextRun) {
  std::string doc = Pages(12);
  doc.insert(doc.find("Paragraph 1.3"), "\\IfFileExists{extra.tex}{\\input{extra}}{No extra. }\n");
  etest::WriteFile(dir.at("doc.tex"), doc);
  ASSERT_GE(Typeset("doc.tex"), 5) << Console();
  RestartTeX();
  EXPECT_NE(PageWith("No extra."), -1);
  etest::WriteFile(dir.at("extra.tex"), "Extra words.\n");
  EditLine(Find_Buffer((cwd + "doc.tex").c_str()), "\\label{late}", "Late words. ");
  EXPECT_LE(ResumedAfter(), 0);
  EXPECT_NE(PageWith("Extra words."), -1);
  EXPECT_EQ(PageWith("No extra."), -1);
}

// A file the body reads from the document's folder (a style file, which the
// host never serves) changed on disk with its size and modification time
// as they were: a copy that read it no longer holds, also when an earlier
// check found the file unchanged for a while.
TEST_F(StandIn, AFileChangedWithItsSizeAndTimeKeptIsReadAgain) {
  std::string doc = Pages(12);
  doc.insert(doc.find("Paragraph 6.0"), "\\input{late.sty}\n");
  std::string style = dir.at("late.sty");
  etest::WriteFile(style, "Style words AAAA.\n");
  struct timespec written;
  clock_gettime(CLOCK_REALTIME, &written);
  etest::WriteFile(dir.at("doc.tex"), doc);
  ASSERT_GE(Typeset("doc.tex"), 5) << Console();
  RestartTeX();
  // Unchanged for seconds before the next check looks at it.
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec > written.tv_sec + 4) break;
    usleep(100000);
  }
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  EditLine(b, "\\label{late}", "Late words. ");
  EXPECT_GT(ResumedAfter(), 0);
  EXPECT_NE(PageWith("Style words AAAA."), -1);
  struct stat st;
  ASSERT_EQ(stat(style.c_str(), &st), 0);
  etest::WriteFile(style, "Style words BBBB.\n");
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, style.c_str(), times, 0), 0);
  EditLine(b, "Late words.", "Later words. ");
  ResumedAfter();
  EXPECT_NE(PageWith("Style words BBBB."), -1) << Console();
  EXPECT_EQ(PageWith("Style words AAAA."), -1);
}

TEST_F(StandIn, EditsInARowOnTheLastPageResumeAtTheSamePage) {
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

// Keys on a page in the middle: the first key's run leaves copies at the
// page it typesets, and the keys after it resume one of them, at or before
// the edited page, not the copy at the body's start.
TEST_F(StandIn, EditsInARowOnAMiddlePageResumeACopyNearThem) {
  etest::WriteFile(dir.at("doc.tex"), Pages(40));
  ASSERT_GE(Typeset("doc.tex"), 15) << Console();
  RestartTeX();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  const char *line = "Paragraph 20.4";
  int32_t page = PageWith("Paragraph 20.4 tells");
  ASSERT_GE(page, 6);
  ASSERT_LT(page, Engine_DVI->pages - 4) << "the copies at the last pages are after it";
  for (const char *text : {"One. ", "Two. ", "Three. "}) {
    SCOPED_TRACE(text);
    EditLine(b, line, text);
    int32_t resumed = ResumedAfter();
    if (line != std::string("Paragraph 20.4")) {
      EXPECT_GT(resumed, 0);
      EXPECT_LE(resumed, page);
    }
    line = text;
    EXPECT_EQ(PageWith(text), page);
  }
  ExpectTheSamePagesFromTheStart();
}

// A document that opens the checkpoints' files by their old names, or
// calls the hooks itself, in a loop: the paused copies stay within one
// bound (twice the four kept at the last pages, the one at the body's
// start and a spare), counted by process.
TEST_F(StandIn, ADocumentCannotMakeCopiesBeyondTheBound) {
  etest::TempDir tmp;
  std::string doc = Pages(6);
  doc.insert(doc.find("\\end{document}"),
             "\\newcount\\Loops \\newread\\In\n"
             "\\loop \\openin\\In=./.kernset-ckpt0 \\closein\\In \\openin\\In=./.kernset-ckpt \\closein\\In\n"
             " \\KernsetCheckpoint0\\KernsetCheckpoint{}\\advance\\Loops 1 \\ifnum\\Loops<40 \\repeat\n");
  etest::WriteFile(dir.at("doc.tex"), doc);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tmp.path.c_str(), 1);
    Typeset("doc.tex");
    RestartTeX();  // from the preamble's format, with the checkpoints
    _exit(std::min(TeXProcessesUnder(tmp.path), 255));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_GT(WEXITSTATUS(status), 0) << "no copies were made";
  EXPECT_LE(WEXITSTATUS(status), 2 * 4 + 2);
  for (int i = 0; i < 100 && TeXProcessesUnder(tmp.path) > 0; i++) usleep(50000);
}

// A folder an engine left when it was killed (its lock free) goes at the
// next engine's start; one whose engine lives (its lock held) stays, and
// so does a folder that is not an engine's.
TEST_F(StandIn, FoldersOfKilledEnginesGoAtTheNextStart) {
  etest::TempDir tmp;
  etest::WriteFile(dir.at("doc.tex"), "\\documentclass{article}\\begin{document}Words.\\end{document}\n");
  std::string left = tmp.path + "/kernset-left", live = tmp.path + "/kernset-live", other = tmp.path + "/kernset-other";
  for (const std::string &folder : {left, live, other}) ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  etest::WriteFile(left + "/.kernset-owner", "");
  etest::WriteFile(left + "/doc.aux", "left\n");
  etest::WriteFile(live + "/.kernset-owner", "");
  etest::WriteFile(other + "/file", "");
  int held = open((live + "/.kernset-owner").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tmp.path.c_str(), 1);
    Typeset("doc.tex");
    _exit(Engine_DVI->pages == 1 ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(held);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat st;
  EXPECT_NE(stat(left.c_str(), &st), 0);
  EXPECT_EQ(stat(live.c_str(), &st), 0);
  EXPECT_EQ(stat(other.c_str(), &st), 0);
}

TEST_F(StandIn, PausedCopiesEndWithTheEngine) {
  etest::TempDir tmp;
  etest::WriteFile(dir.at("doc.tex"), Pages(6));
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tmp.path.c_str(), 1);
    Typeset("doc.tex");
    RestartTeX();  // from the preamble's format: copies wait at the last pages
    _exit(TeXProcessesUnder(tmp.path) > 0 ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "no copies were made";
  // They see the engine's pipe close and end.
  for (int i = 0; i < 100 && TeXProcessesUnder(tmp.path) > 0; i++) usleep(50000);
  EXPECT_EQ(TeXProcessesUnder(tmp.path), 0);
}

}  // namespace
