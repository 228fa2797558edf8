// The editor program under the virtual display, on our start-up code in its
// test mode: it starts with its panes (stand-ins), hands its command line
// to PostScript and paints; and the box of a failed start-up.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "file_text.h"
#include "keysyms.h"
#include "plat_args.h"
#include "program_env.h"
#include "quillet_app.h"
#include "quillet_test.h"
#include "run_command.h"
#include "second_user.h"
#include "wait_until.h"
#include "window_manager.h"

namespace {

using namespace prog;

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
  std::string log = std::string(getenv("HOME")) + "/events-relative.log",
              err = std::string(getenv("HOME")) + "/relative-stderr.log";
  setenv("TILVEX_TRACE", "1", 1);
  pid_t pid = start_editor(log, {"main.tex"}, docs, false, err);
  unsetenv("TILVEX_TRACE");
  ASSERT_GE(pid, 0);
  bool started = wait_for(log, "UpdateVolatileOptions", 120);
  std::string shot = std::string(getenv("HOME")) + "/program-relative.png";
  int dark = 0;
  // The screen is read once the first run's pages are taken (reading it
  // often holds the editor up while it runs), then until they show.
  bool collected = started && wait_for(err, "collected\n", 240);
  if (collected)
    wait_until(
        [&] {
          wxImage image = screen(shot);
          if (image.IsOk()) dark = dark_on_page(image);
          return dark >= 500;
        },
        120, [] { usleep(500000); });
  printf("screenshot: %s\n", shot.c_str());
  stop_editor(pid);
  ASSERT_TRUE(started) << read_file(log);
  EXPECT_TRUE(collected) << "the first run ends: " << read_file(err);
  std::string events = read_file(log);
  EXPECT_NE(events.find("CommandLine " + docs + "/main.tex\n"), std::string::npos) << events;
  EXPECT_GE(dark, 500) << "the chapter's text on the page";
}

// The engine folder (under tmp) where the document's pages are, "" when
// none is there within the seconds.
std::string engine_folder_of(const std::string &tmp, const std::string &stem, int seconds) {
  std::string folder;
  wait_until(
      [&] {
        for (const std::string &name : names_in(tmp))
          if (access((tmp + "/" + name + "/" + stem + ".dvi").c_str(), F_OK) == 0) folder = name;
        return !folder.empty();
      },
      seconds, [] { usleep(100000); });
  return folder;
}

// The editor on a document that loops, which the engine would give up only
// after two minutes.
pid_t start_looping_editor(const qtest::TempDir &t, const std::string &log) {
  std::ofstream(t / "loop.tex") << "\\documentclass{article}\n\\begin{document}\nWords.\n"
                                   "\\def\\a{\\a}\\a\n\\end{document}\n";
  setenv("KERNSET_STALL", "120", 1);
  pid_t pid = start_editor(log, {t / "loop.tex"});
  unsetenv("KERNSET_STALL");
  return pid;
}

