#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform.h"

extern char **environ;

int plat_spawn_read(const char *const *argv, void (*line)(const char *)) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char *const *>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    errno = rc;
    return -1;
  }
  FILE *f = fdopen(fds[0], "r");
  // Whole lines, however long: a path in the output is never split.
  char *buf = nullptr;
  size_t cap = 0;
  ssize_t n;
  while (f && (n = getline(&buf, &cap, f)) >= 0) {
    if (n && buf[n - 1] == '\n') buf[n - 1] = 0;
    if (line) line(buf);
  }
  free(buf);
  if (f)
    fclose(f);
  else
    close(fds[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

static const char kPkexec[] = "/usr/bin/pkexec";

int plat_run_installer(const char *setup, const char *root, const char *const *args,
                       void (*line)(const char *)) {
  std::vector<const char *> argv;
  if (access(root, W_OK) != 0) {
    // The tree is not ours to change: ask for administrator rights.
    if (access(kPkexec, X_OK) != 0) return PLAT_INSTALLER_NO_RIGHTS;
    argv.push_back(kPkexec);
  }
  argv.push_back(setup);
  for (const char *const *a = args; a && *a; a++) argv.push_back(*a);
  argv.push_back(nullptr);
  return plat_spawn_read(argv.data(), line) < 0 ? -1 : 0;
}
