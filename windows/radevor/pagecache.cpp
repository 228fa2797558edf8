// The page cache's entries: lookup, reuse, entry within the pixel budget,
// eviction and invalidation. A failed bitmap evicts the oldest entry and
// tries again; nothing is left half-entered.
#include "pagecache.h"

#include <stdio.h>

#include "draw.h"
#include "dvi.h"
#include "pageclient.h"
#include "pagedraw.h"
#include "pageview.h"
#include "xrt.h"

PageCache_Struct PageCache[PAGECACHE_MAX + 1];
int32_t PageCount = 0;
int64_t PageCache_Renders = 0;
DrawContext *(*PageCache_NewBitmap)(int width, int height, PageBitmap_Struct **memory) = PageCache_SharedBitmap;

DrawContext *PageCache_SharedBitmap(int width, int height, PageBitmap_Struct **memory) {
  *memory = nullptr;
  PageBitmap_Struct *b = new PageBitmap_Struct;
  // Where the page process paints every pixel, not white first nor faulted
  // in here.
  bool walled = Walled_Pages();
  DrawContext *ctx = !PageBitmap_Make(b, width, height) ? nullptr
                     : walled                           ? Draw_CreateBitmapAsIs(b->pixels, width, height)
                                                        : Draw_CreateBitmapOver(b->pixels, width, height, 1, 1, 1);
  if (ctx) {
    *memory = b;
    return ctx;
  }
  PageBitmap_Free(b);
  delete b;
  // Too large to share: the page is drawn elsewhere and copied.
  return Draw_CreateBitmap(width, height);
}

namespace {

int64_t pixels(const PageCache_Struct &e) { return (int64_t)e.width * e.height; }

// Moves entry i to the most recent end; its new index.
int32_t make_newest(int32_t i) {
  PageCache_Struct moved = PageCache[i];
  for (int32_t k = i; k + 1 < PageCount; k++) PageCache[k] = PageCache[k + 1];
  PageCache[PageCount - 1] = moved;
  return PageCount - 1;
}

void release_lists(PageCache_Struct &e) {
  if (e.display) _xfree(e.display, "PageCache[i].Display");
  if (e.stops) _xfree(e.stops, "PageCache[i].SPList");
  e.display = nullptr;
  e.stops = nullptr;
  e.display_count = e.stop_count = 0;
}

// A bitmap of that size taken from an entry about to go, for the next
// entry: a fresh page-sized bitmap costs its pages from the system again,
// several times the drawing at zoom 2.
DrawContext *Spare = nullptr;
PageBitmap_Struct *SpareMemory = nullptr;

void free_or_keep(int32_t i, int32_t width, int32_t height) {
  PageCache_Struct &e = PageCache[i];
  if (!Spare && e.bitmap && e.width == width && e.height == height) {
    Spare = e.bitmap;
    SpareMemory = e.memory;
    e.bitmap = nullptr;
    e.memory = nullptr;
  }
  Free_PageCache_Entry(i);
}

// Drops entry i: freed (its bitmap kept as the spare when of that size),
// later ones moved down.
void remove_entry(int32_t i, int32_t width = 0, int32_t height = 0) {
  free_or_keep(i, width, height);
  for (int32_t k = i; k + 1 < PageCount; k++) PageCache[k] = PageCache[k + 1];
  PageCount--;
  PageCache[PageCount] = PageCache_Struct{};
}

void info(const char *head, int32_t w, int32_t h, int64_t total, const char *more = "") {
  char text[120];
  snprintf(text, sizeof text, "%d x %d = %lld%s", (int)w, (int)h, (long long)total, more);
  message(head, text);
}

}  // namespace

namespace {

// Whether an entry the engine made again byte for byte still holds. Its
// records (links, anchors, source marks) name DVI positions: a page with
// any that moved is drawn again.
bool still_holds(const PageCache_Struct &e) {
  if (!e.print || !dvi || !dvi->page_offsets || DVI_PageFingerprint(dvi, e.page) != e.print) return false;
  return dvi->page_offsets[e.page] == e.offset || e.display_count == 0;
}

}  // namespace

int32_t Search_PageCache(int32_t page, int32_t width, int32_t height) {
  for (int32_t i = PageCount - 1; i >= 0; i--) {
    PageCache_Struct &e = PageCache[i];
    if (!e.valid || e.page != page || e.width != width || e.height != height || e.document != dvi)
      continue;
    if (e.valid == PAGECACHE_RECHECK) {
      e.valid = still_holds(e) ? 1 : 0;
      if (!e.valid) continue;
    }
    return make_newest(i);
  }
  return -1;
}

