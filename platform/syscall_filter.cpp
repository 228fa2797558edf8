// The system call filter of the walls: an allow-list of what drawing and
// writing into held descriptors need; everything else answers EPERM.
#include "sandbox_walls.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#if defined(__x86_64__)

namespace {

const uint32_t ALLOW = SECCOMP_RET_ALLOW;
const uint32_t REFUSE = SECCOMP_RET_ERRNO | EPERM;
// Calls whose arguments lie behind a pointer the filter cannot read; libc
// takes ENOSYS for an old kernel and falls back to a call it can.
const uint32_t NO_SUCH_CALL = SECCOMP_RET_ERRNO | ENOSYS;

const uint32_t X32_BIT = 0x40000000;

// Where the low word of argument i lies; every argument checked here is an
// int or a flag word the kernel cuts to 32 bits.
uint32_t arg_low(int i) { return offsetof(struct seccomp_data, args) + 8 * i; }

const int SYS_NUMBER = offsetof(struct seccomp_data, nr);

// open flags that write, make or cut a file (O_TMPFILE without the
// O_DIRECTORY bit that every listing of a folder carries).
const uint32_t OPEN_WRITES = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);

const uint32_t NEW_NAMESPACES = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;

// Each call's test is a block that begins with the call's number in the
// accumulator and ends in a return, so a call that is not the block's own
// skips it whole.
class Filter {
 public:
  void stmt(uint16_t code, uint32_t k) { prog_.push_back(BPF_STMT(code, k)); }
  void jump(uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) {
    prog_.push_back(BPF_JUMP(code, k, jt, jf));
  }

  void answer(long nr, uint32_t action) {
    jump(BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)nr, 0, 1);
    stmt(BPF_RET | BPF_K, action);
  }
  void allow(std::initializer_list<long> nrs) {
    for (long nr : nrs) answer(nr, ALLOW);
  }
  // Allowed while the argument has none of the bits in mask.
  void allow_without(long nr, int arg, uint32_t mask) {
    jump(BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)nr, 0, 4);
    stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(arg));
    jump(BPF_JMP | BPF_JSET | BPF_K, mask, 0, 1);
    stmt(BPF_RET | BPF_K, REFUSE);
    stmt(BPF_RET | BPF_K, ALLOW);
  }
  // Allowed while the argument is one of values.
  void allow_if(long nr, int arg, std::initializer_list<uint32_t> values) {
    uint8_t n = (uint8_t)values.size();
    jump(BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)nr, 0, n + 3);
    stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(arg));
    uint8_t left = n;
    for (uint32_t v : values) jump(BPF_JMP | BPF_JEQ | BPF_K, v, left--, 0);
    stmt(BPF_RET | BPF_K, REFUSE);
    stmt(BPF_RET | BPF_K, ALLOW);
  }
  // clone makes threads only: CLONE_THREAD set, no new namespace.
  void allow_threads(long nr) {
    jump(BPF_JMP | BPF_JEQ | BPF_K, (uint32_t)nr, 0, 5);
    stmt(BPF_LD | BPF_W | BPF_ABS, arg_low(0));
    jump(BPF_JMP | BPF_JSET | BPF_K, NEW_NAMESPACES, 1, 0);
    jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0);
    stmt(BPF_RET | BPF_K, REFUSE);
    stmt(BPF_RET | BPF_K, ALLOW);
  }

  std::vector<sock_filter> prog_;
};

