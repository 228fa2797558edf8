// The page view's page drawing at 100 pixels an inch against Ghostscript
// (one page of dvips's output, ppmraw to the null device) and mutool (one
// page of dvipdfmx's PDF), whole processes on both sides in alternating
// pairs: ours is this program run again as `--draw FILE.dvi PAGE`, which
// starts the interpreter, opens the file and draws that page into a cache
// bitmap. Then, in this process, a cache hit (one copy) against a first
// drawing of the same page, in pairs; on sample2e, a maths page, a page
// with an EPS figure and a 300-page document made from the TeX tree's
// latex.ltx; then the cached pixels while the 300 pages are scrolled
// through page by page. Prints the medians, the ratios' spreads and the
// command.
//
//   bench_pageview [work folder]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dvi.h"
#include "page_bench.h"
#include "gstate.h"

namespace {

bool have(const char *tool) {
  return system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

void write(const std::string &path, const std::string &text) {
  if (FILE *f = fopen(path.c_str(), "w")) {
    fputs(text.c_str(), f);
    fclose(f);
  }
}

std::string found(const char *name) {
  std::string path;
  if (FILE *p = popen(("kpsewhich " + std::string(name)).c_str(), "r")) {
    char line[4096];
    if (fgets(line, sizeof line, p)) path = line;
    pclose(p);
  }
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

// A figure of many filled curves and strokes.
const char *const Figure =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 300 300\n"
    "0 1 359 { /a exch def gsave 150 150 translate a rotate a 360 div 0.6 0.8 sethsbcolor\n"
    "  0 0 moveto 40 60 100 -20 140 0 curveto closepath fill grestore } for\n"
    "0 setgray 0.5 setlinewidth 0 10 300 { dup 0 moveto 300 lineto stroke } for showpage\n";

struct Document {
  const char *name;
  std::string source;
  std::vector<int32_t> pages;  // pages timed (from 0)
};

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--draw") == 0) return page_view_process(argv[2], atoi(argv[3]), 1);
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  print_command(argc, argv);
  for (const char *tool : {"latex", "dvips", "gs"})
    if (!have(tool)) {
      fprintf(stderr, "%s is not installed\n", tool);
      return 1;
    }
  bool mutool = have("mutool") && have("dvipdfmx");
  write(dir + "/figure.eps", Figure);
  std::string sample = found("sample2e.tex"), ltx = found("latex.ltx");
  std::vector<Document> docs = {
      {"sample2e", "\\input{" + sample + "}\n", {0, 1}},
      {"maths",
       "\\documentclass{article}\\usepackage{amsmath}\\begin{document}\n"
       "\\section{Sums}\\[\\sum_{k=1}^n k^2=\\frac{n(n+1)(2n+1)}{6},\\qquad"
       "\\int_0^\\infty e^{-x^2}\\,dx=\\frac{\\sqrt\\pi}2\\]\n"
       "\\begin{align}f(x)&=\\sum_{n=0}^\\infty\\frac{f^{(n)}(a)}{n!}(x-a)^n\\\\"
       "\\det A&=\\sum_{\\sigma\\in S_n}\\operatorname{sgn}(\\sigma)\\prod_{i=1}^n a_{i,\\sigma(i)}"
       "\\end{align}\n"
       "Text with $\\alpha+\\beta=\\gamma$ and $\\binom{n}{k}$ between the displays.\n"
       "\\[\\begin{pmatrix}a&b\\\\c&d\\end{pmatrix}^{-1}=\\frac1{ad-bc}"
       "\\begin{pmatrix}d&-b\\\\-c&a\\end{pmatrix}\\]\n\\end{document}\n",
       {0}},
      {"figure",
       "\\documentclass{article}\\usepackage{graphicx}\\begin{document}\n"
       "A page with a figure.\\par\\includegraphics[width=4in]{figure.eps}\\end{document}\n",
       {0}},
      {"ltx300",
       "\\documentclass{article}\\usepackage{verbatim}\\begin{document}\n\\verbatiminput{" + ltx +
           "}\n\\end{document}\n",
       {0, 150}},
  };
  // A shared block of this run's own, the children's too, removed at the end.
  setenv("TILVEX_FDL_SUFFIX", ("-bench-pageview-" + std::to_string(getpid())).c_str(), 1);
  static XPS_Module_Struct modules[4] = {{}, XPS_Graph, XPS_View_Gen, {}};
  if (!page_view_start(modules)) return 1;
  DrawContext *window = page_view_window();
  if (!window) return 1;
  std::string self = self_command();
  printf("whole processes, ms (median of the pairs) and ratio ours / peer [least..most]; in process,"
         " a cache hit / a first drawing\n");
  printf("%-9s %5s %9s %9s %-28s %9s %-28s %8s %8s %-28s\n", "document", "page", "ours", "gs", "ours/gs",
         "mutool", "ours/mutool", "first ms", "hit ms", "hit/first");
  for (const Document &doc : docs) {
    std::string base = dir + "/" + doc.name;
    write(base + ".tex", doc.source);
    std::string cd = "cd '" + dir + "' && ";
    for (int run = 0; run < 2; run++)
      if (system((cd + "latex -interaction=batchmode " + doc.name + ".tex >/dev/null 2>&1").c_str()))
        break;
    if (system((cd + "dvips -q -t letter -o " + doc.name + ".ps " + doc.name + ".dvi").c_str()))
      continue;
    if (mutool)
      mutool = !system((cd + "dvipdfmx -q -p letter " + doc.name + ".dvi >/dev/null 2>&1").c_str());
    DVIFile_Struct *d = dvi_open((base + ".dvi").c_str(), nullptr, 0);
    if (!d) continue;
    Set_DVI(d);
    for (int32_t page : doc.pages) {
      if (page >= d->pages) continue;
      std::string p = std::to_string(page + 1);
      std::string ours = self + "--draw '" + base + ".dvi' " + std::to_string(page);
      Pairs gs = alternate_commands(ours, cd + "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r100 "
                                               "-dFirstPage=" +
                                              p + " -dLastPage=" + p +
                                              " -sOutputFile=/dev/null " + doc.name + ".ps");
      Pairs mu;
      mu.failed = true;
      if (mutool)
        mu = alternate_commands(ours, cd + "mutool draw -q -r 100 -o /dev/null -F ppm " + doc.name + ".pdf " + p +
                                          " 2>/dev/null");
      Pairs cache = alternate([&] { return page_draw_ms(window, page, false); },
                              [&] { return page_draw_ms(window, page, true); });
      printf("%-9s %5d %9.1f %9.1f %-28s %9.1f %-28s %8.2f %8.3f %-28s\n", doc.name, page + 1, gs.ours_ms(),
             gs.peer_ms(), gs.spread().c_str(), mu.peer_ms(), mu.spread().c_str(), cache.peer_ms(),
             cache.ours_ms(), cache.spread().c_str());
      fflush(stdout);
    }
    if (std::string(doc.name) == "ltx300") {
      // Page by page through the whole document, each page drawn once.
      int64_t most = 0;
      double t0 = now_ms();
      for (int32_t page = 0; page < d->pages; page++) {
        page_draw_ms(window, page, false);
        most = std::max(most, PageCache_Pixels());
      }
      printf("%d pages in %.0f ms; cached pixels at most %lld, budget 4 x %d = %lld (%.2f)\n",
             (int)d->pages, now_ms() - t0, (long long)most, (int)Use_Display_Bitmap,
             4LL * Use_Display_Bitmap, (double)most / (4.0 * Use_Display_Bitmap));
    }
    Clear_PageCache("bench", 0);
    Set_DVI(nullptr);
  }
  Draw_Destroy(window);
  remove_shared_blocks(getenv("TILVEX_FDL_SUFFIX"));
  return 0;
}
