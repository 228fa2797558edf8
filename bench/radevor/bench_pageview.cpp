// The page view's page drawing at 100 pixels an inch against Ghostscript
// (one page of dvips's output, ppmraw) and mutool (one page of dvipdfmx's
// PDF): the first drawing of a page into a cache bitmap, a cache hit (one
// copy), on sample2e, a maths page, a page with an EPS figure and a
// 300-page document made from the TeX tree's latex.ltx; then the cached
// pixels while the 300 pages are scrolled through page by page, against
// the budget of 4 x Use_Display_Bitmap. Prints the times and ratios.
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

#include "bench_clock.h"
#include "draw.h"
#include "dvi.h"
#include "dvinfo.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "kpse_search.h"
#include "navigation.h"
#include "pagecache.h"
#include "pagedraw.h"
#include "pageview.h"
#include "radevor.h"
#include "xrt.h"

extern "C" const char *KRVSearch(const char *type, const char *name) {
  return kpse_search(type, name, TILVEX_SOURCE_DIR);
}

namespace {

int quiet(const char *, const char *) { return 0; }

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
  std::string dir = argc > 1 ? argv[1] : "/tmp";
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
  SetMessageFunction(quiet);
  static XPS_Module_Struct modules[4] = {{}, XPS_Graph, XPS_View_Gen, {}};
  if (!PS_Init("Bench", modules, 0)) return 1;
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  PS_exec_String("612 792 .setuppage");
  PS_exec_String(("(" + std::string(TILVEX_SOURCE_DIR) + "/data/vm/DVIpage.ps) run").c_str());
  RaDEvor_Install();
  DVINFO_Init();
  Set_DVIColor(1, 0, 0, 0);
  Set_DVIColor(7, 255, 255, 255);
  LeftMarging = TopMarging = 4736286;
  Use_Display_Bitmap = Display_Bitmap_MaxSize;
  dvinfo.zoom = 100.0f / 144.0f;
  DVINFO_UpdatePageSize();
  DrawContext *window = Draw_CreateBitmap(dvinfo.page_width + 40, dvinfo.page_height + 40);
  PageTarget target = {window, nullptr};
  printf("%-9s %5s %10s %10s %10s %8s %8s %10s\n", "document", "page", "first ms", "gs ms",
         "mutool ms", "ratio", "hit ms", "hit/first");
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
      double first = 1e30, hit = 1e30;
      for (int i = 0; i < 3; i++) {
        while (PageCount > 0) Squize_PageCache();
        PageView_ResetLists();
        DrawnPageCount = 0;
        DisplayOutput = 1;
        double t0 = now_ms();
        wx_Draw_Page(target, dvinfo.page_width, dvinfo.page_height, page, {8, 8});
        double t1 = now_ms();
        PageView_ResetLists();
        DrawnPageCount = 0;
        wx_Draw_Page(target, dvinfo.page_width, dvinfo.page_height, page, {8, 8});
        double t2 = now_ms();
        DisplayOutput = 0;
        first = std::min(first, t1 - t0);
        hit = std::min(hit, t2 - t1);
      }
      std::string p = std::to_string(page + 1);
      double gs = command_ms(cd + "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r100 -dFirstPage=" +
                             p + " -dLastPage=" + p + " -sOutputFile=/dev/null " + doc.name + ".ps");
      double mu = mutool ? command_ms(cd + "mutool draw -q -r 100 -o /dev/null -F ppm " +
                                      doc.name + ".pdf " + p)
                         : -1;
      double peer = mu > 0 && mu < gs ? mu : gs;
      printf("%-9s %5d %10.2f %10.2f %10.2f %8.3f %8.3f %10.4f\n", doc.name, page + 1, first, gs,
             mu, first / peer, hit, hit / first);
    }
    if (std::string(doc.name) == "ltx300") {
      // Page by page through the whole document, each page drawn once.
      int64_t most = 0;
      double t0 = now_ms();
      for (int32_t page = 0; page < d->pages; page++) {
        PageView_ResetLists();
        DrawnPageCount = 0;
        DisplayOutput = 1;
        wx_Draw_Page(target, dvinfo.page_width, dvinfo.page_height, page, {8, 8});
        DisplayOutput = 0;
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
  return 0;
}
