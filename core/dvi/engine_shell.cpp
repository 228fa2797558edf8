// The one-operator module that runs shell command lines (`shell`). Commands
// are started with posix_spawn of /bin/sh -c, never by forking the editor
// (its other threads may hold locks), and every child is reaped: a waiting
// command here, a detached one by a thread that logs its outcome.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "engine.h"
#include "exec.h"
#include "findel.h"
#include "kernelcase.h"
#include "module.h"
#include "opstack.h"
#include "restrict.h"
#include "xrt.h"

extern char **environ;

namespace {

const int32_t kResultBase = 32;

pid_t spawn_shell(const std::string &command, bool detached, int *error) {
  const char *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (detached)
    for (int fd = 0; fd < 3; fd++)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  pid_t pid = 0;
  *error = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  return *error ? 0 : pid;
}

// True when the shell could not run the command (exit code 127).
bool shell_failed(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    message("ERROR: execution error - ", "shell execution problem(127)");
    return true;
  }
  return false;
}

}  // namespace

int32_t SystemEx(const char *command, int32_t wait) {
  if (!command) return 0;
  int32_t last = (int32_t)strlen(command) - 1;
  while (last >= 0 && (uint8_t)command[last] <= 32) last--;
  if (last <= 0) return 0;
  std::string line(command, (size_t)last + 1);
  bool detached = line.back() == '&' || !wait;
  int error = 0;
  if (!detached) {
    message("RUN/Wait ", line.c_str());
    pid_t pid = spawn_shell(line, false, &error);
    int status = 0;
    if (!pid || waitpid(pid, &status, 0) < 0) {
      message("ERROR: execution error - ", strerror(error ? error : errno));
      return 0;
    }
    // The wait status as system() gives it, above the failure codes.
    return shell_failed(status) ? 0 : status + kResultBase;
  }
  if (line.back() == '&') line.pop_back();
  pid_t pid = spawn_shell(line, true, &error);
  if (!pid) {
    message("ERROR-RUN of ", line.c_str());
    return 0;
  }
  message("RUN/NoWait(Pr) ", line.c_str());
  std::thread([pid] {
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return;
    // From this thread only the message ring, which takes its own lock.
    char text[64];
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      KRVMessage("ERROR: execution error - ", "shell execution problem(127)", 5);
    } else if (status < 256) {
      snprintf(text, sizeof text, "%d", status);
      KRVMessage("INFO: process done with code ", text, 2);
    } else {
      snprintf(text, sizeof text, "%d - %s", status, strerror(WEXITSTATUS(status)));
      KRVMessage("WARNING: process done ", text, 4);
    }
  }).detach();
  return pid + kResultBase;
}

namespace {

int op_shell(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_Restricted()) return invalidaccess;  // document code never runs commands
  if (PS_VSP < 2) return stackunderflow;
  if (PS_TYPE(PS_TOP(0)) != PST_INTEGER || PS_TYPE(PS_TOP(1)) != PST_STRING) return typecheck;
  int32_t flags = PS_TOP(0).value.i;
  const PSOBJ_Struct &text = PS_TOP(1);
  std::string command((const char *)text.value.s, text.length);
  message("INFO: shell ", command.c_str());
  int32_t result = SystemEx(command.c_str(), flags & 16);
  PS_VSP -= 2;
  PS_PushI(result);
  return 0;
}

// Document code runs no command and walks no window. There are no frames
// to walk: Frameforall keeps its name and code.
constexpr PS_Row_Struct ShellRows[] = {{"shell", op_shell, PS_REFUSED}, {"Frameforall", nullptr, PS_REFUSED}};
constexpr PS_RowTables ShellTables(ShellRows);

}  // namespace

int DARAV_Init(void) { return 0; }

int DARAV_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(PS_RowSet(ShellRows), code, trace, obj);
}

// clang-format off
const XPS_Module_Struct XPS_Windows = {ShellTables.operators, DARAV_Init, DARAV_Exec, nullptr,
                                       nullptr,               "/DARav",   ShellTables.reach};
// clang-format on

// The editor's message sink. A text may carry ESC r,g,b C: the message is
// posted in that colour (low byte 255) and without the sequence.
int p_message(const char *text, const char *detail) {
  std::string line = text ? text : "";
  if (line.size() > 255) line.resize(255);
  if (detail && line.size() + strlen(detail) <= 255) line += detail;
  int32_t level = 0;
  size_t esc = line.find('\x1b');
  if (esc != std::string::npos) {
    uint32_t rgb[3] = {0, 0, 0};
    size_t i = esc + 1;
    for (int n = 0;; n++) {
      uint32_t v = 0;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9') v = (v * 10 + (uint32_t)(line[i++] - '0')) & 0xFF;
      if (n < 3) rgb[n] = v;
      if (i >= line.size() || line[i] != ',') break;
      i++;
    }
    if (i < line.size() && line[i] == 'C')
      level = (int32_t)(rgb[0] << 24 | rgb[1] << 16 | rgb[2] << 8 | 255);
    line.erase(esc, i < line.size() ? i + 1 - esc : std::string::npos);
  }
  if (!level) {
    if (line.find("Run") != std::string::npos || line.find("INFO") != std::string::npos)
      level = 2;
    else if (line.find("WARNING") != std::string::npos)
      level = 4;
    else if (line.find("ERROR") != std::string::npos)
      level = 5;
    else
      level = 1;
  }
  std::string origin = std::string(szAppName) + ": ";
  return KRVMessage(origin.c_str(), line.c_str(), level);
}
