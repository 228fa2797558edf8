// Names from indexes and archives are outside input while the installer may
// run with administrator rights: they must stay below the installation root,
// and nothing written there may follow a link someone else planted.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "setup.h"

static int bad_component(const char *p, size_t n) {
  return n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.');
}

int Safe_Relative_Path(const char *name) {
  if (!name || !*name || name[0] == '/' || name[0] == '\\') return 0;
  if (isalpha((unsigned char)name[0]) && name[1] == ':') return 0;
  for (const char *p = name;;) {
    size_t n = strcspn(p, "\\/");
    if (bad_component(p, n)) return 0;
    if (!p[n]) return 1;
    p += n + 1;
  }
}

int Check_Dst_File(const char *name, int len) {
  if (len < 1 || len > 255) return 0;
  char copy[256];
  for (int i = 0; i < len; i++) {
    unsigned char c = (unsigned char)name[i];
    if (!isalnum(c) && !strchr(" _-.!=+\\", c)) return 0;
    copy[i] = (char)c;
  }
  copy[len] = 0;
  return Safe_Relative_Path(copy);
}

FILE *Setup_Open_Output(const char *root, const char *relative, int exclusive) {
  if (!Safe_Relative_Path(relative) || strlen(relative) >= PATH_MAX) {
    Log_Printf("ERROR: Output path is not safe: '%s'\n", relative ? relative : "");
    errno = EINVAL;
    return nullptr;
  }
  int dir = open(*root ? root : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return nullptr;
  char part[PATH_MAX];
  const char *p = relative;
  for (;;) {
    size_t n = strcspn(p, "\\/");
    memcpy(part, p, n);
    part[n] = 0;
    if (!p[n]) break;
    int next = openat(dir, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && (mkdirat(dir, part, 0777) == 0 || errno == EEXIST))
      next = openat(dir, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    close(dir);
    if (next < 0) {
      if (saved == ELOOP || saved == ENOTDIR)
        Log_Printf("ERROR: Output folder is a link or no folder: '%s'\n", relative);
      errno = saved;
      return nullptr;
    }
    dir = next;
    p += n + 1;
  }
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd = openat(dir, part, flags, 0666);
  int saved = errno;
  close(dir);
  if (fd < 0) {
    if (saved == ELOOP) Log_Printf("ERROR: Output file is a link: '%s'\n", relative);
    errno = saved;
    return nullptr;
  }
  FILE *f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

int Make_Download_Folder(void) {
  struct stat st;
  if (Src[0] && lstat(Src, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 077) == 0)
    return 1;
  const char *tmp = TempDir[0] ? TempDir : "/tmp";
  size_t n = strlen(tmp);
  char folder[sizeof Src];
  if (snprintf(folder, sizeof folder, "%s%stilvex-%u-XXXXXX", tmp,
               n && tmp[n - 1] == '/' ? "" : "/", (unsigned)getuid()) >= (int)sizeof folder)
    return 0;
  if (!mkdtemp(folder)) {
    Log_Printf("ERROR: can't make the download folder in '%s'\n", tmp);
    return 0;
  }
  strcpy(Src, folder);
  return 1;
}
