// File-name databases (ls-R, the network index ls-R.net), alias files and
// mirrors: loaded into the shared block at every rebuild, so most look-ups
// never touch the disk.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "findel.h"
#include "search.h"
#include "shared.h"

namespace fdl {

static constexpr uint32_t kDbBuckets = 15991;
static constexpr uint32_t kAliasBuckets = 1009;
// Room a database leaves free for search paths and cached answers: a tree
// too large for the block loads in part and every search keeps working.
static constexpr uint32_t kDbReserve = kArenaCapacity / 16;

static inline bool is_sep(char c) { return c == '/' || c == '\\'; }
// Separators of both kinds compare equal and case is ignored, so "C:\TeX" and "c:/tex" match. The
// casts matter because toupper is undefined for negative char values, which UTF-8 bytes can be.
static inline bool same_char(char a, char b) {
  if (is_sep(a) && is_sep(b)) return true;
  return toupper((unsigned char)a) == toupper((unsigned char)b);
}
static bool readable(const char *path) { return access(path, R_OK) == 0; }

// A folder line naming a hidden component or ".." is left out with its files.
static bool ignored_folder(const char *line, size_t len) {
  // Starting at 1 leaves the leading dot of "./fonts" out of the test. In "./.git/x" the dot at
  // index 2 follows a separator and precedes 'g', so the folder is ignored; a lone "." component,
  // as in "./a/./b", passes.
  for (size_t i = 1; i < len; i++) {
    if (line[i] != '.' || !is_sep(line[i - 1])) continue;
    if (i + 1 < len && !is_sep(line[i + 1])) return true;
  }
  return false;
}

// Line ends and other control characters; bytes from 128 up belong to
// UTF-8 letters and stay.
static bool is_control(unsigned char c) { return c < 32 || c == 127; }

// Loads one ls-R listing into the table, with the file name as key and the offset of its folder
// text as value, so files of one folder share a single string. Returns 1 only if at least one
// entry went in; just then the root is added to HW_DBDIRS, which db_search consults before
// trusting the table for an element.
int db_build(uint32_t table, const char *path) {
  size_t plen = strlen(path);
  // Dropping the four characters of "ls-R" keeps the slash: "/tex/ls-R" gives "/tex/". Relative
  // folder lines are appended to this directly.
  std::string root = plen > 4 ? std::string(path, plen - 4) : std::string();
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  message("Load DB: ", path);
  char *line = nullptr;
  size_t cap = 0;
  ssize_t n;
  uint32_t folder = 0;
  int entries = 0;
  bool cut = false;
  // Whole lines: a folder line longer than any fixed buffer must not be
  // split into a phantom file name and a wrong folder.
  while ((n = getline(&line, &cap, f)) >= 0) {
    // Checked before the line is stored, with its own length and a small margin on top of the
    // reserve, so that the insertions below do not eat into the reserve.
    if (hw(HW_POOL_LOW) - hw(HW_USED) < kDbReserve + (uint32_t)n + 64) {
      cut = true;
      break;
    }
    size_t len = (size_t)n;
    while (len > 0 && is_control((unsigned char)line[len - 1])) len--;
    line[len] = 0;
    if (len == 0) continue;
    // A line such as ":srv:" replaces the root for the relative folders after it. The text is kept
    // up to and including the second colon, or whole if there is none.
    if (line[0] == ':') {
      const char *second = strchr(line + 1, ':');
      root.assign(line, second ? (size_t)(second - line) + 1 : len);
      continue;
    }
    if (line[len - 1] == ':') {
      // Cleared first, so that when the folder is ignored or its text can't be stored, the file
      // names under it are dropped rather than filed under the previous folder.
      folder = 0;
      if (ignored_folder(line, len - 1)) continue;
      line[len - 1] = '/';
      std::string dir;
      if (line[0] == '.') {
        // With root "/tex/", the line "./fonts/tfm:" has become "./fonts/tfm/"; skipping 2 gives
        // "/tex/fonts/tfm/". A doubled slash after the dot skips 3, and ".:" stands for the root
        // itself.
        size_t skip = (len > 2 && line[2] == '/') ? 3 : 2;
        dir = root + (len > skip ? std::string(line + skip) : std::string());
        if (len <= 2) dir = root;
      } else {
        dir = line;
      }
      int64_t off = stradd(dir.c_str());
      if (off > 0) folder = (uint32_t)off;
      continue;
    }
    if (!folder || !strcmp(line, ".") || !strcmp(line, "..")) continue;
    if (hash_insert(table, line, folder)) entries++;
  }
  free(line);
  fclose(f);
  if (cut) {
    message("ERROR: shared memory is full, database loaded in part: ", path);
    fprintf(stderr,
            "WARNING: %s: the shared memory of the file search is full; %d entries loaded, "
            "the rest is left out\n",
            path, entries);
  }
  if (entries > 0) {
    // Roots that begin with a colon are all entered as ":*:", since elt_in_db lets any two texts
    // with a leading colon agree.
    hw(HW_DBDIRS) = list_append(hw(HW_DBDIRS), root[0] == ':' ? ":*:" : root.c_str(), 0);
    return 1;
  }
  message("WARNING: No usable entries in ", path);
  message("WARNING: Use 'Options|Directories ...' editor dialog to generate ls-R", nullptr);
  return 0;
}

// Each line holds the real name, blanks, then the alias. The alias becomes the key and the real
// name the value: "cmr10.tfm my.tfm" makes a search for my.tfm try cmr10.tfm too. Returns 1 once
// the file could be opened, even if it gave no alias.
int alias_build(uint32_t table, const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  message("Load File Alias Data Base: ", path);
  char *line = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&line, &cap, f)) >= 0) {
    size_t len = (size_t)n;
    while (len > 0 && is_control((unsigned char)line[len - 1])) len--;
    line[len] = 0;
    if (!len || line[0] == '%' || line[0] == '#') continue;
    char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    char *actual = p;
    while (*p && *p != ' ' && *p != '\t') p++;
    // A line with a single word has no alias and is skipped. The alias is the whole rest of the
    // line, so blanks inside it belong to it.
    if (!*p) continue;
    *p++ = 0;
    while (*p == ' ' || *p == '\t') p++;
    if (!*actual || !*p) continue;
    int64_t off = stradd(actual);
    if (off > 0) hash_insert(table, p, (uint32_t)off);
  }
  free(line);
  fclose(f);
  return 1;
}

