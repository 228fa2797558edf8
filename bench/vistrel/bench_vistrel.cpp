// Times the viewer's reading of a document of about 380 pages that latex
// makes (latex.ltx through \verbatiminput, hyperref links, a table of
// contents), whole processes on both sides in alternating pairs (ours is
// this program run again: start, open, then the work): opening it up to
// its first page drawn, against dvitype -output-level=1 on the file; and
// the first N pages (default 40) each drawn once at zoom 1 onto the
// recording driver, against dvips writing those pages as PostScript to the
// null device (neither side makes pixels: both turn the pages into drawing
// operations). Prints the medians, the ratios' spreads and the command.
//
//   bench_vistrel [work folder] [N]
//   bench_vistrel --open FILE.dvi | --pages FILE.dvi N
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
#include "dvi_start.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "navigation.h"
#include "pageview.h"
#include "recorder.h"
#include "xrt.h"

namespace {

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

// The interpreter and the recording driver as the viewer starts them,
// the document open.
DVIFile_Struct *start(const char *path) {
  static XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
  if (!dvi_start(modules)) return nullptr;
  APPFonts_INI();
  Initialize_SpecialTable();
  PSView_Gen_Init();
  DVI_FileOnly = 1;
  Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
  PS_exec_String("612 792 .setuppage");
  DisplayOutput = 1;
  DVIFile_Struct *d = dvi_open(path, nullptr, 0);
  return d && d->pages > 0 ? d : nullptr;
}

// The whole process a comparison runs: the first page, or the first N.
int child(const char *path, int32_t pages) {
  DVIFile_Struct *d = start(path);
  if (!d) return 1;
  for (int32_t page = 0; page < pages && page < d->pages; page++) {
    PageView_ResetLists();
    Recorder_Clear();
    dvi_draw_page(d, page, 4736287, 4736287, 4736, 4736);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "--open") == 0) return child(argv[2], 1);
  if (argc == 4 && strcmp(argv[1], "--pages") == 0) return child(argv[2], atoi(argv[3]));
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  int pages = argc > 2 ? atoi(argv[2]) : 40;
  print_command(argc, argv);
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
  // A shared block of this run's own, the children's too, removed at the end.
  setenv("TILVEX_FDL_SUFFIX", ("-bench-vistrel-" + std::to_string(getpid())).c_str(), 1);
  std::string self = self_command();
  Pairs open = alternate_commands(self + "--open '" + dvi_path + "'",
                                  "dvitype -output-level=1 '" + dvi_path + "' >/dev/null");
  Pairs all = alternate_commands(self + "--pages '" + dvi_path + "' " + std::to_string(pages),
                                 "cd '" + dir + "' && dvips -q -n " + std::to_string(pages) +
                                     " -o /dev/null ltxbook.dvi");
  remove_shared_blocks(getenv("TILVEX_FDL_SUFFIX"));
  printf("whole processes: median ms, ratio ours / peer [least..most]\n");
  printf("open up to the first page drawn: %.1f ms; dvitype -output-level=1: %.1f ms; ratio %s\n",
         open.ours_ms(), open.peer_ms(), open.spread().c_str());
  printf("the first %d pages drawn once: %.1f ms; dvips of them to /dev/null: %.1f ms; ratio %s\n", pages,
         all.ours_ms(), all.peer_ms(), all.spread().c_str());
  return 0;
}