// The first run of a document starts beside the window: the frame shows
// and takes keys while TeX still runs (here a document that loops). The
// keys wait for the frame to have the focus, which a window manager gives.
TEST(Program, TheWindowTakesKeysWhileTheFirstRunGoesOn) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
  qtest::TempDir t;
  std::string log = std::string(getenv("HOME")) + "/events-first-run.log";
  pid_t pid = start_looping_editor(t, log);
  ASSERT_GE(pid, 0);
  bool shown = wait_for(log, "UpdateVolatileOptions", 60);
  std::string window = shown ? frame_window(pid, 30) : "";
  // TeX still runs (the editor has a child) when the window shows.
  bool running = run_shell("ps -o pid= --ppid " + std::to_string(pid)).out.find_first_not_of(" \n") !=
                 std::string::npos;
  if (!window.empty()) keys(window, "z");
  bool typed = !window.empty() && wait_for(log, "UniChar 122\n", 30);
  std::string shot = std::string(getenv("HOME")) + "/program-first-run.png";
  screen(shot);
  printf("screenshot: %s\n", shot.c_str());
  // The key left the text unsaved: ended, the editor keeps it in its
  // recovery copy, never through a link planted where the copy goes.
  std::ofstream(t / "secret") << "private\n";
  chmod((t / "secret").c_str(), 0600);
  EXPECT_EQ(symlink((t / "secret").c_str(), (t / "loop.tex-AutoSave").c_str()), 0);
  stop_editor(pid);
  EXPECT_TRUE(shown) << read_file(log);
  EXPECT_TRUE(typed) << read_file(log);
  EXPECT_TRUE(running) << "the first run still goes on";
  EXPECT_EQ(read_file(t / "secret"), "private\n");
  struct stat st;
  EXPECT_EQ(stat((t / "secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(lstat((t / "loop.tex-AutoSave").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  if (typed) {
    EXPECT_NE(read_file(t / "loop.tex-AutoSave").find('z'), std::string::npos);
  }
}

// The pids of the processes named so (their command's name) whose parent is
// the process.
std::vector<pid_t> children_named(pid_t parent, const std::string &name) {
  std::vector<pid_t> found;
  for (const std::string &entry : names_in("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_file("/proc/" + entry + "/stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    if (stat.substr(open + 1, close - open - 1) != name) continue;
    if (strtol(stat.c_str() + close + 4, nullptr, 10) == parent) found.push_back((pid_t)atoi(entry.c_str()));
  }
  return found;
}

// Whether the process still runs (neither gone nor a zombie).
bool runs(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// TeX ends with its editor: a run that would go on for minutes ends when
// the editor is killed.
// The TeX processes of an editor once one runs (none after a minute).
std::vector<pid_t> running_tex(pid_t editor) {
  std::vector<pid_t> tex;
  wait_until(
      [&] {
        tex = children_named(editor, "pdftex");
        return !tex.empty();
      },
      60, [] { usleep(100000); });
  return tex;
}

TEST(Program, TeXEndsWithAKilledEditor) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  qtest::TempDir t;
  std::string log = std::string(getenv("HOME")) + "/events-killed.log";
  pid_t pid = start_looping_editor(t, log);
  ASSERT_GE(pid, 0);
  std::vector<pid_t> tex = running_tex(pid);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_FALSE(tex.empty()) << "TeX ran the document";
  bool gone = wait_until(
      [&] {
        for (pid_t p : tex)
          if (runs(p)) return false;
        return true;
      },
      30, [] { usleep(100000); });
  for (pid_t p : tex)
    if (runs(p)) kill(p, SIGKILL);
  EXPECT_TRUE(gone) << "TeX still runs after its editor was killed";
}

// A document typed into an endless loop: the run that loops is stopped, its
// error shows (the status bar, the log's "Error" line), the page keeps the
// last good page, and Go to Error takes the cursor to the loop's line.
// The loop is typed in a comment, which changes no page, and made live by
// deleting the comment sign: the last good page is the first page.
TEST(Program, ALoopTypedIntoTheBodyKeepsTheLastGoodPageAndShowsItsError) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
  qtest::TempDir t;
  std::string doc = t / "typed.tex";
  std::ofstream(doc) << "\\documentclass{article}\n\\begin{document}\n"
                        "Words that stay on the page while the document loops.\n\n\n"
                        "More words below them.\n\\end{document}\n";
  std::string home = getenv("HOME"), log = home + "/events-loop.log", shot = home + "/program-loop.png",
              err = home + "/loop-stderr.log";
  // A loop stalls after 3 s of TeX's processor time (a load stretches it).
  setenv("KERNSET_STALL", "3", 1);
  setenv("TILVEX_TRACE", "1", 1);
  pid_t pid = start_editor(log, {doc}, "", false, err);
  unsetenv("TILVEX_TRACE");
  unsetenv("KERNSET_STALL");
  ASSERT_GE(pid, 0);
  std::string window = wait_for(log, "UpdateVolatileOptions", 120) ? frame_window(pid, 30) : "";
  // The first page is looked at once the first run's pages are taken (the
  // poll that takes them paints them): before, a page that still grows or
  // the start-up window over it may hold still for two looks.
  bool collected = !window.empty() && wait_for(err, "collected\n", 240);
  wxImage first = collected ? settled_page(shot, 120) : wxImage();
  bool typed = false, said = false;
  wxImage kept, commented;
  if (first.IsOk()) {
    // The source window has the keys: on the fourth line, the first of two
    // empty ones, a comment.
    keys(window, "Down Down Down percent backslash d e f backslash x braceleft backslash x braceright "
                 "backslash x");
    // Through the source window the keys are logged; through the page
    // (when the window manager gave the page view the focus) they reach the
    // source unlogged, and the error below shows that they did.
    typed = wait_for(log, "UniChar 120\n", 5);
    commented = settled_page(shot, 60);
    ASSERT_TRUE(commented.IsOk()) << "the page settles after the comment";
    keys(window, "Home Delete");
    // The engine gives the run up once it stalled.
    said = wait_for(log, "(line 4 of typed.tex)", 120);
    kept = settled_page(shot, 30);
  }
  std::string events = read_file(log);
  printf("screenshot: %s\n", shot.c_str());
  bool reached = false;
  if (said) {
    // Go to Error, then a comment sign where the cursor lands, and save.
    if (menu_item(window, pid, "alt+t", "e") && wait_for(log, "Menu 301\n", 30))
      keys(window, "percent ctrl+s");
    reached = wait_until([&] { return read_file(doc).find("\n%\\def\\x{\\x}\\x\n") != std::string::npos; }, 30,
                         [] { usleep(100000); });
  }
  stop_editor(pid);
  ASSERT_TRUE(collected) << "the first run ends: " << read_file(err);
  ASSERT_TRUE(first.IsOk()) << "the first page shows: " << events;
  // On a busy start the start-up window lay over the first page settled.
  EXPECT_TRUE(same_ink(first, commented)) << "a comment changes no page: " << dark_on_page(first) << " against "
                                          << dark_on_page(commented) << " dark pixels";
  EXPECT_TRUE(typed || said) << "the keys reached the source: " << events;
  EXPECT_TRUE(said) << "the error shows: " << events;
  EXPECT_NE(events.find("(line 4 of typed.tex)\n"), std::string::npos) << events;
  ASSERT_TRUE(kept.IsOk()) << "the page settles";
  EXPECT_TRUE(same_ink(commented, kept)) << "the last good page stays: " << dark_on_page(commented)
                                         << " against " << dark_on_page(kept) << " dark pixels";
  EXPECT_TRUE(reached) << read_file(doc);
}

// Each editor's engine keeps a private folder: File > Exit, the close
// button and a kill (once the next engine has started) leave none behind,
// and no editor removes the folder of another that runs.
TEST(Program, EngineFoldersGoWithTheirEditorOnly) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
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

  // File > Exit. The first editor's frame is up before: mapped later, it
  // would take the focus and the keys. An editor takes keys once its start
  // is done (its frame's first render logged); its frame shows earlier.
  ASSERT_TRUE(wait_for(home + "/events-a.log", "UpdateVolatileOptions", 120));
  ASSERT_FALSE(frame_window(a, 30).empty());
  ASSERT_TRUE(wait_for(home + "/events-b.log", "UpdateVolatileOptions", 120));
  std::string window_b = frame_window(b, 30);
  ASSERT_FALSE(window_b.empty());
  if (!menu_item(window_b, b, "alt+f", "x")) {
    std::string events = read_file(home + "/events-b.log");
    ADD_FAILURE() << "the File menu shows; " << what_shows(b, home + "/menu-b.png") << "\nthe last events:\n"
                  << events.substr(events.size() > 3000 ? events.size() - 3000 : 0);
  }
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
  ASSERT_TRUE(wait_for(home + "/events-c.log", "UpdateVolatileOptions", 120));
  std::string window_c = frame_window(c, 30);
  ASSERT_FALSE(window_c.empty());
  keys(window_c, "alt+F4");
  status = ended(c, 60);
  if (status < 0) stop_editor(c);
  EXPECT_EQ(status, 0) << "the close button ends the editor";
  std::string shot = home + "/program-folders.png";
  screen(shot);
  // Only engine folders count: in a deep home the command channel keeps its
  // sockets' folder (tilvex-<uid>) under TMPDIR too, and that one stays.
  std::vector<std::string> engines;
  for (const std::string &name : names_in(tmp))
    if (name.compare(0, 8, "kernset-") == 0) engines.push_back(name);
  EXPECT_EQ(engines, std::vector<std::string>{});
}

