// The stand-in engine with TeX off the caller's thread: edits while a run
// goes on are taken up with the newest text, the pages shown stay until
// the new ones are made, and a run that loops is stopped by a newer edit.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "standin_env.h"

namespace {

using namespace standin;

// The engine's wake-ups, counted; a waiter sleeps until the next one.
std::atomic<int> Woken{0};
std::mutex WakeLock;
std::condition_variable WakeUp;
void Wake(void) {
  {
    std::lock_guard<std::mutex> hold(WakeLock);
    Woken++;
  }
  WakeUp.notify_all();
}

// Whether the engine woke the host after the `seen` wake-ups, waiting at
// most `most`.
bool WokenAfter(int seen, std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> hold(WakeLock);
  return WakeUp.wait_for(hold, most, [&] { return Woken != seen; });
}

// How long a wait for the engine may last: a bound only for a test that
// fails, far beyond what TeX's runs take on a loaded machine.
const std::chrono::milliseconds kCeiling = std::chrono::minutes(5);

// Open until the ceiling has passed since it was made.
struct Deadline {
  std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + kCeiling;
  bool open() const { return std::chrono::steady_clock::now() < end; }
};

// Polls as the editor does until the engine has shown a page: whether a
// run still went on then (bit 2), and the page count.
struct FirstSight {
  bool running = false;
  int32_t pages = 0;
  std::string page;  // the first page's bytes
};
FirstSight PollUntilAPageShows() {
  FirstSight seen;
  EXPECT_EQ(Engine_DVI->pages, 0);
  for (Deadline d; d.open() && Engine_DVI->pages == 0;) {
    int result = Engine_Poll(0);
    if (Engine_DVI->pages > 0) {
      seen.running = (result & 2) && Engine_DVI->run_state != 0;
      seen.pages = Engine_DVI->pages;
      seen.page = Page(0);
    } else {
      usleep(1000);
    }
  }
  return seen;
}

class Async : public StandIn {
 protected:
  void SetUp() override {
    StandIn::SetUp();
    setenv("KERNSET_STALL", "60", 1);  // only an edit ends a loop quickly
    Engine_SetWaker(Wake);
    ASSERT_TRUE(Engine_Async());
  }
  void TearDown() override {
    Engine_SetWaker(nullptr);
    StandIn::TearDown();
  }
  // Polls until a run changed the pages: what the last poll answered.
  int PollUntilPagesChange() {
    int changed = 0;
    for (Deadline d; d.open() && !(changed & 1);) {
      changed = Engine_Poll(0);
      if (!(changed & 1)) usleep(1000);
    }
    return changed;
  }
  // Polls only when woken, as the editor does between events, while the
  // engine is busy; seen: the wake-ups the caller has answered.
  void PollWhenWoken(int &seen) {
    for (Deadline d; d.open() && Engine_Busy();) {
      if (!WokenAfter(seen, std::chrono::milliseconds(10))) continue;
      seen = Woken;
      Engine_Poll(0);
    }
  }
  // The document typeset afresh, polled until its first page shows.
  FirstSight OpenWhileTeXRuns(const std::string &name, const std::string &text) {
    etest::WriteFile(dir.at(name), text);
    Typeset(name);
    return PollUntilAPageShows();
  }
  // The document typeset whole: its page count.
  int32_t Open(const std::string &text) {
    etest::WriteFile(dir.at("doc.tex"), text);
    Typeset("doc.tex");
    EXPECT_TRUE(Engine_Busy()) << "the run goes on after the call";
    Engine_Wait();
    return Engine_DVI->pages;
  }
};

TEST_F(Async, EditsDuringARunAreTakenUpWithTheNewestTextAndThePagesStayMeanwhile) {
  int32_t full = Open(Pages(8));
  ASSERT_GE(full, 3) << Console();
  EXPECT_FALSE(Engine_Busy());
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  int woken = Woken;
  EditLine(b, "EditHere", "Alpha ");
  EXPECT_GT(Woken, woken) << "the host is told to poll";
  Engine_Poll(0);  // the run starts and goes on without the caller
  EXPECT_TRUE(Engine_Busy());
  EditLine(b, "Alpha", "Beta ");
  EditLine(b, "Beta", "Gamma ");
  EXPECT_EQ(Engine_DVI->pages, full) << "the last pages stay shown";
  Engine_Wait();
  EXPECT_FALSE(Engine_Busy());
  EXPECT_EQ(Engine_DVI->pages, full);
  EXPECT_GE(PageWith("Gamma Beta Alpha EditHere"), 0) << Console();
  EXPECT_EQ(PageWith("Alpha EditHere"), PageWith("Gamma Beta Alpha EditHere"));
  EXPECT_EQ(Console().find("was stopped"), std::string::npos) << "a stopped run says nothing: " << Console();
  EXPECT_EQ(TeXErrorCount, 0) << Console();
}

TEST_F(Async, ALoopKeepsTheLastPagesWithItsErrorAndANewerEditEndsIt) {
  int32_t full = Open(Pages(8));
  ASSERT_GE(full, 3) << Console();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  // A loop the next edit comments out: that edit's text is typeset.
  EditLine(b, "\\label{late}", "\\def\\a{\\a}\\a ");
  Engine_Poll(0);
  EXPECT_TRUE(Engine_Busy());
  EditLine(b, "\\def\\a", "%");
  Engine_Wait();
  EXPECT_EQ(Engine_DVI->pages, full);
  EXPECT_EQ(TeXErrorCount, 0) << Console();
  EXPECT_GE(PageWith("Paragraph 8.8 tells"), 0) << Console();
  // A loop left in place ends when it makes no progress: the pages before
  // the edit stay and its error is at its line.
  setenv("KERNSET_STALL", "1", 1);
  EditLine(b, "%\\def\\a", "\\def\\a{\\a}\\a ");
  Engine_Wait();
  EXPECT_EQ(Engine_DVI->pages, full);
  EXPECT_NE(Console().find("made no progress for 1 s"), std::string::npos) << Console();
  ASSERT_GE(TeXErrorCount, 1) << Console();
  EXPECT_EQ(TeXError[TeXErrorCount - 1].buffer, b);
}

// A run that fails after its first pages keeps every page shown, even when
// the old pages after its own cannot follow them (it loaded the italic
// font before the bold one, which now has another number): the last good
// pages stay, with its error.
TEST_F(Async, AFailedRunNeverShowsFewerPagesThanBefore) {
  int32_t full = Open("\\documentclass{article}\n\\begin{document}\nFirst page.\n\\newpage\n"
                      "Second \\textbf{bold}.\n\\newpage\nThird \\textit{italic}.\n\\newpage\n"
                      "Fourth.\n\\end{document}\n");
  ASSERT_EQ(full, 4) << Console();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  EditLine(b, "Second", "\\textit{x} ");
  EditLine(b, "Third", "\\def\\y{");  // runs to the end of the file
  Engine_Wait();
  EXPECT_EQ(Engine_DVI->pages, full) << Console();
  EXPECT_GE(PageWith("Third italic"), 0) << Console();
  EXPECT_GE(TeXErrorCount, 1) << Console();
}

// The poll that applies a document's first run leaves its pages to be
// drawn alone: the preamble's format is started at a later poll. An
// engine of its own, whose private folder holds nothing of other documents.
TEST_F(Async, ThePreamblesFormatStartsAtAPollAfterTheFirstPages) {
  etest::TempDir tmp;
  etest::WriteFile(dir.at("doc.tex"), Pages(2));
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tmp.path.c_str(), 1);
    Typeset("doc.tex");
    Engine_Wait();
    if (Engine_DVI->pages < 1) _exit(3);
    std::string folder;
    DIR *d = opendir(tmp.path.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr)
      if (!strncmp(e->d_name, "kernset-", 8)) folder = tmp.path + "/" + e->d_name;
    if (d) closedir(d);
    struct stat st;
    std::string preamble = folder + "/.kernset-fmt/.kernset-preamble.tex";
    if (folder.empty() || stat(preamble.c_str(), &st) == 0) _exit(4);
    for (Deadline d; d.open() && stat(preamble.c_str(), &st) != 0;) {
      usleep(50000);
      Engine_Poll(0);
    }
    if (stat(preamble.c_str(), &st) != 0) _exit(5);
    RestartTeX();
    Engine_Wait();
    _exit(Console().find("(preloaded format=.kfmt-") != std::string::npos ? 0 : 6);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 4) << "the format was started with the first pages";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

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
  PollWhenWoken(seen);  // the run over it, which leaves the copies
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
  PollWhenWoken(seen);  // the run over it
  ASSERT_FALSE(Engine_Busy()) << Console();
  EditLine(Find_Buffer((cwd + "doc.tex").c_str()), "EditHere", "Alpha ");
  PollWhenWoken(seen);
  EXPECT_FALSE(Engine_Busy()) << "the rest waits for a poll: " << Console();
  EXPECT_EQ(Engine_DVI->pages, full) << Console();
  EXPECT_GE(PageWith("Alpha EditHere"), 0) << Console();
  EXPECT_EQ(TeXErrorCount, 0) << Console();
}

