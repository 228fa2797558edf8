// libFuzzer target for the page view's page drawing: the input is a whole
// DVI file (the seeds are files tex makes), written into a private folder
// and drawn by the screen driver through the page cache into a cache
// bitmap, restored from it at another origin, and drawn directly onto a
// bitmap standing in for the window, with stop points and display records;
// the drawn page's words are cut from its stop points and underlined
// (every word misspelled: no dictionary is loaded).
#include <stddef.h>
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "appfont.h"
#include "draw.h"
#include "edit_text.h"
#include "dvi.h"
#include "dvinfo.h"
#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "kpse_search.h"
#include "navigation.h"
#include "pagecache.h"
#include "pagedraw.h"
#include "pageview.h"
#include "quartz.h"
#include "radevor.h"
#include "tools.h"
#include "window_shell.h"
#include "xrt.h"

// The shell's flags that the page drawing reads.
int32_t InPrinting, TeXIsRunning, TeXRunCount, Clock_Show, Clock_Base;
// No paint is under way, and no window runs.
int32_t In_Display_Paint;
bool Toolkit_Windows(void) { return false; }
// Nor a box saying a page is being drawn.
WindowShell_Seams WindowShell = {};

// No window: a page whose paper changes has no view to lay out again.
RaDEvor *RaDEvor_View(void) { return nullptr; }
void DVIScrollUpdateBars(DVINFO *) {}

extern "C" const char *KRVSearch(const char *type, const char *name) {
  return kpse_search(type, name, FUZZ_SOURCE_DIR);
}

namespace {

int quiet(const char *, const char *) { return 0; }

std::string Folder;
DrawContext *Window;

int view(float zoom, QuartzView_Struct *v) {
  tagPOINT size;
  PageBitmapSize(0, zoom, &size);
  *v = {0, size.x, size.y};
  return 1;
}
int display(void) { return DisplayOutput; }
void paint_zoom(float zoom) { Paint_Zoom = zoom; }

void start() {
  SetMessageFunction(quiet);
  static XPS_Module_Struct graphics[3] = {{}, XPS_Graph, {}};
  if (!PS_Init("Fuzz", graphics, 0)) abort();
  PS_PageWidth = PS_PaperWidth = 612;
  PS_PageHeight = PS_PaperHeight = 792;
  PS_exec_String("612 792 .setuppage");
  std::string prolog = std::string(FUZZ_SOURCE_DIR) + "/data/vm/DVIpage.ps";
  PS_exec_String(("(" + prolog + ") run").c_str());
  PSView_Gen_Init();
  Set_DVIColor(1, 0, 0, 0);
  Set_DVIColor(7, 255, 255, 255);
  QUARTZ_Install();
  QuartzHost_Struct host{};
  host.View = view;
  host.DisplayOutput = display;
  host.SetPaintZoom = paint_zoom;
  Quartz_KernelAnswers(&host);
  Quartz_SetHost(&host);
  DVINFO_Init();
  dvinfo.zoom = 0.25f;
  DVINFO_UpdatePageSize();
  Window = Draw_CreateBitmap(400, 500);
  Spell_Highlighting = 1;
  Spell_Target = 2;
  HandleAbbrevs = 1;
  for (int c = 'A'; c <= 'z'; c++)
    if (isalpha(c)) catcode[c] = catcode_uni[c] = 11;
  char dir[] = "fuzz-pagedraw-XXXXXX";
  if (!mkdtemp(dir)) abort();
  char cwd[4096];
  Folder = std::string(getcwd(cwd, sizeof cwd)) + "/" + dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    start();
    ready = true;
  }
  std::string path = Folder + "/page.dvi";
  if (FILE *f = fopen(path.c_str(), "wb")) {
    fwrite(data, 1, size, f);
    fclose(f);
  }
  // The file's time may not change between runs: the record is read again.
  for (DVIFile_Struct *k = dvi_list; k; k = k->next) k->file_time = -2;
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  if (!d) return 0;
  Set_DVI(d);
  PageTarget target = {Window, nullptr};
  int32_t pages = d->pages < 2 ? d->pages : 2;
  for (int32_t budget : {1000000, 0}) {
    Use_Display_Bitmap = budget;
    for (int32_t p = 0; p < pages; p++) {
      for (tagPOINT at : {tagPOINT{8, 8}, tagPOINT{-30, 20}}) {
        DisplayOutput = 1;
        PageView_ResetLists();
        DrawnPageCount = 0;
        BackgroundRgn = wxRegion(0, 0, 400, 500);
        wx_Draw_Page(target, dvinfo.page_width, dvinfo.page_height, p, at);
        Spell_StopPoints(Window, 0, StopPointsCount);
        DisplayOutput = 0;
      }
    }
  }
  WordCache_GC();
  Clear_PageCache("fuzz", 0);
  Set_DVI(nullptr);
  return 0;
}
