// A test program (not a user feature): draws one page of a DVI file with
// the screen driver into a PPM picture, at 144 pixels an inch on a letter
// page, one inch in from the top-left corner as dvips places it.
//
//   dvi_host [-aa 0|1] out.ppm file.dvi page
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "appfont.h"
#include "dvi.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "quartz.h"
#include "screen_page.h"
#include "xrt.h"

// The page view's flag (pageview.h, whose stop point clashes with the driver's).
extern int32_t Show_Page;

namespace {

int host_message(const char *prefix, const char *text) {
  if (getenv("DVI_HOST_VERBOSE")) fprintf(stderr, "%s%s\n", prefix ? prefix : "", text ? text : "");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  int antialias = 1, i = 1;
  if (argc > 2 && strcmp(argv[1], "-aa") == 0) {
    antialias = atoi(argv[2]);
    i = 3;
  }
  if (argc - i != 3) {
    fprintf(stderr, "usage: dvi_host [-aa 0|1] out.ppm file.dvi page\n");
    return 2;
  }
  const char *ppm = argv[i], *file = argv[i + 1];
  int page = atoi(argv[i + 2]);
  SetMessageFunction(host_message);
  XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
  if (!PS_Init("DviHost", modules, 0)) return 1;
  PS_PageWidth = PS_PaperWidth = 612;
  PS_PageHeight = PS_PaperHeight = 792;
  ScreenPage *screen = ScreenPage_Begin(1, antialias);
  if (!screen) {
    fprintf(stderr, "ERROR: no page bitmap (is there a display?)\n");
    return 1;
  }
  QuartzHost_Struct host{};
  Quartz_KernelAnswers(&host);
  Quartz_SetHost(&host);
  Reset_GPS(ScreenPage_Driver(screen), 0, 0xFFFFFF);
  std::string prolog = std::string(TILVEX_SOURCE_DIR) + "/data/vm/DVIpage.ps";
  if (PS_exec_String("612 792 .setuppage") || PS_exec_String(("(" + prolog + ") run").c_str()))
    return 1;
  APPFonts_INI();
  Initialize_SpecialTable();
  std::string path = file[0] == '/' ? file : std::string(getenv("PWD") ? getenv("PWD") : ".") + "/" + file;
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  if (!d) {
    fprintf(stderr, "ERROR: can't open %s\n", file);
    return 1;
  }
  Show_Page = 0;
  dvi_draw_page(d, page, 4736287, 4736287, 4736, 4736);
  if (!ScreenPage_End(screen, ppm)) return 1;
  return 0;
}
