// Placeholder until the configuration layer lands.
#include <stdio.h>
#include <stdlib.h>

#include "findel.h"
#include "shared.h"

// Serves configuration lookups without any stored settings: values come back null, variables come
// from the process environment, and file names from two fixed slots.
extern "C" const char *KRVValue(const char *, const char *) { return nullptr; }
extern "C" int KRVSetValue(const char *, const char *, const char *) { return 0; }
extern "C" const char *KRVVar(const char *name) { return name ? getenv(name) : nullptr; }
extern "C" const char *KRVINIFile(int which) {
  return which == 0 ? fdl::INIFile : which == 1 ? fdl::Tilvex_INI : nullptr;
}
// The result sits in one static buffer, overwritten by the next successful call.
extern "C" const char *GetSystemFolder(int folder) {
  static char buf[4096];
  const char *home = getenv("HOME");
  if (folder != 26 || !home) return "";
  snprintf(buf, sizeof buf, "%s/Library", home);
  return buf;
}
