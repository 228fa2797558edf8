// Replacing a file without ever leaving it half written: the new text goes
// to a temporary file beside it, the old file is kept under a backup name by
// a hard link (or a copy), and only a complete, synced temporary file is
// renamed over it.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "xrt.h"

static long plain_write(int fd, const void *bytes, size_t n) { return (long)write(fd, bytes, n); }

static SafeWriteFunc Safe_Write = plain_write;

extern "C" void SafeSave_SetWriteFunc(SafeWriteFunc func) {
  Safe_Write = func ? func : plain_write;
}

static std::string dir_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

static char *copy_text(const std::string &s) {
  char *p = static_cast<char *>(malloc(s.size() + 1));
  if (p) memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Follows symbolic links (a dangling last one too), so that the file gets
// the text and the link stays a link.
extern "C" char *SafeSave_Resolve(const char *path) {
  if (!path) return nullptr;
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string link(st.st_size > 0 ? (size_t)st.st_size + 1 : 4096, '\0');
    ssize_t n = readlink(p.c_str(), &link[0], link.size());
    if (n <= 0 || (size_t)n >= link.size()) break;
    link.resize((size_t)n);
    p = link[0] == '/' ? link : dir_of(p) + "/" + link;
  }
  return copy_text(p);
}

static bool write_all(int fd, const void *bytes, size_t n) {
  const char *p = static_cast<const char *>(bytes);
  while (n > 0) {
    long w = Safe_Write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  return true;
}

// 64 bits no other user can guess, as 16 hex digits: a name another user
// could foresee could be taken first and block every save.
static std::string random_hex() {
  uint64_t r = 0;
  size_t got = 0;
  while (got < sizeof r) {
    ssize_t n = getrandom(reinterpret_cast<char *>(&r) + got, sizeof r - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  if (got < sizeof r) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (read(fd, &r, sizeof r) != (ssize_t)sizeof r) r ^= (uint64_t)getpid() << 32;
      close(fd);
    }
  }
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", (unsigned long long)r);
  return hex;
}

// A new file beside `base` under a name no one can foresee, made with
// `mode` (as the umask allows) and nothing wider.
static int create_beside(const std::string &base, std::string &name, mode_t mode) {
  for (int attempt = 0; attempt < 100; attempt++) {
    name = base + ".tmp-" + random_hex();
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

static bool sync_close(int fd) {
  bool ok = fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) return false;
  errno = err;
  return ok;
}

static void fail(SafeSave_Struct *s) {
  if (!s->error) s->error = errno ? errno : EIO;
}

enum class Kind { User,
                  Own,
                  Private };

// A user's file is reached through its links; a file a program makes by
// itself is the name itself: a link there is replaced by the rename, never
// followed, and a file of another owner lends it neither mode nor owner.
// The temporary file is never readable by more users than the file it
// replaces: the owner's alone until it has that file's owner and mode.
static int open_save(SafeSave_Struct *s, const char *path, Kind kind) {
  bool own = kind != Kind::User;
  memset(s, 0, sizeof *s);
  s->fd = -1;
  s->target = own ? (path ? copy_text(path) : nullptr) : SafeSave_Resolve(path);
  if (!s->target) {
    errno = ENOMEM;
    fail(s);
    return -1;
  }
  struct stat st;
  if ((own ? lstat(s->target, &st) : stat(s->target, &st)) == 0) {
    if (S_ISDIR(st.st_mode) || (!own && !S_ISREG(st.st_mode))) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      fail(s);
      return -1;
    }
    s->exists = S_ISREG(st.st_mode) && (!own || st.st_uid == geteuid());
  }
  std::string temp;
  // A new file gets the mode every new file gets; it holds nothing yet.
  s->fd = create_beside(s->target, temp, kind == Kind::Private || s->exists ? 0600 : 0666);
  if (s->fd < 0) {
    fail(s);
    return -1;
  }
  s->temp = copy_text(temp);
  if (!s->temp) {
    unlink(temp.c_str());
    close(s->fd);
    s->fd = -1;
    errno = ENOMEM;
    fail(s);
    return -1;
  }
  if (kind == Kind::Private) {
    if (fchmod(s->fd, 0600) != 0) {
      fail(s);
      return -1;
    }
  } else if (s->exists) {
    // Only the owner's own groups can be kept; the mode matters more.
    if (fchown(s->fd, st.st_uid, st.st_gid) != 0) {
    }
    if (fchmod(s->fd, st.st_mode & 07777) != 0) {
      fail(s);
      return -1;
    }
  }
  return 0;
}

extern "C" int SafeSave_Open(SafeSave_Struct *s, const char *path) {
  return open_save(s, path, Kind::User);
}

extern "C" int SafeSave_OpenOwn(SafeSave_Struct *s, const char *path) {
  return open_save(s, path, Kind::Own);
}

extern "C" int SafeSave_OpenPrivate(SafeSave_Struct *s, const char *path) {
  return open_save(s, path, Kind::Private);
}

extern "C" int SafeSave_Write(SafeSave_Struct *s, const void *bytes, size_t n) {
  if (s->error || s->fd < 0) {
    if (!s->error) s->error = EBADF;
    errno = s->error;
    return -1;
  }
  if (!write_all(s->fd, bytes, n)) {
    fail(s);
    return -1;
  }
  return 0;
}

extern "C" int SafeSave_Close(SafeSave_Struct *s) {
  if (s->fd >= 0) {
    int fd = s->fd;
    s->fd = -1;
    if (!sync_close(fd)) fail(s);
  }
  if (s->error) {
    errno = s->error;
    return -1;
  }
  return 0;
}

// A copy of the file for systems without hard links, synced before use.
static bool copy_file(const char *from, int to_fd) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!write_all(to_fd, buf, (size_t)n)) {
      ok = false;
      break;
    }
  }
  int err = errno;
  close(in);
  errno = err;
  return ok;
}

