// Paging through a document as a user does it: `vistrel doc.dvi` on a
// 100-page latex document under a display with a window manager, its
// first page shown, then the next-page key (Ctrl+Right) pressed as an X
// event N times (default 40), each time once the page before was on the
// screen and the window had stayed the same for a moment. Measured: the
// processor time the page process (and, beside it, the viewer) took a
// page, key to changed pixels a page, and the memory they hold at the end
// (proportional set size of the viewer, its page process and whatever
// else it started: the page bitmaps they share counted once). The peer is
// xdvi on the same file (its wrapper and xdvi.bin; 600 dpi fonts shrunk by
// 4, its Next key), measured the same way. Rounds alternate ours and xdvi (at least five).
//
//   xvfb-test -s '-screen 0 1920x1200x24' bench/include/openbox-run (on one line)
//       build/bench/bin/bench_vistrel_paging [BEFORE_VISTREL] [ROUNDS] [PAGES]
//
// BEFORE_VISTREL, another build's viewer, joins each round as a side.
// VISTREL_BENCH_DOC=doc.dvi pages through that document (a real one, say
// latex on KOMA-Script's scrkernel-sections.dtx) in place of the generated
// one. VISTREL_BENCH_IDLE=seconds measures, after the pages, the processor
// time of every process of each side left alone that long with its page
// shown (milliseconds a second; no key, no pointer).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "proc_times.h"
#include "viewer_run.h"
#include "x_keys.h"
#include "x_window.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

namespace {

constexpr double kQuietMs = 300;      // a page is shown once the window stays the same this long
constexpr double kPageMaxMs = 20000;  // a page that takes longer fails the run

std::string Home;

double cpu_ms(pid_t pid) { return proc_cpu_ms(pid); }

// Proportional set size in kilobytes.
long pss_kb(pid_t pid) {
  std::istringstream f(proc_file(pid, "smaps_rollup"));
  for (std::string line; std::getline(f, line);)
    if (line.compare(0, 4, "Pss:") == 0) return atol(line.c_str() + 4);
  return 0;
}

// The process and all its descendants: the viewer and its page process
// (a process group of its own), xdvi's wrapper and xdvi.
std::vector<pid_t> family_of(pid_t root) { return proc_family(root); }

std::string name_of(pid_t pid) {
  std::istringstream f(proc_file(pid, "comm"));
  std::string n;
  std::getline(f, n);
  return n;
}

struct Run {
  double page_cpu = -1, all_cpu = -1;  // ms a page: the page process (xdvi: all of it), all processes
  double idle_cpu = -1;                // ms a second left alone, all processes
  double key_ms = -1;                  // key to the first changed pixels, median
  long pss = 0;                        // kB, all the side's processes at the end
};

// Waits for the window to change, then to stay the same for kQuietMs:
// the time of its first change, or -1.
double settle(Display *dpy, int damage_event, double since) {
  double first = -1, last = now_ms();
  for (;;) {
    double now = now_ms();
    if (first >= 0 && now - last >= kQuietMs) return first;
    if (now - since > kPageMaxMs) return -1;
    pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
    if (!XPending(dpy)) poll(&fd, 1, 20);
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == damage_event + XDamageNotify) {
        XDamageNotifyEvent *d = (XDamageNotifyEvent *)&e;
        XDamageSubtract(dpy, d->damage, None, None);
        last = now_ms();
        if (first < 0) first = last - since;
      }
    }
  }
}

void press(Display *dpy, KeySym key, bool control) { x_press(dpy, key, control); }

