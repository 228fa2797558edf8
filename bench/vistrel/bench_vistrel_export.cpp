// File > Export PDF as a user does it: `vistrel doc.dvi` on a latex
// document with a table of contents (10, 100 and 300 pages by default)
// under a display with a window manager, its first page shown; then Ctrl+E
// and, once the file dialog has the focus, Return on the offered name, all
// as X events. Measured: Return to the export's end as the viewer logs it
// (the file whole), and the processor time of the viewer and every process
// it started meanwhile. The peer is dvipdfmx on the same DVI file, run in
// alternating pairs with ours (at least five), its wall and processor time.
//
//   xvfb-test -s '-screen 0 1920x1200x24' bench/include/openbox-run (on one line)
//       build/bench/bin/bench_vistrel_export [PAIRS] [PAGES...]
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "proc_times.h"
#include "viewer_run.h"
#include "x_keys.h"
#include "x_window.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr double kMaxMs = 120000;  // a step that takes longer fails the run

std::string read_all(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The viewer's processor time with its waited-for children, and that of
// every process below it still running.
double family_cpu_ms(pid_t root) {
  double ms = 0;
  for (pid_t p : proc_family(root)) ms += proc_cpu_ms(p, p == root);
  return ms;
}

Window active_window(Display *dpy) {
  Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), type;
  int format;
  unsigned long n = 0, left;
  unsigned char *data = nullptr;
  Window w = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), active, 0, 1, False, XA_WINDOW, &type, &format, &n, &left,
                         &data) == Success &&
      data && n == 1)
    w = *(Window *)data;
  if (data) XFree(data);
  return w;
}

// The process a toplevel window names as its own.
pid_t window_pid(Display *dpy, Window w) {
  Atom name = XInternAtom(dpy, "_NET_WM_PID", False), type;
  int format;
  unsigned long n = 0, left;
  unsigned char *data = nullptr;
  pid_t pid = 0;
  if (XGetWindowProperty(dpy, w, name, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left, &data) == Success &&
      data && n == 1)
    pid = (pid_t) * (unsigned long *)data;
  if (data) XFree(data);
  return pid;
}

void press(Display *dpy, KeySym key, bool control) { x_press(dpy, key, control); }

bool wait_for(const std::function<bool()> &done) {
  double t0 = now_ms();
  while (!done()) {
    if (now_ms() - t0 > kMaxMs) return false;
    usleep(2000);
  }
  return true;
}

bool said(const char *what) {
  fprintf(stderr, "%s\n", what);
  return false;
}

// The viewer on a document, its frame active once its first page showed.
struct Viewer {
  pid_t pid = -1;
  Window frame = 0;
  std::string log;
  bool up(Display *dpy, const std::string &program, const std::string &dvi, const std::string &folder) {
    log = folder + "/events.log";
    unlink(log.c_str());
    setenv("VISTREL_EVENT_LOG", log.c_str(), 1);
    pid = start_viewer({program, dvi}, folder);
    unsetenv("VISTREL_EVENT_LOG");
    if (!wait_for([&] { return read_all(log).find("Opened") != std::string::npos || kill(pid, 0) != 0; }))
      return false;
    return wait_for([&] {
      frame = active_window(dpy);
      return frame != 0 && window_pid(dpy, frame) == pid;
    });
  }
  // One export: Return to the viewer's "Exported"; its wall and processor
  // milliseconds, or -1.
  bool export_once(Display *dpy, const std::string &pdf, double *wall, double *cpu) {
    unlink(pdf.c_str());  // no question whether to replace it
    size_t done = count_of(read_all(log), "Exported\n");
    if (!wait_for([&] { return active_window(dpy) == frame; })) return said("the frame took no focus");
    // A key that came before the frame took keys is pressed again.
    double asked = -1;
    if (!wait_for([&] {
          Window a = active_window(dpy);
          if (a != 0 && a != frame) return true;
          if (asked < 0 || now_ms() - asked > 5000) {
            XSetInputFocus(dpy, frame, RevertToParent, CurrentTime);
            press(dpy, XK_e, true);
            asked = now_ms();
          }
          return false;
        }))
      return said("no file dialog");
    double cpu0 = family_cpu_ms(pid), t0 = now_ms();
    press(dpy, XK_Return, false);
    if (!wait_for([&] { return count_of(read_all(log), "Exported\n") > done; })) return said("no end of the export");
    *wall = now_ms() - t0;
    *cpu = family_cpu_ms(pid) - cpu0;
    return access(pdf.c_str(), R_OK) == 0;
  }
};

