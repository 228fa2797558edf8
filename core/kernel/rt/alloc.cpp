// The tracked heap allocator of the core: every block is recorded with its
// size, so that a wrong or double release is reported instead of crashing
// and everything left can be given back at once. A hash index finds a
// block's entry: a page's content lives in many small chunks released in
// turn, and a scan of the table for each made writing it quadratic.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "xrt.h"

namespace {

constexpr int32_t kChunkMax = 1048576;

struct ChunkEntry {
  void *block;
  uint32_t size;  // the requested size; in a free entry, the next free index
};

ChunkEntry Chunk[kChunkMax];
int32_t chunks = 0;
int64_t total = 0;  // wider than the table's counters: never overflows
int32_t Free = -1;
bool in_xstrdup = false;

int32_t total32() { return total > INT32_MAX ? INT32_MAX : (int32_t)total; }

// Open addressing with linear probing, at most half full; a bucket holds
// its entry's index plus one, 0 when empty. The index grows with the
// blocks: a hash spreads even a few thousand entries over every page of
// its memory, and a process that made the whole index at once faulted in
// 8 MB at start.
constexpr uint32_t kFirstBits = 12, kMaxBits = 21;
static_assert((1u << kMaxBits) >= 2u * kChunkMax, "the index stays at most half full");
uint32_t FirstIndex[1u << kFirstBits];
uint32_t *Index = FirstIndex;
uint32_t IndexBits = kFirstBits;
uint32_t IndexMask = (1u << kFirstBits) - 1;
int32_t Indexed = 0;  // buckets in use

uint32_t home(const void *block) {
  return (uint32_t)(((uint64_t)(uintptr_t)block * 0x9E3779B97F4A7C15ull) >> (64 - IndexBits));
}

void index_put(const void *block, int32_t slot) {
  uint32_t b = home(block);
  while (Index[b]) b = (b + 1) & IndexMask;
  Index[b] = (uint32_t)slot + 1;
}

// Room for one more entry with the index at most half full: false when
// the larger index cannot be had.
bool index_room() {
  if (2 * ((int64_t)Indexed + 1) <= (int64_t)IndexMask + 1) return true;
  if (IndexBits >= kMaxBits) return false;
  uint32_t *old = Index, old_size = IndexMask + 1;
  uint32_t *grown = static_cast<uint32_t *>(calloc((size_t)old_size * 2, sizeof *grown));
  if (!grown) return false;
  Index = grown;
  IndexBits++;
  IndexMask = (1u << IndexBits) - 1;
  for (uint32_t b = 0; b < old_size; b++)
    if (old[b]) index_put(Chunk[old[b] - 1].block, (int32_t)old[b] - 1);
  if (old != FirstIndex) free(old);
  return true;
}

void index_add(const void *block, int32_t slot) {
  index_put(block, slot);
  Indexed++;
}

// The bucket that holds block, or -1.
int64_t index_find(const void *block) {
  for (uint32_t b = home(block); Index[b]; b = (b + 1) & IndexMask) {
    if (Chunk[Index[b] - 1].block == block) return b;
  }
  return -1;
}

// Empties a bucket and moves later entries of its run back, so that every
// entry stays reachable from its home bucket without tombstones.
void index_remove(uint32_t hole) {
  for (uint32_t b = (hole + 1) & IndexMask; Index[b]; b = (b + 1) & IndexMask) {
    uint32_t h = home(Chunk[Index[b] - 1].block);
    if (((b - h) & IndexMask) >= ((b - hole) & IndexMask)) {
      Index[hole] = Index[b];
      hole = b;
    }
  }
  Index[hole] = 0;
  Indexed--;
}

}  // namespace

extern "C" void *_xmalloc(size_t size, const char *tag) {
  if (!tag) tag = "";
  void *block = malloc(size);
  if (!block) {
    if (in_xstrdup) {
      message("ERROR: Out of memory in strdup: ", tag);
    } else {
      char detail[160];
      snprintf(detail, sizeof detail, "%zu for %.100s", size, tag);
      message("ERROR: Out of memory on malloc of ", detail);
    }
    return nullptr;
  }
  uint32_t recorded = size > UINT32_MAX ? UINT32_MAX : (uint32_t)size;
  int32_t slot;
  if (Free < 0 && chunks >= kChunkMax) {
    // An untracked block could never be released: the caller sees a
    // clean failure (VMerror) instead.
    message("ERROR: Too many allocated memory for ", tag);
    free(block);
    return nullptr;
  }
  if (!index_room()) {
    message("ERROR: Out of memory on malloc of the allocation index for ", tag);
    free(block);
    return nullptr;
  }
  if (Free >= 0) {
    slot = Free;
    Free = (int32_t)Chunk[slot].size;
  } else {
    slot = chunks++;
  }
  Chunk[slot].block = block;
  Chunk[slot].size = recorded;
  index_add(block, slot);
  total += recorded;
  return block;
}

extern "C" void _xfree(void *block, const char *tag) {
  if (!tag) tag = "";
  if (!block) {
    message("ERROR: Try to deallocate NULL at ", tag);
    return;
  }
  int64_t b = index_find(block);
  if (b < 0) {
    // Unknown or already released: never hand it to free().
    message("ERROR: xfree can't find chunk in ", tag);
    return;
  }
  int32_t i = (int32_t)Index[b] - 1;
  index_remove((uint32_t)b);
  total -= Chunk[i].size;
  Chunk[i].size = (uint32_t)Free;
  Chunk[i].block = nullptr;
  Free = i;
  free(block);
}

extern "C" void _xfreeAll(void) {
  char detail[96];
  snprintf(detail, sizeof detail, "%d bytes in %d/%d chunks.", total32(), chunks, kChunkMax);
  message("Free All Chunks: ", detail);
  for (int32_t i = chunks - 1; i >= 0; i--) {
    free(Chunk[i].block);
    Chunk[i].block = nullptr;
  }
  if (chunks) memset(Index, 0, ((size_t)IndexMask + 1) * sizeof *Index);
  Indexed = 0;
  total = 0;
  chunks = 0;
  Free = -1;
  message("Free All Chunks: ", "[Done]");
}

extern "C" char *xstrdup(const char *text) {
  if (!text) text = "";
  size_t n = strlen(text) + 1;
  in_xstrdup = true;
  char *copy = static_cast<char *>(_xmalloc(n, text));
  in_xstrdup = false;
  if (copy) memcpy(copy, text, n);
  return copy;
}