// The editor ended while its engine runs TeX (a run that loops, begun
// once the first page was made) ends that run and its thread before
// exit's destructors free what the thread reads: by File > Exit and by a
// signal, with no report of the sanitizers.
TEST(Program, AnExitWhileTheEngineRunsEndsTheRunFirst) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
  struct Way {
    const char *name;
    bool signal;  // else File > Exit
    int status;
  };
  for (const Way &way : {Way{"SIGTERM", true, 128 + SIGTERM}, Way{"File > Exit", false, 0}}) {
    SCOPED_TRACE(way.name);
    qtest::TempDir t;
    std::string flag = t / "loop.flag";
    // The first runs make the page; the runs after the flag loop.
    std::ofstream(t / "late.tex") << "\\documentclass{article}\n\\begin{document}\nWords.\n"
                                     "\\IfFileExists{"
                                  << flag << "}{\\def\\a{\\a}\\a}{}\n\\end{document}\n";
    // Each way its own files: the next would find this one's lines at once.
    std::string home = getenv("HOME"), log = home + "/events-exit-" + std::to_string(way.status) + ".log",
                err = home + "/exit-stderr-" + std::to_string(way.status) + ".log";
    setenv("KERNSET_STALL", "120", 1);
    setenv("TILVEX_TRACE", "1", 1);
    pid_t pid = start_editor(log, {t / "late.tex"}, "", false, err);
    unsetenv("TILVEX_TRACE");
    unsetenv("KERNSET_STALL");
    ASSERT_GE(pid, 0);
    // The first run's pages are taken; then the flag, and the run that
    // the engine makes a second later for its paused copies loops.
    bool paged = wait_for(err, "collected\n", 120);
    if (paged) std::ofstream(flag) << "\n";
    bool looping = paged && wait_for(err, "work begins: prime 1", 240);
    std::string window = looping ? frame_window(pid, 30) : "";
    size_t before = read_file(err).size();
    if (way.signal) kill(pid, SIGTERM);
    else if (!window.empty()) menu_item(window, pid, "alt+f", "x");
    int status = ended(pid, 120);
    if (status < 0) stop_editor(pid);
    std::string text = read_file(err), after = text.substr(std::min(before, text.size()));
    ASSERT_TRUE(looping) << text;
    EXPECT_EQ(status, way.status) << after;
    // The looping run is collected, or superseded by a run the keys made
    // (a loaded machine may take them before the menu shows) and that one
    // collected: either way the engine's thread ended before exit.
    EXPECT_NE(after.find("collect: prime "), std::string::npos) << "the run ended before the exit: " << after;
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
    EXPECT_EQ(text.find("runtime error:"), std::string::npos) << text;
  }
}

