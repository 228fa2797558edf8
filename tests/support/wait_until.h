// Waits for a condition a test polls: a window shown, a line logged, a
// process ended. Never a fixed wait.
#ifndef TESTS_SUPPORT_WAIT_UNTIL_H
#define TESTS_SUPPORT_WAIT_UNTIL_H

#include <unistd.h>

#include <chrono>
#include <functional>

// True as soon as done() is; false once the seconds have passed on the
// monotonic clock. Between polls runs `between` (a toolkit's events, say):
// counting polls would make the limit depend on how long each one takes.
inline bool wait_until(
    const std::function<bool()> &done, int seconds,
    const std::function<void()> &between = [] { usleep(50000); }) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    between();
  }
}

#endif
