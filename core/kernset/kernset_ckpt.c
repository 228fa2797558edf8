/* Checkpoints inside the engine's TeX, a library preloaded into
 * Debian's pdftex. When TeX has shipped a page it opens
 * "./.kernset-ckpt-KEY" (the hook is dumped with the preamble's format);
 * here that open forks a paused copy of TeX; "./.kernset-ckpt-KEY0",
 * opened at the end of \begin{document}, leaves one at the body's start,
 * which no later page's copy pushes out. KEY is the engine's random key:
 * the library takes it from the checkpoint folder and removes it before
 * TeX starts, and answers it once to TeX's job-start hook through
 * "./.kernset-key", so no name a document could know or guess makes a
 * copy. A document can still run the hooks' macros: however the opens
 * come, a TeX makes one copy at the body's start, and the folder never
 * holds more than a fixed number of paused copies. The copy writes what
 * it has read and written so far (lengths and hashes of every input's
 * consumed bytes and every output's written bytes) into the checkpoint
 * folder and waits on a FIFO. Resumed
 * after an edit below what it read, it reopens its outputs at the lengths
 * it had, its inputs at the places it had reached, takes a new terminal
 * and goes on, leaving a paused spare of itself at its page; the open
 * answers the stop page the engine gave it. The engine checks the lengths
 * and hashes against the files before it resumes a copy. A copy ends when
 * told to, or when the engine is gone (its pipe on KERNSET_ALIVE_FD
 * closes).
 *
 * Only active when KERNSET_CKPT_DIR is set; every run of TeX preloads it
 * all the same, for its reads of regular files only. TeX is
 * single-threaded. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))
#define MAX_INPUTS 256 /* streams open at once */
#define MAX_OUTPUTS 64
#define MAX_CHILDREN 64
#define MAX_ABSENT 4096 /* names looked for in vain */
#define KEY_LENGTH 32
#define MAX_KEEP 16    /* page copies a TeX keeps, at most */
#define MAX_HELD 2     /* pages whose copies the window of the last ones never ends */
#define MAX_SPREAD 128 /* copies every so many pages through the document */
/* Paused copies in the folder at most: twice a TeX's page copies, with
 * the one at the body's start, its held ones, those through the document
 * and a resumed copy's spare. */
#define PAUSED_MAX (2 * keep + 2 + MAX_HELD + MAX_SPREAD)

typedef FILE *(*fopen_fn)(const char *, const char *);
typedef int (*fclose_fn)(FILE *);
typedef int (*access_fn)(const char *, int);

/* A stream TeX reads, hashed up to `hashed` bytes. */
struct input {
  FILE *f;
  char *path;
  long hashed;
  uint64_t hash;
};

/* What a closed input gave: its length consumed and their hash. */
struct consumed {
  char *path;
  long length;
  uint64_t hash;
};

/* An output descriptor, hashed up to `hashed` bytes. */
struct output {
  int fd;
  char path[PATH_MAX];
  long hashed;
  uint64_t hash;
};

static fopen_fn real_fopen, real_fopen64;
static fclose_fn real_fclose;
static access_fn real_access;
static int active = -1;
static char folder[PATH_MAX];
static int keep = 8, from_page = 0, until_page = INT_MAX, alive_fd = -1;
static struct input inputs[MAX_INPUTS];
static int ninputs;
static struct consumed *closed;
static int nclosed, capclosed;
static struct output outputs[MAX_OUTPUTS];
static int noutputs;
static pid_t children[MAX_CHILDREN];
static int nchildren;
/* Pages the engine asked copies at outside the window of the last pages
 * (where the user typed before), and those copies. */
static int held_pages[MAX_HELD], nheld_pages;
static pid_t held_children[MAX_HELD];
static int nheld;
/* Every `every` pages before the window a copy stays, so that a first key
 * anywhere resumes one a few pages before it; none when 0. */
