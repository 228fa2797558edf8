// The dialog host program under the virtual display: it ends by itself
// after OK and Cancel, ends with status 1 when its start-up code is
// missing or fails, and a second start hands its line to the first.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "file_text.h"
#include "findel.h"
#include "message_ring.h"
#include "quillet_test.h"
#include "run_command.h"
#include "wait_until.h"
#include "window_manager.h"

#include <X11/Xlib.h>

namespace {

const std::string kProgram = std::string(TILVEX_BINARY_DIR) + "/bin/ferrow";

// The ids of the visible settings dialogs, waiting up to the seconds for one.
std::vector<std::string> dialogs(int seconds) {
  std::vector<std::string> ids;
  wait_until(
      [&] {
        std::istringstream out(run_command("xdotool search --onlyvisible --name 'Common Settings'", false).out);
        for (std::string id; std::getline(out, id);)
          if (!id.empty()) ids.push_back(id);
        return !ids.empty();
      },
      seconds, [] { usleep(100000); });
  return ids;
}

// Starts the program with extra environment ("NAME=value" words).
pid_t start(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
            const std::string &err = "/dev/null") {
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string &e : env) putenv(strdup(e.c_str()));
    if (!freopen(err.c_str(), "w", stderr)) _exit(126);
    std::vector<char *> argv{const_cast<char *>(kProgram.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(kProgram.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status, or -1 when the process did not end in time (it is
// killed then).
int finish(pid_t pid, int seconds) {
  int status = 0;
  if (wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds))
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

void keys(const std::string &window, const std::string &keys) {
  // No window manager: the focus is set directly, the keys go through XTEST.
  std::string cmd = "timeout 10 xdotool windowfocus --sync " + window +
                    " >/dev/null 2>&1; xdotool key --delay 50 " + keys;
  if (system(cmd.c_str())) {}
}

bool ring_holds(const std::string &text) { return ring_count(text) > 0; }

TEST(Program, EndsAfterCancelAndAfterOk) {
  ASSERT_EQ(access(kProgram.c_str(), X_OK), 0) << kProgram;
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  pid_t pid = start({});
  std::vector<std::string> ids = dialogs(30);
  ASSERT_EQ(ids.size(), 1u);
  keys(ids[0], "Escape");
  EXPECT_EQ(finish(pid, 10), 0) << "Cancel";

  pid = start({});
  ids = dialogs(30);
  ASSERT_EQ(ids.size(), 1u);
  // From the first page button to the first edit box, whose Return is OK's.
  keys(ids[0], "Tab Tab Tab Tab Return");
  EXPECT_EQ(finish(pid, 10), 0) << "OK";
}

TEST(Program, ASecondStartHandsItsLineToTheFirst) {
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  int servers = ring_count("DDE server started");
  pid_t first = start({});
  std::vector<std::string> ids = dialogs(30);
  ASSERT_EQ(ids.size(), 1u);
  // Its channel listens; the dialog's loop answers it.
  EXPECT_TRUE(wait_until([&] { return ring_count("DDE server started") > servers; }, 120));
  pid_t second = start({"--second", "a b"});
  EXPECT_EQ(finish(second, 60), 0);
  EXPECT_TRUE(wait_until([&] { return ring_holds("Received Cmd: --second \"a b\""); }, 60));
  EXPECT_EQ(dialogs(1).size(), 1u) << "one dialog only";
  keys(ids[0], "Escape");
  EXPECT_EQ(finish(first, 10), 0);
}

// A home of its own whose settings point the start-up code's search at a
// folder of the test.
struct OwnHome {
  qtest::TempDir dir;
  std::vector<std::string> env;
  std::string own;
  ~OwnHome() {
    if (own.empty()) return;
    std::string cmd = "rm -f /dev/shm/*" + own + "*";
    if (system(cmd.c_str())) {}
  }
  OwnHome() {
    std::string folder = dir / "Library/Kwrohz IzE";
    // The interpreter's own start-up files, without the dialog host's.
    std::string cmd = "mkdir -p '" + folder + "' '" + (dir / "vm/Ferrane") + "' && for f in '" +
                      TILVEX_SOURCE_DIR + "'/data/vm/*; do [ -f \"$f\" ] && ln -s \"$f\" '" +
                      (dir / "vm") + "/'; done; true";
    if (system(cmd.c_str())) {}
    std::ofstream(folder + "/TEXMF.INI") << "[KRV]\nVM=" << dir / "vm"
                                         << "+.ps\n";
    const char *suffix = getenv("TILVEX_FDL_SUFFIX");
    // A block of its own: a block outlives its programs and keeps its home.
    own = dir.path.substr(dir.path.rfind('/') + 1);
    env = {"HOME=" + dir.path, "TILVEX_FDL_SUFFIX=" + std::string(suffix ? suffix : "") + "-" + own,
           "FERROW_BOX_SECONDS=1"};
  }
};

TEST(Program, FailedStartUpEndsWithStatusOne) {
  ASSERT_EQ(access(kProgram.c_str(), X_OK), 0) << kProgram;
  {
    OwnHome home;
    std::string err = home.dir / "err.txt";
    EXPECT_EQ(finish(start({}, home.env, err), 30), 1) << "no start-up code";
    EXPECT_NE(read_file(err).find("Can't locate prolog"), std::string::npos) << read_file(err);
  }
  {
    OwnHome home;
    std::string err = home.dir / "err.txt";
    std::ofstream(home.dir / "vm/Ferrane/StartUp.ctr") << "%!PS\n/CommandLine { pop } def\n1 0 div\n";
    EXPECT_EQ(finish(start({}, home.env, err), 30), 1) << "a failing start-up code";
    EXPECT_NE(read_file(err).find("Problems with execution of prolog"), std::string::npos)
        << read_file(err);
  }
  {
    // Start-up code whose work opens nothing: the process ends at once.
    OwnHome home;
    std::ofstream(home.dir / "vm/Ferrane/StartUp.ctr") << "%!PS\n/CommandLine { pop } def\n";
    EXPECT_EQ(finish(start({"x"}, home.env), 30), 0);
  }
}

// The dialog of the settings: within the screen under a window manager,
// which would place it about the pointer.
TEST(Program, TheDialogIsWithinTheScreen) {
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
  // Where openbox puts a dialog: about the pointer, in the middle.
  if (system("xdotool mousemove 1000 700 >/dev/null 2>&1")) {}
  pid_t pid = start({});
  std::vector<std::string> ids = dialogs(30);
  ASSERT_EQ(ids.size(), 1u);
  // The dialog's window on the root, once the window manager has settled.
  Display *dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
  int x = -1, y = -1, w = 0, h = 0;
  wait_until(
      [&] {
        Window window = (Window)strtoul(ids[0].c_str(), nullptr, 10), child;
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(dpy, window, &attrs)) return false;
        XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
        w = attrs.width, h = attrs.height;
        return w > 100 && x >= 0 && y >= 0 && x + w <= sw && y + h <= sh;
      },
      60, [] { usleep(100000); });
  XCloseDisplay(dpy);
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  EXPECT_LE(x + w, sw) << "x " << x << " width " << w;
  EXPECT_LE(y + h, sh) << "y " << y << " height " << h;
  if (system(("import -window root '" + std::string(getenv("HOME")) + "/ferrow-placed.png' >/dev/null 2>&1").c_str())) {}
  keys(ids[0], "Escape");
  EXPECT_EQ(finish(pid, 10), 0);
}

// Reset on a value the user's file does not hold, with values changed
// above and below it, then OK: every changed value is written, the reset
// one stays away, and the dialog ends with no box.
TEST(Program, ResetOfAValueTheFileLacksSavesTheOthers) {
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  OwnHome home;
  std::string cmd = "ln -s '" TILVEX_SOURCE_DIR "/data/vm/Ferrane/StartUp.ctr' '" + (home.dir / "vm/Ferrane") + "/'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string user = home.dir / "Library/Kwrohz IzE/TEXMF.INI";
  std::string before = read_file(user);
  ASSERT_EQ(before.find("DOCSERVER"), std::string::npos) << before;
  pid_t pid = start({}, home.env);
  std::vector<std::string> ids = dialogs(30);
  ASSERT_EQ(ids.size(), 1u);
  // The first page's rows, each an edit box and its Reset button: the
  // folder of downloads changed, the document server reset, the toolbar
  // size changed; Return is OK's.
  keys(ids[0], "Tab Tab Tab Tab Tab Tab ctrl+a slash t m p Tab Tab Tab space Tab ctrl+a 2 4 Return");
  EXPECT_EQ(finish(pid, 60), 0) << "the dialog did not end: " << read_file(user);
  std::string after = read_file(user);
  EXPECT_NE(after.find("VARTEX=/tmp\n"), std::string::npos) << after;
  EXPECT_NE(after.find("TOOLSIZE=24\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("DOCSERVER"), std::string::npos) << after;
  EXPECT_NE(after.find("VM="), std::string::npos) << "the other values stay: " << after;
}

// Without a folder for the user's settings file, OK says the values can't
// be saved and the dialog stays open with them; Cancel then ends it.
TEST(Program, OkWithoutASettingsFolderSaysSoAndStays) {
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  qtest::TempDir dir;
  std::ofstream(dir / "Library") << "a file where the settings folder would be\n";
  std::string own = dir.path.substr(dir.path.rfind('/') + 1);
  const char *suffix = getenv("TILVEX_FDL_SUFFIX");
  std::string block = std::string(suffix ? suffix : "") + "-" + own;
  pid_t pid = start({}, {"HOME=" + dir.path, "TILVEX_FDL_SUFFIX=" + block});
  std::vector<std::string> ids = dialogs(30);
  ASSERT_EQ(ids.size(), 1u);
  // From the first page button to the first edit box; a folder that
  // exists added to the roots; Return is OK's.
  keys(ids[0], "Tab Tab Tab Tab End comma slash t m p Return");
  std::vector<std::string> shown;
  wait_until([&] { return (shown = dialogs(1)).size() >= 2; }, 120);
  EXPECT_EQ(shown.size(), 2u) << "the dialog and the box that says why";
  if (system(("import -window root '" + std::string(getenv("HOME")) + "/ferrow-not-saved.png' >/dev/null 2>&1").c_str())) {}
  for (const std::string &id : shown)
    if (id != ids[0]) keys(id, "Return");
  // Once the box is gone its Return was handled: the dialog stays.
  wait_until([&] { return dialogs(1).size() < 2; }, 30);
  EXPECT_EQ(dialogs(2), std::vector<std::string>{ids[0]}) << "the dialog stays open";
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program runs on";
  keys(ids[0], "Escape");
  EXPECT_EQ(finish(pid, 10), 0);
  std::string cmd = "rm -f /dev/shm/*" + own + "*";
  if (system(cmd.c_str())) {}
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
