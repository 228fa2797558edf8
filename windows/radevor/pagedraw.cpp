// One page drawn at its place of the window: typeset first when the engine
// has not made it yet, then copied from the page cache, rendered into a
// new cache bitmap, or, when the cache cannot take it, rendered straight
// onto the window; its frame and shadow, and a search hit on it selected.
// Also the rendering of a page through whatever device is bound.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <array>
#include <vector>

#include "bracket.h"
#include "dict.h"
#include "draw.h"
#include "dvi.h"
#include "dvinfo.h"
#include "edit_shell.h"
#include "exec.h"
#include "figcache.h"
#include "findel.h"
#include "graph.h"
#include "gstate.h"
#include "navigation.h"
#include "opstack.h"
#include "pageclient.h"
#include "pagecache.h"
#include "pagedraw.h"
#include "pageview.h"
#include "quartz.h"
#include "window_shell.h"
#include "radevor.h"
#include "radevor_seams.h"
#include "vm.h"
#include "xrt.h"

wxRegion BackgroundRgn;
int32_t Missed_Paints = 0;
int32_t Pages_AfterFrame = 0, Pages_Owed = 0;

namespace {

const uint32_t Shadow = 0x808080;

// A page of the window holds the window's thread, and so the keys typed
// meanwhile, for at most this long; code stopped by it is not run again
// (the page shows what it drew, under the notice). Exports and prints keep
// the document's limit.
const int32_t kPaintTimeLimit = 1000;

// The document's limit for one page drawn in the window, the shorter one
// while it lives.
struct PaintClock {
  int32_t saved = PS_DocumentTimeLimit;
  PaintClock() {
    int32_t limit = saved >= 0 ? saved : PS_sysparam("DocumentTimeLimit", -1);
    if (!InPrinting && (limit <= 0 || limit > kPaintTimeLimit)) PS_DocumentTimeLimit = kPaintTimeLimit;
  }
  ~PaintClock() { PS_DocumentTimeLimit = saved; }
};

// With TILVEX_TRACE set, pages that held the window's thread long.
void trace_page(int32_t page, int32_t start) {
  static const bool on = getenv("TILVEX_TRACE") != nullptr;
  double ms = iclock_ms(iclock() - start);
  if (on && ms >= 50) fprintf(stderr, "radevor: page %d drawn in %.0f ms\n", (int)page + 1, ms);
}

double since_base_ms() { return iclock_ms(iclock() - Clock_Base); }

void stage(const char *what, int32_t page) {
  if (!Clock_Show) return;
  char text[80];
  snprintf(text, sizeof text, "%g ms (Page %d)", since_base_ms(), (int)page);
  KRVMessage(what, text, 3);
}

// Appends records moved by (dx, dy) while the list has room.
void append_display(const Display_Struct *from, int32_t n, int32_t dx, int32_t dy) {
  for (int32_t i = 0; i < n && Display && CurrDisp < DISPLAY_MAX; i++) {
    Display_Struct r = from[i];
    r.x0 += dx, r.x1 += dx, r.y0 += dy, r.y1 += dy;
    Display[CurrDisp++] = r;
  }
}

void append_stops(const StopPoint_Struct *from, int32_t n, int32_t dx, int32_t dy) {
  for (int32_t i = 0; i < n && StopPointsList && StopPointsCount < STOP_POINTS_MAX; i++) {
    StopPoint_Struct p = from[i];
    p.pos.x += dx;
    p.pos.y += dy;
    StopPointsList[StopPointsCount++] = p;
  }
}

template <typename T>
T *copy_of(const T *from, int32_t n, const char *tag) {
  if (n <= 0) return nullptr;
  T *to = static_cast<T *>(_xmalloc(sizeof(T) * (size_t)n, tag));
  if (to) memcpy(to, from, sizeof(T) * (size_t)n);
  return to;
}

// A run-end marker the interpreter left just past the last point counts.
void take_run_end(int32_t first) {
  if (StopPointsList && StopPointsCount > first && StopPointsCount < STOP_POINTS_MAX &&
      StopPointsList[StopPointsCount].code == STOP_END)
    StopPointsCount++;
}

// The engine makes the page when it is paused and the paint did not come
// from inside it. False when the page still does not exist: a file has
// no engine to make more.
bool typeset_page(int32_t page) {
  if (!dvi->engine) {
    if (page < dvi->pages) return true;
    KRVMessage("ERROR: Draw_Page - ", "dvibuf undefined", 5);
    return false;
  }
  if (Clock_Show) {
    char text[80];
    snprintf(text, sizeof text, "dvibuf - PageNo=%d, dvi->total_pages=%d", (int)page,
             (int)dvi->pages);
    KRVMessage("INFO: Draw_Page - ", text, 2);
  }
  if (page < dvi->pages) return true;
  if (DVINav_EngineState() == 0) {
    char text[80];
    snprintf(text, sizeof text, "dvi->total_pages=%d, suspended=%d", (int)dvi->pages, 0);
    KRVMessage("WARNING: Draw_Page - ", text, 4);
    return false;
  }
  int32_t start = iclock();
  stage("INFO: TeXing Starts at ", page);
  if (!TeXIsRunning) {
    DVISeams_Struct s = DVI_GetSeams();
    TeXIsRunning = 1;
    TeXRunCount = 0;
    int32_t pause[5] = {-1, -1, -1, page, -1000000};
    if (s.ContinueTeX) s.ContinueTeX(pause);
    TeXRunCount = 0;
    TeXIsRunning = 0;
    if (Edit_Shell.Sync_DVI) Edit_Shell.Sync_DVI(0);
  } else {
    KRVMessage("ERROR: ContinueTeX (OnPaint) is skipped because of processor is busy ...", "", 5);
  }
  if (page >= dvi->pages) return false;
  if (Clock_Show) {
    char text[80];
    snprintf(text, sizeof text, "%g ms (typesetted in %g ms)", since_base_ms(),
             iclock_ms(iclock() - start));
    KRVMessage("INFO: TeXing Ends at ", text, 3);
  }
  return true;
}

// How a page drawn into the cache waits for its page process: put off
// past a paint when slow, and drawn again after it with its box.
Walled_Wait CacheWait = WALLED_IN_PAINT;
struct OwedPage {
  const void *document;
  int32_t page, width, height;
};
std::vector<OwedPage> Owed;
bool render_into_cache(PageTarget &target, int32_t page, int32_t width, int32_t height, int32_t *index);

// The pages put off past their paint, drawn again into their cache
// entries where the box that says so may take the user's events; then
// shown. One drawn now (its box's events ran this) takes the rest after it.
void draw_owed() {
  if (In_Display_Paint > 0 || GC.driver) return;
  bool drawn = false;
  while (!Owed.empty()) {
    OwedPage o = Owed.front();
    Owed.erase(Owed.begin());
    if (o.document != dvi || !dvi) continue;
    int32_t i = Search_PageCache(o.page, o.width, o.height);
    // Its notice is not the page.
    if (i >= 0) PageCache[i].valid = 0;
    PageTarget none = {nullptr, nullptr};
    PaintClock clock;
    // No paint, and so no other page, runs under the box's events.
    In_Display_Paint++;
    CacheWait = WALLED_WITH_BOX;
    render_into_cache(none, o.page, o.width, o.height, &i);
    CacheWait = WALLED_IN_PAINT;
    In_Display_Paint--;
    drawn = true;
  }
  if (RaDEvor *v = RaDEvor_View(); v && drawn) v->Refresh(false);
}

// Memory a page process draws into, written here: its modification time
// set anew, so that the process that drew there last paints its paper
// whole again (it keeps only where its own page reached).
void written_here(const PageBitmap_Struct &memory) {
  static int64_t writes = 0;
  struct timespec times[2] = {{0, UTIME_OMIT}, {(time_t)++writes, 0}};
  if (memory.fd >= 0) futimens(memory.fd, times);
}

// The page drawn by the page process into `memory`, over which `bitmap`
// lies: its links into SubDisplay (CurrDisp), its stop points after
// `first` of StopPointsList; a page it did not draw gets the notice.
void walled_page(int32_t page, const PageBitmap_Struct &memory, DrawContext *bitmap, int32_t first,
                 Walled_Wait wait = WALLED_IN_PAINT) {
  PageDrawResult_Struct r;
  CurrDisp = 0;
  int32_t start = iclock();
  int drawn = Walled_Draw(page, memory, &r, wait);
  char text[80];
  snprintf(text, sizeof text, "Page %d in %d ms by the page process", (int)page, (int)iclock_ms(iclock() - start));
  message("AppPaint: ", text);
  if (drawn < 0) {
    Owed.push_back({dvi, page, memory.width, memory.height});
    if (RaDEvor *v = RaDEvor_View()) v->CallAfter([] { draw_owed(); });
  }
  if (drawn <= 0) {
    // Not what an earlier page left in a reused bitmap.
    uint32_t paper = iColor(7);
    Draw_ClearBitmap(bitmap, (paper & 255) / 255.0, (paper >> 8 & 255) / 255.0, (paper >> 16 & 255) / 255.0);
    Draw_PageNotice(bitmap, 0, 0, memory.width, memory.height,
                    drawn < 0 ? "This page is being drawn." : Walled_Notice(r));
    written_here(memory);
    return;
  }
  for (const std::array<int32_t, 8> &l : r.links) {
    if (CurrDisp >= DISPLAY_MAX) break;
    SubDisplay[CurrDisp++] = {l[0], l[1], l[2], l[3], l[4], l[5], l[6], (uint32_t)l[7]};
  }
  int32_t n = first;
  for (const StopPoint_Struct &p : r.stops) {
    if (!StopPointsList || n >= STOP_POINTS_MAX) break;
    StopPointsList[n++] = p;
  }
  StopPointsCount = n;
  if (StopPointsList) memset(&StopPointsList[n], 0, sizeof StopPointsList[n]);
}

// The page drawn by the page process into memory of its own, copied onto
// `to` at `at`, its stop points after `first` moved there; the notice
// there when no such memory could be had.
void walled_elsewhere(int32_t page, DrawContext *to, tagPOINT at, int32_t width, int32_t height, int32_t first) {
  PageBitmap_Struct memory;
  DrawContext *over =
      PageBitmap_Make(&memory, width, height) ? Draw_CreateBitmapAsIs(memory.pixels, width, height) : nullptr;
  if (over) {
    walled_page(page, memory, over, first);
    if (to) Draw_CopyBitmap(to, over, at.x, at.y);
    for (int32_t k = first; StopPointsList && k < StopPointsCount; k++) {
      StopPointsList[k].pos.x += at.x;
      StopPointsList[k].pos.y += at.y;
    }
  } else {
    PageDrawResult_Struct r;
    r.why = "no memory for a page of this size";
    Draw_PageNotice(to, at.x, at.y, width, height, Walled_Notice(r));
  }
  Draw_Destroy(over);
  PageBitmap_Free(&memory);
}

// The page into the entry's bitmap: drawn by the page process into the
// memory under it, else (a bitmap of its own) elsewhere and copied; here
// only where the program has no page process.
void draw_entry(PageTarget &target, PageCache_Struct &e, int32_t page) {
  if (!Walled_Pages()) {
    App_Paint(target, e.bitmap, page, nullptr);
    if (e.memory) written_here(*e.memory);
  } else if (e.memory)
    walled_page(page, *e.memory, e.bitmap, 0, CacheWait);
  else
    walled_elsewhere(page, e.bitmap, tagPOINT{0, 0}, e.width, e.height, 0);
}

// Renders the page into a cache entry; false when no entry could be had.
bool render_into_cache(PageTarget &target, int32_t page, int32_t width, int32_t height,
                       int32_t *index) {
  if (Show_Compat) Clear_PageCache("Draw_Page(Compat)", 0);
  int32_t i = Enter_PageCache(page, width, height);
  if (i < 0) {
    KRVMessage("ERROR: disabled page cahche - ", "unallocatable page cache bitmap", 5);
    return false;
  }
  PageCache_Struct &e = PageCache[i];
  PageCache_Renders++;
  e.print = DVI_PageFingerprint(dvi, page);
  e.offset = e.print ? dvi->page_offsets[page] : 0;
  uint32_t paper = iColor(7);
  // A bitmap just made is white already: painted once, not twice. The
  // page process paints its own.
  if (e.blank != paper && !(Walled_Pages() && e.memory))
    Draw_ClearBitmap(e.bitmap, (paper & 255) / 255.0, (paper >> 8 & 255) / 255.0,
                     (paper >> 16 & 255) / 255.0);
  e.blank = PAGECACHE_DRAWN;
  Display_Struct *display = Display;
  int32_t displays = CurrDisp;
  StopPoint_Struct *stops = StopPointsList;
  int32_t stop_count = StopPointsCount;
  Display = SubDisplay;
  CurrDisp = 0;
  StopPointsList = Bitmap_StopPoints;
  StopPointsCount = 0;
  memset(&Bitmap_StopPoints[0], 0, sizeof Bitmap_StopPoints[0]);
  draw_entry(target, e, page);
  if (StopPointsCount > 0) {
    take_run_end(0);
    stage("INFO: PostDrawing - Spell_StopPoints at ", page);
    if (RaDEvor_Variant.spelling) {
      RaDEvor_Seams.Spell_StopPoints(e.bitmap, 0, StopPointsCount);
      if (e.memory) written_here(*e.memory);
    }
    stage("INFO: PostDrawing - Add virtual Points at ", page);
    if (RaDEvor_Variant.virtual_points) {
      RaDEvor_Seams.Add_Virtual_Stop_Points(0);
      message("Added virtual points", "");
    }
  }
  stage("INFO: PostDrawing - Wrap Display parameters at ", page);
  // Nested paints are refused, so nothing moved the entry meanwhile.
  e.display = copy_of(SubDisplay, CurrDisp, "PageCache[i].Display");
  e.display_count = e.display ? CurrDisp : 0;
  e.stops = copy_of(Bitmap_StopPoints, StopPointsCount, "PageCache[i].SPList");
  e.stop_count = e.stops ? StopPointsCount : 0;
  Display = display;
  CurrDisp = displays;
  StopPointsList = stops;
  StopPointsCount = stop_count;
  *index = i;
  return true;
}

void fill_rect(DrawContext *ctx, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);

// The page drawn straight onto the window, on its page colour.
void render_direct(PageTarget &target, int32_t page, int32_t first, tagPOINT origin,
                   int32_t width, int32_t height) {
  message("WARNING: Draw immidiatelly to screen", "");
  QuickDraw = 0;
  if (InPrinting) {
    Missed_Paints++;
    return;
  }
  PageCache_Renders++;
  if (target.ctx) fill_rect(target.ctx, origin.x, origin.y, width, height, iColor(7));
  Display_Struct *display = Display;
  int32_t displays = CurrDisp;
  Display = SubDisplay;
  CurrDisp = 0;
  // The page process's records are the page's, moved here.
  tagPOINT moved = {0, 0};
  if (Walled_Pages()) {
    walled_elsewhere(page, target.ctx, origin, width, height, first);
    moved = origin;
  } else {
    App_Paint(target, nullptr, page, &origin);
  }
  int32_t records = CurrDisp;
  if (StopPointsCount > first) {
    take_run_end(first);
    if (RaDEvor_Variant.spelling) RaDEvor_Seams.Spell_StopPoints(target.ctx, first, StopPointsCount);
    if (RaDEvor_Variant.virtual_points) {
      message("*Add virtual points", "");
      RaDEvor_Seams.Add_Virtual_Stop_Points(first);
      message("*Added virtual points", "");
    }
  }
  Display = display;
  CurrDisp = displays;
  append_display(SubDisplay, records, moved.x, moved.y);
}

void fill_rect(DrawContext *ctx, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
  Draw_SetColor(ctx, (rgb & 255) / 255.0, (rgb >> 8 & 255) / 255.0, (rgb >> 16 & 255) / 255.0);
  Draw_NewPath(ctx);
  Draw_MoveTo(ctx, x, y);
  Draw_LineTo(ctx, x + w, y);
  Draw_LineTo(ctx, x + w, y + h);
  Draw_LineTo(ctx, x, y + h);
  Draw_ClosePath(ctx);
  Draw_Fill(ctx, 0);
}

void frame_and_shadow(DrawContext *ctx, tagPOINT origin, int32_t width, int32_t height) {
  int32_t x = origin.x - 1, y = origin.y - 1, w = width + 2, h = height + 2;
  int32_t s = dvinfo.shadow;
  if (ctx) {
    Draw_Save(ctx);
    Draw_SetAntialias(ctx, 0);
    Draw_SetLineWidth(ctx, 1);
    Draw_SetColor(ctx, 0, 0, 0);
    Draw_NewPath(ctx);
    Draw_MoveTo(ctx, x + 0.5, y + 0.5);
    Draw_LineTo(ctx, x + w - 0.5, y + 0.5);
    Draw_LineTo(ctx, x + w - 0.5, y + h - 0.5);
    Draw_LineTo(ctx, x + 0.5, y + h - 0.5);
    Draw_ClosePath(ctx);
    Draw_Stroke(ctx);
    fill_rect(ctx, x + s, y + h, w, s, Shadow);
    fill_rect(ctx, x + w, y + s, s, h, Shadow);
    Draw_Restore(ctx);
  }
  if (!BackgroundRgn.Subtract(wxRect(x, y, w, h)))
    KRVMessage("ERROR: ", "Can't subtract page body region ...", 4);
  if (!BackgroundRgn.Subtract(wxRect(x + s, y + h, w, s)) ||
      !BackgroundRgn.Subtract(wxRect(x + w, y + s, s, h)))
    KRVMessage("WARNING: ", "Can't subtract page shadow region ...", 3);
}

// A text-search hit on this page becomes the selection, once.
void select_found(int32_t page, int32_t first) {
  if (!dvi || FoundText.document != dvi || FoundText.page != page || !StopPointsList) return;
  int32_t start = -1, end = -1, passed = 0;
  for (int32_t i = first; i < StopPointsCount; i++) {
    uint16_t code = StopPointsList[i].code;
    if (code == STOP_END || code == STOP_ATOMIC) continue;
    if (start < 0 && passed == FoundText.start) start = i;
    passed++;
    if (passed == FoundText.end) {
      end = i + 1 < StopPointsCount ? i + 1 : i;
      break;
    }
  }
  if (start < 0 || end < 0) return;
  message("INFO: Set cursor at found position", "");
  auto place = [&](Caret_Struct &c, int32_t i) {
    const StopPoint_Struct &p = StopPointsList[i];
    c = {p.file, p.line, p.column, page, i - first, i};
  };
  Sel.active = 1;
  place(Sel.start, start);
  place(Sel.end, end);
  Cur = Sel.end;
  DVI_Update_Caret(end, 1);
  FoundText.document = nullptr;
}

}  // namespace

