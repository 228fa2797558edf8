// INI updates that packages carry, their undo from the vestiges, and the
// ls-R file databases. Text from a package is never a format: "%s" stands
// for the root, nothing else is interpreted. Targets stay below the root.
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "findel.h"
#include "setup.h"
#include "xrt.h"

std::string Format_Root_String(const std::string &fmt, const std::string &arg) {
  std::string out;
  for (size_t i = 0; i < fmt.size(); i++) {
    if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == 's') {
      out += arg;
      i++;
    } else if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      i++;
    } else {
      out += fmt[i];
    }
  }
  return out;
}

namespace {

const char kNone[] = "\n";  // no value can hold a line break: the key is absent
// In the vestiges a value that was there is kept behind "=", so that an
// empty value and a missing key stay apart.
const char kAbsent[] = "-";

std::string get(const char *section, const char *key, const char *def, const std::string &file) {
  std::vector<char> buffer(4096);
  GetPrivateProfileString(section, key, def, buffer.data(), (int)buffer.size(), file.c_str());
  return buffer.data();
}

std::vector<std::string> keys_of(const char *section, const std::string &file) {
  std::vector<char> buffer(256 * 1024);
  std::vector<std::string> keys;
  GetPrivateProfileString(section, nullptr, "", buffer.data(), (int)buffer.size(), file.c_str());
  for (const char *k = buffer.data(); *k; k += strlen(k) + 1) keys.push_back(k);
  return keys;
}

std::string slashed(std::string path) {
  for (char &c : path)
    if (c == '\\') c = '/';
  return path;
}

/* The part of path below the root when it names a file there that is
 * reached without links; "" otherwise. */
std::string below_root(const std::string &path) {
  std::string root = Dst;
  if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
      path[root.size()] != '/')
    return "";
  std::string rel = path.substr(root.size() + 1);
  if (!Safe_Relative_Path(rel.c_str()) || rel.find('\\') != std::string::npos) return "";
  std::string walk = root;
  for (size_t at = 0;;) {
    size_t slash = rel.find('/', at);
    walk += "/" + rel.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    struct stat st;
    if (lstat(walk.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return "";
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return rel;
}

struct Ini_Target {
  std::string path, section;
};

/* The targets of a description: MapUpdate, the root for "%s", ";" lists. */
std::vector<Ini_Target> targets_of(const std::string &description) {
  std::string mapped = Setup_INI ? get("MapUpdate", description.c_str(), description.c_str(), Setup_INI)
                                 : description;
  std::string list = Format_Root_String(mapped, Dst);
  std::vector<Ini_Target> out;
  for (size_t at = 0; at <= list.size();) {
    size_t semi = list.find(';', at);
    std::string one = list.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
    at = semi == std::string::npos ? list.size() + 1 : semi + 1;
    size_t comma = one.find(',');
    if (comma == std::string::npos) continue;
    Ini_Target t = {slashed(one.substr(0, comma)), one.substr(comma + 1)};
    if (below_root(t.path).empty()) {
      Log_Printf("ERROR: Supressed INI target outside the installation: %s[%s]\n", t.path.c_str(),
                 t.section.c_str());
      continue;
    }
    out.push_back(t);
  }
  return out;
}

std::string map_braces(const std::string &value) {
  std::string out;
  for (size_t i = 0; i < value.size(); i++) {
    size_t close = value[i] == '{' ? value.find('}', i) : std::string::npos;
    if (close == std::string::npos) {
      out += value[i];
      continue;
    }
    char dir[PATH_MAX];
    std::string inside = value.substr(i + 1, close - i - 1);
    // The mapping works on a file's folder: a stand-in file name is added.
    if (snprintf(dir, sizeof dir, "%s\\x", inside.c_str()) < (int)sizeof dir &&
        MapDirectory(dir, sizeof dir)) {
      dir[strlen(dir) - 2] = 0;
      out += dir;
    } else {
      out += inside;
    }
    i = close;
  }
  return out;
}

bool has_section(const std::string &file, const std::string &section) {
  std::vector<char> buffer(65536);
  GetPrivateProfileSectionNames(buffer.data(), (int)buffer.size(), file.c_str());
  for (const char *s = buffer.data(); *s; s += strlen(s) + 1)
    if (strcasecmp(s, section.c_str()) == 0) return true;
  return false;
}

int created_count;

void record_created(const Ini_Target &t) {
  if (!Vestiges) return;
  std::string what;
  if (access(t.path.c_str(), F_OK) != 0)
    what = "F|" + t.path;
  else if (!has_section(t.path, t.section))
    what = "S|" + t.section + "|" + t.path;
  else
    return;
  for (const std::string &k : keys_of("Created", Vestiges))
    if (get("Created", k.c_str(), "", Vestiges) == what) return;
  WritePrivateProfileString("Created", std::to_string(++created_count).c_str(), what.c_str(),
                            Vestiges);
}

/* Removes the header of section when it holds no keys. */
void drop_empty_section(const std::string &path, const std::string &section) {
  std::string rel = below_root(path);
  if (rel.empty() || !keys_of(section.c_str(), path).empty()) return;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return;
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  std::string header = "[" + section + "]";
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, next - at);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (strcasecmp(line.c_str(), header.c_str()) == 0) {
      size_t stop = next;  // blank lines and comments of an empty section go too
      while (stop < text.size() && text[stop] != '[') {
        size_t e = text.find('\n', stop);
        stop = e == std::string::npos ? text.size() : e + 1;
      }
      text.erase(at, stop - at);
      Setup_Output out;
      if (Setup_Output_Open(&out, Dst, rel.c_str())) {
        fwrite(text.data(), 1, text.size(), out.file);
        Setup_Output_Commit(&out);
      }
      return;
    }
    at = next;
  }
}

void drop_empty_file(const std::string &path) {
  std::string rel = below_root(path);
  if (rel.empty() || access(path.c_str(), F_OK) != 0) return;
  std::vector<char> buffer(65536);
  GetPrivateProfileSectionNames(buffer.data(), (int)buffer.size(), path.c_str());
  for (const char *s = buffer.data(); *s; s += strlen(s) + 1)
    if (!keys_of(s, path).empty()) return;
  Setup_Remove_Output(Dst, rel.c_str());
}

}  // namespace

