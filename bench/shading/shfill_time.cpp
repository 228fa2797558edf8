// Processor seconds per shfill of a shading dictionary given as PostScript text,
// painted into a driver that only counts fills (the interpreter's share of
// the work: parsing, evaluating functions, building the pieces).
//   shfill_time "<< ... >>" [runs]
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "psdriver.h"
#include "shading.h"
#include "xrt.h"

extern "C" const char *KRVSearch(const char *type, const char *name) {
  static std::string found;
  found = std::string(TILVEX_SOURCE_DIR) + "/data/vm/" + name + ".ps";
  return access(found.c_str(), R_OK) == 0 ? found.c_str() : nullptr;
}

namespace {

long Fills;
int count_fill(const PS_PATH *, int, int) { return ++Fills, 0; }
int quiet(const char *, const char *) { return 0; }

double now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: shfill_time \"<< shading >>\" [runs]\n");
    return 2;
  }
  int runs = argc > 2 ? atoi(argv[2]) : 5;
  SetMessageFunction(quiet);
  static XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
  if (!PS_Init("Bench", modules, 0)) return 1;
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  static PSDriver_Struct driver = {};
  driver.name = "COUNT";
  driver.Fill = count_fill;
  Reset_GPS(&driver, 0, 0xFFFFFF);
  PS_exec_String("612 792 .setuppage");
  GC.smoothness = 0;
  if (PS_exec_String(argv[1]) || PS_VSP < 1 || PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_DICT) {
    fprintf(stderr, "the text does not make a dictionary\n");
    return 1;
  }
  PS_Dict_Struct *d = PS_VStack[PS_VSP - 1].value.d;
  double t0 = now();
  for (int i = 0; i < runs; i++) PS_shfill(d);
  printf("%.6f %ld\n", (now() - t0) / runs, Fills / runs);
  return 0;
}