// The source window has the keyboard once a click in it is logged: it
// lies at the bottom left of the frame as the editor lays its panes out.
bool click_source(const std::string &window, const std::string &log) {
  // Clicked again while the frame still lays out its panes (a loaded
  // machine): the click counts once the source window takes it.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < end) {
    std::string geometry = run_shell("xdotool getwindowgeometry --shell " + window).out;
    int x = 0, y = 0, w = 0, h = 0;
    bool whole = true;
    for (const char *key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
      size_t at = geometry.find(std::string("\n") + key);
      if (at == std::string::npos && geometry.rfind(key, 0) == 0) at = 0;
      else if (at != std::string::npos) at++;
      if (at == std::string::npos) {
        whole = false;
        break;
      }
      int v = atoi(geometry.c_str() + at + strlen(key));
      (key[0] == 'X' ? x : (key[0] == 'Y' ? y : (key[0] == 'W' ? w : h))) = v;
    }
    if (!whole) {
      usleep(500000);
      continue;
    }
    std::string at = std::to_string(x + w / 5) + " " + std::to_string(y + h * 88 / 100);
    if (system(("xdotool mousemove --sync " + at + " click 1").c_str()) != 0) continue;
    if (wait_for(log, "LBUTTONDOWN", 10)) return true;
  }
  return false;
}

