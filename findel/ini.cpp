// INI files and a registry kept in one: the profile functions the programs
// were written against, over a per-process cache of whole files.
//
// From the rest of the library this file needs only fdl::message, so that
// the installer can carry it without the shared block.
#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "findel.h"
#include "platform.h"
#include "shared.h"

namespace fdl {

int (*IniLockBegin)(void) = nullptr;
void (*IniLockEnd)(int taken) = nullptr;

const char *home_folder() {
  const char *home = getenv("HOME");
  if (home && *home) return home;
  // Unset for services and some launchers: the password database knows.
  static std::string from_db;
  if (from_db.empty()) {
    struct passwd *pw = getpwuid(getuid());
    if (pw && pw->pw_dir && pw->pw_dir[0] == '/') from_db = pw->pw_dir;
  }
  return from_db.empty() ? nullptr : from_db.c_str();
}

namespace {

// Ends every body, uncounted: each scan for '\n' finds one, and each walk
// through a section stops at a line that starts with '['.
constexpr char kTerm[] = "\n[]\n\n\n";
constexpr size_t kTermLen = sizeof kTerm - 1;
constexpr off_t kMaxFileSize = 64 << 20;
constexpr size_t kPathMax = PATH_MAX;
constexpr size_t kNone = (size_t)-1;

struct IniFile {
  IniFile *next;
  char *path;
  // The file as last read or written; a change of any part means another
  // writer replaced it.
  bool stamped;
  struct timespec mtime;
  off_t size;
  dev_t dev;
  ino_t ino;
  char *body;
  size_t len, cap;
  size_t *sect;  // offsets of the '[' that start a line, in text order
  size_t nsect, sectcap;
};

IniFile *Cache = nullptr;
bool Return_Key_with_Value = false;

inline size_t total(const IniFile *e) { return e->len + kTermLen; }
inline int lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool same_text(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (lower((unsigned char)a[i]) != lower((unsigned char)b[i])) return false;
  return true;
}

bool has_line_break(const char *t) { return t && strpbrk(t, "\r\n"); }

void stamp(IniFile *e, const struct stat &st) {
  e->stamped = true;
  e->mtime = st.st_mtim;
  e->size = st.st_size;
  e->dev = st.st_dev;
  e->ino = st.st_ino;
}

bool unchanged(const IniFile *e, const struct stat &st) {
  return e->stamped && e->mtime.tv_sec == st.st_mtim.tv_sec &&
         e->mtime.tv_nsec == st.st_mtim.tv_nsec && e->size == st.st_size && e->dev == st.st_dev &&
         e->ino == st.st_ino;
}

// Room for a body of n bytes plus the terminator.
bool reserve(IniFile *e, size_t n) {
  if (e->cap >= n + 8 && e->body) return true;
  size_t cap = 1024 * ((n + 8) / 1024) + 1024;
  char *body = static_cast<char *>(realloc(e->body, cap + 32));
  if (!body) return false;
  e->body = body;
  e->cap = cap;
  return true;
}

bool reindex(IniFile *e) {
  memcpy(e->body + e->len, kTerm, kTermLen);
  size_t n = 0, end = total(e);
  for (size_t p = 0; p < end; p++)
    if (e->body[p] == '[' && (p == 0 || e->body[p - 1] == '\n')) n++;
  e->nsect = 0;  // an index that could not be rebuilt is empty, never stale
  if (n > e->sectcap) {
    size_t *s = static_cast<size_t *>(realloc(e->sect, n * sizeof *s));
    if (!s) return false;
    e->sect = s;
    e->sectcap = n;
  }
  e->nsect = 0;
  for (size_t p = 0; p < end; p++)
    if (e->body[p] == '[' && (p == 0 || e->body[p - 1] == '\n')) e->sect[e->nsect++] = p;
  return true;
}

// Reads the whole file into e; e keeps its old body when this fails.
bool read_whole(IniFile *e, const char *path, bool reload) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st = {};
  IniFile fresh = {};
  bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize &&
            reserve(&fresh, (size_t)st.st_size);
  size_t got = 0;
  while (ok && got < (size_t)st.st_size) {
    ssize_t r = read(fd, fresh.body + got, (size_t)st.st_size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += (size_t)r;
  }
  if (fd >= 0) close(fd);
  fresh.len = got;
  if (ok) ok = reindex(&fresh);
  if (!ok) {
    free(fresh.body);
    free(fresh.sect);
    message(reload ? "ERROR: Can't reload (not opened) INI file: "
                   : "WARNING: Out of memory or can't open INI-file: ",
            path);
    return false;
  }
  if (got < (size_t)st.st_size) message("WARNING: Incomplete load of INI file: ", path);
  free(e->body);
  free(e->sect);
  e->body = fresh.body;
  e->cap = fresh.cap;
  e->len = fresh.len;
  e->sect = fresh.sect;
  e->nsect = fresh.nsect;
  e->sectcap = fresh.sectcap;
  stamp(e, st);
  return true;
}

// An entry with no text, as for a file that does not exist yet.
bool make_empty(IniFile *e) {
  e->stamped = false;
  e->len = 0;
  return reserve(e, 0) && reindex(e);
}

IniFile *new_entry(const char *path) {
  IniFile *e = static_cast<IniFile *>(calloc(1, sizeof(IniFile)));
  if (e) e->path = strdup(path);
  if (!e || !e->path) {
    free(e);
    return nullptr;
  }
  return e;
}

void drop_entry(IniFile *e) {
  free(e->path);
  free(e->body);
  free(e->sect);
  free(e);
}

// The cached file, refreshed when another process changed it. A file that
// does not exist has no entry when reading and an empty one when writing.
IniFile *entry(const char *path, bool writing) {
  struct stat st;
  bool present = stat(path, &st) == 0;
  for (IniFile **link = &Cache; *link; link = &(*link)->next) {
    IniFile *e = *link;
    // Case matters: on this system two names that differ in case are two files.
    if (strcmp(e->path, path) != 0) continue;
    *link = e->next;
    if (!present) {  // removed since it was read: its text is gone too
      drop_entry(e);
      break;
    }
    e->next = Cache;
    Cache = e;
    if (!unchanged(e, st)) read_whole(e, path, true);
    return e;
  }
  IniFile *e = nullptr;
  if (!present && !writing) {
    message("WARNING: absent INI-file: ", path);
    return nullptr;
  }
  e = new_entry(path);
  bool ok = e && (present ? read_whole(e, path, false) : make_empty(e));
  if (!ok) {
    if (e) drop_entry(e);
    if (!present) message("WARNING: Out of memory or can't open INI-file: ", path);
    return nullptr;
  }
  e->next = Cache;
  Cache = e;
  return e;
}

// The folder of bare names: created when missing, its result ignored.
// Returns false when the name does not fit, and for a bare name when there
// is no home folder: the current folder is never a settings folder.
bool resolve(const char *file, char *out, size_t size) {
  if (!file) return false;
  const char *home = home_folder();
  int n;
  if (!strpbrk(file, "/\\")) {
    if (!home) {
      message("ERROR: No home folder for the INI file: ", file);
      return false;
    }
    n = snprintf(out, size, "%s/Library/Kwrohz IzE", home);
    if (n < 0 || (size_t)n >= size) return false;
    struct stat st;
    if (stat(out, &st) != 0) MkDirs(out);
    size_t dir = (size_t)n;
    n = snprintf(out + dir, size - dir, "/%s", file);
    if (n < 0 || (size_t)n >= size - dir) return false;
    for (char *p = out + dir; *p; p++) *p = (char)lower((unsigned char)*p);
    return true;
  }
  n = snprintf(out, size, "%s", file);
  if (n < 0 || (size_t)n >= size) {
    message("ERROR: INI file path longer than the system allows: ", file);
    return false;
  }
  for (char *p = out; *p; p++)
    if (*p == '\\') *p = '/';
  return true;
}

// Offset of the line after the one at pos (one past its '\n').
size_t next_line(const IniFile *e, size_t pos) {
  const void *nl = memchr(e->body + pos, '\n', total(e) - pos);
  return nl ? (size_t)(static_cast<const char *>(nl) - e->body) + 1 : total(e);
}

// Offset of the header "[section]" of the section, or kNone.
size_t find_section(const IniFile *e, const char *section) {
  size_t n = strlen(section), end = total(e);
  for (size_t i = 0; i < e->nsect; i++) {
    size_t p = e->sect[i];
    if (p + n + 2 <= end && same_text(e->body + p + 1, section, n) && e->body[p + 1 + n] == ']')
      return p;
  }
  return kNone;
}

bool at_header(const IniFile *e, size_t pos) { return pos >= total(e) || e->body[pos] == '['; }

// Offset of the line "key=..." in the section at header; when there is
// none, of the header line that ends the section.
size_t find_key(const IniFile *e, size_t header, const char *key, bool *found) {
  size_t klen = strlen(key);
  size_t pos = next_line(e, header);
  for (; !at_header(e, pos); pos = next_line(e, pos)) {
    size_t line = next_line(e, pos) - 1 - pos;  // without the '\n'
    if (line > klen && e->body[pos + klen] == '=' && same_text(e->body + pos, key, klen)) {
      *found = true;
      return pos;
    }
  }
  *found = false;
  return pos;
}

// Where the value of key lies in the section at header: offset and length
// up to the line's end (a final '\r' included).
bool value_at(const IniFile *e, size_t header, const char *key, size_t *value, size_t *n) {
  bool found;
  size_t pos = find_key(e, header, key, &found);
  if (!found) return false;
  *value = pos + strlen(key) + 1;
  *n = next_line(e, pos) - 1 - *value;
  return true;
}

void clear_two(char *buffer, int size) {
  buffer[0] = 0;
  if (size > 1) buffer[1] = 0;
}

// The default, cut to fit the caller's buffer.
int copy_default(const char *def, char *buffer, int size) {
  size_t n = def ? strnlen(def, (size_t)size - 1) : 0;
  if (n) memcpy(buffer, def, n);
  buffer[n] = 0;
  return (int)n;
}

int section_names(const IniFile *e, char *buffer, int size) {
  size_t used = 0, end = total(e);
  for (size_t i = 0; i < e->nsect; i++) {
    size_t start = e->sect[i] + 1, stop = start;
    while (stop < end && e->body[stop] != ']' && e->body[stop] != '\n' && e->body[stop] != '\r')
      stop++;
    size_t n = stop - start;
    if ((size_t)size - used <= n + 2) break;
    memcpy(buffer + used, e->body + start, n);
    buffer[used + n] = 0;
    used += n + 1;
  }
  buffer[used++] = 0;
  return (int)used;
}

bool ends_entry(unsigned char c) { return c <= 10 || c >= 128; }

int key_list(const IniFile *e, size_t header, char *buffer, int size) {
  size_t used = 0;
  for (size_t pos = next_line(e, header); !at_header(e, pos); pos = next_line(e, pos)) {
    const char *line = e->body + pos;
    if (line[0] == ';') continue;
    size_t n = 0;
    while (!ends_entry((unsigned char)line[n]) && (Return_Key_with_Value || line[n] != '=')) n++;
    if (!Return_Key_with_Value && line[n] != '=') continue;
    if ((long long)n >= (long long)size - (long long)used - 2) break;
    memcpy(buffer + used, line, n);
    buffer[used + n] = 0;
    used += n + 1;
  }
  buffer[used] = 0;
  return (int)used;
}

// Replaces del bytes at pos by the text; the terminator and index follow.
bool splice(IniFile *e, size_t pos, size_t del, const char *text, size_t n) {
  size_t len = e->len - del + n;
  if (!reserve(e, len)) return false;
  memmove(e->body + pos + n, e->body + pos + del, e->len - pos - del);
  memcpy(e->body + pos, text, n);
  e->len = len;
  return reindex(e);
}

// Where a new key goes: before the blank lines that end the section, never
// above the header's own line break.
size_t insertion_point(const IniFile *e, size_t header, size_t pos) {
  size_t low = next_line(e, header);
  const char *b = e->body;
  for (;;) {
    if (pos >= low + 1 && b[pos - 2] == '\n' && b[pos - 1] == '\n')
      pos -= 1;
    else if (pos >= low + 2 && b[pos - 3] == '\n' && b[pos - 2] == '\r' && b[pos - 1] == '\n')
      pos -= 2;
    else
      return pos;
  }
}

bool write_all(int fd, const char *data, size_t n) {
  while (n) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= (size_t)w;
  }
  return true;
}

// Temporary files of writers that ended in the middle of a save: their
// names are the target's, a dot, the writer's process id, a counter and
// a random number, and a tilde.
void remove_stale_temporaries(const char *target) {
  std::string folder = target, base = target;
  size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return;
  folder.resize(slash ? slash : 1);
  base = base.substr(slash + 1) + ".";
  DIR *dir = opendir(folder.c_str());
  if (!dir) return;
  while (struct dirent *d = readdir(dir)) {
    const char *name = d->d_name;
    if (strncmp(name, base.c_str(), base.size()) != 0) continue;
    const char *p = name + base.size();
    char *end;
    long pid = strtol(p, &end, 10);
    unsigned long counter, random;
    if (end == p || *end != '-' || pid <= 0) continue;
    p = end + 1;
    counter = strtoul(p, &end, 10);
    if (end == p || *end != '-') continue;
    p = end + 1;
    random = strtoul(p, &end, 10);
    (void)counter;
    (void)random;
    if (end == p || strcmp(end, "~") != 0) continue;
    if (pid == (long)getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
    std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
  }
  closedir(dir);
}

enum class Saved { Ok,
                   Failed,
                   Replaced };

// Writes the body beside the file and renames it over it, so that a write
// that stops half way leaves the old file whole. The file it replaces must
// be the one the body was read from: another writer's file is never
// overwritten with text that lacks its change (Replaced).
Saved save(IniFile *e) {
  char target[kPathMax];
  snprintf(target, sizeof target, "%s", e->path);
  struct stat st;
  bool exists = lstat(e->path, &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char *real = realpath(e->path, nullptr);
    if (real && strlen(real) < sizeof target) strcpy(target, real);
    free(real);
    exists = stat(target, &st) == 0;
  }
  remove_stale_temporaries(target);
  char tmp[kPathMax + 64];
  int fd = -1;
  static unsigned counter;
  // A name another user cannot foresee and take first, and a file that
  // is the owner's alone until it has the mode of the one it replaces.
  for (int attempt = 0; fd < 0 && attempt < 100; attempt++) {
    unsigned long long random = 0;
    if (getrandom(&random, sizeof random, 0) != (ssize_t)sizeof random) {
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      random ^= (unsigned long long)now.tv_nsec * 2654435761u;
    }
    snprintf(tmp, sizeof tmp, "%s.%ld-%u-%llu~", target, (long)getpid(), counter++, random);
    fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    message("ERROR: Can't write INI-file: ", e->path);
    return Saved::Failed;
  }
  if (exists && fchmod(fd, st.st_mode & 07777) != 0) {
    message("ERROR: Can't write INI-file: ", e->path);
    close(fd);
    unlink(tmp);
    return Saved::Failed;
  }
  bool ok = write_all(fd, e->body, e->len) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    message("ERROR: Can't write complete INI-file: ", e->path);
    unlink(tmp);
    return Saved::Failed;
  }
  struct stat now;
  bool present = stat(e->path, &now) == 0;
  if (e->stamped ? !present || !unchanged(e, now) : present) {
    unlink(tmp);
    return Saved::Replaced;
  }
  if (rename(tmp, target) != 0) {
    message("ERROR: Can't write INI-file: ", e->path);
    unlink(tmp);
    return Saved::Failed;
  }
  if (stat(e->path, &st) == 0)
    stamp(e, st);
  else
    message("ERROR: Can't access just saved INI-file: ", e->path);
  return Saved::Ok;
}

// After a failed write the cache holds text the file does not: take the
// file's text again, or nothing when it cannot be read.
void forget_unsaved(IniFile *e) {
  struct stat st;
  if (stat(e->path, &st) != 0 || !read_whole(e, e->path, true)) make_empty(e);
}

}  // namespace
}  // namespace fdl

