// A 10 MB LaTeX source: load it, make 10,000 one-character insertions
// spread over the text, undo them all, save it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "edit.h"
#include "latex_source.h"
#include "opstack.h"
#include "vm.h"
#include "xrt.h"

namespace {

// Answers 0 to each message and shows nothing; Workspace installs it before a file is loaded.
int quiet(const char *, const char *) { return 0; }

// Built once, by the first call of workspace(), and shared by the benchmarks. The set-up calls
// come first, so they have run before Load opens a file; the folder goes when the static is
// destroyed at exit.
struct Workspace {
  std::string dir, path;
  size_t size = 0;
  Workspace() {
    VM_Init(&VMGlobal);
    PS_InitNames();
    VM_Init(&VM);
    PS_InitStacks();
    SetMessageFunction(quiet);
    Number_Of_Backups = -1;
    // mkdtemp writes the folder's final name over the X's, so this must be a writable array and
    // not a literal.
    char tmpl[] = "/tmp/edit-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/big.tex";
    std::string text = MakeSource(10u << 20);
    // MakeSource finishes the paragraph in which it reaches 10,485,760 bytes and then adds the
    // closing line, so the true size is a little larger and is kept for the throughput figures.
    size = text.size();
    std::ofstream(path, std::ios::binary) << text;
  }
  ~Workspace() {
    // With an error code given, a failed removal is reported there and does not throw out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Workspace &workspace() {
  static Workspace w;
  return w;
}

_BUFFER *Load() {
  _BUFFER *b = Load_File(workspace().path.c_str());
  if (b && (b->flags & BF_READONLY)) return nullptr;
  return b;
}

// The loaded source, or null with the benchmark marked failed.
_BUFFER *LoadFor(benchmark::State &state) {
  _BUFFER *b = Load();
  if (!b) state.SkipWithError("load failed");
  return b;
}

void Insert10k(_BUFFER *b) {
  const int32_t lines = b->lines;
  for (int32_t i = 0; i < 10000; i++) {
    int32_t line = (int32_t)((int64_t)i * lines / 10000);
    buf_insert(b, line, 5, (const uint8_t *)"x", 1, nullptr, nullptr);
  }
}

void BM_Load(benchmark::State &state) {
  workspace();  // the source is made before the clock runs
  for (auto _ : state) {
    _BUFFER *b = Load();
    if (!b) state.SkipWithError("load failed");
    state.PauseTiming();
    if (b) state.counters["lines"] = b->lines;
    if (b) DestroyBuffer(b);
    state.ResumeTiming();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)workspace().size);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_Insert10k(benchmark::State &state) {
  _BUFFER *b = LoadFor(state);
  if (!b) return;
  int32_t l, c;
  for (auto _ : state) {
    Insert10k(b);
    // The undo is not timed, but it has to run: it gives the next round the same text to insert
    // into.
    state.PauseTiming();
    buf_Undo(b, &l, &c);
    Group_Undo(b);
    state.ResumeTiming();
  }
  DestroyBuffer(b);
}
BENCHMARK(BM_Insert10k)->Unit(benchmark::kMillisecond);

void BM_UndoAll10k(benchmark::State &state) {
  _BUFFER *b = LoadFor(state);
  if (!b) return;
  int32_t l, c;
  for (auto _ : state) {
    state.PauseTiming();
    Insert10k(b);
    state.ResumeTiming();
    buf_Undo(b, &l, &c);  // the 10,000 insertions are one open group
    Group_Undo(b);
  }
  DestroyBuffer(b);
}
BENCHMARK(BM_UndoAll10k)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State &state) {
  _BUFFER *b = LoadFor(state);
  if (!b) return;
  for (auto _ : state) {
    // No edit is made here, so the flag is set by hand, and each round saves a buffer marked as
    // modified.
    b->flags |= BF_MODIFIED;
    if (Save_File(b, 1, 1) != 0) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)workspace().size);
  DestroyBuffer(b);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// The whole round: load, 10,000 insertions, undo of all, save.
void BM_LoadEditUndoSave(benchmark::State &state) {
  int32_t l, c;
  for (auto _ : state) {
    _BUFFER *b = Load();
    if (!b) {
      state.SkipWithError("load failed");
      break;
    }
    Insert10k(b);
    // The undo comes before the save because the save goes back to the file that the next round
    // loads.
    buf_Undo(b, &l, &c);
    Save_File(b, 1, 1);
    state.PauseTiming();
    DestroyBuffer(b);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadEditUndoSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
