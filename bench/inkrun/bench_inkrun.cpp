// Inkrun and Ghostscript ("gs -q -dNODISPLAY -dBATCH") on the same
// compute-bound programs: loops, arithmetic, dictionary, string and
// procedure work; path building and flattening run in the graphics test
// host (the kernel with the graphics operators and the recording driver).
// Each run is a whole process, ours and Ghostscript's in alternating pairs;
// the time is wall-clock. The counter "vs_gs" is the median of the pairs'
// ratios (ours over Ghostscript's), "vs_gs_min" and "vs_gs_max" its spread.
// Reproduce: build/bench/bin/bench_inkrun (a release build with the
// benchmarks on).
// The runs use a shared block of their own, so that the search library
// reads this build's settings rather than a block other programs made.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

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

// Seconds of one whole run, or -1 when it fails.
double timed(const char *const *argv) {
  double start = now();
  return run(argv) == 0 ? now() - start : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Ours and Ghostscript in pairs, the order alternating; the iteration's
// time is ours, the counters the median of Ghostscript's and of the
// per-pair ratio with its spread.
void BM_Program(benchmark::State &state, const char *program, const char *runner) {
  std::string path = std::string(PROGRAMS_DIR) + "/" + program + ".ps";
  const char *ours[] = {runner, path.c_str(), nullptr};
  const char *ghost[] = {"gs", "-q", "-dNODISPLAY", "-dBATCH", path.c_str(), nullptr};
  setenv("TILVEX_FDL_SUFFIX", "-bench-inkrun", 0);
  timed(ours);  // both warmed alike: files cached, the shared block made
  timed(ghost);
  std::vector<double> theirs, ratios;
  int pair = 0;
  for (auto _ : state) {
    double a, b;
    if (pair++ % 2) {
      b = timed(ghost);
      a = timed(ours);
    } else {
      a = timed(ours);
      b = timed(ghost);
    }
    if (a < 0 || b < 0) {
      state.SkipWithError("a program failed (is its start-up code found?)");
      return;
    }
    state.SetIterationTime(a);
    theirs.push_back(b);
    ratios.push_back(a / b);
  }
  state.counters["gs_ms"] = median(theirs) * 1000;
  state.counters["vs_gs"] = median(ratios);
  state.counters["vs_gs_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["vs_gs_max"] = *std::max_element(ratios.begin(), ratios.end());
}

}  // namespace

#define RUN_WITH(runner, label, name) \
  BENCHMARK_CAPTURE(BM_Program, label##_##name, #name, runner)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond)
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
