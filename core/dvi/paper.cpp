// The paper of a DVI page: the "papersize" special of the page, else of
// the first page (as dvips reads it), else the system's paper as libpaper
// names it (read by the program, which gives it to its page process),
// else the program's default paper, turned by a "landscape" special. Only values are read here; the special's text is data.
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "dvi.h"
#include "dvi_format.h"
#include "dvinfo.h"
#include "graph.h"
#include "gstate.h"
#include "psdriver.h"
#include "exec.h"
#include "platform.h"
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
  // clang-format off
  static const struct {
    const char *unit;
    double points;  // big points per unit
  } kUnits[] = {{"pt", 72.0 / 72.27}, {"bp", 1.0},           {"mm", 72.0 / 25.4},
                {"cm", 72.0 / 2.54},  {"in", 72.0},          {"pc", 12 * 72.0 / 72.27},
                {"dd", 1238.0 / 1157 * 72.0 / 72.27},        {"cc", 12 * 1238.0 / 1157 * 72.0 / 72.27},
                {"sp", 72.0 / 72.27 / 65536}};
  // clang-format on
  for (const auto &u : kUnits)
    if (strncasecmp(s, u.unit, 2) == 0) {
      *out = value * u.points;
      return s + 2;
    }
  return nullptr;
}

// libpaper's papers and their sizes in points, as paperconf lists them.
#define MM(w, h) (float)((w)*72 / 25.4), (float)((h)*72 / 25.4)
// clang-format off
const struct Paper {
  const char *name;
  float width, height;
} kPapers[] = {
    {"a4", MM(210, 297)},   {"letter", 612, 792},     {"note", 612, 792},        {"legal", 612, 1008},
    {"executive", 522, 756}, {"halfletter", 396, 612}, {"halfexecutive", 378, 522}, {"11x17", 792, 1224},
    {"statement", 396, 612}, {"folio", 612, 936},      {"quarto", 610, 780},      {"10x14", 720, 1008},
    {"ledger", 1224, 792},  {"tabloid", 792, 1224},   {"a0", MM(841, 1189)},     {"a1", MM(594, 841)},
    {"a2", MM(420, 594)},   {"a3", MM(297, 420)},     {"a5", MM(148, 210)},      {"a6", MM(105, 148)},
    {"a7", MM(74, 105)},    {"a8", MM(52, 74)},       {"a9", MM(37, 52)},        {"a10", MM(26, 37)},
    {"b0", MM(1000, 1414)}, {"b1", MM(707, 1000)},    {"b2", MM(500, 707)},      {"b3", MM(353, 500)},
    {"b4", MM(250, 353)},   {"b5", MM(176, 250)},     {"b6", MM(125, 176)},      {"b7", MM(88, 125)},
    {"b8", MM(62, 88)},     {"b9", MM(44, 62)},       {"b10", MM(31, 44)},       {"c2", MM(458, 648)},
    {"c3", MM(324, 458)},   {"c4", MM(229, 324)},     {"c5", MM(162, 229)},      {"c6", MM(114, 162)},
    {"c7", MM(81, 114)},    {"c8", MM(57, 81)},       {"DL", MM(110, 220)},      {"Comm10", 297, 684},
    {"Monarch", 279, 540},  {"archE", 2592, 3456},    {"archD", 1728, 2592},     {"archC", 1296, 1728},
    {"archB", 864, 1296},   {"archA", 648, 864},      {"flsa", 612, 936},        {"flse", 612, 936},
    {"csheet", 1224, 1584}, {"dsheet", 1584, 2448},   {"esheet", 2448, 3168},
};
// clang-format on
#undef MM

// A paper file is a name and perhaps comments: a larger one is not read.
const off_t kMaxPaperFile = 64 * 1024;

// What was said last about the system's paper: pages ask for it again
// and again, and a wrong setting is said once.
std::string PaperSaid;

void say_once(const char *what, const std::string &text) {
  if (PaperSaid == what + text) return;
  PaperSaid = what + text;
  message(what, text.c_str());
}

// The name a paper file gives, as libpaper reads it: the first word,
// blanks and comments (from "#" to the line's end) passed over.
std::string paper_file_name(const char *path) {
  int fd = plat_open_regular(path);
  if (fd < 0) {
    if (fd == PLAT_NOT_REGULAR) say_once("WARNING: paper file not a regular file, not read: ", path);
    return "";
  }
  struct stat st;
  std::string text;
  if (fstat(fd, &st) != 0 || st.st_size > kMaxPaperFile) {
    say_once("WARNING: paper file too large, not read: ", path);
  } else {
    text.resize((size_t)st.st_size);
    ssize_t got = read(fd, &text[0], text.size());
    text.resize(got > 0 ? (size_t)got : 0);
  }
  close(fd);
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '#') {
      while (i < text.size() && text[i] != '\n') i++;
    } else if (isspace((unsigned char)text[i])) {
      i++;
    } else {
      size_t end = i;
      while (end < text.size() && !isspace((unsigned char)text[end])) end++;
      return text.substr(i, end - i);
    }
  }
  return "";
}

}  // namespace

