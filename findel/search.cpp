// KRVSearch: finding a file of the TeX tree by file type and name, with the
// per-program answer cache, automatic make and automatic download.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "findel.h"
#include "findel_make.h"
#include "platform.h"
#include "search.h"
#include "shared.h"

namespace fdl {

static KRVStateNotifier Notifier;
// The answer cache tells names apart by case, as the file system does.
static constexpr bool kExactNames = true;
// The answer of a search, valid until the next one.
static char Found[PATH_MAX];

int NotifyState(const char *text) {
  if (Notifier) Notifier(text);
  return 0;
}

static bool readable(const char *path) { return access(path, R_OK) == 0; }

// Set when a search found a file whose path could not be answered: such a
// file is not remembered as absent.
static bool Refused = false;

// Found holds the path, or null after a message when it is longer than the
// system's limit: never a cut path.
static const char *keep_found(const std::string &path) {
  if (path.size() >= sizeof Found) {
    message("ERROR: Path longer than the system allows: ", path.c_str());
    Refused = true;
    return nullptr;
  }
  memcpy(Found, path.c_str(), path.size() + 1);
  return Found;
}

// A format record's fields copied out of the block under the lock, so the
// search never walks shared data that a rebuild may be replacing.
struct Format {
  uint32_t cache = 0;
  std::vector<std::string> elements;
  std::string suffixes, make;
};

static void read_format(uint32_t rec, Format *f) {
  FormatRec r;
  if (!format_get(rec, &r)) return;
  f->cache = r.names;
  for (uint32_t node = r.elements; node;) {
    const char *text;
    node = next_key(node, &text, nullptr);
    if (text) f->elements.push_back(text);
  }
  const char *s = r.suffixes ? text_at(r.suffixes) : nullptr;
  const char *m = r.make ? text_at(r.make) : nullptr;
  f->suffixes = s ? s : "";
  f->make = m ? m : "";
}

static const char *prog_or_krv() { return ProgName[0] ? ProgName : "KRV"; }

// Folders are scanned once a search, however many links lead to them: two
// links to "." in one folder would otherwise double the work at every
// level until the path is too long.
using FolderIds = std::set<std::pair<dev_t, ino_t>>;

static const char *recurse_dir(std::string &folder, const char *name, FolderIds &seen) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) {
    message("WARNING: absent directory: ", folder.c_str());
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    message("WARNING: is not a directory: ", folder.c_str());
    return nullptr;
  }
  if (!seen.insert({st.st_dev, st.st_ino}).second) return nullptr;
  std::string cand = folder + "/" + name;
  if (readable(cand.c_str())) {
    if (Trace) message("OK: ", cand.c_str());
    return keep_found(cand);
  }
  if (Trace) message("Scan: ", folder.c_str());
  DIR *d = opendir(folder.c_str());
  if (!d) {
    message("ERROR: Can't opendir: ", folder.c_str());
    return nullptr;
  }
  const char *hit = nullptr;
  while (!hit) {
    struct dirent *e = readdir(d);
    if (!e) break;
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    std::string sub = folder + "/" + e->d_name;
    if (stat(sub.c_str(), &st) != 0) {
      message("ERROR: Can't access directory: ", sub.c_str());
      continue;
    }
    if (S_ISDIR(st.st_mode)) hit = recurse_dir(sub, name, seen);
  }
  closedir(d);
  return hit;
}

