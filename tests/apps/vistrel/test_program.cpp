// The viewer program under the virtual display, on its own start-up code:
// instances by id side by side, a second start handing its line to the
// first, no lock left behind by a signal to end, refused ids, the
// windowless mode without a display, and under a window manager, as a
// user meets it: every menu key with the page focused, the title, the page
// in the status bar, the Find dialog's place and the export's offered name.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <wx/image.h>

#include "file_text.h"
#include "findel.h"
#include "quillet_test.h"
#include "run_command.h"
#include "second_user.h"
#include "wait_until.h"
#include "window_manager.h"

namespace {

std::string bin() { return std::string(TILVEX_BINARY_DIR) + "/bin/vistrel"; }
std::string home() { return getenv("HOME"); }

bool wait_for(const std::string &path, const std::string &text, int seconds) {
  return wait_until([&] { return read_file(path).find(text) != std::string::npos; }, seconds);
}

// With a folder, the program starts there and its standard error goes to
// "<log>.err". Without a display it has no DISPLAY (nor WAYLAND_DISPLAY).
pid_t start(const std::string &log, const std::vector<std::string> &args, const std::string &folder = "",
            bool display = true) {
  pid_t pid = fork();
  if (pid == 0) {
    if (!display) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
    }
    setenv("VISTREL_EVENT_LOG", log.c_str(), 1);
    // Its trace says which exports the page process wrote.
    setenv("TILVEX_TRACE", "1", 1);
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
  int status = 0;
  if (wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds))
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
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
    std::string again_log = home() + "/again.log";
    pid_t again = start(again_log, {"-!7", "second.dvi"}, home());
    // Its page process, started with it, ends with it.
    std::set<pid_t> helpers;
    auto running = [&] {
      siginfo_t info{};
      return waitid(P_PID, again, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    while (helpers.empty() && running()) {
      std::istringstream children(read_file("/proc/" + std::to_string(again) + "/task/" + std::to_string(again) +
                                            "/children"));
      for (pid_t child; children >> child;) helpers.insert(child);
      usleep(1000);
    }
    EXPECT_EQ(wait_exit(again, 120), 0);
    for (pid_t child : helpers)
      EXPECT_TRUE(wait_until([&] { return kill(child, 0) != 0; }, 30)) << "helper " << child << " outlived it";
    EXPECT_EQ(read_file(again_log + ".err").find("radevor: paint"), std::string::npos)
        << "a start that hands its line on shows no frame";
    EXPECT_TRUE(wait_for(seven, "second.dvi", 30)) << read_file(seven);
    EXPECT_EQ(read_file(zero).find("second.dvi"), std::string::npos);
    EXPECT_TRUE(qtest::snapshot(nullptr, home() + "/vistrel-instances.png"));
  }
  stop(a);
  stop(b);
}

// Opened with a document, the viewer paints its frame (a blank sheet where
// the page goes) before any page is drawn, and the page in the paint after.
TEST(Program, TheFrameShowsBeforeItsFirstPage) {
  std::string folder = home() + "/framefirst", log = home() + "/framefirst.log";
  mkdir(folder.c_str(), 0700);
  std::string tex = "cd '" + folder + "' && latex -interaction=batchmode sample2e > /dev/null 2>&1";
  if (system(tex.c_str()) != 0) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  const std::string err = log + ".err";
  unlink(log.c_str());
  unlink(err.c_str());
  pid_t pid = start(log, {folder + "/sample2e.dvi"}, folder);
  EXPECT_TRUE(wait_for(err, " 1 pages drawn\n", 120)) << read_file(err);
  stop(pid);
  // The trace says each paint of the page view and how many pages it drew.
  std::vector<int> paints;
  std::istringstream lines(read_file(err));
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find("radevor: paint of ");
    long long drawn = -1;
    if (at != std::string::npos && sscanf(line.c_str() + line.find(" held ", at), " held %*f ms, %lld", &drawn) == 1)
      paints.push_back((int)drawn);
  }
  ASSERT_GE(paints.size(), 2u) << read_file(err);
  EXPECT_EQ(paints[0], 0) << "the frame's first paint waits for no page";
  EXPECT_EQ(paints[1], 1) << "the page comes in the paint after";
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

// Ended by a signal, the viewer takes its instance lock with it: left
// behind, the lock names a pid that a later process may be given, and each
// start after would take that one for a running viewer and open nothing.
TEST(Program, EndedByASignalItLeavesNoLock) {
  std::string nine = home() + "/nine.log", lock = home() + "/Tilvex.VISTREL.ID.9";
  unlink(nine.c_str());
  pid_t a = start(nine, {"-!9"}, home());
  EXPECT_TRUE(wait_for(nine, "CommandLine", 120)) << read_file(nine);
  EXPECT_EQ(access(lock.c_str(), F_OK), 0) << "a running viewer holds its lock";
  stop(a);
  EXPECT_NE(access(lock.c_str(), F_OK), 0) << read_file(lock);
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

// "-!!" starts no toolkit: it runs without a display, and says on standard
// error why a document did not open.
TEST(Program, ConsoleModeRunsWithoutWindowOrSocketAndEnds) {
  std::string log = home() + "/console.log";
  unlink(log.c_str());
  pid_t pid = start(log, {"-!!", "nothing.dvi"}, home(), false);
  EXPECT_EQ(wait_exit(pid, 120), 1);  // the document is missing
  EXPECT_NE(read_file(log + ".err").find("vistrel: Can't open " + home() + "/nothing.dvi: No such file"),
            std::string::npos)
      << read_file(log + ".err");
  std::string events = read_file(log);
  EXPECT_NE(events.find("CommandLine"), std::string::npos) << events;
  EXPECT_NE(events.find("Close"), std::string::npos) << events;
  for (const std::string &name : entries(home()))
    EXPECT_EQ(name.find("Tilvex.VISTREL.DDE.!"), std::string::npos) << name;
  // A document that opens: success.
  std::string tex = "cd '" + home() + "' && latex -interaction=batchmode sample2e > /dev/null 2>&1";
  if (system(tex.c_str()) != 0) GTEST_SKIP() << "latex or the TeX tree's sample2e.tex is missing";
  pid = start(log, {"-!!", home() + "/sample2e.dvi"}, home(), false);
  EXPECT_EQ(wait_exit(pid, 120), 0) << read_file(log + ".err");
  // A name holding quotes and blanks comes through whole.
  std::string odd = home() + "/it \"q\" b.dvi";
  std::ifstream from(home() + "/sample2e.dvi", std::ios::binary);
  std::ofstream(odd, std::ios::binary) << from.rdbuf();
  pid = start(log, {"-!!", odd}, home(), false);
  EXPECT_EQ(wait_exit(pid, 120), 0) << read_file(log);
  // With a display it still shows no window.
  pid = start(log, {"-!!", odd});
  EXPECT_EQ(wait_exit(pid, 120), 0) << read_file(log);
}

// ---- as a user meets it: a window manager, X keys ----

std::string active_window() { return trimmed_output("timeout 10 xdotool getactivewindow"); }

// Waits until the log holds the text past `from` bytes.
bool logged_after(const std::string &log, size_t from, const std::string &text, int seconds) {
  auto said = [&] {
    std::string all = read_file(log);
    return all.size() > from && all.find(text, from) != std::string::npos;
  };
  return wait_until(said, seconds);
}

// A viewer started on a document latex makes in the test's home, with its
// frame under the window manager.
struct Shown {
  std::string folder = home() + "/shown", dvi, log = home() + "/shown.log", window;
  pid_t pid = -1;
  std::string skip;  // why the test cannot run

  // A document of so many pages, each holding `each` after its number,
  // or made of the source given, or the DVI bytes given.
  explicit Shown(int pages, const std::string &each = "", const std::string &source = "",
                 const std::string &bytes = "") {
    if (system("command -v xdotool > /dev/null 2>&1") != 0) {
      skip = "xdotool is not installed";
      return;
    }
    mkdir(folder.c_str(), 0700);
    dvi = folder + "/pages.dvi";
    if (!bytes.empty()) {
      std::ofstream(dvi, std::ios::binary) << bytes;
    } else {
      if (!source.empty())
        std::ofstream(folder + "/pages.tex") << source;
      else
        std::ofstream(folder + "/pages.tex") << "\\documentclass{article}\\begin{document}\n"
                                                "\\count1=0 \\loop\\advance\\count1 by 1 Page \\the\\count1."
                                             << each
                                             << "\\newpage\n\\ifnum\\count1<" << pages << " \\repeat\n\\end{document}\n";
      std::string tex = "cd '" + folder + "' && latex -interaction=batchmode pages > /dev/null 2>&1";
      if (system(tex.c_str()) != 0 || access(dvi.c_str(), R_OK) != 0) {
        skip = "latex is missing";
        return;
      }
    }
    unlink(log.c_str());
    pid = start(log, {dvi}, folder);
    if (!logged_after(log, 0, "Opened " + dvi, 120)) return;
    auto found = [&] {
      window = trimmed_output("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                              " --name 'Tilvex DVI Viewer' 2>/dev/null | head -n 1");
      return !window.empty();
    };
    wait_until(found, 60);
  }
  ~Shown() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) stop(pid);
  }
  size_t logged() { return read_file(log).size(); }
  // Keys through XTEST into the frame, once it is the active window.
  bool keys(const std::string &keys) {
    auto active = [&] {
      if (system(("timeout 10 xdotool windowactivate --sync " + window + " >/dev/null 2>&1").c_str())) {}
      return active_window() == window;
    };
    if (!wait_until(active, 30)) return false;
    return system(("timeout 10 xdotool key --delay 80 " + keys + " >/dev/null 2>&1").c_str()) == 0;
  }
  // Escape on the page is the page's own key: the page has the focus when
  // the log shows it.
  bool page_focused() {
    size_t from = logged();
    return keys("Escape") && logged_after(log, from, "KeyDown 27 0\n", 20);
  }
  // Ctrl+E, then what the file dialog is given (the offered name by
  // default) and Return. Sent again while the dialog still shows a while
  // later: on a loaded machine a key can reach a window before it takes keys.
  bool export_as(const std::string &typed = "") {
    std::string dialog;
    auto opened = [&] {
      dialog = active_window();
      return !dialog.empty() && dialog != window;
    };
    if (!keys("ctrl+e") || !wait_until(opened, 60)) return false;
    // xdotool's type takes every word after it as text: Return is a second call.
    std::string answer = typed.empty() ? "" : "key ctrl+a type --delay 20 '" + typed + "'";
    auto last = std::chrono::steady_clock::now() - std::chrono::hours(1);
    auto taken = [&] {
      if (active_window() != dialog) return true;
      auto now = std::chrono::steady_clock::now();
      if (now - last < std::chrono::seconds(10)) return false;
      last = now;
      if (system(("timeout 20 xdotool windowactivate --sync " + dialog + " " + answer + " >/dev/null 2>&1").c_str())) {}
      if (system("timeout 10 xdotool key Return >/dev/null 2>&1")) {}
      return false;
    };
    return wait_until(taken, 90);
  }
};

// The viewer under a window manager on a document of so many pages; the
// test skips without the tools.
class AsAUser : public ::testing::Test {
 protected:
  dui::Window_Manager wm;
  std::unique_ptr<Shown> shown;
  void show(int pages, const std::string &each = "", const std::string &source = "",
            const std::string &bytes = "") {
    if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
    ASSERT_EQ(wm.error(), "");
    shown.reset(new Shown(pages, each, source, bytes));
    if (!shown->skip.empty()) GTEST_SKIP() << shown->skip;
    ASSERT_FALSE(shown->window.empty()) << read_file(shown->log) << read_file(shown->log + ".err");
  }
};

// With the page focused, every key its menus show runs its command. Keys
// whose command opens a dialog have it closed with Escape, and the page
// has the focus again; Ctrl+Q ends the viewer.
TEST_F(AsAUser, EveryMenuKeyWorksWithThePageFocused) {
  show(6);
  if (IsSkipped() || HasFatalFailure()) return;
  Shown &v = *shown;
  ASSERT_TRUE(v.page_focused()) << "the page has the focus at the start\n"
                                << read_file(v.log);
  // clang-format off
  struct MenuKey {
    const char *key;
    int command;
    bool dialog;
  } keys[] = {{"F7", 201, false},         {"F8", 202, false},        {"ctrl+1", 203, false},
              {"ctrl+2", 204, false},     {"F11", 208, false},       {"F12", 209, false},
              {"ctrl+Right", 301, false}, {"ctrl+Left", 302, false}, {"ctrl+End", 304, false},
              {"ctrl+Home", 303, false},  {"alt+Left", 306, false},  {"alt+Right", 307, false},
              {"F3", 402, false},         {"ctrl+r", 102, false},    {"ctrl+g", 305, true},
              {"ctrl+f", 401, true},      {"ctrl+o", 101, true},     {"ctrl+e", 105, true},
              {"ctrl+p", 103, true}};
  // clang-format on
  for (const MenuKey &k : keys) {
    SCOPED_TRACE(k.key);
    size_t from = v.logged();
    ASSERT_TRUE(v.keys(k.key));
    EXPECT_TRUE(logged_after(v.log, from, "Menu " + std::to_string(k.command) + "\n", 30))
        << read_file(v.log).substr(from);
    if (k.dialog) {
      ASSERT_TRUE(wait_until([&] { return active_window() != v.window; }, 60)) << "no dialog";
      if (system("timeout 10 xdotool key Escape >/dev/null 2>&1")) {}
      ASSERT_TRUE(wait_until([&] { return active_window() == v.window; }, 60)) << "the dialog stays";
    }
    EXPECT_TRUE(v.page_focused()) << read_file(v.log).substr(from);
  }
  // The Next and Previous commands of Ctrl+Right and Ctrl+Left turned the page.
  EXPECT_NE(read_file(v.log).find("Page 2 of 6"), std::string::npos) << read_file(v.log);
  ASSERT_TRUE(v.keys("ctrl+q"));
  EXPECT_EQ(wait_exit(v.pid, 60), 0);
}

// A DVI file of pages with a black bar each, written by hand: tex's
// preamble and postamble, the postamble's page count its last 16 bits.
std::string bar_pages(int pages) {
  std::string b;
  auto u = [&b](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; i--) b += (char)((v >> (8 * i)) & 255);
  };
  u(247, 1), u(2, 1), u(25400000, 4), u(473628672, 4), u(1000, 4), u(0, 1);
  int32_t last = -1;
  for (int p = 0; p < pages; p++) {
    int32_t at = (int32_t)b.size();
    u(139, 1), u((uint32_t)p + 1, 4);
    for (int i = 0; i < 9; i++) u(0, 4);
    u((uint32_t)last, 4);
    u(132, 1), u(2000000, 4), u(20000000, 4);  // set_rule: a bar 30 by 300 points
    u(140, 1);
    last = at;
  }
  int32_t post = (int32_t)b.size();
  u(248, 1), u((uint32_t)last, 4), u(25400000, 4), u(473628672, 4), u(1000, 4);
  u(50000000, 4), u(40000000, 4), u(10, 2), u((uint32_t)pages & 0xFFFF, 2);
  u(249, 1), u((uint32_t)post, 4), u(2, 1);
  for (int i = 0; i < 4 || b.size() % 4; i++) u(223, 1);
  return b;
}

