// A test host that stands in for the export of a DVI document (not a user
// program): it binds the writer, opens the document as the viewer does
// (its outline included), starts a document, draws each page of a DVI file
// into it the way the page jobs do (BeginPage, Reset_GPS and
// dvi_draw_page one inch in from the top-left corner, EndPage), and ends
// the document.
//
//   dvi_export_host [-device PDF|SVG|PS] [-flags N] [-range FIRST LAST]
//                   [-page WIDTH HEIGHT] [-out OUTPUT]... file.dvi
//
// Each -out is one export with the device and flags given before it, in
// order, in this one process, as a session exports again and again.
// Pages count from 0; the default paper is in points (letter by default),
// a page's own comes from the document as the page jobs take it.
// EXPORT_HOST_VERBOSE set prints the messages. Exit status 1 when the
// document could not be opened or started.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "appfont.h"
#include "dvi.h"
#include "exec.h"
#include "findel_search.h"
#include "navigation.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "page_seams.h"
#include "pdfw_svg.h"
#include "pdfwrite.h"
#include "pageview.h"
#include "pkdecode.h"
#include "psdriver.h"
#include "xrt.h"

namespace {

bool Verbose = getenv("EXPORT_HOST_VERBOSE") != nullptr;

int host_message(const char *prefix, const char *text) {
  if (Verbose) printf("%s%s\n", prefix ? prefix : "", text ? text : "");
  return 1;
}

int usage() {
  fprintf(stderr,
          "usage: dvi_export_host [-device PDF|SVG|PS] [-flags N] [-range FIRST LAST]\n"
          "                       [-page W H] [-out OUTPUT]... [-navbar BITS] file.dvi\n");
  return 2;
}

// One inch in DVI units, and the units of a thousandth of an inch.
const int32_t kInch = 4736287, kUnit = 4736;

struct Job {
  std::string device, flags, out;
};

// One export of the pages into a new output; false when it did not start.
bool export_once(DVIFile_Struct *d, const Job &job, int32_t first, int32_t last, float width, float height) {
  const char *bound = strcasecmp(job.device.c_str(), "PS") == 0 ? "PDF" : job.device.c_str();
  if (!job.flags.empty()) PS_setdevparam(bound, "AllFlags", (int)strtol(job.flags.c_str(), nullptr, 0));
  PSDriver_Struct *driver = FindDevice(bound);
  if (!driver) return false;
  PDF.first_page = first;
  PDF.last_page = last;
  PDF.previous_page = PDF.current_page = PDF.next_page = -1;
  DisplayOutput = 0;
  Show_Page = 0;
  // The file held open and the link targets first, as the page process
  // exports.
  if (!DVI_HoldFile(d, 1)) return false;
  std::vector<int32_t> pages;
  for (int32_t p = first; p <= last; p++) pages.push_back(p);
  DVI_ScanTargets(d, pages.data(), pages.size());
  std::string output = job.out;
  if (!driver->StartDoc || !driver->StartDoc(&output[0], d->pages)) {
    printf("ERROR: Print/Export Job ended with an error\n");
    DVI_HoldFile(d, 0);
    return false;
  }
  PS_PageWidth = PS_PaperWidth = width;
  PS_PageHeight = PS_PaperHeight = height;
  for (int32_t p = first; p <= last; p++) {
    PDF.next_page = p + 1 <= last ? p + 1 : d->pages;
    DVI_ExportPage(d, p, driver, kInch, kInch, kUnit);
  }
  if (driver->EndDoc) driver->EndDoc();
  DVI_HoldFile(d, 0);
  GC.driver = nullptr;
  PS_flush();
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const char *file = nullptr;
  Job next = {"PDF", "", ""};
  std::vector<Job> jobs;
  float width = 612, height = 792;
  int32_t first = -1, last = -1;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-device" && i + 1 < argc) next.device = argv[++i];
    else if (a == "-flags" && i + 1 < argc) next.flags = argv[++i];
    else if (a == "-range" && i + 2 < argc) {
      first = atoi(argv[++i]);
      last = atoi(argv[++i]);
    } else if (a == "-page" && i + 2 < argc) {
      width = (float)atof(argv[++i]);
      height = (float)atof(argv[++i]);
    } else if (a == "-out" && i + 1 < argc) {
      next.out = argv[++i];
      jobs.push_back(next);
    } else if (a == "-navbar" && i + 1 < argc) SVG_NavBar = atoi(argv[++i]);
    else if (!file && a[0] != '-') file = argv[i];
    else return usage();
  }
  if (!file || width <= 0 || height <= 0) return usage();
  if (jobs.empty()) jobs.push_back({next.device, next.flags, "out.pdf"});
  SetMessageFunction(host_message);
  XPS_Module_Struct modules[5] = {{}, XPS_Graph, XPS_PKDecode, XPS_View_Gen, {}};
  // The page view's flags as they start, not as a viewer's saved option.
  int32_t shows[PAGEVIEW_FLAGS];
  for (int i = 0; i < PAGEVIEW_FLAGS; i++) shows[i] = *Shows[i];
  if (!PS_Init("DviExportHost", modules, 0)) {
    fprintf(stderr, "ERROR: Interpreter Initialization error.\n");
    return 1;
  }
  for (int i = 0; i < PAGEVIEW_FLAGS; i++) *Shows[i] = shows[i];
  PDFWrite_Install();
  if (PDFWrite_LoadHooks()) {
    fprintf(stderr, "ERROR: the writer's start-up code failed.\n");
    return 1;
  }
  // The DVI page prolog, found as the programs find their start-up code.
  std::string prolog = KRVFind("<VM>DVIpage");
  if (prolog[0] != '/' || PS_exec_String(("(" + prolog + ") run").c_str())) {
    fprintf(stderr, "ERROR: the DVI page prolog did not run.\n");
    return 1;
  }
  char cwd[4096];
  std::string path = file[0] == '/' ? file : std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + file;
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  if (!d) {
    fprintf(stderr, "ERROR: can't open %s\n", file);
    return 1;
  }
  dvi = d;
  first = first >= 0 ? first : 0;
  last = last >= 0 && last < d->pages ? last : d->pages - 1;
  for (const Job &job : jobs)
    if (!export_once(d, job, first, last, width, height)) return 1;
  fflush(stdout);
  return 0;
}
