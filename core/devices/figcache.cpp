// The rendered-figure cache: the index of cached figures (one block, most
// recently used first, evicted by count and by a size quota) and
// PS_exec2cache, which restores a figure from it or runs the figure and
// caches what it drew.
#include "figcache.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <new>
#include <vector>

#include "findel.h"
#include "figcache_internal.h"
#include "findel_config.h"
#include "gstate.h"
#include "page_seams.h"
#include "xrt.h"

// Keeps the pixels of drawn figures behind one packed block of variable-length entries, walked by
// adding each entry's length to its offset. PS_exec2cache builds a key with Imagecache_MakeKey and
// asks Imagecache_Lookup; on a miss it runs the procedure and hands the driver's image to
// Imagecache_Enter. Position in the block stands for age: hits and new entries go to the front, so
// eviction cuts off the tail. Entries move on both paths, so a pointer into the block is good only
// until the next change. Images are released through whichever driver GC holds at that moment.
int32_t Use_Image_Cache = 0;
int32_t Image_Cache_Valid_Rect[4] = {0, 0, 0, 0};
int Imagecache_Disabled = 0;
const char *const Imagecache_IndexName = "Tilvex Image Cache Pool";

namespace {

// Bytes 0 to used - 1 of the area hold the entries back to back, without gaps; every walk relies
// on used being the exact sum of their lengths.
struct Imagecache_Struct {
  int32_t capacity;  // bytes of the entry area
  int32_t used;
  int32_t max_entries;
  int64_t max_size;  // quota for the cost of all entries
  char directory[260];
  uint8_t *area;  // 8-byte aligned; entries' lengths are multiples of 8
};

Imagecache_Struct *Imagecache = nullptr;

const int32_t kDefaultCapacity = 32768, kDefaultFiles = 128;
// In bytes: 64 MiB by default, held between 1 MiB and 1 GiB.
const int64_t kDefaultSize = 0x4000000, kMinSize = 1 << 20, kMaxSize = 1 << 30;

// A "memory" setting as a decimal number, clamped; `fallback` when absent.
int64_t setting(const char *key, int64_t low, int64_t high, int64_t fallback) {
  const char *v = KRVValue("memory", key);
  if (!v) return fallback;
  // Text that is not a number reads as 0 and so becomes the low bound, not the fallback: "abc" for
  // MaxImageCacheFiles gives 8, not 128.
  long long n = strtoll(v, nullptr, 10);
  return n < low ? low : (n > high ? high : n);
}

// The cast is sound because malloc aligns the area and each length is a multiple of 8, so the
// 64-bit and pointer members of every entry stay aligned.
IMAGECACHEINDEX *entry_at(int32_t offset) {
  return reinterpret_cast<IMAGECACHEINDEX *>(Imagecache->area + offset);
}

const char *file_of(const IMAGECACHEINDEX *e) {
  return reinterpret_cast<const char *>(e) + IMAGECACHE_HEADER;
}
const char *key_of(const IMAGECACHEINDEX *e) { return file_of(e) + strlen(file_of(e)) + 1; }

// The file's size and time to the nanosecond: false when it cannot be
// examined.
bool file_stamp(const char *file, int64_t *size, int64_t *sec, int32_t *nsec) {
  struct stat st;
  if (stat(file, &st) != 0) return false;
  *size = st.st_size;
  *sec = st.st_mtim.tv_sec;
  *nsec = (int32_t)st.st_mtim.tv_nsec;
  return true;
}

void free_image(void *image) {
  PSDriver_Struct *d = GC.driver;
  if (image && d && d->FreeCacheImage) d->FreeCacheImage(image);
}

void enter_message(const char *text) { message("INFO: Imagecache_Enter ", text); }

uint32_t ms_since(clock_t start) {
  return (uint32_t)((clock() - start) * 1000.0 / CLOCKS_PER_SEC);
}

// Allows one pixel of difference on each axis, as a corner at 100 may round to 99 or 101 when the
// figure is drawn elsewhere. The subtraction is done in 64 bits so that distant corners cannot
// overflow.
bool near(const tagPOINT &a, const tagPOINT &b) {
  return llabs((long long)a.x - b.x) <= 1 && llabs((long long)a.y - b.y) <= 1;
}

}  // namespace