static int every;
static pid_t spread_children[MAX_SPREAD];
static int nspread;
static int shipped;
static int done_fd = -1; /* a resumed copy's: the engine sees the run end when it closes */
/* Files TeX looked for and did not find (kpathsea asks access()): one
 * there now would be read by TeX from the start, so a copy then no
 * longer holds. Past the bound a copy is never resumed. */
static char **absent;
static int nabsent, capabsent, too_many_absent;
static int at_start;  /* this copy waits at the body's start */
static int is_held;   /* this copy waits at a held page */
static int is_spread; /* this copy waits at one of the pages through the document */
static char key[KEY_LENGTH + 1];
static int key_given;  /* TeX's hook has had the key */
static int start_made; /* the copy at the body's start is made: one a TeX */
static pid_t start_child;

static const uint64_t FNV_START = 1469598103934665603ull;

static uint64_t fnv(uint64_t h, const unsigned char *p, size_t n) {
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

/* Extends a running hash over the file's bytes [*hashed, to). */
static void extend(int fd, long *hashed, uint64_t *hash, long to) {
  unsigned char chunk[65536];
  while (*hashed < to) {
    size_t want = (size_t)(to - *hashed) < sizeof chunk ? (size_t)(to - *hashed) : sizeof chunk;
    ssize_t n = pread(fd, chunk, want, *hashed);
    if (n <= 0) break;
    *hash = fnv(*hash, chunk, (size_t)n);
    *hashed += n;
  }
}

/* The same through a descriptor of its own: TeX's may be open for writing
 * only, or closed behind its stream (the format's, read through zlib). */
static void extend_path(const char *path, long *hashed, uint64_t *hash, long to) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  extend(fd, hashed, hash, to);
  close(fd);
}

static void setup(void) {
  if (active >= 0) return;
  real_fopen = (fopen_fn)dlsym(RTLD_NEXT, "fopen");
  real_fopen64 = (fopen_fn)dlsym(RTLD_NEXT, "fopen64");
  real_fclose = (fclose_fn)dlsym(RTLD_NEXT, "fclose");
  real_access = (access_fn)dlsym(RTLD_NEXT, "access");
  const char *d = getenv("KERNSET_CKPT_DIR");
  active = d && *d == '/' && strlen(d) < sizeof folder - 32 && real_fopen && real_fclose && real_access;
  if (!active) return;
  snprintf(folder, sizeof folder, "%s", d);
  const char *k = getenv("KERNSET_CKPT_KEEP");
  if (k && atoi(k) > 0 && atoi(k) <= MAX_KEEP) keep = atoi(k);
  const char *f = getenv("KERNSET_CKPT_FROM");
  if (f) from_page = atoi(f);
  const char *u = getenv("KERNSET_CKPT_UNTIL");
  if (u) until_page = atoi(u);
  const char *every_text = getenv("KERNSET_CKPT_EVERY");
  if (every_text && atoi(every_text) > 0) every = atoi(every_text);
  const char *h = getenv("KERNSET_CKPT_HELD");
  nheld_pages = h ? sscanf(h, "%d,%d", &held_pages[0], &held_pages[1]) : 0;
  if (nheld_pages < 0) nheld_pages = 0;
  const char *a = getenv("KERNSET_ALIVE_FD");
  if (a) alive_fd = atoi(a);
  /* The key, gone before TeX could read it; without one no copy is made. */
  char name[PATH_MAX + 8];
  snprintf(name, sizeof name, "%s/key", folder);
  int fd = open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = read(fd, key, KEY_LENGTH);
    close(fd);
    key[n == KEY_LENGTH ? KEY_LENGTH : 0] = 0;
    for (int i = 0; key[i]; i++)
      if (!strchr("0123456789abcdef", key[i])) key[0] = 0;
  }
  unlink(name);
}

/* Set up before TeX's main: the key file is gone before a document runs. */
__attribute__((constructor)) static void setup_early(void) { setup(); }

/* A resumed copy's run is over once TeX has closed its files and its exit
 * runs the libraries' destructors: the engine reads them while this
 * process lets go of its memory, which a key waited for. What is still
 * buffered is written first. */
