// One interpreter, started with the system's start-up code, shared by the
// tests of a binary and reset before each of them.
#ifndef OPS_FIXTURE_H
#define OPS_FIXTURE_H

#include <string>

#include "ps_env.h"
#include "restrict.h"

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

// Makes "hostdict" (global, named in userdict) holding a $Status handler
// whose procedure gives the text, and marks it as the host's own, as the
// shell marks customdict; outside the restricted state.
inline bool protected_hostdict(const char *text) {
  std::string program = std::string("true setglobal /hostdict 4 dict def hostdict /$Status {(") + text +
                        ")} put false setglobal";
  if (psenv::run(program) != 0) return false;
  PSOBJ_Struct *d = PS_dictvalue(PS_userdict, PS_LookUp_Name("hostdict", 0));
  if (!d || PS_TYPE(*d) != PST_DICT) return false;
  PS_ProtectDict(d->value.d);
  return true;
}

}  // namespace opsenv

#endif
