// Times our engine through the binding against plain `latex` on
// the same 10-, 100- and 300-page documents: the first typesetting; an
// edit on the last page and one on page 2 (medians of five), from the edit
// to the new page in the DVI record (latex: a whole run again); and what marking every
// word with its line costs (SyncTeX's records read and every page of the
// latex run rewritten), against the latex run. Prints times and ratios, and
// the last-page edit of the longest document against the shortest's.
//
//   bench_engine [work folder]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dvinav.h"
#include "edit.h"
#include "edit_text.h"
#include "engine.h"
#include "opstack.h"
#include "sync_lines.h"
#include "vm.h"
#include "xrt.h"

namespace {

double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::string Document(int pages) {
  std::string d = "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n";
  for (int p = 0; p < pages; p++) {
    if (p) d += "\\newpage\n";
    d += "\\section{Part " + std::to_string(p) + "}\n";
    for (int i = 0; i < 7; i++)
      d += "Paragraph " + std::to_string(p) + "." + std::to_string(i) +
           " tells of typesetting, where every line is set with care and every page is "
           "broken where the rules of good taste say it should be broken, $a^2+b^2=c^2$.\n\n";
  }
  return d + "LastLine of the document.\n\\end{document}\n";
}

void write(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) exit(1);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

std::string slurp(const std::string &path) {
  std::string text;
  if (FILE *f = fopen(path.c_str(), "rb")) {
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    fclose(f);
  }
  return text;
}

double latex_ms(const std::string &work, const std::string &name) {
  std::string cmd = "cd '" + work + "' && latex -synctex=1 -interaction=batchmode " + name + " >/dev/null 2>&1";
  double t0 = now_ms();
  if (system(cmd.c_str()) < 0) return -1;
  return now_ms() - t0;
}

std::string shell_out(const std::string &cmd) {
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Marks every word of latex's pages with its line, as the engine does.
double marking_ms(const std::string &work, const std::string &base, const std::string &source) {
  std::string dvi = slurp(work + "/" + base + ".dvi"), synctex;
  gzFile f = gzopen((work + "/" + base + ".synctex.gz").c_str(), "rb");
  if (f) {
    char chunk[65536];
    int n;
    while ((n = gzread(f, chunk, sizeof chunk)) > 0) synctex.append(chunk, (size_t)n);
    gzclose(f);
  }
  DVIScan scan;
  if (!DVI_Scan((const uint8_t *)dvi.data(), dvi.size(), &scan)) return -1;
  static std::map<std::string, std::string> tfms;
  std::map<int32_t, std::vector<int32_t>> widths;
  for (const DVIScanFont &font : scan.fonts) {
    std::string &tfm = tfms[font.name];
    if (tfm.empty()) tfm = slurp(shell_out("kpsewhich " + font.name + ".tfm"));
    widths[font.number] = DVI_TFMWidths(tfm, font.scaled);
  }
  std::vector<std::string> lines;
  for (size_t at = 0; at < source.size();) {
    size_t nl = source.find('\n', at);
    if (nl == std::string::npos) nl = source.size();
    lines.push_back(source.substr(at, nl - at));
    at = nl + 1;
  }
  double t0 = now_ms();
  DVISourceLines sync;
  DVI_ReadSyncTeX(
      synctex, [](const std::string &name) { return name.substr(name.rfind('/') + 1); }, &sync);
  std::shared_ptr<SyncLetters> letters = DVI_NewSyncLetters();
  PageContext context;
  context.inputs = &sync.inputs;
  context.columns = &sync.columns;
  context.widths = &widths;
  context.source = [&lines](const std::string &) { return &lines; };
  context.letters = letters.get();
  std::vector<uint8_t> out;
  for (size_t i = 0; i < scan.pages.size(); i++) {
    size_t to = i + 1 < scan.pages.size() ? scan.pages[i + 1] : scan.pages_end;
    context.sync = i < sync.pages.size() ? &sync.pages[i] : nullptr;
    DVI_RewritePage((const uint8_t *)dvi.data(), scan.pages[i], to, context, &out);
  }
  return now_ms() - t0;
}

// Inserts a word at the start of the line and lets the engine know.
void edit(_BUFFER *b, int32_t line) {
  int32_t el, ec;
  buf_insert(b, line, 0, (const uint8_t *)"Edited ", 7, &el, &ec);
  b->minline = line;
  InvalidateBuffer(b);
}

}  // namespace

int main(int argc, char **argv) {
  std::string work = argc > 1 ? argv[1] : "/tmp/bench_engine";
  if (system(("mkdir -p '" + work + "/latex' '" + work + "/ours'").c_str()) != 0) return 1;
  VM_Init(&VMGlobal);
  PS_InitNames();
  VM_Init(&VM);
  PS_InitStacks();
  Buffer_Defaults[0] = 16;
  Buffer_Defaults[1] = 32;
  Buffer_Defaults[2] = 72;
  Buffer_Defaults[3] = BF_UNDO;
  Edit_InitCodes();
  if (!LoadTeXDLL("libkernset.so")) return 1;
  Localize_TeX_Processor();
  TeXIsReady = 1;
  Create_Buffer("* Console *");
  cwd = work + "/ours/";
  printf("%-40s %10s %10s %8s\n", "", "ours ms", "latex ms", "ratio");
  for (int pages : {10, 100, 300}) {
    std::string name = "doc" + std::to_string(pages) + ".tex";
    std::string text = Document(pages);
    write(work + "/latex/" + name, text);
    write(work + "/ours/" + name, text);
    double lt = latex_ms(work + "/latex", name);
    std::string docdir = "-docdir=" + work + "/ours";
    const char *args[] = {"tex.exe", "-fmt=latex", docdir.c_str(), name.c_str()};
    TeXPause_Struct pause = TeXPause(0);
    double t0 = now_ms();
    StartTeX(4, args, &pause);
    double ours = now_ms() - t0;
    int32_t got = Engine_DVI->pages;
    printf("first typesetting, %3d pages (%3d)          %10.0f %10.0f %8.2f\n", pages, got, ours, lt, ours / lt);
    // The preamble's format is made beside the first run: one more run
    // before the edits, as the editor's first edit would find it.
    RestartTeX();
    _BUFFER *b = Find_Buffer((cwd + name).c_str());
    for (int page2 = 0; page2 < 2; page2++) {
      // The median of five edits, each on the page before it.
      std::vector<double> times, latex;
      int32_t now = 0;
      for (int repeat = 0; repeat < 5; repeat++) {
        int32_t line = b->lines - 2;
        if (page2)
          for (line = 0; line < b->lines; line++) {
            const _LINE *l = buf_line(b, line);
            if (memmem(l->text, (size_t)l->length, "Paragraph 1.0 ", 14)) break;
          }
        t0 = now_ms();
        edit(b, line);
        pause = TeXPause(page2 ? 1 : got - 1);
        ContinueTeX(&pause);
        times.push_back(now_ms() - t0);
        now = Engine_DVI->pages;
        while (Engine_DVI->run_state) ContinueTeX(&pause);
        latex.push_back(latex_ms(work + "/latex", name));
      }
      std::sort(times.begin(), times.end());
      std::sort(latex.begin(), latex.end());
      ours = times[2];
      lt = latex[2];
      printf("edit on page %3d of %3d, to its page (%3d) %10.0f %10.0f %8.2f\n", page2 ? 2 : pages, pages, now,
             ours, lt, ours / lt);
    }
    double mark = marking_ms(work + "/latex", "doc" + std::to_string(pages), text);
    printf("marking every word, %3d pages             %10.1f %10.0f %8.3f\n", pages, mark, lt, mark / lt);
  }
  // The last-page edit of the long document against the short one's, the
  // two taken in turns so that both see the same load: least and median.
  std::map<int, std::vector<double>> turns;
  for (int round = 0; round < 3; round++) {
    for (int pages : {10, 300}) {
      std::string name = "doc" + std::to_string(pages) + ".tex";
      write(work + "/ours/" + name, Document(pages));
      std::string docdir = "-docdir=" + work + "/ours";
      const char *args[] = {"tex.exe", "-fmt=latex", docdir.c_str(), name.c_str()};
      TeXPause_Struct pause = TeXPause(0);
      StartTeX(4, args, &pause);
      RestartTeX();
      int32_t got = Engine_DVI->pages;
      _BUFFER *b = Find_Buffer((cwd + name).c_str());
      for (int repeat = 0; repeat < 4; repeat++) {
        double t0 = now_ms();
        edit(b, b->lines - 2);
        pause = TeXPause(got - 1);
        ContinueTeX(&pause);
        turns[pages].push_back(now_ms() - t0);
        while (Engine_DVI->run_state) ContinueTeX(&pause);
      }
    }
  }
  for (auto &t : turns) {
    printf("last-page edits of %d pages:", t.first);
    for (double ms : t.second) printf(" %.0f", ms);
    printf("\n");
    std::sort(t.second.begin(), t.second.end());
  }
  double least = turns[300].front() / turns[10].front();
  double median = turns[300][turns[300].size() / 2] / turns[10][turns[10].size() / 2];
  printf("last-page edit in turns, 10 pages: least %.0f ms, median %.0f ms\n", turns[10].front(),
         turns[10][turns[10].size() / 2]);
  printf("last-page edit in turns, 300 pages: least %.0f ms, median %.0f ms\n", turns[300].front(),
         turns[300][turns[300].size() / 2]);
  printf("last-page edit, 300 pages against 10: %.2f (least), %.2f (median)\n", least, median);
  return 0;
}
