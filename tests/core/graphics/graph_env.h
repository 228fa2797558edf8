// A whole interpreter with the graphics module for the graphics tests:
// started once per binary, reset before each test with the recording
// driver bound and the page set up (612 x 792 points).
//
// The start-up code comes from data/vm through the kernel tests' own
// search (ps_env.h).
#ifndef GRAPH_ENV_H
#define GRAPH_ENV_H

#include <string>
#include <vector>

#include "../kernel/ps_env.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "recorder.h"

namespace genv {

using kenv::messages;
using kenv::posted;
using psenv::printed;
using psenv::run;

inline int count_posted(const std::string &text) {
  int n = 0;
  for (const std::string &m : messages())
    if (m.find(text) != std::string::npos) n++;
  return n;
}

inline const char *log() { return Recorder_Text(); }

// The operand stack as numbers, bottom first.
inline std::vector<double> numbers() {
  std::vector<double> v;
  for (int32_t i = 0; i < PS_VSP; i++) {
    const PSOBJ_Struct &o = PS_VStack[i];
    if (PS_TYPE(o) == PST_INTEGER) v.push_back(o.value.i);
    else if (PS_TYPE(o) == PST_REAL) v.push_back(o.value.f);
    else v.push_back(-12345);
  }
  return v;
}

// The operation codes of a path, one digit each ("0113" ...).
inline std::string ops(const PS_PATH *path, int32_t count) {
  std::string s;
  for (int32_t i = 0; i < count; i++) s += (char)('0' + path[i].op);
  return s;
}
inline std::string path_ops() { return ops(GC.path, GC.path_count); }
inline std::string clip_ops() { return ops(GC.clip, GC.clip_count); }

// Pushes a real (NaN and infinities included) for the next operator.
inline void push_real(float v) {
  PSOBJ_Struct r = PS_MakeReal(v);
  PS_PushObj(&r);
}

inline void start() {
  static bool ready = false;
  if (!ready) {
    static XPS_Module_Struct table[3] = {{}, XPS_Graph, {}};
    ASSERT_EQ(psenv::start(table), 1);
    ready = true;
  }
  SetMessageFunction(kenv::capture);
  PS_PageWidth = 612;
  PS_PageHeight = 792;
  Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
  ASSERT_EQ(run("612 792 .setuppage"), 0);
  messages().clear();
  Recorder_Clear();
}

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { GC.driver = nullptr; }
};

}  // namespace genv

#endif
