// Times opening and indexing a 300-page DVI file that tex makes (the
// bop walk: no pageindex special), drawing one page through the page view
// into a window's bitmap at 100 pixels an inch, and a text search through
// all pages. Against peers as whole processes on both sides, in
// alternating pairs (ours is this program run again: start, open, then the
// work): the open against dvitype over the file, the page against dvips
// piped into Ghostscript making its pixels, the search against pdftotext
// and grep on the file pdftex makes of the same source.
// The open and the search also in this process (median of runs), beside
// their targets. Prints the medians, the ratios' spreads and the command.
//
//   bench_dvi [work folder]
//   bench_dvi --open FILE.dvi | --draw FILE.dvi PAGE | --search FILE.dvi WORDS  (pages from 0)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "appfont.h"
#include "bench_clock.h"
#include "dvi.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "navigation.h"
#include "page_bench.h"
#include "pageview.h"
#include "xrt.h"

namespace {

// The interpreter as the viewer starts it, the document open.
DVIFile_Struct *start(const char *path) {
  static XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
  if (!dvi_start(modules)) return nullptr;
  APPFonts_INI();
  Initialize_SpecialTable();
  return dvi_open(path, nullptr, 0);
}

int search(DVIFile_Struct *d, const char *pattern) {
  DVIFind_Struct r = {};
  r.pattern = pattern;
  r.length = (int32_t)strlen(pattern);
  r.end = -1;
  return DVI_Search_Text(d, &r, nullptr);
}

// The whole process a comparison runs.
int child(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--draw") == 0) return page_view_process(argv[2], atoi(argv[3]), 1);
  DVIFile_Struct *d = start(argv[2]);
  if (!d) return 1;
  if (strcmp(argv[1], "--open") == 0) return 0;
  if (argc == 4 && strcmp(argv[1], "--search") == 0) {
    PSView_Gen_Init();
    return search(d, argv[3]) > 0 ? 0 : 1;
  }
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 3 && strncmp(argv[1], "--", 2) == 0) return child(argc, argv);
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  print_command(argc, argv);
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
  std::string pdf_run = "cd '" + dir + "' && pdftex -interaction=batchmode bench300.tex >/dev/null 2>&1";
  bool pdf = system(pdf_run.c_str()) == 0;
  // A shared block of this run's own, the children's too, removed at the end.
  setenv("TILVEX_FDL_SUFFIX", ("-bench-dvi-" + std::to_string(getpid())).c_str(), 1);
  DVIFile_Struct *d = start(dvi_path.c_str());
  if (!d) return 1;
  std::vector<double> opens;
  for (int i = 0; i < 50; i++) {
    double t0 = now_ms();
    d->file_time = -2;  // read again: preamble, postamble, fonts, the bop walk
    dvi_open(dvi_path.c_str(), d, 0);
    opens.push_back(now_ms() - t0);
  }
  const char *pattern = "Paragraph8100:";
  std::vector<double> searches;
  int found = 0;
  PSView_Gen_Init();
  for (int i = 0; i < 5; i++) {
    double t0 = now_ms();
    found = search(d, pattern);
    searches.push_back(now_ms() - t0);
  }
  int32_t page = d->pages / 2;
  std::string self = self_command();
  Pairs open = alternate_commands(self + "--open '" + dvi_path + "'",
                                  "dvitype -output-level=1 '" + dvi_path + "' >/dev/null");
  Pairs one = alternate_commands(self + "--draw '" + dvi_path + "' " + std::to_string(page),
                                 dvips_gs_command(dvi_path, page, 1));
  Pairs grep;
  grep.failed = true;
  if (pdf)
    grep = alternate_commands(self + "--search '" + dvi_path + "' " + pattern,
                              "pdftotext '" + dir + "/bench300.pdf' - | grep -q 'Paragraph 8100:'");
  printf("pages %d; whole processes: median ms, ratio ours / peer [least..most]\n", d->pages);
  printf("open and index: in process %.3f ms (target 50 ms); process %.1f ms; dvitype over the file: %.1f ms;"
         " ratio %s\n",
         median_of(opens), open.ours_ms(), open.peer_ms(), open.spread().c_str());
  printf("one page drawn through the page view: process %.1f ms; dvips | gs of that page: %.1f ms;"
         " ratio %s\n",
         one.ours_ms(), one.peer_ms(), one.spread().c_str());
  printf("text search over every page (found %d): in process %.3f ms (target 500 ms); process %.1f ms;"
         " pdftotext | grep: %.1f ms; ratio %s\n",
         found, median_of(searches), grep.ours_ms(), grep.peer_ms(), grep.spread().c_str());
  remove_shared_blocks(getenv("TILVEX_FDL_SUFFIX"));
  return 0;
}