int alias_ini_build(uint32_t table, const char *path) {
  message("Load File Alias Data Base: ", path);
  static const char *const sections[] = {"TeXFonts", "Truncated", "Aliases"};
  std::string keys(64000, '\0');
  for (const char *section : sections) {
    // With a null key name the call below returns the section's key names, each ended by a zero
    // and the list by an empty one. Refilling with zeros keeps names of the previous section out
    // of the walk.
    keys.assign(64000, '\0');
    GetPrivateProfileString(section, nullptr, "", &keys[0], 64000, path);
    for (const char *k = keys.c_str(); *k; k += strlen(k) + 1) {
      std::string text;
      if (!profile_value(section, k, path, &text) || text.empty()) continue;
      const char *value = text.c_str();
      // Names here have no extension, so one line "a=b" yields two aliases: a.tfm for b.tfm and
      // a.vf for b.vf.
      if (!strcmp(section, "TeXFonts")) {
        static const char *const exts[] = {".tfm", ".vf"};
        for (const char *ext : exts) {
          int64_t off = stradd((std::string(value) + ext).c_str());
          if (off > 0) hash_insert(table, (std::string(k) + ext).c_str(), (uint32_t)off);
        }
      } else if (!strcmp(section, "Truncated")) {
        // This section runs the other way round: the key is the real name and the value is the
        // alias.
        int64_t off = stradd(k);
        if (off > 0) hash_insert(table, value, (uint32_t)off);
      } else {
        int64_t off = stradd(value);
        if (off > 0) hash_insert(table, k, (uint32_t)off);
      }
    }
  }
  return 1;
}