int wx_Draw_Page(PageTarget &target, int32_t width, int32_t height, int32_t page,
                 tagPOINT origin) {
  if (Clock_Show) message("Draw_Page for ", DisplayOutput ? "Display" : "PageDevice");
  if (!dvi || page < 0) return 0;
  if (RaDEvor_Variant.engine_pages) {
    if (!typeset_page(page)) return 0;
  } else if (page >= dvi->pages) {
    return 0;
  }
  // The page shown takes the document's paper; the layout follows it and
  // the view is painted again at that size.
  if (page == dvinfo.page && DVI_UsePaper(dvi, page)) {
    Clear_PageCache("paper", 0);
    DVIScrollUpdateBars(&dvinfo);
    if (RaDEvor *v = RaDEvor_View()) v->Refresh(false);
    // The size asked was the old paper's: drawn at that size the page
    // would be drawn again at once, and shown wrong until then.
    width = dvinfo.page_width;
    height = dvinfo.page_height;
  }
  int32_t first = StopPointsCount;
  if (DrawnPageCount < DRAWN_PAGES_MAX) {
    // clang-format off
    DrawnPage[DrawnPageCount++] = {page,           first, origin.x, origin.y, origin.x + width,
                                   origin.y + abs(height), PS_PageWidth, PS_PageHeight};
    // clang-format on
  }
  int64_t pixels = (int64_t)width * height;
  bool cached = Use_Display_Bitmap >= 1 && dvinfo.zoom <= 4.0f && pixels <= Use_Display_Bitmap;
  int32_t i = cached ? Search_PageCache(page, width, height) : -1;
  if (Pages_AfterFrame && target.dc && i < 0) {
    if (target.ctx) fill_rect(target.ctx, origin.x, origin.y, width, abs(height), iColor(7));
    frame_and_shadow(target.ctx, origin, width, abs(height));
    Pages_Owed = 1;
    return 1;
  }
  int32_t start = iclock();
  PaintClock clock;
  if (cached && i < 0) {
    if (InPrinting) {
      KRVMessage("WARNING: disabled page cahche - ", "Printing", 4);
      cached = false;
    } else {
      // A window's page that is slow is drawn again after the paint.
      CacheWait = target.dc && Walled_Pages() ? WALLED_PUT_OFF : WALLED_IN_PAINT;
      cached = render_into_cache(target, page, width, height, &i);
      CacheWait = WALLED_IN_PAINT;
    }
    if (cached) stage("INFO: PostDrawing - Copy bitmap to display at ", page);
  }
  if (cached) {
    const PageCache_Struct &e = PageCache[i];
    if (target.ctx) Draw_CopyBitmap(target.ctx, e.bitmap, origin.x, origin.y);
    stage("INFO: PostDrawing - Bitmap placed at ", page);
    append_display(e.display, e.display_count, origin.x, origin.y);
    append_stops(e.stops, e.stop_count, origin.x, origin.y);
  } else {
    render_direct(target, page, first, origin, width, abs(height));
  }
  trace_page(page, start);
  stage("INFO: PostDrawing - Page Frame Started at ", page);
  for (int32_t k = first > 0 ? first : 1; StopPointsList && k < StopPointsCount; k++)
    if (StopPointsList[k].height == 0) StopPointsList[k].height = StopPointsList[k - 1].height;
  frame_and_shadow(target.ctx, origin, width, abs(height));
  select_found(page, first);
  if (DrawnPageCount <= DRAWN_PAGES_MAX) DrawnPage[DrawnPageCount].first = StopPointsCount;
  stage("INFO: PostDrawing - Page Frame Ended at ", page);
  return 1;
}

