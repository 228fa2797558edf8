// Locale, window numbers, socket peers and private folders for the shell.
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plat_shell.h"

static int ctype_is_utf8(void) {
  const char *cs = nl_langinfo(CODESET);
  return cs && (strcmp(cs, "UTF-8") == 0 || strcmp(cs, "utf8") == 0);
}

void plat_gui_env(void) { setenv("GDK_GL", "disable", 0); }

const char *plat_keep_utf8_ctype(void) {
  static char chosen[256];
  if (chosen[0]) {
    if (setlocale(LC_CTYPE, chosen)) return chosen;
  }
  const char *env = setlocale(LC_CTYPE, "");
  if (env && ctype_is_utf8()) {
    snprintf(chosen, sizeof chosen, "%s", env);
    return chosen;
  }
  if (setlocale(LC_CTYPE, "C.UTF-8")) {
    snprintf(chosen, sizeof chosen, "C.UTF-8");
    return chosen;
  }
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

int plat_private_dir(char *buf, size_t size, size_t room) {
  // sun_path holds 107 bytes and the zero byte.
  const size_t limit = 107;
  const char *xdg = getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/' && strlen(xdg) + 1 + room <= limit && private_folder(xdg)) {
    if ((size_t)snprintf(buf, size, "%s", xdg) < size) return 0;
  }
  const char *tmp = getenv("TMPDIR");
  if (!tmp || tmp[0] != '/' || strlen(tmp) + 24 + room > limit) tmp = "/tmp";
  int n = snprintf(buf, size, "%s/tilvex-%u", tmp, (unsigned)getuid());
  if (n < 0 || (size_t)n >= size) return -1;
  if (mkdir(buf, 0700) != 0 && errno != EEXIST) return -1;
  if (!private_folder(buf)) {
    buf[0] = 0;
    return -1;
  }
  return 0;
}
