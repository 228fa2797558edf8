// A page of the page view at zoom 1 and 2 (144 and 288 pixels an inch) as
// the user meets it, against Ghostscript doing the same work in the same
// kind of process. Ours: a first drawing, the page interpreted into a
// bitmap the page cache hands out and copied onto a window-sized bitmap,
// then a cache hit, the copy alone. Ghostscript (its library, loaded
// here): the same page interpreted into its page buffer and handed to
// its ppmraw device writing to /dev/null. Both sides keep their fonts and
// caches from warming pages, which also fill the page cache; every first
// drawing is of a page number the cache has not seen, so the cache lets
// an older page go as it does when the user pages on. Pairs alternate ours and Ghostscript's; the
// ratio is taken per pair. The pages are pages.py's (text: 60 lines of
// Nimbus Roman, figure: 400 filled circles and zigzags). No display needed.
//
//   bench_screen [--pairs N] [--png FOLDER]
//
// --png writes each page as last drawn, to see that it was drawn whole.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "bracket.h"
#include "draw.h"
#include "dvinfo.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "pagecache.h"
#include "pageview.h"
#include "psdriver.h"
#include "quartz.h"
#include "restrict.h"
#include "xrt.h"

namespace {

int quiet(const char *, const char *) { return 0; }

// Processor time of this thread: on a loaded machine it moves far less
// than the clock, and Ghostscript's library runs on this thread too.
double cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Milliseconds of processor time and of the clock.
struct Time {
  double cpu, wall;
};
struct Stopwatch {
  double cpu = cpu_ms(), wall = now_ms();
  Time lap() const { return {cpu_ms() - cpu, now_ms() - wall}; }
};

std::string page_text(const char *kind) {
  std::string text, command = "python3 '" TILVEX_SOURCE_DIR "/bench/devices/pages.py' " + std::string(kind);
  if (FILE *p = popen(command.c_str(), "r")) {
    for (int c; (c = getc(p)) != EOF;) text += (char)c;
    pclose(p);
  }
  return text;
}

// Ghostscript's library through its published entry points.
struct Ghostscript {
  void *lib = nullptr, *instance = nullptr;
  int (*new_instance)(void **, void *) = nullptr;
  void (*delete_instance)(void *) = nullptr;
  int (*init_with_args)(void *, int, char **) = nullptr;
  int (*run_string)(void *, const char *, int, int *) = nullptr;
  int (*exit)(void *) = nullptr;