// The network index's location comes from settings: substitute the folder
// for each "%s" ourselves rather than using the text as a format.
static std::string net_index_path(const char *folder) {
  std::string setup = std::string(folder) + "/SETUP.INI";
  std::string fmt;
  if (!profile_value("Info", "TEXMFNETMAP", setup.c_str(), &fmt)) fmt = "%s\\Update\\ls-R.net";
  std::string out;
  int subs = 0;
  for (const char *p = fmt.c_str(); *p; p++) {
    // At most three "%s" are replaced; a later one is copied as it stands. Backslashes of the
    // setting turn into slashes, so with folder "/opt/t" the default becomes
    // "/opt/t/Update/ls-R.net".
    if (p[0] == '%' && p[1] == 's' && subs < 3) {
      out += folder;
      subs++;
      p++;
    } else {
      out += (*p == '\\') ? '/' : *p;
    }
  }
  return out;
}

// Adds the element ":*:" to TEXMF so that searches along it also reach the network index.
// "{/a,/b}" becomes "{/a,/b,:*:}", a plain "/a" becomes "{/a,:*:}", and an unset or empty value
// becomes ":*:" alone.
static void add_net_to_texmf() {
  const char *texmf = _KRVValue("common", "TEXMF");
  message("Got TEXMF = ", texmf ? texmf : "");
  std::string v;
  if (!texmf || !*texmf) {
    v = ":*:";
  } else {
    v = texmf;
    if (v.back() == '}')
      v.replace(v.size() - 1, 1, ",:*:}");
    else
      v = "{" + v + ",:*:}";  // never cut off a character that is not the brace
  }
  _KRVSetValue("common", "TEXMF", v.c_str(), 0);
  message("Set TEXMF = ", v.c_str());
  const char *back = _KRVValue("common", "TEXMF");
  message("Got TEXMF = ", back ? back : "");
}

// The file databases the block was built from, as "path\nstamp\n" lines:
// under a key no INI line can give (a key ends at '=').
static const char kDbStampKey[] = "=ls-R files";

// A file as the caches read it: device, inode, size and time, or "-".
static std::string file_stamp(const std::string &path) {
  struct stat st;
  // A missing file has a stamp of its own, so a database that appears or disappears later counts
  // as changed.
  if (stat(path.c_str(), &st) != 0) return "-";
  char one[96];
  snprintf(one, sizeof one, "%llu:%llu:%lld:%lld.%09ld", (unsigned long long)st.st_dev,
           (unsigned long long)st.st_ino, (long long)st.st_size, (long long)st.st_mtim.tv_sec,
           st.st_mtim.tv_nsec);
  return one;
}

static void db_stamp_keep(const std::string &stamps) {
  int64_t off = stradd(stamps.c_str());
  if (off > 0) hash_insert_revert(hw(HW_COMMON), kDbStampKey, (uint32_t)off);
}

// The kept lines with every file's stamp as it is now; `changed` gets the
// first file whose stamp differs from the kept one.
static bool db_stamps_now(std::string *now, std::string *changed) {
  uint32_t v = hash_lookup(hw(HW_COMMON), kDbStampKey);
  // Look-up values below 2 are not taken as text offsets; without kept text there is nothing to
  // compare and the caller gets false.
  const char *kept = v >= 2 ? text_at(v) : nullptr;
  if (!kept) return false;
  for (const char *p = kept; *p;) {
    const char *end = strchr(p, '\n');
    if (!end) break;
    std::string path(p, (size_t)(end - p));
    p = end + 1;
    end = strchr(p, '\n');
    if (!end) break;
    std::string stamp = file_stamp(path);
    // The kept stamp ends at a newline, not at a zero, hence the comparison by length. Only the
    // first difference is recorded, but the loop goes on so that `now` covers all the kept files.
    if (changed && changed->empty() && stamp.compare(0, std::string::npos, p, (size_t)(end - p)) != 0)
      *changed = path;
    p = end + 1;
    *now += path + "\n" + stamp + "\n";
  }
  return true;
}

// Compares stamps only, without reading the databases, and does nothing if no stamps were kept.
// The new stamps are discarded here, because the reset is what brings the block up to date.
void db_check() {
  if (!Ptr_findel || databases_checked()) return;
  std::string now, changed;
  if (!db_stamps_now(&now, &changed) || changed.empty()) return;
  // Another program (the installer, mktexlsr) rewrote a database: its files
  // and the misses the caches remember are read again.
  message("INFO: file database changed, file names read again: ", changed.c_str());
  KRVReset();
}

