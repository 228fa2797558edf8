// A heavy EPS figure (3,000 filled curves and a 256 x 256 RGB image) run
// through .exec2cache on the screen driver's page bitmap: drawn (a miss)
// and restored from the figure cache (a hit). The hit should be at least
// 20 times faster; BM_PixelEqual fails unless both paints give the same
// page. Needs a display: run under xvfb-run.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>

#include "exec.h"
#include "figcache.h"
#include "graph.h"
#include "gstate.h"
#include "screen_page.h"
#include "xrt.h"

namespace {

const char *const Eps = "bench-figure.eps";

// The figure's file, made once: deterministic curves and an image.
bool write_figure() {
  FILE *f = fopen(Eps, "w");
  if (!f) return false;
  fputs("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 300 300\n", f);
  unsigned s = 12345;
  auto next = [&s](int range) {
    s = s * 1103515245u + 12345u;
    return (int)((s >> 8) % (unsigned)range);
  };
  for (int i = 0; i < 3000; i++) {
    int x = next(280), y = next(280);
    fprintf(f, "%.3f %.3f %.3f setrgbcolor %d %d moveto %d %d %d %d %d %d curveto %d %d lineto closepath fill\n",
            next(256) / 255.0, next(256) / 255.0, next(256) / 255.0, x, y, x + next(20), y + next(20),
            x + next(20), y - next(10) + 10, x + 15, y + 5, x + 5, y + 12);
  }
  fputs("gsave 150 150 translate 140 140 scale\n"
        "256 256 8 [256 0 0 -256 0 256] currentfile /ASCIIHexDecode filter false 3 colorimage\n",
        f);
  for (int y = 0; y < 256; y++) {
    for (int x = 0; x < 256; x++) fprintf(f, "%02x%02x%02x", x, y, (x ^ y) & 0xFF);
    fputc('\n', f);
  }
  fputs("grestore\n", f);
  return fclose(f) == 0;
}

int quiet(const char *, const char *) { return 0; }

bool ready() {
  static int state = -1;
  if (state < 0) {
    static XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
    SetMessageFunction(quiet);
    state = PS_Init("BenchFigcache", modules, 0) && write_figure();
    Figcache_Install();
  }
  return state == 1;
}

// A US letter page at zoom 1 (1224 x 1584 pixels) with the cache switched on.
ScreenPage *begin() {
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  ScreenPage *page = ScreenPage_Begin(1, 1);
  if (!page) return nullptr;
  Reset_GPS(ScreenPage_Driver(page), 0, 0xFFFFFF);
  PS_exec_String("612 792 .setuppage");
  Use_Image_Cache = 1;
  Image_Cache_Valid_Rect[0] = Image_Cache_Valid_Rect[1] = 0;
  Image_Cache_Valid_Rect[2] = 1224;
  Image_Cache_Valid_Rect[3] = 1584;
  return page;
}

// The figure from 100 to 400 points both ways.
int paint() {
  return PS_exec_String(
      "1388 -9611 5555 -9611 5555 -5444 1388 -5444 (figure) (bench-figure.eps) "
      "{ gsave 101 101 translate 0.99 0.99 scale (bench-figure.eps) run grestore } .exec2cache");
}

void BM_FigureMiss(benchmark::State &state) {
  ScreenPage *page = ready() ? begin() : nullptr;
  if (!page) return state.SkipWithError("no interpreter or no page bitmap");
  for (auto _ : state) {
    Imagecache_Reset();
    if (paint()) state.SkipWithError("the figure failed");
  }
  ScreenPage_End(page, nullptr);
}

void BM_FigureHit(benchmark::State &state) {
  ScreenPage *page = ready() ? begin() : nullptr;
  if (!page) return state.SkipWithError("no interpreter or no page bitmap");
  Imagecache_Reset();
  paint();
  if (Imagecache_State().count != 1) state.SkipWithError("the figure was not cached");
  for (auto _ : state)
    if (paint()) state.SkipWithError("the figure failed");
  ScreenPage_End(page, nullptr);
}

void BM_PixelEqual(benchmark::State &state) {
  for (auto _ : state) {
    ScreenPage *page = ready() ? begin() : nullptr;
    if (!page) return state.SkipWithError("no interpreter or no page bitmap");
    Imagecache_Reset();
    paint();
    Picture drawn = ScreenPage_EndPicture(page);
    page = begin();
    paint();
    Picture restored = ScreenPage_EndPicture(page);
    if (Imagecache_State().count != 1 || drawn.rgb != restored.rgb)
      state.SkipWithError("the restored page differs from the drawn one");
  }
}

}  // namespace

BENCHMARK(BM_FigureMiss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FigureHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelEqual)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
