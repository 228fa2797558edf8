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

namespace {

// readcmdline and system take a string.
int want_string() {
  if (PS_VSP < 1) return stackunderflow;
  if (PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_STRING) return typecheck;
  return 0;
}

int op_readcmdline(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (int e = want_string()) return e;
  IK_Read_Line(PS_VStack[PS_VSP - 1]);
  return 0;
}

int op_system(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (int e = want_string()) return e;
  if (PS_Restricted()) return invalidaccess;  // document code never runs commands
  char *command = PS_PopString();
  if (!command) return VMerror;
  int status = System(command);
  _xfree(command, "PopString");
  PS_PushI(status);
  return 0;
}

// Document code reads no input line, starts nothing and talks to no
// program. The last three keep their names and codes and do nothing here.
constexpr PS_Row_Struct Rows[] = {
    {"readcmdline", op_readcmdline, PS_REFUSED}, {"system", op_system, PS_REFUSED},
    {"RemoveFontResource", nullptr, PS_REFUSED}, {"SendMessage", nullptr, PS_REFUSED},
    {"PostMessage", nullptr, PS_REFUSED}};
constexpr PS_RowTables Tables(Rows);

}  // namespace

int IK_Init(void) { return 0; }

int IK_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  int32_t depth = PS_VSP;
  uint32_t runs = PS_Runs;
  int error = PS_RunRow(Rows, code, trace, obj);
  if (!error) return 0;
  PS_ResetDepth(depth, runs);
  Error_Code = error;
  return PS_signalerror(error, trace, obj);
}

const XPS_Module_Struct XPS_Line = {Tables.operators, IK_Init, IK_Exec, nullptr, nullptr, nullptr, Tables.reach};