// dvipdfmx's wall and processor milliseconds (its children's rusage).
bool peer_once(const std::string &folder, double *wall, double *cpu) {
  struct rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  double t0 = now_ms();
  int rc = system(("cd '" + folder + "' && dvipdfmx -q -o peer.pdf doc.dvi > /dev/null 2>&1").c_str());
  *wall = now_ms() - t0;
  getrusage(RUSAGE_CHILDREN, &after);
  auto ms = [](const struct rusage &r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
  };
  *cpu = ms(after) - ms(before);
  return rc == 0;
}

std::string with_contents(int pages) {
  std::string doc = viewer_document(pages);
  size_t at = doc.find("\\maketitle\n");
  return doc.insert(at + strlen("\\maketitle\n"), "\\tableofcontents\\newpage\n");
}

std::string range(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  char text[64];
  snprintf(text, sizeof text, "%.2f [%.2f..%.2f]", median_of(v), v.front(), v.back());
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  Display *dpy = x_open_display();
  if (!dpy) return 1;
  if (!have_tools("latex dvipdfmx")) return 1;
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::string ours = program_beside("vistrel");
  int pairs = std::max(5, argc > 1 ? atoi(argv[1]) : 5);
  std::vector<int> sizes;
  for (int i = 2; i < argc; i++) sizes.push_back(std::max(1, atoi(argv[i])));
  if (sizes.empty()) sizes = {10, 100, 300};
  std::string suffix, home = private_home("vistrel-export", &suffix);
  if (home.empty()) return 1;
  printf("command: %s", self.c_str());
  for (int i = 1; i < argc; i++) printf(" %s", argv[i]);
  printf(" (under xvfb-test -s '-screen 0 1920x1200x24' bench/include/openbox-run)\n");
  int rc = 0;
  for (int pages : sizes) {
    std::string folder = home + "/p" + std::to_string(pages);
    std::filesystem::create_directories(folder, ec);
    std::ofstream(folder + "/doc.tex") << with_contents(pages);
    std::string tex = "cd '" + folder + "' && latex -interaction=batchmode doc.tex > /dev/null 2>&1";
    if (system(tex.c_str()) != 0 || system(tex.c_str()) != 0) {
      fprintf(stderr, "latex failed in %s\n", folder.c_str());
      rc = 1;
      break;
    }
    Viewer v;
    if (!v.up(dpy, ours, folder + "/doc.dvi", folder)) {
      fprintf(stderr, "the viewer did not show %s\n", folder.c_str());
      stop_viewer(v.pid);
      rc = 1;
      break;
    }
    std::vector<double> wall, cpu, our_wall, peer_wall;
    double w = 0, c = 0, pw = 0, pc = 0;
    bool ok = v.export_once(dpy, folder + "/doc.pdf", &w, &c) && peer_once(folder, &pw, &pc);  // warmed alike
    for (int i = 0; ok && i < pairs; i++) {
      bool first = i % 2 == 0;
      ok = first ? v.export_once(dpy, folder + "/doc.pdf", &w, &c) && peer_once(folder, &pw, &pc)
                 : peer_once(folder, &pw, &pc) && v.export_once(dpy, folder + "/doc.pdf", &w, &c);
      if (!ok) break;
      wall.push_back(w / pw);
      cpu.push_back(c / pc);
      our_wall.push_back(w);
      peer_wall.push_back(pw);
    }
    stop_viewer(v.pid);
    if (!ok) {
      fprintf(stderr, "an export of %d pages failed\n", pages);
      rc = 1;
      break;
    }
    printf("%4d pages: Return to the whole file %.0f ms, dvipdfmx %.0f ms; vistrel / dvipdfmx wall %s, "
           "processor %s\n",
           pages, median_of(our_wall), median_of(peer_wall), range(wall).c_str(), range(cpu).c_str());
    fflush(stdout);
  }
  XCloseDisplay(dpy);
  remove_shared_blocks(suffix);
  std::filesystem::remove_all(home, ec);
  return rc;
}