// A UTF-8 file keeps its characters in the editor too: keys move over them
// whole, letters of any script go in as UTF-8, Find finds a word with one,
// and the saved file is the expected bytes, which latex reads.
TEST(Program, AUtf8FileIsTypedSearchedAndSavedAsUtf8) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
  ASSERT_TRUE(Bind_Keysyms({"udiaeresis", "odiaeresis", "eacute", "EuroSign", "Greek_alpha", "U65E5"}));
  qtest::TempDir t;
  std::string doc = t / "u.tex", log = std::string(getenv("HOME")) + "/events-utf8.log";
  auto document = [](const std::string &line) {
    return "\\documentclass{article}\n"
           "\\DeclareUnicodeCharacter{03B1}{a}\\DeclareUnicodeCharacter{03B2}{b}\n"
           "\\DeclareUnicodeCharacter{65E5}{ri}\\DeclareUnicodeCharacter{20AC}{EUR}\n"
           "\\begin{document}\n" +
           line + "\n\n\xCE\xB1\xCE\xB2 \xE6\x97\xA5.\n\\end{document}\n";
  };
  std::ofstream(doc, std::ios::binary) << document("Gr\xC3\xBC\xC3\x9F"
                                                   "e aus K\xC3\xB6ln.");
  pid_t pid = start_editor(log, {doc});
  ASSERT_GE(pid, 0);
  std::string window = wait_for(log, "UpdateVolatileOptions", 120) ? frame_window(pid, 30) : "";
  bool focused = !window.empty() && click_source(window, log);
  EXPECT_TRUE(focused) << "the source window took no click: " << read_file(log);
  std::string find;
  if (focused) {
    // On the fifth line, over "Grü", the "ü" out and in again; at the end a
    // letter of four scripts; then Find "Köln", which "X" replaces.
    keys(window, "ctrl+Home Down Down Down Down Right Right Right BackSpace udiaeresis End space eacute "
                 "EuroSign Greek_alpha U65E5 ctrl+f");
    // Searched again until it shows: a search stops at an X error when a
    // window it looks at goes away meanwhile.
    wait_until(
        [&] {
          find = run_shell("xdotool search --onlyvisible --name '^Find$' 2>/dev/null | head -n 1").out;
          while (!find.empty() && find.back() == '\n') find.pop_back();
          return !find.empty();
        },
        60, [] { usleep(200000); });
  }
  EXPECT_TRUE(!focused || !find.empty()) << "the Find dialog did not show";
  bool saved = false;
  if (!find.empty()) {
    keys(find, "K odiaeresis l n Return");
    keys(window, "X ctrl+s");
    saved = wait_for(doc, "X.", 60);
  }
  stop_editor(pid);
  ASSERT_TRUE(saved) << read_file(doc) << read_file(log);
  std::ifstream in(doc, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, document("Gr\xC3\xBC\xC3\x9F"
                            "e aus X. \xC3\xA9\xE2\x82\xAC\xCE\xB1\xE6\x97\xA5"));
  std::string latex =
      run_command("cd '" + t.path + "' && latex -interaction=nonstopmode u.tex < /dev/null").out;
  EXPECT_NE(latex.find("Output written on u.dvi"), std::string::npos) << latex;
  EXPECT_EQ(latex.find("Invalid UTF-8"), std::string::npos) << latex;
}

// A UTF-8 file with a stray byte is edited as Latin-1 until it is saved
// without it: from then on it is UTF-8, and what is typed goes in as
// UTF-8, which latex reads.
TEST(Program, ASaveWithoutAStrayByteIsUtf8Again) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
  ASSERT_TRUE(Bind_Keysyms({"eacute"}));
  qtest::TempDir t;
  std::string doc = t / "s.tex", log = std::string(getenv("HOME")) + "/events-stray.log";
  auto document = [](const std::string &line) {
    return "\\documentclass{article}\n\\begin{document}\n" + line + "\n\\end{document}\n";
  };
  std::ofstream(doc, std::ios::binary) << document("Caf\xC3\xA9 ok \xE9");
  pid_t pid = start_editor(log, {doc});
  ASSERT_GE(pid, 0);
  std::string window = wait_for(log, "UpdateVolatileOptions", 120) ? frame_window(pid, 30) : "";
  bool focused = !window.empty() && click_source(window, log);
  EXPECT_TRUE(focused) << "the source window took no click: " << read_file(log);
  bool cut = false, typed = false;
  if (focused) {
    keys(window, "ctrl+Home Down Down End BackSpace ctrl+s");
    cut = wait_for(doc, "ok \n", 60);
    keys(window, "eacute ctrl+s");
    typed = wait_for(doc, "ok \xC3\xA9", 60);
  }
  stop_editor(pid);
  EXPECT_TRUE(cut) << read_file(doc);
  EXPECT_TRUE(typed) << read_file(doc);
  EXPECT_EQ(read_file(doc), document("Caf\xC3\xA9 ok \xC3\xA9"));
  std::string latex =
      run_command("cd '" + t.path + "' && latex -interaction=nonstopmode s.tex < /dev/null").out;
  EXPECT_EQ(latex.find("Invalid UTF-8"), std::string::npos) << latex;
}