using namespace fdl;

extern "C" int GetPrivateProfileString(const char *section, const char *key, const char *def,
                                       char *buffer, int size, const char *file) {
  if (!buffer || size <= 0) return 0;
  char path[kPathMax];
  IniFile *e = resolve(file, path, sizeof path) ? entry(path, false) : nullptr;
  if (!e || !section) {
    if (e) return section_names(e, buffer, size);
    if (section && key) return copy_default(def, buffer, size);
    clear_two(buffer, size);
    return 0;
  }
  size_t header = find_section(e, section);
  if (header == kNone) {
    if (key) return copy_default(def, buffer, size);
    clear_two(buffer, size);
    return 0;
  }
  if (!key) return key_list(e, header, buffer, size);
  size_t value, n;
  if (!value_at(e, header, key, &value, &n)) return copy_default(def, buffer, size);
  if (n > (size_t)size - 1) n = (size_t)size - 1;
  memcpy(buffer, e->body + value, n);
  buffer[n] = 0;
  if (n && buffer[n - 1] == '\r') buffer[--n] = 0;
  return (int)n;
}

namespace fdl {

bool profile_value(const char *section, const char *key, const char *file, std::string *out) {
  out->clear();
  char path[kPathMax];
  IniFile *e = section && key && resolve(file, path, sizeof path) ? entry(path, false) : nullptr;
  size_t header = e ? find_section(e, section) : kNone;
  size_t value, n;
  if (header == kNone || !value_at(e, header, key, &value, &n)) return false;
  if (n && e->body[value + n - 1] == '\r') n--;
  out->assign(e->body + value, n);
  return true;
}

}  // namespace fdl

