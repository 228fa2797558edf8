// The source editor as a program under a window manager, keys sent as X
// events: how it ends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "file_text.h"
#include "quillet_test.h"
#include "run_command.h"
#include "window_manager.h"

namespace {

// The program's frame once it has opened the file, "" when it does not
// within the seconds.
std::string frame_after_open(pid_t pid, const std::string &log, const std::string &name, int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    if (read_file(log).find(name) != std::string::npos) {
      std::string id = run_command("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                       " --name Corvenna | head -n 1", false).out;
      while (!id.empty() && id.back() == '\n') id.pop_back();
      // The frame shows before it gives the page the focus.
      if (!id.empty()) {
        sleep(2);
        return id;
      }
    }
    usleep(100000);
  }
  return "";
}

}  // namespace

// Told to end with unsaved keys (the session ends, a kill), the program
// keeps the text beside the file, where the next start offers it; the
// file itself is not written unasked.
TEST(Program, ASignalToEndKeepsTheUnsavedText) {
  if (system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.error().empty()) GTEST_SKIP() << wm.error();
  std::string program = std::string(TILVEX_BINARY_DIR) + "/bin/codrel";
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    qtest::TempDir dir;
    std::string file = dir / "keep.tex", log = dir / "events.log";
    std::ofstream(file) << "hello\n";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int s : {SIGTERM, SIGHUP, SIGCHLD}) signal(s, SIG_DFL);
      setenv("CODREL_EVENT_LOG", log.c_str(), 1);
      if (chdir(dir.path.c_str()) != 0) _exit(126);
      execl(program.c_str(), program.c_str(), "keep.tex", (char *)nullptr);
      _exit(127);
    }
    std::string window = frame_after_open(pid, log, "keep.tex", 60);
    EXPECT_FALSE(window.empty()) << "the program did not show its file";
    if (!window.empty())
      EXPECT_EQ(system(("xdotool windowactivate --sync " + window + " key --delay 50 x y z").c_str()), 0);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(read_file(file), "hello\n");
    EXPECT_EQ(read_file(file + "-AutoSave"), "xyzhello\n");
  }
}

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
