// The editor program under the virtual display, on our start-up code in its
// test mode: it starts with its panes (stand-ins), hands its command line
// to PostScript and paints; and the box of a failed start-up.
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "plat_args.h"
#include "quillet_app.h"
#include "quillet_test.h"

namespace {

std::string read_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Waits until the file holds the text; false after the seconds.
bool wait_for(const std::string &path, const std::string &text, int seconds) {
  for (int i = 0; i < seconds * 20; i++) {
    if (read_file(path).find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

TEST(Program, StartsOnOurPrologWithItsPanes) {
  std::string bin = std::string(TILVEX_BINARY_DIR) + "/bin/quillet";
  ASSERT_EQ(access(bin.c_str(), X_OK), 0) << bin;
  std::string log = std::string(getenv("HOME")) + "/events.log";
  unlink(log.c_str());
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("QUILLET_EVENT_LOG", log.c_str(), 1);
    execl(bin.c_str(), bin.c_str(), "a b", "c", (char *)nullptr);
    _exit(127);
  }
  bool painted = wait_for(log, "UpdateVolatileOptions", 120);
  std::string shot = std::string(getenv("HOME")) + "/program.png";
  if (painted) {
    EXPECT_TRUE(qtest::snapshot(nullptr, shot));
    printf("screenshot: %s\n", shot.c_str());
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(painted) << read_file(log);
  std::string events = read_file(log);
  // Each argument a file, named whole from the folder the editor started in.
  std::string here = plat_current_folder();
  EXPECT_NE(events.find("CommandLine \"" + here + "/a b\" " + here + "/c\n"), std::string::npos) << events;
  EXPECT_EQ(events.find("handleerror"), std::string::npos) << events;
  // The engine, shell and converter modules are in the table, the shell's
  // start-up image loaded.
  EXPECT_NE(events.find("Operators 1 1 1 1\n"), std::string::npos) << events;
  // The command line comes before the first paint with PostScript ready.
  EXPECT_LT(events.find("CommandLine"), events.find("UpdateVolatileOptions"));
}

// Arguments are the file system's bytes: UTF-8 names arrive whole also
// when no locale is set.
TEST(Program, ArgumentsKeepTheirBytesWithoutALocale) {
  std::string bin = std::string(TILVEX_BINARY_DIR) + "/bin/quillet";
  std::string log = std::string(getenv("HOME")) + "/events-nolang.log";
  unlink(log.c_str());
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (const char *name : {"LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE"}) unsetenv(name);
    setenv("QUILLET_EVENT_LOG", log.c_str(), 1);
    execl(bin.c_str(), bin.c_str(), "caf\xc3\xa9 \xc3\xbc.tex", (char *)nullptr);
    _exit(127);
  }
  bool started = wait_for(log, "CommandLine", 120);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(started) << read_file(log);
  std::string events = read_file(log);
  EXPECT_NE(events.find("CommandLine \"" + plat_current_folder() + "/caf\xc3\xa9 \xc3\xbc.tex\"\n"),
            std::string::npos)
      << events;
}

TEST(Program, FailedStartUpAsksAndStartsTheMessages) {
  qtest::found_files()["Program/messages"] = "/bin/true";
  qtest::lines().clear();
  wxTEST_DIALOG(Quillet_Init_Failed(), wxExpectModal<wxMessageDialog>(wxID_NO));
  EXPECT_FALSE(qtest::posted("INFO: Launch "));
  wxTEST_DIALOG(Quillet_Init_Failed(), wxExpectModal<wxMessageDialog>(wxID_YES));
  EXPECT_TRUE(qtest::posted("INFO: Launch ", "/bin/true", 2));
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
