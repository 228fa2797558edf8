// Shared helpers of the organizer's tests: word index files built from
// tables, a private documentation folder found through the search library,
// and the organizer's messages captured as lines.
#pragma once

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "docarium.h"
#include "file_text.h"
#include "findel.h"
#include "xrt.h"

namespace dc {

// Postings data in pair form: {file, page} entries.
inline std::string pairs(const std::vector<std::pair<int, int>> &entries) {
  std::string d;
  for (auto &e : entries)
    d += {(char)(e.first >> 8), (char)e.first, (char)(e.second >> 8), (char)e.second};
  return d;
}

// Postings data in run form: a file's mark (0x8000 | file) then its pages.
inline std::string runs(const std::vector<int> &values) {
  std::string d;
  for (int v : values) d += {(char)(v >> 8), (char)v};
  return d;
}
inline int mark(int file) { return 0x8000 | file; }

inline void put_be(std::string &s, size_t at, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; i--, v >>= 8) s[at + (size_t)i] = (char)(v & 0xff);
}

// A word index: names of files 1..N and words with their postings data.
inline std::string wx_index(const std::vector<std::string> &files,
                            const std::map<std::string, std::string> &words) {
  size_t lo = 255, hi = 1;
  for (auto &w : words) {
    lo = std::min(lo, w.first.size());
    hi = std::max(hi, w.first.size());
  }
  if (words.empty()) lo = hi = 1;
  std::string s = "WX";
  s += (char)lo;
  s += (char)hi;
  size_t super = s.size();
  s.resize(s.size() + 4 * (hi - lo + 2));
  size_t count = s.size();
  s.resize(s.size() + 2 + 3 * (files.size() + 1));
  put_be(s, count, (uint32_t)files.size(), 2);
  for (size_t k = 0; k <= files.size(); k++) {
    put_be(s, count + 2 + 3 * k, (uint32_t)s.size(), 3);
    if (k < files.size()) s += files[k];
  }
  std::vector<std::pair<size_t, std::string>> patch;  // record offset, word
  for (size_t len = lo; len <= hi + 1; len++) {
    put_be(s, super + 4 * (len - lo), (uint32_t)s.size(), 4);
    if (len > hi) break;
    for (auto &w : words) {  // std::map orders bytewise, as the reader needs
      if (w.first.size() != len) continue;
      patch.push_back({s.size(), w.first});
      s += w.first + std::string(5, '\0');
    }
  }
  for (auto &p : patch) {
    put_be(s, p.first + p.second.size(), (uint32_t)s.size(), 4);
    const std::string &data = words.at(p.second);
    s += (char)p.second.size();
    s += "...";
    put_be(s, s.size() - 3, (uint32_t)data.size(), 3);
    s += p.second + data;
  }
  return s;
}

inline std::string home() { return getenv("HOME"); }

inline void mkdirs(const std::string &path) {
  std::string p = path;
  MkDirs_R(&p[0]);
}

// Writes the file, making its folders.
inline void put(const std::string &path, const std::string &text) {
  mkdirs(path.substr(0, path.rfind('/')));
  std::string tmp = path + ".new";
  write_file(tmp, text);
  rename(tmp.c_str(), path.c_str());
}

// The documentation folder of the tests, below the test's HOME.
inline std::string docs() { return home() + "/docs"; }
inline std::string user_dir() { return home() + "/Library/Kwrohz IzE"; }

// Settings for the search library: documents under docs(), programs under
// HOME/bin, downloads below HOME/vartex/doc.
// A flat folder is searched without descending into subfolders.
inline void use_settings(bool flat = false) {
  // TEXMF and TEXDIR away from the build's generated organizer data.
  put(user_dir() + "/TEXMF.INI", "[common]\nVARTEX=" + home() + "/vartex\nTEXMF=" + home() +
                                     "/texmf\nTEXDIR=" + home() + "/texmf\n[KRV]\n"
                                                                  "TeX system documentation=" +
                                     docs() + (flat ? "" : "//") +
                                     "\nProgram=" + home() + "/bin\n");
  KRVReset();
}

// The organizer's own settings file, found as "Docarium.INI" in the user's folder.
inline void docarium_ini(const std::string &text) { put(user_dir() + "/docarium.ini", text); }

// Messages of the organizer, as "text" + "detail" lines.
inline std::vector<std::string> &lines() {
  static std::vector<std::string> l;
  return l;
}
inline int capture(const char *text, const char *detail) {
  lines().push_back(std::string(text ? text : "") + (detail ? detail : ""));
  return 1;
}
inline bool said(const std::string &part) {
  for (auto &l : lines())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// A clean organizer: nothing loaded, headless shell, messages captured.
inline void reset() {
  Docarium_Reset();
  Docarium_ResetHeadless();
  Docarium_SetShell(nullptr);
  SetMessageFunction(capture);
  lines().clear();
}

}  // namespace dc
