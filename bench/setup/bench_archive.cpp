// Archive read throughput: the installer's reader against `xz -d` and
// `lzmp -d` on the same LZMA stream, made with lzmp from real TeX and font
// files (about 24 MB).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "setup.h"

namespace {

// Joins files found on this machine into one plain file, packs it, and times three ways of
// unpacking the result. The Stream is built at the first stream() call, ahead of the timed loops,
// and shared by the benchmarks after that; its folder goes when the program ends. A size of 0
// means there is no usable stream, and the benchmarks test for it before they start.
const size_t kDataSize = 24u << 20;

// Sorting the names makes the order, and so the choice of files, repeatable on an unchanged tree.
// lstat leaves symbolic links out, which also keeps a link cycle from recursing without end. A
// folder that cannot be opened adds nothing.
void collect(const std::string &dir, std::vector<std::string> *files) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    std::string path = dir + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      collect(path, files);
    else if (S_ISREG(st.st_mode))
      files->push_back(path);
  }
}

struct Stream {
  std::string dir, plain, packed;
  // Bytes written to the plain file, which is also what a complete read of the packed one must
  // return.
  size_t size = 0;
  Stream() {
    char tmpl[] = "/tmp/setup-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    plain = dir + "/data";
    packed = dir + "/data.bkz";
    std::vector<std::string> files;
    collect("/usr/share/texlive/texmf-dist/tex", &files);
    collect("/usr/share/fonts/type1", &files);
    FILE *out = fopen(plain.c_str(), "wb");
    std::vector<char> buf(1 << 16);
    for (const std::string &f : files) {
      FILE *in = fopen(f.c_str(), "rb");
      if (!in) continue;
      size_t n;
      while (size < kDataSize && (n = fread(buf.data(), 1, buf.size(), in)) > 0) {
        // Cuts the last block to fit: with 10,000 bytes left to fill and 65,536 read, 10,000 are
        // written.
        n = std::min(n, kDataSize - size);
        fwrite(buf.data(), 1, n, out);
        size += n;
      }
      fclose(in);
      if (size >= kDataSize) break;
    }
    fclose(out);
    std::string cmd = "lzmp -k -f -c '" + plain + "' > '" + packed + "'";
    if (system(cmd.c_str()) != 0) size = 0;
  }
  ~Stream() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (!dir.empty() && system(cmd.c_str()) != 0)
      fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
};

Stream &stream() {
  static Stream s;
  return s;
}

void BM_SetupXread(benchmark::State &state) {
  Stream &s = stream();
  if (!s.size) return state.SkipWithError("no stream (lzmp missing?)");
  std::vector<char> buf((size_t)state.range(0));
  for (auto _ : state) {
    XFILE_Struct *x = xopen(s.packed.c_str(), 1);
    size_t total = 0;
    // A negative result ends the loop just as 0 does; the total below then tells a failed read
    // from a complete one.
    int n;
    while ((n = xread(x, buf.data(), (int)buf.size())) > 0) total += (size_t)n;
    xclose(x);
    if (total != s.size) return state.SkipWithError("short read");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.size);
  struct stat st;
  if (stat(s.packed.c_str(), &st) == 0)
    state.counters["ratio"] = (double)s.size / (double)st.st_size;
}
BENCHMARK(BM_SetupXread)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

void run_tool(benchmark::State &state, const char *tool) {
  Stream &s = stream();
  if (!s.size) return state.SkipWithError("no stream (lzmp missing?)");
  std::string cmd = std::string(tool) + " < '" + s.packed + "' > /dev/null";
  for (auto _ : state)
    if (system(cmd.c_str()) != 0) return state.SkipWithError(tool);
  // Counts unpacked bytes, as BM_SetupXread does, so the rates compare directly; the tool's time
  // includes starting the shell and the process.
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.size);
}

void BM_XzDecompress(benchmark::State &state) { run_tool(state, "xz -d --format=lzma -c"); }
BENCHMARK(BM_XzDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LzmpDecompress(benchmark::State &state) { run_tool(state, "lzmp -d -c"); }
BENCHMARK(BM_LzmpDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
