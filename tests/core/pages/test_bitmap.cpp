// The bitmap a page process draws into: sealed at its size, and its pages
// there from the start, so neither side faults them in one at a time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "pageclient.h"

namespace {

TEST(PageBitmap, IsSealedAtItsSizeWithItsPagesInPlace) {
  PageBitmap_Struct b;
  ASSERT_TRUE(PageBitmap_Make(&b, 850, 1100));
  size_t bytes = (size_t)850 * 1100 * 4;
  EXPECT_EQ(fcntl(b.fd, F_GET_SEALS) & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL),
            F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  EXPECT_NE(ftruncate(b.fd, 4096), 0) << "it cannot shrink";
  long page = sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> in((bytes + page - 1) / page);
  ASSERT_EQ(mincore(b.pixels, bytes, in.data()), 0);
  size_t there = 0;
  for (unsigned char c : in) there += c & 1;
  EXPECT_EQ(there, in.size()) << "every page in place before a pixel is written";
  PageBitmap_Free(&b);
  EXPECT_FALSE(PageBitmap_Make(&b, 0, 10));
  EXPECT_FALSE(PageBitmap_Make(&b, 100000, 100000)) << "past PAGEWIRE_PIXELS_MAX";
}

}  // namespace
