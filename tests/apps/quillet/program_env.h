// What the tests of the programs themselves share: a program started
// under the virtual display with its event log, its windows found and
// keys sent through XTEST, the screen read back and the page view's
// band of it compared, waits for a file's text and for an end.
#ifndef PROGRAM_ENV_H
#define PROGRAM_ENV_H

#include <dirent.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <wx/image.h>

#include "file_text.h"
#include "run_command.h"
#include "wait_until.h"

namespace prog {

// Waits until the file holds the text; false after the seconds.
inline bool wait_for(const std::string &path, const std::string &text, int seconds) {
  return wait_until([&] { return read_file(path).find(text) != std::string::npos; }, seconds);
}

// The editor (or another program of the shell) started with its event log
// and arguments, in a folder ("": this one) as a shell starts it there,
// without a locale when asked. Its standard error goes to the file err
// when one is named. Both files go first: a wait for their lines must not
// find an earlier run's.
inline pid_t start_editor(const std::string &log, const std::vector<std::string> &args,
                          const std::string &folder = "", bool no_locale = false,
                          const std::string &err = "", const std::string &program = "quillet") {
  std::string bin = std::string(TILVEX_BINARY_DIR) + "/bin/" + program;
  unlink(log.c_str());
  if (!err.empty()) unlink(err.c_str());
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (!err.empty() && !freopen(err.c_str(), "w", stderr)) _exit(126);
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

inline void stop_editor(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Dark pixels in the band of the screen where the page view lies, right of
// the outline and above the console.
inline int dark_on_page(const wxImage &shot) {
  int n = 0, w = shot.GetWidth(), h = shot.GetHeight();
  for (int y = h * 8 / 100; y < h * 55 / 100; y++)
    for (int x = w * 25 / 100; x < w * 90 / 100; x++)
      if (shot.GetRed(x, y) < 80 && shot.GetGreen(x, y) < 80 && shot.GetBlue(x, y) < 80) n++;
  return n;
}

// The screen as the X server holds it now, saved as a PNG and read back.
// Read by another program: this process's own reads of the root window
// can return what it read before, not what the editor drew since.
inline wxImage screen(const std::string &path) {
  unlink(path.c_str());
  if (system(("import -window root '" + path + "' >/dev/null 2>&1").c_str())) {
  }
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  if (access(path.c_str(), R_OK) == 0) image.LoadFile(path, wxBITMAP_TYPE_PNG);
  return image;
}

// The names in a folder.
inline std::vector<std::string> names_in(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// The editor's frame window, "" when it does not show within the seconds.
inline std::string frame_window(pid_t pid, int seconds) {
  std::string id;
  wait_until(
      [&] {
        id = run_shell("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                       " --name 'Tilvex Quillet' 2>/dev/null | head -n 1")
                 .out;
        while (!id.empty() && id.back() == '\n') id.pop_back();
        return !id.empty();
      },
      seconds, [] { usleep(200000); });
  return id;
}

// Keys through XTEST into the window, once it has the focus: a loaded
// window manager may still give it to another editor's window mapped late.
inline void keys(const std::string &window, const std::string &keys) {
  wait_until(
      [&] {
        if (system(("timeout 10 xdotool windowactivate --sync " + window + " >/dev/null 2>&1").c_str())) {
        }
        std::string active = run_shell("timeout 10 xdotool getactivewindow 2>/dev/null").out;
        while (!active.empty() && active.back() == '\n') active.pop_back();
        return active == window;
      },
      60, [] { usleep(500000); });
  if (system(("timeout 10 xdotool key --delay 80 " + keys + " >/dev/null 2>&1").c_str())) {
  }
}

// The windows of the editor that show: an open menu is one of them.
inline std::set<std::string> windows_shown(pid_t pid) {
  std::istringstream ids(
      run_command("xdotool search --onlyvisible --pid " + std::to_string(pid), false).out);
  std::set<std::string> shown;
  for (std::string id; std::getline(ids, id);) shown.insert(id);
  return shown;
}

// A menu's item by keys: the menu's keys into the window, the item's once
// the menu shows (a window that did not show before; a search that meets a
// window going away says nothing, so it is asked again). The menu's keys
// go again only after a long wait shows they were lost (an editor whose
// engine starts beside two others on a loaded machine may take that long
// to answer). False when the menu did not show.
inline bool menu_item(const std::string &window, pid_t pid, const std::string &menu,
                      const std::string &item) {
  std::set<std::string> before = windows_shown(pid);
  auto opened = [&] {
    for (const std::string &id : windows_shown(pid))
      if (!before.count(id)) return true;
    return false;
  };
  for (int tries = 0; tries < 3; tries++) {
    // A menu the keys opened elsewhere (focus taken between the check and
    // the keys) holds the keyboard until it closes.
    keys(window, tries ? "Escape " + menu : menu);
    if (wait_until(opened, 45))
      return system(("timeout 10 xdotool key " + item + " >/dev/null 2>&1").c_str()) == 0;
  }
  return false;
}

// What the screen shows when keys went astray: the window with the focus
// and the program's windows, by id and name, and a look at the screen kept
// as the file.
inline std::string what_shows(pid_t pid, const std::string &shot) {
  screen(shot);
  std::string said = "active: " + run_shell("timeout 10 xdotool getactivewindow getwindowpid getwindowname 2>&1").out;
  for (const std::string &id : windows_shown(pid))
    said += "shown " + id + ": " + run_shell("timeout 10 xdotool getwindowname " + id + " 2>&1").out;
  return said + "screenshot: " + shot;
}

// The exit status, or -1 when the process did not end within the seconds.
inline int ended(pid_t pid, int seconds) {
  int status = 0;
  if (wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds, [] { usleep(100000); }))
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return -1;
}

// The pixels of the page view's band (as dark_on_page reads it) that are
// dark in one look at the screen and not in the other: the text, not the
// page caret (red), which follows the source cursor.
inline int page_changes(const wxImage &a, const wxImage &b) {
  if (a.GetSize() != b.GetSize()) return -1;
  auto dark = [](const wxImage &i, int x, int y) {
    return i.GetRed(x, y) < 80 && i.GetGreen(x, y) < 80 && i.GetBlue(x, y) < 80;
  };
  int n = 0, w = a.GetWidth(), h = a.GetHeight();
  for (int y = h * 8 / 100; y < h * 55 / 100; y++)
    for (int x = w * 25 / 100; x < w * 90 / 100; x++)
      if (dark(a, x, y) != dark(b, x, y)) n++;
  return n;
}

// Whether two screens show the same page text, wherever the view has it:
// the same ink within 2%. The view may scroll to follow the source cursor,
// and a page the loop's run cut short lacks a line of it.
inline bool same_ink(const wxImage &a, const wxImage &b) {
  if (!a.IsOk() || !b.IsOk()) return false;
  int da = dark_on_page(a), db = dark_on_page(b);
  return da > 0 && std::abs(da - db) * 50 <= da;
}

// The screen once the page view shows text and has stopped changing, or a
// bad image when it does not within the seconds.
inline wxImage settled_page(const std::string &path, int seconds) {
  wxImage last, settled;
  wait_until(
      [&] {
        wxImage now = screen(path);
        if (now.IsOk() && last.IsOk() && dark_on_page(now) > 500 && page_changes(now, last) == 0) {
          settled = now;
          return true;
        }
        last = now;
        return false;
      },
      seconds, [] { usleep(500000); });
  return settled;
}

}  // namespace prog

#endif
