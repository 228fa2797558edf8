// Replacing a file without ever leaving it half written: the new text goes
// to a temporary file beside it, the old file is kept under a backup name by
// a hard link (or a copy), and only a complete, synced temporary file is
// renamed over it.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "safelink.h"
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

static bool read_link(const std::string &path, const struct stat &st, std::string &link) {
  link.assign(st.st_size > 0 ? (size_t)st.st_size + 1 : 4096, '\0');
  ssize_t n = readlink(path.c_str(), &link[0], link.size());
  if (n <= 0 || (size_t)n >= link.size()) return false;
  link.resize((size_t)n);
  return true;
}

// The kernel's rule for links in sticky folders, kept in every folder: a
// link is followed only when this user or the owner of its folder made it.
// Another user who can write a shared folder could else aim a save at any
// file of ours.
static bool trusted_link(const std::string &link, const struct stat &st) {
  if (st.st_uid == geteuid()) return true;
  struct stat folder;
  return stat(dir_of(link).c_str(), &folder) == 0 && folder.st_uid == st.st_uid;
}

// Follows the links of the chain (a dangling last one too) up to the first
// that is not followed; its path in *foreign, else "".
static std::string resolve(const char *path, std::string *foreign) {
  std::string p = path;
  foreign->clear();
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (!trusted_link(p, st)) {
      *foreign = p;
      break;
    }
    std::string link;
    if (!read_link(p, st, link)) break;
    p = link[0] == '/' ? link : dir_of(p) + "/" + link;
  }
  return p;
}

// Follows symbolic links (a dangling last one too), so that the file gets
// the text and the link stays a link.
extern "C" char *SafeSave_Resolve(const char *path) {
  if (!path) return nullptr;
  std::string foreign;
  return copy_text(resolve(path, &foreign));
}

extern "C" char *SafeSave_ForeignLink(const char *path) {
  if (!path) return nullptr;
  std::string foreign;
  resolve(path, &foreign);
  return foreign.empty() ? nullptr : copy_text(foreign);
}

