// The restricted state, kept outside VM so that no restore, stop or error
// of the code it guards can change it, with the folders it may read.
#include "restrict.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "bracket.h"
#include "dict.h"
#include "exec.h"
#include "findel_config.h"
#include "findel_search.h"

namespace {

// The folders (with a final '/') an entry may read whole, the document's
// folder (read only below visible names) and the one file it may read.
struct Scope {
  std::vector<std::string> folders;
  std::string document;
  std::string file;
};

std::vector<Scope> Scopes;
std::vector<const PS_Dict_Struct *> Protected;
// Keys a document of a one-document process defined in globaldict.
std::unordered_set<int32_t> DocumentKeys;

// True when globaldict's entry for the key is the host's: one it made,
// or one that would hide systemdict's from the host's lookups by name.
bool host_key(int32_t key) {
  if (PS_known(PS_systemdict, key) >= 0) return true;
  return PS_known(PS_globaldict, key) >= 0 && !DocumentKeys.count(key);
}

const char *const kFontFolders[] = {"/usr/share/fonts", "/usr/share/texmf", "/usr/share/texlive",
                                    "/usr/share/texmf-dist"};

// The real path, or empty when it cannot be resolved.
std::string real(const char *path) {
  char resolved[PATH_MAX];
  if (!path || !*path || !realpath(path, resolved)) return "";
  return resolved;
}

// The folder's real path with a final '/'; empty for none and for the
// root folder, which would open everything.
std::string folder_path(const char *path) {
  std::string r = real(path);
  if (r.empty() || r == "/") return "";
  if (r.back() != '/') r += '/';
  return r;
}

void add_folder(Scope *s, const char *path) {
  std::string r = folder_path(path);
  if (!r.empty()) s->folders.push_back(r);
}

// Each element of a ';'-joined list of folders, without "!!" and the
// recursion marks.
void add_list(Scope *s, const char *list) {
  if (!list || *list == '[') return;  // an answer in brackets is an error report
  std::string all = list;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string e = all.substr(start, end - start);
    if (e.compare(0, 2, "!!") == 0) e.erase(0, 2);
    while (!e.empty() && e.back() == '/') e.pop_back();
    if (!e.empty()) add_folder(s, e.c_str());
    start = end + 1;
  }
}

// An answer of the search, copied at once (the next request reuses its
// buffer); null kept apart from empty.
struct Answer {
  bool null;
  std::string text;
  explicit Answer(const char *t) : null(!t), text(t ? t : "") {}
  const char *c_str() const { return null ? nullptr : text.c_str(); }
};

Scope make_scope(const char *document_folder, const char *import_file) {
  // The search's answers that name the folders are asked each time (the
  // settings or a font cache may change between two pages); resolving
  // their real paths anew took more than the rest of an export's page, so
  // the scope is kept while they, the document's folder and the file are
  // the same. A real path names a folder by its place, not through links.
  const Answer answers[] = {Answer(document_folder), Answer(import_file), Answer(KRVFind("?\?<$TEXMF>")),
                            Answer(KRVFind("?\?<$TEXFONTCACHES>")),  // PK fonts made for the user
                            Answer(KRVValue("common", "SELFAUTOPARENT")),
                            Answer(KRVValue("common", "TILVEXDATA"))};
  std::string key;
  for (const Answer &a : answers) {
    key += a.null ? '0' : '1';
    key += a.text;
    key += '\0';
  }
  static std::string kept_key;
  static Scope kept;
  if (!kept_key.empty() && key == kept_key) return kept;
  Scope s;
  s.document = folder_path(answers[0].c_str());
  s.file = real(answers[1].c_str());
  for (const char *f : kFontFolders) add_folder(&s, f);
  add_list(&s, answers[2].c_str());
  add_list(&s, answers[3].c_str());
  add_folder(&s, answers[4].c_str());
  add_folder(&s, answers[5].c_str());
  kept_key = key;
  kept = s;
  return s;
}

bool under(const std::string &r, const std::string &folder) {
  return !folder.empty() && (r.compare(0, folder.size(), folder) == 0 || r + "/" == folder);
}

