// Page jobs and spelling marks: a 100-page LaTeX document exported to PDF
// by App_Export against dvipdfmx on the same DVI (time and size, each the
// best of three), and the first drawing of a full page of text into a
// cache bitmap with the spelling marks on (cache emptied before each
// drawing, words from a small word list) against the same drawing
// with them off. Prints the times and ratios, and where each PDF's bytes go.
//
//   bench_jobs [work folder]
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "draw.h"
#include "dvi.h"
#include "dvinfo.h"
#include "edit_text.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "kpse_search.h"
#include "navigation.h"
#include "opstack.h"
#include "pagecache.h"
#include "pagedraw.h"
#include "pageview.h"
#include "pdfwrite.h"
#include "radevor.h"
#include "tools.h"
#include "xrt.h"

extern "C" const char *KRVSearch(const char *type, const char *name) {
  return kpse_search(type, name, TILVEX_SOURCE_DIR);
}

namespace {

int quiet(const char *, const char *) { return 0; }

long long size_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// Where a PDF's bytes go: the streams' data by kind (font programs, the
// streams that pack objects or the cross-reference, the rest: page
// contents and maps) and everything else (dictionaries, the table).
struct PdfParts {
  long long fonts = 0, packed = 0, contents = 0, structure = 0;
};

PdfParts parts_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PdfParts p;
  long long streams = 0;
  for (size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at + 1)) {
    size_t before = pdf.find_last_not_of(" \r\n", at - 1);
    if (before == std::string::npos || before < 1 || pdf.compare(before - 1, 2, ">>") != 0) continue;
    size_t open = pdf.rfind(" obj", at);
    if (open == std::string::npos) continue;
    std::string dict = pdf.substr(open, at - open);
    long long n = -1;
    for (size_t k = dict.find("/Length"); k != std::string::npos; k = dict.find("/Length", k + 7))
      if (!isdigit((unsigned char)dict[k + 7])) n = atoll(dict.c_str() + k + 7);
    size_t data = pdf.find('\n', at) + 1;
    if (n < 0 || data == 0 || data + n > pdf.size()) continue;
    bool font = dict.find("/Length1") != std::string::npos || dict.find("Type1C") != std::string::npos;
    bool packed = dict.find("/ObjStm") != std::string::npos || dict.find("/XRef") != std::string::npos;
    (font ? p.fonts : packed ? p.packed : p.contents) += n;
    streams += n;
    at = data + n;
  }
  p.structure = (long long)pdf.size() - streams;
  return p;
}

void print_parts(const char *name, const std::string &path) {
  PdfParts p = parts_of(path);
  printf("  %-10s contents %lld, font programs %lld, packed objects and table %lld, the rest %lld\n", name,
         p.contents, p.fonts, p.packed, p.structure);
}

const char *const Words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
                             "office", "fluffy", "paper", "garden", "window", "pages", "export",
                             "printer", "river", "mountain", "silver", "evening", "morning"};

