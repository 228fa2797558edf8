// Names from indexes and archives are outside input while the installer may
// run with administrator rights: they must stay below the installation root,
// and nothing written there may follow a link someone else planted.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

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

/* The folder of root/relative, opened without following links and made
 * where missing; the last component goes to last. -1 on failure (errno). */
static int open_parent(const char *root, const char *relative, char *last, size_t last_size,
                       int create = 1) {
  if (!Safe_Relative_Path(relative) || strlen(relative) >= PATH_MAX) {
    Log_Printf("ERROR: Output path is not safe: '%s'\n", relative ? relative : "");
    errno = EINVAL;
    return -1;
  }
  int dir = open(*root ? root : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  char part[PATH_MAX];
  const char *p = relative;
  for (;;) {
    size_t n = strcspn(p, "\\/");
    memcpy(part, p, n);
    part[n] = 0;
    if (!p[n]) break;
    int next = openat(dir, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && create && errno == ENOENT && (mkdirat(dir, part, 0777) == 0 || errno == EEXIST))
      next = openat(dir, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    close(dir);
    if (next < 0) {
      if (saved == ELOOP || saved == ENOTDIR)
        Log_Printf("ERROR: Output folder is a link or no folder: '%s'\n", relative);
      errno = saved;
      return -1;
    }
    dir = next;
    p += n + 1;
  }
  if (strlen(part) >= last_size) {
    close(dir);
    errno = ENAMETOOLONG;
    return -1;
  }
  strcpy(last, part);
  return dir;
}

FILE *Setup_Open_Output(const char *root, const char *relative, int exclusive) {
  char part[PATH_MAX];
  int dir = open_parent(root, relative, part, sizeof part);
  if (dir < 0) return nullptr;
  // A file that is there may be another name of someone else's file (a hard
  // link): replacing goes through a new file, never through the old one.
  struct stat st;
  if (!exclusive && fstatat(dir, part, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    unlinkat(dir, part, 0);
  int fd = openat(dir, part, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  int saved = errno;
  close(dir);
  if (fd < 0) {
    if (saved == ELOOP || (saved == EEXIST && !exclusive))
      Log_Printf("ERROR: Output file is a link: '%s'\n", relative);
    errno = saved;
    return nullptr;
  }
  FILE *f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

/* ---- The run's journal of partial files ----
 * Before a partial file is made in a folder, the folder is listed (once a
 * run) in "Update/.setup-run-<pid>" below the root; a run that ends
 * removes its journal, and a later run removes the partial files of a run
 * that was killed. */

static const char kJournalPrefix[] = ".setup-run-";
static std::set<std::string> Journal_Folders;

static std::string journal_name(int pid) { return kJournalPrefix + std::to_string(pid); }

static void journal_folder(const char *root, const char *relative) {
  std::string folder = std::string(*root ? root : "") + "/" + relative;
  folder.resize(folder.find_last_of("\\/"));
  for (char &c : folder)
    if (c == '\\') c = '/';
  if (!Dst[0] || !Journal_Folders.insert(folder).second) return;
  char last[NAME_MAX + 1];
  int dir = open_parent(Dst, ("Update/" + journal_name((int)getpid())).c_str(), last, sizeof last);
  if (dir < 0) return;
  int fd = openat(dir, last, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  close(dir);
  if (fd < 0) return;
  folder += "\n";
  if (write(fd, folder.data(), folder.size()) != (ssize_t)folder.size())
    Log_Printf("ERROR: can't note the folder of a partial file: %s", folder.c_str());  // ends in \n
  close(fd);
}

static bool process_gone(long pid) {
  return pid > 0 && pid != (long)getpid() && kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

/* Removes the regular files of the open folder dir whose names begin with
 * prefix, each logged with the format said (one "%s"); the descriptor is
 * closed. */
static void remove_files(int dir, const std::string &prefix, const char *said) {
  DIR *d = fdopendir(dir);
  if (!d) {
    close(dir);
    return;
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(d))
    if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(e->d_name);
  for (const std::string &n : names) {
    struct stat st;
    if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        unlinkat(dirfd(d), n.c_str(), 0) == 0)
      Log_Printf(said, n.c_str());
  }
  closedir(d);
}

static void remove_partials_of(long pid, const std::string &journal_text) {
  std::string root = std::string(Dst) + "/";
  std::string prefix = ".setup-" + std::to_string(pid) + "-";
  for (size_t at = 0; at < journal_text.size();) {
    size_t end = journal_text.find('\n', at);
    if (end == std::string::npos) end = journal_text.size();
    std::string folder = journal_text.substr(at, end - at);
    at = end + 1;
    // Only folders below the root, reached without links.
    char last[NAME_MAX + 1];
    int dir = -1;
    if (folder + "/" == root)
      dir = open(Dst, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    else if (folder.compare(0, root.size(), root) == 0)
      dir = open_parent(Dst, (folder.substr(root.size()) + "/-").c_str(), last, sizeof last, 0);
    if (dir >= 0) remove_files(dir, prefix, "Removed a partial file of an earlier run: '%s'\n");
  }
}

static void remove_stale_journals(void) {
  char last[NAME_MAX + 1];
  int update = open_parent(Dst, "Update/-", last, sizeof last, 0);
  if (update < 0) return;
  DIR *d = fdopendir(update);
  if (!d) {
    close(update);
    return;
  }
  std::vector<std::string> journals;
  while (dirent *e = readdir(d))
    if (strncmp(e->d_name, kJournalPrefix, sizeof kJournalPrefix - 1) == 0)
      journals.push_back(e->d_name);
  for (const std::string &j : journals) {
    char *end;
    long pid = strtol(j.c_str() + sizeof kJournalPrefix - 1, &end, 10);
    if (*end || !process_gone(pid)) continue;
    int fd = openat(dirfd(d), j.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
    if (fd >= 0) close(fd);
    remove_partials_of(pid, text);
    unlinkat(dirfd(d), j.c_str(), 0);
  }
  closedir(d);
}

/* Download folders of runs that are gone: "tilvex-<uid>-<pid>-XXXXXX". */
static void remove_stale_download_folders(void) {
  const char *tmp = TempDir[0] ? TempDir : "/tmp";
  std::string prefix = "tilvex-" + std::to_string((unsigned)getuid()) + "-";
  int top = open(tmp, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *d = top >= 0 ? fdopendir(top) : nullptr;
  if (!d) {
    if (top >= 0) close(top);
    return;
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(d))
    if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(e->d_name);
  for (const std::string &n : names) {
    char *end;
    long pid = strtol(n.c_str() + prefix.size(), &end, 10);
    struct stat st;
    if (*end != '-' || !process_gone(pid) ||
        fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    int folder = openat(dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    remove_files(folder, "", "Removed a download of an earlier run: '%s'\n");
    if (unlinkat(dirfd(d), n.c_str(), AT_REMOVEDIR) == 0)
      Log_Printf("Removed the download folder of an earlier run: '%s/%s'\n", tmp, n.c_str());
  }
  closedir(d);
}

void Setup_Remove_Leftovers(void) {
  if (Dst[0]) remove_stale_journals();
  remove_stale_download_folders();
}

void Setup_Clean_Up(void) {
  if (Src[0]) {
    int folder = open(Src, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) remove_files(folder, "", "Removed this run's download: '%s'\n");
    if (rmdir(Src) != 0 && errno != ENOENT)
      Log_Printf("ERROR: can't remove the download folder '%s': %s\n", Src, strerror(errno));
    Src[0] = 0;
  }
  if (!Journal_Folders.empty()) {
    char last[NAME_MAX + 1];
    int dir = open_parent(Dst, ("Update/" + journal_name((int)getpid())).c_str(), last, sizeof last, 0);
    if (dir >= 0) {
      unlinkat(dir, last, 0);
      close(dir);
    }
    Journal_Folders.clear();
  }
}

int Setup_Output_Open(Setup_Output *o, const char *root, const char *relative) {
  o->file = nullptr;
  o->dir = open_parent(root, relative, o->name, sizeof o->name);
  if (o->dir < 0) return 0;
  journal_folder(root, relative);
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    // A name no other user can foresee and take first.
    unsigned long long r = (unsigned long long)random();
    if (getrandom(&r, sizeof r, 0) != (ssize_t)sizeof r) r ^= (unsigned long long)time(nullptr);
    snprintf(o->temp, sizeof o->temp, ".setup-%d-%016llx", (int)getpid(), r);
    fd = openat(o->dir, o->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd >= 0) o->file = fdopen(fd, "wb");
  if (!o->file) {
    int saved = errno;
    if (fd >= 0) {
      close(fd);
      unlinkat(o->dir, o->temp, 0);
    }
    close(o->dir);
    o->dir = -1;
    errno = saved;
    return 0;
  }
  return 1;
}

int Setup_Output_Commit(Setup_Output *o) {
  if (!o->file) return 0;
  int ok = fflush(o->file) == 0 && !ferror(o->file);
  ok = fclose(o->file) == 0 && ok;
  o->file = nullptr;
  // A folder in the way is not replaced; a link in the way is, as a name.
  struct stat st;
  if (ok && fstatat(o->dir, o->name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    ok = 0;
  }
  if (ok) ok = renameat(o->dir, o->temp, o->dir, o->name) == 0;
  int saved = errno;
  if (!ok) unlinkat(o->dir, o->temp, 0);
  close(o->dir);
  o->dir = -1;
  errno = saved;
  return ok;
}

void Setup_Output_Abort(Setup_Output *o) {
  if (o->file) fclose(o->file);
  o->file = nullptr;
  if (o->dir >= 0) {
    unlinkat(o->dir, o->temp, 0);
    close(o->dir);
  }
  o->dir = -1;
}

int Setup_Remove_Output(const char *root, const char *relative) {
  char part[PATH_MAX];
  int dir = open_parent(root, relative, part, sizeof part, 0);
  if (dir < 0) return 0;
  int ok = unlinkat(dir, part, 0) == 0;
  close(dir);
  return ok;
}

void Setup_Remove_Empty_Folders(const char *root, const char *relative) {
  std::string path = relative;
  for (;;) {
    size_t cut = path.find_last_of("\\/");
    // The destination roots themselves (the first component) stay.
    if (cut == std::string::npos || path.find_first_of("\\/") == cut) return;
    path.resize(cut);
    char part[PATH_MAX];
    int dir = open_parent(root, path.c_str(), part, sizeof part, 0);
    if (dir < 0) return;
    int ok = unlinkat(dir, part, AT_REMOVEDIR) == 0;
    close(dir);
    if (!ok) return;
  }
}

int Make_Download_Folder(void) {
  struct stat st;
  if (Src[0] && lstat(Src, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 077) == 0)
    return 1;
  const char *tmp = TempDir[0] ? TempDir : "/tmp";
  size_t n = strlen(tmp);
  char folder[sizeof Src];
  // The process id in the name lets a later run remove what a killed one left.
  if (snprintf(folder, sizeof folder, "%s%stilvex-%u-%d-XXXXXX", tmp,
               n && tmp[n - 1] == '/' ? "" : "/", (unsigned)getuid(), (int)getpid()) >=
      (int)sizeof folder)
    return 0;
  if (!mkdtemp(folder)) {
    Log_Printf("ERROR: can't make the download folder in '%s'\n", tmp);
    return 0;
  }
  strcpy(Src, folder);
  return 1;
}