void build(Filter &f, uint32_t pid) {
  // A foreign architecture's numbers mean other calls: end the process.
  f.stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
  f.jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
  f.stmt(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  f.stmt(BPF_LD | BPF_W | BPF_ABS, SYS_NUMBER);
  f.jump(BPF_JMP | BPF_JSET | BPF_K, X32_BIT, 0, 1);
  f.stmt(BPF_RET | BPF_K, REFUSE);

  // The busiest first.
  f.allow({SYS_read, SYS_write, SYS_futex, SYS_mmap, SYS_munmap, SYS_mprotect, SYS_madvise,
           SYS_mremap, SYS_brk, SYS_lseek, SYS_pread64, SYS_pwrite64, SYS_readv, SYS_writev,
           SYS_preadv, SYS_pwritev, SYS_preadv2, SYS_pwritev2, SYS_close, SYS_close_range,
           SYS_fstat, SYS_newfstatat, SYS_statx, SYS_stat, SYS_lstat, SYS_fstatfs, SYS_statfs,
           SYS_getdents64, SYS_readlink, SYS_readlinkat, SYS_access, SYS_faccessat,
           SYS_faccessat2, SYS_getcwd});
  f.allow_without(SYS_openat, 2, OPEN_WRITES);
  f.allow_without(SYS_open, 1, OPEN_WRITES);
  f.answer(SYS_openat2, NO_SUCH_CALL);

  f.allow({SYS_clock_gettime, SYS_clock_getres, SYS_gettimeofday, SYS_time, SYS_nanosleep,
           SYS_clock_nanosleep, SYS_getrandom, SYS_restart_syscall});
  f.allow({SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_sigaltstack,
           SYS_rt_sigpending, SYS_rt_sigtimedwait, SYS_rt_sigsuspend});
  // Signals to itself only (abort, raise, a thread's pthread_kill).
  f.allow_if(SYS_kill, 0, {pid});
  f.allow_if(SYS_tgkill, 0, {pid});
  f.allow({SYS_exit, SYS_exit_group, SYS_getpid, SYS_gettid, SYS_getppid, SYS_getuid,
           SYS_geteuid, SYS_getgid, SYS_getegid, SYS_getresuid, SYS_getresgid, SYS_getgroups,
           SYS_getpgrp, SYS_getpgid, SYS_getsid, SYS_uname, SYS_sysinfo, SYS_times,
           SYS_getrusage, SYS_getrlimit, SYS_sched_yield, SYS_sched_getaffinity,
           SYS_membarrier, SYS_set_robust_list, SYS_rseq, SYS_set_tid_address});
  // Another process's limits are not its business.
  f.allow_if(SYS_prlimit64, 0, {0, pid});

  f.allow_threads(SYS_clone);
  f.answer(SYS_clone3, NO_SUCH_CALL);

  f.allow({SYS_poll, SYS_ppoll, SYS_select, SYS_pselect6, SYS_epoll_create1, SYS_epoll_ctl,
           SYS_epoll_wait, SYS_epoll_pwait, SYS_epoll_pwait2, SYS_pipe, SYS_pipe2, SYS_dup,
           SYS_dup2, SYS_dup3, SYS_sendmsg, SYS_recvmsg, SYS_sendto, SYS_recvfrom,
           SYS_shutdown, SYS_ftruncate, SYS_fallocate, SYS_fsync, SYS_fdatasync});
  f.allow_if(SYS_fcntl, 1,
             {F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD, F_DUPFD_CLOEXEC, F_GETLK, F_SETLK,
              F_SETLKW, F_OFD_GETLK, F_OFD_SETLK, F_OFD_SETLKW, F_GET_SEALS, F_ADD_SEALS});
  // isatty, the bytes waiting in a pipe, a terminal's size.
  f.allow_if(SYS_ioctl, 1, {TCGETS, FIONREAD, TIOCGWINSZ});
  f.allow_if(SYS_prctl, 0,
             {PR_SET_NAME, PR_GET_NAME, PR_SET_VMA, PR_GET_DUMPABLE, PR_GET_NO_NEW_PRIVS,
              PR_SET_NO_NEW_PRIVS, PR_GET_SECCOMP, PR_CAPBSET_READ, PR_GET_TIMERSLACK});

  f.stmt(BPF_RET | BPF_K, REFUSE);
}

}  // namespace

bool SandboxFilter_Install(std::string *why) {
  Filter f;
  build(f, (uint32_t)getpid());
  struct sock_fprog prog = {(unsigned short)f.prog_.size(), f.prog_.data()};
  // TSYNC: a thread that runs already is walled in too, or the call fails.
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &prog) == 0)
    return true;
  if (errno == ENOSYS && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0)
    return true;
  if (why) *why = std::string("the kernel refused the system call filter: ") + strerror(errno);
  return false;
}

#else

bool SandboxFilter_Install(std::string *why) {
  if (why) *why = "no system call filter for this processor";
  return false;
}

#endif
