// What the tests of the engine off the caller's thread share: its wake-ups
// counted and waited for, one ceiling for every wait, and the fixture that
// opens a document with the engine asynchronous.
#ifndef ASYNC_ENV_H
#define ASYNC_ENV_H

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "engine_env.h"

namespace engine_env {

// The engine's wake-ups, counted; a waiter sleeps until the next one.
inline std::atomic<int> Woken{0};
inline std::mutex WakeLock;
inline std::condition_variable WakeUp;
inline void Wake(void) {
  {
    std::lock_guard<std::mutex> hold(WakeLock);
    Woken++;
  }
  WakeUp.notify_all();
}

// Whether the engine woke the host after the `seen` wake-ups, waiting at
// most `most`.
inline bool WokenAfter(int seen, std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> hold(WakeLock);
  return WakeUp.wait_for(hold, most, [&] { return Woken != seen; });
}

// How long a wait for the engine may last: a bound only for a test that
// fails, far beyond what TeX's runs take on a loaded machine.
inline const std::chrono::milliseconds kCeiling = std::chrono::minutes(5);

// Open until the ceiling has passed since it was made.
struct Deadline {
  std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + kCeiling;
  bool open() const { return std::chrono::steady_clock::now() < end; }
};

// Polls as the editor does until the engine has shown a page: whether a
// run still went on then (bit 2), and the page count.
struct FirstSight {
  bool running = false;
  int32_t pages = 0;
  std::string page;  // the first page's bytes
};
inline FirstSight PollUntilAPageShows() {
  FirstSight seen;
  EXPECT_EQ(Engine_DVI->pages, 0);
  for (Deadline d; d.open() && Engine_DVI->pages == 0;) {
    int result = Engine_Poll(0);
    if (Engine_DVI->pages > 0) {
      seen.running = (result & 2) && Engine_DVI->run_state != 0;
      seen.pages = Engine_DVI->pages;
      seen.page = Page(0);
    } else {
      usleep(1000);
    }
  }
  return seen;
}

// Holds TeX where it stands in the text until the host has looked: TeX
// reads the file again and again while it is in the document's folder
// (the host leaves a style file to TeX and serves it no copy), and notes
// each look in its transcript, which the engine counts as progress. latex,
// beside which no such file lies, goes straight on: the pages are the same.
inline const char kHoldFile[] = "host-has-not-looked.sty";
inline std::string Held(std::string text, const std::string &before) {
  size_t at = text.find(before);
  EXPECT_NE(at, std::string::npos) << before;
  if (at != std::string::npos)
    text.insert(at, std::string("\\newread\\hostlook\n\\loop\\openin\\hostlook=") + kHoldFile +
                        " \\immediate\\write-1{}\\unless\\ifeof\\hostlook\\closein\\hostlook\\repeat\n");
  return text;
}

class Async : public EngineRun {
 protected:
  void SetUp() override {
    EngineRun::SetUp();
    setenv("KERNSET_STALL", "60", 1);  // only an edit ends a loop quickly
    Engine_SetWaker(Wake);
    ASSERT_TRUE(Engine_Async());
  }
  void TearDown() override {
    ReleaseTeX();  // a test that failed while it held TeX lets it end
    Engine_SetWaker(nullptr);
    EngineRun::TearDown();
  }
  // Polls until a run changed the pages: what the last poll answered.
  int PollUntilPagesChange() {
    int changed = 0;
    for (Deadline d; d.open() && !(changed & 1);) {
      changed = Engine_Poll(0);
      if (!(changed & 1)) usleep(1000);
    }
    return changed;
  }
  // Polls only when woken, as the editor does between events, while the
  // engine is busy; seen: the wake-ups the caller has answered.
  void PollWhenWoken(int &seen) {
    for (Deadline d; d.open() && Engine_Busy();) {
      if (!WokenAfter(seen, std::chrono::milliseconds(10))) continue;
      seen = Woken;
      Engine_Poll(0);
    }
  }
  // The document typeset afresh, polled until its first page shows; TeX
  // is held at the text's hold (see Held) until then, or longer when asked.
  FirstSight OpenWhileTeXRuns(const std::string &name, const std::string &text, bool keep_held = false) {
    etest::WriteFile(dir.at(kHoldFile), "");
    etest::WriteFile(dir.at(name), text);
    Typeset(name);
    FirstSight seen = PollUntilAPageShows();
    if (!keep_held) ReleaseTeX();
    return seen;
  }
  void ReleaseTeX() { unlink(dir.at(kHoldFile).c_str()); }
  // The document typeset whole: its page count.
  int32_t Open(const std::string &text) {
    etest::WriteFile(dir.at("doc.tex"), text);
    Typeset("doc.tex");
    EXPECT_TRUE(Engine_Busy()) << "the run goes on after the call";
    Engine_Wait();
    return Engine_DVI->pages;
  }
};

}  // namespace engine_env

#endif
