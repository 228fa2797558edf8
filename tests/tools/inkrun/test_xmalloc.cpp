// The allocator of the runner's DVI operators: a failure is reported with
// the size and the caller's tag.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "xmalloc.h"
#include "xrt.h"

namespace {

std::vector<std::string> Posted;

int capture(const char *text, const char *detail) {
  Posted.push_back(std::string(text ? text : "") + (detail ? detail : ""));
  return 0;
}

TEST(Allocator, AFailureIsReported) {
  SetMessageFunction(capture);
  void *block = xmalloc(64, "table");
  ASSERT_NE(block, nullptr);
  free(block);
  EXPECT_TRUE(Posted.empty());
  EXPECT_EQ(xmalloc((size_t)1 << 62, "DVI pages"), nullptr);
  EXPECT_EQ(Posted, std::vector<std::string>({"Memory error: Out of memory, can't allocate "
                                              "4611686018427387904 bytes for 'DVI pages'"}));
  SetMessageFunction(nullptr);
}

}  // namespace

// A refused allocation comes back as null here, as it does without the
// sanitizers.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
