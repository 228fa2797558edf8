// An editor killed while TeX's paused copies wait leaves no private folder
// of its engine behind: the copies take it away, or else the next engine's
// start does. Its own process: the engine's folder is made once.
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "engine_env.h"
#include "wait_until.h"

namespace {

using namespace engine_env;

TEST_F(EngineRun, AKilledEditorLeavesNoPrivateFolder) {
  etest::TempDir tmp;
  etest::WriteFile(dir.at("doc.tex"), Pages(6));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    setenv("TMPDIR", tmp.path.c_str(), 1);
    // The second typesetting loads the preamble's format and leaves paused
    // copies of TeX at its last pages.
    Typeset("doc.tex");
    _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
    if (b) EditLine(b, "EditHere", "More ");
    Continue();
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  EXPECT_EQ(tmp.names().size(), 1u);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  wait_until([&] { return tmp.names().empty(); }, 5);
  if (!tmp.names().empty()) {
    // Its paused copies did not take the folder away (a race still open
    // on a loaded machine): the next engine's start must.
    std::vector<std::string> left = tmp.names();
    pid_t next = fork();
    if (next == 0) {
      setenv("TMPDIR", tmp.path.c_str(), 1);
      Typeset("doc.tex");
      // Its own folder goes at its exit, not here: only the killed one's counts.
      for (const std::string &name : tmp.names())
        if (name == left[0]) _exit(1);
      _exit(0);
    }
    int status = 0;
    waitpid(next, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the killed engine's folder stayed";
    return;
  }
  EXPECT_EQ(tmp.names(), std::vector<std::string>{});
}

// The TeX processes whose environment names a folder below `under`, with
// the processor time each has used, in clock ticks.
std::vector<std::pair<pid_t, long>> TeXUnder(const std::string &under) {
  std::vector<std::pair<pid_t, long>> found;
  DIR *d = opendir("/proc");
  while (struct dirent *e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string env = etest::ReadFile(std::string("/proc/") + e->d_name + "/environ");
    if (env.find("TEXINPUTS=" + under) == std::string::npos) continue;
    std::string stat = etest::ReadFile(std::string("/proc/") + e->d_name + "/stat");
    size_t close = stat.rfind(')');
    long utime = 0, stime = 0;
    if (close != std::string::npos)
      sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime);
    found.emplace_back((pid_t)atoi(e->d_name), utime + stime);
  }
  if (d) closedir(d);
  return found;
}

// TeX in a loop the engine would give up only after two minutes ends with
// a killed editor: the TeX the engine started, and a paused copy resumed
// for an edit, which is no child of the engine's.
TEST_F(EngineRun, TeXInALoopEndsWithAKilledEditor) {
  for (bool resumed : {false, true}) {
    SCOPED_TRACE(resumed ? "a resumed copy" : "TeX started");
    etest::TempDir tmp;
    etest::WriteFile(dir.at("doc.tex"), resumed ? Pages(6)
                                                : "\\documentclass{article}\n\\begin{document}\nWords.\n"
                                                  "\\def\\a{\\a}\\a\n\\end{document}\n");
    pid_t pid = fork();
    if (pid == 0) {
      setenv("TMPDIR", tmp.path.c_str(), 1);
      setenv("KERNSET_STALL", "120", 1);
      Typeset("doc.tex");
      _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
      if (resumed && b) {
        // The second typesetting leaves paused copies; the third resumes one.
        EditLine(b, "EditHere", "More ");
        Continue();
        EditLine(b, "\\label{late}", "\\def\\a{\\a}\\a ");
        Continue();
      }
      _exit(0);
    }
    long ticks = sysconf(_SC_CLK_TCK);
    bool looping = wait_until(
        [&] {
          for (auto &tex : TeXUnder(tmp.path))
            if (tex.second >= 3 * ticks) return true;
          return false;
        },
        120, [] { usleep(100000); });
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(looping) << "TeX ran the loop";
    wait_until([&] { return TeXUnder(tmp.path).empty(); }, 120);
    std::vector<std::pair<pid_t, long>> left = TeXUnder(tmp.path);
    EXPECT_EQ(left.size(), 0u) << "TeX outlived its engine";
    for (auto &tex : left) kill(tex.first, SIGKILL);
  }
}

}  // namespace
