// The engine's TeX processes: started without a shell in a group
// of their own, watched while they run, interrupted when they stop making
// progress or when a caller asks, and their terminal text turned into the
// host's console lines and error marks.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "kernset_int.h"

extern char **environ;

namespace kernset {

std::function<void()> RunWatch;
volatile pid_t Child = 0;
volatile pid_t FmtChild = 0;   // the preamble's format, made beside a run
volatile pid_t ToolChild = 0;  // BibTeX or MakeIndex
// The wait status of a format run reaped before anyone waited for it, -1
// while none was.
std::atomic<int> FmtEndedStatus{-1};

void reap_format(void) {
  pid_t pid = FmtChild;
  int status = 0;
  if (pid > 0 && FmtEndedStatus < 0 && waitpid(pid, &status, WNOHANG) == pid) FmtEndedStatus = status;
}

namespace {

// Limits of a TeX run, judged by TeX's own processor time, so that a busy
// machine never stops a real document. The stall limit is 2.5 times the
// heaviest figure TeX's memory holds (a 70 x 70 pgfplots surface computes
// for 24 s before its page is written); a TeX that only waits (a FIFO it
// reads) is stopped once its run took ten times the run's limit.
const int kDefaultTimeout = 120;    // processor seconds a TeX run may take at most
const double kDefaultStall = 60.0;  // processor seconds without progress before TeX is interrupted
const double kWaitFactor = 10.0;    // the run's wall time, in its limits
const double kKillAfter = 1.0;      // seconds an interrupted TeX has to end
// What a run may write: its terminal and its transcript each, and all its
// files together (DVI, .aux, \openout files, the transcript).
const double kDefaultLogMiB = 64, kDefaultOutputMiB = 1024;

// How often a run's watch looks at what TeX wrote.
const double kWatchEvery = 0.01;

// Requests from other threads: stop (interrupt, then kill) or interrupt.
std::atomic<int> StopRequest{0}, InterruptRequest{0};
// Wakes the wait for TeX when a request comes (an eventfd, made once).
std::atomic<int> WakeFd{-1};

double positive_from_env(const char *name, double fallback) {
  const char *v = getenv(name);
  double n = v ? atof(v) : 0;
  return n > 0 ? n : fallback;
}

double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// What a run has written so far: the sizes of the files that grow as TeX
// works (its terminal, transcript, DVI, cross-reference and recorder files).
off_t progress_of(const std::string &dir) {
  std::string base = base_of(S.MainName);
  off_t total = 0;
  for (const char *suffix : {".log", ".dvi", ".aux", ".fls"}) {
    struct stat st;
    if (stat((dir + "/" + base + suffix).c_str(), &st) == 0) total += st.st_size;
  }
  struct stat st;
  if (stat((dir + "/.terminal").c_str(), &st) == 0) total += st.st_size;
  return total;
}

// The start of a file of /proc/PID, "" once the process is gone.
std::string proc_text(pid_t pid, const char *name) {
  char path[64], chunk[1024];
  snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, name);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  ssize_t n = read(fd, chunk, sizeof chunk - 1);
  close(fd);
  return n > 0 ? std::string(chunk, (size_t)n) : "";
}

// TeX's own processor time in seconds, -1 once it cannot be read: after
// the command's closing parenthesis, the state and ten fields, then the
// user and system times in clock ticks.
double processor_time(pid_t pid) {
  std::string stat = proc_text(pid, "stat");
  size_t close = stat.rfind(')');
  unsigned long long user = 0, system = 0;
  if (close == std::string::npos ||
      sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
             &system) != 2)
    return -1;
  static const long ticks = sysconf(_SC_CLK_TCK);
  return (double)(user + system) / (double)(ticks > 0 ? ticks : 100);
}

// The bytes TeX has written through any of its files, -1 when unknown.
int64_t bytes_written(pid_t pid) {
  std::string io = proc_text(pid, "io");
  size_t at = io.find("wchar:");
  return at == std::string::npos ? -1 : strtoll(io.c_str() + at + 6, nullptr, 10);
}

