// Configuration values from the two TEXMF.INI files, cached in the shared
// block; variables with the environment and per-program precedence; their
// expansion in search paths; and the format records built from the "KRV"
// file type definitions.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "findel.h"
#include "shared.h"

namespace fdl {

// Answers a value that the full block could not keep; the next such
// answer replaces it.
static std::string KRVAns;

// atoi that saturates at the 32-bit range whatever the width of long.
static int32_t atoi32(const char *s) {
  long long v = strtoll(s, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

// The value table of a section, made at its first use.
static uint32_t section_table(const char *section) {
  uint32_t dir = hw(HW_SECTDIR);  // never a stale copy: another process may have rebuilt
  SectDir = dir;
  uint32_t table = hash_lookup(dir, section);
  if (!table) {
    table = hash_create(97);
    if (table) hash_insert(dir, section, table);
  }
  return table;
}

const char *_KRVValue(const char *section, const char *key) {
  if (!Ptr_findel || !section || !key) return nullptr;
  uint32_t table = section_table(section);
  uint32_t v = table ? hash_lookup(table, key) : 0;
  if (v == 1) return nullptr;
  if (v >= 2) return text_at(v);

  std::string buf;
  if (Tilvex_INI) profile_value(section, key, Tilvex_INI, &buf);
  if (buf.empty() && INIFile) {
    profile_value(section, key, INIFile, &buf);
    if (buf[0] == '#') buf = GetSystemFolder(atoi32(buf.c_str() + 1));
  }
  if (buf.empty()) {
    if (table) hash_insert(table, key, 1);
    return nullptr;
  }
  int64_t off = stradd(buf.c_str());
  if (off > 0 && table && hash_insert(table, key, (uint32_t)off)) return text_at((uint32_t)off);
  KRVAns = buf;  // the block is full: answered, not cached
  return KRVAns.c_str();
}

int _KRVSetValue(const char *section, const char *key, const char *value, int persist) {
  if (!Ptr_findel || !section || !key) return 0;
  uint32_t table = section_table(section);
  if (!table) return 0;
  if (value && *value) {
    int64_t off = stradd(value);
    if (off > 0) hash_insert_revert(table, key, (uint32_t)off);
  } else {
    hash_insert_revert(table, key, value ? 1 : 0);
  }
  if (!value || !persist || !Tilvex_INI) return 0;
  // The folder was made with the block, which outlives it when the user
  // removes it.
  std::string folder = Tilvex_INI;
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    folder.resize(slash);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) MkDirs(&folder[0]);
  }
  // A value the user's INI file did not take is a failure, not a success.
  if (!WritePrivateProfileString(section, key, value, Tilvex_INI)) return -1;
  settings_stamp();
  return 0;
}

int HideEnvironment = 0;

const char *_KRVVar(const char *name) {
  if (!Ptr_findel || !name) return nullptr;
  if (HideEnvironment) {
    // Settings only.
  } else if (hw(HW_MODERATION) == 1) {
    const char *import = _KRVValue("ImportEnvironment", name);
    const char *env = import ? getenv(import) : nullptr;
    if (env) return env;
  } else if (const char *env = getenv(name)) {
    message("WARNING: There is inherited environment variable: ", name);
    return env;
  }
  char names[sizeof ProgName];
  memcpy(names, ProgName, sizeof names);
  names[sizeof names - 1] = 0;
  for (char *p = names;;) {
    char *comma = strchr(p, ',');
    if (comma) *comma = 0;
    if (const char *v = _KRVValue(p, name)) return v;
    if (!comma) break;
    p = comma + 1;
  }
  if (const char *v = _KRVValue("memory", name)) return v;
  return _KRVValue("common", name);
}

const char *cnf_get(const char *list) {
  if (!list) return nullptr;
  for (const char *p = list;;) {
    const char *comma = strchr(p, ',');
    size_t n = comma ? (size_t)(comma - p) : strlen(p);
    std::string name(p, n);
    if (const char *v = _KRVVar(name.c_str())) return v;
    if (!comma) return nullptr;
    p = comma + 1;
  }
}

static bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

static void report_recursion(const char *name, const VarChain *chain) {
  char line[256];
  size_t used = (size_t)snprintf(line, sizeof line, "%s", name);
  for (const VarChain *c = chain; c && used < sizeof line; c = c->next) {
    used += (size_t)snprintf(line + used, sizeof line - used, " <- %s", c->name);
    if (strcasecmp(c->name, name) == 0) break;
  }
  message("ERROR: Variable Recursion: ", line);
}

static void report_unterminated(const char *text, const VarChain *chain) {
  if (!chain) {
    message("ERROR: Missed variable terminator ('}') in string: ", text);
    return;
  }
  message("ERROR: Missed variable terminator ('}') in definition of: ", chain->name);
  char head[256];
  snprintf(head, sizeof head, "ERROR: %s=", chain->name);
  message(head, text);
}

// Look-ups one expansion may make: variables that each name the next one
// twice would otherwise take 2^n look-ups while expanding to nothing.
static constexpr long kMaxLookups = 1 << 16;

// Appends the expansion of text to out, which never grows past limit
// bytes; false when it had to be cut there or ran out of look-ups.
static bool expand_into(const char *text, std::string &out, size_t limit, const VarChain *chain,
                        long &lookups) {
  const char *p = text ? text : "";
  while (*p) {
    const char *dollar = strchr(p, '$');
    size_t run = dollar ? (size_t)(dollar - p) : strlen(p);
    if (run > limit - out.size()) {
      message("Truncated expansion of: ", p);
      out.append(p, limit - out.size());
      return false;
    }
    out.append(p, run);
    p += run;
    if (!*p) break;

    const char *start, *after;
    size_t len;
    if (name_char(p[1])) {
      start = after = p + 1;
      while (name_char(*after)) after++;
      len = (size_t)(after - start);
    } else if (p[1] == '{') {
      const char *close = strchr(p + 2, '}');
      if (!close) {
        report_unterminated(text, chain);
        p += 2;
        continue;
      }
      start = p + 2;
      len = (size_t)(close - start);
      after = close + 1;
    } else {
      message("ERROR: Bad variable expression: ", p);
      if (out.size() < limit) out += '$';
      p++;
      continue;
    }

    std::string name(start, len);
    for (const VarChain *c = chain; c; c = c->next) {
      if (strcasecmp(c->name, name.c_str()) == 0) {
        report_recursion(name.c_str(), chain);
        return true;
      }
    }
    if (--lookups < 0) return false;
    // Copied: a nested look-up may reuse the buffer the value lies in.
    const char *found = cnf_get(name.c_str());
    if (found) {
      std::string value = found;
      VarChain link = {chain, name.c_str()};
      if (!expand_into(value.c_str(), out, limit, &link, lookups)) return false;
    }
    p = after;
  }
  return true;
}

static bool expand_top(const char *text, std::string &out, size_t limit, const VarChain *chain) {
  long lookups = kMaxLookups;
  bool whole = expand_into(text, out, limit, chain, lookups);
  if (lookups < 0) {
    message("ERROR: Too many variables in expansion of: ", text ? text : "");
    out.clear();
  }
  return whole;
}

int var_expand(const char *text, char *out, int size, const VarChain *chain) {
  if (!out || size <= 0) return 0;
  std::string s;
  expand_top(text, s, (size_t)size - 1, chain);
  memcpy(out, s.c_str(), s.size() + 1);
  return size - (int)s.size();
}

bool var_expand(const char *text, std::string *out, const VarChain *chain) {
  out->clear();
  return expand_top(text, *out, kMaxExpansion, chain);
}

// ---------------------------------------------------------------- path elements

static constexpr int kMaxElements = 64;
static constexpr size_t kMaxExpansions = 4096;  // per piece, before any folder is tested

int OKDir(const char *element) {
  if (!element) return 0;
  const char *e = element;
  if (e[0] == '!' && e[1] == '!') e += 2;
  if (e[0] == ':') return 1;
  if (e[0] == '.') {
    if (Trace) message("WARNING: pass relative directory: ", element);
    return 0;
  }
  std::string dir = e;
  if (dir.size() > 3 && dir.compare(dir.size() - 2, 2, "//") == 0) dir.resize(dir.size() - 2);
  // Readable is enough: the elements of a definition search are INI files.
  bool ok = access(dir.c_str(), R_OK) == 0;
  if (Trace) message(ok ? "Accept directory: " : "Pass absent directory: ", element);
  return ok ? 1 : 0;
}

// Groups inside groups; real paths nest two or three deep.
static constexpr int kMaxNesting = 32;

// For each '{' of text the index of the brace that closes it, or npos; in
// one pass, since a long run of unmatched braces would make a search from
// each of them quadratic.
static std::vector<size_t> closing_braces(const std::string &text) {
  std::vector<size_t> close(text.size(), std::string::npos), open;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '{') open.push_back(i);
    if (text[i] == '}' && !open.empty()) {
      close[open.back()] = i;
      open.pop_back();
    }
  }
  return close;
}

