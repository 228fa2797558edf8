// Running PostScript from a test: the operand stack as text, and a
// program's stack and error name afterwards.
#ifndef PS_RUN_H
#define PS_RUN_H

#include <stdint.h>

#include <string>

#include "exec.h"
#include "objtext.h"
#include "opstack.h"

namespace pstest {

// The operand stack as text, bottom first.
inline std::string stack() {
  std::string s;
  for (int32_t i = 0; i < PS_VSP; i++) {
    if (i) s += ' ';
    s += PS_objtext(PS_VStack[i]);
  }
  return s;
}

// Runs a program on the stack as it is; the stack afterwards, then the
// name of the error that stopped it or "/ok". The stack is left empty.
inline std::string run_on_stack(const std::string &program) {
  std::string text = "{" + program +
                     "} stopped {$error /newerror false put $error /errorname get} {/ok} ifelse";
  PS_exec_String(text.c_str());
  std::string out = stack();
  PS_VSP = 0;
  return out;
}

// The same on an empty stack.
inline std::string run(const std::string &program) {
  PS_VSP = 0;
  return run_on_stack(program);
}

}  // namespace pstest

#endif
