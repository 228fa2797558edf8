// The names of the shared block and lock that the search library gives an
// installation: user id, a hash of the installation's TEXMF.INI path and the
// test suffix. For tests that plant or remove them.
#ifndef TESTS_SUPPORT_FDL_NAMES_H
#define TESTS_SUPPORT_FDL_NAMES_H

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

// kind is "mem" (the block) or "lock" (its lock); folder holds the
// installation's programs and TEXMF.INI.
// uid: whose names (this process's user by default).
inline std::string fdl_name(const char *kind, const std::string &folder, const std::string &suffix,
                            uid_t uid = getuid()) {
  char real[PATH_MAX];
  std::string ini = (realpath(folder.c_str(), real) ? std::string(real) : folder) + "/TEXMF.INI";
  uint32_t h = 2166136261u;
  for (unsigned char c : ini) h = (h ^ c) * 16777619u;
  char hex[9];
  snprintf(hex, sizeof hex, "%08x", (unsigned)h);
  return std::string("/tilvex-fdl-") + kind + "-" + std::to_string(uid) + "-" + hex + suffix;
}

#endif