int App_Paint(PageTarget &target, DrawContext *bitmap, int32_t page, tagPOINT *origin) {
  int32_t start = iclock();
  stage("INFO: Drawing (App_Paint) starts at ", page);
  if (GC.driver) {
    const char *name = DriverName(GC.driver);
    message("WARNING: App_Paint locked (nested painting) by driver ", name ? name : "UNKNOWN");
    message("INFO: It was setup for device ", GC.driver->device ? GC.driver->device : "");
    message("INFO: Output - ", GC.driver->context ? "GC.Dev->hDC != NULL" : "GC.Dev->hDC == NULL");
    Missed_Paints++;
    return 0;
  }
  if (bitmap) {
    Use_Image_Cache++;
    int w = 0, h = 0;
    Draw_Pixels(bitmap, &w, &h, nullptr);
    int32_t box[4] = {0, 0, w, h};
    memcpy(Image_Cache_Valid_Rect, box, sizeof box);
    char text[96];
    snprintf(text, sizeof text, "x=%d, y=%d, w=%d, h=%d <- dc.GetSize", 0, 0, w, h);
    message("INFO: Image_Cache_Valid_Rect - ", text);
  }
  void *device = bitmap ? Quartz_Surface(bitmap) : (target.dc ? static_cast<void *>(target.dc) : Quartz_Surface(target.ctx));
  GC.driver = FindDisplayDevice(device);
  if (!GC.driver)
    message("ERROR: Not found Display Device", "");
  else
    App_PageOut(page, dvinfo.zoom, origin);
  if (bitmap) Use_Image_Cache--;
  GC_Clear();
  if (Clock_Show) {
    char text[80];
    snprintf(text, sizeof text, "%g ms (drawed in %g ms)", since_base_ms(),
             iclock_ms(iclock() - start));
    KRVMessage("INFO: Drawing (App_Paint) Ends at ", text, 3);
  }
  return 1;
}

