// Runs a program with its standard output and error captured, and finds
// out whether the runner can start at all.
#ifndef INKRUN_RUN_H
#define INKRUN_RUN_H

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "findel.h"

extern char **environ;

namespace inkrun {

struct Result {
  int status = -1;  // exit status, or -1 when the program did not end normally
  std::string out, err;
};

inline std::string slurp(const std::string &path) { return read_file(path); }

// Runs argv[0] with the arguments; standard input from the given text.
inline Result run(const std::vector<std::string> &args, const std::string &input = "") {
  static int serial = 0;
  std::string base = "run" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  std::string in = base + ".in", out = base + ".out", err = base + ".err";
  std::ofstream(in, std::ios::binary) << input;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  Result r;
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int ws;
    if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = slurp(out);
  r.err = slurp(err);
  unlink(in.c_str());
  unlink(out.c_str());
  unlink(err.c_str());
  return r;
}

// The printed lines of the runner: the print line's ": " marker taken off,
// trailing blank lines dropped.
inline std::string printed(const std::string &out) {
  std::string text;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 2, ": ") == 0) line.erase(0, 2);
    text += line + "\n";
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The runner needs its start-up code, found by the search library under
// the file type "VM"; without a search that finds it nothing can run, and
// that is a failure of ours (the settings the build writes, or a user's
// TEXMF.INI in the test's home that moves the search), never a skip.
inline bool startup_code_found() { return KRVSearch("VM", "ZUVadide") != nullptr; }
constexpr const char kNoStartupCode[] =
    "the search library finds no start-up code under the file type VM: the runner cannot start "
    "(the build's TEXMF.INI, or a user's TEXMF.INI in the test's home, moved the VM search)";

}  // namespace inkrun

#endif