// Paragraphs of ordinary words, about a hundred pages of them.
std::string document() {
  std::string s = "\\documentclass{article}\\begin{document}\n";
  unsigned seed = 7;
  for (int section = 0; section < 100; section++) {
    s += "\\section{Part " + std::to_string(section + 1) + "}\n";
    for (int para = 0; para < 5; para++) {
      for (int w = 0; w < 90; w++) {
        seed = seed * 1103515245 + 12345;
        s += Words[(seed >> 16) % (sizeof Words / sizeof *Words)];
        s += w % 13 == 12 ? ". " : " ";
      }
      s += "\n\n";
    }
    s += "\\newpage\n";
  }
  return s + "\\end{document}\n";
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  std::string cd = "cd '" + dir + "' && ";
  std::ofstream(dir + "/jobs100.tex") << document();
  if (system((cd + "latex -interaction=batchmode jobs100.tex >/dev/null 2>&1").c_str())) {
    fprintf(stderr, "latex failed\n");
    return 1;
  }
  SetMessageFunction(quiet);
  static XPS_Module_Struct modules[5] = {{}, XPS_Graph, XPS_View_Gen, XPS_Edit, {}};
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
  DVIFile_Struct *d = dvi_open((dir + "/jobs100.dvi").c_str(), nullptr, 0);
  if (!d) return 1;
  Set_DVI(d);
  printf("document: %d pages\n", (int)d->pages);

  // Export against dvipdfmx.
  Absolute_PageNumbers = 1;
  std::string ours = dir + "/jobs100-ours.pdf";
  double best = 1e30;
  for (int i = 0; i < 3; i++) {
    double t0 = now_ms();
    if (!App_Export(1, d->pages, 0, "PDF", ours.c_str())) {
      fprintf(stderr, "App_Export failed\n");
      return 1;
    }
    best = std::min(best, now_ms() - t0);
  }
  double peer = 1e30;
  const char *peer_name = "dvipdfmx";
  for (int i = 0; i < 3; i++) {
    double t0 = now_ms();
    int rc = system((cd + "dvipdfmx -q -p letter -o jobs100-peer.pdf jobs100.dvi >/dev/null 2>&1").c_str());
    if (rc) {
      peer_name = "dvips+ps2pdf";
      rc = system((cd + "dvips -q -o jobs100.ps jobs100.dvi && ps2pdf jobs100.ps jobs100-peer.pdf").c_str());
    }
    if (rc) break;
    peer = std::min(peer, now_ms() - t0);
  }
  long long a = size_of(ours), b = size_of(dir + "/jobs100-peer.pdf");
  printf("export: ours %.0f ms %lld bytes; %s %.0f ms %lld bytes; time %.2f size %.2f\n", best, a,
         peer_name, peer, b, best / peer, (double)a / b);
  // The same with the writer's option of fonts embedded as CFF (AllFlags:
  // compression 9, fonts embedded, as CFF, absolute page numbers).
  std::string cff = dir + "/jobs100-cff.pdf";
  double best_cff = 1e30;
  for (int i = 0; i < 3; i++) {
    double t0 = now_ms();
    if (!App_Export(1, d->pages, 0x2309, "PDF", cff.c_str())) {
      fprintf(stderr, "App_Export with CFF fonts failed\n");
      return 1;
    }
    best_cff = std::min(best_cff, now_ms() - t0);
  }
  PS_setdevparam("PDF", "AllFlags", 0x109);  // back to the writer's defaults
  long long c = size_of(cff);
  printf("export, fonts as CFF: ours %.0f ms %lld bytes; time %.2f size %.2f\n", best_cff, c, best_cff / peer,
         (double)c / b);
  printf("bytes by kind:\n");
  print_parts("ours", ours);
  print_parts("ours, CFF", cff);
  print_parts(peer_name, dir + "/jobs100-peer.pdf");

  // Spelling marks on a full page of text, cache emptied each time.
  // The document's words as a word list answers them (a dictionary
  // look-up in PostScript, as the editor's word lists do).
  std::string defs = "/plain 64 dict def plain begin ";
  for (const char *w : Words) defs += std::string("/") + w + " true def ";
  for (const char *w : {"Part", "part"}) defs += std::string("/") + w + " true def ";
  PS_exec_String((defs + "end").c_str());
  int loaded = (int)(sizeof Words / sizeof *Words);
  PS_exec_String("plain /LookupWord { plain exch known } put plain setspelldict");
  Edit_InitCodes();  // the letters' category codes
  uint16_t probe[] = {'r', 'i', 'v', 'e', 'r'};
  if (!CheckWord(probe, 5)) fprintf(stderr, "the word list does not answer\n");
  dvinfo.zoom = 100.0f / 144.0f;
  DVINFO_UpdatePageSize();
  DrawContext *window = Draw_CreateBitmap(dvinfo.page_width + 40, dvinfo.page_height + 40);
  PageTarget target = {window, nullptr};
  double times[2] = {1e30, 1e30};
  int32_t page = 3;
  for (int i = 0; i < 5; i++)
    for (int spelling = 0; spelling < 2; spelling++) {
      Spell_Highlighting = spelling;
      Spell_Target = 2;
      WordCache_Reset();
      while (PageCount > 0) Squize_PageCache();
      PageView_ResetLists();
      DrawnPageCount = 0;
      DisplayOutput = 1;
      double t0 = now_ms();
      wx_Draw_Page(target, dvinfo.page_width, dvinfo.page_height, page, {8, 8});
      times[spelling] = std::min(times[spelling], now_ms() - t0);
      DisplayOutput = 0;
    }
  int marked = 0;
  for (int32_t i = 0; i < StopPointsCount; i++) marked += StopPointsList[i].flags & 1;
  printf("spelling: %d words listed; page drawn %.2f ms without marks, %.2f ms with (cache off): %.2f"
         " (%d cache cells, %d points marked)\n",
         loaded, times[0], times[1], times[1] / times[0], (int)WordCache_Len, marked);
  Draw_Destroy(window);
  return 0;
}
