// Wall time for the benchmarks: milliseconds on the monotonic clock, the
// median of runs of a command, and the clean-up of a run's shared blocks.
#ifndef BENCH_CLOCK_H
#define BENCH_CLOCK_H

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

inline double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Milliseconds of one run of a command: the median of the runs (at least
// five, so one disturbed run moves nothing); -1 when a run fails.
inline double command_ms(const std::string &command, int runs = 5) {
  if (runs < 5) runs = 5;
  std::vector<double> times;
  for (int i = 0; i < runs; i++) {
    double t0 = now_ms();
    if (system(command.c_str()) != 0) return -1;
    times.push_back(now_ms() - t0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Removes the search library's shared blocks a run made with the suffix
// TILVEX_FDL_SUFFIX: their names hold the installation's hash before it.
inline void remove_shared_blocks(const std::string &suffix) {
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator("/dev/shm", ec)) {
    std::string name = e.path().filename().string();
    if (name.find("tilvex-fdl-") != std::string::npos && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      std::filesystem::remove(e.path(), ec);
  }
}

#endif