const char *search_file(const std::vector<std::string> &elements, const char *name) {
  char result[PATH_MAX];
  for (const std::string &e : elements) {
    const char *elt = e.c_str();
    if (!strcmp(elt, ".")) continue;
    if (!strncmp(elt, "!!", 2)) elt += 2;
    if (Trace) message("Check directory: ", elt);
    bool taken = lock_quiet_begin();
    const char *r = db_search(name, elt, result, sizeof result);
    lock_quiet_end(taken);
    if (r && *r) {
      if (const char *kept = keep_found(r)) return kept;
      continue;
    }
    if (r) continue;  // covered by a database: the disk is not searched
    if (Trace) message("Recursive search: ", elt);
    size_t len = strlen(elt);
    if (len > 3 && elt[len - 1] == '/' && elt[len - 2] == '/') {
      std::string folder(elt, len - 2);
      FolderIds seen;
      const char *hit = recurse_dir(folder, name, seen);
      if (hit) return hit;
    } else if (len > 0) {
      std::string cand = elt;
      if (cand.back() != '/') cand += '/';
      cand += name;
      if (readable(cand.c_str()))
        if (const char *kept = keep_found(cand)) return kept;
    }
  }
  return nullptr;
}

const char *find_AppBundle(const char *path) {
  std::string lnk = std::string(path) + ".lnk";
  FILE *f = fopen(lnk.c_str(), "r");
  if (!f) return path;
  char *line = nullptr;
  size_t cap = 0;
  if (getline(&line, &cap, f) < 0) {
    free(line);
    line = nullptr;
  }
  fclose(f);
  std::string text = line ? line : "";
  free(line);
  size_t n = text.size();
  while (n > 0 && ((unsigned char)text[n - 1] <= 32 || (unsigned char)text[n - 1] >= 128)) n--;
  text.resize(n);
  std::string folder = path;
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
  const char *rest = text.c_str();
  while (!strncmp(rest, "../", 3)) {
    size_t up = folder.rfind('/');
    if (up == std::string::npos) break;
    folder.resize(up);
    rest += 3;
  }
  std::string target = folder + "/" + rest;
  if (access(target.c_str(), F_OK) == 0) {
    if (const char *kept = keep_found(target)) return kept;
    return path;
  }
  KRVMessage("WARNING: not present link file: ", target.c_str(), 4);
  return path;
}

static bool GetProfileStringEx(const std::vector<std::string> &files, const char *section,
                               const char *key, std::string *value) {
  for (const std::string &file : files)
    if (profile_value(section, key, file.c_str(), value) && !value->empty()) return true;
  return false;
}

const char *search_definition(const std::vector<std::string> &files, const char *name) {
  std::string section = ProgName + 1;
  size_t close = section.find(']');
  if (close != std::string::npos) section.resize(close);
  size_t n = strlen(name);
  std::string value;
  for (size_t keep = n + 1; keep-- > 0;) {
    std::string key(name, keep);
    if (keep < n) key += '*';
    if (!GetProfileStringEx(files, section.c_str(), key.c_str(), &value)) continue;
    std::string stood(name + keep);
    std::string out;
    for (const char *p = value.c_str(); *p; p++) {
      if (*p == '*' && keep < n)
        out += stood;
      else
        out += *p;
    }
    return keep_found(out);
  }
  return nullptr;
}

// The lock that serialises makes and downloads of all programs of the user.
// Its name carries the user id: a fixed name could be planted by another user.
static sem_t *open_download_mutex() {
  char name[128];
  const char *suffix = getenv("TILVEX_FDL_SUFFIX");
  snprintf(name, sizeof name, "/Kwrohz IzE 9 AutoDownload Mutex-%u%.40s", (unsigned)getuid(),
           suffix ? suffix : "");
  sem_t *s = sem_open(name, O_CREAT, 0600, 1);
  struct stat st;
  if (s != SEM_FAILED && (plat_sem_stat(name, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 022))) {
    sem_close(s);
    s = SEM_FAILED;
    errno = EACCES;
  }
  // A name another user made first is never waited on: the makes go on
  // without it, as after its limit (two makes at once make a file twice).
  if (s == SEM_FAILED && errno == EACCES) {
    fprintf(stderr, "The lock of the makes `%s' is not ours alone; making without it\n", name);
    return nullptr;
  }
  if (s == SEM_FAILED) {
    char text[300];
    snprintf(text, sizeof text, "[%s] of creating MUTEX '%s'", LastErr(), name);
    message("ERROR: ", text);
    return nullptr;
  }
  return s;
}

