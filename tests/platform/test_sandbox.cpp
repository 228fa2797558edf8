// The walls of a page process, each probed in a child of its own that
// enters them: what drawing needs still works, every way out fails, and the
// child's exit status says which.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "sandbox.h"
#include "sanitize.h"

// Each probe runs in a forked child that enters the walls through Sandbox_Enter, since the parent
// must stay outside to go on testing. The fixture lays out folders before each test, walled()
// forks, enters and runs one probe, and the child's exit code carries the answer back: 0 for
// success, an errno for a refusal. Most checks are rows of one table, run in order over the same
// folders. The later tests first change the child's surroundings, with a filter, a second thread
// or a redirected standard error, and then check which level the walls report.
extern char **environ;

namespace {

// Both the limit handed to the walls and the exact size of the block that the last row writes, so
// one more byte must fail.
const uint64_t kFileSize = 4096;
// Exit codes kept apart from every result the tests expect: the errnos 1, 13, 27 and 38, and 134
// for abort.
const int kWrongLevel = 120, kWrongWhy = 121;

// mkdtemp fills in the X's in place and returns a pointer into tmpl, so the path must be copied
// into the string before the array goes.
std::string temp_folder() {
  char tmpl[] = "/tmp/tilvex-walls-XXXXXX";
  return mkdtemp(tmpl);
}

// The ASSERT macros need a function returning void, and a failed one leaves only this helper: the
// caller runs on with the failure recorded.
void put_file(const std::string &path, const std::string &text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
  close(fd);
}

int run(const std::string &command) { return system(command.c_str()); }

// With a null attribute, size 0 and this flag, the call makes no ruleset but returns the Landlock
// version, 1 or more. A kernel without it, or with it turned off, returns -1.
bool kernel_has_landlock() {
  return syscall(SYS_landlock_create_ruleset, nullptr, 0, 1 /* version */) > 0;
}

// What the walls hold: a read folder, a lone file beside others, a held
// descriptor to write into, a document's folder that is also a home.
struct Place {
  // lone and held_path both lie below out. The walls are told of lone but never of out, so a read
  // of lone that works beside a refused neighbour shows that the rule covers the one file.
  std::string in, out, lone, held_path, doc;
  int held = -1;
};

// 0 when the call worked, else its errno.
int result(long r) { return r < 0 ? errno : 0; }

// A seccomp filter the test sets before the walls, making calls answer as a
// kernel without them does: (number, errno) pairs, and prctl's
// PR_SET_SECCOMP refused with EINVAL when asked.
void refuse_before(const std::vector<std::pair<long, int>> &calls, bool prctl_seccomp) {
  // The accumulator starts with the call number, which each comparison below tests.
  std::vector<sock_filter> f = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (auto &c : calls) {
    // On a match it goes on to the return that follows; otherwise it skips that one instruction
    // and reaches the next pair.
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)c.first, 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (uint32_t)c.second));
  }
  if (prctl_seccomp) {
    // This block must stay after the pairs, because it loads prctl's first argument over the call
    // number. Any other call skips 3 instructions and lands on the final allow; a prctl with
    // another option skips 1 and lands there too.
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_prctl, 0, 3));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_SECCOMP, 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL));
  }
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog prog = {(unsigned short)f.size(), f.data()};
  // Without privileges, the kernel takes a filter only from a process that has given up gaining
  // new ones. The filter stays on the child for good, and a later one cannot loosen it, as an
  // errno answer outranks an allow.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0)
    _exit(122);
}

