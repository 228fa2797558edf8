// The engine's runs after edits, on documents Debian's LaTeX
// makes: files the document reads, references and contents that settle as
// latex settles them, runs that loop, are stopped or end too early.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dvi_scan.h"
#include "engine_env.h"

namespace {

using namespace engine_env;

// The marks of every page the engine holds.
std::vector<DVISourceMark> Marks() {
  std::string bytes = WholeDVI();
  std::vector<DVISourceMark> marks;
  for (int32_t p = 0; p < Engine_DVI->pages; p++)
    DVI_PageSources((const uint8_t *)bytes.data(), (size_t)Engine_DVI->page_offsets[p],
                    (size_t)Engine_DVI->page_offsets[p + 1], &marks);
  return marks;
}

TEST_F(EngineRun, FilesTheDocumentReadsAreNamedAsItNamesThemAndTheirChangesReachThePages) {
  etest::WriteFile(dir.at("mine.sty"), "\\newcommand\\mine{Macro text one.}\n");
  std::string part;
  for (int i = 0; i < 80; i++) part += "Part line " + std::to_string(i) + " of the included file, set with care.\n\n";
  part += "PartEdit here.\n";
  etest::WriteFile(dir.at("part.tex"), part);
  etest::WriteFile(dir.at("main.tex"), "\\documentclass{article}\n\\usepackage{mine}\n\\begin{document}\n"
                                       "\\mine\n\n" +
                                           Prose(1) + "\\input{part}\n" + Prose(2) + "\\end{document}\n");
  int32_t full = Typeset("main.tex");
  ASSERT_GE(full, 3) << Console();
  // Marks name the files as the document does, never the private copies.
  bool main_named = false, part_named = false;
  for (const DVISourceMark &m : Marks()) {
    EXPECT_EQ(m.file.find('/'), std::string::npos) << m.file;
    main_named |= m.file == "main.tex";
    part_named |= m.file == "part.tex";
  }
  EXPECT_TRUE(main_named);
  EXPECT_TRUE(part_named);
  // An edit in the included file's buffer reaches its page; the pages
  // before it stay as they were.
  _BUFFER *b = Find_Buffer((cwd + "part.tex").c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->texname, std::string("part.tex"));
  int32_t page = PageWith("PartEdit here.");
  ASSERT_GE(page, 1);
  std::vector<std::string> before;
  for (int32_t p = 0; p < page; p++) before.push_back(Page(p));
  EditLine(b, "PartEdit", "Edited part words. ");
  EXPECT_EQ(Engine_DVI->pages, page);
  Settle();
  ASSERT_EQ(Engine_DVI->pages, full);
  EXPECT_EQ(PageWith("Edited part words. PartEdit here."), page);
  for (int32_t p = 0; p < page; p++) EXPECT_TRUE(Page(p) == before[(size_t)p]) << p;
  // A macro file of the preamble changed on disk: with the next edit (on
  // the last page) every page that shows it is typeset again, the host's
  // count first falling to the first of them.
  etest::WriteFile(dir.at("mine.sty"), "\\newcommand\\mine{Macro text two.}\n");
  EditLine(Find_Buffer((cwd + "main.tex").c_str()), "\\end{document}", "Last words. ");
  EXPECT_EQ(Settle(), 0);
  EXPECT_EQ(Engine_DVI->pages, full);
  EXPECT_EQ(PageWith("Macro text two."), 0);
  EXPECT_NE(PageWith("Last words."), -1);
}

const char *const kSections[] = {"Alpha", "Beta", "Gamma", "Last"};

std::string Sectioned() {
  std::string d = "\\documentclass{article}\n\\begin{document}\n\\tableofcontents\n\n"
                  "See Section~\\ref{s:Last} on page~\\pageref{s:Last}.\n\n";
  for (int s = 0; s < 4; s++) {
    d += std::string("\\section{") + kSections[s] + "}\\label{s:" + kSections[s] + "}\n" + Prose(s) + Prose(s + 10);
  }
  return d + "\\end{document}\n";
}

TEST_F(EngineRun, ReferencesAndContentsSettleAfterAnInsertedSectionAsLatexSettlesThem) {
  if (run_command("command -v latex").out.empty()) GTEST_SKIP() << "latex is not installed";
  etest::WriteFile(dir.at("doc.tex"), Sectioned());
  ASSERT_GE(Typeset("doc.tex"), 4) << Console();
  EXPECT_EQ(OurPages(dir), LatexPages(Sectioned()));
  // The section goes in where the document's second section ends.
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  int32_t at = 0;
  while (at < b->lines && !(buf_line(b, at)->length > 9 && !memcmp(buf_line(b, at)->text, "\\section{Gamma}", 15))) at++;
  ASSERT_LT(at, b->lines);
  int32_t el, ec;
  const char *section = "\\section{Inserted}\\label{s:ins}\nInserted text, after Section~\\ref{s:Beta}.\n";
  buf_insert(b, at, 0, (const uint8_t *)section, (int32_t)strlen(section), &el, &ec);
  b->minline = at;
  InvalidateBuffer(b);
  int32_t kept = Engine_DVI->pages;
  EXPECT_GE(kept, 1);
  // The pages before the new section change too (the contents, the
  // reference to the last section): the count falls to the first of them.
  EXPECT_EQ(Settle(), 0);
  EXPECT_EQ(Engine_DVI->run_state, 0);
  std::vector<std::string> ours = OurPages(dir), theirs = LatexPages(etest::Text(b));
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t p = 0; p < ours.size(); p++) EXPECT_EQ(ours[p], theirs[p]) << "page " << p;
  EXPECT_NE(ours[0].find("Inserted"), std::string::npos) << ours[0];  // in the contents
}

