// The editor program under the virtual display, on our start-up code in its
// test mode: it starts with its panes (stand-ins), hands its command line
// to PostScript and paints; and the box of a failed start-up.
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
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

// The editor started with its event log and arguments, in a folder
// ("": this one) as a shell starts it there, without a locale when asked.
pid_t start_editor(const std::string &log, const std::vector<std::string> &args,
                   const std::string &folder = "", bool no_locale = false) {
  std::string bin = std::string(TILVEX_BINARY_DIR) + "/bin/quillet";
  unlink(log.c_str());
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (no_locale)
    for (const char *name : {"LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE"}) unsetenv(name);
  setenv("QUILLET_EVENT_LOG", log.c_str(), 1);
  // No signal blocked or ignored that this test's toolkit set.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGCHLD, SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
  if (!folder.empty()) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("PWD", folder.c_str(), 1);
  }
  std::vector<char *> argv = {&bin[0]};
  std::vector<std::string> copies = args;
  for (std::string &a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  execv(bin.c_str(), argv.data());
  _exit(127);
}

void stop_editor(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Dark pixels in the band of the screen where the page view lies, right of
// the outline and above the console.
int dark_on_page(const wxImage &shot) {
  int n = 0, w = shot.GetWidth(), h = shot.GetHeight();
  for (int y = h * 8 / 100; y < h * 55 / 100; y++)
    for (int x = w * 25 / 100; x < w * 90 / 100; x++)
      if (shot.GetRed(x, y) < 80 && shot.GetGreen(x, y) < 80 && shot.GetBlue(x, y) < 80) n++;
  return n;
}

// Started in another folder with a document's relative name, the editor
// takes the name whole: the engine finds the chapter the document reads,
// and the page shows the chapter's text.
TEST(Program, ARelativeNameFindsWhatTheDocumentReads) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  qtest::TempDir t;
  char real[PATH_MAX];
  ASSERT_NE(realpath(t.path.c_str(), real), nullptr);
  std::string docs = std::string(real) + "/docs";
  ASSERT_EQ(mkdir(docs.c_str(), 0700), 0);
  std::ofstream(docs + "/main.tex") << "\\documentclass{article}\n\\begin{document}\n\\input{chap}\n"
                                       "\\end{document}\n";
  std::string words;
  for (int i = 0; i < 60; i++) words += "The chapter's own words. ";
  std::ofstream(docs + "/chap.tex") << words << "\n";
  std::string log = std::string(getenv("HOME")) + "/events-relative.log";
  pid_t pid = start_editor(log, {"main.tex"}, docs);
  ASSERT_GE(pid, 0);
  bool started = wait_for(log, "UpdateVolatileOptions", 120);
  std::string shot = std::string(getenv("HOME")) + "/program-relative.png";
  int dark = 0;
  // A look every few seconds: reading the screen often holds the editor
  // up. Its first run blocks it, which takes long on a busy machine.
  for (int i = 0; started && i < 48 && dark < 500; i++) {
    sleep(5);
    qtest::snapshot(nullptr, shot);
    wxImage image(shot, wxBITMAP_TYPE_PNG);
    if (image.IsOk()) dark = dark_on_page(image);
  }
  printf("screenshot: %s\n", shot.c_str());
  stop_editor(pid);
  ASSERT_TRUE(started) << read_file(log);
  std::string events = read_file(log);
  EXPECT_NE(events.find("CommandLine " + docs + "/main.tex\n"), std::string::npos) << events;
  EXPECT_GE(dark, 500) << "the chapter's text on the page";
}

TEST(Program, StartsOnOurPrologWithItsPanes) {
  std::string bin = std::string(TILVEX_BINARY_DIR) + "/bin/quillet";
  ASSERT_EQ(access(bin.c_str(), X_OK), 0) << bin;
  std::string log = std::string(getenv("HOME")) + "/events.log";
  pid_t pid = start_editor(log, {"a b", "c"});
  ASSERT_GE(pid, 0);
  bool painted = wait_for(log, "UpdateVolatileOptions", 120);
  std::string shot = std::string(getenv("HOME")) + "/program.png";
  if (painted) {
    EXPECT_TRUE(qtest::snapshot(nullptr, shot));
    printf("screenshot: %s\n", shot.c_str());
  }
  stop_editor(pid);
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
  std::string log = std::string(getenv("HOME")) + "/events-nolang.log";
  pid_t pid = start_editor(log, {"caf\xc3\xa9 \xc3\xbc.tex"}, "", true);
  ASSERT_GE(pid, 0);
  bool started = wait_for(log, "CommandLine", 120);
  stop_editor(pid);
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