// Takes the files' present state as the known one without loading them. Changes made before this
// call are no longer reported by db_check, so call it only when the block already agrees with the
// files.
void db_restamp() {
  std::string now;
  if (db_stamps_now(&now, nullptr)) db_stamp_keep(now);
}

void init_db() {
  // db_build appends to this list, so it must be empty before the first database is loaded.
  hw(HW_DBDIRS) = 0;
  std::string stamps;
  FormatRec rec;
  // If the format can't be had, the element list is empty and the loop below does nothing; the
  // network index is still tried.
  if (!format_get(FormatPath("KRV", "ls-R"), &rec)) rec = FormatRec{0, 0, 0, 0};
  uint32_t db = hash_create(kDbBuckets);
  uint32_t aliases = hash_create(kAliasBuckets);
  hw(HW_FILEDB) = db;
  hw(HW_ALIASES) = aliases;
  bool any_db = false, any_alias = false;
  std::string elements;
  for (uint32_t node = rec.elements; node;) {
    const char *elt;
    uint32_t value;
    node = next_key(node, &elt, &value);
    if (!elt) break;
    // A leading "!!" is a mark on the path element, not part of the folder name.
    if (!strncmp(elt, "!!", 2)) elt += 2;
    if (Trace) message("Check path: ", elt);
    std::string root = elt;
    while (root.size() > 1 && is_sep(root.back())) root.pop_back();
    std::string lsr = root + "/ls-R";
    // The stamp is taken before the file is read. If it is rewritten during the load, the kept
    // stamp is the older one and db_check sees the difference. Missing files are stamped as well,
    // so their later creation is noticed.
    stamps += lsr + "\n" + file_stamp(lsr) + "\n";
    if (!readable(lsr.c_str()))
      message("WARNING: There is no file: ", lsr.c_str());
    else if (db_build(db, lsr.c_str()))
      any_db = true;
    bool alias_here = false;
    std::string a = root + "/aliases";
    if (readable(a.c_str()) && alias_build(aliases, a.c_str())) alias_here = true;
    a = root + "/aliases.ini";
    if (readable(a.c_str()) && alias_ini_build(aliases, a.c_str())) alias_here = true;
    if (!alias_here) message("WARNING: There is no alias file(s): ", (root + "/Aliases[.ini]").c_str());
    any_alias = any_alias || alias_here;
  }
  // Zero tells db_search to skip the alias step altogether.
  if (!any_alias) hw(HW_ALIASES) = 0;

  // The network index goes into the same database, made even when no local
  // ls-R was loaded.
  std::string folder = INIFile ? INIFile : "";
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
  std::string net = net_index_path(folder.c_str());
  message("Checking Network TEXMF Index=", net.c_str());
  bool any_net = false;
  if (!net.empty()) stamps += net + "\n" + file_stamp(net) + "\n";
  if (!net.empty() && readable(net.c_str())) {
    message("Loading Network TEXMF Index=", net.c_str());
    // TEXMF is extended only after entries were really loaded; otherwise searches would get an
    // element that no database answers for.
    if (db_build(db, net.c_str())) {
      any_net = true;
      int64_t off = stradd(net.c_str());
      hw(HW_LSRNET) = off > 0 ? (uint32_t)off : 0;
      add_net_to_texmf();
    }
  }
  // With no entries from either source, zero makes db_search return at its first test.
  if (!any_db && !any_net) hw(HW_FILEDB) = 0;
  db_stamp_keep(stamps);
}

// Tests whether folder is a prefix of element: "/tex/" covers "/tex/fonts//", but "/tex/fonts/"
// does not cover "/tex/". Component borders are not checked, so "/tex" also covers "/texmf"; a
// caller that cares must pass a folder ending in a separator or test the next character itself.
int elt_in_db(const char *folder, const char *element) {
  if (folder[0] == ':' && element[0] == ':') return 1;
  while (*folder && *element) {
    if (!same_char(*folder, *element)) return 0;
    folder++;
    element++;
  }
  return *folder == 0;
}

