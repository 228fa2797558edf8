// Start-up time of the editor: from starting the program to its first
// painted frame with PostScript ready, which our start-up code notes in its
// event log. Run under a display: xvfb-run -a bench_quillet_startup.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool painted(const std::string &log) {
  std::ifstream f(log);
  std::stringstream s;
  s << f.rdbuf();
  return s.str().find("UpdateVolatileOptions") != std::string::npos;
}

void BM_StartupToFirstPaint(benchmark::State &state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("no display: run under xvfb-run -a");
    return;
  }
  std::string bin = std::string(TILVEX_BINARY_DIR) + "/bin/quillet";
  char dir[] = "/tmp/quillet-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  std::string log = std::string(dir) + "/events.log";
  for (auto _ : state) {
    unlink(log.c_str());
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      setenv("QUILLET_EVENT_LOG", log.c_str(), 1);
      setenv("HOME", dir, 1);
      execl(bin.c_str(), bin.c_str(), (char *)nullptr);
      _exit(127);
    }
    bool done = false;
    for (int i = 0; i < 60000 && !done; i++) {
      done = painted(log);
      if (!done) usleep(1000);
    }
    auto end = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (!done) {
      state.SkipWithError("the editor did not paint within a minute");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  std::string cleanup = std::string("rm -rf '") + dir + "'";
  if (system(cleanup.c_str())) {}
}
BENCHMARK(BM_StartupToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