// Output files the engine gives the host, by name.
std::map<std::string, int> Given;
int CountingOpen(TeXFile_Struct *file, int32_t position) {
  Given[file->name->name]++;
  return TeXOpenOutput_Proc(file, position);
}

// The poll that takes a run's end gives its pages; its files (each a
// buffer made and copied on the host's thread) follow at the next poll,
// and a file the host holds as it is is not given again.
TEST_F(Async, ARunsPagesComeBeforeItsFilesAndAFileTheHostHoldsIsNotGivenAgain) {
  ASSERT_GE(Open(Pages(4)), 2) << Console();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  ASSERT_NE(b, nullptr);
  Set_Output_Procs(CountingOpen, TeXOutput_Proc);
  struct Case {
    const char *at, *text;
    int32_t column;
    const char *shown;
    int aux;  // times the .aux is given: 0 while no label moved
  } cases[] = {
      {"\\label{late}Late", "Later ", 12, "Later Late", 0},
      {"\\label{late}Later", "\\label{new}", 0, "Later Late", 1},
  };
  for (const Case &c : cases) {
    Given.clear();
    EditLine(b, c.at, c.text, c.column);
    ASSERT_TRUE(PollUntilPagesChange() & 1) << c.text << Console();
    EXPECT_GE(PageWith(c.shown), 0) << c.text;
    EXPECT_EQ(Given["doc.log"], 0) << c.text << ": the pages come first";
    EXPECT_TRUE(Engine_Busy()) << c.text << ": the files are still to come";
    Engine_Wait();
    EXPECT_EQ(Given["doc.log"], 1) << c.text;
    EXPECT_EQ(Given["doc.aux"], c.aux) << c.text;
    EXPECT_FALSE(Engine_Busy());
  }
  std::string aux = etest::Text(Find_Buffer((cwd + "doc.aux").c_str()));
  EXPECT_NE(aux.find("{new}"), std::string::npos) << aux;
  Set_Output_Procs(TeXOpenOutput_Proc, TeXOutput_Proc);
}