extern "C" char *SafeSave_LinkText(const char *path) {
  struct stat st;
  if (!path || lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return nullptr;
  std::string link;
  return read_link(path, st, link) ? copy_text(link) : nullptr;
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

static std::string leaf_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder of a path, opened: names are made in it by their last part,
// so that a path near PATH_MAX takes a longer name beside it.
struct Folder {
  int fd;
  explicit Folder(const std::string &path)
      : fd(open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~Folder() {
    if (fd >= 0) close(fd);
  }
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;
};

// A name beside `leaf` no one can foresee: the leaf's own with a random
// tail, or the tail alone where that would pass NAME_MAX.
static std::string temp_name(const std::string &leaf) {
  std::string tail = ".tmp-" + random_hex();
  return leaf.size() + tail.size() <= NAME_MAX ? leaf + tail : tail;
}

// A new file in the folder under a name no one can foresee, made with
// `mode` (as the umask allows) and nothing wider; its name in `name`.
static int create_beside(int dir, const std::string &leaf, std::string &name, mode_t mode) {
  for (int attempt = 0; attempt < 100; attempt++) {
    name = temp_name(leaf);
    int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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

static int refuse(SafeSave_Struct *s, int err) {
  errno = err;
  fail(s);
  return -1;
}

// A user's file is reached through its links, but never through one
// another user made; a file a program makes by itself is the name itself:
// a link there is replaced by the rename, never followed, and a file of
// another owner lends it neither mode nor owner. The temporary file is
// never readable by more users than the file it replaces: the owner's
// alone until it has that file's owner and mode.
static int open_save(SafeSave_Struct *s, const char *path, Kind kind) {
  bool own = kind != Kind::User;
  memset(s, 0, sizeof *s);
  s->fd = -1;
  s->target = own ? (path ? copy_text(path) : nullptr) : SafeSave_Resolve(path);
  if (!s->target) return refuse(s, ENOMEM);
  Folder dir(s->target);
  if (dir.fd < 0) return refuse(s, errno);
  std::string leaf = leaf_of(s->target);
  struct stat st;
  if (fstatat(dir.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // A user's name that is still a link here is one not followed.
    if (!own && S_ISLNK(st.st_mode)) return refuse(s, ELOOP);
    if (S_ISDIR(st.st_mode) || (!own && !S_ISREG(st.st_mode)))
      return refuse(s, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    s->exists = S_ISREG(st.st_mode) && (!own || st.st_uid == geteuid());
  }
  std::string temp;
  // A new file gets the mode every new file gets; it holds nothing yet.
  s->fd = create_beside(dir.fd, leaf, temp, kind == Kind::Private || s->exists ? 0600 : 0666);
  if (s->fd < 0) return refuse(s, errno);
  s->temp = copy_text(dir_of(s->target) + "/" + temp);
  if (!s->temp) {
    unlinkat(dir.fd, temp.c_str(), 0);
    close(s->fd);
    s->fd = -1;
    return refuse(s, ENOMEM);
  }
  if (kind == Kind::Private) {
    if (fchmod(s->fd, 0600) != 0) return refuse(s, errno);
  } else if (s->exists) {
    // Only the owner's own groups can be kept; the mode matters more.
    if (fchown(s->fd, st.st_uid, st.st_gid) != 0) {
    }
    if (fchmod(s->fd, st.st_mode & 07777) != 0) return refuse(s, errno);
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
static bool copy_file(int dir, const char *from, int to_fd) {
  int in = openat(dir, from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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

// The backup, complete under a temporary name in `dir`; false with errno.
static bool backup_copy(SafeSave_Struct *s, int from, int dir, const std::string &leaf,
                        std::string &temp) {
  std::string target = leaf_of(s->target);
  for (int attempt = 0; attempt < 100; attempt++) {
    temp = temp_name(leaf);
    if (linkat(from, target.c_str(), dir, temp.c_str(), 0) == 0) return true;
    if (errno != EEXIST) break;
  }
  int fd = create_beside(dir, leaf, temp, 0600);
  if (fd < 0) return false;
  struct stat orig;
  bool ok = fstatat(from, target.c_str(), &orig, AT_SYMLINK_NOFOLLOW) == 0 &&
            fchmod(fd, orig.st_mode & 07777) == 0 && copy_file(from, target.c_str(), fd);
  int err = errno;
  if (!sync_close(fd) && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlinkat(dir, temp.c_str(), 0);
    errno = err;
  }
  return ok;
}

// A backup that cannot be made leaves the save as it was: the caller
// decides whether to go on without one.
extern "C" int SafeSave_Backup(SafeSave_Struct *s, const char *backup) {
  if (s->error) {
    errno = s->error;
    return -1;
  }
  if (!s->exists || !backup) return 0;
  std::string leaf = leaf_of(backup);
  Folder from(s->target), dir(backup);
  if (from.fd < 0 || dir.fd < 0) return -1;
  // The backup takes its name only when complete, replacing an older one.
  std::string temp;
  bool ok = backup_copy(s, from.fd, dir.fd, leaf, temp);
  if (ok && renameat(dir.fd, temp.c_str(), dir.fd, leaf.c_str()) != 0) {
    int err = errno;
    unlinkat(dir.fd, temp.c_str(), 0);
    errno = err;
    ok = false;
  }
  return ok ? 0 : -1;
}

static void release(SafeSave_Struct *s) {
  free(s->target);
  free(s->temp);
  s->target = s->temp = nullptr;
}

extern "C" int SafeSave_Commit(SafeSave_Struct *s) {
  Folder dir(s->target ? s->target : "");
  if (SafeSave_Close(s) != 0 || dir.fd < 0 ||
      renameat(dir.fd, leaf_of(s->temp).c_str(), dir.fd, leaf_of(s->target).c_str()) != 0) {
    fail(s);
    int err = s->error;
    SafeSave_Abort(s);
    errno = err;
    return -1;
  }
  fsync(dir.fd);
  release(s);
  return 0;
}

extern "C" void SafeSave_Abort(SafeSave_Struct *s) {
  if (s->fd >= 0) close(s->fd);
  s->fd = -1;
  if (s->temp) {
    Folder dir(s->target);
    if (dir.fd >= 0) unlinkat(dir.fd, leaf_of(s->temp).c_str(), 0);
  }
  release(s);
}
