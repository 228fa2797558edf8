// The preamble's format: the body is typeset from it until the preamble
// or a package it reads changes, it is made after the first run, and a
// preamble that cannot be dumped leaves the whole file to TeX.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_env.h"

namespace {

using namespace engine_env;

TEST_F(EngineRun, TheBodyIsTypesetFromTheDumpedPreambleUntilThePreambleChanges) {
  etest::WriteFile(dir.at("mine.sty"), "\\newcommand\\mine{Mine}\n");
  etest::WriteFile(dir.at("doc.tex"), "\\documentclass{article}\n\\usepackage{mine}\n" + ThreePages().substr(24));
  ASSERT_EQ(Typeset("doc.tex"), 3) << Console();
  // The format is made beside the first run, for the next.
  EXPECT_EQ(Console().find("(preloaded format=.kfmt-"), std::string::npos) << Console();
  RestartTeX();
  EXPECT_NE(Console().find("(preloaded format=.kfmt-"), std::string::npos) << Console();
  EXPECT_NE(Console().find("was made"), std::string::npos) << Console();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  ASSERT_NE(b, nullptr);
  // clang-format off
  struct Case {
    const char *what;
    std::function<void()> edit;
    bool new_format;
  } cases[] = {
      {"an edit in the body", [&] { EditLine(b, "EditHere", "Body edit. "); }, false},
      {"an edit in the preamble", [&] { EditLine(b, "\\usepackage{mine}", "\\newcommand\\more{}"); }, true},
      {"a changed package", [&] {
         etest::WriteFile(dir.at("mine.sty"), "\\newcommand\\mine{Mine, changed}\n");
         EditLine(b, "Body edit", "Again. ");
       }, true},
  };
  // clang-format on
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.edit();
    // An edit on page 1 stops after page 2: continue for the rest.
    std::string console;
    for (int i = 0; i < 3 && (i == 0 || Engine_DVI->run_state); i++) console += Continue();
    EXPECT_EQ(Engine_DVI->pages, 3) << console;
    EXPECT_NE(console.find("(preloaded format=.kfmt-"), std::string::npos) << console;
    EXPECT_EQ(console.find("article.cls"), std::string::npos) << console;  // the preamble is not read
    EXPECT_EQ(console.find("was made") != std::string::npos, c.new_format) << console;
    EXPECT_EQ(TeXErrorCount, 0) << console;
  }
  std::string listing = Dvitype((etest::WriteFile(dir.at("out.dvi"), WholeDVI()), dir.at("out.dvi")));
  EXPECT_NE(Text(listing).find("Again."), std::string::npos);
  EXPECT_EQ(listing.find("??"), std::string::npos);
}

// The first pages of a document share the processor with no format run:
// the preamble's format is started once the first run is done. The body
// looks for the format run's input while TeX reads it.
TEST_F(EngineRun, TheFirstRunTypesetsBeforeThePreamblesFormatIsStarted) {
  etest::TempDir tmp;
  etest::WriteFile(dir.at("doc.tex"),
                   "\\documentclass{article}\n\\begin{document}\n"
                   "\\IfFileExists{./.kernset-fmt/.kernset-preamble.tex}{FormatBeside}{FormatAfter}\n"
                   "\\end{document}\n");
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tmp.path.c_str(), 1);  // a private folder of its own
    if (Typeset("doc.tex") != 1) _exit(3);
    if (PageWith("FormatAfter") != 0) _exit(4);
    RestartTeX();
    _exit(Console().find("(preloaded format=.kfmt-") != std::string::npos ? 0 : 5);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 4) << "a format run went on beside the first run";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(EngineRun, APreambleThatCannotBeDumpedFallsBackToTheWholeFile) {
  // clang-format off
  struct Case {
    const char *name, *preamble, *reason;
  } cases[] = {
      {"a.tex", "\\documentclass{article}\\nosuchmacro\n", "Undefined control sequence"},
      {"b.tex",
       "\\documentclass{article}\\newwrite\\w\\immediate\\openout\\w=\\jobname.lst\n"
       "\\immediate\\write\\w{A line of its own}\n",
       "the preamble writes b.lst"},
  };
  // clang-format on
  for (auto &c : cases) {
    SCOPED_TRACE(c.reason);
    etest::WriteFile(dir.at(c.name), std::string(c.preamble) + "\\begin{document}Text.\\end{document}\n");
    Typeset(c.name);
    RestartTeX();
    EXPECT_EQ(Engine_DVI->pages, 1) << Console();
    EXPECT_NE(Console().find(std::string("no preamble format (") + c.reason), std::string::npos) << Console();
    EXPECT_NE(Console().find("article.cls"), std::string::npos);
  }
}

// A preamble that opens a file and leaves it empty (minitoc's scratch
// files) keeps its format, and every job finds the file as latex's
// preamble leaves it: empty, not as the last job's body wrote it.
TEST_F(EngineRun, APreambleThatLeavesAFileEmptyKeepsItsFormat) {
  const std::string open = "\\immediate\\openout\\w=\\jobname.mtc ", close = "\\immediate\\closeout\\w\n";
  // clang-format off
  struct Case {
    const char *name, *package, *text;
  } cases[] = {
      {"scratch.tex", nullptr, ""},
      {"minitoc.tex", "minitoc.sty",
       "\\documentclass{report}\n\\usepackage{minitoc}\n\\begin{document}\n\\dominitoc\\tableofcontents\n"
       "\\chapter{One}\\minitoc\n\\section{Part}Text.\n\\end{document}\n"},
  };
  // clang-format on
  std::string scratch = "\\documentclass{article}\\newwrite\\w\n" + open + "\\immediate\\write\\w{Scratch}" + close +
                        open + close + "\\begin{document}\nFirst \\input{\\jobname.mtc} words.\n" + open +
                        "\\immediate\\write\\w{Stale}" + close + "\\end{document}\n";
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.package && run_command("kpsewhich " + std::string(c.package)).out.empty()) {
      printf("skipped: %s is not installed\n", c.package);
      continue;
    }
    etest::WriteFile(dir.at(c.name), c.package ? c.text : scratch);
    ASSERT_GE(Typeset(c.name), 1) << Console();
    RestartTeX();
    EXPECT_NE(Console().find("(preloaded format=.kfmt-"), std::string::npos) << Console();
    EXPECT_EQ(Console().find("no preamble format"), std::string::npos) << Console();
    EXPECT_EQ(TeXErrorCount, 0) << Console();
    if (!c.package) {
      EXPECT_EQ(PageWith("First words."), 0);
      EXPECT_EQ(PageWith("Stale"), -1);
    }
  }
}

}  // namespace
