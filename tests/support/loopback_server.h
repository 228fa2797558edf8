// Starts tests/support/httpd.py on 127.0.0.1 for download tests; the server
// ends when this object goes (its standard input closes), also after a crash.
#ifndef TESTS_SUPPORT_LOOPBACK_SERVER_H
#define TESTS_SUPPORT_LOOPBACK_SERVER_H

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// The constructor spawns the Python server with pipes on its standard input and output, then
// blocks until it prints its port number. That number is the only sign of success: ok() tests it
// and url() builds addresses from it, so check ok() first.
extern char **environ;

struct LoopbackServer {
  pid_t pid = -1;
  int port = 0;
  int to_child = -1;

  // root: folder served; cert and key: HTTPS when given; log: request log.
  explicit LoopbackServer(const std::string &root, const std::string &cert = "",
                          const std::string &key = "", const std::string &log = "") {
    std::vector<std::string> args = {"/usr/bin/python3", TILVEX_SOURCE_DIR "/tests/support/httpd.py",
                                     "--root", root};
    if (!cert.empty()) args.insert(args.end(), {"--tls", cert, key});
    if (!log.empty()) args.insert(args.end(), {"--log", log});
    std::vector<char *> argv;
    // These pointers go into the strings of args, so args must not grow or change from here until
    // the spawn.
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // Were the child to keep this writing end, its standard input would never reach end of file
    // when the parent closes its own.
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // With the parent's copy closed, a child that exits early or never started gives end of file
    // below, leaving port 0 instead of a hang.
    close(out[1]);
    to_child = in[1];
    FILE *f = fdopen(out[0], "r");
    if (f) {
      if (fscanf(f, "%d", &port) != 1) port = 0;
      fclose(f);
    }
  }
  ~LoopbackServer() {
    if (to_child >= 0) close(to_child);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  bool ok() const { return port > 0; }
  std::string url(const std::string &path, bool tls = false) const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + path;
  }
};

#endif