void Free_PageCache_Entry(int32_t index) {
  if (index < 0 || index > PAGECACHE_MAX) return;
  PageCache_Struct &e = PageCache[index];
  Draw_Destroy(e.bitmap);
  e.bitmap = nullptr;
  // The memory outlives the bitmap drawn over it.
  if (e.memory) PageBitmap_Free(e.memory);
  delete e.memory;
  e.memory = nullptr;
  if (e.display) _xfree(e.display, "PageCache[i].Display");
  if (e.stops) _xfree(e.stops, "PageCache[i].SPList");
  e.display = nullptr;
  e.stops = nullptr;
}

namespace {
int squeeze(int32_t width, int32_t height) {
  message("INFO: Page Cache squizing ...", PageCount ? "GOING" : "FAILING");
  if (PageCount <= 0) return 0;
  int32_t victim = 0;
  for (int32_t i = 0; i < PageCount; i++)
    if (!PageCache[i].valid) {
      victim = i;
      break;
    }
  remove_entry(victim, width, height);
  return 1;
}
}  // namespace

int Squize_PageCache(void) { return squeeze(0, 0); }

int32_t Enter_PageCache(int32_t page, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return -1;
  for (int32_t i = PageCount - 1; i >= 0; i--) {
    PageCache_Struct &e = PageCache[i];
    if (e.valid || e.width != width || e.height != height || !e.bitmap) continue;
    int32_t n = make_newest(i);
    PageCache[n].valid = 1;
    PageCache[n].page = page;
    PageCache[n].document = dvi;
    PageCache[n].print = 0;
    PageCache[n].offset = 0;
    release_lists(PageCache[n]);
    return n;
  }
  int64_t need = (int64_t)width * height, limit = 4 * (int64_t)Use_Display_Bitmap;
  bool freed = false;
  if (PageCount > 0) {
    // The newest entries that fit beside the new bitmap stay.
    int64_t total = need;
    int32_t keep_from = PageCount;
    while (keep_from > 0 && total + pixels(PageCache[keep_from - 1]) <= limit)
      total += pixels(PageCache[--keep_from]);
    if (keep_from > 0) {
      for (int32_t i = 0; i < keep_from; i++) free_or_keep(i, width, height);
      for (int32_t i = keep_from; i < PageCount; i++) PageCache[i - keep_from] = PageCache[i];
      for (int32_t i = PageCount - keep_from; i < PageCount; i++) PageCache[i] = PageCache_Struct{};
      PageCount -= keep_from;
      freed = true;
    }
  }
  if (!freed && PageCount + 1 > PAGECACHE_MAX) squeeze(width, height);
  for (;;) {
    PageBitmap_Struct *memory = SpareMemory;
    DrawContext *bitmap = Spare ? Spare : PageCache_NewBitmap(width, height, &memory);
    // Fresh memory for the page process holds no paper yet.
    uint32_t blank = Spare || (memory && Walled_Pages()) ? PAGECACHE_DRAWN : 0xFFFFFF;
    Spare = nullptr;
    SpareMemory = nullptr;
    if (bitmap) {
      PageCache[PageCount] = {1, page, width, height, bitmap, 0, nullptr, 0, nullptr, dvi, blank, 0, 0, memory};
      info("INFO: Cretaed bitmap: ", width, height, need);
      return PageCount++;
    }
    info("WARNING: Can't allocate page cache bitmap: ", width, height, need);
    if (PageCount <= 0 || !Squize_PageCache()) return -1;
  }
}

void Clear_PageCache(const char *, int32_t first) {
  for (int32_t i = 0; i < PageCount; i++)
    if (first < 1 || PageCache[i].page >= first) PageCache[i].valid = 0;
}

void Recheck_PageCache(int32_t first) {
  if (first < 1) {
    Clear_PageCache("Recheck", 0);
    return;
  }
  for (int32_t i = 0; i < PageCount; i++) {
    PageCache_Struct &e = PageCache[i];
    if (e.page >= first && e.valid) e.valid = e.print ? PAGECACHE_RECHECK : 0;
  }
}

int64_t PageCache_Pixels(void) {
  int64_t total = 0;
  for (int32_t i = 0; i < PageCount; i++)
    if (PageCache[i].bitmap) total += pixels(PageCache[i]);
  return total;
}