__attribute__((destructor)) static void run_over(void) {
  if (done_fd < 0) return;
  fflush(NULL);
  close(done_fd);
  done_fd = -1;
}

/* FOLDER/PID.SUFFIX; the folder's length was checked at set-up. */
static void name_of(char *out, size_t size, pid_t pid, const char *suffix) {
  int n = snprintf(out, size, "%s/%d.%s", folder, (int)pid, suffix);
  if (n < 0 || (size_t)n >= size) out[0] = 0;
}

static int reading(const char *mode) { return mode[0] == 'r' && !strchr(mode, '+'); }

/* The engine's own files (".kernset*": the stop page, the names asked
 * about) change from run to run and say nothing of the document. */
static int own_file(const char *path) {
  const char *slash = strrchr(path, '/');
  return !strncmp(slash ? slash + 1 : path, ".kernset", 8);
}

/* The name absolutely (the engine checks from elsewhere), or NULL. */
static const char *absolute(const char *path, char full[PATH_MAX]) {
  if (path[0] == '/') return path;
  if (!getcwd(full, PATH_MAX) || strlen(full) + strlen(path) + 2 > PATH_MAX) return NULL;
  strcat(full, "/");
  strcat(full, path);
  return full;
}

static FILE *track(FILE *f, const char *path, const char *mode) {
  if (!f || !active || !reading(mode) || ninputs >= MAX_INPUTS || own_file(path)) return f;
  char full[PATH_MAX];
  path = absolute(path, full);
  if (!path) return f;
  char *copy = strdup(path);
  if (!copy) return f;
  inputs[ninputs++] = (struct input){f, copy, 0, FNV_START};
  return f;
}

static void note_absent(const char *path) {
  char full[PATH_MAX];
  if (own_file(path) || !(path = absolute(path, full))) return;
  for (int i = 0; i < nabsent; i++)
    if (!strcmp(absent[i], path)) return;
  if (nabsent == MAX_ABSENT) {
    too_many_absent = 1;
    return;
  }
  if (nabsent == capabsent) {
    int cap = capabsent ? capabsent * 2 : 64;
    char **more = realloc(absent, sizeof *more * (size_t)cap);
    if (!more) {
      too_many_absent = 1;
      return;
    }
    absent = more;
    capabsent = cap;
  }
  if (!(absent[nabsent] = strdup(path))) too_many_absent = 1;
  else nabsent++;
}

static void remember(const char *path, long length, uint64_t hash) {
  if (nclosed == capclosed) {
    int cap = capclosed ? capclosed * 2 : 256;
    struct consumed *more = realloc(closed, sizeof *more * (size_t)cap);
    if (!more) return;
    closed = more;
    capclosed = cap;
  }
  char *copy = strdup(path);
  if (copy) closed[nclosed++] = (struct consumed){copy, length, hash};
}

/* The outputs TeX has open now: descriptors open for writing on regular
 * files (not the FIFO a resumed copy holds for the engine). */
static void scan_outputs(void) {
  DIR *d = opendir("/proc/self/fd");
  if (!d) return;
  struct output found[MAX_OUTPUTS];
  int n = 0;
  struct dirent *e;
  while ((e = readdir(d)) && n < MAX_OUTPUTS) {
    int fd = atoi(e->d_name);
    if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd == dirfd(d) || fd == alive_fd || fd == 0) continue;
    int flags = fcntl(fd, F_GETFL);
    struct stat st;
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t len = readlink(link, path, sizeof path - 1);
    if (len <= 0) continue;
    path[len] = 0;
    if (path[0] != '/' || !strncmp(path, "/dev/", 5)) continue;
    struct output o = {fd, "", 0, FNV_START};
    snprintf(o.path, sizeof o.path, "%s", path);
    /* The same file and descriptor as before keeps its running hash. */
    for (int i = 0; i < noutputs; i++)
      if (outputs[i].fd == fd && !strcmp(outputs[i].path, path)) o = outputs[i];
    found[n++] = o;
  }
  closedir(d);
  memcpy(outputs, found, sizeof found[0] * (size_t)n);
  noutputs = n;
}