extern "C" int GetPrivateProfileSection(const char *section, char *buffer, int size,
                                        const char *file) {
  if (!buffer || size <= 0) return 0;
  clear_two(buffer, size);
  Return_Key_with_Value = true;
  int n = GetPrivateProfileString(section, nullptr, "", buffer, size, file);
  Return_Key_with_Value = false;
  return n;
}

extern "C" int GetPrivateProfileSectionNames(char *buffer, int size, const char *file) {
  return GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, size, file);
}

namespace fdl {
namespace {

enum class Edit { Done,
                  Nothing,
                  Failed };

// Puts key=value (or removes the key) in the cached text.
Edit edit(IniFile *e, const char *path, const char *section, const char *key, const char *value) {
  bool has_key = key && *key, has_value = value && *value;
  size_t header = find_section(e, section);
  if (header == kNone) {
    if (!has_value || !has_key) return Edit::Nothing;
    size_t n = strlen(section);
    char *line = static_cast<char *>(malloc(n + 4));
    if (!line) return Edit::Nothing;
    snprintf(line, n + 4, "[%s]\n", section);
    bool ok = splice(e, e->len, 0, line, n + 3);
    free(line);
    header = ok ? find_section(e, section) : kNone;
    if (header == kNone) {
      // The text did not end with a line break: the header is no header.
      message("ERROR: Can't add section: ", section);
      return Edit::Failed;
    }
  }
  if (!has_key) return Edit::Nothing;

  bool found;
  size_t pos = find_key(e, header, key, &found);
  bool ok;
  if (found && !value) {
    size_t end = next_line(e, pos);
    ok = splice(e, pos, (end > e->len ? e->len : end) - pos, "", 0);
  } else if (found) {
    size_t start = pos + strlen(key) + 1, end = next_line(e, pos) - 1;
    if (end > start && e->body[end - 1] == '\r') end--;
    if (end > e->len) end = e->len;
    ok = splice(e, start, end - start, value, strlen(value));
  } else {
    if (!has_value) return Edit::Nothing;
    size_t at = insertion_point(e, header, pos);
    size_t n = strlen(key) + strlen(value) + 3;
    char *line = static_cast<char *>(malloc(n));
    if (!line) return Edit::Nothing;
    if (at > e->len) {
      // The text ends without a line break: start a line, end none.
      at = e->len;
      snprintf(line, n, "\n%s=%s", key, value);
    } else {
      snprintf(line, n, "%s=%s\n", key, value);
    }
    ok = splice(e, at, 0, line, strlen(line));
    free(line);
  }
  if (!ok) {
    message("WARNING: Out of memory or can't open INI-file: ", path);
    return Edit::Failed;
  }
  return Edit::Done;
}

// Reads the file again, applies the edit and saves, until the file saved
// over is the one read (another writer's change is kept, never lost).
int write_entry(const char *path, const char *section, const char *key, const char *value) {
  for (int attempt = 0; attempt < 5; attempt++) {
    IniFile *e = entry(path, true);
    if (!e) return 0;
    Edit r = edit(e, path, section, key, value);
    if (r == Edit::Nothing) return 0;
    Saved saved = r == Edit::Done ? save(e) : Saved::Failed;
    if (saved == Saved::Ok) return 1;
    forget_unsaved(e);
    if (saved == Saved::Failed) return 0;
  }
  message("ERROR: INI file keeps changing while it is written: ", path);
  return 0;
}

}  // namespace
}  // namespace fdl