// Tells whether the full file path lies in the folder that the path element describes. Without
// "//" the file must sit directly there: "/tex/fonts/" takes "/tex/fonts/a.tfm" but not
// "/tex/fonts/tfm/a.tfm".
int match(const char *full, const char *elt) {
  if (full[0] == ':' && elt[0] == ':') {
    // The texts between the colons are skipped, not compared, which is how ":*:" matches entries
    // of a root such as ":srv:".
    const char *f2 = strchr(full + 1, ':'), *e2 = strchr(elt + 1, ':');
    if (f2 && e2) {
      full = f2 + 1;
      elt = e2 + 1;
      if (is_sep(*full)) full++;
      if (is_sep(*elt)) elt++;
    }
  }
  const char *f0 = full, *e0 = elt;
  while (*full && *elt && same_char(*full, *elt)) {
    full++;
    elt++;
  }
  // The walk stops on the second slash of "//" when the path goes on with a name. For "/tex//tfm/"
  // and "/tex/fonts/tfm/a.tfm" it stops at "fonts"; the loop then tries "tfm/" at each component
  // start and succeeds at the second.
  if (*full && *elt && is_sep(*elt) && elt > e0 && is_sep(elt[-1]) && full > f0) {
    // A "//" in the element matches any depth of folders.
    const char *e = elt;
    while (is_sep(*e)) e++;
    // A "//" at the end of the element accepts the file at whatever depth it lies.
    if (!*e) return 1;
    for (const char *p = full; *p; p++) {
      if (p > f0 && !is_sep(p[-1])) continue;
      // The recursion handles further "//" in the rest of the element, and a failed attempt moves
      // on to the next component.
      if (same_char(*p, *e) && match(p, e)) return 1;
    }
    return 0;
  }
  if (*elt) return 0;
  // The element is used up: what is left of the path must be the file name.
  if (is_sep(*full)) full++;
  while (*full && !is_sep(*full)) full++;
  return *full == 0;
}

// There are three outcomes. nullptr means that no loaded database covers the element; an empty
// result means that one does but has no suitable file; otherwise result holds the full path.
const char *db_search(const char *name, const char *element, char *result, size_t size) {
  uint32_t db = hw(HW_FILEDB);
  if (!db) return nullptr;
  std::string elt = element;
  const char *slash = strrchr(name, '/');
  // A folder part in the name moves to the element: "sub/a.tfm" under "/tex//" becomes "a.tfm"
  // under "/tex///sub/". The table is keyed by bare file names, so the look-up needs this split.
  if (slash && slash > name) {
    elt += "/";
    elt.append(name, (size_t)(slash - name));
    elt += "/";
    name = slash + 1;
  } else if (elt.empty() || !is_sep(elt.back())) {
    elt += "/";
  }
  bool covered = false;
  for (uint32_t node = hw(HW_DBDIRS); node && !covered;) {
    const char *folder;
    node = next_key(node, &folder, nullptr);
    covered = folder && elt_in_db(folder, elt.c_str());
  }
  if (!covered) return nullptr;

  const char *candidates[64];
  int count = 0;
  // The requested name comes first, so a file that really has it wins over an alias. Aliases are
  // resolved one step deep, and the array holds at most 63 of them.
  candidates[count++] = name;
  if (hw(HW_ALIASES)) {
    for (uint32_t node = hash_chain(hw(HW_ALIASES), name); node && count < 64;) {
      const char *key;
      uint32_t value;
      node = next_key(node, &key, &value);
      const char *actual = text_at(value);
      if (key && actual && !strcasecmp(key, name)) candidates[count++] = actual;
    }
  }
  for (int c = 0; c < count; c++) {
    for (uint32_t node = hash_chain(db, candidates[c]); node;) {
      const char *key;
      uint32_t value;
      node = next_key(node, &key, &value);
      // A chain can hold other names that fell into the same bucket, so the key itself must be
      // compared.
      if (!key || strcasecmp(key, candidates[c])) continue;
      const char *folder = text_at(value);
      if (!folder) continue;
      std::string full = std::string(folder) + candidates[c];
      if (!match(full.c_str(), elt.c_str())) continue;
      // The listing may be older than the disk, so a local file must still be readable. Folders
      // with a leading colon are not disk paths and are accepted from the index alone.
      if (folder[0] != ':' && !readable(full.c_str())) continue;
      // A path that doesn't fit is passed over, not cut; a later entry may still fit.
      if (full.size() + 1 > size) {
        message("ERROR: Path longer than the system allows: ", full.c_str());
        continue;
      }
      memcpy(result, full.c_str(), full.size() + 1);
      return result;
    }
  }
  if (size) result[0] = 0;
  return result;
}