  bool load() {
    lib = dlopen("libgs.so.10", RTLD_NOW);
    if (!lib) return false;
    new_instance = (int (*)(void **, void *))dlsym(lib, "gsapi_new_instance");
    delete_instance = (void (*)(void *))dlsym(lib, "gsapi_delete_instance");
    init_with_args = (int (*)(void *, int, char **))dlsym(lib, "gsapi_init_with_args");
    run_string = (int (*)(void *, const char *, int, int *))dlsym(lib, "gsapi_run_string");
    exit = (int (*)(void *))dlsym(lib, "gsapi_exit");
    return new_instance && delete_instance && init_with_args && run_string && exit;
  }
  bool start(int dpi) {
    if (new_instance(&instance, nullptr) < 0) return false;
    std::string r = "-r" + std::to_string(dpi);
    const char *args[] = {"gs", "-q", "-dNOPAUSE", "-dNOSAFER", "-sDEVICE=ppmraw", r.c_str(),
                          "-dDEVICEWIDTHPOINTS=612", "-dDEVICEHEIGHTPOINTS=792", "-dFIXEDMEDIA",
                          "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=/dev/null"};
    return init_with_args(instance, (int)(sizeof args / sizeof *args), const_cast<char **>(args)) >= 0;
  }
  Time page(const std::string &text) {
    int code = 0;
    Stopwatch t;
    run_string(instance, text.c_str(), 0, &code);
    return t.lap();
  }
  void stop() {
    exit(instance);
    delete_instance(instance);
    instance = nullptr;
  }
};

DrawContext *Window = nullptr;
PSDriver_Struct *Driver = nullptr;
int32_t NextPage = 0;

// The page's body (its showpage left out: the page view ends the page).
std::string body_of(const std::string &page) {
  std::string body = page;
  size_t at = body.rfind("showpage");
  if (at != std::string::npos) body.erase(at, 8);
  return body;
}

// A first drawing as a paint meets it: a cache bitmap for a new page, the
// page run in its bracket onto it, the bitmap copied onto the window.
Time first(const std::string &body, float zoom, int32_t *page) {
  *page = NextPage++;
  Stopwatch t;
  int32_t i = Enter_PageCache(*page, dvinfo.page_width, dvinfo.page_height);
  if (i < 0) return {-1, -1};
  DrawContext *bitmap = PageCache[i].bitmap;
  Draw_ClearBitmap(bitmap, 1, 1, 1);
  Driver = FindDisplayDevice(Quartz_Surface(bitmap));
  Reset_GPS(Driver, 0, 0xFFFFFF);
  Driver->BeginPage(*page, zoom, nullptr);
  PS_exec_String("612 792 .setuppage");  // user space in points
  PS_EnterRestrictedFor("/tmp", nullptr);
  PS_Bracket_Struct b;
  if (PS_BeginPage(&b) == 0) {
    PS_exec_String(body.c_str());
    PS_EndBracket(&b);
  }
  PS_LeaveRestricted();
  Driver->EndPage();
  GC.driver = nullptr;
  Draw_CopyBitmap(Window, bitmap, 8, 8);
  return t.lap();
}

Time hit(int32_t page) {
  Stopwatch t;
  int32_t i = Search_PageCache(page, dvinfo.page_width, dvinfo.page_height);
  if (i >= 0) Draw_CopyBitmap(Window, PageCache[i].bitmap, 8, 8);
  return i >= 0 ? t.lap() : Time{-1, -1};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// "median [least..most]"
std::string spread(const std::vector<double> &v, int digits) {
  char text[80];
  snprintf(text, sizeof text, "%.*f [%.*f..%.*f]", digits, median(v), digits,
           *std::min_element(v.begin(), v.end()), digits, *std::max_element(v.begin(), v.end()));
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  int pairs = 9;
  const char *png = nullptr;
  for (int i = 1; i + 1 < argc; i++) {
    if (!strcmp(argv[i], "--pairs")) pairs = std::max(5, atoi(argv[++i]));
    else if (!strcmp(argv[i], "--png")) png = argv[++i];
  }
  SetMessageFunction(quiet);
  static XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
  if (!PS_Init("BenchScreen", modules, 0)) return 1;
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  PS_exec_String("612 792 .setuppage");
  QUARTZ_Install();
  QuartzHost_Struct host{};
  Quartz_KernelAnswers(&host);
  Quartz_SetHost(&host);
  PS_setdevparam("Display", "Antialiasing", 1);
  DVINFO_Init();
  dvinfo.window_width = 1400;
  dvinfo.window_height = 1000;
  Use_Display_Bitmap = Display_Bitmap_MaxSize;
  Window = Draw_CreateBitmap(dvinfo.window_width, dvinfo.window_height);
  PS_BeginDocument();
  Ghostscript gs;
  bool peer = gs.load();
  if (!peer) fprintf(stderr, "libgs.so.10 is not installed: ours only\n");
  printf("command: bench_screen --pairs %d\n", pairs);
  printf("processor time of the thread, median [least..most] of %d alternating pairs; ratios per pair\n", pairs);
  printf("%-6s %4s %-22s %-22s %-18s %-20s %-9s %s\n", "page", "zoom", "ours first ms", "gs ms",
         "ratio", "hit ms", "hit/first", "clock ratio");
  for (const char *kind : {"text", "figure"}) {
    std::string page = page_text(kind), body = body_of(page);
    if (page.empty()) return 1;
    for (int zoom = 1; zoom <= 2; zoom++) {
      dvinfo.zoom = (float)zoom;
      DVINFO_UpdatePageSize();
      if (peer && !gs.start(144 * zoom)) peer = false;
      int32_t p;
      // Warming: fonts and caches, and the page cache full, as when the
      // user pages on (its first pages at a zoom take new bitmaps).
      while (PageCount > 0) Squize_PageCache();
      int64_t page_pixels = (int64_t)dvinfo.page_width * dvinfo.page_height;
      do first(body, (float)zoom, &p);
      while (PageCache_Pixels() + page_pixels <= 4 * (int64_t)Use_Display_Bitmap);
      if (peer) gs.page(page);
      std::vector<double> ours, theirs, ratio, wall_ratio, hits;
      for (int k = 0; k < pairs; k++) {
        Time o = first(body, (float)zoom, &p);
        hits.push_back(hit(p).cpu);
        ours.push_back(o.cpu);
        if (peer) {
          Time g = gs.page(page);
          theirs.push_back(g.cpu);
          ratio.push_back(o.cpu / g.cpu);
          wall_ratio.push_back(o.wall / g.wall);
        }
      }
      if (peer) gs.stop();
      int32_t last = Search_PageCache(p, dvinfo.page_width, dvinfo.page_height);
      if (png && last >= 0)
        Draw_WritePNG(PageCache[last].bitmap,
                      (std::string(png) + "/" + kind + "-" + std::to_string(zoom) + ".png").c_str());
      printf("%-6s %4d %-22s %-22s %-18s %-20s %-9.4f %s\n", kind, zoom, spread(ours, 2).c_str(),
             peer ? spread(theirs, 2).c_str() : "-", peer ? spread(ratio, 2).c_str() : "-",
             spread(hits, 3).c_str(), median(hits) / median(ours),
             peer ? spread(wall_ratio, 2).c_str() : "-");
      fflush(stdout);
    }
  }
  while (PageCount > 0) Squize_PageCache();
  Draw_Destroy(Window);
  return 0;
}