// Why the run has written more than it may, "" while it has not.
std::string over_output(const std::string &dir, int64_t written) {
  double log_limit = positive_from_env("KERNSET_LOG_MB", kDefaultLogMiB);
  double all_limit = positive_from_env("KERNSET_OUTPUT_MB", kDefaultOutputMiB);
  char text[96];
  struct {
    const char *what;
    std::string path;
  } logs[] = {{"terminal", dir + "/.terminal"}, {"transcript", dir + "/" + base_of(S.MainName) + ".log"}};
  for (auto &l : logs)
    if ((double)file_size(l.path) > log_limit * 1048576) {
      snprintf(text, sizeof text, "wrote more than %g MiB to its %s", log_limit, l.what);
      return text;
    }
  if ((double)written > all_limit * 1048576 ||
      (double)file_size(dir + "/" + base_of(S.MainName) + ".dvi") > all_limit * 1048576) {
    snprintf(text, sizeof text, "wrote more than %g MiB", all_limit);
    return text;
  }
  return "";
}

rlim_t run_file_limit(void) {
  return (rlim_t)(positive_from_env("KERNSET_OUTPUT_MB", kDefaultOutputMiB) * 1048576);
}

}  // namespace

void kill_group(volatile pid_t *slot) {
  pid_t pid = *slot;
  if (pid > 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    *slot = 0;
  }
}

void wake_wait(void) {
  int fd = WakeFd;
  uint64_t one = 1;
  if (fd >= 0 && write(fd, &one, sizeof one) < 0) {}
}

int stop_child(void) {
  if (Child <= 0) return 0;
  StopRequest = 1;
  wake_wait();
  return 1;
}

int interrupt_child(void) {
  if (Child <= 0) return 0;
  InterruptRequest = 1;
  wake_wait();
  return 1;
}

namespace {

// TeX ends with the program that started it: the kernel kills it when the
// thread that forked it ends (PR_SET_PDEATHSIG is a thread's, not a
// process's), so every TeX is started by one thread of ours that lives as
// long as the library; a format run outlives the run that started it.
// It also calls a function at a time to come (call_at).
struct Keeper {
  std::mutex m;
  std::condition_variable cv;
  const std::function<void()> *job = nullptr;
  bool done = false, quit = false;
  pid_t started = 0;  // the process whose thread it is: a fork's child has none
  pthread_t thread;
  void (*alarm)(void) = nullptr;
  std::chrono::steady_clock::time_point alarm_at;
};
Keeper &K = *new Keeper;

void *keeper_main(void *) {
  std::unique_lock<std::mutex> lock(K.m);
  for (;;) {
    if (K.alarm && !K.job && !K.quit) K.cv.wait_until(lock, K.alarm_at);
    else K.cv.wait(lock, [] { return K.job || K.quit || K.alarm; });
    if (K.quit) return nullptr;
    if (!K.job) {
      void (*alarm)(void) = K.alarm;
      if (!alarm || std::chrono::steady_clock::now() < K.alarm_at) continue;
      K.alarm = nullptr;
      lock.unlock();
      if (!Unloading) alarm();
      lock.lock();
      continue;
    }
    lock.unlock();
    (*K.job)();
    lock.lock();
    K.job = nullptr;
    K.done = true;
    K.cv.notify_all();
  }
}

// The keeper's thread of this process, started when it has none (K.m held).
bool keeper_running(void) {
  if (K.quit) return false;
  if (K.started != getpid()) {
    K.job = nullptr;
    K.alarm = nullptr;
    if (pthread_create(&K.thread, nullptr, keeper_main, nullptr) != 0) return false;
    K.started = getpid();
  }
  return true;
}

// Runs fn on the keeper's thread; false when the library is going.
bool on_keeper(const std::function<void()> &fn) {
  std::unique_lock<std::mutex> lock(K.m);
  if (!keeper_running()) return false;
  K.cv.wait(lock, [] { return !K.job || K.quit; });
  if (K.quit) return false;
  K.job = &fn;
  K.done = false;
  K.cv.notify_all();
  K.cv.wait(lock, [&] { return K.done || K.quit; });
  return K.done;
}

// The program as execvp would find it on PATH.
std::string find_program(const std::string &program) {
  if (program.find('/') != std::string::npos) return program;
  const char *path = getenv("PATH");
  std::string dirs = path && *path ? path : "/bin:/usr/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t colon = dirs.find(':', at);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = colon > at ? dirs.substr(at, colon - at) : ".";
    std::string file = dir + "/" + program;
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return file;
    at = colon + 1;
  }
  return "";
}

