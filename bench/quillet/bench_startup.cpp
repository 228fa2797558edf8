// The editor as a whole process under a display (run under xvfb-run -a,
// with a window manager or without), in a private HOME made here:
// - start-up to its first painted frame with PostScript ready (our
//   start-up code notes it in its event log), beside the goal of 300 ms;
// - `quillet sample2e.tex` to its first page on the screen: the editor's
//   window is read from the display every few tens of milliseconds and the
//   time is when the page appears, its largest change after the window's
//   first layout (the caret's blinking left out; the window's last change
//   anywhere is printed beside it), against latex + dvips + gs making a
//   PNG of page 1 of the same file.
//   Both are warmed alike in the same HOME (fonts made, files cached) and
//   run in alternating pairs.
// Printed: median [low..high] of each side, the median of the per-pair
// ratios with their spread, and the command that reproduces it.
// QUILLET_BENCH_PPM=file keeps the window of the first timed open, to look at.
// QUILLET_BENCH_BASELINE=path of another build's quillet: the opens are
// paired with that editor's instead of the peer's (a change before/after).
// QUILLET_BENCH_FRAME_PEER=program: the first frames are paired with that
// program's (another build's quillet, or a bare toolkit program that notes
// its first paint in $QUILLET_EVENT_LOG as our start-up code does);
// QUILLET_BENCH_FRAME_ONLY=1 leaves the opens out.
// QUILLET_BENCH_SIZES=0.1,1,10: instead of both, generated sources of about
// that many MB opened to their first page on screen, against latex +
// `dvips -pp 1` + gs of page 1 (or the baseline editor); QUILLET_BENCH_RUNS
// sets the pairs of each (5).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "run_command.h"
#include "x_window.h"

namespace {

constexpr int kRuns = 7;
constexpr double kFirstFrameGoal = 300;

std::string Home;
// QUILLET_BENCH_EDITOR: another build's quillet timed as ours.
std::string Editor =
    getenv("QUILLET_BENCH_EDITOR") ? getenv("QUILLET_BENCH_EDITOR") : std::string(TILVEX_BINARY_DIR) + "/bin/quillet";

bool painted(const std::string &log) {
  std::ifstream f(log);
  std::stringstream s;
  s << f.rdbuf();
  return s.str().find("UpdateVolatileOptions") != std::string::npos;
}

// The editor started in a process group of its own, so that its helpers
// end with it.
pid_t start_editor(const std::string &log, const std::string &file, const std::string &bin = Editor) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  setenv("QUILLET_EVENT_LOG", log.c_str(), 1);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
  }
  if (chdir(Home.c_str()) != 0) _exit(126);
  if (file.empty())
    execl(bin.c_str(), bin.c_str(), (char *)nullptr);
  else
    execl(bin.c_str(), bin.c_str(), file.c_str(), (char *)nullptr);
  _exit(127);
}