void App_PageOut(int32_t page, float zoom, tagPOINT *origin) {
  int32_t start = iclock();
  int32_t saved_page = Paint_Page, saved_interruptable = Interruptable;
  float saved_zoom = Paint_Zoom;
  Paint_Page = page;
  Paint_Zoom = zoom;
  Interruptable = origin ? 0 : 1;
  // Exports and prints give each page its own paper.
  if (InPrinting && dvi) DVI_UsePaper(dvi, page);
  if (GC.driver && GC.driver->BeginPage) GC.driver->BeginPage(page, zoom, origin);
  if (dvi) {
    if (dvi->engine && dvi->engine->mag != dvi->mag) {
      dvi->mag = dvi->engine->mag;
      dvi->magnification = (float)(dvi->mag / 1000.0);
    }
    double r = 4736.28672 / ((double)Current_Mag * Paint_Zoom * dvi->magnification);
    int32_t div = isfinite(r) && r >= 1 && r < 2147483647.0 ? (int32_t)r : 0;
    CurrDisp = 0;
    if (StopPointsList && StopPointsCount >= 0 && StopPointsCount <= STOP_POINTS_MAX)
      StopPointsList[StopPointsCount].column = -1;
    SRC_Type = 0;
    SRC_File = 0;
    SRC_Col = -1;
    SRC_Line = -1;
    SRC_Inc = 1;
    // The caller's stacks come back whole: a paint can run inside an
    // operator that still holds its operands.
    std::vector<PSOBJ_Struct> operands(PS_VStack, PS_VStack + PS_VSP);
    int32_t dicts = PS_Dict_Stack_Size;
    PS_Dict_Struct *dict_stack[PS_DICTSTACK_MAX];
    memcpy(dict_stack, PS_Dict_Stack, sizeof dict_stack);
    Reset_GPS(nullptr, iColor(1), iColor(7));
    if (PageDeviceDict && GC.driver) {
      PSOBJ_Struct name = PS_MakeName(PS_LookUp_Name(GC.driver->device ? GC.driver->device : "", 0), 0);
      int32_t global = VM_Global;
      VM_Global = 1;
      PS_def(PageDeviceDict, PS_LookUp_Name("OutputDevice", 0), &name);
      PS_def(PageDeviceDict, PS_LookUp_Name("PageDeviceName", 0), &name);
      VM_Global = global;
      GC.page_device = PageDeviceDict;
    }
    int32_t offset = page >= 0 && page < dvi->pages && dvi->page_offsets ? dvi->page_offsets[page] : -1;
    if (offset > 0 && div > 0) {
      // The margins are true lengths, as dvips takes its inch: the
      // document's magnification, inside div, must not grow them.
      double m = dvi->magnification > 0 ? dvi->magnification : 1;
      dvi_draw_page(dvi, page, (int32_t)(LeftMarging / m), (int32_t)(TopMarging / m), div, div);
    } else {
      DVI_PageFault(dvi, page, PS_MakeBool(offset == 0));
    }
    memcpy(PS_Dict_Stack, dict_stack, sizeof dict_stack);
    PS_Dict_Stack_Size = dicts;
    PS_ForgetLookups();
    PS_VSP = 0;
    for (const PSOBJ_Struct &o : operands) PS_VStack[PS_VSP++] = o;
  }
  if (GC.driver && GC.driver->EndPage) GC.driver->EndPage();
  Paint_Page = saved_page;
  Interruptable = saved_interruptable;
  Paint_Zoom = saved_zoom;
  char text[64];
  snprintf(text, sizeof text, "Page %d in %d ms", (int)page, (int)iclock_ms(iclock() - start));
  message("AppPaint: ", text);
}

void GC_Clear(void) {
  GC.driver = nullptr;
  for (int32_t i = PS_GSP; PS_GStack && i >= 0; i--)
    if (PS_GStack[i].driver) {
      message("WARNING: resets(Dev=NULL) saved gstate at end of App_Paint", "");
      PS_GStack[i].driver = nullptr;
    }
}