// What the child needs, in the memory it shares with its starter until its
// exec; why it failed (an errno) comes back in `error`.
struct ExecArgs {
  const char *path;
  char *const *argv, *const *envp;
  const char *out_path, *dir;
  int keep_fd;
  pid_t parent;
  rlim_t file_limit;
  volatile int error;
};

// The kernel's own form of a signal's action (rt_sigaction).
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)(void);
  uint64_t mask;
};

// The child until its exec runs on its starter's memory (CLONE_VM, the
// starter's thread suspended): system calls only, none through a wrapper
// the sanitizers intercept, nothing instrumented, no handler of the
// starter's run here. It leaves as a failed exec would.
#define CHILD_ONLY __attribute__((no_sanitize_address, no_sanitize("undefined"), noinline))

CHILD_ONLY long child_call(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  return syscall(number, a, b, c, d);
}

[[noreturn]] CHILD_ONLY void child_fails(ExecArgs *x, int why = 0) {
  x->error = why ? why : (errno ? errno : ECHILD);
  for (;;) child_call(SYS_exit_group, 127);
}

CHILD_ONLY int exec_child(void *arg) {
  ExecArgs *x = static_cast<ExecArgs *>(arg);
  // Out of the way of the descriptors set below.
  long keep = -1;
  if (x->keep_fd >= 0 && (keep = child_call(SYS_fcntl, x->keep_fd, F_DUPFD_CLOEXEC, 10)) < 0) child_fails(x);
  if (child_call(SYS_setpgid, 0, 0) != 0 || child_call(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL) != 0)
    child_fails(x);
  // The starter may have gone before the death signal was set.
  if (child_call(SYS_getppid) != x->parent) child_fails(x, ECHILD);
  // The starter's handlers go before any signal may come (an exec drops
  // them anyway). TeX answers an interrupt only when SIGINT reaches its own
  // handler: the host may ignore it.
  KernelSigaction dfl = {SIG_DFL, 0, nullptr, 0}, now;
  for (int sig = 1; sig < 65; sig++) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    bool reset = sig == SIGINT || sig == SIGTERM || sig == SIGPIPE;
    if (!reset && child_call(SYS_rt_sigaction, sig, 0, (long)&now, sizeof now.mask) == 0)
      reset = now.handler != SIG_DFL && now.handler != SIG_IGN;
    if (reset) child_call(SYS_rt_sigaction, sig, (long)&dfl, 0, sizeof dfl.mask);
  }
  uint64_t none = 0;
  child_call(SYS_rt_sigprocmask, SIG_SETMASK, (long)&none, 0, sizeof none);
  // No file of the run grows past what a whole run may write, even
  // between two looks of the wait.
  uint64_t files[2] = {x->file_limit, x->file_limit};  // the kernel's rlimit64
  if (child_call(SYS_prlimit64, 0, RLIMIT_FSIZE, (long)files, 0) != 0) child_fails(x);
  long in = child_call(SYS_openat, AT_FDCWD, (long)"/dev/null", O_RDONLY);
  if (in < 0 || (in != 0 && child_call(SYS_dup3, in, 0, 0) < 0)) child_fails(x);
  if (in != 0) child_call(SYS_close, in);
  long out = child_call(SYS_openat, AT_FDCWD, (long)x->out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0 || (out != 1 && child_call(SYS_dup3, out, 1, 0) < 0) || child_call(SYS_dup3, 1, 2, 0) < 0)
    child_fails(x);
  if (out > 2) child_call(SYS_close, out);
  // TeX keeps none of the host's descriptors but the one it is given: a
  // socket or file the host opened without close-on-exec stays the host's.
  child_call(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (keep >= 0 && child_call(SYS_dup3, keep, kKeptFd, 0) < 0) child_fails(x);
  if (child_call(SYS_chdir, (long)x->dir) != 0) child_fails(x);
  child_call(SYS_execve, (long)x->path, (long)x->argv, (long)x->envp);
  child_fails(x);
}

