// Draws every page of a PostScript document into screen-driver pages, as
// the page view draws a page into its cached bitmap: the document runs in
// the restricted state, each showpage ends the page (written as PNG or PPM
// when asked) and begins the next on the same bitmap. A bench and test
// program, not a user feature.
//
//   pspages [-page W H] [-r DPI] [-aa 0|1] [-first] [-onedoc] [-o PATTERN] file.ps
//
// For the tests, -onedoc runs the document in a page bracket of a process
// of one document, as the page process runs it (restrict.h).
// PATTERN holds a %d for the page number (from 1), or none for one page;
// its ending picks the format (.png, else binary PPM). -first stops after the first page. The
// last lines on standard output are the timings: "setup MS" (interpreter
// and the first bitmap) and "page N MS" for every page (drawing
// only, without writing the file). Exit status 1 when an error ended the
// document, 2 on bad arguments.
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <tmmintrin.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bracket.h"
#include "draw.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "psdriver.h"
#include "psfile.h"
#include "quartz.h"
#include "restrict.h"
#include "vm.h"
#include "xrt.h"

namespace {

struct Options {
  float width = 612, height = 792, dpi = 144;
  int antialias = 0;
  bool first = false;
  bool onedoc = false;
  const char *pattern = nullptr;
  const char *file = nullptr;
};

Options Opt;
DrawContext *Bitmap = nullptr;  // the page bitmap, kept from page to page
PSDriver_Struct *Driver = nullptr;
bool Drawing = false;  // a page is begun
int PageNumber = 0;    // pages ended
bool FirstDone = false;
double PageStart = 0;
std::vector<double> PageTimes;

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int quiet(const char *prefix, const char *text) {
  // The document's own lines and every warning or error are shown.
  if (!text) return 0;
  if (strncmp(text, "INFO", 4) == 0 || strncmp(text, "Loading", 7) == 0) return 0;
  printf("%s%s\n", prefix ? prefix : "", text);
  return 1;
}

float zoom() { return Opt.dpi / 144.0f; }

bool begin_page() {
  Drawing = Driver->BeginPage(0, zoom(), nullptr) != 0;
  return Drawing;
}

// The bitmap is made once and drawn page after page, as the page view's
// cache keeps its bitmaps: its set-up is the set-up's.
bool begin_document() {
  QUARTZ_Install();
  PS_setdevparam("Display", "Antialiasing", Opt.antialias);
  int w = (int)(Opt.width * 2 * zoom() + 0.5), h = (int)(Opt.height * 2 * zoom() + 0.5);
  Bitmap = Draw_CreateBitmap(w, h);
  if (!Bitmap) return false;
  Driver = FindDisplayDevice(Quartz_Surface(Bitmap));
  if (!Driver) return false;
  QuartzHost_Struct host{};
  Quartz_KernelAnswers(&host);
  Quartz_SetHost(&host);
  return begin_page();
}

// One row of 0x00RRGGBB words as RGB bytes; `out` has room for 16 bytes
// past the row's end. Four pixels at a time through one byte shuffle where
// the processor has it: converting a pixel at a time cost as much as
// drawing a page of text.
__attribute__((target("ssse3"))) void rgb_row_ssse3(const uint32_t *in, int w, uint8_t *out) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int x = 0;
  for (; x + 4 <= w; x += 4, out += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x)), order));
  for (; x < w; x++, out += 3) {
    out[0] = in[x] >> 16 & 255;
    out[1] = in[x] >> 8 & 255;
    out[2] = in[x] & 255;
  }
}

void rgb_row_plain(const uint32_t *in, int w, uint8_t *out) {
  // Each pixel as one word, red, green, blue and a byte the next overwrites.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word's bytes in memory order");
  for (int x = 0; x < w; x++, out += 3) {
    uint32_t rgb = __builtin_bswap32(in[x] << 8);
    memcpy(out, &rgb, 4);
  }
}

// Binary PPM straight from the bitmap, rows converted a block at a time
// into one buffer kept from page to page: a page-sized copy made afresh
// for every page cost more than drawing it, and a write a row cost a
// system call for every row.
bool write_ppm(const std::string &path) {
  int w = 0, h = 0, stride = 0;
  const uint8_t *p = Draw_Pixels(Bitmap, &w, &h, &stride);
  FILE *f = p ? fopen(path.c_str(), "wb") : nullptr;
  if (!f) return false;
  static const auto row_of = __builtin_cpu_supports("ssse3") ? rgb_row_ssse3 : rgb_row_plain;
  static std::vector<uint8_t> block;
  size_t row_bytes = 3 * (size_t)w;
  int rows = (int)std::max<size_t>(1, ((size_t)1 << 20) / row_bytes);
  block.resize(row_bytes * rows + 16);  // a row's last store reaches past it
  bool ok = fprintf(f, "P6\n%d %d\n255\n", w, h) > 0;
  for (int y = 0; ok && y < h; y += rows) {
    int n = std::min(rows, h - y);
    for (int r = 0; r < n; r++)
      row_of(reinterpret_cast<const uint32_t *>(p + (size_t)(y + r) * stride), w, block.data() + r * row_bytes);
    ok = fwrite(block.data(), 1, row_bytes * n, f) == row_bytes * n;
  }
  return fclose(f) == 0 && ok;
}

