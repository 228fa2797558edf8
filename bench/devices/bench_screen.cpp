// The screen driver drawing a text-heavy and a figure-heavy page into a
// page bitmap at zoom 1 and 2 (the pages of pages.py, built here as the
// driver's slot calls). Needs a display: run under xvfb-run. The
// comparison with Ghostscript is compare_gs.sh.
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "draw.h"
#include "gstate.h"
#include "psdriver.h"
#include "quartz.h"
#include "screen_page.h"

namespace {

const int Lines = 60, Chars = 80, Circles = 400;
uint16_t GlyphMap[256];
QuartzFont_Struct Font;
const char *const FontFile = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";

int current_font(QuartzFont_Struct *f) {
  *f = Font;
  return 1;
}

ScreenPage *begin(float zoom) {
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  memset(&GC, 0, sizeof GC);
  GC.ctm = {1000.0f / 72, 0, 0, 1000.0f / 72, 0, -11000};
  GC.miter_limit = 10;
  return ScreenPage_Begin(zoom, 1);
}

void point(std::vector<PS_PATH> *p, int op, double x, double y) {
  float u = (float)x, v = (float)y;
  PS_transform(&GC.ctm, &u, &v);
  p->push_back({op, u, v});
}

void text_page(PSDriver_Struct *d) {
  GC.font_matrix = {0.01f, 0, 0, 0.01f, 0, 0};
  d->SelectFont();
  char line[Chars];
  for (int i = 0; i < Lines; i++) {
    for (int k = 0; k < Chars; k++) line[k] = (char)('a' + (i * 7 + k) % 26);
    float x = 36, y = (float)(756 - 12 * i);
    PS_transform(&GC.ctm, &x, &y);
    d->TextOut(x, y, line, Chars, 0, 0);
  }
}

void figure_page(PSDriver_Struct *d) {
  GC.line_width = 1.5f;
  const double k = 0.5523 * 12;  // four curves make a circle
  for (int i = 0; i < Circles; i++) {
    double x = (i % 20) * 30 + 15, y = (i / 20) * 38 + 20;
    std::vector<PS_PATH> c;
    point(&c, PATH_MOVETO, x + 12, y);
    double pts[4][6] = {{x + 12, y + k, x + k, y + 12, x, y + 12},
                        {x - k, y + 12, x - 12, y + k, x - 12, y},
                        {x - 12, y - k, x - k, y - 12, x, y - 12},
                        {x + k, y - 12, x + 12, y - k, x + 12, y}};
    for (auto &q : pts) {
      point(&c, PATH_CONTROL, q[0], q[1]);
      point(&c, PATH_CONTROL, q[2], q[3]);
      point(&c, PATH_CURVETO, q[4], q[5]);
    }
    c.push_back({PATH_CLOSE, 0, 0});
    unsigned r = (unsigned)(255 * (i % 7) / 7.0 + 0.5), g = (unsigned)(255 * (i % 5) / 5.0 + 0.5),
             b = (unsigned)(255 * (i % 3) / 3.0 + 0.5);
    d->SetColor(r | g << 8 | b << 16);
    d->Fill(c.data(), (int)c.size(), PATH_CLIP_NZ);
    std::vector<PS_PATH> z;
    double u = x - 12, v = y + 14;
    point(&z, PATH_MOVETO, u, v);
    for (int s = 0; s < 8; s++) {
      u += 3;
      v += s % 2 == 0 ? 4 : -4;
      point(&z, PATH_LINETO, u, v);
    }
    d->SetColor(0);
    d->Stroke(z.data(), (int)z.size());
  }
}

void run(benchmark::State &state, void (*draw)(PSDriver_Struct *)) {
  float zoom = (float)state.range(0);
  for (auto _ : state) {
    ScreenPage *page = begin(zoom);
    if (!page) {
      state.SkipWithError("no page bitmap (is there a display?)");
      return;
    }
    draw(ScreenPage_Driver(page));
    Picture pic = ScreenPage_EndPicture(page);
    benchmark::DoNotOptimize(pic.rgb.data());
  }
}

void BM_TextPage(benchmark::State &state) { run(state, text_page); }

// The same text on the drawing layer's own image surface, without the
// toolkit's bitmap (which on X lives in the display server).
void BM_TextPageLayer(benchmark::State &state) {
  double zoom = (double)state.range(0);
  DrawFont *font = Draw_LoadFont(FontFile);
  std::vector<uint32_t> glyphs(Chars);
  for (auto _ : state) {
    DrawContext *page = Draw_CreateBitmap((int)(1224 * zoom), (int)(1584 * zoom));
    Draw_Concat(page, 2 * zoom, 0, 0, -2 * zoom, 0, 1584 * zoom);
    Draw_SetFont(page, font, 10);
    for (int i = 0; i < Lines; i++) {
      for (int k = 0; k < Chars; k++) glyphs[k] = GlyphMap[(uint8_t)('a' + (i * 7 + k) % 26)];
      Draw_ShowGlyphs(page, glyphs.data(), Chars, 36, 756 - 12 * i);
    }
    benchmark::DoNotOptimize(Draw_Pixels(page, nullptr, nullptr, nullptr));
    Draw_Destroy(page);
  }
  Draw_FreeFont(font);
}
BENCHMARK(BM_TextPageLayer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
void BM_FigurePage(benchmark::State &state) { run(state, figure_page); }
BENCHMARK(BM_TextPage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FigurePage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  DrawFont *probe = Draw_LoadFont(FontFile);
  for (int c = 0; c < 256; c++) GlyphMap[c] = (uint16_t)Draw_MacRomanGlyph(probe, (uint8_t)c);
  Draw_FreeFont(probe);
  Font = QuartzFont_Struct{2, FontFile, (int32_t)strlen(FontFile), "NimbusRoman-Regular", nullptr,
                           nullptr, GlyphMap};
  QuartzHost_Struct host{};
  host.CurrentFont = current_font;
  Quartz_SetHost(&host);
  // The toolkit's start and the font's loading are not a page's work.
  if (ScreenPage *page = begin(1)) {
    text_page(ScreenPage_Driver(page));
    ScreenPage_EndPicture(page);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
