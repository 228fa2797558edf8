// What a TeX run may cost: its stall and run limits count TeX's own
// processor time, so a busy machine stops no real document; what it may
// write is bounded, and its transcripts reach the host by their tail.
#include <dirent.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine_env.h"

namespace {

using namespace engine_env;

// A plain TeX run of the file; the console's text.
std::string PlainRun(etest::TempDir &dir, const char *name) {
  std::string docdir = "-docdir=" + dir.path;
  const char *argv[] = {"-fmt=tex", docdir.c_str(), name};
  TeXPause_Struct pause = TeXPause(0);
  StartTeX(3, argv, &pause);
  return etest::Text(Find_Buffer("* Console *"));
}

// The TeX this process started, 0 while there is none.
pid_t TeXChild() {
  pid_t found = 0;
  DIR *d = opendir("/proc");
  while (struct dirent *e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string stat = etest::ReadFile(std::string("/proc/") + e->d_name + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("tex)") == std::string::npos) continue;
    if (strtol(stat.c_str() + close + 4, nullptr, 10) == getpid()) found = (pid_t)atoi(e->d_name);
  }
  if (d) closedir(d);
  return found;
}

class Limits : public EngineRun {
 protected:
  void TearDown() override {
    for (const char *name : {"KERNSET_STALL", "KERNSET_TIMEOUT", "KERNSET_LOG_MB", "KERNSET_OUTPUT_MB"})
      unsetenv(name);
    EngineRun::TearDown();
  }
};

// A TeX that gets no processor time for longer than the stall limit (a
// loaded machine, here a stopped process) is not stalled: it writes its
// dots slowly, but every one of them, and ends as it would.
TEST_F(Limits, ATeXWithoutProcessorTimeIsNotStalled) {
  setenv("KERNSET_STALL", "1", 1);
  etest::WriteFile(dir.at("slow.tex"),
                   "\\immediate\\write16{start}\n"
                   "\\count1=0 \\loop\\advance\\count1 by 1 {\\count2=0 "
                   "\\loop\\advance\\count2 by 1 \\ifnum\\count2<20000 \\repeat}"
                   "\\immediate\\write16{dot \\the\\count1}\\ifnum\\count1<40 \\repeat\n"
                   "\\immediate\\write16{done}\\end\n");
  std::atomic<bool> stopped{false}, running{true};
  std::thread load([&] {
    // Once TeX is there, it gets no processor time for three seconds.
    pid_t tex = 0;
    while (running && !(tex = TeXChild())) usleep(2000);
    if (!tex || kill(tex, SIGSTOP) != 0) return;
    stopped = true;
    struct timespec held = {3, 0};
    nanosleep(&held, nullptr);
    kill(tex, SIGCONT);
  });
  std::string console = PlainRun(dir, "slow.tex");
  running = false;
  load.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(console.find("made no progress"), std::string::npos) << console;
  EXPECT_NE(console.find("done"), std::string::npos) << console;
}

// A loop that computes without writing is still stopped, by processor time.
TEST_F(Limits, ALoopIsStoppedByItsProcessorTime) {
  setenv("KERNSET_STALL", "1", 1);
  etest::WriteFile(dir.at("loop.tex"), "\\def\\a{\\a}\\a\n");
  std::string console = PlainRun(dir, "loop.tex");
  EXPECT_NE(console.find("TeX made no progress for 1 s of processor time"), std::string::npos) << console;
}

// Loops that never stall because they keep writing: to the terminal and
// the transcript, or to a file of their own. Each is stopped once it has
// written what a run may, and says so; the host's console holds the
// transcript's tail only. (The run's time limit only keeps a failing
// check from filling the disk.)
TEST_F(Limits, ARunThatWritesWithoutEndIsStopped) {
  setenv("KERNSET_TIMEOUT", "60", 1);
  setenv("KERNSET_LOG_MB", "2", 1);
  setenv("KERNSET_OUTPUT_MB", "4", 1);
  std::string line(200, 'x');
  // clang-format off
  struct Case {
    const char *name, *body, *why;
  } cases[] = {
      {"talk.tex", "\\def\\a{\\immediate\\write16{LINE}\\a}\\a\n", "wrote more than 2 MiB to its terminal"},
      {"file.tex", "\\newwrite\\w\\immediate\\openout\\w=out.txt\\def\\a{\\immediate\\write\\w{LINE}\\a}\\a\n",
       "wrote more than 4 MiB"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = c.body;
    body.replace(body.find("LINE"), 4, line);
    etest::WriteFile(dir.at(c.name), body);
    std::string console = PlainRun(dir, c.name);
    EXPECT_NE(console.find(std::string("TeX ") + c.why), std::string::npos) << console.substr(console.size() > 400 ? console.size() - 400 : 0);
    EXPECT_LE(console.size(), (size_t)(1 << 20) + 4096);
  }
}

// A run that ends normally after a long transcript: the console and the
// transcript's buffer hold its last MiB, after a line that says so.
TEST_F(Limits, ALongTranscriptReachesTheHostByItsTail) {
  etest::WriteFile(dir.at("long.tex"),
                   "\\count1=0 \\loop\\advance\\count1 by 1 \\immediate\\write16{line \\the\\count1: "
                   "words words words words words words words words words words words words}"
                   "\\ifnum\\count1<30000 \\repeat\n\\immediate\\write16{the last line}\\end\n");
  std::string console = PlainRun(dir, "long.tex");
  EXPECT_NE(console.find("the last line"), std::string::npos);
  EXPECT_EQ(console.find("line 1:"), std::string::npos);
  EXPECT_NE(console.find("Kernset: the first "), std::string::npos) << console.substr(0, 200);
  EXPECT_LE(console.size(), (size_t)(1 << 20) + 4096);
  _BUFFER *log = Find_Buffer((cwd + "long.log").c_str());
  ASSERT_NE(log, nullptr);
  std::string transcript = etest::Text(log);
  EXPECT_NE(transcript.find("the last line"), std::string::npos);
  EXPECT_LE(transcript.size(), (size_t)(1 << 20) + 4096);
}

// The TeX a run starts, as it runs: in a process group of its own, no file
// past the run's limit, no signal blocked, SIGINT, SIGTERM and SIGPIPE at
// their defaults though the host ignores them, its input /dev/null, its
// terminal the .terminal of the folder it runs in.
TEST_F(Limits, TeXRunsAloneWithinTheRunsLimits) {
  setenv("KERNSET_OUTPUT_MB", "4", 1);
  // TeX computes until the test has looked at it.
  etest::WriteFile(dir.at("look.tex"), "\\newread\\r\\def\\wait{\\openin\\r=looked.tex "
                                       "\\ifeof\\r\\expandafter\\wait\\fi}\\wait\\immediate\\write16{looked}\\end\n");
  struct sigaction ignore = {}, int_was, pipe_was;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &int_was);
  sigaction(SIGPIPE, &ignore, &pipe_was);
  std::atomic<bool> running{true};
  pid_t tex = 0;
  std::string stat, status, limits, fd[3], cwd_link;
  std::thread look([&] {
    while (running && !(tex = TeXChild())) usleep(2000);
    if (!tex) return;
    std::string proc = "/proc/" + std::to_string(tex) + "/";
    stat = etest::ReadFile(proc + "stat");
    status = etest::ReadFile(proc + "status");
    limits = etest::ReadFile(proc + "limits");
    char link[4096];
    for (int i = 0; i < 4; i++) {
      std::string name = i < 3 ? proc + "fd/" + std::to_string(i) : proc + "cwd";
      ssize_t n = readlink(name.c_str(), link, sizeof link - 1);
      (i < 3 ? fd[i] : cwd_link) = n > 0 ? std::string(link, (size_t)n) : "";
    }
    etest::WriteFile(dir.at("looked.tex"), "\n");
  });
  std::string console = PlainRun(dir, "look.tex");
  running = false;
  look.join();
  sigaction(SIGINT, &int_was, nullptr);
  sigaction(SIGPIPE, &pipe_was, nullptr);
  ASSERT_NE(tex, 0) << console;
  EXPECT_NE(console.find("looked"), std::string::npos) << console;
  int parent = 0, group = 0;
  size_t close = stat.rfind(')');
  ASSERT_NE(close, std::string::npos);
  sscanf(stat.c_str() + close + 1, " %*c %d %d", &parent, &group);
  EXPECT_EQ(parent, getpid());
  EXPECT_EQ(group, tex) << "a group of its own";
  unsigned long long soft = 0, hard = 0;
  size_t size_line = limits.find("Max file size");
  ASSERT_NE(size_line, std::string::npos) << limits;
  sscanf(limits.c_str() + size_line + 13, "%llu %llu", &soft, &hard);
  EXPECT_EQ(soft, 4ull << 20);
  EXPECT_EQ(hard, 4ull << 20);
  auto mask = [&](const char *field) {
    size_t at = status.find(field);
    return at == std::string::npos ? ~0ull : strtoull(status.c_str() + at + strlen(field), nullptr, 16);
  };
  EXPECT_EQ(mask("SigBlk:"), 0u) << status;
  for (int sig : {SIGINT, SIGTERM, SIGPIPE})
    EXPECT_EQ(mask("SigIgn:") & (1ull << (sig - 1)), 0u) << "signal " << sig << ": " << status;
  EXPECT_EQ(fd[0], "/dev/null");
  EXPECT_EQ(fd[1], cwd_link + "/.terminal");
  EXPECT_EQ(fd[2], fd[1]);
}

}  // namespace
