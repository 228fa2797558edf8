// libFuzzer targets for DVI files. Built with FUZZ_WHOLE_FILE, the input
// is a whole file (see there); with FUZZ_TOC, the table of contents beside
// a document, read into its outline as it opens; with FUZZ_MARKS, a first
// page special read for its bookmarks and document information, and the
// same text as the file of bookmarks a "PSfile=" special names. Otherwise, for DVI pages: the input's first byte sizes a virtual
// font's character packet taken from the input, the rest is the body of a
// page, written into a DVI file in a private folder with fonts cmr10 (0)
// and the virtual font (1, whose local fonts are cmr10 and itself). The
// page is drawn onto the recording driver in the restricted state, with
// stop points and display records, then scanned for headers and labels,
// searched for text, labels and source positions (the input's bytes as the
// pattern and as special texts), and walked by the page caret.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "appfont.h"
#include "dvi.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "navigation.h"
#include "pageview.h"
#include "recorder.h"
#include "restrict.h"
#include "xrt.h"

extern "C" const char *KRVSearch(const char *type, const char *name) {
  static std::string found;
  if (strcmp(type, "VM") != 0) return nullptr;
  found = std::string(FUZZ_SOURCE_DIR) + "/data/vm/" + name + ".ps";
  return access(found.c_str(), R_OK) == 0 ? found.c_str() : nullptr;
}

namespace {

int quiet(const char *, const char *) { return 0; }

std::string Folder;
AppFont_Struct *Virtual = nullptr;
int32_t Widths[256];
uint8_t *Packets[256];
VFFont_Struct Locals[APP_VF_FONTS];

void start() {
  SetMessageFunction(quiet);
#if defined(FUZZ_TOC) || defined(FUZZ_MARKS)
  static XPS_Module_Struct graphics[4] = {{}, XPS_Graph, XPS_View_Gen, {}};
#else
  static XPS_Module_Struct graphics[3] = {{}, XPS_Graph, {}};
#endif
  if (!PS_Init("Fuzz", graphics, 0)) abort();
  PS_PageWidth = PS_PaperWidth = 612;
  PS_PageHeight = PS_PaperHeight = 792;
  PS_exec_String("612 792 .setuppage");
  std::string prolog = std::string(FUZZ_SOURCE_DIR) + "/data/vm/DVIpage.ps";
  PS_exec_String(("(" + prolog + ") run").c_str());
  APPFonts_INI();
  Initialize_SpecialTable();
  PSView_Gen_Init();
  char dir[] = "fuzz-dvi-XXXXXX";
  if (!mkdtemp(dir)) abort();
  char cwd[4096];
  Folder = std::string(getcwd(cwd, sizeof cwd)) + "/" + dir;
  AppFont_Struct *cmr = APP_RegisterFont("cmr10");
  Virtual = Get_AppFontEntry("fuzzvf");
  for (int i = 0; i < 256; i++) Widths[i] = (i * 997) % 70000;
  Virtual->widths = Widths;
  Virtual->vf_code = Packets;
  Virtual->vf_struct = Locals;
  Locals[0] = {65536, cmr};
  Locals[1] = {32768, Virtual};
  PS_EnterRestricted();
}

void u(std::string &s, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; i--) s += (char)((v >> (8 * i)) & 255);
}

void font_def(std::string &s, int k, const char *name) {
  s += (char)243;
  u(s, (uint32_t)k, 1);
  u(s, 0, 4);
  u(s, 655360, 4);
  u(s, 655360, 4);
  s += (char)0;
  s += (char)strlen(name);
  s += name;
}

std::string dvi_of(const uint8_t *body, size_t n) {
  std::string s;
  s += (char)247;
  s += (char)2;
  u(s, 25400000, 4);
  u(s, 473628672, 4);
  u(s, 1000, 4);
  s += (char)0;
  int32_t bop = (int32_t)s.size();
  s += (char)139;
  for (int i = 0; i < 10; i++) u(s, 0, 4);
  u(s, 0xFFFFFFFFu, 4);
  s += (char)171;  // font 0 is current
  s.append((const char *)body, n);
  s += (char)140;
  int32_t post = (int32_t)s.size();
  s += (char)248;
  u(s, (uint32_t)bop, 4);
  u(s, 25400000, 4);
  u(s, 473628672, 4);
  u(s, 1000, 4);
  u(s, 1000, 4);
  u(s, 1000, 4);
  u(s, 64, 2);
  u(s, 1, 2);
  font_def(s, 0, "cmr10");
  font_def(s, 1, "fuzzvf");
  s += (char)249;
  u(s, (uint32_t)post, 4);
  s += (char)2;
  for (int i = 0; i < 4 || s.size() % 4; i++) s += (char)223;
  return s;
}

}  // namespace

