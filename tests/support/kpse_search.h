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

#include "run_command.h"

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
    path = run_command("kpsewhich " + shell_quote(std::string(name) + "." + suffix), false).out;
    path = path.substr(0, path.find('\n'));
  }
  if (!path.empty() && access(path.c_str(), R_OK) != 0) path.clear();
  it = found.emplace(key, path).first;
  return it->second.empty() ? nullptr : it->second.c_str();
}

#endif
