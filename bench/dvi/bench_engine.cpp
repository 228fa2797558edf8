// Times the stand-in engine through the binding against plain `latex` on
// the same documents: the first typesetting of a 10-page and a 100-page
// document, and an edit on the last page, from the edit to the new page in
// the DVI record (latex: a whole run again). Prints times and ratios.
//
//   bench_engine [work folder]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "dvinav.h"
#include "edit.h"
#include "edit_text.h"
#include "engine.h"
#include "opstack.h"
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

double latex_ms(const std::string &work, const std::string &name) {
  std::string cmd = "cd '" + work + "' && latex -interaction=batchmode " + name + " >/dev/null 2>&1";
  double t0 = now_ms();
  if (system(cmd.c_str()) < 0) return -1;
  return now_ms() - t0;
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
  printf("%-34s %10s %10s %8s\n", "", "ours ms", "latex ms", "ratio");
  for (int pages : {10, 100}) {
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
    printf("first typesetting, %3d pages (%d) %10.0f %10.0f %8.2f\n", pages, got, ours, lt,
           ours / lt);
    // An edit on the last page, then one on page 2 (the run may stop
    // once page 2 and 3 are done; the pages after come on continue).
    _BUFFER *b = Find_Buffer((cwd + name).c_str());
    for (int page2 = 0; page2 < 2; page2++) {
      int32_t line = b->lines - 2, el, ec;
      if (page2)
        for (line = 0; line < b->lines; line++)
          if (buf_line(b, line)->length >= 13 && !memcmp(buf_line(b, line)->text, "Paragraph 1.0", 13)) break;
      t0 = now_ms();
      buf_insert(b, line, 0, (const uint8_t *)"Edited ", 7, &el, &ec);
      b->minline = line;
      InvalidateBuffer(b);
      pause = TeXPause(page2 ? 1 : got - 1);
      ContinueTeX(&pause);
      ours = now_ms() - t0;
      int32_t now = Engine_DVI->pages;
      while (Engine_DVI->run_state) ContinueTeX(&pause);
      lt = latex_ms(work + "/latex", name);
      printf("edit on page %3d of %3d (%d) %10.0f %10.0f %8.2f\n", page2 ? 2 : pages, pages, now,
             ours, lt, ours / lt);
    }
  }
  return 0;
}
