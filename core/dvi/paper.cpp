// The paper of a DVI page: the "papersize" special of the page, else of
// the first page (as dvips reads it), else the program's default paper,
// turned by a "landscape" special.
// Only the value is read here; the special's text is data.
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <utility>

#include "dvi.h"
#include "dvinfo.h"
#include "graph.h"
#include "gstate.h"
#include "psdriver.h"
#include "exec.h"
#include "xrt.h"

namespace {

// What the scan of one page found.
struct PageFind {
  bool sized = false, landscape = false;
  float width = 0, height = 0;
} Found;

// The largest paper taken, in points (about 5.6 m): the page becomes a
// bitmap and a MediaBox.
const double kMaxPaper = 16000.0;

// One dimension: a number, "true" optionally, a unit; points (1/72 in).
const char *dimension(const char *s, double *out) {
  while (*s == ' ' || *s == '\t') s++;
  char *end = nullptr;
  double value = strtod(s, &end);
  if (end == s || !isfinite(value)) return nullptr;
  s = end;
  while (*s == ' ') s++;
  if (strncasecmp(s, "true", 4) == 0) s += 4;
  static const struct {
    const char *unit;
    double points;  // big points per unit
  } kUnits[] = {{"pt", 72.0 / 72.27}, {"bp", 1.0},           {"mm", 72.0 / 25.4},
                {"cm", 72.0 / 2.54},  {"in", 72.0},          {"pc", 12 * 72.0 / 72.27},
                {"dd", 1238.0 / 1157 * 72.0 / 72.27},        {"cc", 12 * 1238.0 / 1157 * 72.0 / 72.27},
                {"sp", 72.0 / 72.27 / 65536}};
  for (const auto &u : kUnits)
    if (strncasecmp(s, u.unit, 2) == 0) {
      *out = value * u.points;
      return s + 2;
    }
  return nullptr;
}

}  // namespace

int DVI_ParsePaperSize(const char *text, float *width, float *height) {
  if (!text || strncasecmp(text, "papersize", 9) != 0) return 0;
  const char *s = text + 9;
  while (*s == ' ' || *s == '=') s++;
  double w = 0, h = 0;
  s = dimension(s, &w);
  if (s) {
    while (*s == ' ') s++;
    s = *s == ',' ? dimension(s + 1, &h) : nullptr;
  }
  if (s) while (*s == ' ' || *s == '\t') s++;
  if (!s || *s || !(w >= 1 && w <= kMaxPaper && h >= 1 && h <= kMaxPaper)) {
    message("WARNING: papersize special not understood, ignored: ", text);
    return 0;
  }
  // To a thousandth of a point: a letter page in TeX points is 612 x 792.
  *width = (float)(round(w * 1000) / 1000);
  *height = (float)(round(h * 1000) / 1000);
  return 1;
}

void DVI_PaperSpecial(const char *text) {
  while (*text == ' ') text++;
  float w, h;
  if (strncasecmp(text, "papersize", 9) == 0) {
    if (DVI_ParsePaperSize(text, &w, &h)) {
      Found.sized = true;
      Found.width = w;
      Found.height = h;
    }
  } else if (strncasecmp(text, "landscape", 9) == 0) {
    Found.landscape = true;
  }
}

namespace {

// As dvips: a "landscape" special beside a "papersize" one is ignored (the
// size names the paper as it lies); alone it turns the default paper.
bool scan_page(DVIFile_Struct *d, int32_t page, float *w, float *h) {
  Found = PageFind{};
  Scan_DVI(d, page, SCAN_PAPER);
  if (Found.sized) {
    *w = Found.width;
    *h = Found.height;
    return true;
  }
  if (!Found.landscape) return false;
  if (*w < *h) std::swap(*w, *h);
  return true;
}

}  // namespace

int DVI_PagePaper(DVIFile_Struct *d, int32_t page, float *width, float *height) {
  if (!d || page < 0 || page >= d->pages) return 0;
  FILE *opened = nullptr;
  if (!d->engine && !d->file) {
    opened = DVI_OpenFile(d->path);
    if (!opened) return 0;
    d->file = opened;
  }
  bool found = scan_page(d, page, width, height) || (page > 0 && scan_page(d, 0, width, height));
  if (opened) {
    fclose(opened);
    d->file = nullptr;
  }
  return found ? 1 : 0;
}

int DVI_UsePaper(DVIFile_Struct *d, int32_t page) {
  float w = PS_PaperWidth, h = PS_PaperHeight;
  DVI_PagePaper(d, page, &w, &h);
  if (w == PS_PageWidth && h == PS_PageHeight) return 0;
  PS_PageWidth = w;
  PS_PageHeight = h;
  char setup[96];
  snprintf(setup, sizeof setup, "%.9g %.9g .setuppage", w, h);
  PS_exec_String(setup);
  DVINFO_UpdatePageSize();
  return 1;
}

void DVI_ExportPage(DVIFile_Struct *d, int32_t page, PSDriver_Struct *driver, int32_t h, int32_t v, int32_t div) {
  DVI_UsePaper(d, page);
  char setup[96];
  snprintf(setup, sizeof setup, "%.9g %.9g .setuppage", PS_PageWidth, PS_PageHeight);
  tagPOINT origin = {0, 0};
  if (driver->BeginPage) driver->BeginPage(page, 1.0f, &origin);
  Reset_GPS(driver, 0, 0xFFFFFF);
  PS_exec_String(setup);
  dvi_draw_page(d, page, h, v, div, div);
  if (driver->EndPage) driver->EndPage();
}