// The child's stack: one start at a time, on the keeper's thread.
alignas(64) char ChildStack[64 * 1024];

// Starts the child without copying this process's address space (a
// sanitized host's page tables made every fork cost as much as a run of
// TeX): the starter waits until the child's exec or its failure.
pid_t start_child(ExecArgs *x) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  x->error = 0;
  pid_t pid = clone(exec_child, ChildStack + sizeof ChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, x);
  int failed = pid < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid > 0 && x->error) {
    waitpid(pid, nullptr, 0);
    errno = x->error;
    return -1;
  }
  errno = failed;
  return pid;
}

}  // namespace

void call_at(std::chrono::steady_clock::time_point at, void (*fn)(void)) {
  std::lock_guard<std::mutex> lock(K.m);
  if (fn ? !keeper_running() : K.started != getpid()) return;
  K.alarm = fn;
  K.alarm_at = at;
  K.cv.notify_all();
}

void stop_keeper(bool release) {
  bool started;
  {
    std::lock_guard<std::mutex> lock(K.m);
    K.quit = true;
    started = K.started == getpid();
    K.cv.notify_all();
  }
  if (started && !pthread_equal(K.thread, pthread_self())) pthread_join(K.thread, nullptr);
  if (release) delete &K;
}

// Starts TeX in the folder dir with its terminal into dir/.terminal, in
// its own process group; 0 (and why in *error) when it could not start.
pid_t spawn_tex(std::vector<std::string> args, const std::string &dir, std::string *error,
                const std::vector<std::string> &extra_env, int keep_fd) {
  const std::string program = args[0];
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    if (!strncmp(*e, "TEXINPUTS=", 10) || !strncmp(*e, "max_print_line=", 15) ||
        !strncmp(*e, "error_line=", 11) || !strncmp(*e, "half_error_line=", 16) ||
        !strncmp(*e, "openout_any=", 12) || !strncmp(*e, "shell_escape=", 13) ||
        !strncmp(*e, "TEXFORMATS=", 11) || !strncmp(*e, "LD_PRELOAD=", 11) || !strncmp(*e, "KERNSET_CKPT", 12) ||
        !strncmp(*e, "KERNSET_ALIVE", 13) || !strncmp(*e, "BIBINPUTS=", 10) || !strncmp(*e, "BSTINPUTS=", 10) ||
        !strncmp(*e, "INDEXSTYLE=", 11))
      continue;
    env.push_back(*e);
  }
  // Served copies first, then the document's folder, then the default path.
  std::string docdir = S.DocDir.empty() ? S.Folder : S.DocDir;
  env.push_back("TEXINPUTS=" + S.Folder + ":" + docdir + ":");
  env.push_back("TEXFORMATS=" + S.Folder + ":");  // the dumped preamble
  env.push_back("max_print_line=100000");
  env.push_back("error_line=254");
  env.push_back("half_error_line=238");
  env.push_back("openout_any=p");
  env.push_back("shell_escape=f");
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  std::string path = find_program(program), out_path = dir + "/.terminal";
  rlim_t file_limit = run_file_limit();
  new_facts_epoch();  // what it writes is read anew
  int failure = path.empty() ? ENOENT : 0;
  pid_t pid = 0, parent = getpid();
  std::function<void()> start = [&] {
    ExecArgs x = {path.c_str(), argv.data(), envp.data(), out_path.c_str(), dir.c_str(), keep_fd, parent,
                  file_limit, 0};
    pid = start_child(&x);
    failure = pid < 0 ? (errno ? errno : ECHILD) : 0;
    if (pid < 0) pid = 0;
  };
  if (!failure && !on_keeper(start)) failure = ECANCELED;
  if (failure || pid <= 0) {
    *error = "! Kernset: cannot run " + program + ": " + strerror(failure ? failure : ECHILD) + "\n";
    return 0;
  }
  return pid;
}