/* The copy's account, written whole and renamed into place. */
static int write_info(void) {
  char tmp[PATH_MAX], name[PATH_MAX];
  name_of(tmp, sizeof tmp, getpid(), "tmp");
  name_of(name, sizeof name, getpid(), "info");
  FILE *f = real_fopen(tmp, "w");
  if (!f) return -1;
  fprintf(f, "pid %d\npage %d\nstart %d\nheld %d\nspread %d\n", (int)getpid(), shipped, at_start, is_held,
          is_spread);
  for (int i = 0; i < noutputs; i++)
    fprintf(f, "out %d %ld %llu %s\n", outputs[i].fd, outputs[i].hashed, (unsigned long long)outputs[i].hash,
            outputs[i].path);
  for (int i = 0; i < ninputs; i++)
    fprintf(f, "in %ld %llu %s\n", inputs[i].hashed, (unsigned long long)inputs[i].hash, inputs[i].path);
  for (int i = 0; i < nclosed; i++)
    fprintf(f, "in %ld %llu %s\n", closed[i].length, (unsigned long long)closed[i].hash, closed[i].path);
  for (int i = 0; i < nabsent; i++) fprintf(f, "absent %s\n", absent[i]);
  if (too_many_absent) fprintf(f, "unsure\n");
  if (real_fclose(f) != 0) return -1;
  return rename(tmp, name);
}

static int remove_entry(const char *path, const struct stat *st, int type, struct FTW *ftw) {
  (void)st, (void)type, (void)ftw;
  return remove(path);
}

/* The engine ended without removing its private folder (it was killed):
 * the folder above the checkpoint folder goes once the lock the engine
 * held on its ".kernset-owner" is free. Any copy may find it so; the
 * first removes it, the others find nothing. */