void Realize_INI_Update(const char *file, const char *section) {
  std::string F = file;
  std::vector<std::string> groups = keys_of(section, F);
  int count = 0;
  for (const std::string &k : groups)
    if (!get(section, k.c_str(), "", F).empty()) count += (int)keys_of(k.c_str(), F).size();
  if (!count) return;
  created_count = Vestiges ? (int)keys_of("Created", Vestiges).size() : 0;
  for (const std::string &K : groups) {
    std::string D = get(section, K.c_str(), "", F);
    if (Vestiges) WritePrivateProfileString(section, K.c_str(), D.c_str(), Vestiges);
    if (D.empty()) continue;
    for (const Ini_Target &t : targets_of(D)) {
      for (const std::string &E : keys_of(K.c_str(), F)) {
        std::string V = get(K.c_str(), E.c_str(), "", F);
        if (K[0] == '^' && E[0] == '^') V = map_braces(V);
        const char *base = strrchr(t.path.c_str(), '/');
        if (strcasecmp(base ? base + 1 : t.path.c_str(), "atm.ini") == 0 &&
            strcasecmp(t.section.c_str(), "fonts") == 0)
          continue;
        std::string N = E[0] == '^' ? E.substr(1) : E;
        if (N.empty()) continue;
        if (Vestiges) {
          std::string old = get(t.section.c_str(), N.c_str(), kNone, t.path);
          WritePrivateProfileString(K.c_str(), N.c_str(), old == kNone ? kAbsent : ("=" + old).c_str(),
                                    Vestiges);
          if (!V.empty()) record_created(t);
        }
        if (V.empty())
          WritePrivateProfileString(t.section.c_str(), N.c_str(), nullptr, t.path.c_str());
        else
          WritePrivateProfileString(t.section.c_str(), N.c_str(), Format_Root_String(V, Dst).c_str(),
                                    t.path.c_str());
      }
    }
  }
}

void Undo_INI_Update(const char *vestiges) {
  std::string F = vestiges;
  for (const std::string &K : keys_of("Update", F)) {
    std::string D = get("Update", K.c_str(), "", F);
    if (D.empty()) continue;
    for (const Ini_Target &t : targets_of(D))
      for (const std::string &N : keys_of(K.c_str(), F)) {
        std::string old = get(K.c_str(), N.c_str(), "", F);
        // Old values go back as they were: they are not formats.
        WritePrivateProfileString(t.section.c_str(), N.c_str(),
                                  old[0] == '=' ? old.c_str() + 1 : nullptr,
                                  t.path.c_str());
      }
  }
  std::vector<std::string> created = keys_of("Created", F);
  for (auto k = created.rbegin(); k != created.rend(); ++k) {
    std::string what = get("Created", k->c_str(), "", F);
    if (what.compare(0, 2, "S|") == 0) {
      size_t bar = what.find('|', 2);
      if (bar != std::string::npos) drop_empty_section(what.substr(bar + 1), what.substr(2, bar - 2));
    } else if (what.compare(0, 2, "F|") == 0) {
      drop_empty_file(what.substr(2));
    }
  }
}

