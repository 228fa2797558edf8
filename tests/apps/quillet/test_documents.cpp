// The editor program on documents as people write them and as they may
// be made to harm it: a table of contents, a running head set in the
// preamble, a FIFO beside the document, a run writing thousands of files
// or files larger than a buffer holds; and the programs' start.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fifo_guard.h"
#include "message_ring.h"
#include "program_env.h"
#include "quillet_test.h"
#include "window_manager.h"

namespace {

using namespace prog;

bool have_latex() { return system("command -v latex > /dev/null 2>&1") == 0; }

std::string home_file(const std::string &name) { return std::string(getenv("HOME")) + "/" + name; }

// How many times the text stands in the file.
int count_in(const std::string &path, const std::string &text) {
  std::string all = read_file(path);
  int n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) n++;
  return n;
}

// Waits until the file holds the text `times` times; false after the seconds.
bool wait_count(const std::string &path, const std::string &text, int times, int seconds) {
  return wait_until([&] { return count_in(path, text) >= times; }, seconds);
}

// The number after the last `mark` in the file, or -1.
int last_number_after(const std::string &path, const std::string &mark) {
  std::string all = read_file(path);
  size_t at = all.rfind(mark);
  return at == std::string::npos ? -1 : atoi(all.c_str() + at + mark.size());
}

// An editor started on a document with the engine's trace on its standard
// error, its frame shown: its window id, "" when it did not show.
struct Editor {
  pid_t pid = -1;
  std::string log, err, window;
  Editor(const std::string &name, const std::vector<std::string> &args,
         const std::string &folder = "") {
    log = home_file("events-" + name + ".log");
    err = home_file(name + "-stderr.log");
    setenv("TILVEX_TRACE", "1", 1);
    pid = start_editor(log, args, folder, false, err);
    unsetenv("TILVEX_TRACE");
    if (pid > 0 && wait_for(log, "UpdateVolatileOptions", 120)) window = frame_window(pid, 30);
  }
  ~Editor() {
    if (pid > 0) stop_editor(pid);
  }
};

// A report: a preface and its table of contents on the first pages, a
// section a page with references across the document, the last words on
// the last page. Its contents run over several pages.
std::string Report(int sections) {
  std::string text =
      "\\documentclass{article}\n\\begin{document}\n\\pagenumbering{roman}\n"
      "Preface words come first.\n\n\\tableofcontents\n\\newpage\n\\pagenumbering{arabic}\n";
  for (int s = 1; s <= sections; s++) {
    std::string n = std::to_string(s), other = std::to_string(s % sections + 1);
    text += "\\section{Part " + n + "}\\label{sec:" + n + "}\nParagraph " + n +
            " refers to Section~\\ref{sec:" + other + "} on page~\\pageref{sec:" + other +
            "}.\n\\newpage\n";
  }
  return text + "Last words here.\n\\end{document}\n";
}

// A key typed into the preface (page 1, before the table of contents),
// then keys on the last page: each resumes a paused copy of TeX near the
// last page, not one at the body's start.
TEST(Documents, AfterAnEditOnPageOneKeysOnTheLastPageResumeACopyNearIt) {
  if (!have_latex()) GTEST_SKIP() << "latex is not installed";
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
  qtest::TempDir t;
  std::ofstream(t / "report.tex") << Report(120);
  Editor e("report", {t / "report.tex"});
  ASSERT_FALSE(e.window.empty()) << read_file(e.log);
  // The run over the preamble's format leaves the copies.
  ASSERT_TRUE(wait_for(e.err, "collect: prime 1", 300)) << read_file(e.err);
  int pages = last_number_after(e.err, "work ends: ");
  ASSERT_GE(pages, 120);
  int collected = count_in(e.err, "collect:");
  // The preface's line, fourth of the file: a key at its end. Its run
  // stops after page 2, then the rest follows.
  keys(e.window, "ctrl+Home Down Down Down End x");
  ASSERT_TRUE(wait_count(e.err, "collect:", collected + 2, 300)) << read_file(e.err);
  int checked = count_in(e.err, "copies checked:");
  // The last words, two lines above the buffer's empty last line.
  keys(e.window, "ctrl+End Up Up End y");
  ASSERT_TRUE(wait_count(e.err, "copies checked:", checked + 1, 300)) << read_file(e.err);
  int resumed = last_number_after(e.err, "resuming at page ");
  EXPECT_GE(resumed, pages - 4) << read_file(e.err);
}

