// Starts a program from an argument vector (found on PATH when the name
// has no '/'), its standard output, and unless kept its standard error,
// sent to /dev/null.
#ifndef QUIET_SPAWN_H
#define QUIET_SPAWN_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char **environ;

namespace quiet {

// The child's process id, or -1 when it could not start.
inline pid_t spawn(std::vector<std::string> args, bool keep_stderr = false) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (!keep_stderr) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

}  // namespace quiet

#endif