// The postamble keeps the page count's last 16 bits (4,464 for 70,000):
// the viewer counts the pages by their back pointers, as dvitype does, and
// its last page is the file's last.
TEST_F(AsAUser, PagesPastTheCountThePostambleKeepsAreCounted) {
  show(70000, "", "", bar_pages(70000));
  if (IsSkipped() || HasFatalFailure()) return;
  Shown &v = *shown;
  EXPECT_TRUE(logged_after(v.log, 0, "Page 1 of 70000\n", 60)) << read_file(v.log);
  ASSERT_TRUE(v.page_focused());
  size_t from = v.logged();
  ASSERT_TRUE(v.keys("ctrl+End"));
  EXPECT_TRUE(logged_after(v.log, from, "Page 70000 of 70000\n", 60)) << read_file(v.log).substr(from);
  ASSERT_TRUE(v.keys("ctrl+q"));
  EXPECT_EQ(wait_exit(v.pid, 60), 0);
}

// The frame's title names the document; the status bar's page follows the
// page whichever way it turns (here scrolled with Page Down); the Find
// dialog opens over the frame's middle; the export offers the document's
// name with ".pdf", Return writes it there, and its box shows each page.
TEST_F(AsAUser, TitleStatusFindAndExport) {
  show(4);
  if (IsSkipped() || HasFatalFailure()) return;
  Shown &v = *shown;
  auto titled = [&] {
    return trimmed_output("xdotool getwindowname " + v.window) == "pages.dvi - [0] - Tilvex DVI Viewer";
  };
  EXPECT_TRUE(wait_until(titled, 30)) << trimmed_output("xdotool getwindowname " + v.window);
  ASSERT_TRUE(v.page_focused());
  size_t from = v.logged();
  ASSERT_TRUE(v.keys("Next Next Next Next Next Next"));
  EXPECT_TRUE(logged_after(v.log, from, "Page 2 of 4\n", 30)) << read_file(v.log).substr(from);

  // Where a window lies on the screen: x, y, width, height.
  auto geometry = [](const std::string &window) {
    std::string out = trimmed_output("xdotool getwindowgeometry --shell " + window);
    std::map<std::string, int> g;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) g[line.substr(0, eq)] = atoi(line.c_str() + eq + 1);
    }
    return g;
  };
  ASSERT_TRUE(v.keys("ctrl+f"));
  std::string find;
  auto find_shows = [&] {
    find = active_window();
    return !find.empty() && find != v.window;
  };
  ASSERT_TRUE(wait_until(find_shows, 60));
  std::map<std::string, int> frame = geometry(v.window);
  std::map<std::string, int> box;
  // The window manager may move it once mapped: its place when it settles.
  auto settled = [&] {
    std::map<std::string, int> now = geometry(find);
    bool same = now == box;
    box = now;
    return same && now["WIDTH"] > 50;
  };
  wait_until(settled, 10);
  int frame_x = frame["X"] + frame["WIDTH"] / 2, frame_y = frame["Y"] + frame["HEIGHT"] / 2;
  int box_x = box["X"] + box["WIDTH"] / 2, box_y = box["Y"] + box["HEIGHT"] / 2;
  EXPECT_LT(abs(box_x - frame_x), 60) << box_x << " against " << frame_x;
  EXPECT_LT(abs(box_y - frame_y), 60) << box_y << " against " << frame_y;
  if (system("timeout 10 xdotool key Escape >/dev/null 2>&1")) {}
  ASSERT_TRUE(wait_until([&] { return active_window() == v.window; }, 60));

  std::string pdf = v.folder + "/pages.pdf";
  unlink(pdf.c_str());
  from = v.logged();
  // The name field has the focus and the offered name: Return takes it.
  ASSERT_TRUE(v.export_as()) << "no file dialog, or it never took the name";
  EXPECT_TRUE(logged_after(v.log, from, "Exported\n", 120)) << read_file(v.log).substr(from);
  EXPECT_EQ(access(pdf.c_str(), R_OK), 0) << "the export goes where the document is, named after it";
  // Written by the page process, behind its walls, and whole.
  std::string err = read_file(v.log + ".err");
  size_t said = err.find("radevor: export written by the page process (walls ");
  EXPECT_TRUE(said != std::string::npos && err.find("): " + pdf + "\n", said) != std::string::npos)
      << err.substr(0, 4000);
  if (system("command -v qpdf >/dev/null") == 0) {
    EXPECT_EQ(system(("qpdf --check '" + pdf + "' >/dev/null").c_str()), 0);
  }
  // Its progress showed in the box, page by page (the viewer's messages
  // reach this test through the shared block). An export written again
  // once fonts were made shows its pages again.
  const char *texts[1024];
  int n = KRVGetMessages(texts, 1024);
  std::set<int> pages;
  std::string messages;
  for (int i = 0; i < n; i++) {
    if (!texts[i]) continue;
    messages += std::string(texts[i]) + "\n";
    const char *at = strstr(texts[i], "Progress: Exporting page ");
    int page = 0;
    if (at && sscanf(at, "Progress: Exporting page %d of 4", &page) == 1) pages.insert(page);
  }
  EXPECT_EQ(pages, (std::set<int>{1, 2, 3, 4})) << messages;
}