// Each key is a source folder and its value the folder that receives the copies. Both are
// expanded, and a pair is dropped if either expansion fails.
void Load_Mirrors() {
  hw(HW_MIRRORS) = 0;
  const char *files[2] = {Tilvex_INI, INIFile};
  for (const char *ini : files) {
    if (!ini) continue;
    std::string keys(65536, '\0');
    GetPrivateProfileString("Mirrors", nullptr, "", &keys[0], (int)keys.size(), ini);
    for (const char *k = keys.c_str(); *k; k += strlen(k) + 1) {
      std::string value, target, source;
      profile_value("Mirrors", k, ini, &value);
      if (!var_expand(value.c_str(), &target, nullptr) || !var_expand(k, &source, nullptr)) continue;
      int64_t off = stradd(target.c_str());
      if (off > 0) hw(HW_MIRRORS) = list_append(hw(HW_MIRRORS), source.c_str(), (uint32_t)off);
    }
  }
}

FILE *Open_File(const char *path) {
  FILE *f = fopen(path, "wb");
  if (f) return f;
  std::string dir = path;
  size_t slash = dir.rfind('/');
  // Folders are made only after the first open has failed, which spares the usual case the extra
  // work. The temporary string gives MkDirs a writable copy and lives until the condition has been
  // evaluated.
  if (slash == std::string::npos || slash == 0 || MkDirs(&dir.substr(0, slash)[0]) != 0) {
    message("ERROR: Can't create directory for file: ", path);
    return nullptr;
  }
  f = fopen(path, "wb");
  if (!f) message("ERROR: Can't open for write file: ", path);
  return f;
}

int Copy_File(const char *source, const char *target_in) {
  std::string target = target_in;
  for (char &c : target)
    if (c == '\\') c = '/';
  if (Trace) {
    message("Copy file: ", source);
    message("To:        ", target.c_str());
  }
  FILE *in = fopen(source, "rb");
  if (!in) {
    message("WARNING: Can't open file: ", source);
    return 0;
  }
  FILE *out = Open_File(target.c_str());
  if (!out) {
    fclose(in);
    return 0;
  }
  char buf[65536];
  size_t n;
  bool ok = true;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) ok = ok && fwrite(buf, 1, n, out) == n;
  // fread returns 0 both at the end and on an error; only ferror tells a short read from a
  // complete one.
  ok = !ferror(in) && ok;
  fclose(in);
  // Buffered data may be written only at this point, so a full disk can first show up in the
  // result of fclose.
  ok = fclose(out) == 0 && ok;
  if (!ok) {
    unlink(target.c_str());  // never leave a cut copy to be found later
    message("ERROR: Can't write file: ", target.c_str());
  }
  return ok ? 1 : 0;
}

// Copies a file from a mirrored folder to its target and rewrites path in place to name the copy.
// If the copy fails or its path exceeds size, path keeps the original file. The first matching
// entry decides, whatever its outcome.
void Process_Mirror(char *path, size_t size) {
  for (uint32_t node = hw(HW_MIRRORS); node;) {
    const char *source;
    uint32_t value;
    node = next_key(node, &source, &value);
    if (!source || !elt_in_db(source, path)) continue;
    size_t n = strlen(source);
    // Completes the prefix test of elt_in_db: source "/net/tex" must not claim "/net/texmf/a",
    // where the next character is 'm'. It follows that a source is to be given without a trailing
    // slash.
    if (!is_sep(path[n])) continue;
    const char *target = text_at(value);
    // A target starting with '-' exempts the folder from copying and also ends the search through
    // later entries.
    if (!target || target[0] == '-') return;
    std::string copy = std::string(target) + (path + n);
    // The length is tested before the copy, so no file is made whose name could not be handed
    // back. "/net/tex/a.tfm" with target "/var/c" becomes "/var/c/a.tfm".
    if (copy.size() + 1 <= size && Copy_File(path, copy.c_str()))
      memcpy(path, copy.c_str(), copy.size() + 1);
    else
      message("WARNING: the file will not be cached: ", path);
    return;
  }
}

}  // namespace fdl
