// Waits for a condition a test polls: a window shown, a line logged, a
// process ended. Never a fixed wait.
#ifndef TESTS_SUPPORT_WAIT_UNTIL_H
#define TESTS_SUPPORT_WAIT_UNTIL_H

#include <unistd.h>

#include <functional>

// True as soon as done() is; false once the seconds have passed.
inline bool wait_until(const std::function<bool()> &done, int seconds) {
  for (int i = 0; i < seconds * 20; i++) {
    if (done()) return true;
    usleep(50000);
  }
  return done();
}

#endif
