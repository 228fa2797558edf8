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

// The program's frame once the log names the text, "" when it does not
// within the seconds.
std::string frame_after(pid_t pid, const std::string &log, const std::string &text, int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    if (read_file(log).find(text) != std::string::npos) {
      std::string id = run_command("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                       " --name Corvenna | head -n 1", false).out;
      while (!id.empty() && id.back() == '\n') id.pop_back();
      if (!id.empty()) return id;
    }
    usleep(100000);
  }
  return "";
}

// Keys into the window, then Ctrl+N until the log names the new file
// untitled-<n>.tex: every key before it has been handled then. The path
// of that file, "" when it does not open within the tries.
std::string keys_then_new(const std::string &window, const std::string &log, const std::string &keys, int n) {
  std::string name = "untitled-" + std::to_string(n) + ".tex";
  std::string cmd = "xdotool windowactivate --sync " + window + " key --delay 50 " + keys;
  if (!keys.empty() && system(cmd.c_str()) != 0) return "";
  for (int tries = 0; tries < 12; tries++) {
    if (system(("xdotool windowactivate --sync " + window + " key ctrl+n").c_str()) != 0) return "";
    for (int i = 0; i < 50; i++) {
      std::string text = read_file(log);
      size_t at = text.find(name);
      if (at != std::string::npos) {
        size_t from = text.rfind("Open ", at);
        return from == std::string::npos ? "" : text.substr(from + 5, at + name.size() - from - 5);
      }
      usleep(100000);
    }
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
    // The frame takes keys once a first new file opens; the keys typed
    // into that file are all handled once a second one opens.
    std::string window = frame_after(pid, log, "keep.tex", 60);
    EXPECT_FALSE(window.empty()) << "the program did not show its file";
    std::string first = window.empty() ? "" : keys_then_new(window, log, "", 1);
    EXPECT_FALSE(first.empty()) << read_file(log);
    if (!first.empty()) EXPECT_FALSE(keys_then_new(window, log, "x y z", 2).empty()) << read_file(log);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(read_file(file), "hello\n");
    EXPECT_NE(access(first.c_str(), F_OK), 0) << "no file is written unasked: " << first;
    EXPECT_EQ(read_file(first + "-AutoSave"), "xyz\r\n");
  }
}

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
