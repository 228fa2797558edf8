// TeX started on the editor's document while the editor comes up: the
// first typesetting takes that run over when the buffer holds the file's
// text, and otherwise typesets the buffer as ever, leaving nothing of the
// early run behind. Each case is an engine of its own (a child process that
// typesets nothing before): an engine starts ahead only once, at its start.
#include <errno.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>

#include "engine_env.h"

namespace {

using namespace engine_env;

std::atomic<int> Woken{0};
void Wake(void) { Woken++; }

// Starts TeX ahead through the library the binding loads, as the editor's
// main does.
int HeadStart(const std::string &path) { return Engine_HeadStart("libkernset.so", path.c_str()); }

// The files the engine keeps in its private folder under tmp.
std::string FolderFiles(const std::string &tmp) {
  std::string names;
  DIR *d = opendir(tmp.c_str());
  while (struct dirent *e = d ? readdir(d) : nullptr) {
    if (strncmp(e->d_name, "kernset-", 8) != 0) continue;
    DIR *f = opendir((tmp + "/" + e->d_name).c_str());
    while (struct dirent *g = f ? readdir(f) : nullptr)
      if (g->d_name[0] != '.') names += std::string(g->d_name) + " ";
    if (f) closedir(f);
  }
  if (d) closedir(d);
  return names;
}

TEST_F(EngineRun, TeXStartedAheadIsTakenOverOnlyForTheSameText) {
  std::string sample = run_command("cd / && kpsewhich sample2e.tex").out;
  while (!sample.empty() && sample.back() == '\n') sample.pop_back();
  ASSERT_FALSE(sample.empty()) << "sample2e.tex of Debian's LaTeX";
  etest::WriteFile(dir.at("sample2e.tex"), etest::ReadFile(sample));
  etest::WriteFile(dir.at("doc.tex"), "\\documentclass{article}\\begin{document}Words on disk.\\end{document}\n");
  etest::WriteFile(dir.at("other.tex"), "\\documentclass{article}\\begin{document}Other words.\\end{document}\n");
  // clang-format off
  struct Case {
    const char *what, *ahead, *typeset;
    std::function<void()> before;  // what the host does before its typesetting
    const char *words;             // on the first page
    bool taken;
  } cases[] = {
      {"the same text", "sample2e.tex", "sample2e.tex", [] {}, "An Example Document", true},
      {"a buffer edited before the typesetting", "doc.tex", "doc.tex",
       [&] {
         _BUFFER *b = Load_File((cwd + "doc.tex").c_str());
         ASSERT_NE(b, nullptr);
         EditLine(b, "\\documentclass", "Edited ", 39);
       },
       "Edited Words on disk.", false},
      {"another document", "doc.tex", "other.tex", [] {}, "Other words.", false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    etest::TempDir tmp;
    std::string report = tmp.at("report");
    pid_t pid = fork();
    if (pid == 0) {
      setenv("TMPDIR", tmp.path.c_str(), 1);
      std::string why;
      if (HeadStart(dir.at(c.ahead)) != 1) why = "TeX was not started ahead";
      c.before();
      Engine_SetWaker(Wake);
      Typeset(c.typeset);
      Engine_Wait();
      std::string console = Console();
      bool taken = console.find("began with the editor's start") != std::string::npos;
      if (why.empty() && taken != c.taken) why = taken ? "taken over" : "not taken over";
      if (why.empty() && PageWith(c.words) != 0) why = std::string("no page with ") + c.words;
      if (why.empty() && TeXErrorCount != 0) why = "errors";
      if (why.empty() && c.typeset != std::string(c.ahead) && FolderFiles(tmp.path).find("doc.") != std::string::npos)
        why = "the early run's files stay: " + FolderFiles(tmp.path);
      etest::WriteFile(report, why.empty() ? "" : why + "\n" + console);
      Engine_SetWaker(nullptr);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(etest::ReadFile(report), "");
  }
}

// TeX started ahead that no typesetting takes (the editor could not open
// the file) ends once the host polls: no TeX and no defunct one stays.
TEST_F(EngineRun, TeXStartedAheadAndNeverTakenLeavesNoProcess) {
  etest::TempDir tmp;
  etest::WriteFile(dir.at("doc.tex"), "\\documentclass{article}\\begin{document}Words.\\end{document}\n");
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tmp.path.c_str(), 1);
    if (HeadStart(dir.at("doc.tex")) != 1) _exit(3);
    Engine_SetWaker(Wake);
    Engine_Poll(0);
    int status;
    // Reaped: no child of this engine is left, ended or not.
    _exit(waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TeXProcessesUnder(tmp.path), 0);
}

}  // namespace