// One side: started, its first page shown, then `pages` next-page keys.
Run page_through(Display *dpy, const std::vector<std::string> &argv, KeySym next, bool control, int pages,
                 int idle_s, const std::string &page_process, const char *wm_class = nullptr) {
  Run r;
  int damage_event = 0, damage_error = 0;
  XDamageQueryExtension(dpy, &damage_event, &damage_error);
  pid_t pid = start_viewer(argv, Home);
  Window root = DefaultRootWindow(dpy), w = 0;
  double t0 = now_ms();
  while (!w && now_ms() - t0 < kPageMaxMs) {
    long area = 0;
    w = wm_class ? x_window_of_class(dpy, root, wm_class, &area) : x_window_of(dpy, root, pid, &area);
    if (!w) usleep(20000);
  }
  if (!w) {
    stop_viewer(pid);
    return r;
  }
  Damage damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
  bool ok = settle(dpy, damage_event, t0) >= 0;
  // The keys go to the frame, as the window manager gave it the focus.
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  XSync(dpy, False);
  // Processor time of the family, and of its page processes, by pid: a
  // process that starts meanwhile counts from 0.
  auto times = [&](std::map<pid_t, std::pair<double, bool>> *out) {
    for (pid_t p : family_of(pid)) (*out)[p] = {cpu_ms(p), !page_process.empty() && name_of(p) == page_process};
  };
  std::map<pid_t, std::pair<double, bool>> before, after;
  times(&before);
  std::vector<double> keys;
  for (int i = 0; i < pages && ok; i++) {
    double at = now_ms();
    press(dpy, next, control);
    double shown = settle(dpy, damage_event, at);
    if (shown < 0) ok = false;
    keys.push_back(shown);
  }
  if (ok) {
    times(&after);
    double all = 0, paging = 0;
    bool pager = false;
    for (const auto &a : after) {
      auto b = before.find(a.first);
      double used = a.second.first - (b == before.end() ? 0 : b->second.first);
      all += used;
      if (a.second.second) paging += used, pager = true;
    }
    r.all_cpu = all / pages;
    r.page_cpu = pager ? paging / pages : r.all_cpu;
    r.key_ms = median_of(keys);
    for (pid_t p : family_of(pid)) r.pss += pss_kb(p);
  }
  if (ok && idle_s > 0) {
    std::map<pid_t, std::pair<double, bool>> quiet;
    times(&quiet);
    double from = now_ms();
    while (now_ms() - from < idle_s * 1000.0) {
      pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
      poll(&fd, 1, 200);
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == damage_event + XDamageNotify) XDamageSubtract(dpy, ((XDamageNotifyEvent *)&e)->damage, None, None);
      }
    }
    std::map<pid_t, std::pair<double, bool>> end;
    times(&end);
    double used = 0;
    for (const auto &a : end) {
      auto b = quiet.find(a.first);
      used += a.second.first - (b == quiet.end() ? 0 : b->second.first);
    }
    r.idle_cpu = used / ((now_ms() - from) / 1000.0);
  }
  XDamageDestroy(dpy, damage);
  stop_viewer(pid);
  XSync(dpy, True);
  return r;
}

struct Side {
  std::string name;
  std::function<Run()> run;
  std::vector<Run> runs;
};

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string one;
  f >> one;
  return one;
}

double median_field(const std::vector<Run> &runs, double Run::*field) {
  std::vector<double> v;
  for (const Run &r : runs) v.push_back(r.*field);
  return median_of(v);
}

}  // namespace

