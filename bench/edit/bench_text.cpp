// The text engine's scans over large texts: a full search of a 10 MB
// buffer (target: under 100 ms), highlighting 10,000 lines, and
// spell-checking a 100-page LaTeX document, with hunspell -l on the same
// text as the peer.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "edit.h"
#include "edit_text.h"
#include "exec.h"
#include "latex_source.h"
#include "opstack.h"
#include "xrt.h"

// The start-up code from data/vm, whatever the search library's settings.
extern "C" const char *KRVSearch(const char *type, const char *name) {
  // Static, so that the returned pointer outlives the call. The next call overwrites it, so a
  // caller must be done with one path before it asks for another.
  static std::string found;
  if (std::string(type) != "VM") return nullptr;
  // The bare name is tried before the one with .ps, and the first readable file wins.
  for (const char *suffix : {"", ".ps"}) {
    found = std::string(TILVEX_SOURCE_DIR) + "/data/vm/" + name + suffix;
    if (access(found.c_str(), R_OK) == 0) return found.c_str();
  }
  return nullptr;
}

namespace {

int quiet(const char *, const char *) { return 0; }

const char *kSample = "/usr/share/texlive/texmf-dist/tex/latex/base/sample2e.tex";

// If PS_Init fails the constructor returns early and the fields keep their defaults: no buffer, no
// lines, no spelling. The benchmarks test these and report an error instead of running.
struct Workspace {
  std::string dir;
  _BUFFER *big = nullptr;
  std::vector<std::string> lines;  // the 100-page document
  std::string doc;
  bool spell = false;
  Workspace() {
    SetMessageFunction(quiet);
    static XPS_Module_Struct modules[3] = {{}, XPS_Edit, {}};
    if (!PS_Init("Bench", modules, 0)) return;
    SetMessageFunction(quiet);
    Number_Of_Backups = -1;
    char tmpl[] = "/tmp/text-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    std::ofstream(dir + "/big.tex", std::ios::binary) << MakeSource(10u << 20);
    big = Load_File((dir + "/big.tex").c_str());
    // About 50 lines a page: the sample document over and over.
    std::ifstream in(kSample);
    std::vector<std::string> sample;
    // A sample that cannot be opened leaves the vector empty, and the test for that keeps the
    // filling loop below from running for ever. Whole copies are added, so the document may pass
    // 5,000 lines: a sample of 300 lines is taken 17 times and gives 5,100.
    for (std::string l; std::getline(in, l);) sample.push_back(l);
    while (!sample.empty() && lines.size() < 5000) lines.insert(lines.end(), sample.begin(), sample.end());
    for (const std::string &l : lines) doc += l + "\n";
    // Hunspell reads this file, which holds the same lines that BM_Spell100Pages walks in memory.
    std::ofstream(dir + "/doc.tex", std::ios::binary) << doc;
    std::string list = std::string(TILVEX_BINARY_DIR) + "/vm/american";
    std::string install = "(" + list + ".dic) (" + list + ".ps) MakeWordListDict setspelldict";
    // The tests run from left to right, so the dictionary is installed only when there is a
    // document to check and the word list can be read.
    spell = !lines.empty() && access((list + ".dic").c_str(), R_OK) == 0 &&
            PS_exec_String(install.c_str()) == 0;
  }
  ~Workspace() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Workspace &workspace() {
  static Workspace w;
  return w;
}

// With stream set it times buf_searchtext over the range from the first line to the end, otherwise
// buf_search from the first line on.
void search(benchmark::State &state, bool stream, int32_t options) {
  _BUFFER *b = workspace().big;
  if (!b) {
    state.SkipWithError("no buffer");
    return;
  }
  // MakeSource writes "paragraph" often but follows it with a space or a line end, so the scan
  // meets many matches of nine letters that fail on the tenth.
  const uint8_t pat[] = "paragraphs";  // absent: the whole text is read
  int32_t l, c, r = 0;
  for (auto _ : state) {
    r = stream ? buf_searchtext(b, 0, 0, b->lines, 0, pat, 10, options, &l, &c, nullptr, 0)
               : buf_search(b, 0, 0, pat, 10, options, &l, &c);
    benchmark::DoNotOptimize(r);
  }
  // A hit would have ended the scan early and made the time too short, so the result is marked as
  // failed.
  if (r) state.SkipWithError("found what is not there");
  state.counters["lines"] = b->lines;
}

void BM_Search10MB(benchmark::State &state) { search(state, false, 0); }
BENCHMARK(BM_Search10MB)->Unit(benchmark::kMillisecond);
void BM_SearchWholeWord10MB(benchmark::State &state) { search(state, false, SEARCH_WORD); }
BENCHMARK(BM_SearchWholeWord10MB)->Unit(benchmark::kMillisecond);
void BM_SearchText10MB(benchmark::State &state) { search(state, true, 0); }
BENCHMARK(BM_SearchText10MB)->Unit(benchmark::kMillisecond);

void BM_Highlight10kLines(benchmark::State &state) {
  _BUFFER *b = workspace().big;
  if (!b || b->lines < 10000) {
    state.SkipWithError("no buffer");
    return;
  }
  // Switched off so that highlighting is timed without spelling. The early return above comes
  // before this line and so cannot leave the global at 0.
  Spell_Highlighting = 0;
  for (auto _ : state)
    for (int32_t i = 0; i < 10000; i++) {
      const _LINE *l = buf_line(b, i);
      benchmark::DoNotOptimize(Parse_TeXLine(l->text, l->length, 0, -1, nullptr));
    }
  Spell_Highlighting = 1;
}
BENCHMARK(BM_Highlight10kLines)->Unit(benchmark::kMillisecond);

// Every misspelled word of the document, as the checker finds them.
void BM_Spell100Pages(benchmark::State &state) {
  Workspace &w = workspace();
  if (!w.spell) {
    state.SkipWithError("no word list or sample document");
    return;
  }
  size_t found = 0;
  for (auto _ : state) {
    // Reset in each round, so that the counter gives the words of one pass and not of all
    // iterations.
    found = 0;
    for (const std::string &line : w.lines)
      for (int32_t col = 0;;) {
        const uint8_t *t = (const uint8_t *)line.data();
        // Each call looks for the next misspelled word from col on, and WordEnd tells where to go
        // on: a word ending at column 12 is counted and the next search starts at 12. A WordEnd
        // that has not moved past col ends the line, or the loop would not finish.
        if (Parse_TeXLine(t, (int32_t)line.size(), col, 1, nullptr) || WordEnd <= col) break;
        found++;
        col = WordEnd;
      }
  }
  state.counters["misspelled"] = (double)found;
  state.counters["lines"] = (double)w.lines.size();
}
BENCHMARK(BM_Spell100Pages)->Unit(benchmark::kMillisecond);

void BM_Spell100PagesHunspell(benchmark::State &state) {
  Workspace &w = workspace();
  // Asked beforehand, since a missing program would otherwise be timed as a very fast run that
  // finds nothing.
  if (w.lines.empty() || system("command -v hunspell >/dev/null 2>&1") != 0) {
    state.SkipWithError("hunspell or the sample document is not installed");
    return;
  }
  // With -l hunspell prints one misspelled word to a line, so counting lines counts words; -t
  // makes it read the input as TeX.
  std::string cmd = "hunspell -d en_US -t -l < " + w.dir + "/doc.tex";
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    // The time includes starting the shell and hunspell and loading its dictionary. That work is
    // done in child processes, so the real time is the figure to compare, not this process's CPU
    // time.
    FILE *p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) found++;
    if (p) pclose(p);
  }
  state.counters["misspelled"] = (double)found;
}
BENCHMARK(BM_Spell100PagesHunspell)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
