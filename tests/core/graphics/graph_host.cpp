// A test host for the graphics module (not a user program): starts the
// interpreter with the kernel and the graphics operators, binds the
// recording driver, sets up the page and runs a PostScript file.
//
//   graph_host [-log FILE] [-page WIDTH HEIGHT] file.ps
//
// Printed lines and messages go to standard output as the runner writes
// them; the driver log goes to FILE. Exit status 1 when an error ended
// the file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "recorder.h"
#include "vm.h"
#include "xrt.h"

namespace {

bool Quiet = getenv("GRAPH_HOST_VERBOSE") == nullptr;  // start-up messages are not shown

int host_message(const char *prefix, const char *text) {
  if (Quiet) return 0;
  printf("%s%s\n", prefix ? prefix : "", text ? text : "");
  return 1;
}

int usage() {
  fprintf(stderr, "usage: graph_host [-log FILE] [-page WIDTH HEIGHT] file.ps\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  const char *log = nullptr, *file = nullptr;
  float width = 612, height = 792;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-log") == 0 && i + 1 < argc) {
      log = argv[++i];
    } else if (strcmp(argv[i], "-page") == 0 && i + 2 < argc) {
      width = (float)atof(argv[++i]);
      height = (float)atof(argv[++i]);
    } else if (!file) {
      file = argv[i];
    } else {
      return usage();
    }
  }
  if (!file || !(width > 0) || !(height > 0)) return usage();
  SetMessageFunction(host_message);
  XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
  if (!PS_Init("GraphHost", modules, 0)) {
    fprintf(stderr, "ERROR: Interpreter Initialization error.\n");
    return 1;
  }
  PS_PageWidth = width;
  PS_PageHeight = height;
  Recorder_Clear();
  Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
  char setup[96];
  snprintf(setup, sizeof setup, "%g %g .setuppage", width, height);
  if (PS_exec_String(setup)) {
    fprintf(stderr, "ERROR: the page set-up failed.\n");
    return 1;
  }
  Quiet = false;
  int code = PS_run(file);
  PS_flush();
  fflush(stdout);
  if (log) {
    FILE *f = fopen(log, "wb");
    if (!f || fputs(Recorder_Text(), f) < 0 || fclose(f) != 0) {
      fprintf(stderr, "ERROR: can't write %s\n", log);
      return 1;
    }
  }
  VM_Reset(&VM);
  VM_Reset(&VMGlobal);
  return code ? 1 : 0;
}
