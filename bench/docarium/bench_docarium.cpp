// A topic looked up as the user meets it from a shell, one whole process a
// topic on both sides: docarium_lookup (the organizer's catalogue and index
// read at its start, then the topic's locations printed) against
// texdoc -l -M. The same topics on both sides (the installed packages'
// names and words of the word index, a spread of them); both warmed alike
// by a first pass; then alternating pairs, each pair all topics on one
// side then all on the other, the order swapping every pair. Printed: the
// median time a topic on each side, the median of the per-pair ratios and
// their spread, and the command that reproduces it.
//
// The organizer's data come from tools/mkdocindex over Debian's TeX
// documentation, in a private HOME so the user's settings stay untouched.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "file_text.h"
#include "run_command.h"

extern char **environ;

namespace {

constexpr int kTopics = 10, kPairs = 5;

// The data in the private HOME, and the topics: a spread of the first
// thousand names (keywords, then every seventh word of the index).
bool prepare(std::vector<std::string> *topics) {
  std::string home = getenv("HOME"), gen = home + "/gen";
  std::string cmd = "/usr/bin/python3 " TILVEX_SOURCE_DIR "/tools/mkdocindex/mkdocindex.py '" + gen +
                    "' --index-sample 40 --max-pages 20 > /dev/null";
  if (system(cmd.c_str()) != 0) return false;
  std::string user = home + "/Library/Kwrohz IzE";
  std::error_code ec;
  std::filesystem::create_directories(user, ec);
  // TEXMF and TEXDIR away from the build's own generated data.
  write_file(user + "/TEXMF.INI",
             "[common]\nTEXMF=" + home + "/texmf\nTEXDIR=" + home + "/texmf\n"
                                                                    "[KRV]\nTeX system documentation=" +
                 gen + ";/usr/share/texlive/texmf-dist/doc\n");
  write_file(user + "/docarium.ini", read_file(gen + "/Docarium.ini"));
  std::vector<std::string> all;
  std::string listed = run_command(std::string(DOCARIUM_LOOKUP) + " --topics 1000", false).out;
  for (size_t at = 0, end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1)
    all.push_back(listed.substr(at, end - at));
  if (all.size() < 1000) return false;
  for (size_t i = 0; i < all.size(); i += all.size() / kTopics) topics->push_back(all[i]);
  topics->resize(kTopics);
  return true;
}

// Milliseconds of one run of each topic, one process a topic, output
// thrown away; -1 when a program could not start.
double pass(const std::vector<std::string> &first, const std::vector<std::string> &topics) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  double start = now_ms();
  bool ok = true;
  for (const std::string &t : topics) {
    std::vector<char *> argv;
    for (const std::string &a : first) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(const_cast<char *>(t.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int status;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) ok = false;
    else waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&fa);
  return ok ? (now_ms() - start) / (double)topics.size() : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  // Run again in a private HOME with a shared block of its own: the search
  // library reads both as a program loads.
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
  (void)argc;
  std::vector<std::string> topics;
  int rc = 0;
  if (!prepare(&topics)) {
    fprintf(stderr, "bench_docarium: the organizer's data could not be made\n");
    rc = 1;
  } else if (system("command -v texdoc > /dev/null 2>&1") != 0) {
    fprintf(stderr, "bench_docarium: texdoc is not installed\n");
    rc = 1;
  } else {
    const std::vector<std::string> ours = {DOCARIUM_LOOKUP}, peer = {"texdoc", "-l", "-M"};
    pass(ours, topics);  // warmed alike: files cached, the shared block made
    pass(peer, topics);
    std::vector<double> a, b, ratio;
    for (int i = 0; i < kPairs && rc == 0; i++) {
      double x, y;
      if (i % 2) {
        y = pass(peer, topics);
        x = pass(ours, topics);
      } else {
        x = pass(ours, topics);
        y = pass(peer, topics);
      }
      if (x < 0 || y < 0) rc = 1;
      a.push_back(x);
      b.push_back(y);
      ratio.push_back(x / y);
    }
    if (rc == 0)
      printf("topic look-up, one process a topic (%d topics, %d alternating pairs): docarium_lookup %.1f ms, "
             "texdoc -l -M %.1f ms, ratio %.2f [%.2f..%.2f]\ncommand: %s\n",
             kTopics, kPairs, median(a), median(b), median(ratio), *std::min_element(ratio.begin(), ratio.end()),
             *std::max_element(ratio.begin(), ratio.end()), argv[0]);
    else
      fprintf(stderr, "bench_docarium: a look-up could not start\n");
  }
  remove_shared_blocks(getenv("TILVEX_FDL_SUFFIX"));
  std::error_code ec;
  std::filesystem::remove_all(getenv("DOCARIUM_BENCH_HOME"), ec);
  return rc;
}
