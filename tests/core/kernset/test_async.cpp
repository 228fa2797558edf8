// The engine with TeX off the caller's thread: edits while a run
// goes on are taken up with the newest text, the pages shown stay until
// the new ones are made, and a run that loops is stopped by a newer edit.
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

// Runs begun: each serves the main file anew.
int Begun = 0;
int CountingOpenInput(TeXFile_Struct *file) {
  if (!strcmp(file->name->name, "doc.tex")) Begun++;
  return TeXOpenInput_Proc(file);
}

// Keys that come faster than TeX's runs, as on a busy machine (here TeX
// counts a while on the page): the runs are not all ended by the next key,
// so the page shows typed text while the typing goes on, and the newest
// text once it stops.
TEST_F(Async, KeysFasterThanTheRunsStillShowPagesWhileTheTypingGoesOn) {
  Open("\\documentclass{article}\n\\begin{document}\nEditHere words.\n"
       "\\count255=0 \\loop\\advance\\count255 by 1 \\ifnum\\count255<1000000 \\repeat\n\\end{document}\n");
  ASSERT_EQ(Engine_DVI->pages, 1) << Console();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  // The preamble's format and the run over it that follows go first.
  for (Deadline d; d.open() && !Engine_Busy();) {
    Engine_Poll(0);
    if (!Engine_Busy()) usleep(1000);
  }
  Engine_Wait();
  Set_Input_Procs(CountingOpenInput, TeXInput_Proc);
  const std::string before = Page(0);
  std::string typed;
  int keys = 0;
  bool shown = false;
  for (; keys < 26 && !shown; keys++) {
    std::string key(1, (char)('a' + keys));
    EditLine(b, (typed + "EditHere").c_str(), key.c_str(), (int32_t)typed.size());
    typed += key;
    // The next key comes once a run has begun with this one.
    int begun = Begun;
    for (Deadline d; d.open() && Begun == begun && Engine_Busy();) {
      Engine_Poll(0);
      if (Begun == begun) usleep(1000);
    }
    shown = Page(0) != before;
  }
  Set_Input_Procs(TeXOpenInput_Proc, TeXInput_Proc);
  EXPECT_TRUE(shown) << "no page while " << keys << " keys came";
  Engine_Wait();
  EXPECT_GE(PageWith(typed + "EditHere"), 0) << Console();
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
  // clang-format off
  struct Case {
    const char *at, *text;
    int32_t column;
    const char *shown;
    int aux;  // times the .aux is given: 0 while no label moved
  } cases[] = {
      {"\\label{late}Late", "Later ", 12, "Later Late", 0},
      {"\\label{late}Later", "\\label{new}", 0, "Later Late", 1},
  };
  // clang-format on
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
// TeX waits halfway until the host has seen a page: an engine that gives
// the pages only at the run's end shows none while it waits.
TEST_F(Async, AFirstRunsPagesReachTheHostAsTeXWritesThem) {
  std::string text = Held(Book(600), "Paragraph 300.0 ");
  FirstSight seen = OpenWhileTeXRuns("doc.tex", text);
  EXPECT_TRUE(seen.running) << "the first page came with the whole run";
  std::vector<int32_t> counts = PollUntilDone();
  counts.insert(counts.begin(), seen.pages);
  // TeX may end between two looks: the first look's count below the last
  // is the growth, however many looks lay between.
  EXPECT_LT(counts.front(), counts.back()) << "the count grew while TeX ran; TeX said:\n"
                                           << Console();
  EXPECT_LE(seen.pages, PageWith("Paragraph 300.0 tells")) << "the host saw pages TeX had not made";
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
  std::string text = Held(Pages(300), "Paragraph 150.0 ");
  FirstSight seen = OpenWhileTeXRuns("doc.tex", text);
  EXPECT_TRUE(seen.running) << "the first page came with the whole run";
  PollUntilDone();
  EXPECT_EQ(Engine_DVI->run_state, 0);
  EXPECT_NE(Page(0), seen.page) << "page 1 kept its first run's reference";
  EXPECT_EQ(OurPages(dir), LatexPages(text, "doc.tex"));
  EXPECT_EQ(TeXErrorCount, 0) << Console();
}

// An edit while the first run's pages come ends that run; the pages shown
// stay, and the edit's run typesets the newest text. TeX is held halfway
// until the edit is made.
TEST_F(Async, AnEditWhileTheFirstRunsPagesComeIsTypeset) {
  std::string text = Held(Book(600), "Paragraph 300.0 ");
  FirstSight seen = OpenWhileTeXRuns("doc.tex", text, true);
  ASSERT_TRUE(seen.running);
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  ASSERT_NE(b, nullptr);
  EditLine(b, "Paragraph 2.3", "Inserted ");
  ReleaseTeX();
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
  // clang-format off
  struct Case {
    const char *name, *tail, *said;
  } cases[] = {{"loop.tex", "\\def\\a{\\a}\\a\n", "made no progress for 1 s"},
               {"cut.tex", "\\def\\y{\n", "File ended while scanning"}};
  // clang-format on
  const char *hold = "Paragraph 150.0 ";
  std::vector<std::string> good = LatexPages(Held(Book(300), hold), "doc.tex");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.said);
    setenv("KERNSET_STALL", "1", 1);
    FirstSight seen = OpenWhileTeXRuns(c.name, Held(Book(300, c.tail), hold));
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
