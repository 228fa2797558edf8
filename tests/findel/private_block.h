// A private shared block for white-box tests: made at start, removed at end.
#ifndef TESTS_FINDEL_PRIVATE_BLOCK_H
#define TESTS_FINDEL_PRIVATE_BLOCK_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "findel.h"
#include "shared.h"

// Points the library at a block and lock named for this process before the tests, then detaches
// and unlinks both.
class PrivateBlock : public ::testing::Environment {
 public:
  // Tag "pool" in process 812 gives "-pool-812", so parallel runs stay apart.
  explicit PrivateBlock(const char *tag) : sfx_(std::string("-") + tag + "-" + std::to_string(getpid())) {}
  void SetUp() override {
    // Must precede the entry call, or it would miss the suffix.
    setenv("TILVEX_FDL_SUFFIX", sfx_.c_str(), 1);
    ASSERT_EQ(1, DllEntryPoint(nullptr, 1));
  }
  void TearDown() override {
    // Copied before the detach, so the unlinks need nothing from the library afterwards.
    std::string mem = fdl::SharedMemoryName(), lock = fdl::LockName();
    DllEntryPoint(nullptr, 2);
    shm_unlink(mem.c_str());
    shm_unlink(lock.c_str());
  }

 private:
  std::string sfx_;
};

#endif
