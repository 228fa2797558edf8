// The tracked allocator, watched through the messages it posts.
#include <gtest/gtest.h>
#include <stdio.h>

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