extern "C" int WritePrivateProfileString(const char *section, const char *key, const char *value,
                                         const char *file) {
  // A line break would let the text add lines of its own (keys that are
  // later run as commands, for one).
  if (has_line_break(section) || has_line_break(key) || has_line_break(value)) {
    message("ERROR: Refused line break in INI-file entry: ", file);
    return 0;
  }
  char path[kPathMax];
  if (!resolve(file, path, sizeof path) || !section || !*section) return 0;
  // Under the lock, so that two writers never save over each other.
  int taken = IniLockBegin ? IniLockBegin() : 0;
  // A live program keeps the lock, or settings are read-only in this
  // process (said on standard error).
  if (taken < 0) return 0;
  int r = write_entry(path, section, key, value);
  if (IniLockEnd) IniLockEnd(taken);
  return r;
}

extern "C" int GetProfileString(const char *section, const char *key, const char *def,
                                char *buffer, int size) {
  return GetPrivateProfileString(section, key, def, buffer, size, "WIN.INI");
}

extern "C" int WriteProfileString(const char *section, const char *key, const char *value) {
  return WritePrivateProfileString(section, key, value, "WIN.INI");
}

// ---------------------------------------------------------------- registry

namespace {

struct RegSlot {
  HKEY root;  // 0: free
  char sub[64];
};
RegSlot Slots[2];

// clang-format off
const char *const RootNames[8] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",      "HKEY_RESERVED"};
// clang-format on
const char RegFile[] = "REG.INI";

// The REG.INI section of (key, sub-key): root name, backslash, sub-key.
void reg_section(HKEY key, const char *sub, char out[256]) {
  uint32_t slot = key & ~16u;
  if (slot <= 1 && Slots[slot].root) {
    key = Slots[slot].root;
    sub = Slots[slot].sub;
  }
  const char *root = "";
  // Keys past the eight named roots name nothing.
  if ((int32_t)key < 0 && (key & 15) < 8) root = RootNames[key & 15];
  snprintf(out, 256, "%s%s%s", root, *root ? "\\" : "", sub ? sub : "");
}

}  // namespace

