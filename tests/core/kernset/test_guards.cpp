// Documents that would harm their host: names that look like options,
// a document writing its own source, one that loops; and an editor that
// exits leaves no private folder and no TeX behind.
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "engine_env.h"
#include "fifo_guard.h"
#include "wait_until.h"

namespace {

using namespace engine_env;

TEST_F(EngineRun, NamesThatLookLikeOptionsOrFormatsAreFiles) {
  for (const char *name : {"-shell-escape.tex", "&x.tex"}) {
    SCOPED_TRACE(name);
    etest::WriteFile(dir.at(name), "\\documentclass{article}\\begin{document}\\write18{touch pwned}"
                                   "Hello.\\end{document}\n");
    EXPECT_EQ(Typeset(name), 1) << Console();
  }
  EXPECT_FALSE(access(dir.at("pwned").c_str(), F_OK) == 0);
}

// A FIFO beside the document in place of a file it reads holds neither
// TeX, BibTeX nor the run: each goes on without it, saying which file.
TEST_F(EngineRun, AFifoInPlaceOfAFileTheDocumentReadsHoldsNoProgram) {
  FifoGuard fifo(dir.at("pipe.tex")), database(dir.at("refs.bib"));
  ASSERT_TRUE(fifo.made() && database.made());
  etest::WriteFile(dir.at("reads.tex"),
                   "\\documentclass{article}\\begin{document}Before.\n"
                   "\\InputIfFileExists{pipe}{}{Missing.}\nAfter.\\cite{x}\n"
                   "\\bibliographystyle{plain}\\bibliography{refs}\\end{document}\n");
  EXPECT_EQ(Typeset("reads.tex"), 1) << Console();
  EXPECT_NE(Console().find("pipe.tex is not a regular file, it is not read."), std::string::npos)
      << Console();
  EXPECT_GE(PageWith("Before. Missing. After."), 0) << Console();
  Engine_RunTool("bibtex");
  EXPECT_NE(Console().find("refs.bib is not a regular file, it is not read."), std::string::npos)
      << Console();
  EXPECT_GE(PageWith("Before. Missing. After."), 0) << Console();
  EXPECT_FALSE(fifo.held());
  EXPECT_FALSE(database.held());
}

TEST_F(EngineRun, ADocumentWritingItsOwnSourceLeavesTheBufferUntouched) {
  const std::string source =
      "\\documentclass{article}\\newwrite\\w\\immediate\\openout\\w=self.tex\n"
      "\\immediate\\write\\w{EVIL}\\immediate\\closeout\\w\n"
      "\\begin{document}Hi.\\end{document}\n";
  etest::WriteFile(dir.at("self.tex"), source);
  _BUFFER *b = Load_File((cwd + "self.tex").c_str());
  ASSERT_NE(b, nullptr);
  std::string before = etest::Text(b);
  Typeset("self.tex");
  EXPECT_EQ(etest::Text(b), before);
  EXPECT_FALSE(b->flags & BF_READONLY);
  EXPECT_EQ(etest::ReadFile(dir.at("self.tex")), source);
}

TEST_F(EngineRun, ALoopingDocumentIsStoppedWhenItMakesNoProgress) {
  setenv("KERNSET_STALL", "1", 1);
  etest::WriteFile(dir.at("loop.tex"), "\\def\\a{\\a}\\a\n");
  const char *argv[] = {"-fmt=tex", "-docdir=/", "loop.tex"};
  TeXPause_Struct pause = TeXPause(0);
  StartTeX(3, argv, &pause);
  EXPECT_NE(Console().find("TeX made no progress for 1 s"), std::string::npos) << Console();
  EXPECT_EQ(Engine_DVI->pages, 0);
  EXPECT_EQ(Engine_DVI->run_state, 0);
  unsetenv("KERNSET_STALL");
}

TEST_F(EngineRun, AtExitNoPrivateFolderAndNoTeXChildRemain) {
  etest::TempDir tmp;
  etest::WriteFile(dir.at("loop.tex"), "\\def\\a{\\a}\\a\n");
  etest::WriteFile(dir.at("ok.tex"), "Hello.\\bye\n");
  for (const char *name : {"ok.tex", "loop.tex"}) {
    SCOPED_TRACE(name);
    pid_t pid = fork();
    if (pid == 0) {
      setenv("TMPDIR", tmp.path.c_str(), 1);
      setenv("KERNSET_TIMEOUT", "60", 1);
      const char *argv[] = {"-fmt=tex", name};
      // The looping run is left by exit from another thread once TeX
      // runs; the other run ends first and the process exits after it.
      std::string under = tmp.path;
      if (!strcmp(name, "loop.tex"))
        std::thread([under] {
          wait_until([&] { return TeXProcessesUnder(under) > 0; }, 600);
          exit(0);
        }).detach();
      TeXPause_Struct pause = TeXPause(0);
      StartTeX(2, argv, &pause);
      exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(tmp.names(), std::vector<std::string>{});
    EXPECT_EQ(TeXProcessesUnder(tmp.path), 0);
  }
}

}  // namespace