// Brace expansion of one piece: each group gives one text per alternative;
// the earlier group varies fastest. Unmatched braces are plain text.
static bool expand_piece(const std::string &text, std::vector<std::string> &out, int nesting = 0) {
  if (nesting > kMaxNesting) return false;
  const std::vector<size_t> closing = closing_braces(text);
  std::vector<std::string> result(1);
  std::string literal;
  for (size_t i = 0; i < text.size(); i++) {
    size_t close = closing[i];
    if (close == std::string::npos) {
      literal += text[i];
      continue;
    }
    for (std::string &r : result) r += literal;
    literal.clear();
    std::vector<std::string> alternatives;
    int depth = 0;
    size_t from = i + 1;
    for (size_t j = i + 1; j <= close; j++) {
      if (text[j] == '{') depth++;
      if (text[j] == '}') depth--;
      if ((text[j] == ',' && depth == 0) || j == close) {
        if (!expand_piece(text.substr(from, j - from), alternatives, nesting + 1)) return false;
        from = j + 1;
      }
    }
    if (result.size() * alternatives.size() > kMaxExpansions) return false;
    std::vector<std::string> next;
    next.reserve(result.size() * alternatives.size());
    for (const std::string &alt : alternatives)
      for (const std::string &r : result) next.push_back(r + alt);
    result.swap(next);
    i = close;
  }
  for (std::string &r : result) r += literal;
  if (out.size() + result.size() > kMaxExpansions) return false;
  out.insert(out.end(), result.begin(), result.end());
  return true;
}