// An export to a place that cannot be written: the box says which file and
// why, in words.
TEST_F(AsAUser, AnExportThatCannotBeWrittenSaysWhy) {
  show(2);
  if (IsSkipped() || HasFatalFailure()) return;
  Shown &v = *shown;
  ASSERT_TRUE(v.page_focused());
  size_t from = v.logged();
  // No one may make a file in /proc, root neither.
  ASSERT_TRUE(v.export_as("/proc/pages.pdf")) << "no file dialog, or it never took the name";
  std::string box;
  auto failed = [&] {
    box = trimmed_output("xdotool search --onlyvisible --name '^Export failed$' 2>/dev/null | head -n 1");
    return !box.empty();
  };
  EXPECT_TRUE(wait_until(failed, 120)) << read_file(v.log).substr(from);
  if (!box.empty()) {
    std::string geometry = trimmed_output("xdotool getwindowgeometry " + box);
    int width = 0, height = 0;
    size_t at = geometry.find("Geometry: ");
    if (at != std::string::npos) sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height);
    EXPECT_GT(width, 200) << "a box that holds the file's name and the reason: " << geometry;
    EXPECT_TRUE(qtest::snapshot(nullptr, home() + "/vistrel-export-failed.png"));
    if (system(("timeout 10 xdotool windowactivate --sync " + box + " key Return >/dev/null 2>&1").c_str())) {}
  }
  EXPECT_TRUE(logged_after(v.log, from, "Export failed", 60)) << read_file(v.log).substr(from);
}

