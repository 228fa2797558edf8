// The page-fault notice's pale box on a page the cache holds: how many of
// its pixels the page's bitmap shows.
#ifndef PAGE_NOTICE_H
#define PAGE_NOTICE_H

#include <stdint.h>
#include <string.h>

#include "draw.h"
#include "pagecache.h"

inline long PageNotice_Pixels(const void *document, int32_t page) {
  long pale = 0;
  for (int32_t i = 0; i < PageCount; i++) {
    const PageCache_Struct &e = PageCache[i];
    if (!e.valid || e.page != page || e.document != document) continue;
    int w = 0, h = 0, stride = 0;
    const uint8_t *px = Draw_Pixels(e.bitmap, &w, &h, &stride);
    for (int y = 0; px && y < h; y++)
      for (int x = 0; x < w; x++) {
        uint32_t c;
        memcpy(&c, px + (size_t)y * stride + 4 * (size_t)x, 4);
        pale += (c >> 16 & 255) >= 250 && (c >> 8 & 255) >= 245 && (c & 255) <= 235;
      }
  }
  return pale;
}

#endif