extern "C" int RegCreateKeyA(HKEY root, const char *subkey, HKEY *out) {
  for (uint32_t s = 0; s < 2; s++) {
    if (Slots[s].root) continue;
    Slots[s].root = root;
    snprintf(Slots[s].sub, sizeof Slots[s].sub, "%s", subkey ? subkey : "");
    if (out) *out = s + 16;
    return 0;
  }
  return 1;
}

extern "C" int RegCloseKey(HKEY key) {
  uint32_t slot = key & ~16u;
  if (slot > 1 || !Slots[slot].root) return 1;
  Slots[slot].root = 0;
  Slots[slot].sub[0] = 0;
  return 0;
}

extern "C" int RegSetValue(HKEY key, const char *subkey, uint32_t, const char *data, uint32_t) {
  char section[256];
  reg_section(key, subkey, section);
  WritePrivateProfileString(section, "Default", data ? data : "", RegFile);
  return 0;
}

extern "C" int RegSetValueExA(HKEY key, const char *name, uint32_t, uint32_t,
                              const unsigned char *data, uint32_t length) {
  char section[256];
  reg_section(key, "", section);
  // Whatever the type, the bytes up to the first zero byte, within the length.
  size_t n = data ? strnlen(reinterpret_cast<const char *>(data), length) : 0;
  char *text = static_cast<char *>(malloc(n + 1));
  if (!text) return 0;
  if (n) memcpy(text, data, n);
  text[n] = 0;
  WritePrivateProfileString(section, name && *name ? name : "Default", text, RegFile);
  free(text);
  return 0;
}