/* ---- ls-R ---- */

static const char kLsRHead[] = "% ls-R -- filename database for kpathsea; do not change this line.\n";

static void list_folder(const std::string &path, const std::string &name, std::string *out,
                        bool top) {
  DIR *d = opendir(path.c_str());
  if (!d) return;
  std::vector<std::string> entries, folders;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') entries.push_back(e->d_name);
  closedir(d);
  // The database lists itself, as a listing made after its creation does.
  if (top && std::find(entries.begin(), entries.end(), "ls-R") == entries.end())
    entries.push_back("ls-R");
  std::sort(entries.begin(), entries.end());
  *out += name + ":\n";
  for (const std::string &e : entries) {
    *out += e + "\n";
    struct stat st;
    if (lstat((path + "/" + e).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(e);
  }
  for (const std::string &f : folders) {
    *out += "\n";
    list_folder(path + "/" + f, name + "/" + f, out, false);
  }
}

int Write_LsR(const char *folder, const char *lsr_path) {
  std::string rel = below_root(lsr_path);
  Setup_Output out;
  if (rel.empty() || !Setup_Output_Open(&out, Dst, rel.c_str())) return 0;
  std::string text = std::string(kLsRHead) + "/dev/null\n\n";
  std::string listing;
  list_folder(folder, ".", &listing, true);
  text += listing;
  fwrite(text.data(), 1, text.size(), out.file);
  return Setup_Output_Commit(&out);
}

// Roots whose ls-R the run must make again are written down before their
// files change: a run that fails or is killed before the listing leaves
// the next run that work, also a run with nothing to install.
static const char kPending[] = "Update/ls-R.pending";
static int Taking_Pending;

void Setup_Note_Pending_Roots(void) {
  if (Taking_Pending || !Dst[0]) return;
  Setup_Output out;
  if (Setup_Output_Open(&out, Dst, kPending)) {
    for (int i = 0; i < Root_Cnt; i++) fprintf(out.file, "%s\n", Root_List[i]);
    if (Setup_Output_Commit(&out)) return;
  }
  Log_Printf("ERROR: can't write '%s/%s'\n", Dst, kPending);
}

void Setup_Take_Pending_Roots(void) {
  std::string path = std::string(Dst) + "/" + kPending;
  FILE *f = Dst[0] ? fopen(path.c_str(), "rb") : nullptr;
  if (!f) return;
  Taking_Pending = 1;
  char line[NAME_MAX + 2];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = 0;
    // Each line is one folder's name below the root, nothing more.
    if (strpbrk(line, "\\/") || !strcmp(line, ".") || !strcmp(line, "..")) continue;
    Log_Printf("An earlier run left the ls-R of '%s' to make\n", line);
    RememberRoot(line, 0);
  }
  Taking_Pending = 0;
  fclose(f);
}

// Every root the run changed gets its listing made again from what is on
// disk: the index's own lists may miss a file the archive holds.
static void rebuild(void) {
  Log_Printf("Update_Full_Finalization...\n");
  int failed = 0;
  for (int i = 0; i < Root_Cnt; i++) {
    std::string folder = std::string(Dst) + "/" + Root_List[i];
    std::string lsr = folder + "/ls-R";
    Log_Printf("Generating %s ...\n", lsr.c_str());
    // Files the database does not list are not found: a failure fails the run.
    if (!Write_LsR(folder.c_str(), lsr.c_str())) {
      Setup_Fail("can't write the ls-R file '%s'", lsr.c_str());
      failed++;
    }
  }
  if (!failed && Root_Cnt > 0) Setup_Remove_Output(Dst, kPending);
  Compute_Free_Space();
  Log_Printf("End of Installation, Free Disk space %g\n", Free);
}

void Setup_Windows_Environment(void) {
  Log_Printf("Setup_windows_Environment...\n");
  if (Out_of_texmf) Log_Printf("There are %d files out of main texmf tree.\n", Out_of_texmf);
  if (Was_Removed) Log_Printf("There was %d removed packages.\n", Was_Removed);
  rebuild();
}
