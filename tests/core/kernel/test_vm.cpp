// Arenas: bump allocation in 256 KiB chunks, big chunks, the chunk limit,
// saves of the used counters and their restore.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include "sanitize.h"
#if defined(TILVEX_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <utility>
#include <vector>

#include "kernel_env.h"

namespace {

struct Arena : ::testing::Test {
  VM_Struct a;
  void SetUp() override {
    SetMessageFunction(kenv::capture);
    kenv::messages().clear();
    ASSERT_EQ(VM_Init(&a), &a);
  }
  void TearDown() override {
    VM_Reset(&a);
    SetMessageFunction(nullptr);
  }
};

TEST_F(Arena, BlocksAreAlignedAndTakeOneByteMore) {
  const struct {
    uint32_t size, count, occupies;
  } table[] = {{0, 0, 8}, {1, 1, 8}, {1, 7, 8}, {1, 8, 16}, {16, 1, 24}, {3, 5, 16}, {262143, 1, 262144}};
  for (const auto &c : table) {
    VM_Struct b;
    VM_Init(&b);
    void *p = VM_Alloc(&b, c.size, c.count);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(VM_Used(&b), c.occupies) << c.size << " x " << c.count;
    VM_Reset(&b);
  }
  for (uint32_t n = 0; n < 40; n++) {
    void *p = VM_Alloc(&a, 1, n);
    EXPECT_EQ((uintptr_t)p % 8, 0u) << n;
  }
}

TEST_F(Arena, ChunkSizeRequestsAndBigChunks) {
  VM_Alloc(&a, 1, 100);
  void *whole = VM_Alloc(&a, 262144, 1);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(a.chunk_count, 2);
  EXPECT_EQ(a.index[1].base, whole);
  EXPECT_EQ(a.index[1].used, 262144u);

  void *big = VM_Alloc(&a, 262145, 1);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(a.chunk_count, 3);
  EXPECT_EQ(a.index[2].used, 262144u);  // never searched for room
  void *small = VM_Alloc(&a, 1, 10);
  EXPECT_GE((uint8_t *)small, a.index[0].base);
  EXPECT_LT((uint8_t *)small, a.index[0].base + VM_CHUNKSIZE);
}

TEST_F(Arena, ChunkLimit) {
  for (int i = 0; i < VM_MAXCHUNKS - 1; i++) ASSERT_NE(VM_Alloc(&a, 262144, 1), nullptr);
  ASSERT_NE(VM_Alloc(&a, 1, 100), nullptr);  // the last chunk, with room left
  EXPECT_EQ(a.chunk_count, VM_MAXCHUNKS);
  EXPECT_NE(VM_Alloc(&a, 1, 1000), nullptr);  // still fits the last chunk

  EXPECT_EQ(VM_Alloc(&a, 1, 262000), nullptr);
  EXPECT_TRUE(kenv::posted("PS ERROR: VM Memory allocation out VM chunk limit"));
  EXPECT_EQ(VM_Alloc(&a, 300000, 1), nullptr);
  EXPECT_TRUE(kenv::posted("PS-VM ERROR: Range check in allocation 300000 x 1 = 300000"));
  EXPECT_EQ(VM_Maximum(), 268435456u);

  // No room for the snapshot of the counters: the save fails cleanly.
  VM_Alloc(&a, 1, VM_CHUNKSIZE - a.index[VM_MAXCHUNKS - 1].used - 1);
  EXPECT_EQ(VM_save(&a), -1);
  EXPECT_EQ(a.save_level, 0);
  EXPECT_EQ(a.chunk_count, VM_MAXCHUNKS);
}

TEST_F(Arena, SizeProductThatWouldWrapIsRefused) {
  EXPECT_EQ(VM_Alloc(&a, 65536, 65537), nullptr);
  EXPECT_TRUE(kenv::posted("PS-VM ERROR: Range check in allocation 65536 x 65537"));
  EXPECT_EQ(VM_Alloc(&a, 0x80000000u, 2), nullptr);
  EXPECT_EQ(a.chunk_count, 0);
}

TEST_F(Arena, FifteenSavesThenTooManySaves) {
  for (int level = 0; level < 15; level++) ASSERT_EQ(VM_save(&a), level);
  EXPECT_EQ(VM_save(&a), -1);
  EXPECT_TRUE(kenv::posted("Too many saves"));
  EXPECT_EQ(a.save_level, 15);
  EXPECT_EQ(VM_restore(&a, 0), 1);
  EXPECT_EQ(a.save_level, 0);
  EXPECT_EQ(a.chunk_count, 0);
}

TEST_F(Arena, RestoreOutOfOrderChangesNothing) {
  VM_save(&a);
  VM_save(&a);
  VM_Alloc(&a, 1, 500);
  uint32_t used = VM_Used(&a);
  for (int level : {2, 3, -1}) {
    kenv::messages().clear();
    EXPECT_EQ(VM_restore(&a, level), -1) << level;
    EXPECT_TRUE(kenv::posted("Invalid restore: out of order..."));
    EXPECT_EQ(a.save_level, 2);
    EXPECT_EQ(VM_Used(&a), used);
  }
}

TEST_F(Arena, RestoreGivesBackEverythingSinceTheSave) {
  VM_Alloc(&a, 1, 1000);
  uint32_t used = VM_Used(&a);
  int32_t chunks = a.chunk_count;
  ASSERT_EQ(VM_save(&a), 0);
  VM_Alloc(&a, 1, 200000);
  VM_Alloc(&a, 1, 200000);  // a new chunk
  VM_Alloc(&a, 1, 500000);  // a big chunk
  ASSERT_EQ(VM_save(&a), 1);
  VM_Alloc(&a, 8, 1000);
  EXPECT_GT(a.chunk_count, chunks);
  EXPECT_EQ(VM_restore(&a, 0), 1);
  EXPECT_EQ(VM_Used(&a), used);
  EXPECT_EQ(a.chunk_count, chunks);
}

// Chunks a restore gives back go to whichever arena asks next: what was
// written before the save stays as it was, and no two arenas' chunks
// overlap.
TEST_F(Arena, ChunksARestoreGaveBackServeAgainAndOverlapNothing) {
  uint8_t *kept = (uint8_t *)VM_Alloc(&a, 1, 100000);
  ASSERT_NE(kept, nullptr);
  memset(kept, 0xA5, 100000);
  VM_Struct b;
  ASSERT_EQ(VM_Init(&b), &b);
  for (int round = 0; round < 3; round++) {
    ASSERT_EQ(VM_save(&a), 0);
    for (int i = 0; i < 70; i++) memset(VM_Alloc(&a, 200000, 1), 0x11, 200000);
    ASSERT_EQ(VM_restore(&a, 0), 1);
    // The given-back chunks, split between the two arenas.
    for (int i = 0; i < 40; i++) {
      VM_Struct &to = i % 2 ? a : b;
      uint8_t *block = (uint8_t *)VM_Alloc(&to, 200000, 1);
      ASSERT_NE(block, nullptr);
      memset(block, i % 2 ? 0x22 : 0x33, 200000);
    }
    std::vector<std::pair<uint8_t *, uint8_t *>> spans;
    for (VM_Struct *arena : {&a, &b})
      for (int32_t i = 0; i < arena->chunk_count; i++)
        spans.push_back({arena->index[i].base, arena->index[i].base + arena->index[i].size});
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); i++) EXPECT_LE(spans[i - 1].second, spans[i].first);
    for (int i = 0; i < 100000; i++) ASSERT_EQ(kept[i], 0xA5) << i;
    VM_Reset(&b);
    ASSERT_EQ(VM_Init(&b), &b);
  }
  VM_Reset(&b);
}