static void close_download_mutex(sem_t *s) {
  if (!s) return;
  sem_post(s);
  sem_close(s);
}

static std::string exe_dir() {
  char path[PATH_MAX];
  if (plat_executable_path(path, sizeof path) != 0) return ".";
  char *slash = strrchr(path, '/');
  if (slash) *slash = 0;
  return path;
}

// A program named without a folder, as the shell would find it on PATH;
// empty when none is there.
static std::string on_path(const std::string &program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : "";
  const char *path = getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(at, end - at);
    if (!dir.empty() && dir[0] == '/') {
      std::string full = dir + "/" + program;
      struct stat st;
      if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
    }
    at = end + 1;
  }
  return "";
}

}  // namespace fdl

// One automatic make, in three steps so that a program's window need not
// wait for it: begin and end on the thread that searches, the run on any.
struct KRVMake_Struct {
  std::string name, command, shown;
  std::vector<std::string> argv;
  std::vector<std::string> lines;
  sem_t *mutex = nullptr;
  bool unheld = false;  // the makes' lock was not given back in time
  int status = -1;
};

namespace fdl {

// The make command's words come from the settings. A command that begins
// with '!' names a program of its own, started with the words and the
// name as its arguments; any other is the runner's, and a shell parses its
// words. The requested name comes from documents: it is always one
// argument that no shell parses, and never an option.
static KRVMake_Struct *make_begin(const std::string &command, const char *name) {
  if (!name[0] || name[0] == '-') {
    message("ERROR: Not a name to make: ", name);
    return nullptr;
  }
  KRVMake_Struct *m = new KRVMake_Struct;
  m->name = name;
  m->command = command;
  if (command[0] == '!') {
    std::vector<std::string> words;
    for (size_t at = 1; at < command.size();) {
      size_t from = command.find_first_not_of(" \t", at);
      if (from == std::string::npos) break;
      size_t end = command.find_first_of(" \t", from);
      if (end == std::string::npos) end = command.size();
      words.push_back(command.substr(from, end - from));
      at = end;
    }
    std::string program = words.empty() ? "" : on_path(words[0]);
    if (!program.empty()) {
      m->argv.push_back(program);
      m->argv.insert(m->argv.end(), words.begin() + 1, words.end());
      m->argv.push_back(name);
    }
    m->shown = command.substr(1) + " " + name;
  } else {
    std::string runner = exe_dir() + "/Inkrun.exe";
    if (access(runner.c_str(), X_OK) != 0) runner = exe_dir() + "/Inkrun";
    m->shown = "\"" + runner + "\" " + command + " " + name;
    m->argv = {"/bin/sh", "-c", "exec \"$0\" " + command + " \"$1\"", runner, name};
  }
  m->mutex = open_download_mutex();
  NotifyState(command.c_str());
  message("Running ", m->shown.c_str());
  return m;
}

static thread_local std::vector<std::string> *MakeLines;
static void keep_make_line(const char *line) {
  if (MakeLines && MakeLines->size() < 1000) MakeLines->push_back(line);
}

// Touches nothing of the library but the makes' semaphore. A program that
// ended during its make never gave the lock back: after the lock's limit
// the make goes on without it, and its giving back at the end frees the
// lock for the makes after. Two makes at once only make a file twice.
static void make_run(KRVMake_Struct *m) {
  if (m->mutex) {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += lock_limit_ms() / 1000;
    int r;
    while ((r = sem_timedwait(m->mutex, &until)) != 0 && errno == EINTR) {
    }
    m->unheld = r != 0;
  }
  if (m->argv.empty()) return;
  std::vector<const char *> argv;
  for (const std::string &a : m->argv) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  // Never in the caller's folder, which a viewer makes a document's: the
  // makers read sources from their current folder ("." of kpathsea's
  // paths) and write there when the cache is closed to them.
  MakeLines = &m->lines;
  m->status = plat_spawn_read_in(argv.data(), "/", keep_make_line);
  MakeLines = nullptr;
}

// Posts the output; a line that names the file made (a regular file whose
// name begins with the requested one) enters it, so that searches find it.
static int make_end(KRVMake_Struct *m) {
  int made = 0;
  if (m->unheld) message("WARNING: the lock of the makes was not given back; made without it: ", m->shown.c_str());
  if (m->argv.empty() || m->status == -1) message("ERROR: popen -- ", "Unknown popen error");
  for (const std::string &line : m->lines) {
    message("Message: ", line.c_str());
    size_t slash = line.rfind('/');
    struct stat st;
    if (line[0] == '/' && slash != std::string::npos && line.compare(slash + 1, m->name.size(), m->name) == 0 &&
        stat(line.c_str(), &st) == 0 && S_ISREG(st.st_mode) && KRVNewFile(line.c_str()) >= 0)
      made = 1;
  }
  if (made) {
    // The search paths leave out folders that were absent when they were
    // read: the make may have made the first of them (the user's font cache).
    WaitForSingleObject(Lock);
    KRVReset();
    ReleaseMutex(Lock);
  }
  NotifyState(nullptr);
  close_download_mutex(m->mutex);
  delete m;
  return made;
}

static void auto_make(const std::string &make, const char *name) {
  KRVMake_Struct *m = make_begin(make, name);
  if (!m) return;
  make_run(m);
  make_end(m);
}

static void post_setup_output(const char *line) {
  message("Reading ...", nullptr);
  fputs(line, stdout);
  fputc('\n', stdout);
  message("Line: ", line);
}

static bool plain_package_name(const std::string &s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.' || c == '+';
    if (!ok) return false;
  }
  return s[0] != '.' && s[0] != '-';
}

