// Arenas of 256 KiB chunks: allocation bumps a chunk's used counter; memory
// comes back only when a save level is left or the arena is reset.
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "dict.h"
#include "vm.h"
#include "xrt.h"
#include "sanitize.h"

VM_Struct VM;
VM_Struct VMGlobal;
int32_t VM_Global;
PS_Dict_Struct *VM_Dict;

#if defined(TILVEX_ASAN)
#define VM_LEAK_CHECKED 1
#endif

namespace {

// Blocks start on 8-byte boundaries: objects hold pointers now.
inline uint32_t occupied(uint32_t n) { return n < VM_CHUNKSIZE ? (n + 1 + 7) & ~7u : n; }

// Chunks are cut from 2 MiB slabs the kernel may back with huge pages:
// every fresh page costs a fault, and a program that scans makes fresh VM
// all the time. The first slab keeps small pages: most programs never
// fill it, and a huge page's first touch costs more than a start-up's few
// faults. Chunks a restore or a reset gives back are handed out again
// before fresh memory; beyond kKeptChunks they go back to the system.
const size_t kSlab = (size_t)2 << 20;
const int32_t kKeptChunks = 64;
uint8_t *SlabNext, *SlabEnd;
int32_t Slabs;
uint8_t *Kept[kKeptChunks];
int32_t KeptCount;

uint8_t *new_slab() {
  void *p = mmap(nullptr, 2 * kSlab, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  uintptr_t start = ((uintptr_t)p + kSlab - 1) & ~(uintptr_t)(kSlab - 1);
  uintptr_t end = (uintptr_t)p + 2 * kSlab;
  if (start > (uintptr_t)p) munmap(p, start - (uintptr_t)p);
  if (end > start + kSlab) munmap((void *)(start + kSlab), end - start - kSlab);
  if (Slabs++ > 0) madvise((void *)start, kSlab, MADV_HUGEPAGE);  // a hint: else pages as usual
#if defined(VM_LEAK_CHECKED)
  // Heap blocks that only VM points to are not leaks: the leak checker
  // reads mapped memory only where it is told to.
  __lsan_register_root_region((void *)start, kSlab);
#endif
  return (uint8_t *)start;
}

uint8_t *take_chunk() {
  if (KeptCount > 0) {
    uint8_t *c = Kept[--KeptCount];
    ASAN_UNPOISON_MEMORY_REGION(c, VM_CHUNKSIZE);
    return c;
  }
  if (SlabNext == SlabEnd) {
    uint8_t *slab = new_slab();
    if (!slab) return nullptr;
    SlabNext = slab;
    SlabEnd = slab + kSlab;
  }
  uint8_t *c = SlabNext;
  SlabNext += VM_CHUNKSIZE;
  return c;
}

void give_chunk(uint8_t *c) {
  if (KeptCount < kKeptChunks) {
    ASAN_POISON_MEMORY_REGION(c, VM_CHUNKSIZE);  // a stale pointer into it is caught
    Kept[KeptCount++] = c;
  } else {
    munmap(c, VM_CHUNKSIZE);
  }
}

// A chunk's own block (size > VM_CHUNKSIZE) comes from the heap.
void release_chunk(const VM_Chunk_Struct &c) {
  if (c.size > VM_CHUNKSIZE)
    _xfree(c.base, "ZUVADIDE");
  else
    give_chunk(c.base);
}

void add_chunk(VM_Struct *a, uint8_t *base, uint32_t used, uint32_t size) {
  a->index[a->chunk_count].base = base;
  a->index[a->chunk_count].used = used;
  a->index[a->chunk_count].size = size;
  a->chunk_count++;
}

}  // namespace

VM_Struct *VM_Init(VM_Struct *arena) {
  if (!arena) {
    arena = (VM_Struct *)_xmalloc(sizeof(VM_Struct), "VMTYPE");
    if (!arena) {
      message("PS ERROR: VM initialization failed", nullptr);
      return nullptr;
    }
  }
  memset(arena, 0, sizeof *arena);
  arena->index = (VM_Chunk_Struct *)_xmalloc(sizeof(VM_Chunk_Struct) * VM_MAXCHUNKS, "VMCHUNKINDEX");
  if (!arena->index) {
    message("PS ERROR: VM initialization failed", nullptr);
    return nullptr;
  }
  memset(arena->index, 0, sizeof(VM_Chunk_Struct) * VM_MAXCHUNKS);
  return arena;
}

void *VM_Alloc(VM_Struct *a, uint32_t size, uint32_t count) {
  // The product is taken in 64 bits: a wrapped size would hand out a block
  // smaller than the caller writes.
  if (!a->index) {
    message("PS ERROR: VM initialization failed", nullptr);
    return nullptr;
  }
  uint64_t wide = (uint64_t)size * count;
  if (wide > 0xFFFFFFFFu) {
    char detail[64];
    snprintf(detail, sizeof detail, "%u x %u = %llu", size, count, (unsigned long long)wide);
    message("PS-VM ERROR: Range check in allocation ", detail);
    return nullptr;
  }
  uint32_t n = occupied((uint32_t)wide);
  if (n > VM_CHUNKSIZE) {
    uint8_t *big = a->chunk_count < VM_MAXCHUNKS ? (uint8_t *)_xmalloc(n, "VMBIGCHUNK") : nullptr;
    if (!big) {
      char detail[64];
      snprintf(detail, sizeof detail, "%u x %u = %u", size, count, n);
      message("PS-VM ERROR: Range check in allocation ", detail);
      return nullptr;
    }
    add_chunk(a, big, VM_CHUNKSIZE, n);
    return big;
  }
  for (int32_t i = a->chunk_count - 1; i >= 0; i--) {
    VM_Chunk_Struct &c = a->index[i];
    if (VM_CHUNKSIZE - c.used >= n) {
      void *block = c.base + c.used;
      c.used += n;
      return block;
    }
  }
  if (a->chunk_count >= VM_MAXCHUNKS) {
    message("PS ERROR: VM Memory allocation out VM chunk limit", "");
    return nullptr;
  }
  uint8_t *base = take_chunk();
  if (!base) {
    message("PS ERROR: VM Allocation failed: ", "Memory low.");
    return nullptr;
  }
  add_chunk(a, base, n, VM_CHUNKSIZE);
  return base;
}

void *VMAlloc(uint32_t size, uint32_t count) {
  if (!VM_Global) return VM_Alloc(&VM, size, count);
  if (!VM_Dict) return VM_Alloc(&VMGlobal, size, count);
  // The block keeps its size, so that freeing the dictionary can also drop
  // the undo records that point into it.
  uint64_t n = (uint64_t)size * count;
  PS_DictBlock_Struct *block =
      n <= 0xFFFFFFFFu ? (PS_DictBlock_Struct *)_xmalloc(sizeof *block + (size_t)n, "PSDMBlock")
                       : nullptr;
  if (!block) {
    message("ERROR: Memory allocation error", "");
    return nullptr;
  }
  block->next = VM_Dict->blocks;
  block->size = n;
  VM_Dict->blocks = block;
  return block + 1;
}

uint32_t VM_Used(const VM_Struct *a) {
  uint32_t total = 0;
  for (int32_t i = 0; i < a->chunk_count; i++) total += a->index[i].used;
  return total;
}

uint32_t VM_Maximum(void) { return VM_CHUNKSIZE * VM_MAXCHUNKS; }

int VM_save(VM_Struct *a) {
  if (a->save_level >= VM_MAXLEVELS - 1) {
    message("Too many saves", nullptr);
    return -1;
  }
  VM_Level_Struct &lr = a->levels[a->save_level];
  int32_t chunks = a->chunk_count;
  uint32_t taken[VM_MAXCHUNKS];
  for (int32_t i = 0; i < chunks; i++) taken[i] = a->index[i].used;
  // Taken before the snapshot's own allocation, so a restore frees it too.
  uint32_t *snapshot = (uint32_t *)VM_Alloc(a, sizeof(uint32_t), (uint32_t)chunks);
  if (!snapshot) return -1;  // the arena is as it was
  memcpy(snapshot, taken, sizeof(uint32_t) * chunks);
  lr.chunks = chunks;
  lr.used = snapshot;
  return a->save_level++;
}

int VM_restore(VM_Struct *a, int level) {
  if (level < 0 || level >= a->save_level) {
    message("Invalid restore: out of order...", nullptr);
    return -1;
  }
  VM_Level_Struct &lr = a->levels[level];
  a->save_level = level;
  // The snapshot may lie in a chunk made after the save: read it first.
  for (int32_t i = 0; i < lr.chunks; i++) a->index[i].used = lr.used[i];
  for (int32_t i = a->chunk_count - 1; i >= lr.chunks; i--) {
    release_chunk(a->index[i]);
    a->index[i].base = nullptr;
    a->index[i].used = 0;
  }
  a->chunk_count = lr.chunks;
  return 1;
}

int VM_ReleasedBy(const void *block, int level) {
  if (level < 0 || level >= VM.save_level || !VM.index) return 0;
  const uint8_t *p = (const uint8_t *)block;
  const VM_Level_Struct &lr = VM.levels[level];
  for (int32_t i = 0; i < VM.chunk_count; i++) {
    const VM_Chunk_Struct &c = VM.index[i];
    if (p < c.base || p >= c.base + c.size) continue;
    if (i >= lr.chunks) return 1;
    return (uint32_t)(p - c.base) >= lr.used[i];
  }
  return 0;
}

int32_t VM_ChunkOf(const VM_Struct *a, const void *block, uint32_t *offset) {
  if (!a->index) return -1;
  const uint8_t *p = (const uint8_t *)block;
  // The newest chunks are the likeliest.
  for (int32_t i = a->chunk_count - 1; i >= 0; i--) {
    const VM_Chunk_Struct &c = a->index[i];
    if (p < c.base || p >= c.base + c.size) continue;
    *offset = (uint32_t)(p - c.base);
    return i;
  }
  return -1;
}

int VM_Reset(VM_Struct *a) {
  if (a->index) {
    for (int32_t i = a->chunk_count - 1; i >= 0; i--) release_chunk(a->index[i]);
    _xfree(a->index, "ZUVADIDE");
  }
  a->index = nullptr;
  a->chunk_count = 0;
  a->save_level = 0;
  a->levels[0].undo = nullptr;
  return 0;
}
