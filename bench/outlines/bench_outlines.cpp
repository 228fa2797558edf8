// Times the outlines of every glyph of each font given: the font is
// loaded by the start-up code (Type 1 PFA or PFB, or a Type 42 file), then
// every CharStrings glyph is drawn with PS_charpath by name, repeated for at
// least the given time. Prints "file glyphs milliseconds-per-pass".
//
//   bench_outlines [-ms MIN] font...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "charpath.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "recorder.h"
#include "xrt.h"

namespace {

int quiet(const char *, const char *) { return 0; }

double cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

PS_Dict_Struct *load(const std::string &path) {
  bool t42 = path.size() > 4 && path.compare(path.size() - 4, 4, ".t42") == 0;
  std::string program =
      t42 ? "/definefont { exch pop userdict /BenchFont 2 index put } def (" + path + ") run"
          : "true setglobal /definefont { exch pop } def false setglobal (" + path +
                ") .loadfontfile /BenchFont exch def";
  if (PS_exec_String(program.c_str())) return nullptr;
  PSOBJ_Struct *f = PS_dictvalue(PS_userdict, PS_LookUp_Name("BenchFont", 0));
  return f && PS_TYPE(*f) == PST_DICT ? f->value.d : nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  double min_ms = 300;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "-ms") == 0) min_ms = atof(argv[2]), first = 3;
  SetMessageFunction(quiet);
  XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
  if (!PS_Init("BenchOutlines", modules, 0)) return 1;
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
  GC.driver = nullptr;  // nothing is painted
  for (int i = first; i < argc; i++) {
    PS_Dict_Struct *font = load(argv[i]);
    PSOBJ_Struct *cs = font ? PS_dictvalue(font, PS_LookUp_Name("CharStrings", 0)) : nullptr;
    if (!cs || PS_TYPE(*cs) != PST_DICT) {
      fprintf(stderr, "%s: cannot load the font\n", argv[i]);
      return 1;
    }
    std::vector<int32_t> glyphs;
    for (uint16_t k = 0; k < cs->value.d->count; k++) glyphs.push_back(cs->value.d->entries[k].key);
    PSOBJ_Struct *fm = PS_dictvalue(font, PS_LookUp_Name("FontMatrix", 0));
    PS_Matrix m;
    PS_loadmatrix(fm, &m);
    PS_scale(&m, 10, 10);
    int passes = 0;
    double start = cpu_ms(), now;
    do {
      for (size_t k = 0; k < glyphs.size(); k++) {
        if (k % 256 == 0) {
          PS_newpath();
          PS_moveto(100, 100, 0);
        }
        PS_charpath(font, &m, nullptr, glyphs[k]);
      }
      passes++;
      now = cpu_ms();
    } while (now - start < min_ms);
    printf("%s %zu %.4f\n", argv[i], glyphs.size(), (now - start) / passes);
    PS_newpath();
    PS_exec_String("userdict /BenchFont undef");
  }
  return 0;
}