static void auto_download(const char *entry) {
  message("INFO: Downloading ", entry);
  const char *second = strchr(entry + 1, ':');
  std::string package = second ? std::string(entry + 1, (size_t)(second - entry - 1)) : "";
  const char *net = text_at(hw(HW_LSRNET));
  std::string target = std::string(net ? net : "") + "+" + package;
  message("INFO: Downloading and Installing: ", target.c_str());
  sem_t *m = open_download_mutex();
  if (m) sem_wait(m);
  if (!plain_package_name(package)) {
    message("ERROR: Can't download ", entry);
  } else {
    // The installer's path is fixed: no link file may redirect a privileged start.
    std::string setup = exe_dir() + "/setup";
    std::string root = INIFile ? INIFile : "";
    size_t slash = root.rfind('/');
    root = slash == std::string::npos ? std::string(".") : root.substr(0, slash);
    message("Running ", setup.c_str());
    const char *args[] = {"-d", target.c_str(), nullptr};
    int rc = plat_run_installer(setup.c_str(), root.c_str(), args, post_setup_output);
    if (rc == PLAT_INSTALLER_NO_RIGHTS)
      message("ERROR: OSX AuthorizationCopyRights ", "priveleges failed");
    else if (rc < 0)
      message("ERROR: Can't execute setup program ", setup.c_str());
  }
  message("INFO: ", "KRVRestart...");
  WaitForSingleObject(Lock);
  KRVReset();
  ReleaseMutex(Lock);
  message("Search again", nullptr);
  NotifyState(nullptr);
  close_download_mutex(m);
}

// Files of a type that has a make command appear while the block lives,
// made by any program (ours, dvips, xdvi, mktexpk by hand), also into
// folders that were absent when the type's path was read (the user's font
// cache). So a miss of such a type is never remembered, and after a miss
// the path is read again: true when it now holds other folders.
static bool path_changed(const char *type, Format *fmt) {
  WaitForSingleObject(Lock);
  settings_check();
  db_check();
  uint32_t rec = FormatPath(prog_or_krv(), type);
  bool changed = format_refresh(rec, type);
  if (changed) {
    *fmt = Format();
    read_format(rec, fmt);
  }
  ReleaseMutex(Lock);
  return changed;
}

