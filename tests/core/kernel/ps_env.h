// A whole interpreter for the kernel tests: PS_Init with the system's
// start-up code, messages captured, PostScript run from texts.
//
// The start-up code is found under the file type "VM". These tests answer
// that search themselves (this binary's own KRVSearch stands in front of
// the library's), from data/vm and from names a test adds, so they do not
// depend on the settings of the search library.
#ifndef PS_ENV_H
#define PS_ENV_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "exec.h"
#include "kernel_env.h"

namespace psenv {

inline std::map<std::string, std::string> &vm_files() {
  static std::map<std::string, std::string> files;
  return files;
}

using kenv::messages;
using kenv::posted;

// The lines printed through the print line, without their ": " marker.
inline std::string printed() {
  std::string out;
  for (const std::string &m : messages())
    if (m.compare(0, 2, ": ") == 0) out += m.substr(2) + "\n";
  if (!out.empty()) out.pop_back();
  return out;
}

inline int start(XPS_Module_Struct *modules = nullptr, int separate = 0) {
  SetMessageFunction(kenv::capture);
  return PS_Init("Test", modules, separate);
}

// Runs a text; its code. What it printed is flushed.
inline int run(const std::string &text) {
  messages().clear();
  int code = PS_exec_String(text.c_str());
  PS_flush();
  return code;
}

}  // namespace psenv

extern "C" const char *KRVSearch(const char *type, const char *name) {
  static std::string found;
  if (std::string(type) != "VM") return nullptr;
  auto it = psenv::vm_files().find(name);
  if (it != psenv::vm_files().end()) {
    found = it->second;
    return found.empty() ? nullptr : found.c_str();
  }
  for (const char *suffix : {"", ".ps"}) {
    found = std::string(TILVEX_SOURCE_DIR) + "/data/vm/" + name + suffix;
    if (access(found.c_str(), R_OK) == 0) return found.c_str();
  }
  return nullptr;
}

#endif