// Export to SVG with a DVI file open offers the document's name with
// ".svg": taken as it is, it gives plain SVG pages.
TEST(Program, SvgExportOfADviFileOffersItsName) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  if (!have_tool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  dui::Window_Manager wm;
  if (!wm.missing().empty()) GTEST_SKIP() << wm.missing();
  ASSERT_EQ(wm.error(), "");
  qtest::TempDir t;
  std::ofstream(t / "book.tex") << "\\documentclass{article}\\begin{document}\n"
                                   "One.\\newpage Two.\\newpage Three.\n\\end{document}\n";
  ASSERT_EQ(system(("cd '" + t.path + "' && latex -interaction=batchmode book > /dev/null 2>&1").c_str()), 0);
  std::string log = std::string(getenv("HOME")) + "/events-svg.log";
  pid_t pid = start_editor(log, {t / "book.dvi"});
  ASSERT_GE(pid, 0);
  std::string window = wait_for(log, "UpdateVolatileOptions", 120) ? frame_window(pid, 30) : "";
  EXPECT_FALSE(window.empty()) << read_file(log);
  auto dialog = [] {
    return run_shell("xdotool search --onlyvisible --name '^Export to SVG$' 2>/dev/null").out != "";
  };
  bool asked = !window.empty() && menu_item(window, pid, "alt+f", "v") && wait_until(dialog, 60);
  EXPECT_TRUE(asked) << "no file dialog";
  // The name field has the offered name: Return takes it.
  if (asked && system("timeout 10 xdotool key Return >/dev/null 2>&1")) {}
  bool exported = asked && wait_for(log, "Exported true", 120);
  stop_editor(pid);
  EXPECT_TRUE(exported) << read_file(log);
  for (const char *name : {"book.svg", "book_p1.svg", "book_p2.svg"})
    EXPECT_EQ(read_file(t / name).compare(0, 5, "<?xml"), 0) << name;
  // The page index comes with a ".html" name only.
  EXPECT_NE(access((t / "book_toc.html").c_str(), F_OK), 0);
}

