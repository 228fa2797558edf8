// A stand-in for the search library's KRVSearch in fuzz targets and
// benchmarks: start-up code and prologs from the tree's data/vm, TeX fonts
// and metrics through kpsewhich ("type1" as a PFB), each answer kept.
#ifndef KPSE_SEARCH_H
#define KPSE_SEARCH_H

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>

inline const char *kpse_search(const char *type, const char *name, const char *source_dir) {
  static std::map<std::string, std::string> found;
  std::string key = std::string(type) + ":" + name;
  auto it = found.find(key);
  if (it != found.end()) return it->second.empty() ? nullptr : it->second.c_str();
  std::string path;
  if (strcmp(type, "VM") == 0) {
    path = std::string(source_dir) + "/data/vm/" + name + ".ps";
  } else {
    std::string suffix = strcmp(type, "type1") == 0 ? "pfb" : type;
    std::string command = "kpsewhich '" + std::string(name) + "." + suffix + "' 2>/dev/null";
    if (FILE *p = popen(command.c_str(), "r")) {
      char line[4096];
      if (fgets(line, sizeof line, p)) path = line;
      pclose(p);
    }
    while (!path.empty() && path.back() == '\n') path.pop_back();
  }
  if (!path.empty() && access(path.c_str(), R_OK) != 0) path.clear();
  it = found.emplace(key, path).first;
  return it->second.empty() ? nullptr : it->second.c_str();
}

#endif