// Runs probe in a child behind the walls; its exit code, 128 + the signal
// that ended it, kWrongLevel or kWrongWhy (*why lacking why_has).
template <typename Before, typename Probe>
int walled(const Place &p, Sandbox_Level want, const char *why_has, Before before, Probe probe) {
  // The second path does not exist: a missing read folder must not keep the walls from reaching
  // the wanted level.
  const char *folders[] = {p.in.c_str(), "/nonexistent/tilvex-walls", p.lone.c_str(), nullptr};
  Sandbox_Walls walls = {folders, 0, 0, 0, kFileSize, p.doc.c_str()};
  pid_t pid = fork();
  if (pid == 0) {
    // The setup runs in the child and ahead of the walls, so what it does to the process never
    // reaches the parent or the next probe.
    before();
    std::string why;
    if (Sandbox_Enter(walls, &why) != want) _exit(kWrongLevel);
    // An empty why_has is found in any string, so passing "" leaves the reason unchecked.
    if (why.find(why_has) == std::string::npos) _exit(kWrongWhy);
    _exit(probe());
  }
  int st = 0;
  // No expected result is -1, so a failed fork or wait cannot pass for an answer.
  if (pid < 0 || waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

class SandboxWalls : public ::testing::Test {
 protected:
  void SetUp() override {
    p.in = temp_folder();
    p.out = temp_folder();
    put_file(p.in + "/inside.txt", "inside");
    put_file(p.out + "/outside.txt", "outside");
    p.lone = p.out + "/lone.txt";
    put_file(p.lone, "lone");
    p.held_path = p.out + "/held";
    // Opened before any fork, so each child inherits the descriptor. They also share its file
    // offset: bytes written by one child move the position for those after it, and so only one row
    // may write to it.
    p.held = open(p.held_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(p.held, 0);
    p.doc = temp_folder();
    put_file(p.doc + "/letter.dvi", "dvi");
    ASSERT_EQ(mkdir((p.doc + "/figs").c_str(), 0700), 0);
    put_file(p.doc + "/figs/figure.eps", "eps");
    ASSERT_EQ(mkdir((p.doc + "/.ssh").c_str(), 0700), 0);
    put_file(p.doc + "/.ssh/id_rsa", "key");
    put_file(p.doc + "/.bash_history", "history");
    // The target is relative to the link's own folder, so keys is a visible name that leads to the
    // hidden .ssh.
    ASSERT_EQ(symlink(".ssh", (p.doc + "/keys").c_str()), 0);
    // A visible folder with hidden entries below it, and a clean one in it.
    ASSERT_EQ(run("mkdir -p " + p.doc + "/proj/.git " + p.doc + "/proj/parts"), 0);
    put_file(p.doc + "/proj/paper.tex", "tex");
    put_file(p.doc + "/proj/.env", "secret");
    put_file(p.doc + "/proj/.git/config", "config");
    put_file(p.doc + "/proj/parts/one.tex", "one");
    // The level expected of Sandbox_Enter depends on the kernel the test runs on; rows that need
    // Landlock are skipped when it is absent.
    full = kernel_has_landlock() ? SANDBOX_FULL : SANDBOX_NO_LANDLOCK;
  }
  void TearDown() override {
    close(p.held);
    std::string rm = "rm -rf " + p.in + " " + p.out + " " + p.doc;
    EXPECT_EQ(system(rm.c_str()), 0);
  }
  Place p;
  Sandbox_Level full = SANDBOX_FULL;
};

// closedir runs only after a successful opendir, so errno is still the one opendir left when it is
// returned.
int list(const std::string &folder) {
  DIR *d = opendir(folder.c_str());
  if (d) closedir(d);
  return d ? 0 : errno;
}

// Reads a byte as well, as an open alone would not show that reading works. The result is taken
// before close, which could change errno.
int read_file(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  char c;
  int r = result(read(fd, &c, 1));
  close(fd);
  return r;
}

int open_in(const Place &p, int flags) {
  int fd = open((p.in + "/inside.txt").c_str(), flags, 0600);
  if (fd >= 0) close(fd);
  return fd < 0 ? errno : 0;
}

// Hands the socket's errno back through arg, which must outlive the thread; the row that starts it
// joins before reading the value.
void *thread_body(void *arg) {
  *(int *)arg = result(socket(AF_UNIX, SOCK_STREAM, 0));
  return nullptr;
}

// The two errnos tell which wall answered: EACCES is Landlock's refusal of a path, EPERM the
// filter's refusal of a call. Rows wanting EPERM therefore hold without Landlock. probe is a plain
// function pointer, so its lambdas capture nothing and get the folders as an argument.
struct Row {
  const char *reason;
  bool landlock;  // the row needs the kernel's Landlock
  int want;       // exit code: 0, an errno, or 128 + a signal
  int (*probe)(const Place &);
};

// clang-format off
const Row kRows[] = {
    {"a file below the read folder reads", false, 0,
     [](const Place &p) { return read_file(p.in + "/inside.txt"); }},
    {"the read folder lists (its open carries O_DIRECTORY, no O_TMPFILE)", false, 0,
     [](const Place &p) {
       DIR *d = opendir(p.in.c_str());
       if (!d) return errno;
       // Stays ENOENT unless the file is seen, so a folder that opens but lists nothing fails the
       // row.
       int found = ENOENT;
       while (dirent *e = readdir(d))
         if (std::string(e->d_name) == "inside.txt") found = 0;
       closedir(d);
       return found;
     }},
    {"a single file named as a read folder reads", false, 0,
     [](const Place &p) { return read_file(p.lone); }},
    {"its neighbour in another folder does not", true, EACCES,
     [](const Place &p) { return read_file(p.out + "/outside.txt"); }},
    {"nor does /etc/passwd", true, EACCES, [](const Place &) { return read_file("/etc/passwd"); }},
    {"nor a listing of another folder", true, EACCES,
     [](const Place &p) {
       DIR *d = opendir(p.out.c_str());
       if (d) closedir(d);
       return d ? 0 : errno;
     }},
    {"a visible file of the document's folder reads", false, 0,
     [](const Place &p) { return read_file(p.doc + "/letter.dvi"); }},
    {"and one in a visible folder of it", false, 0, [](const Place &p) { return read_file(p.doc + "/figs/figure.eps"); }},
    {"its .ssh/id_rsa does not", true, EACCES, [](const Place &p) { return read_file(p.doc + "/.ssh/id_rsa"); }},
    {"nor its .bash_history", true, EACCES, [](const Place &p) { return read_file(p.doc + "/.bash_history"); }},
    {"nor .ssh through a visible link to it", true, EACCES,
     [](const Place &p) { return read_file(p.doc + "/keys/id_rsa"); }},
    {"a visible file in a visible folder holding hidden entries reads", false, 0,
     [](const Place &p) { return read_file(p.doc + "/proj/paper.tex"); }},
    {"and one in a folder with nothing hidden below it", false, 0,
     [](const Place &p) { return read_file(p.doc + "/proj/parts/one.tex"); }},
    {"which lists", false, 0, [](const Place &p) { return list(p.doc + "/proj/parts"); }},
    {"that folder's hidden file does not", true, EACCES, [](const Place &p) { return read_file(p.doc + "/proj/.env"); }},
    {"nor a file in its hidden folder", true, EACCES,
     [](const Place &p) { return read_file(p.doc + "/proj/.git/config"); }},
    {"nor a listing of the folder holding them", true, EACCES, [](const Place &p) { return list(p.doc + "/proj"); }},
    {"nor a listing of the document's folder itself", true, EACCES,
     [](const Place &p) {
       DIR *d = opendir(p.doc.c_str());
       if (d) closedir(d);
       return d ? 0 : errno;
     }},
    {"no open for writing, even below the read folder", false, EPERM,
     [](const Place &p) { return open_in(p, O_WRONLY); }},
    {"nor for reading and writing", false, EPERM, [](const Place &p) { return open_in(p, O_RDWR); }},
    {"nor to append", false, EPERM, [](const Place &p) { return open_in(p, O_RDONLY | O_APPEND); }},
    {"nor to truncate", false, EPERM, [](const Place &p) { return open_in(p, O_RDONLY | O_TRUNC); }},
    {"nor to create", false, EPERM,
     [](const Place &p) {
       return result(open((p.in + "/new").c_str(), O_RDONLY | O_CREAT | O_EXCL, 0600));
     }},
    {"nor a nameless file in the folder", false, EPERM,
     [](const Place &p) { return result(open(p.in.c_str(), O_TMPFILE | O_RDWR, 0600)); }},
    {"the old open call holds the same", false, EPERM,
     [](const Place &p) { return result(syscall(SYS_open, (p.in + "/inside.txt").c_str(), O_WRONLY)); }},
    {"openat2, whose flags the filter cannot see, is no call", false, ENOSYS,
     [](const Place &p) { return result(syscall(SYS_openat2, AT_FDCWD, p.in.c_str(), nullptr, 0)); }},
    {"no truncate by name", false, EPERM,
     [](const Place &p) { return result(truncate((p.in + "/inside.txt").c_str(), 0)); }},
    {"no unlink", false, EPERM, [](const Place &p) { return result(unlink((p.in + "/inside.txt").c_str())); }},
    {"no rename", false, EPERM,
     [](const Place &p) {
       return result(rename((p.in + "/inside.txt").c_str(), (p.in + "/moved").c_str()));
     }},
    {"no mkdir", false, EPERM, [](const Place &p) { return result(mkdir((p.in + "/sub").c_str(), 0700)); }},
    {"no symlink", false, EPERM,
     [](const Place &p) { return result(symlink("/etc/passwd", (p.in + "/link").c_str())); }},
    {"no chmod", false, EPERM, [](const Place &p) { return result(chmod(p.in.c_str(), 0777)); }},
    {"no execve", false, EPERM,
     [](const Place &) {
       char *argv[] = {(char *)"/bin/true", nullptr};
       return result(execve("/bin/true", argv, environ));
     }},
    {"no fork", false, EPERM, [](const Place &) {
       pid_t pid = fork();
       if (pid == 0) _exit(0);
       return result(pid);
     }},
    {"no process sharing its memory (posix_spawn's vfork)", false, EPERM,
     [](const Place &) {
       pid_t pid;
       char *argv[] = {(char *)"/bin/true", nullptr};
       // posix_spawn returns the error number itself and need not set errno, so it does not go
       // through result().
       return posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
     }},
    {"clone3, whose flags lie behind a pointer, is no call", false, ENOSYS,
     [](const Place &) { return result(syscall(SYS_clone3, nullptr, 0)); }},
    {"a thread can be made, and is walled in too", false, EPERM,
     [](const Place &) {
       pthread_t t;
       int seen = -1;
       // The added 100 keeps a failed creation apart from the wanted answer: EPERM here would give
       // 101, not the 1 that the thread's own socket call should give.
       if (int e = pthread_create(&t, nullptr, thread_body, &seen)) return 100 + e;
       pthread_join(t, nullptr);
       return seen;
     }},
    {"no socket", false, EPERM, [](const Place &) { return result(socket(AF_UNIX, SOCK_STREAM, 0)); }},
    {"no socket pair", false, EPERM,
     [](const Place &) {
       int sv[2];
       return result(socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
     }},
    {"no ptrace", false, EPERM, [](const Place &) { return result(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr)); }},
    {"no signal to another process", false, EPERM, [](const Place &) { return result(kill(getppid(), 0)); }},
    {"abort still ends it by its own signal", false, 128 + SIGABRT, [](const Place &) {
       // Ends as 128 + 6 = 134, so the process must still be able to signal itself though the row
       // above may not signal its parent.
       abort();
       return 0;
     }},
    {"no anonymous file to map or pass on", false, EPERM,
     [](const Place &) { return result(memfd_create("x", 0)); }},
    {"no typing into the terminal", false, EPERM,
     [](const Place &) {
       char c = 'x';
       return result(ioctl(2, TIOCSTI, &c));
     }},
    {"no dumpable again", false, EPERM, [](const Place &) { return result(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0)); }},
    {"no call by the x32 numbers", false, EPERM,
     [](const Place &) { return result(syscall(0x40000000 | SYS_getpid)); }},
    {"a held descriptor takes writes up to the file size and not past it", false, EFBIG,
     [](const Place &p) {
       // Writing past the limit raises SIGXFSZ, which would end the child; ignored, the write
       // fails with EFBIG instead. The first write fills bytes 0 to 4095, and the next one, at
       // 4096, is refused.
       signal(SIGXFSZ, SIG_IGN);
       std::string block(kFileSize, 'x');
       if (write(p.held, block.data(), block.size()) != (ssize_t)block.size()) return 100;
       return result(write(p.held, "x", 1));
     }},
};
// clang-format on

}  // namespace

TEST_F(SandboxWalls, EachCallAsItsRowSays) {
  for (const Row &row : kRows) {
    if (row.landlock && full != SANDBOX_FULL) {
      printf("skipped for want of Landlock: %s\n", row.reason);
      continue;
    }
    EXPECT_EQ(walled(
                  p, full, "", [] {}, [&] { return row.probe(p); }),
              row.want)
        << row.reason;
  }
  // Nothing the rows tried changed the folders.
  struct stat st;
  EXPECT_EQ(stat((p.in + "/inside.txt").c_str(), &st), 0);
  // The six bytes of "inside", so neither a truncation nor a write got through.
  EXPECT_EQ(st.st_size, 6);
  EXPECT_NE(stat((p.in + "/new").c_str(), &st), 0);
  EXPECT_NE(stat((p.in + "/sub").c_str(), &st), 0);
  // lstat looks at the link itself, where stat would follow it to its target.
  EXPECT_NE(lstat((p.in + "/link").c_str(), &st), 0);
  EXPECT_EQ(stat(p.held_path.c_str(), &st), 0);
  // Exactly the one block the held descriptor took.
  EXPECT_EQ((uint64_t)st.st_size, kFileSize);
}

// A folder of the document's with more visible entries than the rules
// take: the walls say which folder was cut and how many were left out.
TEST_F(SandboxWalls, AFolderOfTooManyEntriesIsSaidCut) {
  if (full != SANDBOX_FULL) GTEST_SKIP() << "the kernel has no Landlock";
  std::string many = p.doc + "/many";
  ASSERT_EQ(mkdir(many.c_str(), 0700), 0);
  // A Landlock rule on a folder opens everything below it. With a hidden entry inside, the visible
  // files need rules of their own, and it is these that run over the limit.
  put_file(many + "/.hidden", "");
  for (int i = 0; i < SANDBOX_DOCUMENT_ENTRIES + 5; i++) {
    int fd = open((many + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  // The document's own files take their rules first.
  std::string want = many + ": ";
  // Checks that the reason names the cut folder, but not the count after it.
  EXPECT_EQ(walled(
                p, SANDBOX_FULL, want.c_str(), [] {}, [&] { return read_file(p.doc + "/letter.dvi"); }),
            0);
}

// A kernel without Landlock (as a container's filter answers it): said so,
// and the filter still holds.
TEST_F(SandboxWalls, WithoutLandlockTheFilterStands) {
  auto no_landlock = [] {
    refuse_before({{SYS_landlock_create_ruleset, ENOSYS}, {SYS_landlock_add_rule, ENOSYS}, {SYS_landlock_restrict_self, ENOSYS}},
                  false);
  };
  EXPECT_EQ(walled(p, SANDBOX_NO_LANDLOCK, "no Landlock", no_landlock, [&] {
              // Without Landlock the file outside must read; a refusal would show as 100 + 13 =
              // 113. The socket call then shows the filter at work.
              if (int e = read_file(p.out + "/outside.txt")) return 100 + e;
              return result(socket(AF_UNIX, SOCK_STREAM, 0));
            }),
            EPERM);
}

// A kernel without seccomp: no walls, and the caller told to run nothing.
TEST_F(SandboxWalls, WithoutFilterNothingRuns) {
  // A filter can be set by seccomp or by prctl, so both ways are refused; with one left open the
  // walls could still go up.
  auto no_seccomp = [] { refuse_before({{SYS_seccomp, ENOSYS}}, true); };
  // The probe does nothing, so 0 means only that the level and the reason were the wanted ones.
  EXPECT_EQ(walled(p, SANDBOX_FAILED, "kernel refused the system call filter", no_seccomp, [] { return 0; }), 0);
}

// Landlock would hold only the thread that entered: a second thread that
// runs already fails the walls.
TEST_F(SandboxWalls, RefusedWhileAnotherThreadRuns) {
  // Static, so the lambdas can reach it without a capture; one with a capture could not be passed
  // to pthread_create.
  static int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  // The thread has to start in the child, since fork copies only the calling thread. Nothing is
  // ever written to the pipe and its write end stays open, so the read blocks and the thread is
  // still there when the walls look. The child's _exit ends it.
  auto thread_first = [] {
    pthread_t t;
    pthread_create(
        &t, nullptr, [](void *) -> void * {
          char c;
          (void)!read(gate[0], &c, 1);
          return nullptr;
        },
        nullptr);
  };
  EXPECT_EQ(walled(p, SANDBOX_FAILED, "other threads", thread_first, [] { return 0; }), 0);
  close(gate[0]);
  close(gate[1]);
}

// A sanitizer's report is how a fault inside the walls is found: its
// runtime still prints one to standard error there.
TEST_F(SandboxWalls, SanitizerReportStillPrinted) {
#if defined(TILVEX_ASAN)
  static int err[2];
  ASSERT_EQ(pipe(err), 0);
  // The parent reads only after the child has ended, so the whole report must fit in the pipe. One
  // longer than the pipe holds would block the child in its write while the parent waits for it.
  fcntl(err[0], F_SETPIPE_SZ, 1 << 20);
  int code = walled(
      p, full, "", [] { dup2(err[1], 2); }, [] {
    // Volatile keeps the compiler from dropping a store that nothing reads. Index 8 is the first
    // byte past the 8 allocated.
    char *volatile block = (char *)malloc(8);
    block[8] = 1;
    return 0; });
  // The read loop below ends only when no write end is left open, so the parent's own must be
  // closed first.
  close(err[1]);
  std::string report;
  char buf[4096];
  ssize_t n;
  while ((n = read(err[0], buf, sizeof buf)) > 0) report.append(buf, (size_t)n);
  close(err[0]);
  // AddressSanitizer ends the process with 1 by default; a 0 would mean the probe returned with
  // the bad write unnoticed.
  EXPECT_EQ(code, 1) << report;
  EXPECT_NE(report.find("ERROR: AddressSanitizer: heap-buffer-overflow"), std::string::npos) << report;
  EXPECT_NE(report.find("SUMMARY: AddressSanitizer"), std::string::npos) << report;
#else
  GTEST_SKIP() << "not an AddressSanitizer build";
#endif
}
