// DVI to PDF as the programs' export makes it, as one whole process: the
// program's side without a window (no toolkit, no page process kept for a
// page view) asks a page process of its own, started first, for every
// page of the file with the writer's settings, as Export to PDF does once
// a document is open. compare_dvipdfmx.py times it against dvipdfmx.
//
//   bench_export FILE.dvi OUT.pdf FLAGS   (0: the writer's defaults)
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "bracket.h"
#include "dvi.h"
#include "dvi_start.h"
#include "fontmake.h"
#include "navigation.h"
#include "pageclient.h"
#include "pagewire.h"
#include "pageview.h"
#include "pdfwrite.h"
#include "plat_args.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s FILE.dvi OUT.pdf FLAGS\n", argv[0]);
    return 2;
  }
  // The page process loads while this side starts, as a program that is
  // already up when its user exports.
  PageProcess_Struct process;
  std::string why;
  if (!PageProcess_Start(&process, PageProcess_Program(PageProcess_Name).c_str(), &why)) {
    fprintf(stderr, "bench_export: %s\n", why.c_str());
    return 1;
  }
  static XPS_Module_Struct modules[4] = {{}, XPS_Graph, XPS_View_Gen, {}};
  if (!dvi_start(modules)) return 1;
  PDFWrite_Install();
  // Letter paper for pages that name none, as the peers are given; the
  // margins the programs' start-up code sets (72.27 pt, where TeX puts
  // its origin).
  PS_exec_String("612 792 setpagesize 612 792 .setuppage");
  LeftMarging = TopMarging = 4736286;
  int32_t flags = (int32_t)strtol(argv[3], nullptr, 0);
  if (flags) PS_setdevparam("PDF", "AllFlags", flags);
  DVIFile_Struct *d = dvi_open(argv[1], nullptr, 0);
  if (!d) return 1;
  PageExport_Struct e;
  e.dvi_path = argv[1][0] == '/' ? argv[1] : plat_current_folder() + "/" + argv[1];
  e.device = PW_DEVICE_PDF;
  e.out = argv[2];
  for (int32_t p = 0; p < d->pages; p++) e.pages.push_back(p);
  e.time_limit = PS_DocumentTimeLimit;
  e.paper[0] = PS_PaperWidth;
  e.paper[1] = PS_PaperHeight;
  e.margins[0] = LeftMarging;
  e.margins[1] = TopMarging;
  e.magnification = Current_Mag;
  e.show = (uint32_t)DVI_ShowMask();
  PDFWrite_SaveSettings(&e.settings);
  e.outputs = PDFW_OwnOutputs(argv[2]);
  PageExportResult_Struct r;
  int ok = PageProcess_ExportIn(&process, e, &r);
  // As the programs do: the fonts its pages asked for are made, and the
  // file is written again in a fresh process.
  for (int again = 0; ok && !r.fonts.empty() && again < 2; again++) {
    for (const std::string &font : r.fonts) DVI_FontsWant(font.c_str());
    while (DVI_FontsPending() > 0) {
      DVI_FontsPoll();
      if (DVI_FontsPending() > 0) usleep(50000);
    }
    ok = PageProcess_Export(PageProcess_Program(PageProcess_Name).c_str(), e, &r);
  }
  if (!ok) fprintf(stderr, "bench_export: %s\n", r.why.c_str());
  return ok ? 0 : 1;
}
