// The shared block's lock: a robust mutex the programs share, in a small
// shared memory object of its own beside the block. A holder that ends
// while it holds it (a page process killed in its first milliseconds)
// hands it on at once: the kernel marks it and wakes a waiter, which takes
// it over. A holder that runs but is stopped or stalled keeps it, since
// two holders would write the same files; it is waited for, said once.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "shared.h"

namespace fdl {

namespace {

// The lock object's bytes: a mark written once the mutex is set up, the
// size of this build's layout, the mutex.
struct SharedLock {
  uint32_t mark;
  uint32_t size;
  pthread_mutex_t mutex;
};
constexpr uint32_t kLockMark = 0x6b636f6cu;  // "lock"

// POSIX shared memory objects are files of this folder (glibc's shm_open).
const char kShmFolder[] = "/dev/shm";

// The lock once the block is this process's own copy: its threads only.
pthread_mutex_t PrivateLock = PTHREAD_MUTEX_INITIALIZER;

int lock_timeout_seconds() {
  const char *t = getenv("TILVEX_FDL_LOCK_TIMEOUT");
  int v = t ? atoi(t) : 0;
  return v > 0 ? v : 30;
}

// The holder's process id (header word 27), for what a waiter says.
uint32_t *holder_pid() { return Ptr_findel ? &hw(HW_RESERVED) : nullptr; }

void record_holder() {
  if (uint32_t *pid = holder_pid()) __atomic_store_n(pid, (uint32_t)getpid(), __ATOMIC_RELEASE);
}

// Before the mutex is let go: the record never names a holder that has.
void clear_holder() {
  uint32_t own = (uint32_t)getpid();
  if (uint32_t *pid = holder_pid())
    __atomic_compare_exchange_n(pid, &own, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

uint32_t recorded_holder() {
  uint32_t *pid = holder_pid();
  return pid ? __atomic_load_n(pid, __ATOMIC_ACQUIRE) : 0;
}

// The calling thread's id, asked of the kernel once a thread: a lookup
// takes the lock several times. A child of fork asks again.
thread_local pid_t OwnTid = 0;
pid_t own_tid() {
  if (!OwnTid) {
    static int forks_forget = pthread_atfork(nullptr, nullptr, [] { OwnTid = 0; });
    (void)forks_forget;
    OwnTid = gettid();
  }
  return OwnTid;
}

bool held_here(const Mutex *m) { return __atomic_load_n(&m->owner, __ATOMIC_ACQUIRE) == own_tid(); }

// Where a lock named `name` lies: a name of /dev/shm, or a path into the
// user's own folder when the shared one was taken.
std::string object_path(const char *name) {
  return strchr(name + 1, '/') ? std::string(name) : std::string(kShmFolder) + name;
}

// A lock object made whole under no name, then given its name in one
// step: no program ever meets one half set up. -1 with errno; EEXIST when
// another program named its own first.
int make_lock(const std::string &path) {
  std::string folder = path.substr(0, path.rfind('/')), spare;
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // A file system without unnamed files: a name of this process's own.
    spare = path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(gettid());
    fd = open(spare.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return -1;
  void *p = MAP_FAILED;
  if (ftruncate(fd, sizeof(SharedLock)) == 0)
    p = mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  bool ok = p != MAP_FAILED;
  if (ok) {
    SharedLock *l = static_cast<SharedLock *>(p);
    pthread_mutexattr_t a;
    ok = pthread_mutexattr_init(&a) == 0 && pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED) == 0 &&
         pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST) == 0 && pthread_mutex_init(&l->mutex, &a) == 0;
    pthread_mutexattr_destroy(&a);
    if (ok) {
      l->size = sizeof(SharedLock);
      l->mark = kLockMark;
    }
    munmap(p, sizeof(SharedLock));
  }
  std::string self = spare.empty() ? "/proc/self/fd/" + std::to_string(fd) : spare;
  int flags = spare.empty() ? AT_SYMLINK_FOLLOW : 0;
  if (ok && linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), flags) != 0) ok = false;
  int err = errno;
  if (!spare.empty()) unlink(spare.c_str());
  close(fd);
  errno = err;
  return ok ? 0 : -1;
}

// The lock object mapped: null with errno when it cannot be had, EACCES
// when its name is taken (another user's, open to others' writes, a link
// or no file). One that is damaged (cut, or never set up) is made again,
// said on standard error.
SharedLock *open_lock(const char *name) {
  std::string path = object_path(name);
  for (int tries = 0; tries < 4; tries++) {
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) {
        errno = EACCES;
        return nullptr;
      }
      if (make_lock(path) != 0 && errno != EEXIST) return nullptr;
      continue;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022)) {
      close(fd);
      errno = EACCES;
      return nullptr;
    }
    void *p = st.st_size == (off_t)sizeof(SharedLock)
                  ? mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
    close(fd);
    SharedLock *l = p == MAP_FAILED ? nullptr : static_cast<SharedLock *>(p);
    if (l && l->mark == kLockMark && l->size == sizeof(SharedLock)) return l;
    if (l) munmap(l, sizeof(SharedLock));
    fprintf(stderr, "The lock `%s' is damaged; making it again\n", name);
    // Only the damaged one: a program that made it again first keeps its own.
    struct stat now;
    if (stat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev) unlink(path.c_str());
  }
  errno = EAGAIN;
  return nullptr;
}