int main(int argc, char **argv) {
  Display *dpy = x_open_display();
  if (!dpy) return 1;
  if (!have_tools("latex xdvi")) return 1;
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::string ours = program_beside("vistrel");
  std::string before = argc > 1 ? argv[1] : "";
  int rounds = std::max(5, argc > 2 ? atoi(argv[2]) : 5);
  int pages = std::max(1, argc > 3 ? atoi(argv[3]) : 40);
  const char *doc_env = getenv("VISTREL_BENCH_DOC"), *idle_env = getenv("VISTREL_BENCH_IDLE");
  int idle_s = idle_env ? std::max(0, atoi(idle_env)) : 0;
  std::string suffix;
  Home = private_home("vistrel-paging", &suffix);
  if (Home.empty()) return 1;
  std::string dvi = Home + "/doc.dvi";
  if (doc_env) {
    std::filesystem::copy_file(doc_env, dvi, ec);
    if (ec) {
      fprintf(stderr, "%s could not be copied: %s\n", doc_env, ec.message().c_str());
      return 1;
    }
  } else {
    std::ofstream(Home + "/doc.tex") << viewer_document(100, false);
    if (system(("cd '" + Home + "' && latex -interaction=batchmode doc.tex > /dev/null 2>&1").c_str()) != 0) {
      fprintf(stderr, "latex failed in %s\n", Home.c_str());
      return 1;
    }
  }
  std::vector<Side> sides;
  sides.push_back({"vistrel", [&] { return page_through(dpy, {ours, dvi}, XK_Right, true, pages, idle_s, "pagerun"); }, {}});
  if (!before.empty())
    sides.push_back({"before", [&] { return page_through(dpy, {before, dvi}, XK_Right, true, pages, idle_s, "pagerun"); }, {}});
  sides.push_back({"xdvi", [&] {
                     return page_through(dpy, {"/usr/bin/xdvi", "-s", "4", "-p", "600", "-mfmode", "ljfour", "-paper", "us", "-geometry", "1400x1100", dvi},
                                         XK_Next, false, pages, idle_s, "", "XDvi");
                   },
                   {}});
  printf("command: %s%s%s%s%s", doc_env ? "VISTREL_BENCH_DOC=" : "", doc_env ? doc_env : "", doc_env ? " " : "",
         idle_env ? ("VISTREL_BENCH_IDLE=" + std::to_string(idle_s) + " ").c_str() : "", self.c_str());
  for (int i = 1; i < argc; i++) printf(" %s", argv[i]);
  printf(" (under xvfb-test -s '-screen 0 1920x1200x24' bench/include/openbox-run)\n");
  printf("load at the start: %s\n", load_average().c_str());
  int rc = 0;
  for (Side &s : sides)  // warmed alike: fonts made, files read
    if (s.run().page_cpu < 0) {
      fprintf(stderr, "%s failed while warming\n", s.name.c_str());
      rc = 1;
    }
  for (int r = 0; r < rounds && rc == 0; r++)
    for (size_t k = 0; k < sides.size(); k++) {
      Side &s = sides[(r + k) % sides.size()];
      Run got = s.run();
      if (got.page_cpu < 0) {
        fprintf(stderr, "%s failed\n", s.name.c_str());
        rc = 1;
        break;
      }
      s.runs.push_back(got);
    }
  if (rc == 0) {
    printf("%d pages paged through, median of %d rounds, sides in rotating order:\n", pages, rounds);
    for (Side &s : sides)
      printf(
          "  %-8s page process %.2f ms a page (all processes %.2f), key to pixels %.0f ms, memory %.1f MB\n",
          s.name.c_str(), median_field(s.runs, &Run::page_cpu), median_field(s.runs, &Run::all_cpu),
          median_field(s.runs, &Run::key_ms), median_field(s.runs, &Run::page_cpu) < 0 ? 0 : [&] {
            std::vector<double> v;
            for (const Run &r : s.runs) v.push_back((double)r.pss / 1024);
            return median_of(v);
          }());
    const Side &peer = sides.back();
    std::vector<double> cpu, all, mem;
    for (int i = 0; i < rounds; i++) {
      cpu.push_back(sides[0].runs[i].page_cpu / peer.runs[i].all_cpu);
      all.push_back(sides[0].runs[i].all_cpu / peer.runs[i].all_cpu);
      mem.push_back((double)sides[0].runs[i].pss / (double)peer.runs[i].pss);
    }
    for (auto *v : {&cpu, &all, &mem}) std::sort(v->begin(), v->end());
    if (idle_s > 0)
      for (Side &s : sides)
        printf("  %-8s left alone %d s: all processes %.2f ms of processor a second\n", s.name.c_str(), idle_s,
               median_field(s.runs, &Run::idle_cpu));
    printf("per round, vistrel / xdvi: the page process's processor time %.2f [%.2f..%.2f], all processes' %.2f "
           "[%.2f..%.2f], memory %.2f [%.2f..%.2f]\n",
           median_of(cpu), cpu.front(), cpu.back(), median_of(all), all.front(), all.back(), median_of(mem),
           mem.front(), mem.back());
  }
  printf("load at the end: %s\n", load_average().c_str());
  XCloseDisplay(dpy);
  remove_shared_blocks(suffix);
  std::filesystem::remove_all(Home, ec);
  return rc;
}