int Imagecache_Init(void) {
  if (Imagecache) return 1;
  if (Imagecache_Disabled) return 0;
  int32_t capacity = (int32_t)setting("MaxImageCacheIndex", 8192, 65536, kDefaultCapacity);
  Imagecache_Struct *ic = new (std::nothrow) Imagecache_Struct{};
  uint8_t *area = ic ? static_cast<uint8_t *>(malloc((size_t)capacity)) : nullptr;
  if (!area) {
    delete ic;
    message("ERROR: Can't allocate Image Cache Index: ", Imagecache_IndexName);
    // A failed allocation is remembered, so later calls return 0 at once instead of trying again;
    // Imagecache_Reset clears the flag.
    Imagecache_Disabled = 1;
    return 0;
  }
  message("CACHE: Image cache is allocated in private memory ", "(New)");
  message("INFO: Initialize Image Cache Index: ", Imagecache_IndexName);
  ic->capacity = capacity;
  ic->used = 0;
  ic->max_entries = (int32_t)setting("MaxImageCacheFiles", 8, 1024, kDefaultFiles);
  // Taken in bytes, within a sane range.
  ic->max_size = setting("MaxImageCacheSize", kMinSize, kMaxSize, kDefaultSize);
  ic->area = area;
  Imagecache = ic;
  return 1;
}

int Imagecache_MakeKey(IMAGECACHEINDEX *e, int32_t size, const char *file, const char *key,
                       const tagPOINT corners[4], int32_t width, int32_t height) {
  size_t f = strlen(file), k = strlen(key);
  // Header, both names and their two zeros, rounded up to a multiple of 8: with an 80-byte header
  // and names of 7 and 5 characters, 94 becomes 96.
  size_t length = ((size_t)IMAGECACHE_HEADER + f + k + 2 + 7) & ~(size_t)7;
  if (length > IMAGECACHE_MAX_ENTRY || (int32_t)length > size) return 0;
  // Clearing the whole length also supplies the zero after each name, which the copies below do
  // not write.
  memset(e, 0, length);
  e->length = (int16_t)length;
  e->width = width;
  e->height = height;
  for (int i = 0; i < 4; i++) e->corners[i] = corners[i];
  // The names run on past the record, within `length`.
  char *names = reinterpret_cast<char *>(e) + IMAGECACHE_HEADER;
  for (size_t i = 0; i < f; i++) names[i] = file[i] == '\\' ? '/' : file[i];
  memcpy(names + f + 1, key, k);
  return 1;
}

int64_t Imagecache_Cost(const IMAGECACHEINDEX *e) {
  // Counts three bytes a pixel with each row padded to a multiple of 4: a width of 101 needs 303
  // bytes and is charged 304. The cast keeps the product in 64 bits.
  return e->length + 4 * ((3 * (int64_t)e->width + 3) / 4) * e->height + 60;
}

void *Imagecache_Lookup(IMAGECACHEINDEX *key) {
  if (!Imagecache_Init() || Imagecache->used < 1) return nullptr;
  Imagecache_Struct &ic = *Imagecache;
  int32_t at = 0;
  IMAGECACHEINDEX *e = nullptr;
  for (; at < ic.used; at += entry_at(at)->length) {
    IMAGECACHEINDEX *c = entry_at(at);
    // Names are compared exactly: fig.eps and Fig.eps are two figures.
    if (c->length == key->length && strcmp(file_of(c), file_of(key)) == 0 &&
        strcmp(key_of(c), key_of(key)) == 0 && near(c->corners[0], key->corners[0]) &&
        near(c->corners[1], key->corners[1]) && near(c->corners[2], key->corners[2]) &&
        near(c->corners[3], key->corners[3])) {
      e = c;
      break;
    }
  }
  if (!e) return nullptr;
  // A match may be a pixel off, so the key takes the size stored with the image.
  key->width = e->width;
  key->height = e->height;
  key->number = e->number;
  int64_t size, sec;
  int32_t nsec;
  // Read before anything moves, since the moves below overwrite the bytes that e points at.
  int32_t length = e->length;
  // The file must be examinable now as well, so an entry stored with size -1 cannot pass and is
  // dropped here.
  if (file_stamp(file_of(e), &size, &sec, &nsec) && e->file_size == size && e->file_sec == sec &&
      e->file_nsec == nsec) {
    if (at > 0) {
      // Rotates the entry to the front. For 96 bytes at offset 200, bytes 0 to 199 shift to 96 to
      // 295, over the entry's old place, hence the copy taken first.
      std::vector<uint8_t> moved(ic.area + at, ic.area + at + length);
      memmove(ic.area + length, ic.area, (size_t)at);
      memcpy(ic.area, moved.data(), (size_t)length);
    }
    // e now points into the shifted entries, so the image is read from offset 0.
    return entry_at(0)->image;
  }
  // The name and the image are both read from the entry, so they are used before the gap is closed
  // over it.
  message("Updating out of date Cache for file: ", file_of(e));
  free_image(e->image);
  memmove(ic.area + at, ic.area + at + length, (size_t)(ic.used - at - length));
  ic.used -= length;
  return nullptr;
}