extern "C" int SafeSave_Backup(SafeSave_Struct *s, const char *backup) {
  if (s->error) {
    errno = s->error;
    return -1;
  }
  if (!s->exists || !backup) return 0;
  // The backup takes its name only when complete, replacing an older one.
  std::string temp;
  bool linked = false;
  for (int attempt = 0; attempt < 100 && !linked; attempt++) {
    temp = std::string(backup) + ".tmp-" + random_hex();
    if (link(s->target, temp.c_str()) == 0) linked = true;
    else if (errno != EEXIST) break;
  }
  if (!linked) {
    int fd = create_beside(backup, temp, 0600);
    if (fd < 0) {
      fail(s);
      return -1;
    }
    struct stat orig;
    bool ok = stat(s->target, &orig) == 0 && fchmod(fd, orig.st_mode & 07777) == 0 &&
              copy_file(s->target, fd);
    if (!ok) fail(s);
    if (!sync_close(fd) && ok) {
      ok = false;
      fail(s);
    }
    if (!ok) {
      unlink(temp.c_str());
      errno = s->error;
      return -1;
    }
  }
  if (!renamefile(temp.c_str(), backup)) {
    fail(s);
    unlink(temp.c_str());
    errno = s->error;
    return -1;
  }
  return 0;
}

static void release(SafeSave_Struct *s) {
  free(s->target);
  free(s->temp);
  s->target = s->temp = nullptr;
}

extern "C" int SafeSave_Commit(SafeSave_Struct *s) {
  if (SafeSave_Close(s) != 0 || rename(s->temp, s->target) != 0) {
    fail(s);
    int err = s->error;
    SafeSave_Abort(s);
    errno = err;
    return -1;
  }
  int dir = open(dir_of(s->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  release(s);
  return 0;
}

extern "C" void SafeSave_Abort(SafeSave_Struct *s) {
  if (s->fd >= 0) close(s->fd);
  s->fd = -1;
  if (s->temp) unlink(s->temp);
  release(s);
}
