// The engine off the caller's thread and its paused copies: once
// the preamble's format is made a run leaves them, woken without a poll,
// and edits on the last pages resume one, also while keys supersede runs.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "async_env.h"

namespace {

using namespace engine_env;

// Once the preamble's format is made, a run over it leaves paused copies
// of TeX while nothing is typed: the first edit on the last page resumes
// one instead of typesetting the whole document again.
TEST_F(Async, TheFirstEditAfterTheFormatResumesAPausedCopy) {
  ASSERT_GE(Open(Pages(12)), 5) << Console();
  std::string first = Console();
  bool ran = false;  // the run over the format, which goes on beside the caller
  for (Deadline d; d.open() && !(ran && !Engine_Busy());) {
    usleep(50000);
    Engine_Poll(0);
    ran = ran || Engine_Busy();
  }
  ASSERT_TRUE(ran) << Console();
  EXPECT_EQ(Console(), first) << "a run that changed no page says nothing";
  EditLine(Find_Buffer((cwd + "doc.tex").c_str()), "\\label{late}", "Late words. ");
  Engine_Wait();
  EXPECT_NE(Console().find("resumed TeX after page"), std::string::npos) << Console();
  EXPECT_GE(PageWith("Late words."), 0) << Console();
  EXPECT_EQ(TeXErrorCount, 0) << Console();
}

// That run starts when the format is due, also when nothing else has the
// host poll: the engine wakes it. An edit on the last pages while the run
// goes on waits for its copies and resumes one: stopping the run would
// have the edit typeset the whole document again.
TEST_F(Async, TheRunForTheCopiesWakesTheHostAndAnEditOnTheLastPagesDuringItResumesOneOfThem) {
  ASSERT_GE(Open(Pages(12)), 5) << Console();
  int woken = Woken;
  WokenAfter(woken, kCeiling);
  ASSERT_GT(Woken, woken) << "the host was not woken for the format";
  Engine_Poll(0);
  ASSERT_TRUE(Engine_Busy()) << "the run over the format goes on";
  EditLine(Find_Buffer((cwd + "doc.tex").c_str()), "\\label{late}", "Late words. ");
  Engine_Wait();
  const char *mark = "resumed TeX after page ";
  size_t at = Console().find(mark);
  ASSERT_NE(at, std::string::npos) << Console();
  EXPECT_GT(atoi(Console().c_str() + at + strlen(mark)), 0) << "a copy at the last pages: " << Console();
  EXPECT_GE(PageWith("Late words."), 0) << Console();
  EXPECT_EQ(TeXErrorCount, 0) << Console();
}

// Keys faster than TeX: each key's run is superseded by the next before it
// gets far. None of them may use up the paused copies: the last key's run
// still resumes one, on the first page the copy at the body's start, on
// the last page one of the copies there.
TEST_F(Async, KeysThatSupersedeEachOtherLeaveThePausedCopiesForTheNext) {
  int32_t full = Open(Pages(12));
  ASSERT_GE(full, 5) << Console();
  for (Deadline d; d.open() && !Engine_Busy();) {  // the run for the copies, once the format is made
    usleep(50000);
    Engine_Poll(0);
  }
  Engine_Wait();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  struct Case {
    const char *what, *line;
    bool last_pages;
  } cases[] = {{"the first page", "Paragraph 1.0", false}, {"the last page", "\\label{late}", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = c.line;
    for (int key = 0; key < 6; key++) {
      std::string text = "Key" + std::string(1, (char)('A' + key)) + " ";
      EditLine(b, line.c_str(), text.c_str());
      line = text;
      Engine_Poll(0);  // its run starts; the next key supersedes it
    }
    std::string console;
    for (Deadline d; d.open();) {
      if (Engine_Poll(0) & 1) {
        console = Console();
        break;
      }
      usleep(1000);
    }
    const char *mark = "resumed TeX after page ";
    size_t at = console.find(mark);
    ASSERT_NE(at, std::string::npos) << "the last key's run started TeX anew: " << console;
    EXPECT_EQ(atoi(console.c_str() + at + strlen(mark)) > 0, c.last_pages) << console;
    Engine_Wait();
    EXPECT_GE(PageWith("KeyF KeyE KeyD KeyC KeyB KeyA"), 0) << Console();
    EXPECT_EQ(TeXErrorCount, 0) << Console();
  }
}

// An edit on the first page, then at once one on the last page: the run
// that takes both up goes on to the edit on the last page (stopping after
// page 3 it would show nothing there, and the rest after it would), and
// as it passes the last pages it leaves paused copies there again, so
// that the next edit there resumes one of them.
TEST_F(Async, AnEditOnTheLastPageAfterOneOnTheFirstStopsAfterItsOwnPage) {
  int32_t full = Open(Pages(40));
  ASSERT_GE(full, 15) << Console();
  int seen = Woken;
  WokenAfter(seen, kCeiling);  // the format is due
  PollWhenWoken(seen);         // the run over it, which leaves the copies
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  EditLine(b, "Paragraph 1.0", "First. ");
  Engine_Poll(0);  // its run starts; the next edit comes while it goes on
  EditLine(b, "\\label{late}", "Late. ");
  std::string consoles;
  for (Deadline d; d.open() && Engine_Busy();) {
    if (!WokenAfter(seen, std::chrono::milliseconds(10))) continue;
    seen = Woken;
    if (Engine_Poll(0) & 1) consoles += Console();
  }
  ASSERT_FALSE(Engine_Busy());
  EXPECT_EQ(consoles.find("stopped after page 2,"), std::string::npos) << consoles;
  EXPECT_GE(PageWith("First. Paragraph 1.0"), 0) << Console();
  EXPECT_GE(PageWith("Late."), full - 2) << Console();
  EditLine(b, "Late.", "Later. ");
  PollWhenWoken(seen);
  const char *mark = "resumed TeX after page ";
  size_t at = Console().find(mark);
  ASSERT_NE(at, std::string::npos) << Console();
  EXPECT_GE(atoi(Console().c_str() + at + strlen(mark)), full - 4) << Console();
  EXPECT_GE(PageWith("Later. Late."), full - 2) << Console();
  EXPECT_EQ(TeXErrorCount, 0) << Console();
}

// A host that polls only when woken, as the editor does between events,
// sees the whole document after a run that stopped at the changed page:
// the rest follows without a poll of its own.
TEST_F(Async, AHostThatPollsOnlyWhenWokenGetsTheRestAfterAStoppedRun) {
  int32_t full = Open(Pages(12));
  ASSERT_GE(full, 5) << Console();
  int seen = Woken;
  WokenAfter(seen, kCeiling);  // the format is due
  PollWhenWoken(seen);         // the run over it
  ASSERT_FALSE(Engine_Busy()) << Console();
  EditLine(Find_Buffer((cwd + "doc.tex").c_str()), "EditHere", "Alpha ");
  PollWhenWoken(seen);
  EXPECT_FALSE(Engine_Busy()) << "the rest waits for a poll: " << Console();
  EXPECT_EQ(Engine_DVI->pages, full) << Console();
  EXPECT_GE(PageWith("Alpha EditHere"), 0) << Console();
  EXPECT_EQ(TeXErrorCount, 0) << Console();
}

}  // namespace
