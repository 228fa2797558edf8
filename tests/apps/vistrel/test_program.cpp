// The viewer program under the virtual display, on its own start-up code:
// instances by id side by side, a second start handing its line to the
// first, refused ids, and console mode.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "quillet_test.h"

namespace {

std::string bin() { return std::string(TILVEX_BINARY_DIR) + "/bin/vistrel"; }
std::string home() { return getenv("HOME"); }

std::string read_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool wait_for(const std::string &path, const std::string &text, int seconds) {
  for (int i = 0; i < seconds * 20; i++) {
    if (read_file(path).find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

// With a folder, the program starts there and its standard error goes to
// "<log>.err".
pid_t start(const std::string &log, const std::vector<std::string> &args, const std::string &folder = "") {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("VISTREL_EVENT_LOG", log.c_str(), 1);
    if (!folder.empty()) {
      if (chdir(folder.c_str()) != 0 || !freopen((log + ".err").c_str(), "w", stderr)) _exit(126);
    }
    std::vector<char *> argv = {(char *)bin().c_str()};
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    std::string path = bin();
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status, or -1 when it has not ended within the seconds.
int wait_exit(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; i++) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    usleep(50000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

std::set<std::string> entries(const std::string &dir) {
  std::set<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

TEST(Program, InstancesRunSideBySideAndASecondStartHandsItsLineOn) {
  ASSERT_EQ(access(bin().c_str(), X_OK), 0) << bin();
  std::string seven = home() + "/seven.log", zero = home() + "/zero.log";
  unlink(seven.c_str());
  unlink(zero.c_str());
  pid_t a = start(seven, {"-!7"});
  pid_t b = start(zero, {"first.dvi"});
  bool up = wait_for(seven, "CommandLine", 120) && wait_for(zero, "CommandLine", 120);
  EXPECT_TRUE(up) << read_file(seven) << read_file(zero);
  if (up) {
    pid_t again = start(home() + "/again.log", {"-!7", "second.dvi"});
    EXPECT_EQ(wait_exit(again, 120), 0);
    EXPECT_TRUE(wait_for(seven, "second.dvi", 30)) << read_file(seven);
    EXPECT_EQ(read_file(zero).find("second.dvi"), std::string::npos);
    EXPECT_TRUE(qtest::snapshot(nullptr, home() + "/vistrel-instances.png"));
  }
  stop(a);
  stop(b);
}

// A second start in another folder hands on the names it was given as
// absolute ones; no start says its image handlers twice.
TEST(Program, ASecondStartHandsOnAbsoluteNames) {
  std::string eight = home() + "/eight.log", folder = home() + "/elsewhere";
  unlink(eight.c_str());
  mkdir(folder.c_str(), 0700);
  pid_t a = start(eight, {"-!8"}, home());
  bool up = wait_for(eight, "CommandLine", 120);
  EXPECT_TRUE(up) << read_file(eight);
  if (up) {
    pid_t again = start(home() + "/again8.log", {"-!8", "sp.dvi"}, folder);
    EXPECT_EQ(wait_exit(again, 120), 0);
    EXPECT_TRUE(wait_for(eight, folder + "/sp.dvi", 30)) << read_file(eight);
  }
  stop(a);
  for (const std::string &err : {eight + ".err", home() + "/again8.log.err"})
    EXPECT_EQ(read_file(err).find("Adding duplicate image handler"), std::string::npos) << read_file(err);
}

TEST(Program, IdsThatCouldNameOtherFilesAreRefused) {
  std::string parent = home() + "/..";
  std::set<std::string> before = entries(parent), home_before = entries(home());
  for (const char *id : {"-!../x", "-!a/b", "-!..", "-!.x"}) {
    pid_t pid = start(home() + "/refused.log", {id});
    int status = wait_exit(pid, 60);
    EXPECT_NE(status, 0) << id;
    EXPECT_NE(status, -1) << id << " did not end";
  }
  // Other tests' homes lie beside ours: only names this start could make.
  for (const std::string &name : entries(parent))
    if (!before.count(name)) {
      EXPECT_EQ(name.find('x'), std::string::npos) << name;
    }
  EXPECT_EQ(entries(home()), home_before);
}

TEST(Program, ConsoleModeRunsWithoutWindowOrSocketAndEnds) {
  std::string log = home() + "/console.log";
  unlink(log.c_str());
  pid_t pid = start(log, {"-!!", "nothing.dvi"});
  EXPECT_EQ(wait_exit(pid, 120), 1);  // the document is missing
  std::string events = read_file(log);
  EXPECT_NE(events.find("CommandLine"), std::string::npos) << events;
  EXPECT_NE(events.find("Close"), std::string::npos) << events;
  for (const std::string &name : entries(home()))
    EXPECT_EQ(name.find("Tilvex.VISTREL.DDE.!"), std::string::npos) << name;
  // A document that opens: success.
  std::string tex = "cd '" + home() + "' && latex -interaction=batchmode sample2e > /dev/null 2>&1";
  if (system(tex.c_str()) != 0) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  pid = start(log, {"-!!", home() + "/sample2e.dvi"});
  EXPECT_EQ(wait_exit(pid, 120), 0);
  // A name holding quotes and blanks comes through whole.
  std::string odd = home() + "/it \"q\" b.dvi";
  std::ifstream from(home() + "/sample2e.dvi", std::ios::binary);
  std::ofstream(odd, std::ios::binary) << from.rdbuf();
  pid = start(log, {"-!!", odd});
  EXPECT_EQ(wait_exit(pid, 120), 0) << read_file(log);
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
