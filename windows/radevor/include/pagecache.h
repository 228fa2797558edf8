/* The page cache: a most-recently-used list of rendered page bitmaps with
 * the stop points and display records each page left, kept so that a
 * repaint or a scroll copies a page instead of interpreting it again. The
 * cache owns every bitmap and list of its entries; the entries live for
 * the process. Main thread only. */
#ifndef PAGECACHE_H
#define PAGECACHE_H

#include <stdint.h>

#include "page_seams.h"

struct DrawContext;
struct PageBitmap_Struct;

/* An entry. Saved stop points and display records hold coordinates
 * relative to the bitmap's top-left corner. */
struct PageCache_Struct {
  int32_t valid; /* 0: invalidated, bitmap and size kept for reuse;
                      PAGECACHE_RECHECK: good while the page's fingerprint is */
  int32_t page;
  int32_t width, height;
  DrawContext *bitmap;
  int32_t display_count;
  Display_Struct *display; /* "PageCache[i].Display" */
  int32_t stop_count;
  StopPoint_Struct *stops;   /* "PageCache[i].SPList" */
  const void *document;      /* whose page: another document's never answers */
  uint32_t blank;            /* the one colour (0xBBGGRR) every pixel still has,
                               PAGECACHE_DRAWN once drawn on */
  uint64_t print;            /* DVI_PageFingerprint of the page drawn, 0 unknown */
  int32_t offset;            /* the page's DVI position then */
  PageBitmap_Struct *memory; /* the memory under the bitmap a page process
                                draws into; null for a bitmap of its own */
};

#define PAGECACHE_RECHECK 2

#define PAGECACHE_DRAWN 0xFFFFFFFFu

/* At most 31 entries; index 0 is the least recently used. */
#define PAGECACHE_MAX 31
extern PageCache_Struct PageCache[PAGECACHE_MAX + 1];
extern int32_t PageCount;

/* A valid entry of that page and exactly that size, made the most recent
 * (PageCount - 1); -1 when there is none. */
int32_t Search_PageCache(int32_t page, int32_t width, int32_t height);
/* An entry with a bitmap of that size for the page, valid and most
 * recent: an invalid one of that size reused (its lists released), else a
 * new bitmap (white; unpainted over memory the page process paints)
 * within the budget of 4 x Use_Display_Bitmap pixels, older entries
 * evicted first. -1 when no bitmap could be had. */
int32_t Enter_PageCache(int32_t page, int32_t width, int32_t height);
/* Frees an entry's bitmap and lists; its counts, flags and place stay. */
void Free_PageCache_Entry(int32_t index);
/* Removes the oldest invalid entry, else the oldest: 1, or 0 when empty. */
int Squize_PageCache(void);
/* Invalidates the pages from `first` on (all below 1); frees nothing. The
 * reason only names the caller. */
void Clear_PageCache(const char *reason, int32_t first);
/* The pages from `first` on hold only while their fingerprint stays (the
 * engine made them again; fonts and headers kept); others as
 * Clear_PageCache. Search_PageCache checks them. */
void Recheck_PageCache(int32_t first);
/* Pages the window had interpreted, into the cache or straight onto it,
 * since the program started. */
extern int64_t PageCache_Renders;
/* The pixels of every entry's bitmap together. */
int64_t PageCache_Pixels(void);

/* Makes a bitmap for an entry, white, over memory a page process can draw
 * into (*memory, the entry's from then on), else one of its own; a test
 * seam, not a user feature, to see allocations fail. */
extern DrawContext *(*PageCache_NewBitmap)(int width, int height, PageBitmap_Struct **memory);
DrawContext *PageCache_SharedBitmap(int width, int height, PageBitmap_Struct **memory);

#endif
