// A FIFO in place of a file a document names. A reader that opens it
// blocking waits for a writer for ever; after a grace the guard opens the
// writing end, so the waiting open returns (at the FIFO's end) and the
// test ends, and it records that someone was held.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class FifoGuard {
 public:
  explicit FifoGuard(const std::string &path, int grace_seconds = 20) : path_(path) {
    made_ = mkfifo(path.c_str(), 0600) == 0;
    if (made_) watch_ = std::thread([this, grace_seconds] { watch(grace_seconds); });
  }
  ~FifoGuard() {
    stop_ = true;
    if (watch_.joinable()) watch_.join();
    unlink(path_.c_str());
  }
  bool made() const { return made_; }
  // Whether a reader was still waiting on the FIFO when the grace ended.
  bool held() const { return held_; }

 private:
  void watch(int grace_seconds) {
    struct timespec nap = {0, 20000000};
    auto grace_end = std::chrono::steady_clock::now() + std::chrono::seconds(grace_seconds);
    while (!stop_) {
      nanosleep(&nap, nullptr);
      if (std::chrono::steady_clock::now() < grace_end) continue;
      // Succeeds only while a reader has it open: one that is waiting.
      int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        held_ = true;
        close(fd);
      }
    }
  }
  std::string path_;
  bool made_ = false;
  std::atomic<bool> stop_{false}, held_{false};
  std::thread watch_;
};
