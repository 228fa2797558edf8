// An editor killed while TeX's paused copies wait leaves no private folder
// of its engine behind: the copies take it away, or else the next engine's
// start does. Its own process: the engine's folder is made once.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "standin_env.h"

namespace {

using namespace standin;

TEST_F(StandIn, AKilledEditorLeavesNoPrivateFolder) {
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
  for (int i = 0; i < 100 && !tmp.names().empty(); i++) usleep(50000);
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

}  // namespace
