// The source editor as a program under a window manager, keys sent as X
// events: how it ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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
// keeps the text beside the file, where the next start offers it, never
// through a link planted there; the file itself is not written unasked.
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
    // A link planted where the copy goes (at the session's end, as a
    // logout sends SIGHUP) is replaced: the file it names stays as it was.
    std::string secret = dir / "secret";
    std::ofstream(secret) << "private\n";
    chmod(secret.c_str(), 0600);
    if (sig == SIGHUP && !first.empty()) EXPECT_EQ(symlink(secret.c_str(), (first + "-AutoSave").c_str()), 0);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(read_file(file), "hello\n");
    EXPECT_NE(access(first.c_str(), F_OK), 0) << "no file is written unasked: " << first;
    EXPECT_EQ(read_file(first + "-AutoSave"), "xyz\r\n");
    struct stat st;
    EXPECT_EQ(lstat((first + "-AutoSave").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(secret), "private\n");
    EXPECT_EQ(stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// A file of gigabytes (sparse, so the disk pays nothing) is refused by its
// size before a byte is read: the program says so at once and takes keys.
TEST(Program, AFileOfGigabytesIsRefusedUnread) {
  if (system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.error().empty()) GTEST_SKIP() << wm.error();
  std::string program = std::string(TILVEX_BINARY_DIR) + "/bin/codrel";
  qtest::TempDir dir;
  std::string file = dir / "huge.tex", log = dir / "events.log";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t)2 << 30), 0);
  close(fd);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGTERM, SIGHUP, SIGCHLD}) signal(s, SIG_DFL);
    setenv("CODREL_EVENT_LOG", log.c_str(), 1);
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), "huge.tex", (char *)nullptr);
    _exit(127);
  }
  // The box that says so comes up at once; answered, the window takes
  // keys: a new file opens.
  std::string box;
  for (int i = 0; i < 600 && box.empty(); i++) {
    box = run_command("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                          " --name \"I can't load entire file\" | head -n 1", false).out;
    while (!box.empty() && box.back() == '\n') box.pop_back();
    if (box.empty()) usleep(100000);
  }
  EXPECT_FALSE(box.empty()) << "no box within a minute: " << read_file(log);
  if (!box.empty() && system(("xdotool windowactivate --sync " + box + " key Return").c_str())) {}
  std::string window = box.empty() ? "" : frame_after(pid, log, "huge.tex", 60);
  EXPECT_FALSE(window.empty() || keys_then_new(window, log, "", 1).empty()) << read_file(log);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended";
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(access((file + "-AutoSave").c_str(), F_OK), -1);
}

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
