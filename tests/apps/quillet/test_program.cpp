// The editor program under the virtual display, on our start-up code in its
// test mode: it starts with its panes (stand-ins), hands its command line
// to PostScript and paints; and the box of a failed start-up.
#include <dirent.h>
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
#include "window_manager.h"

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

// The names in a folder.
std::vector<std::string> names_in(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// The engine folder (under tmp) where the document's pages are, "" when
// none is there within the seconds.
std::string engine_folder_of(const std::string &tmp, const std::string &stem, int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    for (const std::string &name : names_in(tmp))
      if (access((tmp + "/" + name + "/" + stem + ".dvi").c_str(), F_OK) == 0) return name;
    usleep(100000);
  }
  return "";
}

std::string output_of(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

// The editor's frame window, "" when it does not show within the seconds.
std::string frame_window(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 5; i++) {
    std::string id = output_of("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                               " --name 'Tilvex Quillet' 2>/dev/null | head -n 1");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    if (!id.empty()) return id;
    usleep(200000);
  }
  return "";
}

// Keys through XTEST into the window, after giving it the focus.
void keys(const std::string &window, const std::string &keys) {
  std::string cmd = "timeout 10 xdotool windowactivate --sync " + window +
                    " >/dev/null 2>&1; timeout 10 xdotool key --delay 80 " + keys + " >/dev/null 2>&1";
  if (system(cmd.c_str())) {}
}

// The exit status, or -1 when the process did not end within the seconds.
int ended(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    usleep(100000);
  }
  return -1;
}

bool have_xdotool() { return system("command -v xdotool > /dev/null 2>&1") == 0; }

// The first run of a document starts beside the window: the frame shows
// and takes keys while TeX still runs (here a document that loops, which
// the engine would give up only after two minutes).
TEST(Program, TheWindowTakesKeysWhileTheFirstRunGoesOn) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  qtest::TempDir t;
  std::ofstream(t / "loop.tex") << "\\documentclass{article}\n\\begin{document}\nWords.\n"
                                   "\\def\\a{\\a}\\a\n\\end{document}\n";
  std::string log = std::string(getenv("HOME")) + "/events-first-run.log";
  setenv("KERNSET_STALL", "120", 1);
  pid_t pid = start_editor(log, {t / "loop.tex"});
  unsetenv("KERNSET_STALL");
  ASSERT_GE(pid, 0);
  bool shown = wait_for(log, "UpdateVolatileOptions", 60);
  std::string window = shown ? frame_window(pid, 30) : "";
  // TeX still runs (the editor has a child) when the window shows.
  bool running = output_of("ps -o pid= --ppid " + std::to_string(pid)).find_first_not_of(" \n") !=
                 std::string::npos;
  if (!window.empty()) keys(window, "z");
  bool typed = !window.empty() && wait_for(log, "UniChar 122\n", 30);
  std::string shot = std::string(getenv("HOME")) + "/program-first-run.png";
  qtest::snapshot(nullptr, shot);
  printf("screenshot: %s\n", shot.c_str());
  stop_editor(pid);
  EXPECT_TRUE(shown) << read_file(log);
  EXPECT_TRUE(typed) << read_file(log);
  EXPECT_TRUE(running) << "the first run still goes on";
}

// Each editor's engine keeps a private folder: File > Exit, the close
// button and a kill (once the next engine has started) leave none behind,
// and no editor removes the folder of another that runs.
TEST(Program, EngineFoldersGoWithTheirEditorOnly) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.error().empty()) GTEST_SKIP() << wm.error();
  qtest::TempDir t;
  std::string tmp = t / "tmp";
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  for (const char *stem : {"a", "b", "c"})
    std::ofstream(t / (std::string(stem) + ".tex"))
        << "\\documentclass{article}\n\\begin{document}\nPage one.\\newpage Page two.\n\\end{document}\n";
  std::string home = getenv("HOME");
  setenv("TMPDIR", tmp.c_str(), 1);
  pid_t a = start_editor(home + "/events-a.log", {t / "a.tex"});
  std::string folder_a = engine_folder_of(tmp, "a", 120);
  pid_t b = start_editor(home + "/events-b.log", {t / "b.tex"});
  std::string folder_b = engine_folder_of(tmp, "b", 120);
  unsetenv("TMPDIR");
  ASSERT_FALSE(folder_a.empty());
  ASSERT_FALSE(folder_b.empty());
  EXPECT_NE(folder_a, folder_b);
  EXPECT_EQ(access((tmp + "/" + folder_a).c_str(), F_OK), 0) << "the second editor kept the first's folder";

  // File > Exit.
  std::string window_b = frame_window(b, 30);
  ASSERT_FALSE(window_b.empty());
  keys(window_b, "alt+f sleep 1 key x");  // the menu opens first
  int status = ended(b, 60);
  if (status < 0) stop_editor(b);
  EXPECT_EQ(status, 0) << "File > Exit ends the editor";
  EXPECT_NE(access((tmp + "/" + folder_b).c_str(), F_OK), 0) << "after File > Exit";

  // A kill: the folder goes at the latest when the next engine starts.
  kill(a, SIGKILL);
  waitpid(a, nullptr, 0);
  setenv("TMPDIR", tmp.c_str(), 1);
  pid_t c = start_editor(home + "/events-c.log", {t / "c.tex"});
  std::string folder_c = engine_folder_of(tmp, "c", 120);
  unsetenv("TMPDIR");
  ASSERT_FALSE(folder_c.empty());
  EXPECT_NE(access((tmp + "/" + folder_a).c_str(), F_OK), 0) << "after a kill";

  // The close button (the window manager's close).
  std::string window_c = frame_window(c, 30);
  ASSERT_FALSE(window_c.empty());
  keys(window_c, "alt+F4");
  status = ended(c, 60);
  if (status < 0) stop_editor(c);
  EXPECT_EQ(status, 0) << "the close button ends the editor";
  std::string shot = home + "/program-folders.png";
  qtest::snapshot(nullptr, shot);
  // Only engine folders count: in a deep home the command channel keeps its
  // sockets' folder (tilvex-<uid>) under TMPDIR too, and that one stays.
  std::vector<std::string> engines;
  for (const std::string &name : names_in(tmp))
    if (name.compare(0, 8, "kernset-") == 0) engines.push_back(name);
  EXPECT_EQ(engines, std::vector<std::string>{});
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
