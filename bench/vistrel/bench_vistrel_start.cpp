// The viewer as a user starts it: `vistrel FILE.dvi` on latex documents of
// 10, 100 and 1,000 pages (VISTREL_BENCH_PAGES=10,100,1000; 100 without
// it), whole processes under a display with a window manager, from exec to
// the frame's first pixels and to the first page's pixels in its window,
// at the viewer's first zoom (144 dpi). The window is read each time the
// display says its pixels changed; the page is there from the first
// picture holding three quarters of the dark pixels (its letters) that the
// settled window added to the first one. Peers: xdvi on the same file,
// window to ink the same way (600 dpi fonts shrunk by 4: 150 dpi), dvips of
// page 1 piped to Ghostscript making its pixels at 144 dpi, and mutool
// drawing page 1 of a PDF of the same document that dvipdfmx made before
// the clock. Sides in rotating order each round (at least five rounds),
// ratios per round, in a private HOME with a shared block of its own.
//
//   xvfb-test -s '-screen 0 1920x1200x24' bench/include/openbox-run (on one line)
//       build/bench/bin/bench_vistrel_start [BEFORE_VISTREL] [ROUNDS]
//
// BEFORE_VISTREL, another build's viewer, joins each round as a side of
// its own (a change's before and after). VISTREL_BENCH_PPM=folder keeps
// the first timed round's frames as PPM files named by their time (xdvi's
// in its folder "xdvi").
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
#include <string>
#include <vector>

#include "bench_clock.h"
#include "viewer_run.h"
#include "x_window.h"

#include <X11/extensions/Xdamage.h>

namespace {

constexpr double kDpi = 144;  // zoom 1, two pixels a point
constexpr double kSettledMs = 2000;
constexpr double kWatchMaxMs = 40000;

std::string Home;

struct Shown {
  double frame = -1, page = -1;  // ms from exec; -1 never seen
};

size_t differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  if (a.size() != b.size() || a[0] != b[0]) return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t k = 1; k < a.size(); k++) n += a[k] != b[k];
  return n;
}

// Dark pixels: letters and lines, few of them in a frame without its page.
size_t ink(const std::vector<uint32_t> &p) {
  size_t n = 0;
  for (size_t k = 1; k < p.size(); k++)
    n += ((p[k] >> 16 & 255) < 100) && ((p[k] >> 8 & 255) < 100) && ((p[k] & 255) < 100);
  return n;
}

bool one_colour(const std::vector<uint32_t> &p) {
  return std::all_of(p.begin() + 1, p.end(), [&](uint32_t c) { return c == p[1]; });
}