int Imagecache_Enter(IMAGECACHEINDEX *entry, void *image) {
  if (!Imagecache_Init()) {
    free_image(image);
    return 0;
  }
  Imagecache_Struct &ic = *Imagecache;
  enter_message("Scans cache");
  // The new entry's cost is counted first, so the quota holds with it included.
  int64_t total = Imagecache_Cost(entry);
  int32_t cut = -1, count = 0;
  for (int32_t at = 0; at < ic.used; at += entry_at(at)->length) {
    total += Imagecache_Cost(entry_at(at));
    // Cuts at the entry that reaches a limit and drops everything behind it, even small entries.
    // With a limit of 128, the 128th old entry goes and 127 stay, leaving room for the new one.
    if (++count >= ic.max_entries || total >= ic.max_size) {
      cut = at;
      break;
    }
  }
  enter_message("End Scan.");
  if (cut >= 0) {
    int32_t end = ic.used;
    ic.used = cut;
    enter_message("remove cache elements out of quotas");
    // Lowering used leaves the bytes in place, so the cut entries can still be walked up to the
    // old end.
    for (int32_t at = cut; at < end; at += entry_at(at)->length) free_image(entry_at(at)->image);
  }
  enter_message("Search free ID.");
  // Fewer than max_entries entries survive the cut, so a free number is always found. With 0, 1
  // and 3 taken the new entry gets 2; numbers of evicted entries are used again.
  std::vector<bool> taken((size_t)ic.max_entries + 1, false);
  for (int32_t at = 0; at < ic.used; at += entry_at(at)->length) {
    int16_t n = entry_at(at)->number;
    if (n >= 0 && (size_t)n < taken.size()) taken[(size_t)n] = true;
  }
  int16_t number = 0;
  while ((size_t)number < taken.size() && taken[(size_t)number]) number++;
  entry->number = number;
  char label[300];
  snprintf(label, sizeof label, "%s\\image%d.bmp", ic.directory, number);
  enter_message(label);
  if (!file_stamp(file_of(entry), &entry->file_size, &entry->file_sec, &entry->file_nsec)) {
    entry->file_size = -1;
    entry->file_sec = 0;
    entry->file_nsec = 0;
  }
  entry->image = image;
  enter_message("Adding Entry.");
  // The quotas do not count index bytes, so long names can fill the block before either limit is
  // reached. The new image is then released, because no entry will hold it.
  if (ic.used + entry->length >= ic.capacity) {
    message("INFO: Imagecache_Enter ERROR: Image cache index full (internal error) at adding ",
            label);
    free_image(image);
    return 0;
  }
  // The old entries shift back first; copying the new one in before that would overwrite the front
  // entry.
  memmove(ic.area + entry->length, ic.area, (size_t)ic.used);
  memcpy(ic.area, entry, (size_t)entry->length);
  ic.used += entry->length;
  return 0;
}

ImagecacheState_Struct Imagecache_State(void) {
  ImagecacheState_Struct s{};
  // Without an index all fields are zero; asking does not create one.
  if (!Imagecache) return s;
  s.capacity = Imagecache->capacity;
  s.used = Imagecache->used;
  s.max_entries = Imagecache->max_entries;
  s.max_size = Imagecache->max_size;
  for (int32_t at = 0; at < Imagecache->used; at += entry_at(at)->length) s.count++;
  return s;
}

int Imagecache_Numbers(int32_t *numbers, int max) {
  int n = 0;
  for (int32_t at = 0; Imagecache && at < Imagecache->used; at += entry_at(at)->length, n++)
    if (n < max) numbers[n] = entry_at(at)->number;
  // Counts every entry, so the result can exceed max while only max numbers are written.
  return n;
}

void Imagecache_Reset(void) {
  if (Imagecache) {
    // The image pointers live in the area, so the images are released before it is freed.
    for (int32_t at = 0; at < Imagecache->used; at += entry_at(at)->length)
      free_image(entry_at(at)->image);
    free(Imagecache->area);
    delete Imagecache;
    Imagecache = nullptr;
  }
  Imagecache_Disabled = 0;
}

