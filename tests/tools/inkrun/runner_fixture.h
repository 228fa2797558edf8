// The runner's operator tests: one interpreter with the modules a test
// binary names, started once; each test starts with an empty stack.
#ifndef RUNNER_FIXTURE_H
#define RUNNER_FIXTURE_H

#include "ps_env.h"

struct RunnerTest : ::testing::Test {
  static void start(XPS_Module_Struct *table) {
    static bool started = false;
    if (!started) {
      ASSERT_EQ(psenv::start(table), 1);
    }
    started = true;
  }
  void SetUp() override {
    PS_VSP = 0;
    psenv::messages().clear();
  }
};

#endif
