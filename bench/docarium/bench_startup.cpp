// The organizer's start-up on the build's generated data, until its shown
// window answers on the command channel, beside texdoc -l -M for one topic
// on the same installation. Run under xvfb-run -a with a private HOME;
// BM_StartupToShownWindow / BM_TexdocOneTopic is the ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <wx/stopwatch.h>

#include "channel.h"
#include "command_channel.h"
#include "wx_bench_main.h"

extern char **environ;

namespace {

pid_t start_docarium() {
  std::vector<std::string> args = {DOCARIUM_BINARY};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// True once the organizer answers a request, within 60 s.
bool answers(const std::string &socket) {
  wxStopWatch watch;
  while (watch.Time() < 60000) {
    MyClient client;
    if (client.Connect("localhost", wxString(socket.c_str(), wxConvLibc), "CommandLine")) {
      size_t size = 0;
      if (client.connection->Request("Date", &size, wxIPC_TEXT)) return true;
    }
    wxTheApp->Yield(true);
    wxMilliSleep(2);
  }
  return false;
}

void BM_StartupToShownWindow(benchmark::State &state) {
  std::string socket = XService("/tmp/Tilvex.DDE.Docarium");
  for (auto _ : state) {
    pid_t pid = start_docarium();
    if (pid < 0) {
      state.SkipWithError("docarium did not start");
      break;
    }
    bool ok = answers(socket);
    state.PauseTiming();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("docarium did not answer (is another one running for this user?)");
      break;
    }
  }
}
BENCHMARK(BM_StartupToShownWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_TexdocOneTopic(benchmark::State &state) {
  if (system("command -v texdoc > /dev/null 2>&1") != 0) {
    state.SkipWithError("texdoc is not installed");
    return;
  }
  for (auto _ : state)
    if (system("texdoc -l -M amsmath > /dev/null 2>&1 < /dev/null") == -1) state.SkipWithError("texdoc did not run");
}
BENCHMARK(BM_TexdocOneTopic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv) { return wx_bench_main(argc, argv); }
