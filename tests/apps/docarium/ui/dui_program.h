// The organizer program of this build, started as a process, and its
// command channel.
#ifndef DUI_PROGRAM_H
#define DUI_PROGRAM_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "channel.h"
#include "command_channel.h"
#include "quiet_spawn.h"
#include "dui_test.h"

namespace dui {

inline const char kService[] = "/tmp/Tilvex.DDE.Docarium";

// The docarium program of this build, started with arguments.
struct Docarium_Process {
  pid_t pid = -1;
  int status = -1;
  explicit Docarium_Process(const std::vector<std::string> &args) {
    std::vector<std::string> all = {TILVEX_BINARY_DIR "/bin/docarium"};
    all.insert(all.end(), args.begin(), args.end());
    pid = quiet::spawn(all, true);
  }
  bool ended() {
    int st;
    if (pid > 0 && status < 0 && waitpid(pid, &st, WNOHANG) == pid)
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    return status >= 0;
  }
  ~Docarium_Process();
};

inline std::string socket_path() { return XService(kService); }

inline Docarium_Process::~Docarium_Process() {
  if (pid > 0 && !ended()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // A killed organizer leaves its socket: the next one replaces it, but
    // until then each try to connect meets a socket nobody answers on.
    unlink(socket_path().c_str());
  }
}

inline bool serving() {
  return pump(
      [] {
        MyClient client;
        return client.Connect("localhost", wxString(socket_path().c_str(), wxConvLibc), "CommandLine");
      },
      60000);
}

inline std::string opened() {
  std::vector<std::string> got = recorded(xdg_out(), 30000);
  return got.size() == 2 ? got[1] : "";
}

}  // namespace dui

#endif