int DVI_SystemPaper(float *width, float *height) {
  const char *env = getenv("PAPERSIZE");
  std::string name;
  if (env && *env) {
    name = env;
  } else {
    const char *conf = getenv("PAPERCONF");
    name = paper_file_name(conf && *conf ? conf : "/etc/papersize");
  }
  if (name.empty()) return 0;
  for (const Paper &p : kPapers)
    if (strcasecmp(p.name, name.c_str()) == 0) {
      *width = (float)(round(p.width * 1000) / 1000);
      *height = (float)(round(p.height * 1000) / 1000);
      return 1;
    }
  say_once("WARNING: the system's paper is none libpaper knows, ignored: ", name.substr(0, 64));
  return 0;
}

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
  if (s)
    while (*s == ' ' || *s == '\t') s++;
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

// Whether the bytes hold either word, in any case: one pass.
bool holds_paper_word(const std::vector<uint8_t> &bytes) {
  const size_t n = 9;  // both words' length
  for (size_t i = 0; i + n <= bytes.size(); i++) {
    int c = bytes[i] | 0x20;
    if ((c == 'p' && strncasecmp((const char *)&bytes[i], "papersize", n) == 0) ||
        (c == 'l' && strncasecmp((const char *)&bytes[i], "landscape", n) == 0))
      return true;
  }
  return false;
}

// Whether a file's page may name its paper: the words that do stand in
// its bytes as written, so a page without either names none and is not
// read command by command.
bool may_name_paper(const DVIFile_Struct *d, int32_t page) {
  int32_t from = d->page_offsets[page], to = d->page_offsets[page + 1];
  std::vector<uint8_t> bytes;
  if (from <= 0 || to <= from || !DVIF_ReadSpan(d->file, from, (size_t)(to - from), &bytes)) return true;
  return holds_paper_word(bytes);
}

// The first page's answer, asked again for every page without a paper of
// its own (each page of an export, each page turn): kept while the file
// and the page's place are the same.
struct FirstPage {
  const DVIFile_Struct *d = nullptr;
  int64_t time = 0, size = 0;
  uint64_t inode = 0;
  int32_t from = 0, to = 0;
  PageFind found;
} First;

bool first_page_kept(const DVIFile_Struct *d) {
  return First.d == d && First.time == d->file_time && First.size == d->file_size &&
         First.inode == d->file_inode && First.from == d->page_offsets[0] && First.to == d->page_offsets[1];
}

// What the page's specials say of its paper, in Found.
void find_paper(DVIFile_Struct *d, int32_t page) {
  Found = PageFind{};
  if (d->engine || !d->file || !d->page_offsets) {
    Scan_DVI(d, page, SCAN_PAPER);
    return;
  }
  bool first = page == 0 && d->file_size > 0;
  if (first && first_page_kept(d)) {
    Found = First.found;
    return;
  }
  if (may_name_paper(d, page)) Scan_DVI(d, page, SCAN_PAPER);
  if (first) {
    First.d = d;
    First.time = d->file_time, First.size = d->file_size, First.inode = d->file_inode;
    First.from = d->page_offsets[0], First.to = d->page_offsets[1];
    First.found = Found;
  }
}

// As dvips: a "landscape" special beside a "papersize" one is ignored (the
// size names the paper as it lies); alone it turns the default paper.
bool scan_page(DVIFile_Struct *d, int32_t page, float *w, float *h) {
  find_paper(d, page);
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

int DVI_PaperGiven = 0;

int DVI_UsePaper(DVIFile_Struct *d, int32_t page) {
  float w = PS_PaperWidth, h = PS_PaperHeight;
  if (!DVI_PaperGiven) DVI_SystemPaper(&w, &h);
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
  // A page whose file could not be had is not drawn: the document fails.
  if (driver->BeginPage && !driver->BeginPage(page, 1.0f, &origin)) return;
  Reset_GPS(driver, 0, 0xFFFFFF);
  PS_exec_String(setup);
  dvi_draw_page(d, page, h, v, div, div);
  if (driver->EndPage) driver->EndPage();
}