// The font caches (TEXFONTCACHES) hold glyph files that a make wrote for
// the user; a shared one such as /tmp/texfonts/pk lets anybody plant them.
// A cache is used only when it and every folder above it belong to the
// user or root, the cache is writable by nobody else, and a folder above
// it that others may write keeps them from renaming (sticky). A link on
// the way must belong to the user or root too.
static bool owned_by_us(const struct stat &st) { return st.st_uid == 0 || st.st_uid == getuid(); }

static bool trusted_cache(const std::string &folder) {
  std::string walked;
  for (size_t at = 1; at <= folder.size(); at++) {
    if (at < folder.size() && folder[at] != '/') continue;
    walked = folder.substr(0, at);
    struct stat st;
    if (lstat(walked.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode) && !owned_by_us(st)) return false;
  }
  char real[PATH_MAX];
  if (!realpath(folder.c_str(), real)) return false;
  std::string path = real;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !owned_by_us(st) || (st.st_mode & S_IWOTH))
    return false;
  while (path.size() > 1) {
    path.resize(path.rfind('/') ? path.rfind('/') : 1);
    if (stat(path.c_str(), &st) != 0 || !owned_by_us(st)) return false;
    if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX)) return false;
  }
  return true;
}

static std::string bare_folder(const std::string &element) {
  std::string f = element.compare(0, 2, "!!") == 0 ? element.substr(2) : element;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

// Verdicts on the font caches already judged. Judging one looks at every
// folder of its path (each prefix, its real path, each folder above), and
// every expansion of a search path asked for it again. A cache that
// passed can only be opened to others by the user or root, who own it and
// every folder above it, so a verdict holds while the folder is the same
// one with the same owner and mode (its change time moves with either): a
// stat where the judgement took dozens of calls. A folder that does not
// exist has no verdict: it is judged when it appears.
struct CacheVerdict {
  std::string folder;
  dev_t dev;
  ino_t ino;
  struct timespec changed;
  bool trusted;
};
static std::vector<CacheVerdict> Verdicts;

static bool same_folder(const CacheVerdict &v, const struct stat &st) {
  return v.dev == st.st_dev && v.ino == st.st_ino && v.changed.tv_sec == st.st_ctim.tv_sec &&
         v.changed.tv_nsec == st.st_ctim.tv_nsec;
}

static bool judged_trusted(const std::string &folder, const struct stat &st) {
  for (const CacheVerdict &v : Verdicts)
    if (v.folder == folder && same_folder(v, st)) return v.trusted;
  bool trusted = trusted_cache(folder);
  for (CacheVerdict &v : Verdicts)
    if (v.folder == folder) {
      v = {folder, st.st_dev, st.st_ino, st.st_ctim, trusted};
      return trusted;
    }
  Verdicts.push_back({folder, st.st_dev, st.st_ino, st.st_ctim, trusted});
  return trusted;
}

// The font caches that must not be searched, each said once a process.
static std::vector<std::string> untrusted_caches() {
  static std::vector<std::string> said;
  std::vector<std::string> out;
  const char *value = cnf_get("TEXFONTCACHES");
  if (!value) return out;
  std::string expanded;
  VarChain self = {nullptr, "TEXFONTCACHES"};
  var_expand(value, &expanded, &self);
  std::vector<std::string> folders;
  for (size_t from = 0; from <= expanded.size();) {
    size_t semi = expanded.find(';', from);
    if (semi == std::string::npos) semi = expanded.size();
    if (!expand_piece(expanded.substr(from, semi - from), folders)) break;
    from = semi + 1;
  }
  for (const std::string &f : folders) {
    std::string folder = bare_folder(f);
    struct stat st;
    if (folder.empty() || folder[0] != '/' || stat(folder.c_str(), &st) != 0 || judged_trusted(folder, st)) continue;
    out.push_back(folder);
    bool known = false;
    for (const std::string &s : said) known = known || s == folder;
    if (!known) {
      said.push_back(folder);
      message("WARNING: font cache not searched (another user's, or writable by others): ", folder.c_str());
    }
  }
  return out;
}

static bool in_folders(const std::string &element, const std::vector<std::string> &folders) {
  std::string e = bare_folder(element);
  for (const std::string &f : folders)
    if (e == f || (e.size() > f.size() && e.compare(0, f.size(), f) == 0 && e[f.size()] == '/')) return true;
  return false;
}

char **expand_braces(const char *path) {
  std::vector<std::string> untrusted = untrusted_caches();
  std::vector<std::string> kept;
  std::string text = path ? path : "";
  int depth = 0;
  size_t from = 0;
  bool full = false;
  for (size_t i = 0; i <= text.size() && !full; i++) {
    if (i < text.size()) {
      if (text[i] == '{') depth++;
      if (text[i] == '}' && depth > 0) depth--;
      if (text[i] != ';' || depth > 0) continue;
    }
    std::vector<std::string> texts;
    if (!expand_piece(text.substr(from, i - from), texts))
      message("WARNING: Too many alternatives in search path: ", text.c_str());
    for (const std::string &t : texts) {
      if (!OKDir(t.c_str()) || in_folders(t, untrusted)) continue;
      if ((int)kept.size() == kMaxElements) {
        message("WARNING: Search path cut to 64 elements: ", text.c_str());
        full = true;
        break;
      }
      kept.push_back(t);
    }
    from = i + 1;
  }
  // One block: the pointers, then the texts.
  size_t bytes = (kept.size() + 1) * sizeof(char *);
  for (const std::string &t : kept) bytes += t.size() + 1;
  char **array = static_cast<char **>(malloc(bytes));
  if (!array) {
    message("ERROR: Memory Allocation problem", nullptr);
    return nullptr;
  }
  char *store = reinterpret_cast<char *>(array + kept.size() + 1);
  for (size_t i = 0; i < kept.size(); i++) {
    array[i] = store;
    memcpy(store, kept[i].c_str(), kept[i].size() + 1);
    store += kept[i].size() + 1;
  }
  array[kept.size()] = nullptr;
  return array;
}

// ---------------------------------------------------------------- format records

bool format_get(uint32_t rec, FormatRec *out) {
  const void *p = at(rec, sizeof(FormatRec));
  if (!p || !out) return false;
  memcpy(out, p, sizeof(FormatRec));
  return true;
}

bool format_put(uint32_t rec, const FormatRec &in) {
  void *p = at(rec, sizeof(FormatRec));
  if (!p) return false;
  memcpy(p, &in, sizeof(FormatRec));
  return true;
}

static uint32_t text_or_none(const char *text) {
  if (!text || !*text) return 0;
  int64_t off = stradd(text);
  return off > 0 ? (uint32_t)off : 0;
}

// A type's folders as one hold of the checks read them: after each miss of
// a type that can be made the search reads its path again (a page's glyph
// searches, about a hundred a page); a folder made meanwhile by another
// program is seen at the next hold, as a settings change is.
struct HeldPath {
  std::string program, type, path;  // its path's text as the settings give it
  std::vector<std::string> elements;
  std::string suffixes, make;
};
std::vector<HeldPath> HeldPaths;

// The folders' requests (KRVFind "??<...>") a hold answered, by the request
// and the program it was asked under: the page process asks for its
// documents' search folders at each page.
std::vector<std::pair<std::string, std::string>> HeldFolders;

void forget_held_paths() {
  HeldPaths.clear();
  HeldFolders.clear();
}

const std::string *held_folders(const std::string &key) {
  if (!checks_held()) return nullptr;
  for (const auto &h : HeldFolders)
    if (h.first == key) return &h.second;
  return nullptr;
}

void hold_folders(const std::string &key, const std::string &answer) {
  if (checks_held()) HeldFolders.emplace_back(key, answer);
}

// The folders a type searches now, with its suffixes and make command,
// from the settings.
std::vector<std::string> type_elements(const char *type, std::string *suffixes, std::string *make) {
  const char *def = _KRVValue("KRV", type);
  if (Trace) message("Use the path: ", def ? def : "(none)");
  std::string path = def ? def : type;
  const bool held = checks_held();
  if (held)
    for (const HeldPath &h : HeldPaths)
      if (h.type == type && h.path == path && h.program == ProgName) {
        if (suffixes) *suffixes = h.suffixes;
        if (make) *make = h.make;
        return h.elements;
      }
  const std::string whole = path;
  std::string own_suffixes, own_make;
  size_t plus = path.find('+');
  if (plus != std::string::npos) {
    std::string rest = path.substr(plus + 1);
    path.resize(plus);
    size_t star = rest.find('*');
    if (star != std::string::npos) {
      own_make = rest.substr(star + 1);
      rest.resize(star);
    }
    own_suffixes = rest;
  }
  if (suffixes) *suffixes = own_suffixes;
  if (make) *make = own_make;
  if (Trace) message("RAW Search Path: ", path.c_str());

  std::string expanded;
  VarChain self = {nullptr, type};
  var_expand(path.c_str(), &expanded, &self);
  if (Trace) message("Expanded variables: ", expanded.c_str());
  std::vector<std::string> out;
  if (char **elements = expand_braces(expanded.c_str())) {
    for (char **e = elements; *e; e++) out.push_back(*e);
    free(elements);
  }
  if (held) HeldPaths.push_back({ProgName, type, whole, out, own_suffixes, own_make});
  return out;
}

uint32_t FormatPath(const char *program, const char *type) {
  if (!Ptr_findel || !type) return 0;
  if (!program || !*program) program = "KRV";
  uint32_t root = hw(HW_ROOT);
  uint32_t list = lru_lookup(root, program);
  if (!list) {
    list = lru_create(program);
    if (!list || !lru_insert(root, program, list)) return 0;
  }
  if (uint32_t found = lru_lookup(list, type)) return found;

  int64_t off = salloc(sizeof(FormatRec));
  if (off <= 0) return 0;
  uint32_t rec = (uint32_t)off;
  FormatRec r = {lru_create(type), 0, 0, 0};
  if (!format_put(rec, r) || !lru_insert(list, type, rec)) return 0;
  if (Trace) message("Look for a Format: ", type);

  std::string suffixes, make;
  std::vector<std::string> elements = type_elements(type, &suffixes, &make);
  r.make = text_or_none(make.c_str());
  r.suffixes = text_or_none(suffixes.c_str());
  for (const std::string &e : elements) {
    if (Trace) message("Chunk= ", e.c_str());
    r.elements = list_append(r.elements, e.c_str(), 0);
  }
  format_put(rec, r);
  return rec;
}

// The record's folders as the type's path gives them now; true when they
// changed (a folder made since the record was read). Under the lock.
bool format_refresh(uint32_t rec, const char *type) {
  FormatRec r;
  if (!format_get(rec, &r)) return false;
  std::vector<std::string> now = type_elements(type, nullptr, nullptr), kept;
  for (uint32_t node = r.elements; node;) {
    const char *text;
    node = next_key(node, &text, nullptr);
    if (text) kept.push_back(text);
  }
  if (now == kept) return false;
  uint32_t elements = 0;
  for (const std::string &e : now) elements = list_append(elements, e.c_str(), 0);
  r.elements = elements;
  return format_put(rec, r);
}

}  // namespace fdl

