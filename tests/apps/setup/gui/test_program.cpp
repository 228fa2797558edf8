// The installer as a user runs it under a window manager, its index served
// from 127.0.0.1: a first installation makes the ls-R database without an
// error, and an update whose section no longer names a package asks first,
// alone on the screen, then removes the package and its ls-R lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit.h"
#include "loopback_server.h"
#include "run_command.h"
#include "wait_until.h"
#include "window_manager.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// A copy of the program in bin/ of an installation root.
struct Root {
  kit::TempDir root, served;
  LoopbackServer server{served.path};
  std::string index;

  Root() {
    kit::run("mkdir -p '" + root.path + "/bin' '" + root.path + "/tmp' '" + root.path +
             "/Update' && cp '" TILVEX_BINARY_DIR "/bin/setup' '" + root.path + "/bin/'");
  }
  void add(const std::string &name, const Members &members, const std::string &part) {
    std::string archive = kit::package(members);
    mkdir((served / "d").c_str(), 0777);
    kit::write_file(served / ("d/" + name + ".bkz"), archive);
    index += kit::index_line(name, "d", archive) + part;
  }
  void publish() { kit::write_file(root / "Update/ls-R.net", "%base=" + server.url("") + "\n" + index); }
  std::string log() { return kit::read_file(root / "SETUP.LOG"); }
  std::string lsr() { return kit::read_file(root / "texmf/ls-R"); }
  std::string program() { return root / "bin/setup"; }
};

// The visible window whose whole name is the text, "" when none is.
std::string window_named(const std::string &name) {
  return trimmed_output("xdotool search --onlyvisible --name '^" + name + "$' | head -n 1");
}

TEST(Program, FirstInstallThenARemovalAskedAloneKeepLsRTrue) {
  if (system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
  Root r;
  ASSERT_TRUE(r.server.ok());
  r.add("mypkg", {{"texmf\\tex\\latex\\mypkg\\mypkg.sty", "\\ProvidesPackage{mypkg}\n"}},
        "./tex/latex/mypkg:\nmypkg.sty\n");
  r.add("other", {{"texmf\\tex\\latex\\other\\other.sty", "\\ProvidesPackage{other}\n"}},
        "./tex/latex/other:\nother.sty\n");
  r.publish();
  kit::write_file(r.root / "SETUP.INI", "[Info]\n[Wanted]\nother=1\n");

  // The first installation finds no ls-R: it makes one, and says no error.
  CommandResult first = run_command("env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR='" + r.root.path +
                                    "/tmp' '" + r.program() + "' -d mypkg");
  EXPECT_EQ(first.status, 0) << first.out << r.log();
  EXPECT_EQ(r.log().find("ERROR"), std::string::npos) << r.log();
  EXPECT_NE(r.log().find("Downloading: 'mypkg'"), std::string::npos) << r.log();
  EXPECT_EQ(r.lsr().rfind("% ls-R -- filename database for kpathsea; do not change this line.\n", 0), 0u)
      << r.lsr();
  EXPECT_NE(r.lsr().find("./tex/latex/mypkg:\nmypkg.sty\n"), std::string::npos) << r.lsr();

  // An update to [Wanted], which names only "other": mypkg goes once the
  // user answers Yes, asked with no progress dialog over the question.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TMPDIR", (r.root.path + "/tmp").c_str(), 1);
    std::string program = r.program();
    execl(program.c_str(), program.c_str(), "-i", "Wanted", (char *)nullptr);
    _exit(127);
  }
  std::string question;
  EXPECT_TRUE(wait_until([&] { return !(question = window_named("Kwrohz IzE Setup Removal Question")).empty(); }, 120))
      << r.log();
  std::string progress = window_named("Kwrohz IzE Setup");
  EXPECT_EQ(progress, "") << "the progress dialog shows while the question is asked";
  if (!question.empty()) {
    if (system(("timeout 10 xdotool windowactivate --sync " + question + " >/dev/null 2>&1").c_str())) {}
    if (system("timeout 10 xdotool key alt+y >/dev/null 2>&1")) {}
  }
  int status = -1;
  wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120);
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << r.log();
  EXPECT_FALSE(kit::exists(r.root / "texmf/tex/latex/mypkg/mypkg.sty"));
  EXPECT_TRUE(kit::exists(r.root / "texmf/tex/latex/other/other.sty"));
  EXPECT_EQ(r.lsr().find("mypkg"), std::string::npos) << r.lsr();
  EXPECT_NE(r.lsr().find("./tex/latex/other:\nother.sty\n"), std::string::npos) << r.lsr();
  std::string log = r.log();
  EXPECT_NE(log.find("Archive mypkg.bkz V 1 will be removed\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("will be updated by"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

}  // namespace
