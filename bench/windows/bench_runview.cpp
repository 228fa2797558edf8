// The console's throughput: a child printing 50 MB of lines, read,
// classified and shown, against the same command piped into `wc -l`
// (goal: within twice its time). Run under a display: xvfb-run -a.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include <wx/frame.h>

#include "runview.h"
#include "wx_bench_main.h"

namespace {

const char kFlood[] =
    "yes 'Error: one line of the flood, sixty-four bytes long with its LF' | head -c 52428800";

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void BM_WcL(benchmark::State &state) {
  std::string command = std::string(kFlood) + " | wc -l > /dev/null";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (system(command.c_str()) != 0) return state.SkipWithError("the command failed");
    state.SetIterationTime(seconds_since(start));
  }
}
BENCHMARK(BM_WcL)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Console(benchmark::State &state) {
  wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "console", wxPoint(0, 0), wxSize(800, 300));
  RUNView *console = new RUNView(frame, wxID_ANY);
  frame->Show();
  auto running = [&] {
    wxMutexLocker lock(console->Mutex);
    return console->Thread && console->Thread->Running;
  };
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    console->Queue_Command(kFlood);
    // Started on the console's next tick, then read to its end.
    bool started = false, done = false;
    while (!done && seconds_since(start) < 120) {
      wxYield();
      wxMilliSleep(1);
      if (!started)
        started = running();
      else
        done = !running();
    }
    state.SetIterationTime(seconds_since(start));
    if (!done) return state.SkipWithError("the console did not finish");
    if (console->ErrorLines != 819200) return state.SkipWithError("lines were lost");
  }
  frame->Destroy();
  wxYield();
}
BENCHMARK(BM_Console)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv) { return wx_bench_main(argc, argv); }