// Below the document's folder only names no part of which is hidden: the
// folder may be the user's home, beside .ssh and the shell's history.
bool visible_below(const std::string &r, const std::string &folder) {
  if (!under(r, folder)) return false;
  for (size_t part = folder.size(); part < r.size(); part = r.find('/', part) + 1) {
    if (r[part] == '.') return false;
    if (r.find('/', part) == std::string::npos) break;
  }
  return true;
}

bool allowed(const Scope &s, const std::string &r) {
  if (r.empty()) return false;
  if (!s.file.empty() && r == s.file) return true;
  for (const std::string &f : s.folders)
    if (under(r, f)) return true;
  return visible_below(r, s.document);
}

}  // namespace

// 1 only in the page process's test build (pagerun_open), whose own
// definition replaces this one at its link, to show the process's walls
// holding with this state off. A definition, not a reference: no program
// asks the loader for it, so no library loaded first can set it.
extern "C" const int PS_RestrictedStateOff __attribute__((weak)) = 0;

namespace {

// Read from memory: the link decides the value, not the definition above.
bool on() { return !Scopes.empty() && !*(const volatile int *)&PS_RestrictedStateOff; }

}  // namespace

int32_t PS_RestrictedDepth;
int PS_OneDocumentProcess;

void PS_EnterRestricted(void) { PS_EnterRestrictedFor(nullptr, nullptr); }

void PS_EnterRestrictedFor(const char *document_folder, const char *import_file) {
  Scopes.push_back(make_scope(document_folder, import_file));
  PS_RestrictedDepth = on() ? (int32_t)Scopes.size() : 0;
  PS_UpdateStoreGuard();
}

int32_t PS_LeaveRestricted(void) {
  if (!Scopes.empty()) Scopes.pop_back();
  PS_RestrictedDepth = on() ? (int32_t)Scopes.size() : 0;
  PS_UpdateStoreGuard();
  return (int32_t)Scopes.size();
}

int PS_Restricted(void) { return on(); }

void PS_ReadFolders(std::vector<std::string> *out) { *out = make_scope(nullptr, nullptr).folders; }

void (*PS_ReadNoted)(const std::string &real_path) = nullptr;

int PS_ReadAllowed(const char *path) {
  if (!on() && !PS_ReadNoted) return 1;
  if (!path || !*path) return !on();
  // Judged as the file kinds will open it: backslashes are separators.
  std::string p = path;
  for (char &c : p)
    if (c == '\\') c = '/';
  std::string r = real(p.c_str());
  if (r.empty()) {
    // A missing file: its folder and its name decide, so that it is
    // reported missing where it could be read.
    size_t slash = p.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    r = real(folder.c_str());
    if (r.empty()) return !on();
    if (r.back() != '/') r += '/';
    r += p.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  if (PS_ReadNoted) PS_ReadNoted(r);
  return !on() || allowed(Scopes.back(), r);
}

int PS_GuardedDict(const PS_Dict_Struct *d) {
  if (!on() || !d) return 0;
  if (d == PS_systemdict || d == PS_errordict) return 1;
  // customdict may be globaldict itself: this comes first.
  if (d == PS_globaldict) return !(PS_OneDocumentProcess && PS_StoreGuard);
  for (const PS_Dict_Struct *p : Protected)
    if (p == d) return 1;
  return 0;
}

int PS_GuardedKey(const PS_Dict_Struct *d, int32_t key) {
  if (PS_GuardedDict(d)) return 1;
  if (on() && d && d == PS_globaldict) return host_key(key);
  return on() && d && d == PS_internaldict && PS_known(d, key) >= 0;
}

void PS_ForgetProtectedDicts(void) {
  Protected.clear();
  DocumentKeys.clear();
}

void PS_GlobalDictDefined(int32_t key) {
  if (PS_OneDocumentProcess && PS_StoreGuard) DocumentKeys.insert(key);
}

void PS_ProtectDict(const PS_Dict_Struct *d) {
  if (!d) return;
  for (const PS_Dict_Struct *p : Protected)
    if (p == d) return;
  Protected.push_back(d);
}
