// Times the viewer's reading of a document of about 380 pages that latex
// makes (latex.ltx through \verbatiminput, hyperref links, a table of
// contents): opening it up to its first page drawn, against dvitype
// -output-level=1 on the file; and drawing every page once at zoom 1 onto
// the recording driver, against dvips writing to the null device. Prints
// both ratios.
//
//   bench_vistrel [work folder]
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

const char *kDocument =
    "\\documentclass{article}\n"
    "\\usepackage{verbatim}\n"
    "\\usepackage{hyperref}\n"
    "\\begin{document}\n"
    "\\tableofcontents\n"
    "\\section{The kernel}\\verbatiminput{latex.ltx}\n"
    "\\section{Links}See \\href{https://www.latex-project.org/}{the project} and "
    "section~\\ref{end}.\n"
    "\\section{The end}\\label{end}Done.\n"
    "\\end{document}\n";

}  // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  std::string tex = dir + "/ltxbook.tex", dvi_path = dir + "/ltxbook.dvi";
  if (FILE *f = fopen(tex.c_str(), "w")) {
    fputs(kDocument, f);
    fclose(f);
  }
  std::string run = "cd '" + dir + "' && for i in 1 2; do latex -interaction=batchmode "
                    "ltxbook.tex >/dev/null 2>&1; done";
  if (system(run.c_str()) != 0 && access(dvi_path.c_str(), R_OK) != 0) {
    fprintf(stderr, "latex did not make %s\n", dvi_path.c_str());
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
  PSView_Gen_Init();
  DVI_FileOnly = 1;
  Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
  PS_exec_String("612 792 .setuppage");
  DisplayOutput = 1;
  DVIFile_Struct *d = dvi_open(dvi_path.c_str(), nullptr, 0);
  if (!d || d->pages < 1) return 1;
  PageView_ResetLists();
  dvi_draw_page(d, 0, 4736287, 4736287, 4736, 4736);  // fonts load once

  const int opens = 10;
  double t0 = now_ms();
  for (int i = 0; i < opens; i++) {
    d->file_time = -2;  // prepared again: preamble, postamble, fonts, pages, headers
    dvi_open(dvi_path.c_str(), d, 0);
    PageView_ResetLists();
    Recorder_Clear();
    dvi_draw_page(d, 0, 4736287, 4736287, 4736, 4736);
  }
  double open_ms = (now_ms() - t0) / opens;

  t0 = now_ms();
  for (int32_t page = 0; page < d->pages; page++) {
    PageView_ResetLists();
    Recorder_Clear();
    dvi_draw_page(d, page, 4736287, 4736287, 4736, 4736);
  }
  double all_ms = now_ms() - t0;

  double dvitype = command_ms("dvitype -output-level=1 '" + dvi_path + "' >/dev/null");
  double dvips = command_ms("cd '" + dir + "' && dvips -q -o /dev/null ltxbook.dvi");
  printf("pages %d\n", d->pages);
  printf("open up to the first page drawn: %.3f ms; dvitype -output-level=1: %.3f ms; "
         "ratio %.3f\n",
         open_ms, dvitype, dvitype > 0 ? open_ms / dvitype : 0);
  printf("every page drawn once: %.3f ms; dvips to /dev/null: %.3f ms; ratio %.3f\n", all_ms,
         dvips, dvips > 0 ? all_ms / dvips : 0);
  return 0;
}