int PS_exec2cache(const char *file, const char *key, float corners[8], PSOBJ_Struct procedure,
                  exec_Trace_Struct *trace) {
  PSDriver_Struct *d = GC.driver;
  bool check = Use_Image_Cache && d && d->context && d->GetCacheImage && d->PutCacheImage &&
               d->LPtoDP;
  // Corners that do not make integers are drawn, never cached.
  for (int i = 0; check && i < 8; i++)
    check = isfinite(corners[i]) && fabsf(corners[i]) < 2147483520.0f;
  clock_t start = clock();
  int64_t x0 = 0, y0 = 0, w = 0, h = 0;
  bool cacheable = false;
  int32_t number = 0;
  std::vector<uint64_t> buffer;
  IMAGECACHEINDEX *entry = nullptr;
  char text[200];
  if (check) {
    tagPOINT p[4];
    // The casts are defined because the test above bounds each corner: 2147483520 is the largest
    // float below 2^31. Fractions are cut toward zero.
    for (int i = 0; i < 4; i++) p[i] = {(int32_t)corners[2 * i], (int32_t)corners[2 * i + 1]};
    d->LPtoDP(p, 4);
    x0 = p[0].x, y0 = p[0].y;
    for (const tagPOINT &q : p) x0 = q.x < x0 ? q.x : x0, y0 = q.y < y0 ? q.y : y0;
    // Makes the corners relative, so the same figure matches at another place on the page. Corners
    // spanning 100 to 300 across and 200 to 350 down give x0 = 100, y0 = 200, w = 200 and h = 150.
    for (tagPOINT &q : p) {
      q.x = (int32_t)(q.x - x0);
      q.y = (int32_t)(q.y - y0);
      w = q.x > w ? q.x : w;
      h = q.y > h ? q.y : h;
    }
    snprintf(text, sizeof text, "%lld+%lld,%lld+%lld for ", (long long)x0, (long long)w,
             (long long)y0, (long long)h);
    message("INFO: Caching ", text);
    message("INFO: ", file);
    // The 16 spare bytes cover the two zeros and up to 7 bytes of rounding; 64-bit elements give
    // the entry its alignment.
    size_t size = (size_t)IMAGECACHE_HEADER + strlen(file) + strlen(key) + 16;
    buffer.assign(size / 8 + 1, 0);
    entry = reinterpret_cast<IMAGECACHEINDEX *>(buffer.data());
    if (!Imagecache_MakeKey(entry, (int32_t)(buffer.size() * 8), file, key, p, (int32_t)w,
                            (int32_t)h)) {
      message("INFO: Caching disabled because ", "the names are too long");
      entry = nullptr;
    }
    if (void *image = entry ? Imagecache_Lookup(entry) : nullptr) {
      d->PutCacheImage(image, (int)x0, (int)y0, (int)w, (int)h);
      snprintf(text, sizeof text, "Image(%lld+%lld,%lld+%lld) is restored in %u ms from cache: image%d.bmp",
               (long long)x0, (long long)w, (long long)y0, (long long)h, ms_since(start),
               entry->number);
      message("CACHE: ", text);
      return 0;
    }
    const int32_t *r = Image_Cache_Valid_Rect;
    // Only a figure wholly inside the rectangle is stored, since its pixels are read back from the
    // page. With a right edge of 800, x0 = 700 and w = 150 reach 850 and are refused. A hit has
    // already returned above, without this test.
    cacheable = entry && r[0] <= x0 && x0 + w <= r[2] && r[1] <= y0 && y0 + h <= r[3];
    if (entry && !cacheable) {
      snprintf(text, sizeof text, "Image(%lld+%lld,%lld+%lld) out of page(%d..%d,%d..%d)",
               (long long)x0, (long long)w, (long long)y0, (long long)h, r[0], r[2], r[1], r[3]);
      message("INFO: Caching disabled because ", text);
    }
  }
  uint32_t check_ms = check ? ms_since(start) : 0;
  clock_t drawn = clock();
  int32_t saved = Use_Image_Cache;
  // Switched off while the procedure runs, so a figure nested inside it is simply drawn; the saved
  // value is put back whatever the code.
  Use_Image_Cache = 0;
  int code = Execute_PS_Array(procedure.value.a, procedure.length, trace);
  Use_Image_Cache = saved;
  uint32_t draw_ms = ms_since(drawn);
  // A procedure that failed may have drawn only part of the figure, so its pixels are not kept.
  if (cacheable && code == 0) {
    // Set before entering, because Imagecache_Enter copies the entry's bytes into the index.
    entry->draw_time = draw_ms;
    Imagecache_Enter(entry, d->GetCacheImage((int)x0, (int)y0, (int)w, (int)h));
    number = entry->number;
  }
  if (Use_Image_Cache) {
    snprintf(text, sizeof text,
             "Processing image(%lld+%lld,%lld+%lld) Check=%u, Draw=%u, Caching=%d ms (image%d.bmp)",
             (long long)x0, (long long)w, (long long)y0, (long long)h, check_ms, draw_ms, 0,
             number);
    message("CACHE: ", text);
  }
  return code;
}

namespace {
int exec2cache_answer(const char *file, const char *key, const float corners[8],
                      const PSOBJ_Struct *proc, exec_Trace_Struct *trace) {
  // PS_exec2cache takes a writable array, so the caller's const corners are copied.
  float c[8];
  for (int i = 0; i < 8; i++) c[i] = corners[i];
  return PS_exec2cache(file, key, c, *proc, trace);
}
}  // namespace

void Figcache_InstallSeam(void) {
  // Starts from the seams now in force and replaces one, leaving the others as they were.
  PageSeams_Struct seams = Page_Seams;
  seams.PS_exec2cache = exec2cache_answer;
  Page_SetSeams(&seams);
}