#if defined(FUZZ_TOC)
// The input is the ".toc" beside an empty one-page document: opening the
// document reads it into the outline, which is then walked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string path;
  if (path.empty()) {
    start();
    path = Folder + "/toc.dvi";
    static const uint8_t nothing[1] = {0};
    std::string bytes = dvi_of(nothing, 0);
    if (FILE *f = fopen(path.c_str(), "wb")) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
  }
  if (FILE *f = fopen((Folder + "/toc.toc").c_str(), "wb")) {
    fwrite(data, 1, size, f);
    fclose(f);
  }
  for (DVIFile_Struct *k = dvi_list; k; k = k->next) k->file_time = -2;
  if (!dvi_open(path.c_str(), nullptr, 0)) abort();
  PS_exec_String("{ pop pop pop } OutlineForAll");
  return 0;
}
#elif defined(FUZZ_MARKS)
// The input is the text of a special on the first page of a one-page
// document and of the file of bookmarks that page names: opening the
// document reads its marks into the outline, which is then walked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    start();
    ready = true;
  }
  std::string body;
  body += (char)242;  // xxx4
  u(body, (uint32_t)size, 4);
  body.append((const char *)data, size);
  const std::string named = "PSfile=marks.out.ps";
  body += (char)239;  // xxx1
  body += (char)named.size();
  body += named;
  if (FILE *f = fopen((Folder + "/marks.out.ps").c_str(), "wb")) {
    fwrite(data, 1, size, f);
    fclose(f);
  }
  std::string bytes = dvi_of((const uint8_t *)body.data(), body.size());
  std::string path = Folder + "/marks.dvi";
  if (FILE *f = fopen(path.c_str(), "wb")) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  for (DVIFile_Struct *k = dvi_list; k; k = k->next) k->file_time = -2;
  if (!dvi_open(path.c_str(), nullptr, 0)) abort();
  PS_exec_String("{ pop pop pop } OutlineForAll");
  return 0;
}
#elif defined(FUZZ_WHOLE_FILE)
// The input is a whole DVI file: its preamble, postamble, font definitions
// and page directory are read (dvi_open), then its first and last pages
// are drawn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    start();
    ready = true;
  }
  std::string path = Folder + "/whole.dvi";
  if (FILE *f = fopen(path.c_str(), "wb")) {
    fwrite(data, 1, size, f);
    fclose(f);
  }
  for (DVIFile_Struct *k = dvi_list; k; k = k->next) k->file_time = -2;
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  if (!d) return 0;
  Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
  PS_exec_String("612 792 .setuppage");
  DisplayOutput = 1;
#ifdef FUZZ_VIEWER
  // The viewer's reading: every page (up to 64) drawn, a text search from
  // the first page round, and a special's text at a position of the input.
  DVI_FileOnly = 1;
  for (int32_t page = 0; page < d->pages && page < 64; page++) {
    PageView_ResetLists();
    dvi_draw_page(d, page, 4736287, 4736287, 4736, 4736);
    Recorder_Clear();
  }
  std::string pattern((const char *)data, size < 3 ? size : 3);
  DVIFind_Struct r = {};
  r.pattern = pattern.c_str();
  r.length = (int32_t)pattern.size();
  r.end = -1;
  DVI_Search_Text(d, &r, nullptr);
  char special[64];
  if (size > 0) DVI_Special_Text(d, nullptr, (int32_t)(data[size - 1] * 7 % size), special, sizeof special);
#else
  for (int32_t page : {0, d->pages - 1}) {
    if (page < 0 || page >= d->pages) continue;
    PageView_ResetLists();
    dvi_draw_page(d, page, 4736287, 4736287, 4736, 4736);
    Recorder_Clear();
  }
#endif
  return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    start();
    ready = true;
  }
  if (size < 1) return 0;
  size_t packet = data[0] % 64;
  if (packet > size - 1) packet = size - 1;
  // One packet serves every code of the virtual font.
  uint8_t *p = (uint8_t *)malloc(packet + 2);
  p[0] = (uint8_t)(packet >> 8);
  p[1] = (uint8_t)packet;
  memcpy(p + 2, data + 1, packet);
  for (int i = 0; i < 256; i++) Packets[i] = p;
  std::string path = Folder + "/page.dvi";
  std::string bytes = dvi_of(data + 1 + packet, size - 1 - packet);
  if (FILE *f = fopen(path.c_str(), "wb")) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // The file's time may not change between runs: the record is read again.
  for (DVIFile_Struct *k = dvi_list; k; k = k->next) k->file_time = -2;
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  if (d) {
    Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
    PS_exec_String("612 792 .setuppage");
    DisplayOutput = 1;
    PageView_ResetLists();
    dvi_draw_page(d, 0, 4736287, 4736287, 4736, 4736);
    Recorder_Clear();
    // The page caret over the drawn stop points.
    dvi = d;
    Cur.stop = size % (StopPointsCount + 1);
    Nearest_Stop_Point((int32_t)(size * 37 % 9000), (int32_t)(size * 53 % 9000), 1);
    DVI_Move_NextWord(0);
    DVI_Move_NextLine(0);
    DVI_Move_ToBOL(0);
    DVI_Search();
    // Searches with the input's first bytes as the pattern.
    std::string pattern((const char *)data, size < 4 ? size : 4);
    std::vector<uint16_t> units(pattern.begin(), pattern.end());
    DVIFind_Struct r = {};
    r.pattern = pattern.c_str();
    r.length = (int32_t)pattern.size();
    r.end = -1;
    DVI_Search_Text(d, &r, nullptr);
    r.pattern = units.data();
    r.end = -1;
    DVI_Search_Text(d, &r, FontEnc2Unicode);
    DVIFind_Struct l = {};
    l.pattern = "a@line.3";
    DVI_Search_Label(d, &l, 1);
    Search_SourceInfo_Page(d, "a.tex", 3, 2);
    char special[64];
    DVI_Special_Text(d, nullptr, (int32_t)(size % bytes.size()), special, sizeof special);
    dvi = nullptr;
    // The input as a source special's text.
    std::string text((const char *)data, size);
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    Parse_SRC_File(copy.data());
    d->file = fopen(path.c_str(), "rb");
    if (d->file) {
      Scan_DVI(d, 0, SCAN_LABELS);
      Scan_DVI(d, 0, SCAN_TARGETS);
      fclose(d->file);
      d->file = nullptr;
    }
  }
  free(p);
  for (int i = 0; i < 256; i++) Packets[i] = nullptr;
  return 0;
}
#endif