// While keys come the files wait: the polls right after a run's pages give
// none (a key would wait behind them), a newer run's text replaces the one
// waiting, and once the typing has paused a host that polls only when woken
// gets each file once, the newest.
TEST_F(Async, FilesWaitWhileTheTypingGoesOnAndOnlyTheNewestIsGiven) {
  ASSERT_GE(Open(Pages(4)), 2) << Console();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  ASSERT_NE(b, nullptr);
  Set_Output_Procs(CountingOpen, TeXOutput_Proc);
  Given.clear();
  struct Key {
    const char *at, *text;
    int32_t column;
  } keys[] = {{"\\label{late}Late", "Later ", 12}, {"\\label{late}Later", "\\label{new}", 0}};
  for (const Key &k : keys) {
    EditLine(b, k.at, k.text, k.column);
    ASSERT_TRUE(PollUntilPagesChange() & 1) << k.text << Console();
    for (int i = 0; i < 5; i++) Engine_Poll(0);
    EXPECT_EQ(Given["doc.log"], 0) << k.text << ": given while keys come";
    EXPECT_EQ(Given["doc.aux"], 0) << k.text;
  }
  int seen = 0;  // the wake-ups for the files are still to come
  PollWhenWoken(seen);
  EXPECT_FALSE(Engine_Busy());
  EXPECT_EQ(Given["doc.log"], 1);
  EXPECT_EQ(Given["doc.aux"], 1);
  std::string aux = etest::Text(Find_Buffer((cwd + "doc.aux").c_str()));
  EXPECT_NE(aux.find("{new}"), std::string::npos) << aux;
  Set_Output_Procs(TeXOpenOutput_Proc, TeXOutput_Proc);
}

// A book of prose with no reference: its first run is its only one.
std::string Book(int proses, const std::string &tail = "") {
  std::string body;
  for (int i = 1; i <= proses; i++) body += Prose(i);
  return "\\documentclass{article}\n\\begin{document}\n" + body + tail + "\\end{document}\n";
}

// Polls until the engine is done: the page count after each poll that
// changed the record.
std::vector<int32_t> PollUntilDone() {
  std::vector<int32_t> counts;
  for (Deadline d; d.open() && Engine_Busy();) {
    if (Engine_Poll(0) & 1) counts.push_back(Engine_DVI->pages);
    usleep(1000);
  }
  return counts;
}