// Options are options: an unknown one is refused with the usage before a
// window shows, and never opens as a file nor joins the recent list; after
// "--" a name that begins with "-" is a file.
TEST(Program, AnUnknownOptionGetsTheUsage) {
  std::string bin = std::string(TILVEX_BINARY_DIR) + "/bin/quillet", home = getenv("HOME");
  qtest::TempDir t;
  std::string recent = read_file(home + "/.quillet-recent");
  // clang-format off
  struct {
    std::string args;
    int status;
    const char *out, *err;
  } cases[] = {
      {"-eUTF-8 e.tex", 2, "", "quillet: unknown option -eUTF-8\nUsage: quillet"},
      {"e.tex -x", 2, "", "quillet: unknown option -x\nUsage: quillet"},
      {"--help", 0, "Usage: quillet", ""},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    std::string out = t / "out", err = t / "err";
    // A start that took the option for a file would show a window and stay.
    int status = system(
        ("cd '" + t.path + "' && timeout 60 '" + bin + "' " + c.args + " > '" + out + "' 2> '" + err + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(read_file(out).rfind(c.out, 0), 0u) << read_file(out);
    EXPECT_EQ(read_file(err).rfind(c.err, 0), 0u) << read_file(err);
  }
  EXPECT_EQ(read_file(home + "/.quillet-recent"), recent);
  std::string log = home + "/events-dashes.log";
  pid_t pid = start_editor(log, {"--", "-x.tex"}, t.path);
  ASSERT_GE(pid, 0);
  bool started = wait_for(log, "CommandLine", 120);
  stop_editor(pid);
  ASSERT_TRUE(started) << read_file(log);
  char real[PATH_MAX];
  ASSERT_NE(realpath(t.path.c_str(), real), nullptr);
  EXPECT_NE(read_file(log).find("CommandLine " + std::string(real) + "/-x.tex\n"), std::string::npos) << read_file(log);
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
    EXPECT_TRUE(screen(shot).IsOk());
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

// The download library and the two dozen libraries under it are loaded at
// the first download, not at the start of the window.
TEST(Program, StartsWithoutTheDownloadLibrary) {
  std::string log = std::string(getenv("HOME")) + "/events-loaded.log";
  pid_t pid = start_editor(log, {});
  ASSERT_GE(pid, 0);
  bool painted = wait_for(log, "UpdateVolatileOptions", 120);
  std::string maps = read_file("/proc/" + std::to_string(pid) + "/maps");
  stop_editor(pid);
  ASSERT_TRUE(painted) << read_file(log);
  ASSERT_NE(maps.find("libwx_baseu"), std::string::npos) << "the mapped files are read";
  EXPECT_EQ(maps.find("libcurl"), std::string::npos);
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

// With no runtime folder, the private folder's name in the temporary
// folder taken first by another user: the pages go to the page process
// through the folder under the home, the page shows its text, and the
// other user's folder is left as it was.
TEST(Program, PagesShowWhenAnotherUserTookThePrivateFoldersName) {
  if (system("command -v latex > /dev/null 2>&1") != 0) GTEST_SKIP() << "latex is not installed";
  SecondUser other;
  if (!other.why().empty()) GTEST_SKIP() << other.why();
  qtest::TempDir t;
  std::string shared = t / "tmp", docs = t / "docs", home = getenv("HOME");
  std::string taken = shared + "/tilvex-" + std::to_string(getuid());
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
  ASSERT_TRUE(other.owns(taken));
  ASSERT_EQ(mkdir(docs.c_str(), 0700), 0);
  std::string words;
  for (int i = 0; i < 60; i++) words += "The document's own words. ";
  std::ofstream(docs + "/main.tex") << "\\documentclass{article}\n\\begin{document}\n"
                                    << words << "\n\\end{document}\n";
  std::string log = home + "/events-taken.log", err = home + "/taken-stderr.log";
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  std::string kept_runtime = runtime ? runtime : "";
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", shared.c_str(), 1);
  setenv("TILVEX_TRACE", "1", 1);
  pid_t pid = start_editor(log, {"main.tex"}, docs, false, err);
  unsetenv("TILVEX_TRACE");
  unsetenv("TMPDIR");
  if (runtime) setenv("XDG_RUNTIME_DIR", kept_runtime.c_str(), 1);
  ASSERT_GE(pid, 0);
  bool started = wait_for(log, "UpdateVolatileOptions", 120);
  std::string shot = home + "/program-taken.png";
  int dark = 0;
  bool collected = started && wait_for(err, "collected\n", 240);
  auto shows = [&] {
    wxImage image = screen(shot);
    if (image.IsOk()) dark = dark_on_page(image);
    return dark >= 500;
  };
  bool shown = collected && wait_until(shows, 60, [] { usleep(500000); });
  printf("screenshot: %s\n", shot.c_str());
  stop_editor(pid);
  ASSERT_TRUE(started) << read_file(log);
  EXPECT_TRUE(collected) << "the first run ends: " << read_file(err);
  EXPECT_TRUE(shown) << dark << " dark pixels; " << read_file(err);
  EXPECT_EQ(read_file(err).find("could not be handed"), std::string::npos) << read_file(err);
  struct stat st;
  ASSERT_EQ(lstat(taken.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, other.uid());
  EXPECT_TRUE(names_in(taken).empty()) << "nothing of ours in the other user's folder";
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
