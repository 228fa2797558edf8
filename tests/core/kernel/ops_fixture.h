// One interpreter, started with the system's start-up code, shared by the
// tests of a binary and reset before each of them.
#ifndef OPS_FIXTURE_H
#define OPS_FIXTURE_H

#include <string>

#include "ps_env.h"

namespace opsenv {

struct Started : ::testing::Test {
  // `before` runs once, ahead of the start (with messages captured).
  static void StartOnce(void (*before)() = nullptr) {
    static bool started = false;
    if (started) return;
    started = true;
    SetMessageFunction(kenv::capture);
    if (before) before();
    ASSERT_EQ(psenv::start(), 1);
  }
  static void SetUpTestSuite() { StartOnce(); }
  void SetUp() override {
    PS_VSP = 0;
    Reset_PS();
    psenv::run("$error /newerror false put");
  }
  static std::string error_name() {
    PSOBJ_Struct *v = PS_dictvalue(PS_Error, PS_LookUp_Name("errorname", 0));
    return v && PS_TYPE(*v) == PST_NAME ? PS_Name(v->value.i) : "";
  }
};

}  // namespace opsenv

#endif
