// Wall time for the benchmarks: milliseconds on the monotonic clock, and
// the best of a few runs of a command (the least disturbed by the machine).
#ifndef BENCH_CLOCK_H
#define BENCH_CLOCK_H

#include <stdlib.h>
#include <time.h>

#include <string>

inline double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Milliseconds of one run of a command, the best of the runs; -1 when a run
// fails.
inline double command_ms(const std::string &command, int runs = 3) {
  double best = 1e30;
  for (int i = 0; i < runs; i++) {
    double t0 = now_ms();
    if (system(command.c_str()) != 0) return -1;
    double t = now_ms() - t0;
    if (t < best) best = t;
  }
  return best;
}

#endif
