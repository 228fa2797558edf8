// Locale, window numbers, socket peers and private folders for the shell.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "plat_shell.h"

// Asks about the locale in force now, so it means something only after a setlocale call. The
// codeset is spelled in two ways.
static int ctype_is_utf8(void) {
  const char *cs = nl_langinfo(CODESET);
  return cs && (strcmp(cs, "UTF-8") == 0 || strcmp(cs, "utf8") == 0);
}

// The last argument 0 leaves a value the user has already set. It counts only if set before GDK
// reads it.
void plat_gui_env(void) { setenv("GDK_GL", "disable", 0); }

// The first UTF-8 choice is remembered, so a later call puts the same locale back if something has
// changed it since.
const char *plat_keep_utf8_ctype(void) {
  static char chosen[256];
  if (chosen[0]) {
    if (setlocale(LC_CTYPE, chosen)) return chosen;
  }
  const char *env = setlocale(LC_CTYPE, "");
  if (env && ctype_is_utf8()) {
    // Copied, because a later setlocale may overwrite the string it returned.
    snprintf(chosen, sizeof chosen, "%s", env);
    return chosen;
  }
  if (setlocale(LC_CTYPE, "C.UTF-8")) {
    snprintf(chosen, sizeof chosen, "C.UTF-8");
    return chosen;
  }
  // A null locale only asks: with no UTF-8 to be had, whatever is in force stays.
  const char *now = setlocale(LC_CTYPE, nullptr);
  return now ? now : "C";
}

int32_t plat_window_number(void) { return (int32_t)getpid(); }

int plat_peer_uid(int fd, uid_t *uid) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return -1;
  *uid = cred.uid;
  return 0;
}

// Gives an empty string, not null, when neither source has a home. HOME is taken even when
// relative, so callers that need an absolute path check for it.
const char *plat_home(void) {
  const char *home = getenv("HOME");
  if (home && *home) return home;
  static char from_db[4096];
  if (!from_db[0]) {
    struct passwd *pw = getpwuid(getuid());
    if (pw && pw->pw_dir && pw->pw_dir[0] == '/') snprintf(from_db, sizeof from_db, "%s", pw->pw_dir);
  }
  return from_db;
}

// lstat makes a link to a folder fail. Mode 0755 passes, 0775 does not.
int plat_folder_is_ours(const char *path) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  return st.st_uid == getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

static int private_folder(const char *path) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  return st.st_uid == getuid() && (st.st_mode & 0777) == 0700;
}

// One text per thread; the next failure in the same thread overwrites it.
static thread_local char Problem[512];

const char *plat_private_dir_problem(void) { return Problem; }

// Why a folder that should be ours is not, for the user to read.
static void say_not_ours(const char *path, const struct stat *st) {
  if (S_ISLNK(st->st_mode))
    snprintf(Problem, sizeof Problem, "the folder %s is a link", path);
  else if (!S_ISDIR(st->st_mode))
    snprintf(Problem, sizeof Problem, "%s is not a folder", path);
  else if (st->st_uid != getuid())
    snprintf(Problem, sizeof Problem, "the folder %s belongs to another user (uid %u)", path, (unsigned)st->st_uid);
  else
    snprintf(Problem, sizeof Problem, "others may enter the folder %s (mode %03o)", path,
             (unsigned)(st->st_mode & 0777));
}

// A folder others cannot rename things in: ours or root's, written by no
// one else (by our own group only).
static int sound_parent(const struct stat *st) {
  if (!S_ISDIR(st->st_mode) || (st->st_uid != getuid() && st->st_uid != 0)) return 0;
  if (st->st_mode & S_IWOTH) return 0;
  // Mode 0775 passes when the group is our own; a shared 1777 folder has already failed above.
  return !(st->st_mode & S_IWGRP) || st->st_gid == getgid();
}

