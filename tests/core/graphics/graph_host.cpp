// A test host for the graphics module (not a user program): starts the
// interpreter with the kernel and the graphics operators, binds the
// recording driver, sets up the page and runs a PostScript file.
//
//   graph_host [-log FILE] [-page WIDTH HEIGHT] [-ppm FILE [-zoom Z] [-aa 0|1] [-wxgc] [-nocache]]
//              file.ps
//
// Printed lines and messages go to standard output as the runner writes
// them; the driver log goes to FILE. With -ppm the screen driver draws
// the page into a bitmap of two pixels a point times the zoom (a display
// is needed), written as a binary PPM; -wxgc draws it with the driver over
// the toolkit's graphics context instead; -nocache draws every glyph from
// its outline, without the screen driver's glyph cache. Exit status 1 when an error ended
// the file.
//
// Two operators of the host run document code as the page process does:
// `bool .onedocument` sets the switch of a process of one document, and
// `(text) .inbracket` runs the text as one page of a document, scanned as
// it runs (as the viewer runs a special's text), in the restricted state
// for the current folder and a page bracket of its own; an error it ends
// with is reported as the viewer reports it.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "bracket.h"
#include "exec.h"
#include "file_text.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "psdriver.h"
#include "quartz.h"
#include "screen_page.h"
#include "recorder.h"
#include "restrict.h"
#include "vm.h"
#include "wxgc.h"
#include "xrt.h"

namespace {

bool Quiet = getenv("GRAPH_HOST_VERBOSE") == nullptr;  // start-up messages are not shown

int host_message(const char *prefix, const char *text) {
  if (Quiet) return 0;
  printf("%s%s\n", prefix ? prefix : "", text ? text : "");
  return 1;
}

int document_exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  const PSOBJ_Struct top = PS_VStack[PS_VSP - 1];
  if (code == 0) {
    if (PS_TYPE(top) != PST_BOOLEAN) return typecheck;
    PS_OneDocumentProcess = top.value.i;
    PS_VSP--;
    return 0;
  }
  if (code != 1) return unregistered;
  if (PS_TYPE(top) != PST_STRING) return typecheck;
  PSOBJ_Struct text = top;
  text.type |= PSA_EXEC;
  if (int r = PS_BeginDocument()) return r;
  PS_VSP--;
  char here[PATH_MAX];
  PS_EnterRestrictedFor(getcwd(here, sizeof here) ? here : ".", nullptr);
  PS_Bracket_Struct b;
  if (PS_BeginPage(&b) == 0) {
    if (int r = Execute_PS_Array(&text, 1, trace)) PS_handleerror(r);
    PS_EndBracket(&b);
  }
  PS_LeaveRestricted();
  return 0;
}

const PS_Operator_Struct DocumentOperators[] = {{0, ".onedocument"}, {1, ".inbracket"}, {0, nullptr}};
// Document code reaches neither.
const PS_Reach_Struct DocumentReach[] = {{".onedocument", PS_REFUSED}, {".inbracket", PS_REFUSED}, {nullptr, 0}};

int usage() {
  fprintf(stderr,
          "usage: graph_host [-log FILE] [-page WIDTH HEIGHT] [-ppm FILE [-zoom Z] [-aa 0|1] [-wxgc] "
          "[-nocache]] file.ps\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  const char *log = nullptr, *file = nullptr, *ppm = nullptr;
  float width = 612, height = 792, zoom = 1;
  int antialias = 1;
  bool wxgc = false, nocache = false;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-log") == 0 && i + 1 < argc) {
      log = argv[++i];
    } else if (strcmp(argv[i], "-page") == 0 && i + 2 < argc) {
      width = (float)atof(argv[++i]);
      height = (float)atof(argv[++i]);
    } else if (strcmp(argv[i], "-ppm") == 0 && i + 1 < argc) {
      ppm = argv[++i];
    } else if (strcmp(argv[i], "-zoom") == 0 && i + 1 < argc) {
      zoom = (float)atof(argv[++i]);
    } else if (strcmp(argv[i], "-aa") == 0 && i + 1 < argc) {
      antialias = atoi(argv[++i]);
    } else if (strcmp(argv[i], "-wxgc") == 0) {
      wxgc = true;
    } else if (strcmp(argv[i], "-nocache") == 0) {
      nocache = true;
    } else if (!file) {
      file = argv[i];
    } else {
      return usage();
    }
  }
  if (!file || !(width > 0) || !(height > 0)) return usage();
  SetMessageFunction(host_message);
  XPS_Module_Struct modules[4] = {
      {}, XPS_Graph, {DocumentOperators, nullptr, document_exec, nullptr, nullptr, nullptr, DocumentReach}, {}};
  if (!PS_Init("GraphHost", modules, 0)) {
    fprintf(stderr, "ERROR: Interpreter Initialization error.\n");
    return 1;
  }
  PS_PageWidth = width;
  PS_PageHeight = height;
  Recorder_Clear();
  ScreenPage *screen = nullptr;
  if (ppm) {
    if (wxgc) WXGC_Install();
    screen = wxgc ? ScreenPage_BeginWith(&WXGC_Driver, zoom, antialias)
                  : ScreenPage_Begin(zoom, antialias);
    if (!screen) {
      fprintf(stderr, "ERROR: no page bitmap (is there a display?)\n");
      return 1;
    }
    QuartzHost_Struct host{};
    Quartz_KernelAnswers(&host);
    Quartz_SetHost(&host);
    if (nocache) PSDriver_GlyphCache = nullptr;  // offered again by the next page begun
  }
  Reset_GPS(screen ? ScreenPage_Driver(screen) : &Recorder_Driver, 0, 0xFFFFFF);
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
  if (screen && !ScreenPage_End(screen, ppm)) {
    fprintf(stderr, "ERROR: can't write %s\n", ppm);
    return 1;
  }
  if (log && !write_file(log, Recorder_Text())) {
    fprintf(stderr, "ERROR: can't write %s\n", log);
    return 1;
  }
  VM_Reset(&VM);
  VM_Reset(&VMGlobal);
  return code ? 1 : 0;
}
