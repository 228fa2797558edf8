// Looking up 1,000 topics (the installed packages' names, then words of the
// word index) in the organizer, and the same topics with texdoc -l -M, one
// process a topic. Compare items_per_second: the ratio is per topic.
//
// The organizer's data come from tools/mkdocindex over Debian's TeX
// documentation, in a private HOME so the user's settings stay untouched.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "docarium.h"
#include "file_text.h"
#include "findel.h"
#include "xrt.h"

namespace {

std::vector<std::string> Topics;
WordList Words;

int quiet(const char *, const char *) { return 1; }

bool prepare() {
  std::string home = getenv("HOME"), gen = home + "/gen";
  std::string cmd = "/usr/bin/python3 " TILVEX_SOURCE_DIR "/tools/mkdocindex/mkdocindex.py '" + gen +
                    "' --index-sample 40 --max-pages 20 > /dev/null";
  if (system(cmd.c_str()) != 0) return false;
  std::string user = home + "/Library/Kwrohz IzE";
  // TEXMF and TEXDIR away from the build's own generated data.
  write_file(user + "/TEXMF.INI",
        "[common]\nTEXMF=" + home + "/texmf\nTEXDIR=" + home + "/texmf\n"
        "[KRV]\nTeX system documentation=" + gen + ";/usr/share/texlive/texmf-dist/doc\n");
  write_file(user + "/docarium.ini", read_file(gen + "/Docarium.ini"));
  KRVReset();
  SetMessageFunction(quiet);
  Docarium_Init();
  Collect_Documents();
  WordList_Init(&Words, 12);
  WordList_Fill_WordIndex(&Words);
  for (KeywordNode *k = KeywordRoot.Next; k != &KeywordTerm && Topics.size() < 1000; k = k->Next)
    Topics.push_back(k->Keyword);
  for (size_t i = 0; i < Words.Words.size() && Topics.size() < 1000; i += 7)
    Topics.push_back(Words.Words[i]);
  return Topics.size() == 1000;
}

void BM_Organizer(benchmark::State &state) {
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string &t : Topics) {
      Show_Topic(t.c_str(), 0);
      found += !Docarium_Headless().locations.empty();
    }
  }
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)Topics.size());
  state.counters["answered"] = (double)found;
}
BENCHMARK(BM_Organizer)->Unit(benchmark::kMillisecond)->UseRealTime();

// texdoc starts once per topic; a spread of 100 of the topics per iteration
// keeps the run short, the rate is per topic all the same.
void BM_Texdoc(benchmark::State &state) {
  if (system("command -v texdoc > /dev/null 2>&1") != 0) {
    state.SkipWithError("texdoc is not installed");
    return;
  }
  for (auto _ : state) {
    for (size_t i = 0; i < Topics.size(); i += 10) {
      std::string cmd = "texdoc -l -M '" + Topics[i] + "' > /dev/null 2>&1 < /dev/null";
      if (Topics[i].find('\'') != std::string::npos || system(cmd.c_str()) == -1) continue;
    }
  }
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)(Topics.size() / 10));
}
BENCHMARK(BM_Texdoc)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  // Run again in a private HOME with a shared block of its own: the search
  // library reads both as the program loads.
  if (!getenv("DOCARIUM_BENCH_HOME")) {
    char tmpl[] = "/tmp/bench-docarium-XXXXXX";
    const char *home = mkdtemp(tmpl);
    if (!home) return 1;
    setenv("DOCARIUM_BENCH_HOME", home, 1);
    setenv("HOME", home, 1);
    setenv("TILVEX_FDL_SUFFIX", ("-bench-docarium-" + std::to_string(getpid())).c_str(), 1);
    execv("/proc/self/exe", argv);
    return 1;
  }
  if (!prepare()) {
    fprintf(stderr, "bench_docarium: the organizer's data could not be made\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Docarium_Reset();
  remove_shared_blocks(getenv("TILVEX_FDL_SUFFIX"));
  std::error_code ec;
  std::filesystem::remove_all(getenv("DOCARIUM_BENCH_HOME"), ec);
  return 0;
}
