// Page jobs and spelling marks: a 100-page LaTeX document exported to PDF
// by the programs' export (App_Export) against dvipdfmx on the same DVI,
// whole processes on both sides in alternating pairs (ours is this program
// run again as `--export FILE.dvi OUT.pdf FLAGS`: start, open, export),
// time and size; and, in this process, the first drawing of a full page of
// text into a cache bitmap with the spelling marks on (cache emptied
// before each drawing, words from a small word list) against the same
// drawing with them off, in pairs. Prints the medians, the ratios'
// spreads, the command and where each PDF's bytes go.
//
//   bench_jobs [work folder]
//   bench_jobs --export FILE.dvi OUT.pdf FLAGS   (0: the writer's defaults)
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "dvi.h"
#include "page_bench.h"
#include "edit_text.h"
#include "gstate.h"
#include "opstack.h"
#include "pdfwrite.h"
#include "tools.h"

namespace {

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
    (font ? p.fonts : (packed ? p.packed : p.contents)) += n;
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

// The interpreter and the page jobs as the viewer starts them, the
// document open.
DVIFile_Struct *start(const std::string &path) {
  static XPS_Module_Struct modules[5] = {{}, XPS_Graph, XPS_View_Gen, XPS_Edit, {}};
  if (!page_view_start(modules)) return nullptr;
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  if (d) Set_DVI(d);
  return d;
}

// The whole process a comparison runs: start, open, export every page.
int export_one(const char *path, const char *out, int32_t flags) {
  DVIFile_Struct *d = start(path);
  if (!d) return 1;
  Absolute_PageNumbers = 1;
  return App_Export(1, d->pages, flags, "PDF", out) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && strcmp(argv[1], "--export") == 0)
    return export_one(argv[2], argv[3], (int32_t)strtol(argv[4], nullptr, 0));
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  std::string cd = "cd '" + dir + "' && ";
  print_command(argc, argv);
  std::ofstream(dir + "/jobs100.tex") << document();
  if (system((cd + "latex -interaction=batchmode jobs100.tex >/dev/null 2>&1").c_str())) {
    fprintf(stderr, "latex failed\n");
    return 1;
  }
  // A shared block of this run's own, the children's too, removed at the end.
  setenv("TILVEX_FDL_SUFFIX", ("-bench-jobs-" + std::to_string(getpid())).c_str(), 1);
  std::string dvi = dir + "/jobs100.dvi";
  DVIFile_Struct *d = start(dvi);
  if (!d) return 1;
  printf("document: %d pages\n", (int)d->pages);

  // Export against dvipdfmx; then with the writer's option of fonts
  // embedded as CFF (AllFlags: compression 9, fonts embedded, as CFF,
  // absolute page numbers).
  std::string peer = cd + "dvipdfmx -q -p letter -o jobs100-peer.pdf jobs100.dvi >/dev/null 2>&1";
  std::string ours = dir + "/jobs100-ours.pdf", cff = dir + "/jobs100-cff.pdf";
  std::string self = self_command() + "--export '" + dvi + "' '";
  Pairs plain = alternate_commands(self + ours + "' 0", peer);
  Pairs compact = alternate_commands(self + cff + "' 0x2309", peer);
  if (plain.failed || compact.failed) {
    fprintf(stderr, "the export or dvipdfmx failed\n");
    return 1;
  }
  long long a = size_of(ours), b = size_of(dir + "/jobs100-peer.pdf"), c = size_of(cff);
  printf("export (whole processes, median ms): ours %.0f ms %lld bytes; dvipdfmx %.0f ms %lld bytes;"
         " time %s; size %.2f\n",
         plain.ours_ms(), a, plain.peer_ms(), b, plain.spread().c_str(), (double)a / b);
  printf("export, fonts as CFF: ours %.0f ms %lld bytes; dvipdfmx %.0f ms; time %s; size %.2f\n",
         compact.ours_ms(), c, compact.peer_ms(), compact.spread().c_str(), (double)c / b);
  printf("bytes by kind:\n");
  print_parts("ours", ours);
  print_parts("ours, CFF", cff);
  print_parts("dvipdfmx", dir + "/jobs100-peer.pdf");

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
  int32_t page = 3;
  auto draw = [&](int spelling) {
    Spell_Highlighting = spelling;
    Spell_Target = 2;
    WordCache_Reset();
    return page_draw_ms(window, page, true);
  };
  Pairs marks = alternate([&] { return draw(1); }, [&] { return draw(0); });
  draw(1);  // the counts below are of a drawing with the marks
  int marked = 0;
  for (int32_t i = 0; i < StopPointsCount; i++) marked += StopPointsList[i].flags & 1;
  printf("spelling (in process, cache off): %d words listed; page drawn %.2f ms with marks, %.2f ms without;"
         " with / without %s (%d cache cells, %d points marked)\n",
         loaded, marks.ours_ms(), marks.peer_ms(), marks.spread().c_str(), (int)WordCache_Len, marked);
  Draw_Destroy(window);
  remove_shared_blocks(getenv("TILVEX_FDL_SUFFIX"));
  return 0;
}
