// Runs a shell command line for tests, capturing its output and exit status.
#ifndef TESTS_SUPPORT_RUN_COMMAND_H
#define TESTS_SUPPORT_RUN_COMMAND_H

#include <stdio.h>
#include <sys/wait.h>

#include <string>

struct CommandResult {
  int status;  // exit status, 128 when killed by a signal, -1 when not started
  std::string out;
};

// The command line as it is: its standard error goes where the test's goes.
inline CommandResult run_shell(const std::string &cmd) {
  CommandResult r{-1, ""};
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
  return r;
}

inline CommandResult run_command(const std::string &cmd, bool with_stderr = true) {
  return run_shell(cmd + (with_stderr ? " 2>&1" : " 2>/dev/null"));
}

// The command's standard output without the line end and blanks it ends
// with; its standard error is dropped.
inline std::string trimmed_output(const std::string &cmd) {
  std::string out = run_command(cmd, false).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Single-quotes a text for the shell.
inline std::string shell_quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Whether an outside program of that name is on the PATH.
inline bool have_tool(const std::string &tool) {
  return run_shell("command -v " + shell_quote(tool) + " >/dev/null 2>&1").status == 0;
}

#endif