void stop_editor(pid_t pid) {
  kill(-pid, SIGTERM);
  for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; i++) usleep(10000);
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct Spread {
  double median, low, high;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// Start-up to the first painted frame, ms; -1 after a minute.
double first_frame(const std::string &bin = Editor) {
  std::string log = Home + "/events.log";
  unlink(log.c_str());
  double start = now_ms();
  pid_t pid = start_editor(log, "", bin);
  bool done = false;
  while (!done && now_ms() - start < 60000) {
    done = painted(log);
    if (!done) usleep(1000);
  }
  double t = now_ms() - start;
  stop_editor(pid);
  return done ? t : -1;
}

struct Frame {
  double at;
  std::vector<uint32_t> pixels;
};

// `quillet file` to its page on the screen, ms from the start; the window
// is watched for `watch_ms`. The carets' blinking does not count. The last
// change of the window anywhere (the working files' tabs and the status
// bar follow the page) goes to `settled_out`.
double open_to_page(Display *dpy, const std::string &file, double watch_ms, const std::string &shot,
                    const std::string &bin = Editor, double *settled_out = nullptr) {
  std::string log = Home + "/events.log";
  unlink(log.c_str());
  double start = now_ms();
  pid_t pid = start_editor(log, file, bin);
  std::vector<Frame> frames;
  Window w = 0;
  while (now_ms() - start < watch_ms) {
    usleep(30000);
    // Looked for each time: a first window may give way to the main one.
    long area = 0;
    w = x_window_of(dpy, DefaultRootWindow(dpy), pid, &area);
    if (!w) continue;
    double at = now_ms() - start;
    std::vector<uint32_t> now = x_grab(dpy, w);
    if (now.empty()) continue;
    if (frames.empty() || now != frames.back().pixels) frames.push_back({at, std::move(now)});
  }
  stop_editor(pid);
  if (frames.empty()) return -1;
  if (!shot.empty()) x_write_ppm(shot, frames.back().pixels);
  // Noise: what changed in the last two seconds, or back and forth four
  // times or more (a caret that stopped blinking; a page is drawn once).
  const std::vector<uint32_t> &last = frames.back().pixels;
  std::vector<uint8_t> changes(last.size(), 0);
  std::vector<bool> noisy(last.size(), false);
  for (size_t i = frames.size() - 1; i > 0; i--) {
    const std::vector<uint32_t> &a = frames[i - 1].pixels, &b = frames[i].pixels;
    if (a.size() != last.size() || b.size() != last.size()) continue;
    for (size_t k = 0; k < last.size(); k++)
      if (a[k] != b[k]) {
        if (changes[k] < 255) changes[k]++;
        if (changes[k] >= 4 || frames[i - 1].at > watch_ms - 2000) noisy[k] = true;
      }
  }
  // The page on screen: the largest change short of a redraw of nearly the
  // whole window (its mapping and first layout). The panes that follow the
  // page (the working files' tabs, the status bar) change far less, and
  // seconds later: they set when the window settled.
  const size_t area = last.size() - 1;
  size_t most = 0;
  double page = -1;
  for (size_t i = 1; i < frames.size(); i++) {
    const std::vector<uint32_t> &a = frames[i - 1].pixels, &b = frames[i].pixels;
    if (a.size() != last.size() || b.size() != last.size()) continue;
    size_t n = 0;
    for (size_t k = 1; k < last.size(); k++) n += a[k] != b[k] && !noisy[k];
    if (n > most && n * 10 < area * 9) most = n, page = frames[i].at;
  }
  double settled = frames.front().at;
  for (size_t i = frames.size(); i-- > 1;) {
    const std::vector<uint32_t> &p = frames[i - 1].pixels;
    bool same = p.size() == last.size();
    for (size_t k = 0; same && k < p.size(); k++) same = p[k] == last[k] || noisy[k];
    if (!same) {
      settled = frames[i].at;
      break;
    }
  }
  if (settled_out) *settled_out = settled;
  return page >= 0 ? page : settled;
}

// latex + dvips + gs to a PNG of page 1, ms; -1 when a step fails. With
// first_only, dvips writes page 1 only, as a reader who wants page 1 runs it.
double peer(const std::string &source, bool first_only = false) {
  std::string dir = Home + "/peer";
  std::string cmd = "cd '" + dir + "' && cp '" + source + "' s.tex && latex -interaction=batchmode s.tex >/dev/null"
                                                          " && dvips -q " +
                    std::string(first_only ? "-pp 1 " : "") + "s.dvi -o s.ps"
                                                              " && gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=png16m -r100"
                                                              " -dFirstPage=1 -dLastPage=1 -sOutputFile=p1.png s.ps";
  double start = now_ms();
  return system(cmd.c_str()) == 0 ? now_ms() - start : -1;
}

// A LaTeX document of about `bytes`: sections of prose, no reference.
std::string book(double bytes) {
  std::string text = "\\documentclass{article}\n\\begin{document}\n";
  for (int n = 1; text.size() < bytes; n++) {
    if (n % 20 == 1) text += "\\section{Part " + std::to_string(n / 20 + 1) + "}\n";
    text += "Paragraph " + std::to_string(n) + " tells of typesetting, where every line is set with care and "
                                               "every page is broken where the rules of good taste say it should be broken; it goes on for a "
                                               "while, so that the lines fill and the paragraph spans several of them.\n\n";
  }
  return text + "\\end{document}\n";
}

// Each size opened to its first page, in alternating pairs with the peer.
int open_sizes(Display *dpy, const std::string &list) {
  const char *baseline = getenv("QUILLET_BENCH_BASELINE");
  int runs = getenv("QUILLET_BENCH_RUNS") ? std::max(1, atoi(getenv("QUILLET_BENCH_RUNS"))) : 5;
  std::filesystem::create_directories(Home + "/peer");
  std::stringstream sizes(list);
  std::string size;
  int rc = 0;
  while (rc == 0 && std::getline(sizes, size, ',')) {
    double mb = atof(size.c_str());
    std::string file = Home + "/book" + size + ".tex";
    std::ofstream(file) << book(mb * 1e6);
    auto other = [&](double watch) { return baseline ? open_to_page(dpy, file, watch, "", baseline) : peer(file, true); };
    // Warmed alike; the first opens set how long a window is watched.
    double warm = 20000 + 4000 * mb;
    double p0 = other(warm);
    double o0 = open_to_page(dpy, file, warm, "");
    double watch = std::max(6000.0, 2 * std::max(o0, baseline ? p0 : 0.0) + 3000);
    std::vector<double> ours, theirs, ratio;
    for (int i = 0; i < runs && p0 > 0 && o0 > 0; i++) {
      double a, b;
      if (i % 2) {
        b = other(watch);
        a = open_to_page(dpy, file, watch, "");
      } else {
        a = open_to_page(dpy, file, watch, "");
        b = other(watch);
      }
      if (a < 0 || b < 0) break;
      ours.push_back(a);
      theirs.push_back(b);
      ratio.push_back(a / b);
    }
    if (ours.size() < (size_t)runs) {
      fprintf(stderr, "the editor or the peer failed on the %s MB source\n", size.c_str());
      rc = 1;
      break;
    }
    Spread o = spread(ours), t = spread(theirs), r = spread(ratio);
    printf("quillet on a %s MB source (%zu bytes) to its first page on screen: %.0f ms [%.0f..%.0f]; %s: "
           "%.0f ms [%.0f..%.0f]; ratio %.2f [%.2f..%.2f] (%d alternating pairs)\n",
           size.c_str(), (size_t)std::filesystem::file_size(file), o.median, o.low, o.high,
           baseline ? "the baseline editor, the same" : "latex + dvips -pp 1 + gs of page 1", t.median, t.low,
           t.high, r.median, r.low, r.high, runs);
    fflush(stdout);
  }
  return rc;
}

// Asked from the root: a copy in the folder the benchmark runs in would
// be found first, by a name that means nothing in the peer's folder.
std::string kpsewhich(const char *name) {
  std::string out = run_command(std::string("cd / && kpsewhich ") + name, false).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

int finish(Display *dpy, const std::string &suffix, int rc, const char *self) {
  printf("command:");
  for (const char *name : {"QUILLET_BENCH_FRAME_PEER", "QUILLET_BENCH_FRAME_ONLY", "QUILLET_BENCH_BASELINE",
                           "QUILLET_BENCH_SIZES", "QUILLET_BENCH_RUNS", "QUILLET_BENCH_EDITOR"})
    if (const char *value = getenv(name)) printf(" %s=%s", name, value);
  printf(" xvfb-run -a %s\n", self);
  XCloseDisplay(dpy);
  remove_shared_blocks(suffix);
  std::error_code ec;
  std::filesystem::remove_all(Home, ec);
  return rc;
}

}  // namespace

int main(int, char **argv) {
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    fprintf(stderr, "no display: run under xvfb-run -a\n");
    return 1;
  }
  XSetErrorHandler(x_ignore_error);
  std::string suffix;
  Home = private_home("quillet", &suffix);
  if (Home.empty()) return 1;
  int rc = 0;
  if (const char *sizes = getenv("QUILLET_BENCH_SIZES")) {
    if (system("command -v latex dvips gs > /dev/null 2>&1") != 0) {
      fprintf(stderr, "latex, dvips or gs is missing: no open figure\n");
      return finish(dpy, suffix, 1, argv[0]);
    }
    return finish(dpy, suffix, open_sizes(dpy, sizes), argv[0]);
  }

  const char *frame_peer = getenv("QUILLET_BENCH_FRAME_PEER");
  if (frame_peer) {
    Pairs p = alternate([] { return first_frame(); }, [&] { return first_frame(frame_peer); }, kRuns);
    if (p.failed) {
      fprintf(stderr, "the editor or %s did not paint within a minute\n", frame_peer);
      rc = 1;
    } else {
      Spread f = spread(p.ours), g = spread(p.peer);
      printf("start-up to the first painted frame: %.0f ms [%.0f..%.0f]; %s: %.0f ms [%.0f..%.0f]; ratio %s "
             "(alternating); goal %.0f ms\n",
             f.median, f.low, f.high, frame_peer, g.median, g.low, g.high, p.spread().c_str(), kFirstFrameGoal);
    }
  } else {
    first_frame();  // warm: files cached, the shared block made
    std::vector<double> frames;
    for (int i = 0; i < kRuns && rc == 0; i++) {
      double t = first_frame();
      if (t < 0) rc = 1;
      frames.push_back(t);
    }
    if (rc == 0) {
      Spread f = spread(frames);
      printf("start-up to the first painted frame: %.0f ms [%.0f..%.0f] (median [low..high] of %d); goal %.0f ms, "
             "ratio to the goal %.2f%s\n",
             f.median, f.low, f.high, kRuns, kFirstFrameGoal, f.median / kFirstFrameGoal,
             f.median <= kFirstFrameGoal ? "" : " (goal NOT met)");
    } else {
      fprintf(stderr, "the editor did not paint within a minute\n");
    }
  }
  if (getenv("QUILLET_BENCH_FRAME_ONLY")) return finish(dpy, suffix, rc, argv[0]);

  std::string source = kpsewhich("sample2e.tex");
  if (rc == 0 && (source.empty() || system("command -v latex dvips gs > /dev/null 2>&1") != 0)) {
    fprintf(stderr, "latex, dvips, gs or sample2e.tex is missing: no open figure\n");
    rc = 1;
  }
  // Without the engine the editor opens the source and never a page: the
  // figure would be the settling of an empty window.
  std::string engine = Editor.substr(0, Editor.rfind('/') + 1) + "libkernset.so";
  if (rc == 0 && access(engine.c_str(), R_OK) != 0) {
    fprintf(stderr, "%s is missing (build the kernset target): no open figure\n", engine.c_str());
    rc = 1;
  }
  if (rc == 0) {
    std::filesystem::create_directories(Home + "/peer");
    std::string file = Home + "/sample2e.tex";
    std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
    // Warmed alike: the peer makes its fonts, the editor its own; the first
    // open sets how long a window is watched.
    const char *baseline = getenv("QUILLET_BENCH_BASELINE");
    double watch = 20000;
    auto other = [&] { return baseline ? open_to_page(dpy, file, watch, "", baseline) : peer(source); };
    double p0 = other();
    double o0 = open_to_page(dpy, file, 20000, "");
    watch = std::max(6000.0, 2 * o0 + 3000);
    std::vector<double> ours, theirs, ratio, whole;
    for (int i = 0; i < kRuns && rc == 0 && p0 > 0 && o0 > 0; i++) {
      std::string shot = i == 0 && getenv("QUILLET_BENCH_PPM") ? getenv("QUILLET_BENCH_PPM") : "";
      double a, b, settled = -1;
      if (i % 2) {
        b = other();
        a = open_to_page(dpy, file, watch, shot, Editor, &settled);
      } else {
        a = open_to_page(dpy, file, watch, shot, Editor, &settled);
        b = other();
      }
      whole.push_back(settled);
      if (a < 0 || b < 0) rc = 1;
      ours.push_back(a);
      theirs.push_back(b);
      ratio.push_back(a / b);
    }
    if (rc == 0 && p0 > 0 && o0 > 0) {
      Spread o = spread(ours), t = spread(theirs), r = spread(ratio);
      printf("quillet sample2e.tex to its first page on screen: %.0f ms [%.0f..%.0f]; %s: %.0f ms [%.0f..%.0f]; "
             "ratio %.2f [%.2f..%.2f] (%d alternating pairs)\n",
             o.median, o.low, o.high, baseline ? "the baseline editor, the same" : "latex+dvips+gs to a PNG of page 1",
             t.median, t.low, t.high, r.median, r.low, r.high, kRuns);
      Spread wh = spread(whole);
      printf("  the whole window settled (files and status after the page): %.0f ms [%.0f..%.0f]\n", wh.median,
             wh.low, wh.high);
    } else {
      fprintf(stderr, "the editor or the peer failed on sample2e.tex\n");
      rc = 1;
    }
  }
  return finish(dpy, suffix, rc, argv[0]);
}
