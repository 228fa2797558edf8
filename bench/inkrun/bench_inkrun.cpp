// Inkrun and Ghostscript ("gs -q -dNODISPLAY -dBATCH") on the same
// compute-bound programs: loops, arithmetic, dictionary, string and
// procedure work. Each run is a whole process; the time is wall-clock.
// The counter "vs_gs" of an Inkrun row is its time over Ghostscript's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>

#include "findel.h"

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

void BM_Program(benchmark::State &state, const char *program, bool gs) {
  std::string path = std::string(PROGRAMS_DIR) + "/" + program + ".ps";
  const char *inkrun[] = {INKRUN_PATH, path.c_str(), nullptr};
  const char *ghost[] = {"gs", "-q", "-dNODISPLAY", "-dBATCH", path.c_str(), nullptr};
  if (!gs && !KRVSearch("VM", "ZUVadide")) {
    state.SkipWithError("the search library finds no start-up code under the file type VM");
    return;
  }
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    double start = now();
    int status = run(gs ? ghost : inkrun);
    double elapsed = now() - start;
    state.SetIterationTime(elapsed);
    if (status != 0) {
      state.SkipWithError("the program failed");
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

#define PROGRAM(name)                                                                    \
  BENCHMARK_CAPTURE(BM_Program, gs_##name, #name, true)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_Program, inkrun_##name, #name, false)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond)

PROGRAM(loops);
PROGRAM(arith);
PROGRAM(dict);
PROGRAM(string);
PROGRAM(procedures);

BENCHMARK_MAIN();
