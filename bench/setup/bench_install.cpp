// Installing a package set of about 50 MB of real TeX files from a web
// server on 127.0.0.1 (download, checks, unpacking, vestiges, ls-R) against
// `tar -xJf` of the same files.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_text.h"
#include "loopback_server.h"
#include "setup.h"
#include "xrt.h"

namespace {

// Picks real TeX files and offers the same choice twice: as packages with an index behind a
// loopback server, and as one .tar.xz. The Set is built at its first use and shared by both
// benchmarks. Each timed pass starts from an emptied root, prepared while the clock is paused. The
// installer is driven through its globals, which are set again for each pass, and the download
// must succeed before the installation starts.
const size_t kSetSize = 50u << 20;
const int kPackages = 5;

// Gathers paths relative to the starting folder by growing rel on the way down: in "latex", the
// entry "base" becomes "latex/base". Files of 4 MiB or more are left out, and so are symbolic
// links, since lstat does not follow them.
void collect(const std::string &dir, const std::string &rel, std::vector<std::string> *files) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    std::string r = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    if (lstat((dir + "/" + n).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) collect(dir + "/" + n, r, files);
    else if (S_ISREG(st.st_mode) && st.st_size < (4 << 20)) files->push_back(r);
  }
}

int sh(const std::string &command) { return system(command.c_str()); }

// Answers 1 to a message box at once, so that a timed pass does not wait for a user.
int no_box(const char *, const char *, int, int, int) { return 1; }

struct Set {
  std::string dir, served, tarball;
  std::string index;
  size_t bytes = 0;
  LoopbackServer *server = nullptr;
  Set() {
    char tmpl[] = "/tmp/setup-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    served = dir + "/served";
    std::string stage = dir + "/stage", src = "/usr/share/texlive/texmf-dist/tex";
    sh("mkdir -p '" + served + "/d' '" + stage + "'");
    std::vector<std::string> files;
    collect(src, "", &files);
    std::vector<std::string> chosen;
    for (const std::string &f : files) {
      std::string name = "texmf\\bench\\" + f;
      for (char &c : name) c = c == '/' ? '\\' : c;
      // The package format below stores the name's length in one byte, hence the limit of 255.
      if (name.size() > 255 || !Check_Dst_File(name.c_str(), (int)name.size())) continue;
      struct stat st;
      stat((src + "/" + f).c_str(), &st);
      chosen.push_back(f);
      bytes += (size_t)st.st_size;
      // Tested after adding, so a full set holds at least 50 MiB and, with the limit in collect,
      // less than 54 MiB.
      if (bytes >= kSetSize) break;
    }
    server = new LoopbackServer(served);
    index = "%base=" + server->url("") + "\n";
    // Rounds up so that no file is left over: 12 files in 5 packages give 3 per package, and the
    // fifth is then empty.
    size_t per = (chosen.size() + kPackages - 1) / kPackages;
    for (int p = 0; p < kPackages; p++) {
      std::string content;
      for (size_t i = p * per; i < chosen.size() && i < (p + 1) * per; i++) {
        std::string data = read_file(src + "/" + chosen[i]);
        std::string name = "texmf\\bench\\" + chosen[i];
        for (char &c : name) c = c == '/' ? '\\' : c;
        uint32_t size = (uint32_t)data.size(), time = 1600000000;
        // Each file's record is time, size, name length, name and data. Both numbers go high byte
        // first: 1600000000 is written as 5f 5e 10 00.
        for (int k = 3; k >= 0; k--) content += (char)(time >> (8 * k));
        for (int k = 3; k >= 0; k--) content += (char)(size >> (8 * k));
        content += (char)name.size();
        content += name + data;
      }
      std::string plain = dir + "/content", packed = served + "/d/p" + std::to_string(p) + ".bkz";
      FILE *f = fopen(plain.c_str(), "wb");
      fwrite(content.data(), 1, content.size(), f);
      fclose(f);
      sh("lzmp -k -f -c '" + plain + "' > '" + packed + "'");
      std::string archive = read_file(packed);
      // The checksum covers the packed archive, not its content. The index line gives it as two
      // hexadecimal halves without leading zeros, so 0012abcd becomes 12-abcd.
      uint32_t crc = (uint32_t)crc32(0, (const Bytef *)archive.data(), (uInt)archive.size());
      char line[256];
      snprintf(line, sizeof line, ":p%d:d:%.3f:1:%zu:%x-%x:\n", p, content.size() / 1048576.0,
               archive.size(), crc >> 16, crc & 0xffff);
      index += line;
    }
    // The same files for tar, in the same tree.
    sh("mkdir -p '" + stage + "/texmf/bench'");
    FILE *all = fopen((dir + "/all").c_str(), "w");
    for (const std::string &f : chosen) fprintf(all, "%s\n", f.c_str());
    fclose(all);
    // Copies the files under texmf/bench first, so that the tarball unpacks to the same tree as
    // the names in the packages.
    sh("cd '" + src + "' && tar -cf - -T '" + dir + "/all' | (cd '" + stage +
       "/texmf/bench' && tar -xf -) && tar -cJf '" + dir + "/set.tar.xz' -C '" + stage + "' texmf");
    tarball = dir + "/set.tar.xz";
  }
  ~Set() {
    // The server goes before the folder it serves from is removed.
    delete server;
    if (!dir.empty()) sh("rm -rf '" + dir + "'");
  }
};

Set &set() {
  static Set s;
  return s;
}

// Reuses one path, so the files of the previous pass are deleted here, outside the timed part.
std::string fresh_root(const Set &s) {
  std::string root = s.dir + "/root";
  sh("rm -rf '" + root + "' && mkdir -p '" + root + "/bin' '" + root + "/Update' '" + root +
     "/texmf' && printf '[Info]\\n' > '" + root + "/SETUP.INI'");
  return root;
}

void BM_SetupInstall(benchmark::State &state) {
  Set &s = set();
  if (!s.server || !s.server->ok() || s.bytes < kSetSize) return state.SkipWithError("no package set");
  SetMessageBoxFunction(no_box);
  for (auto _ : state) {
    state.PauseTiming();
    std::string root = fresh_root(s);
    if (Log) fclose(Log);
    // Clearing the pointer keeps a later pass from closing the same file twice.
    Log = nullptr;
    Setup_Init_From((root + "/bin/setup").c_str());
    // The index is put in place directly, while the clock is paused, so fetching it is not part of
    // the measured time.
    FILE *f = fopen(texmfnetmap, "w");
    fputs(s.index.c_str(), f);
    fclose(f);
    snprintf(TempDir, sizeof TempDir, "%s", root.c_str());
    Src[0] = 0;
    Root_Cnt = 0;
    state.ResumeTiming();
    if (!Test_Download(nullptr, 0) || !Install_Files(nullptr, 0))
      return state.SkipWithError("installation failed");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.bytes);
}
BENCHMARK(BM_SetupInstall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TarXJ(benchmark::State &state) {
  Set &s = set();
  if (s.tarball.empty()) return state.SkipWithError("no tarball");
  for (auto _ : state) {
    state.PauseTiming();
    std::string root = fresh_root(s);
    state.ResumeTiming();
    if (sh("tar -xJf '" + s.tarball + "' -C '" + root + "'") != 0) return state.SkipWithError("tar");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.bytes);
}
BENCHMARK(BM_TarXJ)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
