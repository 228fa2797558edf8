// The tracked allocator, watched through the messages it posts.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "xrt.h"

// Lets a failing malloc return null under AddressSanitizer too.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

std::vector<std::string> posted;
int capture(const char *text, const char *detail) {
  posted.push_back(std::string(text ? text : "") + (detail ? detail : ""));
  return 1;
}

class Alloc : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageFunction(capture);
    _xfreeAll();
    posted.clear();
  }
  void TearDown() override { SetMessageFunction(nullptr); }
  // The "bytes in n/max chunks" report of _xfreeAll.
  std::string report() {
    posted.clear();
    _xfreeAll();
    return posted.size() == 2 ? posted[0] : "";
  }
};

TEST_F(Alloc, FreedEntryIsReusedFirst) {
  void *a = _xmalloc(10, "A");
  void *b = _xmalloc(20, "B");
  _xfree(a, "A");
  void *c = _xmalloc(30, "C");
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ("Free All Chunks: 50 bytes in 2/1048576 chunks.", report());
  EXPECT_EQ("Free All Chunks: [Done]", posted[1]);
  (void)b;
  (void)c;
}

TEST_F(Alloc, BadReleasesAreReportedNotFreed) {
  void *a = _xmalloc(8, "tagA");
  _xfree(a, "tagA");
  _xfree(a, "second");  // must not reach free(): ASan would catch it
  _xfree(nullptr, "nulltag");
  int local;
  _xfree(&local, "stack");
  ASSERT_EQ(3u, posted.size());
  EXPECT_EQ("ERROR: xfree can't find chunk in second", posted[0]);
  EXPECT_EQ("ERROR: Try to deallocate NULL at nulltag", posted[1]);
  EXPECT_EQ("ERROR: xfree can't find chunk in stack", posted[2]);
  EXPECT_EQ("Free All Chunks: 0 bytes in 1/1048576 chunks.", report());
}

TEST_F(Alloc, FreeAllResetsTheTable) {
  for (int i = 0; i < 5; i++) _xmalloc(100, "bulk");
  EXPECT_EQ("Free All Chunks: 500 bytes in 5/1048576 chunks.", report());
  _xmalloc(7, "after");  // takes entry 0 again
  EXPECT_EQ("Free All Chunks: 7 bytes in 1/1048576 chunks.", report());
}

TEST_F(Alloc, StrdupCopiesThroughTheTable) {
  char *e = xstrdup("");
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("", e);
  char *t = xstrdup("text");
  EXPECT_STREQ("text", t);
  EXPECT_EQ("Free All Chunks: 6 bytes in 2/1048576 chunks.", report());
}

TEST_F(Alloc, FailedAllocationReportsTheTag) {
  // Larger than any address space: malloc fails without trying.
  EXPECT_EQ(nullptr, _xmalloc(SIZE_MAX / 2, "huge"));
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ("ERROR: Out of memory on malloc of " + std::to_string(SIZE_MAX / 2) + " for huge",
            posted[0]);
  EXPECT_EQ("Free All Chunks: 0 bytes in 0/1048576 chunks.", report());
}

// Many blocks released in each order a user makes (a page's content chunks
// oldest first, nested work newest first, anything shuffled): each release
// finds its block while the others stay findable, and a block released
// once is never found again.
TEST_F(Alloc, EveryReleaseOrderFindsItsBlocks) {
  const int kBlocks = 200000;
  for (const char *order : {"oldest first", "newest first", "shuffled"}) {
    SCOPED_TRACE(order);
    posted.clear();
    std::vector<void *> blocks;
    for (int i = 0; i < kBlocks; i++) blocks.push_back(_xmalloc(i % 64 + 1, "many"));
    std::vector<void *> sequence = blocks;
    if (order[0] == 'n') std::reverse(sequence.begin(), sequence.end());
    if (order[0] == 's') std::shuffle(sequence.begin(), sequence.end(), std::mt19937(7));
    std::vector<void *> kept, released;
    for (size_t i = 0; i < sequence.size(); i++) (i % 7 ? released : kept).push_back(sequence[i]);
    for (void *b : released) _xfree(b, "first");
    ASSERT_TRUE(posted.empty()) << posted[0];
    for (size_t i = 0; i < released.size(); i += 997) _xfree(released[i], "again");
    EXPECT_EQ((released.size() + 996) / 997, posted.size());
    posted.clear();
    // New blocks take the released entries; then everything goes.
    for (int i = 0; i < 1000; i++) kept.push_back(_xmalloc(3, "new"));
    for (void *b : kept) _xfree(b, "last");
    ASSERT_TRUE(posted.empty()) << posted[0];
    EXPECT_EQ("Free All Chunks: 0 bytes in " + std::to_string(kBlocks) + "/1048576 chunks.", report());
  }
}

// A full table refuses the block (the caller reports VMerror) rather than
// hand out one that could never be released.
TEST_F(Alloc, AFullTableIsACleanFailure) {
  const int kTable = 1048576;
  for (int i = 0; i < kTable; i++) ASSERT_NE(nullptr, _xmalloc(1, "fill")) << i;
  posted.clear();
  EXPECT_EQ(nullptr, _xmalloc(1, "one too many"));
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ("ERROR: Too many allocated memory for one too many", posted[0]);
  EXPECT_EQ("Free All Chunks: 1048576 bytes in 1048576/1048576 chunks.", report());
}

}  // namespace