static int engine_gone = 0;
static void remove_engine_folder(void) {
  char owner[PATH_MAX];
  char *slash = strrchr(folder, '/');
  if (!slash || slash == folder) return;
  size_t n = (size_t)(slash - folder);
  if (n + sizeof "/.kernset-owner" > sizeof owner) return;
  memcpy(owner, folder, n);
  strcpy(owner + n, "/.kernset-owner");
  int fd = open(owner, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  int free_lock = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  if (!free_lock) return;
  owner[n] = 0;
  nftw(owner, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

/* A resumed copy is no child of the engine's, so the kernel does not end
 * it with the engine: it ends as its pipe closes, also while it runs a
 * loop. */
static void *watch_engine(void *unused) {
  (void)unused;
  struct pollfd p = {alive_fd, 0, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {}
  if (p.revents & (POLLHUP | POLLERR)) _exit(0);
  return NULL;
}

/* Waits for the engine's word: the stop page (and the first and last
 * pages to leave copies at, the resuming run's) to resume with, or -1 to
 * end. */
static int wait_for_word(int *stop) {
  char fifo[PATH_MAX];
  name_of(fifo, sizeof fifo, getpid(), "fifo");
  int fd = open(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  char word[128];
  size_t have = 0;
  for (;;) {
    struct pollfd p[2] = {{fd, POLLIN, 0}, {alive_fd, 0, 0}};
    int n = poll(p, alive_fd >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (alive_fd >= 0 && p[1].revents)) { /* the engine is gone */
      engine_gone = alive_fd >= 0 && p[1].revents;
      break;
    }
    if (p[0].revents & POLLIN) {
      ssize_t r = read(fd, word + have, sizeof word - 1 - have);
      if (r > 0) have += (size_t)r;
      word[have] = 0;
      if (strchr(word, '\n')) {
        close(fd);
        unlink(fifo);
        until_page = INT_MAX;
        every = 0;
        int n = sscanf(word, "resume %d %d %d %d %d %d", stop, &from_page, &until_page, &every, &held_pages[0],
                       &held_pages[1]);
        nheld_pages = n > 4 ? n - 4 : 0;
        if (every < 0) every = 0;
        if (n >= 1) return 0;
        return -1;
      }
      if (have >= sizeof word - 1) break;
    }
    if (p[0].revents & POLLHUP) {
      /* A writer came and went without a whole word: wait for the next. */
      close(fd);
      fd = open(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) break;
      have = 0;
    }
  }
  close(fd);
  unlink(fifo);
  return -1;
}

/* The files as the copy had them: outputs cut to their lengths, inputs
 * reopened (the engine may have written them anew) at the places reached,
 * a new terminal. */
static int reopen_files(void) {
  for (int i = 0; i < noutputs; i++) {
    struct output *o = &outputs[i];
    if (o->fd == 1 || o->fd == 2) continue;
    int fd = open(o->path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || dup2(fd, o->fd) < 0) return -1;
    close(fd);
    if (lseek(o->fd, o->hashed, SEEK_SET) < 0 || ftruncate(o->fd, o->hashed) < 0) return -1;
  }
  int term = open("./.terminal", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (term < 0 || dup2(term, 1) < 0 || dup2(term, 2) < 0) return -1;
  close(term);
  /* A fresh stream on each, on the same descriptor: a seek within what a
   * stream has buffered (a copy resumed once has seeked, so its stream
   * knows its place) would keep the old file's bytes. */
  for (int i = 0; i < ninputs; i++) {
    struct input *in = &inputs[i];
    if (!freopen(in->path, "rb", in->f) || fseek(in->f, in->hashed, SEEK_SET) != 0) return -1;
  }
  /* The engine waits for this FIFO's writer to go: the run's end. */
  char done[PATH_MAX];
  name_of(done, sizeof done, getpid(), "done");
  done_fd = open(done, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  /* The spare is made: the engine may end this run now. */
  return done_fd < 0 || write(done_fd, "s", 1) != 1 ? -1 : 0;
}

/* Removes what an ended copy left in the checkpoint folder. */
static void forget(pid_t pid) {
  char name[PATH_MAX];
  name_of(name, sizeof name, pid, "info");
  unlink(name);
  name_of(name, sizeof name, pid, "fifo");
  unlink(name);
}

static int counted(const pid_t *pids, int n, pid_t pid) {
  for (int i = 0; i < n; i++)
    if (pids[i] == pid) return 1;
  return 0;
}

/* The paused copies there are now, whoever made them: this TeX's own (a
 * copy just forked has no FIFO yet) and every live one with a FIFO in the
 * folder. */
static int paused_copies(void) {
  pid_t seen[MAX_CHILDREN + MAX_HELD + MAX_SPREAD + 1 + 2 * MAX_KEEP + 2 + MAX_HELD + MAX_SPREAD];
  int n = 0;
  for (int i = 0; i < nchildren; i++) seen[n++] = children[i];
  for (int i = 0; i < nheld; i++) seen[n++] = held_children[i];
  for (int i = 0; i < nspread; i++) seen[n++] = spread_children[i];
  if (start_child > 0 && kill(start_child, 0) == 0) seen[n++] = start_child;
  DIR *d = opendir(folder);
  struct dirent *e;
  while (d && (e = readdir(d)) && n < (int)(sizeof seen / sizeof seen[0])) {
    char *end;
    long pid = strtol(e->d_name, &end, 10);
    if (pid <= 0 || strcmp(end, ".fifo") != 0 || counted(seen, n, (pid_t)pid) || kill((pid_t)pid, 0) != 0) continue;
    seen[n++] = (pid_t)pid;
  }
  if (d) closedir(d);
  return n;
}

/* A checkpoint after the page TeX has just shipped, or at the body's
 * start. TeX reads the file (the stop page it has); a resumed copy reads
 * the stop page it was given. */
static FILE *checkpoint(const char *path, const char *mode, int start) {
  if (start && start_made) return real_fopen(path, mode);
  int held = 0, spread = 0;
  if (!start) {
    ++shipped;
    for (int i = 0; i < nheld_pages; i++) held |= held_pages[i] == shipped;
    spread = !held && every > 0 && shipped % every == 0 && shipped < from_page && shipped <= until_page;
    if (spread && nspread == MAX_SPREAD) return real_fopen(path, mode);
    if (!held && !spread && (shipped < from_page || shipped > until_page)) return real_fopen(path, mode);
    if (held && nheld == MAX_HELD) return real_fopen(path, mode);
  }
  /* The oldest of this TeX's page copies beyond its share ends; past the
   * bound on them all no copy is made. */
  int paused = paused_copies();
  if (!start && !held && !spread && nchildren > 0 &&
      (nchildren >= keep || nchildren == MAX_CHILDREN || paused >= PAUSED_MAX)) {
    kill(children[0], SIGKILL);
    waitpid(children[0], NULL, 0);
    forget(children[0]);
    memmove(children, children + 1, sizeof children[0] * (size_t)--nchildren);
    paused--;
  }
  if (paused >= PAUSED_MAX) return real_fopen(path, mode);
  /* Hash what has been read and written so far, here, so that every copy
   * starts from the running hashes. */
  for (int i = 0; i < ninputs; i++) {
    long at = ftell(inputs[i].f);
    if (at >= 0) extend_path(inputs[i].path, &inputs[i].hashed, &inputs[i].hash, at);
  }
  fflush(NULL);
  scan_outputs();
  for (int i = 0; i < noutputs; i++) {
    off_t at = lseek(outputs[i].fd, 0, SEEK_CUR);
    if (at >= 0) extend_path(outputs[i].path, &outputs[i].hashed, &outputs[i].hash, (long)at);
  }
  char fifo[PATH_MAX];
  pid_t pid = fork();
  if (pid < 0) return real_fopen(path, mode);
  if (pid > 0) {
    /* TeX goes on; the copy is out of its group at once, as an end of
     * TeX's group must not take it. */
    setpgid(pid, pid);
    if (start) {
      start_made = 1;
      start_child = pid;
    } else if (held) {
      held_children[nheld++] = pid;
    } else if (spread) {
      spread_children[nspread++] = pid;
    } else {
      children[nchildren++] = pid;
    }
    return real_fopen(path, mode);
  }
  /* The copy: its own process group (the engine ends TeX's group), none of
   * TeX's copies its own; it is past the body's start. */
  setpgid(0, 0);
  nchildren = 0;
  nheld = 0;
  nspread = 0;
  start_made = 1;
  start_child = 0;
  if (done_fd >= 0) close(done_fd); /* the run's end is its parent's */
  done_fd = -1;
  at_start = start;
  is_held = held;
  is_spread = spread;
  int stop = 0;
  for (;;) {
    name_of(fifo, sizeof fifo, getpid(), "fifo");
    if (mkfifo(fifo, 0600) != 0 || write_info() != 0 || wait_for_word(&stop) != 0) {
      forget(getpid());
      if (engine_gone) remove_engine_folder();
      _exit(0);
    }
    char info[PATH_MAX];
    name_of(info, sizeof info, getpid(), "info");
    unlink(info);
    /* A spare stays paused here, so that the next edit below this page
     * finds a copy at it again. It is none of this run's copies, which
     * make room for later ones: the copies at the last pages a run goes on
     * to would end the one where the user types. */
    pid_t spare = fork();
    if (spare == 0) {
      setpgid(0, 0);
      continue;
    }
    if (spare > 0) setpgid(spare, spare);
    break;
  }
  if (reopen_files() != 0) {
    forget(getpid());
    _exit(0);
  }
  pthread_t watcher;
  if (alive_fd >= 0 && pthread_create(&watcher, NULL, watch_engine, NULL) == 0) pthread_detach(watcher);
  static char answer[32];
  snprintf(answer, sizeof answer, "%d\n", stop);
  return fmemopen(answer, strlen(answer), "r");
}

/* 1 for a page's checkpoint, 2 for the body's start, 3 for the key's
 * file, else 0. */
static int is_checkpoint(const char *path) {
  const char *slash = strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  static const char prefix[] = ".kernset-ckpt-";
  if (!strcmp(name, ".kernset-key")) return 3;
  if (!key[0] || strncmp(name, prefix, sizeof prefix - 1) != 0) return 0;
  name += sizeof prefix - 1;
  if (strncmp(name, key, KEY_LENGTH) != 0) return 0;
  return !strcmp(name + KEY_LENGTH, "") ? 1 : (!strcmp(name + KEY_LENGTH, "0") ? 2 : 0);
}

/* The key, once, for the hook that runs as TeX's job starts. */
static FILE *give_key(const char *path, const char *mode, fopen_fn open_fn) {
  if (key_given || !key[0]) return open_fn(path, mode);
  key_given = 1;
  static char line[KEY_LENGTH + 2];
  snprintf(line, sizeof line, "%s\n", key);
  return fmemopen(line, strlen(line), "r");
}

/* A file is read only when it is a regular file: a FIFO or a device a
 * document names (one beside it) would hold TeX in its open, where no
 * processor time passes and no limit of the run counts. The search
 * (kpathsea asks access()) finds no such file, so TeX says it found none,
 * and the refusal is said once on the terminal with the file's name; an
 * open is made without blocking and looked at before stdio gets it. */
static int said_not_regular(const char *path) {
  static char said[8][PATH_MAX];
  static int nsaid;
  for (int i = 0; i < nsaid; i++)
    if (!strcmp(said[i], path)) return 1;
  fprintf(stderr, "\nKernset: %s is not a regular file, it is not read.\n", path);
  if (nsaid < 8 && strlen(path) < PATH_MAX) strcpy(said[nsaid++], path);
  return 0;
}

static int not_regular(const struct stat *st) {
  return !S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode);
}

static FILE *open_regular(const char *path, const char *mode, fopen_fn open_fn) {
  if (!path || !reading(mode) || strchr(mode, 'e') || strchr(mode, 'm')) return open_fn(path, mode);
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return NULL;
  struct stat st;
  int known = fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    close(fd);
    if (known && not_regular(&st)) said_not_regular(path);
    errno = known && S_ISDIR(st.st_mode) ? EISDIR : ENOENT;
    return NULL;
  }
  int flags = fcntl(fd, F_GETFL);
  FILE *f = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? NULL : fdopen(fd, mode);
  if (!f) close(fd);
  return f;
}

EXPORT FILE *fopen(const char *path, const char *mode) {
  setup();
  int which = active && path ? is_checkpoint(path) : 0;
  if (which == 3) return give_key(path, mode, real_fopen);
  if (which) return checkpoint(path, mode, which == 2);
  return track(open_regular(path, mode, real_fopen), path, mode);
}

EXPORT FILE *fopen64(const char *path, const char *mode) {
  setup();
  fopen_fn open_fn = real_fopen64 ? real_fopen64 : real_fopen;
  int which = active && path ? is_checkpoint(path) : 0;
  if (which == 3) return give_key(path, mode, open_fn);
  if (which) return checkpoint(path, mode, which == 2);
  return track(open_regular(path, mode, open_fn), path, mode);
}

EXPORT int access(const char *path, int mode) {
  setup();
  if (!real_access) {
    errno = ENOSYS;
    return -1;
  }
  int result = real_access(path, mode);
  struct stat st;
  if (result == 0 && (mode & R_OK) && stat(path, &st) == 0 && not_regular(&st)) {
    said_not_regular(path);
    errno = ENOENT;
    return -1;
  }
  if (result != 0 && errno == ENOENT && active) {
    int saved = errno;
    note_absent(path);
    errno = saved;
  }
  return result;
}

EXPORT int fclose(FILE *f) {
  setup();
  for (int i = 0; active && i < ninputs; i++) {
    if (inputs[i].f != f) continue;
    long at = ftell(f);
    if (at >= 0) extend_path(inputs[i].path, &inputs[i].hashed, &inputs[i].hash, at);
    remember(inputs[i].path, inputs[i].hashed, inputs[i].hash);
    free(inputs[i].path);
    inputs[i] = inputs[--ninputs];
    break;
  }
  return real_fclose(f);
}
