// The start-up code in the source tree, for tests that answer the search
// library's "VM" lookups themselves.
#ifndef TESTS_SUPPORT_VM_SEARCH_H
#define TESTS_SUPPORT_VM_SEARCH_H

#include <unistd.h>

#include <string>

// data/vm/<name>, or with ".ps" added; null when neither is there.
inline const char *find_vm_file(const char *name) {
  static std::string found;
  for (const char *suffix : {"", ".ps"}) {
    found = std::string(TILVEX_SOURCE_DIR) + "/data/vm/" + name + suffix;
    if (access(found.c_str(), R_OK) == 0) return found.c_str();
  }
  return nullptr;
}

#endif
