// The command-line operators of the dialog host: readcmdline as the
// runner has it, system started without a shell and without waiting, and
// the two requests to a parent window this program never has.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <unistd.h>

#include <wx/utils.h>

#include "exec.h"
#include "ferrow.h"
#include "line.h"
#include "opstack.h"
#include "plat_args.h"
#include "restrict.h"
#include "xrt.h"

int32_t Parent_Window;

namespace {

bool is_string(int i) { return PS_TYPE(PS_VStack[PS_VSP - 1 - i]) == PST_STRING; }

int init(void) { return 0; }

// The program a command names, found as execvp would find it: the toolkit
// reports a start that fails in the child as a started process.
bool startable(const wxString &program) {
  std::string p = program.ToStdString(wxConvLibc);
  if (p.empty()) return false;
  if (p.find('/') != std::string::npos) return access(p.c_str(), X_OK) == 0;
  const char *path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = end > at ? dirs.substr(at, end - at) : ".";
    if (access((dir + "/" + p).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// The words parted at blanks only: no quote or backslash makes another.
long start(const std::string &command) {
  std::vector<std::string> words = plat_split_words(command);
  if (words.empty() || !startable(wxString(words[0].c_str(), wxConvLibc))) return 0;
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  return wxExecute(argv.data(), wxEXEC_ASYNC);
}

// The first n operands are strings.
int want_strings(int n) {
  if (PS_VSP < n) return stackunderflow;
  for (int i = 0; i < n; i++)
    if (!is_string(i)) return typecheck;
  return 0;
}

int op_readcmdline(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (int e = want_strings(1)) return e;
  PSOBJ_Struct &s = PS_VStack[PS_VSP - 1];
  if (!PS_Writable(s)) return invalidaccess;
  IK_Read_Line(s);
  return 0;
}

int op_system(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (int e = want_strings(1)) return e;
  if (PS_Restricted()) return invalidaccess;  // document code never starts commands
  const PSOBJ_Struct &s = PS_VStack[PS_VSP - 1];
  std::string command((const char *)s.value.s, s.length);
  command.resize(strnlen(command.c_str(), command.size()));
  PS_VSP--;
  // An argument vector of its words: no shell sees the text.
  long pid = start(command);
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
// program. RemoveFontResource keeps its name and code and does nothing.
constexpr PS_Row_Struct Rows[] = {
    {"readcmdline", op_readcmdline, PS_REFUSED},
    {"system", op_system, PS_REFUSED},
    {"RemoveFontResource", nullptr, PS_REFUSED},
    {"SendCommandToParent", op_sendcommandtoparent, PS_REFUSED},
    {"DDE-Execute", op_ddeexecute, PS_REFUSED}};
constexpr PS_RowTables Tables(Rows);

int exec_op(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  int32_t depth = PS_VSP;
  uint32_t runs = PS_Runs;
  int error = PS_RunRow(Rows, code, trace, obj);
  if (!error) return 0;
  PS_ResetDepth(depth, runs);
  return PS_signalerror(error, trace, obj);
}

}  // namespace

const XPS_Module_Struct Ferrow_Line = {Tables.operators, init,    exec_op,     nullptr,
                                       nullptr,          nullptr, Tables.reach};
