// A test program (not a user feature): draws one page of a DVI file with
// the screen driver into a PPM picture, at 144 pixels an inch on a letter
// page (or one of W by H points, or with -paper the page's paper as the
// page view takes it, grown to whole multiples of 9 points and printed as
// "page W H paper PW PH"), one inch in from the top-left corner as dvips places it.
//
//   dvi_host [-aa 0|1] [-page W H | -paper] out.ppm file.dvi page
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "appfont.h"
#include "dvi.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "pkdecode.h"
#include "quartz.h"
#include "screen_page.h"
#include "ttfencode.h"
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
  int antialias = 1, i = 1, own_paper = 0;
  float width = 612, height = 792;
  for (;;) {
    if (argc > i + 1 && strcmp(argv[i], "-aa") == 0) {
      antialias = atoi(argv[i + 1]);
      i += 2;
    } else if (argc > i + 2 && strcmp(argv[i], "-page") == 0) {
      width = (float)atof(argv[i + 1]);
      height = (float)atof(argv[i + 2]);
      i += 3;
    } else if (argc > i && strcmp(argv[i], "-paper") == 0) {
      own_paper = 1;
      i++;
    } else {
      break;
    }
  }
  if (argc - i != 3 || !(width > 0 && width <= 14400 && height > 0 && height <= 14400)) {
    fprintf(stderr, "usage: dvi_host [-aa 0|1] [-page W H | -paper] out.ppm file.dvi page\n");
    return 2;
  }
  const char *ppm = argv[i], *file = argv[i + 1];
  int page = atoi(argv[i + 2]);
  SetMessageFunction(host_message);
  // The viewer's modules that draw fonts: METAFONT bitmaps and TrueType.
  XPS_Module_Struct modules[5] = {{}, XPS_Graph, XPS_PKDecode, XPS_TTFEncode, {}};
  if (!PS_Init("DviHost", modules, 0)) return 1;
  APPFonts_INI();
  Initialize_SpecialTable();
  std::string path = file[0] == '/' ? file : std::string(getenv("PWD") ? getenv("PWD") : ".") + "/" + file;
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  if (!d) {
    fprintf(stderr, "ERROR: can't open %s\n", file);
    return 1;
  }
  if (own_paper) {
    // The page view's paper: the document's, else the system's, else the default.
    PS_PaperWidth = width;
    PS_PaperHeight = height;
    PS_PageWidth = PS_PageHeight = 0;
    DVI_UsePaper(d, page);
    float paper_w = PS_PageWidth, paper_h = PS_PageHeight;
    width = 9 * ceilf(paper_w / 9 - 1e-4f);
    height = 9 * ceilf(paper_h / 9 - 1e-4f);
    printf("page %g %g paper %.9g %.9g\n", width, height, paper_w, paper_h);
  }
  PS_PageWidth = PS_PaperWidth = width;
  PS_PageHeight = PS_PaperHeight = height;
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
  char setup[64];
  snprintf(setup, sizeof setup, "%g %g .setuppage", width, height);
  if (PS_exec_String(setup) || PS_exec_String(("(" + prolog + ") run").c_str()))
    return 1;
  Show_Page = 0;
  // A magnified document's units grow with its magnification; the origin
  // stays one inch in on the paper, as dvips puts it.
  double mag = d->magnification > 0 ? d->magnification : 1;
  int32_t unit = (int32_t)(4736.28672 / mag), inch = (int32_t)(4736287 / mag);
  dvi_draw_page(d, page, inch, inch, unit, unit);
  if (!ScreenPage_End(screen, ppm)) return 1;
  return 0;
}
