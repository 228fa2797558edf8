// What the graphics fuzz targets share: the start-up code straight from the
// source tree, and an interpreter with the graphics module, quiet, on a
// letter page, in the restricted state.
#ifndef FUZZ_START_H
#define FUZZ_START_H

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "restrict.h"
#include "xrt.h"

extern "C" const char *KRVSearch(const char *type, const char *name) {
  static std::string found;
  found = std::string(FUZZ_SOURCE_DIR) + "/data/vm/" + name + ".ps";
  return access(found.c_str(), R_OK) == 0 ? found.c_str() : nullptr;
}

inline int fuzz_quiet(const char *, const char *) { return 0; }

// The modules, when given, are a table as PS_Init takes it; the set-up
// text runs before the restricted state begins.
inline void fuzz_start(XPS_Module_Struct *modules = nullptr, const char *setup = nullptr) {
  SetMessageFunction(fuzz_quiet);
  static XPS_Module_Struct graphics[3] = {{}, XPS_Graph, {}};
  if (!PS_Init("Fuzz", modules ? modules : graphics, 0)) abort();
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  if (setup) PS_exec_String(setup);
  PS_EnterRestricted();
}

#endif
