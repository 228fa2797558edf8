// Wall time for the benchmarks: milliseconds on the monotonic clock, the
// median of runs of a command, alternating pairs of ours and a peer,
// a run's private HOME and the clean-up of its shared blocks.
#ifndef BENCH_CLOCK_H
#define BENCH_CLOCK_H

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

inline double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

inline double median_of(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Milliseconds of one whole run of a command; -1 when it fails.
inline double run_ms(const std::string &command) {
  double t0 = now_ms();
  return system(command.c_str()) == 0 ? now_ms() - t0 : -1;
}

// Milliseconds of one run of a command: the median of the runs (at least
// five, so one disturbed run moves nothing); -1 when a run fails.
inline double command_ms(const std::string &command, int runs = 5) {
  if (runs < 5) runs = 5;
  std::vector<double> times;
  for (int i = 0; i < runs; i++) {
    double t = run_ms(command);
    if (t < 0) return -1;
    times.push_back(t);
  }
  return median_of(times);
}

// Ours and a peer in alternating pairs, the order turned every other pair
// so a load that comes and goes falls on both alike; each side answers its
// milliseconds (negative: it failed, and so has the whole comparison).
struct Pairs {
  std::vector<double> ours, peer;
  bool failed = false;
  double ours_ms() const { return failed ? -1 : median_of(ours); }
  double peer_ms() const { return failed ? -1 : median_of(peer); }
  std::vector<double> ratios() const {
    std::vector<double> r;
    for (size_t i = 0; i < ours.size() && i < peer.size(); i++) r.push_back(ours[i] / peer[i]);
    return r;
  }
  // "median [least..most], N pairs" of the ratios ours / peer.
  std::string spread() const {
    std::vector<double> r = ratios();
    if (failed || r.empty()) return "failed";
    char text[96];
    snprintf(text, sizeof text, "%.3f [%.3f..%.3f], %zu pairs", median_of(r),
             *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()), r.size());
    return text;
  }
};

// Both sides run once first (fonts made, files cached alike), then at
// least five pairs.
template <class Ours, class Peer>
Pairs alternate(Ours ours, Peer peer, int pairs = 5) {
  Pairs p;
  if (ours() < 0 || peer() < 0) {
    p.failed = true;
    return p;
  }
  for (int i = 0; i < std::max(pairs, 5); i++) {
    double a, b;
    if (i % 2) {
      b = peer();
      a = ours();
    } else {
      a = ours();
      b = peer();
    }
    if (a < 0 || b <= 0) {
      p.failed = true;
      break;
    }
    p.ours.push_back(a);
    p.peer.push_back(b);
  }
  return p;
}

// Whole commands on both sides.
inline Pairs alternate_commands(const std::string &ours, const std::string &peer, int pairs = 5) {
  return alternate([&] { return run_ms(ours); }, [&] { return run_ms(peer); }, pairs);
}

// This program, quoted for a command line: a benchmark that runs itself
// again as its side of a whole-process pair (the interpreter may have
// changed the folder since it started).
inline std::string self_command() {
  std::error_code ec;
  return "'" + std::filesystem::read_symlink("/proc/self/exe", ec).string() + "' ";
}

// The command line that reproduces the figures, printed with them.
inline void print_command(int argc, char **argv) {
  printf("command:");
  for (int i = 0; i < argc; i++) printf(" %s", argv[i]);
  printf("\n");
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

// A private HOME for a run's programs, made under /tmp, and a shared block
// of the run's own (TILVEX_FDL_SUFFIX, returned); "" when no folder could
// be made.
inline std::string private_home(const std::string &name, std::string *suffix) {
  std::string dir = "/tmp/" + name + "-XXXXXX";
  if (!mkdtemp(&dir[0])) return "";
  setenv("HOME", dir.c_str(), 1);
  *suffix = "-bench-" + name + "-" + std::to_string(getpid());
  setenv("TILVEX_FDL_SUFFIX", suffix->c_str(), 1);
  return dir;
}

#endif