// A viewer (`vistrel dvi`, `xdvi ... dvi`) until its window has stayed the same for two seconds. The
// window is looked for when the screen's top windows change, and read
// again each time the server says its pixels changed (DAMAGE): between
// those the benchmark takes no processor time from the viewer.
Shown watch_viewer(Display *dpy, const std::vector<std::string> &argv, const std::string &keep,
                   const char *wm_class = nullptr) {
  struct Frame {
    double at;
    std::vector<uint32_t> pixels;
  };
  std::vector<Frame> frames;
  Shown s;
  int damage_event = 0, damage_error = 0;
  XDamageQueryExtension(dpy, &damage_event, &damage_error);
  Window root = DefaultRootWindow(dpy), w = 0;
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, True);
  Damage damage = 0;
  bool look = true, changed = false;
  double start = now_ms();
  pid_t pid = start_viewer(argv, Home);
  for (;;) {
    double at = now_ms() - start;
    if (at > kWatchMaxMs || (!frames.empty() && at - frames.back().at > kSettledMs)) break;
    if (look && !w) {
      at = now_ms() - start;
      long area = 0;
      w = wm_class ? x_window_of_class(dpy, root, wm_class, &area) : x_window_of(dpy, root, pid, &area);
      if (w) {
        damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
        changed = true;
      }
    }
    look = false;
    if (changed) {
      changed = false;
      std::vector<uint32_t> now = x_grab(dpy, w);
      if (now.size() > 1 && s.frame < 0 && !one_colour(now)) s.frame = at;
      if (s.frame >= 0 && (frames.empty() || differing(now, frames.back().pixels)))
        frames.push_back({at, std::move(now)});
    }
    pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
    if (!XPending(dpy)) poll(&fd, 1, w ? 100 : 50);
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == damage_event + XDamageNotify) {
        XDamageSubtract(dpy, damage, None, None);
        changed = true;
      } else {
        look = true;
      }
    }
    // Besides the events, a look every 50 ms.
    if (!w && now_ms() - start - at >= 45) look = true;
  }
  if (damage) XDamageDestroy(dpy, damage);
  XSelectInput(dpy, root, NoEventMask);
  stop_viewer(pid);
  XSync(dpy, True);
  if (frames.empty()) return s;
  // The page is there once the window holds most of the dark pixels (the
  // letters) that the settled window added to its first picture; the panes
  // and status line that follow move and add little.
  size_t first = ink(frames.front().pixels), last = ink(frames.back().pixels);
  for (const Frame &f : frames) {
    size_t n = ink(f.pixels);
    if (n >= first && (n - first) * 4 >= (last > first ? last - first : 0) * 3) {
      s.page = f.at;
      break;
    }
  }
  if (!keep.empty())
    for (const Frame &f : frames) x_write_ppm(keep + "/" + std::to_string((int)f.at) + ".ppm", f.pixels);
  return s;
}

struct Side {
  std::string name;
  std::function<Shown()> run;
  std::vector<double> frame, page;
};

struct Spread {
  double median, low, high;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {median_of(v), v.front(), v.back()};
}

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string one;
  f >> one;
  return one;
}