// Waits for the TeX in *slot; its terminal text (dir/.terminal) into
// *console. A TeX whose files have not grown for the stall time, or that a
// caller stops, gets SIGINT (TeX then reports the line it was reading and
// ends) and is killed with its group when it has not ended a second later;
// so is one that passes the whole run's limit.
RunEnd wait_tex(volatile pid_t *slot, const std::string &dir, std::string *console, int done_fd, int pidfd) {
  pid_t pid = *slot;
  // A resumed copy of TeX is not our child: its end is its FIFO's last
  // writer going, its signals go through its pidfd.
  auto signal_tex = [&](int sig) {
    if (pidfd >= 0) syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
    else kill(pid, sig);
  };
  int status = 0;
  // A resumed copy says on its FIFO when it has left its spare: killed
  // before, it would take the paused copy with it.
  bool spare_left = false;
  auto gone = [&]() {
    struct pollfd p = {pidfd, POLLIN, 0};
    return pidfd >= 0 && poll(&p, 1, 0) > 0;
  };
  auto ended = [&]() {
    if (slot == &FmtChild && FmtEndedStatus >= 0) {
      status = FmtEndedStatus;
      return true;
    }
    if (done_fd >= 0) {
      struct pollfd p = {done_fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        char bytes[16];
        if (read(done_fd, bytes, sizeof bytes) > 0) spare_left = true;
      }
      return (p.revents & (POLLHUP | POLLERR)) || gone();
    }
    pid_t w = waitpid(pid, &status, WNOHANG);
    return w == pid || (w < 0 && errno != EINTR);
  };
  // Our child goes with its group; a resumed copy gets SIGKILL once it has
  // left its spare, and a moment to end.
  auto kill_now = [&]() {
    if (done_fd < 0) {
      kill_group(slot);
      return;
    }
    for (int i = 0; i < 500 && !spare_left && !ended(); i++) {
      struct pollfd p = {done_fd, POLLIN, 0};
      poll(&p, 1, 2);
    }
    signal_tex(SIGKILL);
    for (int i = 0; i < 500 && !ended(); i++) usleep(2000);
  };
  double start = now_seconds(), interrupted = 0;
  double limit = positive_from_env("KERNSET_TIMEOUT", kDefaultTimeout);
  double stall = positive_from_env("KERNSET_STALL", kDefaultStall);
  // Processor time at the start and at the last progress; the bytes TeX
  // had written before (a resumed copy wrote its start before it paused).
  double cpu_start = std::max(0.0, processor_time(pid)), cpu = cpu_start, cpu_progress = cpu_start;
  int64_t written_before = bytes_written(pid), written = 0;
  std::string over;
  bool watched = slot == &Child;  // the format's run is waited for only when wanted
  if (watched) {
    StopRequest = 0;
    InterruptRequest = 0;
  }
  off_t progress = -1;
  double next_look = start, next_watch = start;
  RunEnd end = RUN_ENDED;
  std::string why;
  // Its end wakes the wait: a resumed copy's FIFO closes, our child's pidfd
  // becomes readable; so does a request. Without them the wait looks often.
  if (WakeFd < 0) {
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int none = -1;
    if (fd >= 0 && !WakeFd.compare_exchange_strong(none, fd)) close(fd);
  }
  int own_pidfd = done_fd < 0 && pidfd < 0 ? (int)syscall(SYS_pidfd_open, pid, 0) : -1;
  int end_fd = done_fd >= 0 ? done_fd : (pidfd >= 0 ? pidfd : own_pidfd);
  for (;;) {
    if (ended()) break;
    double now = now_seconds();
    if (now >= next_look) {
      next_look = now + 0.05;
      double used = processor_time(pid);
      if (used >= 0) cpu = used;
      int64_t bytes = bytes_written(pid);
      if (bytes >= 0 && written_before >= 0) written = bytes - written_before;
      off_t seen = progress_of(dir);
      if (seen != progress) {
        progress = seen;
        cpu_progress = cpu;
      }
      if (over.empty()) over = over_output(dir, written);
    }
    if (watched && RunWatch && now >= next_watch) {
      RunWatch();
      next_watch = now_seconds() + kWatchEvery;
    }
    bool stalled = cpu - cpu_progress >= stall;
    bool too_long = cpu - cpu_start >= limit || now - start >= limit * kWaitFactor;
    if (watched && !Cancel && CancelAt &&
        std::chrono::steady_clock::now().time_since_epoch().count() >= CancelAt)
      Cancel = true;
    if (watched && Cancel) {
      // A newer text waits and this run's result is dropped: it ends now.
      why = "was stopped";
      end = RUN_KILLED;
      kill_now();
      break;
    }
    if (watched && InterruptRequest.exchange(0)) {
      signal_tex(SIGINT);
      end = RUN_INTERRUPTED;
    }
    if (!interrupted && (too_long || stalled || !over.empty() || (watched && StopRequest))) {
      char text[96];
      if (!over.empty()) snprintf(text, sizeof text, "%s", over.c_str());
      else if (cpu - cpu_start >= limit) snprintf(text, sizeof text, "ran longer than %g s of processor time", limit);
      else if (too_long) snprintf(text, sizeof text, "waited longer than %g s", limit * kWaitFactor);
      else if (stalled) snprintf(text, sizeof text, "made no progress for %g s of processor time", stall);
      else snprintf(text, sizeof text, "was stopped");
      why = text;
      signal_tex(SIGINT);
      interrupted = now;
      end = RUN_INTERRUPTED;
    }
    if (interrupted && now - interrupted >= kKillAfter) {
      end = RUN_KILLED;
      kill_now();
      break;
    }
    struct pollfd waits[2] = {{end_fd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
    double next = watched && RunWatch ? std::min(next_look, next_watch) : next_look;
    int timeout = end_fd >= 0 ? std::max(1, (int)((next - now) * 1000) + 1) : 2;
    if (interrupted) timeout = std::min(timeout, 10);
    if (poll(waits, 2, timeout) > 0 && waits[1].revents) {
      uint64_t count;
      if (read(WakeFd, &count, sizeof count) < 0) {}
    }
  }
  if (own_pidfd >= 0) close(own_pidfd);
  // A TeX that a signal ended said nothing (SIGINT before TeX's own
  // handler is in place, or a crash).
  if (why.empty() && done_fd < 0 && WIFSIGNALED(status)) {
    char text[64];
    // A file grew to what a whole run may write (RLIMIT_FSIZE).
    if (WTERMSIG(status) == SIGXFSZ)
      snprintf(text, sizeof text, "wrote more than %g MiB", positive_from_env("KERNSET_OUTPUT_MB", kDefaultOutputMiB));
    else
      snprintf(text, sizeof text, "was ended by signal %d", WTERMSIG(status));
    why = text;
    end = RUN_KILLED;
  }
  // The process is exiting on another thread: this run ends with it.
  while (Unloading) pause();
  *slot = 0;
  // A finished TeX may have left children in its group (none expected; its
  // paused copies have groups of their own).
  if (done_fd < 0) kill(-pid, SIGKILL);
  std::string out_path = dir + "/.terminal";
  read_tail(out_path, kTranscriptTail, console);
  unlink(out_path.c_str());
  if (watched) S.Terminal = *console;
  if (!why.empty()) {
    // TeX that answered the interrupt reported its line; one that had to
    // be killed, or that SIGINT reached before TeX's own handler was in
    // place, did not: its error is put where the document changed.
    if (!console->empty() && console->back() != '\n') *console += '\n';
    bool answered = console->compare(0, 2, "! ") == 0 || console->find("\n! ") != std::string::npos;
    std::string where;
    if (end == RUN_KILLED || !answered)
      where = (S.ChangedFile.empty() ? S.MainName : S.ChangedFile) + ":" +
              std::to_string(S.ChangedFile.empty() ? 1 : S.ChangedLine) + ": ";
    const char *how = end != RUN_KILLED ? ", interrupted.\n" : (why.compare(0, 9, "was ended") ? " and was ended.\n" : ".\n");
    *console += where + "Kernset: TeX " + why + how;
  }
  return end;
}

int run_tool(std::vector<std::string> args, const std::vector<std::string> &extra_env, std::string *out) {
  std::string error;
  out->clear();
  std::vector<std::string> env = extra_env, preload = preload_env();
  env.insert(env.end(), preload.begin(), preload.end());
  ToolChild = spawn_tex(args, S.Folder, &error, env);
  if (!ToolChild) {
    *out = error;
    return 256;
  }
  pid_t pid = ToolChild;
  double start = now_seconds(), limit = positive_from_env("KERNSET_TIMEOUT", kDefaultTimeout);
  int status = 0, result = 256;
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      if (WIFEXITED(status)) result = WEXITSTATUS(status);
      break;
    }
    if (w < 0 && errno != EINTR) break;
    if (now_seconds() - start >= limit) {
      kill_group(&ToolChild);
      break;
    }
    struct timespec nap = {0, 5000000};
    nanosleep(&nap, nullptr);
  }
  while (Unloading) pause();
  // Nothing it started outlives it.
  kill(-pid, SIGKILL);
  ToolChild = 0;
  std::string out_path = S.Folder + "/.terminal";
  read_tail(out_path, kTranscriptTail, out);
  unlink(out_path.c_str());
  if (!out->empty() && out->back() != '\n') *out += '\n';
  if (now_seconds() - start >= limit)
    *out += "Kernset: " + args[0] + " ran longer than " + std::to_string((int)limit) + " s and was ended.\n";
  return result;
}

