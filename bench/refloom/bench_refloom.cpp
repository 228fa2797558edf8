// Load and save times of a generated 10,000-entry file, and bibtex with the
// plain style on the same file for comparison; building, sorting and
// filtering its entry index, and bibtool sorting the same file; the program
// started on that file until its window answers on the command channel (the
// list and the first entry are built before it serves). Run under
// xvfb-run -a; BM_StartupToFirstEntry / BM_BibtoolSort10k is the ratio.
// A 20 MB file loaded by the program beside bibtex's read of it.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/stopwatch.h>

#include "bench_clock.h"
#include "bibgen.h"
#include "channel.h"
#include "command_channel.h"
#include "quiet_spawn.h"
#include "refloom_bib.h"
#include "refloom_cp.h"
#include "refloom_log.h"
#include "refloom_panel.h"
#include "wx_bench_main.h"

namespace {

struct Workspace {
  std::string dir, bib;
  Workspace() {
    char tmpl[] = "/tmp/refloom-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    bib = dir + "/db.bib";
    std::ofstream(bib, std::ios::binary) << Bib_GenerateLarge(10000);
    std::ofstream(dir + "/cite.aux") << "\\citation{*}\n\\bibdata{db}\n\\bibstyle{plain}\n";
    Refloom_InitMessages();
    InitEncoding();
    Initialize_BibLoader();
    Bib_TraceOutput = 0;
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

void BM_Load10k(benchmark::State &state) {
  const std::string &bib = workspace().bib;
  for (auto _ : state) {
    BibFile_Struct *f = Load_BibFile(bib.c_str());
    if (!f) state.SkipWithError("load failed");
    Free_BibFile(f);
  }
  state.SetBytesProcessed((int64_t)state.iterations() *
                          (int64_t)std::filesystem::file_size(bib));
}
BENCHMARK(BM_Load10k)->Unit(benchmark::kMillisecond);

void BM_Save10k(benchmark::State &state) {
  Workspace &w = workspace();
  std::string copy = w.dir + "/saved.bib";
  std::filesystem::copy_file(w.bib, copy, std::filesystem::copy_options::overwrite_existing);
  BibFile_Struct *f = Load_BibFile(copy.c_str());
  if (!f) {
    state.SkipWithError("load failed");
    return;
  }
  f->BackupDone = 1;  // time the writing, not the first save's backup
  for (auto _ : state)
    if (!Save_BibFile(f)) state.SkipWithError("save failed");
  Free_BibFile(f);
}
BENCHMARK(BM_Save10k)->Unit(benchmark::kMillisecond);

void BM_Bibtex10k(benchmark::State &state) {
  std::string cmd = "cd '" + workspace().dir + "' && bibtex cite > /dev/null 2>&1";
  if (system("command -v bibtex > /dev/null 2>&1") != 0) {
    state.SkipWithError("bibtex is not installed");
    return;
  }
  for (auto _ : state)
    if (system(cmd.c_str()) == -1) state.SkipWithError("bibtex did not run");
}
BENCHMARK(BM_Bibtex10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// One rebuild of the whole index, then one filtered by a search text.
void BM_Index10k(benchmark::State &state) {
  BibFile_Struct *f = Load_BibFile(workspace().bib.c_str());
  if (!f) {
    state.SkipWithError("load failed");
    return;
  }
  RefloomPanel panel;
  QListBox list;
  QListBox_Init(&list);
  list.Owner = &panel;
  panel.EntryList = &list;
  panel.BibFiles[0] = f;
  panel.BibCnt = 1;
  for (auto _ : state) {
    Refloom_Headless().calls.clear();
    QListBox_Update_Index(&list, nullptr, "");
    QListBox_Update_Index(&list, nullptr, "proc");
  }
  Free_BibFile(f);
}
BENCHMARK(BM_Index10k)->Unit(benchmark::kMillisecond);

void BM_BibtoolSort10k(benchmark::State &state) {
  std::string cmd = "cd '" + workspace().dir + "' && bibtool -s -i db.bib -o sorted.bib 2>/dev/null";
  if (system("command -v bibtool > /dev/null 2>&1") != 0) {
    state.SkipWithError("bibtool is not installed");
    return;
  }
  for (auto _ : state)
    if (system(cmd.c_str()) == -1) state.SkipWithError("bibtool did not run");
}
BENCHMARK(BM_BibtoolSort10k)->Unit(benchmark::kMillisecond)->UseRealTime();

pid_t start_refloom(const std::string &dir, const std::string &bib) {
  // An instance of its own document, so a running refloom is left alone.
  return quiet::spawn({REFLOOM_BINARY, "-d" + dir + "/bench.tex", bib});
}

// True once the instance answers a request, within 60 s.
bool answers(const std::string &socket) {
  wxStopWatch watch;
  while (watch.Time() < 60000) {
    MyClient client;
    if (client.Connect("localhost", wxString(socket.c_str(), wxConvLibc), "CommandLine")) {
      size_t size = 0;
      if (client.connection->Request("Date", &size, wxIPC_TEXT)) return true;
    }
    wxTheApp->Yield(true);
    wxMilliSleep(2);
  }
  return false;
}

void BM_StartupToFirstEntry(benchmark::State &state) {
  Workspace &w = workspace();
  std::string name = "Refloom-" + w.dir + "/bench.tex";
  for (char &c : name)
    if (c == '/') c = '\\';
  std::string socket = XService(("/tmp/Tilvex-DDE-" + name).c_str());
  for (auto _ : state) {
    pid_t pid = start_refloom(w.dir, w.bib);
    if (pid < 0) {
      state.SkipWithError("refloom did not start");
      break;
    }
    bool ok = answers(socket);
    state.PauseTiming();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("refloom did not answer");
      break;
    }
  }
}
BENCHMARK(BM_StartupToFirstEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A 20 MB file: a string macro, 320,000 pieces of text outside the
// entries, each after a comment entry, then 320,000 entries. The program
// started on it until it answers (it loads the file before it serves),
// beside bibtex reading the same file (one citation: its read takes in
// the whole database), in alternating pairs; the ratio is ours / bibtex.
void BM_Load20MBAgainstBibtexRead(benchmark::State &state) {
  if (system("command -v bibtex > /dev/null 2>&1") != 0) {
    state.SkipWithError("bibtex is not installed");
    return;
  }
  Workspace &w = workspace();
  std::string bib = w.dir + "/big.bib", doc = w.dir + "/big.tex";
  {
    std::ofstream out(bib, std::ios::binary);
    out << "@string{acm = \"Association for Computing Machinery\"}\n";
    for (int i = 0; i < 320000; i++) out << "@comment{}\nnote " << i << "\n";
    for (int i = 0; i < 320000; i++) out << "@misc{k" << i << ", note = acm, year = 2024}\n";
  }
  std::ofstream(w.dir + "/big.aux") << "\\citation{k1}\n\\bibdata{big}\n\\bibstyle{plain}\n";
  std::string name = "Refloom-" + doc;
  for (char &c : name)
    if (c == '/') c = '\\';
  std::string socket = XService(("/tmp/Tilvex-DDE-" + name).c_str());
  auto ours = [&] {
    double t0 = now_ms();
    pid_t pid = quiet::spawn({REFLOOM_BINARY, "-d" + doc, bib});
    if (pid < 0) return -1.0;
    bool ok = answers(socket);
    double t = now_ms() - t0;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return ok ? t : -1.0;
  };
  // bibtex ends with 1 for its warnings.
  std::string peer = "cd '" + w.dir + "' && { bibtex big > /dev/null 2>&1; [ $? -le 1 ]; }";
  for (auto _ : state) {
    Pairs p = alternate(ours, [&] { return run_ms(peer); });
    if (p.failed) state.SkipWithError("a run failed");
    state.counters["refloom_ms"] = p.ours_ms();
    state.counters["bibtex_ms"] = p.peer_ms();
    printf("20 MB .bib (%lld bytes): refloom %.0f ms, bibtex %.0f ms, refloom / bibtex %s\n",
           (long long)std::filesystem::file_size(bib), p.ours_ms(), p.peer_ms(), p.spread().c_str());
  }
}
BENCHMARK(BM_Load20MBAgainstBibtexRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char **argv) { return wx_bench_main(argc, argv); }