// A running head set in the preamble is on the pages the editor shows, as
// latex prints it: the same document with the head set at the body's
// start (the same characters, the same pages by latex) looks the same.
TEST(Documents, ARunningHeadSetInThePreambleShowsOnThePage) {
  if (!have_latex()) GTEST_SKIP() << "latex is not installed";
  qtest::TempDir t;
  const std::string head =
                        "\\pagestyle{myheadings}\\markboth{Running Head Here}{Running Head Here}\n",
                    start = "\\begin{document}\n";
  std::string body;
  for (int i = 0; i < 6; i++)
    body += "A few words of the page, set as latex sets them, under its running head.\n\n";
  body += "\\end{document}\n";
  for (const char *folder : {"preamble", "body"}) ASSERT_EQ(mkdir((t / folder).c_str(), 0700), 0);
  std::ofstream(t / "preamble/head.tex") << "\\documentclass{article}\n"
                                         << head << start << body;
  std::ofstream(t / "body/head.tex") << "\\documentclass{article}\n"
                                     << start << head << body;
  std::vector<wxImage> shots;
  for (const char *folder : {"preamble", "body"}) {
    SCOPED_TRACE(folder);
    Editor e(std::string("head-") + folder, {t / (std::string(folder) + "/head.tex")});
    ASSERT_GT(e.pid, 0);
    // The pages of the run over the preamble's format.
    ASSERT_TRUE(wait_for(e.err, "collect: prime 1", 300)) << read_file(e.err);
    shots.push_back(settled_page(home_file(std::string("head-") + folder + ".png"), 120));
    ASSERT_TRUE(shots.back().IsOk());
  }
  EXPECT_TRUE(same_ink(shots[0], shots[1]))
      << dark_on_page(shots[0]) << " against " << dark_on_page(shots[1]) << " dark pixels";
}

// A FIFO beside the document in place of a file it reads holds no run:
// TeX finds no such file at once (the console says which it refused).
TEST(Documents, AFifoBesideTheDocumentHoldsNoRun) {
  if (!have_latex()) GTEST_SKIP() << "latex is not installed";
  qtest::TempDir t;
  FifoGuard fifo(t / "pipe.tex", 120);
  ASSERT_TRUE(fifo.made());
  std::ofstream(t / "reads.tex")
      << "\\documentclass{article}\n\\begin{document}\nBefore.\n\\input{pipe}\n"
         "After.\n\\end{document}\n";
  Editor e("fifo", {t / "reads.tex"});
  ASSERT_GT(e.pid, 0);
  // LaTeX's own end for a file not found, on the line of the \input.
  EXPECT_TRUE(wait_for(e.log, "(line 4 of reads.tex)", 90)) << read_file(e.log);
  EXPECT_TRUE(wait_for(e.err, "collected", 90)) << read_file(e.err);
  EXPECT_FALSE(fifo.held());
}

// A document writing `files` files of `lines` lines each, named
// stem0.txt, stem1.txt, ... (plain TeX's loops, the inner one braced).
std::string Writes(const std::string &stem, int files, int lines) {
  return "{\\count1=0 \\loop\\immediate\\openout\\out=" + stem +
         "\\the\\count1.txt\\relax\n"
         " {\\count255=0 \\loop\\immediate\\write\\out{x}\\advance\\count255 1 \\ifnum\\count255<" +
         std::to_string(lines) +
         " \\repeat}\\immediate\\closeout\\out\n"
         " \\advance\\count1 1 \\ifnum\\count1<" +
         std::to_string(files) + " \\repeat}\n";
}

// The number in the newest ring message holding the text (after it), -1.
int ring_number(const std::string &text) {
  const char *texts[1024];
  int n = KRVGetMessages(texts, 1024), found = -1;
  for (int i = 0; i < n; i++) {
    const char *at = texts[i] ? strstr(texts[i], text.c_str()) : nullptr;
    if (at) found = atoi(at + text.size());
  }
  return found;
}