#if defined(TILVEX_ASAN)
// Heap blocks that only VM holds pointers to (a font's records, a file's
// buffer) are reachable: the leak checker reads VM's slabs.
__attribute__((noinline)) void keep_in_vm(VM_Struct *arena, int blocks) {
  void **slots = (void **)VM_Alloc(arena, sizeof(void *), (uint32_t)blocks);
  ASSERT_NE(slots, nullptr);
  for (int i = 0; i < blocks; i++) slots[i] = malloc(48);
}

TEST_F(Arena, HeapBlocksOnlyVMPointsToAreNoLeaks) {
  keep_in_vm(&a, 100);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  void **slots = (void **)a.index[0].base;
  for (int i = 0; i < 100; i++) free(slots[i]);
}
#endif

TEST_F(Arena, SnapshotInAChunkMadeByTheSave) {
  VM_Alloc(&a, 262144, 1);  // the only chunk is full
  ASSERT_EQ(VM_save(&a), 0);
  EXPECT_EQ(a.chunk_count, 2);  // the snapshot took a new chunk
  EXPECT_EQ(VM_restore(&a, 0), 1);
  EXPECT_EQ(a.chunk_count, 1);
  EXPECT_EQ(VM_Used(&a), 262144u);
}

TEST_F(Arena, VMAllocFollowsTheAllocationMode) {
  kenv::start();
  void *local = VMAlloc(4, 4);
  VM_Global = 1;
  void *global = VMAlloc(4, 4);
  auto in = [](const VM_Struct &arena, void *p) {
    for (int32_t i = 0; i < arena.chunk_count; i++)
      if ((uint8_t *)p >= arena.index[i].base && (uint8_t *)p < arena.index[i].base + VM_CHUNKSIZE)
        return true;
    return false;
  };
  EXPECT_TRUE(in(VM, local));
  EXPECT_TRUE(in(VMGlobal, global));

  // With a dynamic dictionary selected, global blocks come from the heap,
  // chained to it, and go with it.
  PS_Dict_Struct *heap = PS_dynamicaldict(4, 0);
  ASSERT_NE(heap, nullptr);
  VM_Dict = heap;
  uint32_t used = VM_Used(&VMGlobal);
  void *b1 = VMAlloc(100, 1);
  void *b2 = VMAlloc(3, 7);
  EXPECT_EQ(VM_Used(&VMGlobal), used);
  EXPECT_EQ((uintptr_t)b2 % 8, 0u);
  EXPECT_EQ(heap->blocks + 1, b2);
  EXPECT_EQ(heap->blocks->size, 21u);
  EXPECT_EQ(heap->blocks->next + 1, b1);
  VM_Dict = nullptr;
  VM_Global = 0;
  PS_freedict(heap);
  kenv::stop();
}

}  // namespace
