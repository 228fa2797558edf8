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

// The folders (with a final '/') and the one file an entry may read.
struct Scope {
  std::vector<std::string> folders;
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

void add_folder(Scope *s, const char *path) {
  std::string r = real(path);
  // The root folder would open everything.
  if (r.empty() || r == "/") return;
  if (r.back() != '/') r += '/';
  s->folders.push_back(r);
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
  add_folder(&s, answers[0].c_str());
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

bool allowed(const Scope &s, const std::string &r) {
  if (r.empty()) return false;
  if (!s.file.empty() && r == s.file) return true;
  for (const std::string &f : s.folders)
    if (r.compare(0, f.size(), f) == 0 || r + "/" == f) return true;
  return false;
}

}  // namespace

// Defined only by the page process's test build (pagerun_open), which shows
// the process's own walls holding with this state off; no program has it.
extern "C" const int PS_RestrictedStateOff __attribute__((weak));

namespace {

bool on() { return !Scopes.empty() && !&PS_RestrictedStateOff; }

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

void PS_ReadFolders(const char *document_folder, std::vector<std::string> *out) {
  *out = make_scope(document_folder, nullptr).folders;
}

int PS_ReadAllowed(const char *path) {
  if (!on()) return 1;
  if (!path || !*path) return 0;
  // Judged as the file kinds will open it: backslashes are separators.
  std::string p = path;
  for (char &c : p)
    if (c == '\\') c = '/';
  std::string r = real(p.c_str());
  if (r.empty()) {
    // A missing file: its folder decides, so that it is reported missing.
    size_t slash = p.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    r = real(folder.c_str());
    if (r.empty()) return 0;
    if (r.back() != '/') r += '/';
  }
  return allowed(Scopes.back(), r);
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