// Files a run writes past what the editor loads from a run (three longer
// than an edit buffer holds, sixty that together cost more than a run's
// share of memory) are listed, not loaded, and told once in the messages:
// no box opens for them, and those within the bound are loaded.
TEST(Documents, OutputsPastWhatARunLoadsAreListedNotLoaded) {
  if (!have_latex()) GTEST_SKIP() << "latex is not installed";
  qtest::TempDir t;
  std::ofstream(t / "many.tex")
      << "\\documentclass{article}\n\\newwrite\\out\n\\begin{document}\nWords.\n"
      << Writes("long", 3, 270000) << Writes("part", 60, 50000) << "\\end{document}\n";
  Editor e("outputs", {t / "many.tex"});
  ASSERT_FALSE(e.window.empty()) << read_file(e.log);
  std::set<std::string> windows = windows_shown(e.pid);
  const std::string notice = "Kernset: not loaded, ";
  int left = -1;
  ASSERT_TRUE(wait_until([&] { return (left = ring_number(notice)) > 0; }, 300))
      << read_file(e.err);
  EXPECT_GT(left, 3) << "the long files and some of the others";
  EXPECT_LT(left, 63) << "some are loaded";
  // Those within the bound are loaded, one after another.
  int loaded = 63 - left;
  EXPECT_TRUE(wait_count(e.err, "delivered part", loaded, 300)) << read_file(e.err);
  EXPECT_EQ(count_in(e.err, "delivered long"), 0);
  EXPECT_EQ(windows_shown(e.pid), windows) << "a box opened";
}

// A run writing five thousand files keeps the window taking keys, and the
// end asked for (SIGTERM) keeps the unsaved text in its recovery copy at
// once.
TEST(Documents, ThousandsOfOutputsHoldNoKeyNorTheEnd) {
  if (!have_latex()) GTEST_SKIP() << "latex is not installed";
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
  qtest::TempDir t;
  std::ofstream(t / "thousands.tex")
      << "\\documentclass{article}\n\\newwrite\\out\n\\begin{document}\nWords.\n"
      << Writes("note", 5000, 1) << "\\end{document}\n";
  Editor e("thousands", {t / "thousands.tex"});
  ASSERT_FALSE(e.window.empty()) << read_file(e.log);
  ASSERT_TRUE(wait_for(e.err, "collected", 300)) << read_file(e.err);
  // The files reach the editor now; a key reaches the source meanwhile.
  keys(e.window, "ctrl+End z");
  EXPECT_TRUE(wait_for(e.log, "UniChar 122\n", 60)) << read_file(e.log);
  // The recovery copy first, at once; the engine's folder of thousands of
  // files then goes before the program ends.
  kill(e.pid, SIGTERM);
  std::string kept = t / "thousands.tex-AutoSave";
  EXPECT_TRUE(wait_until([&] { return read_file(kept).find('z') != std::string::npos; }, 10))
      << "the end was not taken";
  EXPECT_GE(ended(e.pid, 120), 0);
  e.pid = -1;
}

// The start of the editor and of the source editor reads the environment
// on no thread while the toolkit's start writes it (the accessibility
// bridge on, as on a desktop): fontconfig's start, on a thread of its own,
// begins once the toolkit has started, and nothing writes the environment
// while it runs.
TEST(Documents, TheProgramsStartReadsNoEnvironmentWhileTheToolkitWritesIt) {
  qtest::TempDir t;
  std::ofstream(t / "plain.tex") << "Words.\n";
  for (const char *program : {"quillet", "codrel"}) {
    SCOPED_TRACE(program);
    std::string watch = home_file(std::string("env-watch-") + program + ".log"),
                log = home_file("events-env.log");
    unlink(watch.c_str());
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("LD_PRELOAD", ENV_WATCH_LIBRARY, 1);
    setenv("ENV_WATCH_LOG", watch.c_str(), 1);
    setenv("ASAN_OPTIONS", (asan + ":verify_asan_link_order=0").c_str(), 1);
    const char *bridge = getenv("NO_AT_BRIDGE");
    std::string kept = bridge ? bridge : "";
    unsetenv("NO_AT_BRIDGE");
    pid_t pid = start_editor(log, {t / "plain.tex"}, "", false, "", program);
    unsetenv("LD_PRELOAD");
    unsetenv("ENV_WATCH_LOG");
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    if (bridge) setenv("NO_AT_BRIDGE", kept.c_str(), 1);
    ASSERT_GT(pid, 0);
    bool shown = wait_until([&] { return !windows_shown(pid).empty() || ended(pid, 0) >= 0; }, 120);
    bool lives = ended(pid, 0) < 0;
    if (lives) stop_editor(pid);
    EXPECT_TRUE(shown && lives) << "the program started";
    EXPECT_EQ(read_file(watch), "");
  }
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