// TeX in nonstop mode ends at a read from the terminal (\typein, \read16)
// as latex does, saying why only in its transcript; its terminal shows
// "! Emergency stop." and the line.
std::string terminal_read_reason(const std::string &log) {
  if (log.find("*** (cannot \\read from terminal in nonstop modes)") == std::string::npos) return "";
  return "*** (cannot \\read from terminal in nonstop modes)\n"
         "Kernset: the document reads from the terminal (\\typein, \\read16), which a run in the "
         "editor does not have: TeX stops there, as latex does in nonstop mode. Give the answer "
         "in the document instead.\n";
}

// Terminal text to the host line by line. "FILE:LINE: ..." opens an error
// whose "l.N text" context gives the column. An error TeX reports without a
// file ("! Emergency stop." when the input ended without \end) is put at
// the main file's last line.
void report_console(const std::string &console) {
  std::string file;
  int32_t line = 0, column = 0;
  bool open = false, bare_open = false;
  // Lines reach the host in one write up to each error, which the host
  // marks at the console's last line: a call a line held its thread.
  std::string unwritten;
  auto hook = [&]() {
    if (open && Host.ErrorHook) {
      terminal_write(unwritten);
      unwritten.clear();
      Host.ErrorHook(file.c_str(), line, column);
    }
    open = false;
  };
  size_t at = 0;
  while (at < console.size()) {
    size_t nl = console.find('\n', at);
    size_t end = nl == std::string::npos ? console.size() : nl + 1;
    std::string text = console.substr(at, end - at);
    at = end;
    const char *s = text.c_str();
    const char *colon = strchr(s, ':');
    char *after = nullptr;
    long n = colon && colon > s && colon[1] >= '0' && colon[1] <= '9' ? strtol(colon + 1, &after, 10) : 0;
    bool located = after && after[0] == ':' && after[1] == ' ' && n > 0 && n < (1L << 30);
    bool bare = s[0] == '!' && s[1] == ' ';
    if (located || bare) hook();  // an earlier error without context
    bare_open = bare || (bare_open && !located);
    unwritten += text;
    if (located) {
      file = strip_dot(std::string(s, colon - s));
      line = (int32_t)n;
      column = 0;
      open = true;
    } else if (bare) {
      file = S.MainName;
      auto served = S.Served.find(S.MainName);
      line = served == S.Served.end() ? 1 : (int32_t)std::count(served->second.begin(), served->second.end(), '\n');
      if (line < 1) line = 1;
      column = 0;
      open = true;
    } else if (open && s[0] == 'l' && s[1] == '.' && s[2] >= '0' && s[2] <= '9') {
      const char *space = strchr(s, ' ');
      column = space ? (int32_t)strcspn(space + 1, "\n") : 0;
      // An error TeX reports without a file (a fatal one) stands at the
      // line its context names, of the main file.
      if (bare_open) line = (int32_t)std::min(strtol(s + 2, nullptr, 10), (long)INT32_MAX);
      hook();
    }
  }
  hook();
  terminal_write(unwritten);
}

}  // namespace kernset
