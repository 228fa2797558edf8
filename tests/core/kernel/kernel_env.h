// The kernel tests' fixture: a fresh interpreter set-up per test.
#ifndef KERNEL_ENV_H
#define KERNEL_ENV_H

#include <gtest/gtest.h>

#include "kernel_setup.h"

namespace kenv {

class Kernel : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
};

inline int32_t name(const char *text) { return PS_LookUp_Name(text, 1); }

// A string object in current VM.
inline PSOBJ_Struct string(const std::string &text) {
  PSOBJ_Struct o = PS_MakeObj(PST_STRING | (VM_Global ? PSA_GLOBAL : 0));
  o.levels = (uint8_t)PS_AllocLevel();
  o.value.s = (uint8_t *)VMAlloc(1, (uint32_t)text.size());
  memcpy(o.value.s, text.data(), text.size());
  o.length = (uint16_t)text.size();
  return o;
}

}  // namespace kenv

#endif