// Opens (making it 0700 when missing) the folder name below at, never
// through a link, and checks it: a folder of ours no one else may enter
// when private, else one no one else may write.
static int own_folder_at(int at, const char *name, const char *path, int private_one) {
  // A name already there is no error here: the checks below decide whether it will do.
  if (mkdirat(at, name, 0700) != 0 && errno != EEXIST) {
    snprintf(Problem, sizeof Problem, "the folder %s cannot be made: %s", path, strerror(errno));
    return -1;
  }
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      say_not_ours(path, &st);
    else
      snprintf(Problem, sizeof Problem, "the folder %s cannot be opened: %s", path, strerror(errno));
    return -1;
  }
  // Checked through the descriptor that is returned, so renaming the path meanwhile cannot swap in
  // another folder.
  int ok = fstat(fd, &st) == 0 && st.st_uid == getuid() &&
           (private_one ? (st.st_mode & 0777) == 0700 : sound_parent(&st));
  if (!ok) {
    say_not_ours(path, &st);
    close(fd);
    return -1;
  }
  return fd;
}

// Fills buf with the path and returns an open descriptor of the folder, which the caller closes.
int plat_home_private_dir(char *buf, size_t size) {
  const char *home = plat_home();
  if (!home[0] || home[0] != '/') {
    snprintf(Problem, sizeof Problem, "there is no home folder");
    return -1;
  }
  int n = snprintf(buf, size, "%s/.cache/tilvex", home);
  if (n < 0 || (size_t)n >= size) {
    snprintf(Problem, sizeof Problem, "the home folder's path is too long");
    return -1;
  }
  int h = open(home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (h < 0 || fstat(h, &st) != 0 || !sound_parent(&st)) {
    snprintf(Problem, sizeof Problem, "others may write into the home folder %s", home);
    if (h >= 0) close(h);
    return -1;
  }
  std::string cache = std::string(home) + "/.cache";
  // .cache need only be closed to others' writing; the folder inside it must be exactly 0700.
  int c = own_folder_at(h, ".cache", cache.c_str(), 0);
  close(h);
  if (c < 0) return -1;
  int fd = own_folder_at(c, "tilvex", buf, 1);
  close(c);
  return fd;
}

// Tries XDG_RUNTIME_DIR, then a folder per user under TMPDIR or /tmp, then the one under the home.
// room is the length of the socket name to follow; the 1 added to it is the slash. For
// /run/user/1000 (14 bytes), room may be up to 92.
int plat_private_dir(char *buf, size_t size, size_t room) {
  // sun_path holds 107 bytes and the zero byte; a folder for files alone
  // (no room asked) has no such limit.
  const size_t limit = room ? 107 : size - 1;
  // Drops an earlier call's text. Success through the home folder can still leave text here, so go
  // by the return value.
  Problem[0] = 0;
  const char *xdg = getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/' && strlen(xdg) + 1 + room <= limit && private_folder(xdg)) {
    if ((size_t)snprintf(buf, size, "%s", xdg) < size) return 0;
  }
  const char *tmp = getenv("TMPDIR");
  // 24 covers "/tilvex-" (8), a uid of up to 10 digits and the slash before the socket name.
  if (!tmp || tmp[0] != '/' || strlen(tmp) + 24 + room > limit) tmp = "/tmp";
  int n = snprintf(buf, size, "%s/tilvex-%u", tmp, (unsigned)getuid());
  if (n < 0 || (size_t)n >= size) return -1;
  if (mkdir(buf, 0700) != 0 && errno != EEXIST) {
    snprintf(Problem, sizeof Problem, "the folder %s cannot be made: %s", buf, strerror(errno));
    return -1;
  }
  if (private_folder(buf)) return 0;
  // Its name is another user's (a shared /tmp): the folder under the home.
  struct stat st;
  if (lstat(buf, &st) == 0) say_not_ours(buf, &st);
  // Kept aside, since the home attempt writes its own text into Problem.
  std::string taken = Problem;
  char home[4096];
  int fd = plat_home_private_dir(home, sizeof home);
  if (fd >= 0) close(fd);
  if (fd >= 0 && strlen(home) + 1 + room <= limit && strlen(home) < size) {
    snprintf(buf, size, "%s", home);
    return 0;
  }
  // Joined in a string first: Problem is a source here and snprintf must not read the buffer it
  // writes.
  std::string why = taken + ", and " +
                    (fd >= 0 ? "the path of " + std::string(home) + " is too long for a socket" : std::string(Problem));
  snprintf(Problem, sizeof Problem, "%s", why.c_str());
  buf[0] = 0;
  return -1;
}
