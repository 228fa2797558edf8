// Tests of operator modules: one interpreter with the modules a test
// binary names, started once; each test starts with an empty stack.
#ifndef MODULE_FIXTURE_H
#define MODULE_FIXTURE_H

#include "ps_env.h"

struct ModuleTest : ::testing::Test {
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
