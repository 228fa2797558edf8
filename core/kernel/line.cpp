// The line operators of the runner and of the dialog host: readcmdline
// reads one line from standard input into a string, system runs a command
// (the runner's through the shell, the dialog host's as its words).
#include "line.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <string>

#include "exec.h"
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

long start_nothing(const char *) { return 0; }

}  // namespace

LineSeams_Struct Line_Seams = {start_nothing};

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

bool is_string(int i) { return PS_TYPE(PS_VStack[PS_VSP - 1 - i]) == PST_STRING; }

// The first n operands are strings.
int want_strings(int n) {
  if (PS_VSP < n) return stackunderflow;
  for (int i = 0; i < n; i++)
    if (!is_string(i)) return typecheck;
  return 0;
}

// A read-only string keeps its bytes.
int op_readcmdline(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (int e = want_strings(1)) return e;
  PSOBJ_Struct &s = PS_VStack[PS_VSP - 1];
  if (!PS_Writable(s)) return invalidaccess;
  IK_Read_Line(s);
  return 0;
}

int op_system(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (int e = want_strings(1)) return e;
  if (PS_Restricted()) return invalidaccess;  // document code never runs commands
  char *command = PS_PopString();
  if (!command) return VMerror;
  int status = System(command);
  _xfree(command, "PopString");
  PS_PushI(status);
  return 0;
}

// The dialog host's: the text up to its first NUL, as an argument vector
// of its words; no shell sees it.
int op_system_start(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (int e = want_strings(1)) return e;
  if (PS_Restricted()) return invalidaccess;  // document code never starts commands
  const PSOBJ_Struct &s = PS_VStack[PS_VSP - 1];
  std::string command((const char *)s.value.s, s.length);
  command.resize(strnlen(command.c_str(), command.size()));
  PS_VSP--;
  long pid = Line_Seams.Start(command.c_str());
  PS_PushI((int32_t)(pid > 0 ? pid : 0));
  return 0;
}

// The requests to a parent window take their operands and find none.
int op_sendcommandtoparent(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (int e = want_strings(1)) return e;
  return nowindow;
}

int op_ddeexecute(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (int e = want_strings(3)) return e;
  return nowindow;
}

// Document code reads no input line, starts nothing and talks to no
// program. A row without a function keeps its name and code: unregistered
// when run.
constexpr PS_Row_Struct RunnerRows[] = {{"readcmdline", op_readcmdline, PS_REFUSED},
                                        {"system", op_system, PS_REFUSED},
                                        {"RemoveFontResource", nullptr, PS_REFUSED},
                                        {"SendMessage", nullptr, PS_REFUSED},
                                        {"PostMessage", nullptr, PS_REFUSED}};
constexpr PS_Row_Struct DialogRows[] = {{"readcmdline", op_readcmdline, PS_REFUSED},
                                        {"system", op_system_start, PS_REFUSED},
                                        {"RemoveFontResource", nullptr, PS_REFUSED},
                                        {"SendCommandToParent", op_sendcommandtoparent, PS_REFUSED},
                                        {"DDE-Execute", op_ddeexecute, PS_REFUSED}};
static_assert(sizeof RunnerRows == sizeof DialogRows, "the variants share their codes");
constexpr PS_RowTables RunnerTables(RunnerRows);
constexpr PS_RowTables DialogTables(DialogRows);

constexpr PS_RowSet RunnerSet(RunnerRows);
constexpr PS_RowSet DialogSet(DialogRows);

int dialog_exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(DialogSet, code, trace, obj);
}

}  // namespace

int IK_Init(void) { return 0; }

int IK_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(RunnerSet, code, trace, obj);
}

const XPS_Module_Struct XPS_Line = {
    RunnerTables.operators, IK_Init, IK_Exec, nullptr, nullptr, nullptr, RunnerTables.reach};
const XPS_Module_Struct XPS_DialogLine = {
    DialogTables.operators, IK_Init, dialog_exec, nullptr, nullptr, nullptr,
    DialogTables.reach};
