// Times the viewer's reading of a document of about 380 pages that latex
// makes (latex.ltx through \verbatiminput, hyperref links, a table of
// contents), whole processes on both sides in alternating pairs (ours is
// this program run again: start, open, draw through the page view into a
// window's bitmap at 100 pixels an inch): opening it up to its first page
// drawn, and the first N pages (default 40) each drawn once, against
// dvips piped into Ghostscript making the same pages' pixels. Prints the
// medians, the ratios' spreads and the command.
//
//   bench_vistrel [work folder] [N]
//   bench_vistrel --pages FILE.dvi N
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>

#include "page_bench.h"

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

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--pages") == 0) return page_view_process(argv[2], 0, atoi(argv[3]));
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
  Pairs open = alternate_commands(self + "--pages '" + dvi_path + "' 1", dvips_gs_command(dvi_path, 0, 1));
  Pairs all = alternate_commands(self + "--pages '" + dvi_path + "' " + std::to_string(pages),
                                 dvips_gs_command(dvi_path, 0, pages));
  remove_shared_blocks(getenv("TILVEX_FDL_SUFFIX"));
  printf("whole processes: median ms, ratio ours / peer [least..most]\n");
  printf("open up to the first page drawn: %.1f ms; dvips | gs of that page: %.1f ms; ratio %s\n",
         open.ours_ms(), open.peer_ms(), open.spread().c_str());
  printf("the first %d pages drawn once: %.1f ms; dvips | gs of them: %.1f ms; ratio %s\n", pages, all.ours_ms(),
         all.peer_ms(), all.spread().c_str());
  return 0;
}