// Relative names without a ".." part, '/' and '\\' both separators.
static bool searchable_name(const std::string &name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  for (size_t at = 0; at < name.size();) {
    size_t end = name.find_first_of("/\\", at);
    if (end == std::string::npos) end = name.size();
    if (end - at == 2 && name.compare(at, 2, "..") == 0) return false;
    at = end + 1;
  }
  return true;
}

const char *_KRVSearch(const char *type_in, const char *name_in, int slot) {
  int make = MakeLocked[slot];
  int download = AutoDownload[slot];
  bool force = type_in[0] == '*';
  const char *type = force ? type_in + 1 : type_in;
  std::string quoted = name_in[0] == '"' ? name_in + 1 : name_in;
  if (name_in[0] == '"' && !quoted.empty() && quoted.back() == '"') quoted.pop_back();
  // A name that no path can hold is refused, never cut into another one.
  if (quoted.size() >= PATH_MAX) {
    message("ERROR: File name longer than the system allows: ", quoted.c_str());
    return nullptr;
  }
  const char *name = quoted.c_str();
  // The search stays in its folders: a name that climbs out of them or
  // starts at the root would answer for any file of the system.
  if (!searchable_name(quoted)) {
    message("ERROR: Name leaves the search folders, not searched: ", name);
    return nullptr;
  }

  if (Trace) message("INFO: Getting file Type path: ", type);
  Format fmt;
  uint32_t cached = 0;
  std::string cached_text;
  Refused = false;
  WaitForSingleObject(Lock);
  settings_check();
  db_check();
  arena_failed();
  uint32_t rec = FormatPath(prog_or_krv(), type);
  // A record made half in a full arena would answer from a cut search path.
  if (arena_failed() && recover_full_arena()) rec = FormatPath(prog_or_krv(), type);
  read_format(rec, &fmt);
  if (fmt.cache) cached = lru_lookup(fmt.cache, name, kExactNames);
  if (cached > 1) {
    const char *t = text_at(cached);
    cached_text = t ? t : "";
  }
  ReleaseMutex(Lock);
  if (Trace) message("INFO: file Type path got.", nullptr);

  bool network = hw(HW_LSRNET) != 0;
  if (cached == 1 && !force && fmt.make.empty()) return nullptr;
  if (cached > 1) {
    bool net_entry = network && cached_text[0] == ':';
    if (!fmt.make.empty() && !net_entry && !readable(cached_text.c_str())) {
      // A made file removed since (an emptied font cache) is searched, and
      // made, again.
      KRVRecycle(type, name);
    } else if (!net_entry || download != 1) {
      if (net_entry && download == -1) return nullptr;
      return keep_found(cached_text);
    }
  }

  bool made = false, refreshed = false;
  const char *result;
  std::string keep;
  for (;;) {
    result = nullptr;
    bool definition = false;
    if (fmt.elements.empty()) {
      message("There is no path for file type: ", type);
    } else if (!fmt.suffixes.empty() && !strchr(name, '.')) {
      for (size_t p = 0; p < fmt.suffixes.size() && !result;) {
        size_t q = fmt.suffixes.find('.', p + 1);
        if (q == std::string::npos) q = fmt.suffixes.size();
        std::string cand = std::string(name) + fmt.suffixes.substr(p, q - p);
        if (Trace) message("Search File: ", cand.c_str());
        result = search_file(fmt.elements, cand.c_str());
        p = q;
      }
    } else if (ProgName[0] == '[') {
      if (Trace) message("Search Definition: ", name);
      result = search_definition(fmt.elements, name);
      definition = true;
    } else {
      if (Trace) message("Search File: ", name);
      result = search_file(fmt.elements, name);
    }
    if (!definition) {
      if (result && !strcasecmp(type, "Program") && result[0] != ':') result = find_AppBundle(result);
      if (result && network && result[0] == ':') {
        if (download >= -1) {
          WaitForSingleObject(Lock);
          uint32_t r2 = FormatPath(prog_or_krv(), type);
          FormatRec fr;
          if (format_get(r2, &fr) && fr.names) {
            const char *old = text_at(lru_lookup(fr.names, name, kExactNames));
            if (!old || strcmp(old, result)) {
              int64_t off = stradd(result);
              if (off > 0) lru_insert(fr.names, name, (uint32_t)off, kExactNames);
              if (arena_failed()) recover_full_arena();
            }
          }
          ReleaseMutex(Lock);
        }
        if (download == 1) {
          keep = result;
          auto_download(keep.c_str());
          download = -2;
          fmt = Format();
          WaitForSingleObject(Lock);
          read_format(FormatPath(prog_or_krv(), type), &fmt);
          ReleaseMutex(Lock);
          continue;
        }
        if (download == -1) goto done;
        if (download == -2) {
          message("ERROR: Can't download ", result);
          result = nullptr;
          goto done;
        }
      }
      if (result) {
        if (result != Found) result = keep_found(result);
        if (result) Process_Mirror(Found, sizeof Found);
      }
      if (!result && !fmt.make.empty() && !refreshed) {
        refreshed = true;
        if (path_changed(type, &fmt)) continue;
      }
      if (!result && make < 0 && !made && !fmt.make.empty()) {
        auto_make(fmt.make, name);
        made = true;
        continue;
      }
    }
    break;
  }

  {
    WaitForSingleObject(Lock);
    FormatRec fr;
    uint32_t r2 = FormatPath(prog_or_krv(), type);
    if (format_get(r2, &fr) && fr.names) {
      uint32_t now = lru_lookup(fr.names, name, kExactNames);
      const char *now_text = now > 1 ? text_at(now) : nullptr;
      if (now_text) {
        std::string text = now_text;
        ReleaseMutex(Lock);
        return keep_found(text);
      }
      if ((now == 0 && (result || (!Refused && fmt.make.empty()))) || (now == 1 && result)) {
        uint32_t value = 1;
        if (result) {
          int64_t off = stradd(result);
          value = off > 0 ? (uint32_t)off : 0;
        }
        if (value) lru_insert(fr.names, name, value, kExactNames);
        if (arena_failed()) recover_full_arena();
      }
    }
    ReleaseMutex(Lock);
  }
done:
  if (Trace) message("File: ", result ? result : "NONE");
  return result;
}

}  // namespace fdl

