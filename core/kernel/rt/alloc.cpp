// The tracked heap allocator of the core: every block is recorded with its
// size, so that a wrong or double release is reported instead of crashing
// and everything left can be given back at once.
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
  if (Free >= 0) {
    slot = Free;
    Free = (int32_t)Chunk[slot].size;
  } else if (chunks < kChunkMax) {
    slot = chunks++;
  } else {
    // An untracked block could never be released: the caller sees a
    // clean failure (VMerror) instead.
    message("ERROR: Too many allocated memory for ", tag);
    free(block);
    return nullptr;
  }
  Chunk[slot].block = block;
  Chunk[slot].size = recorded;
  total += recorded;
  return block;
}

extern "C" void _xfree(void *block, const char *tag) {
  if (!tag) tag = "";
  if (!block) {
    message("ERROR: Try to deallocate NULL at ", tag);
    return;
  }
  for (int32_t i = chunks - 1; i >= 0; i--) {
    if (Chunk[i].block != block) continue;
    total -= Chunk[i].size;
    Chunk[i].size = (uint32_t)Free;
    Chunk[i].block = nullptr;
    Free = i;
    free(block);
    return;
  }
  // Unknown or already released: never hand it to free().
  message("ERROR: xfree can't find chunk in ", tag);
}

extern "C" void _xfreeAll(void) {
  char detail[96];
  snprintf(detail, sizeof detail, "%d bytes in %d/%d chunks.", total32(), chunks, kChunkMax);
  message("Free All Chunks: ", detail);
  for (int32_t i = chunks - 1; i >= 0; i--) {
    free(Chunk[i].block);
    Chunk[i].block = nullptr;
  }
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
