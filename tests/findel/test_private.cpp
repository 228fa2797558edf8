// A block made private inside this process, as a page process makes it:
// what the library answered before stays where it was, the lock is this
// process's own, and a copy whose arena fills goes on searching.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "findel.h"
#include "private_block.h"
#include "shared.h"

using namespace fdl;

namespace {

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new PrivateBlock("private"));

const std::string kBase = "/usr/share/texlive/texmf-dist/tex/latex/base/";

TEST(PrivateCopy, KeepsAnswersLocksAloneAndSearchesWhenFull) {
  if (access((kBase + "article.cls").c_str(), R_OK) != 0)
    GTEST_SKIP() << "Debian's texlive-latex-base is not installed";
  const char *tfm = KRVValue("KRV", "tfm");  // a text inside the block
  ASSERT_NE(nullptr, tfm);
  std::string kept = tfm;
  unsigned char *block = Ptr_findel;
  ASSERT_EQ(0, KRVSnapshotBlock());
  EXPECT_EQ(0, KRVSnapshotBlock()) << "a second call changes nothing";
  EXPECT_EQ(block, Ptr_findel);
  EXPECT_EQ(kept, tfm);

  // Held here, the lock leaves the programs' one free for them.
  WaitForSingleObject(Lock);
  Mutex *programs = CreateMutex(nullptr, 0, LockName());
  ASSERT_NE(nullptr, programs);
  std::thread other([&] {
    EXPECT_EQ(0, WaitForSingleObject(programs, 0)) << "the programs' lock is held";
    ReleaseMutex(programs);
  });
  other.join();
  mtx_close(programs);
  free(programs);
  ReleaseMutex(Lock);
  EXPECT_EQ(0, Lock->count);

  while (salloc(1 << 16) >= 0) {
  }
  while (salloc(16) >= 0) {
  }
  arena_failed();
  const char *found = KRVSearch("tex", "article.cls");
  EXPECT_EQ(kBase + "article.cls", found ? found : "(null)");
  EXPECT_LT(hw(HW_USED) + kArenaCapacity / 32, hw(HW_POOL_LOW)) << "the caches were rebuilt";
}

}  // namespace