// Waits for the shared mutex. A holder that ended is taken over at once;
// a live one is waited for, for ever (said once), or, with a limit (ms),
// until the limit: then the wait gives up with WAIT_TIMEOUT.
// The lock taken over from a holder that ended: the block is as it left it.
int taken_over(SharedLock *l) {
  uint32_t pid = recorded_holder();
  pthread_mutex_consistent(&l->mutex);
  record_holder();
  fprintf(stderr,
          "WARNING: the shared lock was held by a program that ended while holding it "
          "(process %u); taking it over\n",
          (unsigned)pid);
  return 0;
}

int acquire(SharedLock *l, int limit_ms) {
  // Free, as it mostly is: no clock read.
  int r = pthread_mutex_trylock(&l->mutex);
  if (r == 0) {
    record_holder();
    return 0;
  }
  if (r == EOWNERDEAD) return taken_over(l);
  int slice = lock_timeout_seconds();
  struct timespec begun;
  clock_gettime(CLOCK_MONOTONIC, &begun);
  bool said = false;
  for (;;) {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += slice;
    r = pthread_mutex_clocklock(&l->mutex, CLOCK_MONOTONIC, &deadline);
    if (r == 0) {
      record_holder();
      return 0;
    }
    if (r == EOWNERDEAD) return taken_over(l);
    if (r != ETIMEDOUT) {
      fprintf(stderr, "ERROR: the shared lock cannot be taken: %s\n", strerror(r));
      return -1;
    }
    uint32_t pid = recorded_holder();
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long waited = (now.tv_sec - begun.tv_sec) * 1000LL + (now.tv_nsec - begun.tv_nsec) / 1000000;
    if (limit_ms >= 0 && waited >= limit_ms) {
      fprintf(stderr,
              "ERROR: the shared lock is held by process %u, which runs but does not let it "
              "go; giving up after %lld s\n",
              (unsigned)pid, waited / 1000);
      return WAIT_TIMEOUT;
    }
    if (!said) {
      fprintf(stderr,
              "WARNING: the shared lock is held by process %u, which runs but has not let it "
              "go for %lld s; waiting for it\n",
              (unsigned)pid, waited / 1000);
      said = true;
    }
    slice = 1;  // from now on the limit is looked at every second
  }
}

}  // namespace

Mutex *CreateMutex(void *, int, const char *name) {
  Mutex *m = static_cast<Mutex *>(calloc(1, sizeof(Mutex)));
  if (!m) return nullptr;
  m->shared = open_lock(name);
  return m;
}

int WaitForSingleObject(Mutex *m, int timeout) {
  if (!m || (!m->shared && !m->local)) return 0;
  if (held_here(m)) {
    fprintf(stderr, "NESTED: sem_wait(%d)\n", m->count);
    m->count++;
    return 1;
  }
  if (m->local) {
    pthread_mutex_lock(static_cast<pthread_mutex_t *>(m->local));
  } else {
    int r = acquire(static_cast<SharedLock *>(m->shared), timeout);
    if (r != 0) return r;
  }
  m->count = 1;
  __atomic_store_n(&m->owner, own_tid(), __ATOMIC_RELEASE);
  return 0;
}

int lock_limit_ms() { return lock_timeout_seconds() * 1000; }

// Let go by the thread that holds it: a mutex knows its holder.
static int let_go(Mutex *m) {
  m->count = 0;
  __atomic_store_n(&m->owner, (pid_t)0, __ATOMIC_RELEASE);
  if (m->local) return pthread_mutex_unlock(static_cast<pthread_mutex_t *>(m->local)) == 0;
  clear_holder();
  return pthread_mutex_unlock(&static_cast<SharedLock *>(m->shared)->mutex) == 0;
}

int ReleaseMutex(Mutex *m) {
  if (!m || (!m->shared && !m->local) || !held_here(m)) return 0;
  if (m->count >= 2) {
    fprintf(stderr, "NESTED: sem_post(%d)\n", m->count);
    m->count--;
    return 1;
  }
  return let_go(m) ? 0 : -1;
}

int mtx_close(Mutex *m) {
  if (!m || (!m->shared && !m->local)) return 0;
  if (held_here(m)) {
    fprintf(stderr, "UNLOCKING MUTEX BEFORE CLOSING: sem_close(%d)\n", m->count);
    let_go(m);
  }
  // Another thread that holds it lets go through the mapping later.
  if (m->shared && __atomic_load_n(&m->owner, __ATOMIC_ACQUIRE) == 0) munmap(m->shared, sizeof(SharedLock));
  m->local = nullptr;
  m->shared = nullptr;
  return 0;
}

bool lock_held(const Mutex *m) { return m && held_here(m); }

void lock_forget_holder() { clear_holder(); }

bool lock_make_private(Mutex *m) {
  if (!m || !m->shared || !held_here(m)) return false;
  pthread_mutex_lock(&PrivateLock);
  SharedLock *shared = static_cast<SharedLock *>(m->shared);
  m->local = &PrivateLock;
  m->shared = nullptr;
  pthread_mutex_unlock(&shared->mutex);
  munmap(shared, sizeof(SharedLock));
  return true;
}

bool lock_quiet_begin() {
  if (!Lock || (!Lock->shared && !Lock->local) || held_here(Lock)) return false;
  return WaitForSingleObject(Lock) == 0;
}

void lock_quiet_end(bool taken) {
  if (taken) ReleaseMutex(Lock);
}

}  // namespace fdl