// A document's first run hands its pages over as TeX writes them: the
// count grows while the run goes on, in order, each page whole with its
// marks (the bytes the finished run shows), and the end shows latex's pages.
TEST_F(Async, AFirstRunsPagesReachTheHostAsTeXWritesThem) {
  std::string text = Book(600);
  FirstSight seen = OpenWhileTeXRuns("doc.tex", text);
  EXPECT_TRUE(seen.running) << "the first page came with the whole run";
  std::vector<int32_t> counts = PollUntilDone();
  counts.insert(counts.begin(), seen.pages);
  // A loaded machine may let TeX end between two looks: the first look's
  // count below the last is the growth, however many looks lay between.
  EXPECT_LT(counts.front(), counts.back()) << "the count grew while TeX ran";
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_EQ(Engine_DVI->run_state, 0);
  EXPECT_EQ(Page(0), seen.page) << "the first page came whole, with its marks";
  EXPECT_NE(Page(0).find(":0:3:doc.tex"), std::string::npos) << "a mark before the first word";
  EXPECT_EQ(OurPages(dir), LatexPages(text, "doc.tex"));
  EXPECT_EQ(TeXErrorCount, 0) << Console();
}

// A first run whose references settle in a rerun: the pages shown as TeX
// wrote them are replaced where the rerun changed them (page 1 refers to
// the last page), and the end shows latex's pages.
TEST_F(Async, ARerunReplacesTheFirstRunsPagesItChanged) {
  std::string text = Pages(300);
  FirstSight seen = OpenWhileTeXRuns("doc.tex", text);
  EXPECT_TRUE(seen.running) << "the first page came with the whole run";
  PollUntilDone();
  EXPECT_EQ(Engine_DVI->run_state, 0);
  EXPECT_NE(Page(0), seen.page) << "page 1 kept its first run's reference";
  EXPECT_EQ(OurPages(dir), LatexPages(text, "doc.tex"));
  EXPECT_EQ(TeXErrorCount, 0) << Console();
}

// An edit while the first run's pages come ends that run; the pages shown
// stay, and the edit's run typesets the newest text.
TEST_F(Async, AnEditWhileTheFirstRunsPagesComeIsTypeset) {
  std::string text = Book(600);
  FirstSight seen = OpenWhileTeXRuns("doc.tex", text);
  ASSERT_TRUE(seen.running);
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  ASSERT_NE(b, nullptr);
  EditLine(b, "Paragraph 2.3", "Inserted ");
  EXPECT_GE(Engine_DVI->pages, seen.pages) << "the pages shown stay";
  Engine_Wait();
  EXPECT_EQ(Engine_DVI->run_state, 0);
  std::string edited = text;
  edited.insert(edited.find("Paragraph 2.3"), "Inserted ");
  EXPECT_EQ(OurPages(dir), LatexPages(edited, "doc.tex"));
  EXPECT_EQ(TeXErrorCount, 0) << Console();
}

// A first run that fails after its first pages were shown: they stay, with
// its error. A loop stopped by the engine (no whole DVI) and a fatal end
// of the file (a DVI of the pages before).
TEST_F(Async, AFirstRunThatFailsAfterItsFirstPagesKeepsThem) {
  struct Case {
    const char *name, *tail, *said;
  } cases[] = {{"loop.tex", "\\def\\a{\\a}\\a\n", "made no progress for 1 s"},
               {"cut.tex", "\\def\\y{\n", "File ended while scanning"}};
  std::vector<std::string> good = LatexPages(Book(300), "doc.tex");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.said);
    setenv("KERNSET_STALL", "1", 1);
    FirstSight seen = OpenWhileTeXRuns(c.name, Book(300, c.tail));
    ASSERT_TRUE(seen.running);
    Engine_Wait();
    EXPECT_GE(Engine_DVI->pages, seen.pages);
    EXPECT_EQ(Engine_DVI->run_state, 0);
    EXPECT_EQ(Page(0), seen.page);
    EXPECT_NE(Console().find(c.said), std::string::npos) << Console();
    EXPECT_GE(TeXErrorCount, 1) << Console();
    std::vector<std::string> ours = OurPages(dir);
    ASSERT_LE(ours.size(), good.size());
    ours.pop_back();  // the last may hold what a failed run did not finish
    EXPECT_EQ(ours, std::vector<std::string>(good.begin(), good.begin() + (long)ours.size()));
  }
}

}  // namespace
