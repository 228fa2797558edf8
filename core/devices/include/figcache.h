/* The rendered-figure cache: the pixels of each figure a page draws from
 * a graphics file, kept per place and size so that a repaint copies them
 * back instead of running the figure again. The index is one block of the
 * process's own memory, most recently used entry first; the images are the
 * current driver's (GetCacheImage makes them, FreeCacheImage releases them
 * when their entries leave). Main thread only. */
#ifndef FIGCACHE_H
#define FIGCACHE_H

#include <stddef.h>
#include <stdint.h>

#include "exec.h"
#include "psdriver.h"

/* An entry of the index, followed by its names: the file name (backslashes
 * turned into slashes), a zero, the key, a zero. The file's size and its
 * time to the nanosecond tell a changed figure from the one cached. */
struct IMAGECACHEINDEX {
  int16_t length;     /* bytes of the whole entry, names included */
  int16_t number;     /* the smallest number no other entry has */
  uint32_t draw_time; /* milliseconds of processor time */
  int64_t file_size;  /* -1: the file could not be examined */
  int64_t file_sec;
  int32_t file_nsec;
  int32_t width, height;
  tagPOINT corners[4]; /* pixels, relative to the smallest x and y */
  void *image;         /* the driver's image, or null */
  char names[8];       /* the names run on past the record */
};
#define IMAGECACHE_HEADER ((int32_t)offsetof(IMAGECACHEINDEX, names))
/* Entries whose names would not fit the 16-bit length are never made. */
#define IMAGECACHE_MAX_ENTRY 32767

/* The page view's switches: the cache works only while Use_Image_Cache is
 * nonzero, for figures inside Image_Cache_Valid_Rect (x0, y0, x1, y1,
 * pixels of the bitmap being painted). */
extern int32_t Use_Image_Cache;
extern int32_t Image_Cache_Valid_Rect[4];
extern int Imagecache_Disabled;
extern const char *const Imagecache_IndexName;

/* Restores a figure from the cache (0) or runs the procedure and caches
 * what it drew: 0 or the procedure's error code. */
int PS_exec2cache(const char *file, const char *key, float corners[8], PSOBJ_Struct procedure,
                  exec_Trace_Struct *trace);

/* 1 when the index exists (made on first use from the "memory" settings),
 * else 0. */
int Imagecache_Init(void);
/* The image of a matching, current entry (width, height and number copied
 * into the key), else null. `key` is a whole entry, names included. */
void *Imagecache_Lookup(IMAGECACHEINDEX *key);
/* Adds the entry at the front, evicting by the quotas; the index owns the
 * image from then on. Returns 0. */
int Imagecache_Enter(IMAGECACHEINDEX *entry, void *image);

/* Fills `entry` (at least IMAGECACHE_HEADER + names bytes) for a figure:
 * its length, size, corners and names. 0 when the names do not fit. */
int Imagecache_MakeKey(IMAGECACHEINDEX *entry, int32_t size, const char *file, const char *key,
                       const tagPOINT corners[4], int32_t width, int32_t height);
/* The cost of an entry in the size quota, in bytes. */
int64_t Imagecache_Cost(const IMAGECACHEINDEX *entry);

/* The index's settings and contents, for tests. */
struct ImagecacheState_Struct {
  int32_t capacity, used, max_entries;
  int64_t max_size;
  int32_t count;
};
ImagecacheState_Struct Imagecache_State(void);
/* The numbers of the entries, front first; at most `max`. Answers the count. */
int Imagecache_Numbers(int32_t *numbers, int max);
/* Drops the index and its images and reads the settings again at next use
 * (a test seam, not a user feature). */
void Imagecache_Reset(void);

/* Installs PS_exec2cache as the page operators' answer and the screen
 * driver's three cache slots; idempotent. */
void Figcache_Install(void);

#endif
