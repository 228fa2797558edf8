// The runner's line operators: readcmdline reads one line from standard
// input into a string, system runs a shell command.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <string>

#include "exec.h"
#include "line.h"
#include "opstack.h"
#include "restrict.h"
#include "xrt.h"

const PS_Operator_Struct IK_Operators[] = {{0, "readcmdline"},       {1, "system"},
                                           {2, "RemoveFontResource"}, {3, "SendMessage"},
                                           {4, "PostMessage"},       {0, nullptr}};

// Document code reads no input line, starts nothing and talks to no program.
const PS_Reach_Struct IK_Reach[] = {
    {"readcmdline", PS_REFUSED},        {"system", PS_REFUSED},      {"RemoveFontResource", PS_REFUSED},
    {"SendMessage", PS_REFUSED},        {"PostMessage", PS_REFUSED}, {nullptr, 0}};

const XPS_Module_Struct XPS_Line = {IK_Operators, IK_Init, IK_Exec, nullptr, nullptr, nullptr, IK_Reach};

namespace {

const char kBackground[] = " </dev/null >/dev/null 2>/dev/null &";

void report(int status) {
  if (status == -1)
    message("ERROR: execution error - ", LastErr());
  else if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    message("ERROR: execution error - ", "shell execution problem(127)");
}

}  // namespace

// The string's storage takes at most length - 1 bytes and a NUL; the
// length becomes that of the text read (0 at the end of the input).
void IK_Read_Line(PSOBJ_Struct &s) {
  if (s.length == 0) return;
  char *buf = (char *)s.value.s;
  if (!fgets(buf, s.length, stdin)) buf[0] = 0;
  s.length = (uint16_t)strnlen(buf, s.length);
}

int System(const char *command) {
  size_t n = strlen(command);
  while (n > 0 && ((uint8_t)command[n - 1] <= 32 || (uint8_t)command[n - 1] >= 128)) n--;
  if (n < 2) return 127;
  int status;
  if (command[n - 1] == '&') {
    std::string buf = std::string(command, n - 1) + kBackground;
    message("INFO: Run ", buf.c_str());
    status = system(buf.c_str());
  } else {
    message("RUN/Wait ", command);
    fflush(stdout);
    status = system(command);
  }
  report(status);
  return status;
}

int IK_Init(void) { return 0; }

int IK_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  int32_t depth = PS_VSP;
  uint32_t runs = PS_Runs;
  int error = 0;
  if (code == 0 || code == 1) {
    if (PS_VSP < 1)
      error = stackunderflow;
    else if (PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_STRING)
      error = typecheck;
    else if (code == 1 && PS_Restricted())
      error = invalidaccess;  // document code never runs commands
  } else {
    error = unregistered;
  }
  if (!error && code == 0) IK_Read_Line(PS_VStack[PS_VSP - 1]);
  if (!error && code == 1) {
    char *command = PS_PopString();
    if (!command) {
      error = VMerror;
    } else {
      int status = System(command);
      _xfree(command, "PopString");
      PS_PushI(status);
    }
  }
  if (!error) return 0;
  PS_ResetDepth(depth, runs);
  Error_Code = error;
  return PS_signalerror(error, trace, obj);
}
