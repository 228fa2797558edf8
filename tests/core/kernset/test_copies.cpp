// Paused copies of TeX and the files they read: a file that appears, or
// changes on disk, ends a copy's hold; copies stay within a bound, end
// with the engine, and the folders of killed engines go.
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
#include "wait_until.h"

namespace {

using namespace engine_env;

// A file the document looked for in vain before a copy's page, there now:
// TeX from the start reads it, so the copy no longer holds (the one at the
// body's start, from before the look, still does).
TEST_F(EngineRun, AFileThatWasMissingAndIsThereNowIsReadByTheNextRun) {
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
TEST_F(EngineRun, AFileChangedWithItsSizeAndTimeKeptIsReadAgain) {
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

// A document that opens the checkpoints' files by their old names, or
// calls the hooks itself, in a loop: the paused copies stay within one
// bound (twice the four kept at the last pages, the one at the body's
// start and a spare), counted by process.
TEST_F(EngineRun, ADocumentCannotMakeCopiesBeyondTheBound) {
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
  wait_until([&] { return TeXProcessesUnder(tmp.path) == 0; }, 120);
}

// A folder an engine left when it was killed (its lock free) goes at the
// next engine's start; one whose engine lives (its lock held) stays, and
// so does a folder that is not an engine's.
TEST_F(EngineRun, FoldersOfKilledEnginesGoAtTheNextStart) {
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

TEST_F(EngineRun, PausedCopiesEndWithTheEngine) {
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
  wait_until([&] { return TeXProcessesUnder(tmp.path) == 0; }, 120);
  EXPECT_EQ(TeXProcessesUnder(tmp.path), 0);
}

}  // namespace