bool write_page() {
  char path[4096];
  snprintf(path, sizeof path, Opt.pattern, PageNumber);
  size_t n = strlen(path);
  bool png = n > 4 && strcmp(path + n - 4, ".png") == 0;
  if (png ? Draw_WritePNG(Bitmap, path) != 0 : write_ppm(path)) return true;
  fprintf(stderr, "ERROR: can't write %s\n", path);
  return false;
}

// Ends the page and, unless `last`, begins the next on the bitmap made
// white again: the page's time counts that, its file (written) does not.
bool end_page(bool last) {
  Driver->EndPage();
  Drawing = false;
  PageTimes.push_back(now_ms() - PageStart);
  PageNumber++;
  if (Opt.pattern && !write_page()) return false;
  PageStart = now_ms();
  if (last) return true;
  Draw_ClearBitmap(Bitmap, 1, 1, 1);
  return begin_page();
}

// .pspage: the page is done; stop after the first when asked.
int op_pspage(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (!end_page(Opt.first)) return ioerror;
  if (Opt.first) {
    FirstDone = true;
    return PS_Stopping;
  }
  return 0;
}

// The page's end, which the figure's showpage reaches.
constexpr PS_Row_Struct PagesRows[] = {{".pspage", op_pspage, PS_ALLOWED}};
constexpr PS_RowTables PagesTables(PagesRows);

int pages_exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_RunRow(PagesRows, code, trace, obj);
}

int usage() {
  fprintf(stderr,
          "usage: pspages [-page W H] [-r DPI] [-aa 0|1] [-first] [-onedoc] [-o PATTERN] file.ps\n");
  return 2;
}

bool parse(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-page") == 0 && i + 2 < argc) {
      Opt.width = (float)atof(argv[++i]);
      Opt.height = (float)atof(argv[++i]);
    } else if (strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
      Opt.dpi = (float)atof(argv[++i]);
    } else if (strcmp(argv[i], "-aa") == 0 && i + 1 < argc) {
      Opt.antialias = atoi(argv[++i]);
    } else if (strcmp(argv[i], "-first") == 0) {
      Opt.first = true;
    } else if (strcmp(argv[i], "-onedoc") == 0) {
      Opt.onedoc = true;
    } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      Opt.pattern = argv[++i];
    } else if (!Opt.file && argv[i][0] != '-') {
      Opt.file = argv[i];
    } else {
      return false;
    }
  }
  // The pattern is a format: at most one %d and no other conversion.
  if (Opt.pattern) {
    const char *p = strchr(Opt.pattern, '%');
    if (p && (p[1] != 'd' || strchr(p + 2, '%'))) return false;
  }
  return Opt.file && Opt.width > 0 && Opt.height > 0 && Opt.dpi > 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (!parse(argc, argv)) return usage();
  double t0 = now_ms();
  SetMessageFunction(quiet);
  static XPS_Module_Struct modules[4] = {
      {}, XPS_Graph, {PagesTables.operators, nullptr, pages_exec, nullptr, nullptr, nullptr, PagesTables.reach}, {}};
  if (!PS_Init("PSPages", modules, 0)) {
    fprintf(stderr, "ERROR: Interpreter Initialization error.\n");
    return 1;
  }
  PS_PageWidth = Opt.width;
  PS_PageHeight = Opt.height;
  if (!begin_document()) {
    fprintf(stderr, "ERROR: no page bitmap\n");
    return 1;
  }
  Reset_GPS(Driver, 0, 0xFFFFFF);
  char setup[160];
  snprintf(setup, sizeof setup,
           "%g %g .setuppage systemdict /showpage [ /.pspage load systemdict /showpage get "
           "/exec load ] cvx readonly put",
           Opt.width, Opt.height);
  if (PS_exec_String(setup)) {
    fprintf(stderr, "ERROR: the page set-up failed.\n");
    return 1;
  }
  double setup_ms = now_ms() - t0;
  PageStart = now_ms();
  std::string folder = Opt.file;
  bool was_open[PS_FILESLOTS];
  for (int32_t slot = 0; slot < PS_FILESLOTS; slot++) was_open[slot] = PS_File[slot].save_level >= 0;
  PS_OneDocumentProcess = Opt.onedoc;
  PS_EnterRestrictedFor(dirname(&folder[0]), Opt.file);
  PS_Bracket_Struct bracket;
  int code = 0;
  if (Opt.onedoc && (code = PS_BeginDocument()) == 0) code = PS_BeginPage(&bracket);
  if (code == 0) {
    code = PS_run(Opt.file);
    if (Opt.onedoc) PS_EndBracket(&bracket);
  }
  PS_LeaveRestricted();
  PS_flush();
  // Filters a document left open end with it, as a viewer's restore ends them.
  for (int32_t slot = 0; slot < PS_FILESLOTS; slot++)
    if (!was_open[slot] && PS_File[slot].save_level >= 0) PS_closefile(slot);
  if (FirstDone) code = 0;
  // A document without showpage (a figure) is one page; after the last
  // showpage the page begun is left blank.
  bool ok = true;
  if (Drawing) {
    if (PageNumber == 0) ok = end_page(true);
    else Driver->EndPage();
  }
  printf("setup %.2f\n", setup_ms);
  for (size_t i = 0; i < PageTimes.size(); i++) printf("page %zu %.2f\n", i + 1, PageTimes[i]);
  fflush(stdout);
  VM_Reset(&VM);
  VM_Reset(&VMGlobal);
  Draw_Destroy(Bitmap);
  return !ok ? 1 : (code ? 1 : 0);
}
