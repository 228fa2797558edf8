// File search costs on Debian's TeX tree (the build's TEXMF.INI points at it):
// a cached answer, an answer from the ls-R database, and the database load
// that the first program of a session pays. Compare with
// bench/findel/compare_kpsewhich.sh for whole-process figures.
#include <benchmark/benchmark.h>

#include "findel.h"

static void BM_CachedLookup(benchmark::State &state) {
  KRVSearch("tfm", "cmr10");
  for (auto _ : state) benchmark::DoNotOptimize(KRVSearch("tfm", "cmr10"));
}
BENCHMARK(BM_CachedLookup);

static void BM_DatabaseLookup(benchmark::State &state) {
  for (auto _ : state) {
    KRVRecycle("tfm", "cmr10");
    benchmark::DoNotOptimize(KRVSearch("tfm", "cmr10"));
  }
}
BENCHMARK(BM_DatabaseLookup);

static void BM_DatabaseLoad(benchmark::State &state) {
  for (auto _ : state) KRVFind("!Finish");
}
BENCHMARK(BM_DatabaseLoad)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