// The export's offered name, in a folder a second user shares (2775), is
// a link that user planted to a file of the user's own: the toolkit asks
// whether to replace it and Replace is pressed, yet nothing is written
// there and the box says the export failed.
TEST_F(AsAUser, AnExportNeverWritesThroughALinkAnotherUserPlanted) {
  SecondUser other;
  if (!other.why().empty()) GTEST_SKIP() << other.why();
  show(2);
  if (IsSkipped() || HasFatalFailure()) return;
  Shown &v = *shown;
  ASSERT_EQ(chown(v.folder.c_str(), geteuid(), other.gid()), 0);
  ASSERT_EQ(chmod(v.folder.c_str(), 02775), 0);
  std::string victim = home() + "/profile", pdf = v.folder + "/pages.pdf", kept = "PATH=$HOME/bin:$PATH\n";
  write_file(victim, kept);
  ASSERT_TRUE(other.plants_link(pdf, victim));
  ASSERT_TRUE(v.page_focused());
  size_t from = v.logged();
  ASSERT_TRUE(v.keys("ctrl+e"));
  std::string dialog;
  ASSERT_TRUE(wait_until(
      [&] {
        dialog = active_window();
        return !dialog.empty() && dialog != v.window;
      },
      60))
      << "no file dialog";
  // The offered name (Return in the file dialog), then the toolkit's
  // Replace while it asks. Each is sent to the window that shows, and sent
  // again if that window still shows much later: on a loaded machine a key
  // can reach a window before it takes keys.
  std::map<std::string, std::chrono::steady_clock::time_point> answered;
  std::string box;
  auto failed = [&] {
    box = trimmed_output("xdotool search --onlyvisible --name '^Export failed$' 2>/dev/null | head -n 1");
    if (!box.empty()) return true;
    std::string active = active_window();
    auto now = std::chrono::steady_clock::now();
    auto last = answered.find(active);
    if (active.empty() || active == v.window || (last != answered.end() && now - last->second < std::chrono::seconds(10)))
      return false;
    answered[active] = now;
    std::string key = active == dialog ? "Return" : "alt+r";
    if (system(("timeout 10 xdotool windowactivate --sync " + active + " key " + key + " >/dev/null 2>&1").c_str())) {}
    return false;
  };
  bool shown = wait_until(failed, 120);
  EXPECT_TRUE(shown) << read_file(v.log).substr(from) << read_file(v.log + ".err");
  if (!shown) {
    EXPECT_TRUE(qtest::snapshot(nullptr, home() + "/vistrel-export-link.png"));
  }
  if (!box.empty() &&
      system(("timeout 10 xdotool windowactivate --sync " + box + " key Return >/dev/null 2>&1").c_str())) {}
  EXPECT_TRUE(logged_after(v.log, from, "Export failed", 60)) << read_file(v.log).substr(from);
  EXPECT_EQ(read_file(victim), kept);
  struct stat st;
  EXPECT_TRUE(lstat(pdf.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
}

// The document on screen written again shorter (eight pages, then three):
// the view goes to its new last page and counts the new pages.
TEST_F(AsAUser, ADocumentWrittenShorterShowsItsLastPage) {
  show(8);
  if (IsSkipped() || HasFatalFailure()) return;
  Shown &v = *shown;
  ASSERT_TRUE(v.page_focused());
  size_t from = v.logged();
  ASSERT_TRUE(v.keys("ctrl+End"));
  ASSERT_TRUE(logged_after(v.log, from, "Page 8 of 8\n", 30)) << read_file(v.log).substr(from);
  // The same document of three pages, put in place whole.
  std::string shorter = v.folder + "/short";
  mkdir(shorter.c_str(), 0700);
  std::ofstream(shorter + "/pages.tex") << "\\documentclass{article}\\begin{document}\n"
                                           "One.\\newpage Two.\\newpage Three.\n\\end{document}\n";
  ASSERT_EQ(system(("cd '" + shorter + "' && latex -interaction=batchmode pages > /dev/null 2>&1").c_str()), 0);
  from = v.logged();
  ASSERT_EQ(rename((shorter + "/pages.dvi").c_str(), v.dvi.c_str()), 0);
  EXPECT_TRUE(logged_after(v.log, from, "Page 3 of 3\n", 60)) << read_file(v.log).substr(from);
  from = v.logged();
  ASSERT_TRUE(v.keys("ctrl+Left"));
  EXPECT_TRUE(logged_after(v.log, from, "Page 2 of 3\n", 30)) << read_file(v.log).substr(from);
}

// The share of pixels the test takes in the band of the frame where the
// page view lies, right of the outline and above the console; -1 without
// a picture.
template <typename Take>
double share_in_view(const std::string &window, const std::string &path, Take take) {
  unlink(path.c_str());
  if (system(("import -window " + window + " '" + path + "' >/dev/null 2>&1").c_str())) {}
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage shot;
  if (access(path.c_str(), R_OK) != 0 || !shot.LoadFile(path, wxBITMAP_TYPE_PNG)) return -1;
  int w = shot.GetWidth(), h = shot.GetHeight();
  size_t taken = 0, all = 0;
  for (int y = h * 15 / 100; y < h * 65 / 100; y++)
    for (int x = w * 30 / 100; x < w * 90 / 100; x++, all++)
      taken += take(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
  return all ? (double)taken / all : -1;
}

double white_in_view(const std::string &window, const std::string &path) {
  return share_in_view(window, path, [](int r, int g, int b) { return r == 255 && g == 255 && b == 255; });
}

// Scrolled in the continuous layout to where one page ends and the next
// begins, View > Facing Pages shows the pages of that row, not the grey
// around them.
TEST_F(AsAUser, FacingPagesShowTheirRowWhereverTheViewWas) {
  show(8);
  if (IsSkipped() || HasFatalFailure()) return;
  Shown &v = *shown;
  ASSERT_TRUE(v.page_focused());
  std::string geometry = trimmed_output("xdotool getwindowgeometry --shell " + v.window);
  int x = 0, y = 0, w = 0, h = 0;
  for (const char *key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
    size_t at = geometry.find(key);
    ASSERT_NE(at, std::string::npos) << geometry;
    int value = atoi(geometry.c_str() + at + strlen(key));
    (key[0] == 'X' ? x : (key[0] == 'Y' ? y : (key[0] == 'W' ? w : h))) = value;
  }
  // The wheel over the page until the second page's row is reached, then
  // one notch back: the window's top lies at the end of the first page.
  std::string over = "xdotool mousemove --sync " + std::to_string(x + w * 6 / 10) + " " + std::to_string(y + h / 3);
  ASSERT_EQ(system((over + " >/dev/null 2>&1").c_str()), 0);
  size_t from = v.logged();
  bool turned = false;
  for (int notch = 0; notch < 200 && !turned; notch++) {
    if (system("timeout 10 xdotool click 5 >/dev/null 2>&1")) {}
    turned = logged_after(v.log, from, "Page 2 of 8\n", 1);
  }
  ASSERT_TRUE(turned) << read_file(v.log).substr(from);
  from = v.logged();
  if (system("timeout 10 xdotool click 4 >/dev/null 2>&1")) {}
  ASSERT_TRUE(logged_after(v.log, from, "Page 1 of 8\n", 30)) << read_file(v.log).substr(from);
  from = v.logged();
  ASSERT_TRUE(v.keys("alt+v f"));
  ASSERT_TRUE(logged_after(v.log, from, "Menu 206\n", 30)) << read_file(v.log).substr(from);
  double white = 0;
  wait_until([&] { return (white = white_in_view(v.window, home() + "/facing.png")) > 0.5; }, 30);
  EXPECT_GT(white, 0.5) << "the view shows its pages, not grey: " << home() << "/facing.png";
}

// A DOS EPS figure whose PostScript section lies past the file's end is
// not drawn: a notice in its box says so, and the figures after it find
// the stack as clean as the first did (each draws blue on a clean stack,
// green on one left over). Seen in the PDF the viewer exports, whose pages
// its page process draws as it draws the screen's.
TEST_F(AsAUser, ADosEpsFigureCutShortSaysSoAndSpoilsNoOther) {
  if (system("command -v gs > /dev/null 2>&1")) GTEST_SKIP() << "gs is not installed";
  std::string folder = home() + "/shown";
  mkdir(folder.c_str(), 0700);
  std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n0 0 72 36 rectfill\n";
  std::string tiff = "II*";
  tiff += std::string(513, '\0');
  auto le = [](uint32_t v, int n) {
    std::string b;
    for (int i = 0; i < n; i++) b += (char)(v >> (8 * i) & 255);
    return b;
  };
  std::ofstream(folder + "/cut.eps", std::ios::binary)
      << "\xC5\xD0\xD3\xC6" + le(100000, 4) + le((uint32_t)ps.size(), 4) + le(0, 4) + le(0, 4) +
             le(30 + (uint32_t)ps.size(), 4) + le((uint32_t)tiff.size(), 4) + le(0xFFFF, 2) + ps + tiff;
  std::ofstream(folder + "/probe.eps") << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n"
                                          "count 0 eq { 0 0 1 } { 0 1 0 } ifelse setrgbcolor 0 0 72 36 rectfill\n";
  show(1, "", "\\documentclass{article}\\usepackage{graphicx}\\begin{document}\n"
              "\\includegraphics{probe.eps}\n\n\\includegraphics{cut.eps}\n\n"
              "\\includegraphics{probe.eps}\n\n\\includegraphics{probe.eps}\n\\end{document}\n");
  if (IsSkipped() || HasFatalFailure()) return;
  Shown &v = *shown;
  std::string pdf = v.folder + "/pages.pdf";
  unlink(pdf.c_str());
  size_t from = v.logged();
  ASSERT_TRUE(v.export_as()) << "no file dialog, or it never took the name";
  ASSERT_TRUE(logged_after(v.log, from, "Exported\n", 120)) << read_file(v.log).substr(from);
  // Its pixels at 36 dpi: every probe blue, none green, and the notice's
  // red frame and text where the cut figure is.
  std::string ppm = v.folder + "/pages.ppm";
  ASSERT_EQ(system(("gs -q -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r36 -sOutputFile='" + ppm + "' '" + pdf +
                    "' < /dev/null")
                       .c_str()),
            0);
  std::istringstream in(read_file(ppm));
  std::string magic, word;
  std::vector<int> header;
  in >> magic;
  while (header.size() < 3 && in >> word) {
    if (word[0] == '#') std::getline(in, word);
    else header.push_back(atoi(word.c_str()));
  }
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(header.size(), 3u);
  in.get();
  std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(pixels.size(), (size_t)header[0] * header[1] * 3);
  size_t blue = 0, green = 0, red = 0;
  for (size_t at = 0; at + 2 < pixels.size(); at += 3) {
    uint8_t r = pixels[at], g = pixels[at + 1], b = pixels[at + 2];
    blue += r < 60 && g < 60 && b > 200;
    green += r < 60 && g > 200 && b < 60;
    red += r > 200 && g < 80 && b < 80;
  }
  EXPECT_GT(red, 40u) << "the notice";
  EXPECT_EQ(green, 0u) << "a figure after the cut one found the stack spoiled";
  EXPECT_GT(blue, 3u * 30 * 14) << "three probes drawn";
}

// An export whose every page loops until its time limit shows Cancel in
// its progress box: Escape there, as a user's key, ends its page process
// and removes its partial file; the viewer says the export failed and
// goes on.
TEST_F(AsAUser, AnExportIsStoppedFromItsProgressBox) {
  show(6, "\\special{ps: {} loop}");
  if (IsSkipped() || HasFatalFailure()) return;
  Shown &v = *shown;
  ASSERT_TRUE(v.page_focused());
  std::string pdf = v.folder + "/pages.pdf";
  unlink(pdf.c_str());
  size_t from = v.logged();
  ASSERT_TRUE(v.export_as()) << "no file dialog, or it never took the name";
  std::string box;
  auto progress = [&] {
    // By its name alone: with --pid, xdotool lists every window of the process.
    box = trimmed_output("xdotool search --onlyvisible --name '^Exporting PDF$' 2>/dev/null | head -n 1");
    return !box.empty();
  };
  ASSERT_TRUE(wait_until(progress, 60)) << "no progress box";
  auto box_active = [&] {
    if (system(("timeout 10 xdotool windowactivate --sync " + box + " >/dev/null 2>&1").c_str())) {}
    return active_window() == box;
  };
  ASSERT_TRUE(wait_until(box_active, 30));
  EXPECT_TRUE(qtest::snapshot(nullptr, home() + "/vistrel-export-cancel.png"));
  if (system("timeout 10 xdotool key Escape >/dev/null 2>&1")) {}
  EXPECT_TRUE(logged_after(v.log, from, "Export failed", 120)) << read_file(v.log).substr(from);
  EXPECT_EQ(read_file(v.log).find("Exported", from), std::string::npos);
  EXPECT_NE(access(pdf.c_str(), F_OK), 0) << "the partial export was left";
  EXPECT_NE(read_file(v.log + ".err").find("export failed by the page process (walls "), std::string::npos);
  EXPECT_NE(read_file(v.log + ".err").find("the export was stopped"), std::string::npos);
  EXPECT_EQ(waitpid(v.pid, nullptr, WNOHANG), 0) << "the viewer goes on";
}

// The share of the notice's pale yellow in the page view's band.
double notice_in_view(const std::string &window, const std::string &path) {
  return share_in_view(window, path,
                       [](int r, int g, int b) { return r == 255 && abs(g - 250) <= 2 && abs(b - 209) <= 4; });
}

// The viewer's page process: its child named pagerun, -1 when none.
pid_t page_process(pid_t viewer) {
  pid_t found = -1;
  for (const std::string &name : entries("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_file("/proc/" + name + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(pagerun)") == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == viewer && state != 'Z')
      found = atoi(name.c_str());
  }
  return found;
}

// Page processes that never answer (stopped here by a signal, as each
// starts) hold the window a moment only: the one drawing under the paint
// is killed and the page drawn again after it; that one's box says the
// page is being drawn and can be stopped. Escape there kills it, the page
// says it was stopped, and a new process draws the next page.
TEST_F(AsAUser, APageNeverDrawnIsStoppedFromItsBox) {
  show(3);
  if (IsSkipped() || HasFatalFailure()) return;
  Shown &v = *shown;
  std::string err = v.log + ".err";
  ASSERT_TRUE(v.page_focused());
  ASSERT_TRUE(logged_after(err, 0, "radevor: page 1 drawn by the page process", 60)) << read_file(err);
  pid_t first = page_process(v.pid);
  ASSERT_GT(first, 0);
  std::atomic<bool> stopping(true);
  std::thread stopper([&] {
    while (stopping) {
      pid_t p = page_process(v.pid);
      if (p > 0) kill(p, SIGSTOP);
      usleep(2000);
    }
  });
  size_t from = read_file(err).size();
  bool keyed = v.keys("ctrl+Right");
  EXPECT_TRUE(keyed);
  EXPECT_TRUE(logged_after(err, from, "radevor: page 2 put off past the paint", 30)) << read_file(err).substr(from);
  std::string box;
  auto drawing = [&] {
    box = trimmed_output("xdotool search --onlyvisible --name '^Drawing page 2$' 2>/dev/null | head -n 1");
    return !box.empty();
  };
  bool boxed = wait_until(drawing, 30);
  stopping = false;
  stopper.join();
  ASSERT_TRUE(keyed && boxed) << "no box says the page is being drawn";
  EXPECT_NE(kill(first, 0), 0) << "the process that never answered under the paint lives";
  pid_t drawer = page_process(v.pid);
  ASSERT_GT(drawer, 0);
  auto box_active = [&] {
    if (system(("timeout 10 xdotool windowactivate --sync " + box + " >/dev/null 2>&1").c_str())) {}
    return active_window() == box;
  };
  ASSERT_TRUE(wait_until(box_active, 30));
  EXPECT_TRUE(qtest::snapshot(nullptr, home() + "/vistrel-draw-stop.png"));
  if (system("timeout 10 xdotool key Escape >/dev/null 2>&1")) {}
  EXPECT_TRUE(logged_after(err, from, "radevor: page 2 not drawn by the page process (it failed): the page was stopped", 30))
      << read_file(err).substr(from);
  EXPECT_TRUE(wait_until([&] { return kill(drawer, 0) != 0; }, 30)) << "the stopped drawing's process lives";
  pid_t spare = -1;
  EXPECT_TRUE(wait_until([&] { return (spare = page_process(v.pid)) > 0 && spare != drawer; }, 30));
  EXPECT_TRUE(wait_until([&] { return !drawing(); }, 30)) << "the box stays";
  // The page's notice, its pale box, on the screen.
  std::string shot = home() + "/vistrel-draw-stopped.png";
  EXPECT_TRUE(wait_until([&] { return notice_in_view(v.window, shot) > 0.02; }, 30)) << shot;
  from = read_file(err).size();
  ASSERT_TRUE(v.keys("ctrl+Right"));
  EXPECT_TRUE(logged_after(err, from, "radevor: page 3 drawn by the page process", 60)) << read_file(err).substr(from);
  EXPECT_EQ(waitpid(v.pid, nullptr, WNOHANG), 0) << "the viewer goes on";
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