TEST_F(EngineRun, ALoopAddedLateIsStoppedAndThePagesBeforeItStay) {
  etest::WriteFile(dir.at("doc.tex"), Pages(8));
  int32_t full = Typeset("doc.tex");
  ASSERT_GE(full, 3) << Console();
  setenv("KERNSET_STALL", "1", 1);  // after the first run: loading LaTeX shows nothing for a while
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  EditLine(b, "\\label{late}", "\\def\\a{\\a}\\a ");
  int32_t kept = Engine_DVI->pages;
  ASSERT_GE(kept, 1);
  // Soon: within 15 s of TeX's processor time, however loaded the machine.
  setenv("KERNSET_TIMEOUT", "15", 1);
  std::string console = Continue();
  EXPECT_EQ(console.find(" longer than "), std::string::npos) << console;
  EXPECT_NE(console.find("made no progress for 1 s"), std::string::npos) << console;
  EXPECT_EQ(Engine_DVI->pages, kept);
  EXPECT_EQ(Engine_DVI->run_state, 0);
  ASSERT_GE(TeXErrorCount, 1) << console;
  EXPECT_EQ(TeXError[TeXErrorCount - 1].buffer, b);
  int32_t loop = 0;
  while (loop < b->lines && (buf_line(b, loop)->length < 6 || memcmp(buf_line(b, loop)->text, "\\def\\a", 6) != 0))
    loop++;
  EXPECT_EQ(TeXError[TeXErrorCount - 1].line, buf_computeline(b, loop) + 1);  // logical lines
}

// The size of the terminal file of the TeX this process started, or 0.
off_t TerminalOfTeX() {
  off_t size = 0;
  DIR *d = opendir("/proc");
  std::string parent = std::to_string((int)getpid());
  while (struct dirent *e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string stat = etest::ReadFile(std::string("/proc/") + e->d_name + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(pdftex)") == std::string::npos) continue;
    if (strtol(stat.c_str() + close + 4, nullptr, 10) != getpid()) continue;  // its parent
    struct stat st;
    if (::stat((std::string("/proc/") + e->d_name + "/fd/1").c_str(), &st) == 0) size = std::max(size, st.st_size);
  }
  if (d) closedir(d);
  return size;
}

TEST_F(EngineRun, StopAndInterruptEndARunThatStillMakesProgress) {
  setenv("KERNSET_STALL", "60", 1);
  struct Case {
    const char *what;
    int (*call)(void);
  } cases[] = {{"SetTeXInterrupt", [] { return SetTeXInterrupt(1); }}, {"StopTeX", [] { return StopTeX(); }}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TeXErrorCount = 0;
    etest::WriteFile(dir.at("doc.tex"), "\\documentclass{article}\n\\begin{document}\nWords.\n"
                                        "\\loop\\message{more}\\iftrue\\repeat\n\\end{document}\n");
    int answered = -1;
    std::atomic<bool> ended{false};
    // Ended by the call, not by a limit: within 15 s of TeX's processor
    // time, however loaded the machine.
    setenv("KERNSET_TIMEOUT", "15", 1);
    std::thread caller([&] {
      // Once TeX is in the loop: its terminal has grown past its first lines.
      while (!ended && TerminalOfTeX() < 65536) {
        struct timespec nap = {0, 50000000};
        nanosleep(&nap, nullptr);
      }
      answered = c.call();
    });
    Typeset("doc.tex");
    ended = true;
    caller.join();
    EXPECT_EQ(Console().find(" longer than "), std::string::npos) << Console();
    EXPECT_EQ(Console().find(" more than "), std::string::npos) << Console();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(Engine_DVI->run_state, 0);
    ASSERT_GE(TeXErrorCount, 1) << Console();
    EXPECT_EQ(TeXError[0].line, 4) << Console();
    EXPECT_NE(Console().find("Interruption"), std::string::npos) << Console();
  }
  EXPECT_EQ(StopTeX(), 0);  // no run going on
  EXPECT_EQ(SetTeXInterrupt(1), 0);
}

TEST_F(EngineRun, AMissingEndKeepsThePagesAndShowsTheErrorAtTheLastLine) {
  etest::WriteFile(dir.at("doc.tex"), Pages(8));
  int32_t full = Typeset("doc.tex");
  ASSERT_GE(full, 3) << Console();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  int32_t last = b->lines - 1;
  while (last > 0 && buf_line(b, last)->length == 0) last--;
  buf_DeleteLines(b, last, 1);
  b->minline = last - 1;
  InvalidateBuffer(b);
  int32_t kept = Engine_DVI->pages;
  std::string console = Continue();
  EXPECT_NE(console.find("Emergency stop"), std::string::npos) << console;
  EXPECT_GE(Engine_DVI->pages, kept);
  EXPECT_EQ(Engine_DVI->run_state, 0);
  ASSERT_EQ(TeXErrorCount, 1) << console;
  EXPECT_EQ(TeXError[0].buffer, b);
  EXPECT_EQ(TeXError[0].line, buf_computeline(b, b->lines - 1) + 1);  // the document's last line
}

}  // namespace