using namespace fdl;

extern "C" const char *KRVSearch(const char *type, const char *name) {
  if (!type || !name) return nullptr;
  return _KRVSearch(type, name, 0);
}

extern "C" void KRVSetStateNotifier(KRVStateNotifier notifier) { Notifier = notifier; }

// Resets cached answers above 0 of `name` in every record of `type` (or of
// every type when type is null), counting them.
static int reset_cached(const char *type, const char *name) {
  int count = 0;
  for (uint32_t prog = lru_head(hw(HW_ROOT)); prog;) {
    const char *pname;
    uint32_t plist;
    prog = next_key(prog, &pname, &plist);
    for (uint32_t node = lru_head(plist); node;) {
      const char *tname;
      uint32_t rec;
      node = next_key(node, &tname, &rec);
      if (!tname || (type && strcasecmp(tname, type))) continue;
      FormatRec fr;
      if (!format_get(rec, &fr) || !fr.names) continue;
      for (uint32_t c = lru_head(fr.names); c;) {
        uint32_t here = c;
        const char *key;
        uint32_t value;
        c = next_key(c, &key, &value);
        if (key && value > 0 && !strcasecmp(key, name)) {
          set_node_value(here, 0);
          count++;
        }
      }
      if (!type && fr.suffixes && strchr(name, '.')) {
        const char *suffixes = text_at(fr.suffixes);
        const char *ext = strchr(name, '.');
        bool listed = false;
        for (const char *p = suffixes; p && *p && !listed;) {
          const char *q = strchr(p + 1, '.');
          size_t len = q ? (size_t)(q - p) : strlen(p);
          listed = strlen(ext) == len && !strncasecmp(p, ext, len);
          p = q;
        }
        if (listed) {
          std::string stem(name, (size_t)(ext - name));
          message("KRVNewFile: Clearing shortcut: ", stem.c_str());
          for (uint32_t c = lru_head(fr.names); c;) {
            uint32_t here = c;
            const char *key;
            uint32_t value;
            c = next_key(c, &key, &value);
            if (key && value > 0 && !strcasecmp(key, stem.c_str())) {
              set_node_value(here, 0);
              count++;
            }
          }
        }
      }
    }
  }
  return count;
}

