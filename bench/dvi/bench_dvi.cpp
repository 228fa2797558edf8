// Times opening and indexing a 300-page DVI file that tex makes (the
// bop walk: no pageindex special) and drawing one page onto the recording
// driver, each against dvitype on the same file, and a text search through
// all pages against pdftotext and grep on the file pdftex makes of the same
// source; prints the ratios.
//
//   bench_dvi [work folder]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>

#include "appfont.h"
#include "bench_clock.h"
#include "dvi.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "kpse_search.h"
#include "navigation.h"
#include "pageview.h"
#include "recorder.h"
#include "xrt.h"

extern "C" const char *KRVSearch(const char *type, const char *name) {
  return kpse_search(type, name, TILVEX_SOURCE_DIR);
}

namespace {

int quiet(const char *, const char *) { return 0; }

}  // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  std::string tex = dir + "/bench300.tex", dvi_path = dir + "/bench300.dvi";
  if (FILE *f = fopen(tex.c_str(), "w")) {
    fputs("\\hsize=6.5in \\vsize=9in\n", f);
    for (int i = 1; i <= 8100; i++)
      fprintf(f,
              "Paragraph %d: the quick brown fox jumps over the lazy dog, $a^2+b^2=c^2$ and "
              "{\\bf bold} and {\\it italic} words fill the lines of the page, with more words "
              "so that each paragraph runs over several lines of text.\\par\n",
              i);
    fputs("\\bye\n", f);
    fclose(f);
  }
  std::string run = "cd '" + dir + "' && tex -interaction=batchmode bench300.tex >/dev/null 2>&1";
  if (system(run.c_str()) != 0 || access(dvi_path.c_str(), R_OK) != 0) {
    fprintf(stderr, "tex did not make %s\n", dvi_path.c_str());
    return 1;
  }
  SetMessageFunction(quiet);
  static XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
  if (!PS_Init("Bench", modules, 0)) return 1;
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  PS_exec_String(("(" + std::string(TILVEX_SOURCE_DIR) + "/data/vm/DVIpage.ps) run").c_str());
  APPFonts_INI();
  Initialize_SpecialTable();
  DVIFile_Struct *d = dvi_open(dvi_path.c_str(), nullptr, 0);
  if (!d) return 1;
  const int opens = 50;
  double t0 = now_ms();
  for (int i = 0; i < opens; i++) {
    d->file_time = -2;  // read again: preamble, postamble, fonts, the bop walk
    dvi_open(dvi_path.c_str(), d, 0);
  }
  double open_ms = (now_ms() - t0) / opens;
  Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
  PS_exec_String("612 792 .setuppage");
  DisplayOutput = 1;
  int32_t page = d->pages / 2;
  const int draws = 20;
  PageView_ResetLists();
  dvi_draw_page(d, page, 4736287, 4736287, 4736, 4736);  // fonts load once
  t0 = now_ms();
  for (int i = 0; i < draws; i++) {
    PageView_ResetLists();
    Recorder_Clear();
    dvi_draw_page(d, page, 4736287, 4736287, 4736, 4736);
  }
  double draw_ms = (now_ms() - t0) / draws;
  double whole = command_ms("dvitype -output-level=1 '" + dvi_path + "' >/dev/null", 5);
  double one = command_ms("dvitype -output-level=4 -dpi=1000 -page-start=" +
                          std::to_string(d->page_numbers[page]) + " -max-pages=1 '" + dvi_path +
                          "' >/dev/null", 5);
  // A text search that reads every page: the words are on the last one.
  PSView_Gen_Init();
  const char *pattern = "Paragraph8100:";
  const int searches = 5;
  double search_ms = 1e30;
  int found = 0;
  for (int i = 0; i < searches; i++) {
    DVIFind_Struct r = {};
    r.pattern = pattern;
    r.length = (int32_t)strlen(pattern);
    r.end = -1;
    t0 = now_ms();
    found = DVI_Search_Text(d, &r, nullptr);
    double t = now_ms() - t0;
    if (t < search_ms) search_ms = t;
  }
  std::string pdf_run = "cd '" + dir + "' && pdftex -interaction=batchmode bench300.tex >/dev/null 2>&1";
  double grep_ms = -1;
  if (system(pdf_run.c_str()) == 0)
    grep_ms = command_ms("pdftotext '" + dir + "/bench300.pdf' - | grep -q 'Paragraph 8100:'", 5);
  printf("pages %d\n", d->pages);
  printf("open and index: %.3f ms (target 50 ms); dvitype over the file: %.3f ms; ratio %.3f\n",
         open_ms, whole, whole > 0 ? open_ms / whole : 0);
  printf("one page on the recording driver: %.3f ms; dvitype -output-level=4 of that page: "
         "%.3f ms; ratio %.3f\n",
         draw_ms, one, one > 0 ? draw_ms / one : 0);
  printf("text search over every page (found %d): %.3f ms (target 500 ms); pdftotext | grep: "
         "%.3f ms; ratio %.3f\n",
         found, search_ms, grep_ms, grep_ms > 0 ? search_ms / grep_ms : 0);
  return 0;
}
