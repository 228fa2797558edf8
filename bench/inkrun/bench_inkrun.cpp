// Inkrun and Ghostscript ("gs -q -dNODISPLAY -dBATCH") on the same
// compute-bound programs: loops, arithmetic, dictionary, string and
// procedure work; path building and flattening run in the graphics test
// host (the kernel with the graphics operators and the recording driver).
// Each run is a whole process; the time is wall-clock. The counter
// "vs_gs" of an Inkrun or host row is its time over Ghostscript's.
// The runs use a shared block of their own, so that the search library
// reads this build's settings rather than a block other programs made.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdlib.h>

#include <map>
#include <string>

extern char **environ;

namespace {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Runs the command with its output thrown away; its exit status.
int run(const char *const *argv) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char *const *>(argv), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::map<std::string, double> &gs_seconds() {
  static std::map<std::string, double> m;
  return m;
}

void BM_Program(benchmark::State &state, const char *program, bool gs, const char *runner) {
  std::string path = std::string(PROGRAMS_DIR) + "/" + program + ".ps";
  const char *inkrun[] = {runner, path.c_str(), nullptr};
  const char *ghost[] = {"gs", "-q", "-dNODISPLAY", "-dBATCH", path.c_str(), nullptr};
  setenv("TILVEX_FDL_SUFFIX", "-bench-inkrun", 0);
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    double start = now();
    int status = run(gs ? ghost : inkrun);
    double elapsed = now() - start;
    state.SetIterationTime(elapsed);
    if (status != 0) {
      state.SkipWithError("the program failed (is its start-up code found?)");
      return;
    }
    total += elapsed;
    runs++;
  }
  double mean = runs ? total / (double)runs : 0;
  if (gs)
    gs_seconds()[program] = mean;
  else if (gs_seconds().count(program) && gs_seconds()[program] > 0)
    state.counters["vs_gs"] = mean / gs_seconds()[program];
}

}  // namespace

#define RUN_WITH(runner, label, name)                                                    \
  BENCHMARK_CAPTURE(BM_Program, gs_##name, #name, true, runner)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_Program, label##_##name, #name, false, runner)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond)
#define PROGRAM(name) RUN_WITH(INKRUN_PATH, inkrun, name)

PROGRAM(loops);
PROGRAM(arith);
PROGRAM(dict);
PROGRAM(string);
PROGRAM(procedures);
#ifdef GRAPH_HOST_PATH
RUN_WITH(GRAPH_HOST_PATH, graphics, paths);
#endif

BENCHMARK_MAIN();