extern "C" int RegQueryValue(HKEY key, const char *subkey, char *buffer, int32_t *length) {
  if (!length) return 1;
  if (!buffer || *length <= 0) {
    *length = 0;
    return 1;
  }
  char section[256];
  reg_section(key, subkey, section);
  *length = GetPrivateProfileString(section, "Default", "", buffer, *length, RegFile);
  return buffer[0] ? 0 : 1;
}

// ---------------------------------------------------------------- module, folders

extern "C" int GetModuleFileName(void *, char *buffer, int size) {
  if (!buffer || size <= 0) return 0;
  if (plat_executable_path(buffer, (size_t)size) != 0) {
    buffer[0] = 0;
    return 0;
  }
  return (int)strlen(buffer);
}

extern "C" void *GetModuleHandle(const char *) { return nullptr; }

extern "C" void OemToChar(const char *, char *) {}

// Creates the folder and its missing parents, private to the user. An
// existing folder gives a non-zero result: callers ask only for missing ones.
extern "C" int MkDirs(char *path) {
  if (!path) return 1;
  for (char *p = path; *p; p++)
    if (*p == '\\') *p = '/';
  if (mkdir(path, 0700) == 0) return 0;
  char *slash = strrchr(path, '/');
  if (!slash) return 1;
  *slash = 0;
  int parent = MkDirs(path);
  *slash = '/';
  if (parent != 0) return 1;
  return mkdir(path, 0700) == 0 ? 0 : -1;
}
