// Child processes: a command whose output is read line by line, the
// installer, and a console's child on two pipes; the words, names and
// addresses their argument vectors are made of.
#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plat_args.h"
#include "platform.h"

extern char **environ;

int plat_spawn_read(const char *const *argv, void (*line)(const char *)) {
  return plat_spawn_read_in(argv, nullptr, line);
}

int plat_spawn_read_in(const char *const *argv, const char *folder, void (*line)(const char *)) {
  // Close-on-exec: a child another thread starts meanwhile must not hold
  // the write end, or the reading here would wait for that child's end.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  if (folder) posix_spawn_file_actions_addchdir_np(&fa, folder);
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

int plat_spawn_piped(const char *const *argv, pid_t *pid, int *out, int *in) {
  // Close-on-exec everywhere: a child keeps only its own three ends, never
  // another console's pipes.
  int o[2], i[2];
  if (pipe2(o, O_CLOEXEC) != 0) return errno;
  if (pipe2(i, O_CLOEXEC) != 0) {
    int e = errno;
    close(o[0]);
    close(o[1]);
    return e;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, i[0], 0);
  posix_spawn_file_actions_adddup2(&fa, o[1], 1);
  posix_spawn_file_actions_adddup2(&fa, o[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that ending the child ends what it started.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawn(pid, argv[0], &fa, &attr, const_cast<char *const *>(argv), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  close(o[1]);
  close(i[0]);
  if (rc != 0) {
    close(o[0]);
    close(i[1]);
    return rc;
  }
  // Typing into a child that reads nothing must never block the window.
  fcntl(i[1], F_SETFL, fcntl(i[1], F_GETFL) | O_NONBLOCK);
  *out = o[0];
  *in = i[1];
  return 0;
}

int plat_signal_group(pid_t pid, int sig) { return pid > 0 ? kill(-pid, sig) : -1; }

std::vector<std::string> plat_split_words(const std::string &text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) at++;
    size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') end++;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

std::string plat_name_argument(const std::string &name, const std::string &folder) {
  if (!name.empty() && name[0] == '/') return name;
  if (folder.empty()) return "./" + name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string plat_current_folder(void) {
  std::vector<char> buf(PATH_MAX + 1);
  if (!getcwd(buf.data(), buf.size())) return std::string();
  return buf.data();
}

std::string plat_url_escape(const std::string &url) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : url) {
    if (c <= ' ' || c >= 0x7f || strchr("\"<>\\^`{|}", c)) {
      out += '%';
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    } else {
      out += (char)c;
    }
  }
  return out;
}

int plat_unknown_option(int argc, char **argv, bool (*known)(const char *arg), bool dashes) {
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!a || a[0] != '-' || !a[1]) continue;
    if (dashes && !strcmp(a, "--")) return 0;
    if (!known(a)) return i;
  }
  return 0;
}