extern "C" int KRVRecycle(const char *type, const char *name) {
  if (!type || !name || !Ptr_findel) return 0;
  WaitForSingleObject(Lock);
  int n = reset_cached(type, name);
  ReleaseMutex(Lock);
  return n;
}

extern "C" int KRVNewFile(const char *path_in) {
  if (!path_in || !Ptr_findel) return 0;
  std::string path = path_in;
  for (char &c : path)
    if (c == '\\') c = '/';
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return 0;
  WaitForSingleObject(Lock);
  settings_check();
  db_check();
  message("KRVNewFile: ", path.c_str());
  std::string folder = path.substr(0, slash + 1), name = path.substr(slash + 1);
  for (uint32_t node = hw(HW_DBDIRS); node;) {
    const char *root;
    node = next_key(node, &root, nullptr);
    if (!root || root[0] == ':' || !elt_in_db(root, folder.c_str())) continue;
    int64_t off = stradd(folder.c_str());
    if (off > 0 && hw(HW_FILEDB)) hash_insert(hw(HW_FILEDB), name.c_str(), (uint32_t)off);
    std::string lsr = std::string(root) + "ls-R";
    std::string rel = folder.substr(strlen(root));
    if (!rel.empty() && rel.back() == '/') rel.pop_back();
    FILE *f = fopen(lsr.c_str(), "a");
    if (!f) {
      message("ERROR: Can't update ls-R file: ", lsr.c_str());
    } else {
      message("KRVNewFile: Updating ", lsr.c_str());
      fprintf(f, "\n./%s:\n%s\n", rel.c_str(), name.c_str());
      if (fclose(f) != 0) message("ERROR: Can't update ls-R file: ", lsr.c_str());
    }
    db_restamp();
    break;
  }
  message("KRVNewFile: Clearing Requests for: ", name.c_str());
  int n = reset_cached(nullptr, name.c_str());
  ReleaseMutex(Lock);
  return n;
}

extern "C" KRVMake_Struct *KRVMakeBegin(const char *type, const char *name) {
  if (!type || !name || !Ptr_findel) return nullptr;
  if (strlen(name) >= PATH_MAX) {
    message("ERROR: File name longer than the system allows: ", name);
    return nullptr;
  }
  Format fmt;
  WaitForSingleObject(Lock);
  settings_check();
  db_check();
  read_format(FormatPath(prog_or_krv(), type), &fmt);
  ReleaseMutex(Lock);
  if (fmt.make.empty()) return nullptr;
  return make_begin(fmt.make, name);
}

extern "C" void KRVMakeRun(KRVMake_Struct *make) {
  if (make) make_run(make);
}

extern "C" int KRVMakeEnd(KRVMake_Struct *make) { return make ? make_end(make) : 0; }