// One document's rounds; false when a side failed.
bool measure(Display *dpy, int pages, const std::string &ours, const std::string &before, int rounds) {
  std::string name = "doc" + std::to_string(pages);
  std::ofstream(Home + "/" + name + ".tex") << viewer_document(pages);
  std::string make = "cd '" + Home + "' && latex -interaction=batchmode " + name + ".tex > /dev/null 2>&1 && "
                                                                                   "dvipdfmx -q -p letter -o " +
                     name + ".pdf " + name + ".dvi > /dev/null 2>&1";
  std::string dvi = Home + "/" + name + ".dvi";
  if (system(make.c_str()) != 0) {
    fprintf(stderr, "latex or dvipdfmx failed in %s\n", Home.c_str());
    return false;
  }
  char res[16];
  snprintf(res, sizeof res, "%g", kDpi);
  std::string gs = "cd '" + Home + "' && dvips -q -t letter -pp 1 -o - " + name + ".dvi 2>/dev/null | gs -q "
                                                                                  "-dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r" +
                   res + " -sOutputFile=gs1.ppm -";
  std::string mu = "cd '" + Home + "' && mutool draw -q -r " + res + " -o mu1.ppm " + name + ".pdf 1 2>/dev/null";
  auto command = [](const std::string &cmd) {
    Shown s;
    double t = run_ms(cmd);
    s.frame = s.page = t;
    return s;
  };
  const char *keep_env = getenv("VISTREL_BENCH_PPM");
  std::string keep, keep_xdvi;
  std::string xdvi = "/usr/bin/xdvi";
  std::vector<Side> sides;
  sides.push_back({"vistrel", [&] { return watch_viewer(dpy, {ours, dvi}, keep); }, {}, {}});
  if (!before.empty()) sides.push_back({"before", [&] { return watch_viewer(dpy, {before, dvi}, ""); }, {}, {}});
  sides.push_back({"xdvi", [&] {
                     return watch_viewer(dpy, {xdvi, "-s", "4", "-p", "600", "-mfmode", "ljfour", "-paper", "us", "-geometry", "1400x1100", dvi},
                                         keep_xdvi, "XDvi");
                   },
                   {},
                   {}});
  sides.push_back({"dvips -pp 1 | gs", [&] { return command(gs); }, {}, {}});
  sides.push_back({"mutool draw", [&] { return command(mu); }, {}, {}});
  printf("%d pages; load at the start: %s\n", pages, load_average().c_str());
  // Warmed alike: dvips, xdvi and the viewer make their fonts, every file is read once.
  for (int warm = 0; warm < 2; warm++)
    for (Side &s : sides)
      if (s.run().page < 0) {
        fprintf(stderr, "%s failed while warming\n", s.name.c_str());
        return false;
      }
  for (int r = 0; r < rounds; r++) {
    keep = r == 0 && keep_env ? keep_env : "";
    keep_xdvi = keep.empty() ? "" : keep + "/xdvi";
    if (!keep.empty()) std::filesystem::create_directories(keep_xdvi);
    for (size_t k = 0; k < sides.size(); k++) {
      Side &s = sides[(r + k) % sides.size()];
      Shown got = s.run();
      if (got.page < 0) {
        fprintf(stderr, "%s failed\n", s.name.c_str());
        return false;
      }
      s.frame.push_back(got.frame);
      s.page.push_back(got.page);
    }
  }
  printf("exec to pixels, median [low..high] ms of %d rounds, sides in rotating order:\n", rounds);
  for (Side &s : sides) {
    Spread p = spread(s.page), f = spread(s.frame);
    if (s.name == "vistrel" || s.name == "before" || s.name == "xdvi")
      printf("  %-18s first frame %.0f [%.0f..%.0f], first page %.0f [%.0f..%.0f]\n", s.name.c_str(), f.median, f.low,
             f.high, p.median, p.low, p.high);
    else
      printf("  %-18s page 1 at %g dpi %.0f [%.0f..%.0f]\n", s.name.c_str(), kDpi, p.median, p.low, p.high);
  }
  printf("ratios per round, median [low..high]:\n");
  for (size_t k = 1; k < sides.size(); k++) {
    std::vector<double> r;
    for (int i = 0; i < rounds; i++) r.push_back(sides[0].page[i] / sides[k].page[i]);
    Spread q = spread(r);
    printf("  vistrel's first page / %-18s %.2f [%.2f..%.2f]\n", sides[k].name.c_str(), q.median, q.low, q.high);
  }
  printf("load at the end: %s\n", load_average().c_str());
  fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  Display *dpy = x_open_display();
  if (!dpy) return 1;
  if (!have_tools("latex dvips gs dvipdfmx mutool xdvi")) return 1;
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::string ours = program_beside("vistrel");
  std::string before = argc > 1 ? argv[1] : "";
  int rounds = std::max(5, argc > 2 ? atoi(argv[2]) : 7);
  std::vector<int> lengths;
  const char *pages_env = getenv("VISTREL_BENCH_PAGES");
  for (const char *p = pages_env && *pages_env ? pages_env : "100"; *p;) {
    lengths.push_back(std::max(1, atoi(p)));
    p = strchr(p, ',') ? strchr(p, ',') + 1 : p + strlen(p);
  }
  std::string suffix;
  Home = private_home("vistrel-start", &suffix);
  if (Home.empty()) return 1;
  printf("command: %s", self.c_str());
  for (int i = 1; i < argc; i++) printf(" %s", argv[i]);
  printf(" (VISTREL_BENCH_PAGES=%s, under xvfb-test -s '-screen 0 1920x1200x24' bench/include/openbox-run)\n",
         pages_env ? pages_env : "");
  int rc = 0;
  for (int pages : lengths)
    if (!measure(dpy, pages, ours, before, rounds)) {
      rc = 1;
      break;
    }
  XCloseDisplay(dpy);
  remove_shared_blocks(suffix);
  std::filesystem::remove_all(Home, ec);
  return rc;
}