using namespace fdl;

extern "C" const char *KRVValue(const char *section, const char *key) {
  WaitForSingleObject(Lock);
  settings_check();
  const char *v = _KRVValue(section, key);
  ReleaseMutex(Lock);
  return v;
}

extern "C" int KRVSetValue(const char *section, const char *key, const char *value) {
  if (!settings_writable("KRVSetValue")) return -1;
  // A value never answers as set while a live program keeps the lock.
  if (WaitForSingleObject(Lock, lock_limit_ms()) == WAIT_TIMEOUT) return -1;
  int r = _KRVSetValue(section, key, value, 1);
  ReleaseMutex(Lock);
  return r;
}

extern "C" const char *KRVVar(const char *name) {
  WaitForSingleObject(Lock);
  settings_check();
  const char *v = _KRVVar(name);
  ReleaseMutex(Lock);
  return v;
}

extern "C" const char *KRVINIFile(int which) {
  return which == 0 ? INIFile : (which == 1 ? Tilvex_INI : nullptr);
}

extern "C" const char *GetSystemFolder(int folder) {
  static std::string buf;
  const char *home = home_folder();
  const char *fixed = nullptr, *under_home = "";
  switch (folder) {
    case 5: under_home = "/Documents"; break;
    case 20:
    case 35: fixed = "/Library/Fonts"; break;
    case 26: under_home = "/Library"; break;
    case 28: fixed = "/tmp"; break;
    case 38: fixed = "/Applications"; break;
    case 39: under_home = "/Pictures"; break;
    default: break;
  }
  // Without a home folder there is none below it either: never the root's.
  buf = fixed ? fixed : (home ? std::string(home) + under_home : std::string());
  return buf.c_str();
}
