// The source editor as a program under a window manager, keys sent as X
// events: how it ends, a file too large refused, where a line named on its
// command line is, what function keys do, and a UTF-8 file typed into.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "file_text.h"
#include "keysyms.h"
#include "quillet_test.h"
#include "run_command.h"
#include "second_reader.h"
#include "second_user.h"
#include "window_manager.h"
#include "wait_until.h"

namespace {

// The program started in the folder on its arguments, its files noted in
// the log, its standard error into `err` when one is named.
pid_t start_codrel(const std::string &folder, const std::string &log, const std::vector<std::string> &args,
                   const std::string &err = "") {
  std::string program = std::string(TILVEX_BINARY_DIR) + "/bin/codrel";
  pid_t pid = fork();
  if (pid != 0) return pid;
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGTERM, SIGHUP, SIGCHLD}) signal(s, SIG_DFL);
  setenv("CODREL_EVENT_LOG", log.c_str(), 1);
  if (!err.empty() && !freopen(err.c_str(), "w", stderr)) _exit(126);
  if (chdir(folder.c_str()) != 0) _exit(126);
  std::vector<char *> argv = {&program[0]};
  std::vector<std::string> copies = args;
  for (std::string &a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

void end_codrel(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Whether the condition holds within the seconds.
bool within(int seconds, const std::function<bool()> &done) { return wait_until(done, seconds); }

// Keys into the window once it has the focus.
bool keys(const std::string &window, const std::string &keys) {
  return system(("xdotool windowactivate --sync " + window + " key --delay 60 " + keys).c_str()) == 0;
}

// The TeX tree's sample2e.tex, "" without it.
std::string sample2e() {
  std::string path = run_command("kpsewhich sample2e.tex", false).out;
  return read_file(path.substr(0, path.find('\n')));
}

// The lines of a text.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// The program's frame once the log names the text, "" when it does not
// within the seconds.
std::string frame_after(pid_t pid, const std::string &log, const std::string &text, int seconds) {
  std::string id;
  wait_until(
      [&] {
        if (read_file(log).find(text) == std::string::npos) return false;
        id = run_command("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                             " --name Corvenna | head -n 1",
                         false)
                 .out;
        while (!id.empty() && id.back() == '\n') id.pop_back();
        return !id.empty();
      },
      seconds, [] { usleep(100000); });
  return id;
}

// The files the log says were opened, in order.
std::vector<std::string> opened(const std::string &log) {
  std::vector<std::string> paths;
  for (const std::string &line : lines_of(read_file(log)))
    if (line.compare(0, 5, "Open ") == 0) paths.push_back(line.substr(5));
  return paths;
}

// Keys into the window, then Ctrl+N until the log names a new file, the
// page the keys go to next: every key before it has been handled then.
// Before the frame has taken a key (first), Ctrl+N goes again only when a
// long wait shows it was lost; after, never: a second Ctrl+N would open a
// second new file once a slow first one came, and the keys would go to
// one file while the test looked at the other. The new file's path, ""
// when none opens.
std::string keys_then_new(const std::string &window, const std::string &log, const std::string &keys,
                          bool first = false) {
  size_t before = opened(log).size();
  std::string cmd = "xdotool windowactivate --sync " + window + " key --delay 50 " + keys;
  if (!keys.empty() && system(cmd.c_str()) != 0) return "";
  for (int tries = 0; tries < (first ? 3 : 1); tries++) {
    if (system(("xdotool windowactivate --sync " + window + " key ctrl+n").c_str()) != 0) return "";
    std::vector<std::string> now;
    if (within(first ? 120 : 300, [&] { return (now = opened(log)).size() > before; })) return now.back();
  }
  return "";
}

// The recovery a start offers, answered with the key: the box found, then
// the key sent again while that box shows (a loaded machine may show it
// before it takes keys). False when no box showed or it stayed.
bool answer_recovery(pid_t pid, const std::string &key) {
  auto boxes = [&] {
    return run_command("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                           " --name 'AutoRecovery Save'",
                       false)
        .out;
  };
  std::string box;
  if (!within(120, [&] {
        box = boxes();
        box = box.substr(0, box.find('\n'));
        return !box.empty();
      }))
    return false;
  for (int tries = 0; tries < 5; tries++) {
    keys(box, key);
    if (within(20, [&] { return (boxes() + "\n").find(box + "\n") == std::string::npos; })) return true;
  }
  return false;
}

}  // namespace

// Told to end with unsaved keys (the session ends, a kill), the program
// keeps the text beside the file, where the next start offers it, never
// through a link planted there; the file itself is not written unasked.
TEST(Program, ASignalToEndKeepsTheUnsavedText) {
  if (system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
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
    std::string first = window.empty() ? "" : keys_then_new(window, log, "", true);
    EXPECT_FALSE(first.empty()) << read_file(log);
    if (!first.empty()) {
      EXPECT_FALSE(keys_then_new(window, log, "x y z").empty()) << read_file(log);
      // The keys went to the page that was newest before that one.
      std::vector<std::string> all = opened(log);
      if (all.size() >= 3) first = all[all.size() - 2];
    }
    // A link planted where the copy goes (at the session's end, as a
    // logout sends SIGHUP) is replaced: the file it names stays as it was.
    std::string secret = dir / "secret";
    std::ofstream(secret) << "private\n";
    chmod(secret.c_str(), 0600);
    if (sig == SIGHUP && !first.empty()) {
      unlink((first + "-AutoSave").c_str());  // the copy kept while editing
      EXPECT_EQ(symlink(secret.c_str(), (first + "-AutoSave").c_str()), 0);
    }
    // The single-instance lock goes too: left, it names a pid the system
    // may give another process, which would keep the next start closed.
    std::string lock = std::string(getenv("HOME")) + "/Tilvex-Codrel-" + wxGetUserId().ToStdString();
    EXPECT_EQ(access(lock.c_str(), F_OK), 0) << "no lock while it runs: " << lock;
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_NE(access(lock.c_str(), F_OK), 0) << "the lock is left: " << lock;
    EXPECT_EQ(read_file(file), "hello\n");
    EXPECT_NE(access(first.c_str(), F_OK), 0) << "no file is written unasked: " << first;
    EXPECT_EQ(read_file(first + "-AutoSave"), "xyz\n");
    struct stat st;
    EXPECT_EQ(lstat((first + "-AutoSave").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(secret), "private\n");
    EXPECT_EQ(stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// The program under a window manager on a file of the text ("name", in a
// folder of its own, with the mode), started with the arguments (the
// name alone when none).
struct OnFile {
  dui::Window_Manager wm;
  qtest::TempDir dir;
  std::string name, file, log = dir / "events.log", original, window;
  std::string skip;  // why it cannot run here
  pid_t pid = -1;
  OnFile(const std::string &name, const std::string &text, const std::vector<std::string> &args = {},
         mode_t mode = 0644)
      : name(name), file(dir / name), original(text) {
    if (system("command -v xdotool > /dev/null 2>&1") != 0) skip = "xdotool is not installed";
    else if (!wm.missing().empty()) skip = wm.missing();
    else if (original.empty()) skip = "sample2e.tex is in texlive-latex-base, not installed";
    if (!skip.empty() || !wm.error().empty()) return;
    write_file(file, original);
    chmod(file.c_str(), mode);
    start(args.empty() ? std::vector<std::string>{name} : args);
  }
  // The program on its arguments, its frame in `window` ("" when none).
  void start(const std::vector<std::string> &args) {
    pid = start_codrel(dir.path, log, args);
    window = frame_after(pid, log, name, 60);
    EXPECT_FALSE(window.empty()) << "the program did not show its file";
  }
  void end() {
    if (pid > 0) end_codrel(pid);
    pid = -1;
  }
  ~OnFile() { end(); }
};

// The program on a copy of the tree's sample2e.tex ("s.tex").
struct OnSample : OnFile {
  explicit OnSample(const std::vector<std::string> &args) : OnFile("s.tex", sample2e(), args) {}
};

// While the user edits, the text goes to its recovery copy: killed with no
// chance to save (a crash), the program leaves it, the next start offers
// it, and a save puts it in the file and removes the copy.
TEST(Program, ACrashLeavesTheTextBeingEdited) {
  OnFile f("keep.tex", "hello\n", {}, 0600);
  if (!f.skip.empty()) GTEST_SKIP() << f.skip;
  ASSERT_EQ(f.wm.error(), "");
  std::string copy = f.file + "-AutoSave";
  bool kept = !f.window.empty() && keys(f.window, "x y z") &&
              within(60, [&] { return read_file(copy) == "xyzhello\n"; });
  kill(f.pid, SIGKILL);
  waitpid(f.pid, nullptr, 0);
  ASSERT_TRUE(kept) << "no recovery copy: " << read_file(copy);
  EXPECT_EQ(read_file(f.file), "hello\n");
  struct stat st;
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the copy is as private as its file";
  // The next start asks; Yes takes the kept text, which Ctrl+S saves.
  f.pid = start_codrel(f.dir.path, f.log, {"keep.tex"});
  bool answered = answer_recovery(f.pid, "Return");
  EXPECT_TRUE(answered) << "the next start offered nothing, or its box took no key";
  std::string window = answered ? frame_after(f.pid, f.log, "keep.tex", 60) : "";
  bool saved = !window.empty() && keys(window, "ctrl+s") &&
               within(60, [&] { return read_file(f.file) == "xyzhello\n"; });
  f.end();
  EXPECT_TRUE(saved) << read_file(f.file);
  EXPECT_NE(access(copy.c_str(), F_OK), 0) << "the save leaves no copy";
}

// A file of gigabytes (sparse, so the disk pays nothing) is refused by its
// size before a byte is read: the program says so at once and takes keys.
TEST(Program, AFileOfGigabytesIsRefusedUnread) {
  if (system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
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
  wait_until(
      [&] {
        box = run_command("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                              " --name \"I can't load entire file\" | head -n 1",
                          false)
                  .out;
        while (!box.empty() && box.back() == '\n') box.pop_back();
        return !box.empty();
      },
      60, [] { usleep(100000); });
  EXPECT_FALSE(box.empty()) << "no box within a minute: " << read_file(log);
  if (!box.empty() && system(("xdotool windowactivate --sync " + box + " key Return").c_str())) {}
  std::string window = box.empty() ? "" : frame_after(pid, log, "huge.tex", 60);
  EXPECT_FALSE(window.empty() || keys_then_new(window, log, "", true).empty()) << read_file(log);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended";
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(access((file + "-AutoSave").c_str(), F_OK), -1);
}

// "+100" is the file's hundredth line, also when lines before it are
// longer than the window shows and wrap: sample2e.tex has such a line.
TEST(Program, ALineNamedOnTheCommandLineIsTheFilesLine) {
  OnSample s({"s.tex", "+100"});
  if (!s.skip.empty()) GTEST_SKIP() << s.skip;
  bool saved = !s.window.empty() && keys(s.window, "Q Q Q ctrl+s") &&
               within(60, [&] { return read_file(s.file).find("QQQ") != std::string::npos; });
  s.end();
  ASSERT_TRUE(saved) << read_file(s.log);
  std::vector<std::string> lines = lines_of(read_file(s.file)), before = lines_of(s.original);
  ASSERT_EQ(lines.size(), before.size());
  EXPECT_EQ(lines[99], "QQQ" + before[99]);
}

// The viewers the program started on this display, ended by their ids.
void end_viewers() {
  std::string ids = run_command("xdotool search --name 'Tilvex DVI Viewer' 2>/dev/null", false).out;
  for (const std::string &id : lines_of(ids)) {
    if (id.empty()) continue;
    int pid = atoi(run_command("xdotool getwindowpid " + id + " 2>/dev/null", false).out.c_str());
    if (pid > 0 && kill(pid, SIGTERM) == 0) within(30, [&] { return kill(pid, 0) != 0; });
  }
}

// The program on its arguments in the folder, F11 pressed once it shows
// its file: what the viewer it starts notes, once that holds the text.
std::string view_dvi(const std::string &folder, const std::vector<std::string> &args, const std::string &until) {
  std::string log = folder + "/events.log", viewer = folder + "/viewer.log";
  setenv("VISTREL_EVENT_LOG", viewer.c_str(), 1);
  pid_t pid = start_codrel(folder, log, args);
  unsetenv("VISTREL_EVENT_LOG");
  std::string window = frame_after(pid, log, args[0], 60);
  EXPECT_FALSE(window.empty()) << "the program did not show its file";
  bool shown = !window.empty() && keys(window, "F11") &&
               within(120, [&] { return read_file(viewer).find(until) != std::string::npos; });
  end_viewers();
  end_codrel(pid);
  EXPECT_TRUE(shown) << read_file(viewer);
  return read_file(viewer);
}

// A folder of documents that latex runs on and the viewer shows, under a
// window manager; the tests skip without the tools.
class ViewDvi : public ::testing::Test {
 protected:
  dui::Window_Manager wm;
  qtest::TempDir dir;
  void SetUp() override {
    if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
    if (system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
    ASSERT_EQ(wm.error(), "");
  }
  // Runs latex with source specials on the file.
  bool latex(const std::string &file) {
    CommandResult r = run_command("cd '" + dir.path + "' && latex -src-specials -interaction=nonstopmode " +
                                      file + " < /dev/null",
                                  false);
    EXPECT_EQ(r.status, 0) << r.out;
    return r.status == 0;
  }
};

// View DVI (F11) hands the viewer the file's line, however the window wraps
// the lines before it: the viewer turns to the page that line is on.
TEST_F(ViewDvi, TheFilesLineGoesToTheViewer) {
  // Four pages, each one line of text far wider than the window.
  std::string words;
  for (int i = 0; i < 120; i++) words += "wrapping ";
  std::ofstream(dir / "wrap.tex") << "\\documentclass{article}\n\\begin{document}\n"
                                  << words << "one\n\\newpage\n"
                                  << words << "two\n\\newpage\n"
                                  << words << "three\n\\newpage\n"
                                  << words << "four\n\\end{document}\n";
  ASSERT_TRUE(latex("wrap.tex"));
  std::string seen = view_dvi(dir.path, {"wrap.tex", "+7"}, " of 4\n");
  EXPECT_NE(seen.find("wrap.tex 7"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Page 3 of 4\n"), std::string::npos) << seen;
}

// A "% !TeX root" line, as most editors write it, names the document F11
// shows: its DVI, not the part's.
TEST_F(ViewDvi, ATexRootLineInAnyCaseNamesTheDocument) {
  std::ofstream(dir / "main.tex") << "\\documentclass{article}\n\\begin{document}\nFirst.\n\\newpage\n"
                                     "\\input{part}\n\\end{document}\n";
  std::ofstream(dir / "part.tex") << "% !TeX root = main.tex\nThe part.\n";
  ASSERT_TRUE(latex("main.tex"));
  std::string seen = view_dvi(dir.path, {"part.tex", "+2"}, "pen");
  EXPECT_NE(seen.find("Opened " + dir.path + "/main.dvi"), std::string::npos) << seen;
}

// Function keys run their menus' commands and type nothing: F3 (Find
// Next, nothing to find), F12 twice (the console hidden and shown) and F9
// (LaTeX, which writes s.dvi).
TEST(Program, FunctionKeysRunTheirCommandsAndTypeNothing) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  OnSample s({"s.tex"});
  if (!s.skip.empty()) GTEST_SKIP() << s.skip;
  // The keys are handled in order: once LaTeX has run, all of them were.
  bool typed = !s.window.empty() && keys(s.window, "F3 F12 F12 F9");
  bool ran = typed && within(120, [&] { return access((s.dir / "s.dvi").c_str(), F_OK) == 0; });
  s.end();
  EXPECT_TRUE(ran) << "F9 ran LaTeX";
  EXPECT_EQ(read_file(s.file), s.original);
  EXPECT_NE(access((s.file + "-AutoSave").c_str(), F_OK), 0) << read_file(s.file + "-AutoSave");
}

// Started without a file, the frame takes its menus' keys at once, with
// no click first: Ctrl+N opens a new file, Ctrl+O the open box, Ctrl+Q
// ends the program. A key a slow start lost is sent again after a while:
// one a frame never takes is lost each time.
TEST(Program, WithoutAFileTheMenuKeysWorkAtOnce) {
  if (system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.error().empty()) GTEST_SKIP() << wm.error();
  auto window_of = [](pid_t pid, const std::string &name) {
    std::string id = run_command("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name " +
                                     shell_quote(name) + " | head -n 1",
                                 false)
                         .out;
    return id.substr(0, id.find('\n'));
  };
  for (const char *key : {"ctrl+n", "ctrl+o", "ctrl+q"}) {
    SCOPED_TRACE(key);
    qtest::TempDir dir;
    std::string log = dir / "events.log";
    pid_t pid = start_codrel(dir.path, log, {});
    std::string frame;
    ASSERT_TRUE(within(60, [&] { return !(frame = window_of(pid, "^Vazoda Zuda Editor")).empty(); }));
    std::function<bool()> done = [&] { return !opened(log).empty(); };
    if (!strcmp(key, "ctrl+o")) done = [&] { return !window_of(pid, "^Open$").empty(); };
    if (!strcmp(key, "ctrl+q")) done = [&] { return waitpid(pid, nullptr, WNOHANG) == pid; };
    bool taken = false;
    for (int tries = 0; tries < 3 && !taken; tries++) taken = keys(frame, key) && within(20, done);
    EXPECT_TRUE(taken) << read_file(log);
    if (!(taken && !strcmp(key, "ctrl+q"))) end_codrel(pid);
  }
}

// LaTeX (F9) leaves the keys with the text: typed once its run has ended,
// letters go in and Ctrl+S saves them, with no click first.
TEST(Program, AfterLatexTheKeysGoToTheText) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  OnSample s({"s.tex"});
  if (!s.skip.empty()) GTEST_SKIP() << s.skip;
  bool ran = !s.window.empty() && keys(s.window, "F9") && within(120, [&] {
    return read_file(s.dir / "s.log").find("Output written on s.dvi") != std::string::npos;
  });
  EXPECT_TRUE(ran) << "F9 ran LaTeX";
  bool saved = ran && keys(s.window, "Q Q Q ctrl+s") &&
               within(60, [&] { return read_file(s.file).find("QQQ") != std::string::npos; });
  s.end();
  EXPECT_TRUE(saved) << "the keys after the run were lost";
  EXPECT_EQ(read_file(s.file), "QQQ" + s.original);
}

// A UTF-8 file keeps its characters: keys move over them whole, typed
// letters of any script go in as UTF-8, Find finds a word with one, and
// the saved file is the expected bytes, which latex reads.
TEST(Program, AUtf8FileIsTypedSearchedAndSavedAsUtf8) {
  if (system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
  ASSERT_TRUE(Bind_Keysyms({"udiaeresis", "odiaeresis", "eacute", "EuroSign", "Greek_alpha", "U65E5"}));
  qtest::TempDir dir;
  std::string file = dir / "u.tex", log = dir / "events.log";
  auto document = [](const std::string &line) {
    return "\\documentclass{article}\n"
           "\\DeclareUnicodeCharacter{03B1}{a}\\DeclareUnicodeCharacter{03B2}{b}\n"
           "\\DeclareUnicodeCharacter{03B3}{g}\\DeclareUnicodeCharacter{65E5}{ri}\n"
           "\\DeclareUnicodeCharacter{672C}{ben}\\DeclareUnicodeCharacter{20AC}{EUR}\n"
           "\\begin{document}\n" +
           line + "\n\n\xCE\xB1\xCE\xB2\xCE\xB3 \xE6\x97\xA5\xE6\x9C\xAC.\n\\end{document}\n";
  };
  write_file(file, document("Gr\xC3\xBC\xC3\x9F"
                            "e aus K\xC3\xB6ln."));
  pid_t pid = start_codrel(dir.path, log, {"u.tex", "+6"});
  std::string window = frame_after(pid, log, "u.tex", 60);
  EXPECT_FALSE(window.empty()) << "the program did not show its file";
  // Over "Grü", the "ü" out and in again; at the end a letter of four
  // scripts; then Find "Köln", which the "X" typed next replaces.
  bool typed = !window.empty() && keys(window, "Right Right Right BackSpace udiaeresis End space eacute EuroSign "
                                               "Greek_alpha U65E5 ctrl+f");
  // Searched again until it shows: a search stops at an X error when a
  // window it looks at goes away meanwhile.
  std::string find;
  if (typed)
    within(30, [&] {
      find = run_command("xdotool search --onlyvisible --name '^Find$' 2>/dev/null | head -n 1", false).out;
      while (!find.empty() && find.back() == '\n') find.pop_back();
      return !find.empty();
    });
  EXPECT_FALSE(find.empty()) << "the Find dialog did not show";
  if (!find.empty()) keys(find, "K odiaeresis l n Return");
  bool saved = !find.empty() && keys(window, "X ctrl+s") &&
               within(60, [&] { return read_file(file).find("X.") != std::string::npos; });
  end_codrel(pid);
  ASSERT_TRUE(saved) << read_file(file);
  EXPECT_EQ(read_file(file), document("Gr\xC3\xBC\xC3\x9F"
                                      "e aus X. \xC3\xA9\xE2\x82\xAC\xCE\xB1\xE6\x97\xA5"));
  CommandResult latex =
      run_command("cd '" + dir.path + "' && latex -interaction=nonstopmode u.tex < /dev/null", false);
  EXPECT_EQ(latex.status, 0) << latex.out;
  EXPECT_NE(latex.out.find("Output written on u.dvi"), std::string::npos) << latex.out;
}

namespace {

// A session under a window manager with xdotool: the outside tool it
// lacks here, "" when none.
std::string why_no_session(dui::Window_Manager &wm) {
  if (system("command -v xdotool > /dev/null 2>&1") != 0) return "xdotool is not installed";
  return wm.missing();
}

// The mode of a file, 0 when there is none.
mode_t mode_of(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// The unsaved text of a document only its owner may read never shows to
// another user watching its folder: not through the temporary file of a
// save, not through a recovery copy the program writes when told to end,
// also the copy of a new file that was never saved.
TEST(Program, AnotherUserSeesNothingOfTheUnsavedText) {
  dui::Window_Manager wm;
  std::string why = why_no_session(wm);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(wm.error(), "");
  qtest::TempDir dir;
  std::string folder = dir / "doc", file = folder + "/secret.tex", log = dir / "events.log";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  chmod(dir.path.c_str(), 0755);
  write_file(file, "hello\n");
  chmod(file.c_str(), 0600);
  SecondReader reader(folder);
  ASSERT_TRUE(reader.ready());
  pid_t pid = start_codrel(folder, log, {"secret.tex"});
  std::string window = frame_after(pid, log, "secret.tex", 60);
  ASSERT_FALSE(window.empty()) << "the program did not show its file";
  bool saved = keys(window, "Q Q Q ctrl+s") &&
               within(60, [&] { return read_file(file) == "QQQhello\n"; });
  EXPECT_TRUE(saved) << read_file(file);
  // More keys, then a new page; keys into it, then another page: each
  // page opens once the keys before it were handled.
  std::string page = saved ? keys_then_new(window, log, "m o r e") : "";
  std::string next = page.empty() ? "" : keys_then_new(window, log, "n e w");
  EXPECT_FALSE(next.empty()) << read_file(log);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(read_file(file + "-AutoSave"), "QQQmorehello\n");
  EXPECT_EQ(mode_of(file + "-AutoSave"), 0600u);
  if (!page.empty()) {
    EXPECT_EQ(read_file(page + "-AutoSave"), "new\n");
    EXPECT_EQ(mode_of(page + "-AutoSave"), 0600u);
  }
  std::string seen = reader.stop();
  std::string names = seen.substr(0, seen.find('\0'));
  EXPECT_EQ(names, "") << (SecondReader::other_user() ? "opened by nobody" : "readable by others");
  for (const char *text : {"QQQ", "more", "new"})
    EXPECT_EQ(seen.find(text), std::string::npos) << text;
}

// Names another user made first in the document's folder, as the program
// once named its temporary files (the file's name, its process id and a
// serial), keep neither a save nor a recovery copy from being written.
TEST(Program, NamesMadeFirstByAnotherUserBlockNoSave) {
  dui::Window_Manager wm;
  std::string why = why_no_session(wm);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(wm.error(), "");
  qtest::TempDir dir;
  std::string file = dir / "plan.tex", log = dir / "events.log";
  write_file(file, "plan\n");
  pid_t pid = start_codrel(dir.path, log, {"plan.tex"});
  for (const std::string &base : {file, file + "-AutoSave"})
    for (int serial = 1; serial <= 300; serial++)
      write_file(base + ".tmp-" + std::to_string(pid) + "-" + std::to_string(serial), "");
  std::string window = frame_after(pid, log, "plan.tex", 60);
  ASSERT_FALSE(window.empty()) << "the program did not show its file";
  bool saved = keys(window, "Q Q Q ctrl+s") &&
               within(60, [&] { return read_file(file) == "QQQplan\n"; });
  EXPECT_TRUE(saved) << read_file(file);
  EXPECT_FALSE(saved && keys_then_new(window, log, "m o r e").empty()) << read_file(log);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(read_file(file + "-AutoSave"), "QQQmoreplan\n");
}

// When the document's folder refuses the recovery copy (a folder of its
// name is in the way), the text goes to the user's own folder, the program
// says where, and the next start offers it from there.
TEST(Program, ACopyTheFolderRefusesIsKeptInTheUsersOwnFolder) {
  dui::Window_Manager wm;
  std::string why = why_no_session(wm);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(wm.error(), "");
  qtest::TempDir dir;
  std::string folder = dir / "doc", file = folder + "/plan.tex", log = dir / "events.log";
  std::string state = dir / "state", kept = state + "/tilvex/AutoSave", err = dir / "err.txt";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((file + "-AutoSave").c_str(), 0755), 0);
  write_file(file, "plan\n");
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  pid_t pid = start_codrel(folder, log, {"plan.tex"}, err);
  std::string window = frame_after(pid, log, "plan.tex", 60);
  EXPECT_FALSE(window.empty()) << "the program did not show its file";
  EXPECT_FALSE(window.empty() || keys_then_new(window, log, "Q Q Q", true).empty()) << read_file(log);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::vector<std::string> copies = lines_of(run_command("ls " + shell_quote(kept), false).out);
  ASSERT_EQ(copies.size(), 1u);
  std::string copy = kept + "/" + copies[0];
  EXPECT_EQ(copies[0].rfind("plan.tex-", 0), 0u) << copies[0];
  EXPECT_EQ(read_file(copy), "QQQplan\n");
  EXPECT_EQ(mode_of(copy), 0600u);
  EXPECT_EQ(mode_of(kept), 0700u);
  EXPECT_NE(read_file(err).find("is kept in " + copy), std::string::npos) << read_file(err);
  EXPECT_EQ(read_file(file), "plan\n");

  // Started again, the program offers the copy; taken and saved, the file
  // holds the text and the copy is gone.
  pid = start_codrel(folder, log, {"plan.tex"});
  bool answered = answer_recovery(pid, "alt+y");
  EXPECT_TRUE(answered) << "no recovery offered, or its box took no key: " << read_file(log);
  window = answered ? frame_after(pid, log, "plan.tex", 60) : "";
  bool saved = !window.empty() && keys(window, "ctrl+s") &&
               within(60, [&] { return read_file(file) == "QQQplan\n"; });
  end_codrel(pid);
  unsetenv("XDG_STATE_HOME");
  EXPECT_TRUE(saved) << read_file(file);
  EXPECT_NE(access(copy.c_str(), F_OK), 0) << "the copy stays after the save";
}

namespace {

// A box of the program's with the title once it shows, "" when none does
// within the seconds.
std::string box_titled(pid_t pid, const std::string &title, int seconds) {
  std::string id;
  within(seconds, [&] {
    id = run_command("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" +
                         title + "$' 2>/dev/null | head -n 1",
                     false)
             .out;
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return !id.empty();
  });
  return id;
}

bool is_link(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Keys into the window, then whether the file holds the text within a
// minute.
bool saved_as(const std::string &window, const std::string &typed, const std::string &file,
              const std::string &text) {
  return keys(window, typed) && within(60, [&] { return read_file(file) == text; });
}

}  // namespace

// A second user who shares the document's folder (2775) puts a link to a
// file of the user's own in place of the open file, with that file's time
// and size or with times of its own: the save never writes through it,
// says so, and keeps the text in a recovery copy. A link the user made
// there is asked about, and Return answers No.
TEST(Program, ALinkPutInPlaceOfTheOpenFileIsNotWrittenThrough) {
  dui::Window_Manager wm;
  std::string why = why_no_session(wm);
  if (!why.empty()) GTEST_SKIP() << why;
  SecondUser other;
  if (!other.why().empty()) GTEST_SKIP() << other.why();
  struct Case {
    bool by_other, same_times;
    const char *box;
  } cases[] = {{true, true, "File not saved"}, {true, false, "File not saved"}, {false, true, "Save changed file"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.by_other ? "another user's link" : "the user's own link") +
                 (c.same_times ? ", the victim's time and size" : ", times of its own"));
    qtest::TempDir dir;
    std::string shared = dir / "paper", file = shared + "/paper.tex", log = dir / "events.log";
    std::string victim = dir / "bashrc", kept = "alias ls='ls -l'\n";
    chmod(dir.path.c_str(), 0755);
    ASSERT_TRUE(other.shares(shared));
    write_file(victim, kept);
    // The same size as the victim's, when its times are copied too.
    std::string paper = c.same_times ? "\\input{chapter1}\n" : "a paper\n";
    ASSERT_EQ(paper.size() == kept.size(), c.same_times);
    write_file(file, paper);
    ASSERT_TRUE(other.owns(file));
    chmod(file.c_str(), 0664);
    ASSERT_TRUE(!c.same_times || same_time_as(file, victim));
    pid_t pid = start_codrel(shared, log, {"paper.tex"});
    std::string window = frame_after(pid, log, "paper.tex", 60);
    if (window.empty()) end_codrel(pid);
    ASSERT_FALSE(window.empty()) << "the program did not show its file";
    if (c.by_other) {
      ASSERT_TRUE(other.plants_link(file, victim));
    } else {
      unlink(file.c_str());
      ASSERT_EQ(symlink(victim.c_str(), file.c_str()), 0);
    }
    std::string box = keys(window, "Q ctrl+s") ? box_titled(pid, c.box, 60) : "";
    EXPECT_FALSE(box.empty()) << "no box \"" << c.box << "\" showed";
    bool answered = !box.empty() && keys(box, "Return") &&
                    within(30, [&] { return box_titled(pid, c.box, 0).empty(); });
    EXPECT_TRUE(answered);
    // Then the program's own word that the file was not saved.
    std::string said = answered ? box_titled(pid, "Codrel", 60) : "";
    EXPECT_FALSE(said.empty()) << "the program did not say the save failed";
    answered = !said.empty() && keys(said, "Return") &&
               within(30, [&] { return box_titled(pid, "Codrel", 0).empty(); });
    // Every key before a new page was handled once it opens.
    EXPECT_FALSE(answered && keys_then_new(window, log, "").empty()) << read_file(log);
    end_codrel(pid);
    EXPECT_EQ(read_file(victim), kept);
    EXPECT_TRUE(is_link(file));
    EXPECT_EQ(read_file(file + "-AutoSave"), "Q" + paper);
  }
}

// A backup that cannot be made (a folder of its name, which no save may
// replace, root's neither; as another user's file in a sticky folder is to
// anyone else) never blocks the save: each Ctrl+S writes the file.
TEST(Program, ABackupThatCannotBeMadeDoesNotBlockTheSave) {
  dui::Window_Manager wm;
  std::string why = why_no_session(wm);
  if (!why.empty()) GTEST_SKIP() << why;
  qtest::TempDir dir;
  std::string file = dir / "plan.tex", log = dir / "events.log";
  write_file(file, "plan\n");
  ASSERT_EQ(mkdir((file + ".Backup").c_str(), 0755), 0);
  write_file(file + ".Backup/held", "");
  pid_t pid = start_codrel(dir.path, log, {"plan.tex"});
  std::string window = frame_after(pid, log, "plan.tex", 60);
  EXPECT_FALSE(window.empty()) << "the program did not show its file";
  bool saved = !window.empty() && saved_as(window, "Q ctrl+s", file, "Qplan\n");
  EXPECT_TRUE(saved) << read_file(file);
  EXPECT_TRUE(saved && saved_as(window, "W ctrl+s", file, "QWplan\n")) << read_file(file);
  end_codrel(pid);
}

// A state folder whose tilvex/AutoSave another user made is passed over
// for the user's own under the home: the text the document's folder
// refuses is kept there, the program says where, and nothing goes to the
// other user's folder.
TEST(Program, AStateFolderOfAnotherUserIsPassedOver) {
  dui::Window_Manager wm;
  std::string why = why_no_session(wm);
  if (!why.empty()) GTEST_SKIP() << why;
  SecondUser other;
  if (!other.why().empty()) GTEST_SKIP() << other.why();
  qtest::TempDir dir;
  std::string folder = dir / "doc", file = folder + "/plan.tex", log = dir / "events.log", err = dir / "err.txt";
  std::string state = dir / "state", theirs = state + "/tilvex/AutoSave";
  std::string home = dir / "home", ours = home + "/.local/state/tilvex/AutoSave";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((file + "-AutoSave").c_str(), 0755), 0);  // the folder refuses the copy
  ASSERT_EQ(system(("mkdir -p " + shell_quote(theirs) + " " + shell_quote(home)).c_str()), 0);
  ASSERT_TRUE(other.owns(state + "/tilvex") && other.owns(theirs));
  chmod(theirs.c_str(), 0700);
  write_file(file, "plan\n");
  std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  pid_t pid = start_codrel(folder, log, {"plan.tex"}, err);
  unsetenv("XDG_STATE_HOME");
  setenv("HOME", old_home.c_str(), 1);
  std::string window = frame_after(pid, log, "plan.tex", 60);
  EXPECT_FALSE(window.empty()) << "the program did not show its file";
  EXPECT_FALSE(window.empty() || keys_then_new(window, log, "Q Q Q", true).empty()) << read_file(log);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(run_command("ls -A " + shell_quote(theirs), false).out, "");
  std::vector<std::string> copies = lines_of(run_command("ls " + shell_quote(ours), false).out);
  ASSERT_EQ(copies.size(), 1u) << read_file(err);
  std::string copy = ours + "/" + copies[0];
  EXPECT_EQ(read_file(copy), "QQQplan\n");
  EXPECT_EQ(mode_of(ours), 0700u);
  EXPECT_NE(read_file(err).find("is kept in " + copy), std::string::npos) << read_file(err);
}

// A file whose path is 4,070 bytes long (folders of 200 bytes) saves, with
// its backup; its unsaved text is kept beside it.
TEST(Program, AFileOfAPathNearTheSystemsLimitSaves) {
  dui::Window_Manager wm;
  std::string why = why_no_session(wm);
  if (!why.empty()) GTEST_SKIP() << why;
  qtest::TempDir dir;
  std::string folder = dir.path, leaf = "/plan.tex", log = dir / "events.log";
  for (size_t left = 4070 - folder.size() - leaf.size(); left > 0;) {
    size_t n = left - 1 < 200 ? left - 1 : 200;
    if (left - (n + 1) == 1) n--;  // no folder of an empty name after it
    folder += "/" + std::string(n, 'd');
    left -= n + 1;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder.size();
  }
  std::string file = folder + leaf;
  ASSERT_EQ(file.size(), 4070u);
  write_file(file, "plan\n");
  pid_t pid = start_codrel(folder, log, {"plan.tex"});
  std::string window = frame_after(pid, log, "plan.tex", 60);
  EXPECT_FALSE(window.empty()) << "the program did not show its file";
  bool saved = !window.empty() && saved_as(window, "Q ctrl+s", file, "Qplan\n");
  EXPECT_TRUE(saved) << read_file(file);
  EXPECT_EQ(read_file(file + ".Backup"), "plan\n");
  EXPECT_FALSE(saved && keys_then_new(window, log, "W").empty()) << read_file(log);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(read_file(file + "-AutoSave"), "QWplan\n");
}

// A console LaTeX run (F9) never runs a command of the document: its
// \write18 of one Debian's restricted list allows (makeindex) makes nothing.
TEST(Program, ConsoleLaTeXRunsNoCommandOfTheDocument) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  dui::Window_Manager wm;
  std::string why = why_no_session(wm);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(wm.error(), "");
  qtest::TempDir dir;
  std::string log = dir / "events.log";
  write_file(dir / "s.tex", "\\documentclass{article}\n\\begin{document}\n"
                            "\\immediate\\openout9=\\jobname.idx\n"
                            "\\immediate\\write9{\\string\\indexentry{shell}{1}}\n"
                            "\\immediate\\closeout9\n"
                            "\\immediate\\write18{makeindex \\jobname.idx}\n"
                            "Hello.\n\\end{document}\n");
  pid_t pid = start_codrel(dir.path, log, {"s.tex"});
  std::string window = frame_after(pid, log, "s.tex", 60);
  EXPECT_FALSE(window.empty()) << "the program did not show its file";
  bool ran = !window.empty() && keys(window, "F9") &&
             within(120, [&] { return read_file(dir / "s.log").find("Output written") != std::string::npos; });
  end_codrel(pid);
  EXPECT_TRUE(ran) << "F9 ran LaTeX";
  EXPECT_NE(read_file(dir / "s.log").find("runsystem(makeindex s.idx)...disabled"), std::string::npos)
      << read_file(dir / "s.log");
  EXPECT_NE(access((dir / "s.ind").c_str(), F_OK), 0) << "makeindex ran";
}

// A UTF-8 file with one stray byte is edited as Latin-1, and the status
// bar says so and where the byte is; saved without it, the file is UTF-8
// again: what is typed after goes in as UTF-8.
TEST(Program, AStrayByteIsToldAndASaveWithoutItIsUtf8Again) {
  OnFile f("u.tex", "Caf\xC3\xA9 ok \xE9\n");
  if (!f.skip.empty()) GTEST_SKIP() << f.skip;
  ASSERT_EQ(f.wm.error(), "");
  ASSERT_TRUE(Bind_Keysyms({"eacute"}));
  EXPECT_TRUE(within(30, [&] {
    return read_file(f.log).find("Say Read as Latin-1, not UTF-8: line 1, column 10 holds the byte E9\n") !=
           std::string::npos;
  })) << read_file(f.log);
  bool cut = !f.window.empty() && keys(f.window, "End BackSpace ctrl+s") &&
             within(60, [&] { return read_file(f.file) == "Caf\xC3\xA9 ok \n"; });
  EXPECT_TRUE(cut) << read_file(f.file);
  EXPECT_TRUE(within(30, [&] { return read_file(f.log).find("Say Saved as UTF-8") != std::string::npos; }))
      << read_file(f.log);
  bool typed = cut && keys(f.window, "eacute ctrl+s") &&
               within(60, [&] { return read_file(f.file) != "Caf\xC3\xA9 ok \n"; });
  f.end();
  EXPECT_TRUE(typed);
  EXPECT_EQ(read_file(f.file), "Caf\xC3\xA9 ok \xC3\xA9\n");
}

// A byte order mark takes no column: typed at the start, text goes after
// it. A new file is saved with this system's line ends, the Return typed
// last its last line end, no line added.
TEST(Program, ByteOrderMarksAndNewFiles) {
  OnFile f("bom.tex", "\xEF\xBB\xBFHello\n");
  if (!f.skip.empty()) GTEST_SKIP() << f.skip;
  ASSERT_EQ(f.wm.error(), "");
  bool saved = !f.window.empty() && keys(f.window, "X ctrl+s") &&
               within(60, [&] { return read_file(f.file) != f.original; });
  EXPECT_TRUE(saved);
  EXPECT_EQ(read_file(f.file), "\xEF\xBB\xBFXHello\n");
  EXPECT_TRUE(qtest::snapshot(nullptr, std::string(getenv("HOME")) + "/codrel-bom.png"));
  std::string fresh = f.window.empty() ? "" : keys_then_new(f.window, f.log, "", true);
  EXPECT_FALSE(fresh.empty()) << read_file(f.log);
  bool written = !fresh.empty() && keys(f.window, "a Return b Return ctrl+s") &&
                 within(60, [&] { return access(fresh.c_str(), F_OK) == 0; });
  f.end();
  EXPECT_TRUE(written);
  EXPECT_EQ(read_file(fresh), "a\nb\n");
}

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
