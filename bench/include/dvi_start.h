// The interpreter as the DVI benchmarks start it: quiet, a letter page and
// the DVI page prolog from the tree.
#ifndef DVI_START_H
#define DVI_START_H

#include <string>

#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "xrt.h"

inline int bench_quiet(const char *, const char *) { return 0; }

inline bool dvi_start(XPS_Module_Struct *modules) {
  SetMessageFunction(bench_quiet);
  if (!PS_Init("Bench", modules, 0)) return false;
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  PS_exec_String(("(" + std::string(TILVEX_SOURCE_DIR) + "/data/vm/DVIpage.ps) run").c_str());
  return true;
}

#endif
