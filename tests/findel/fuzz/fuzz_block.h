// What the search library's fuzz targets share: a private block of their
// own and files that its INI cache always sees as new.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "findel.h"
#include "shared.h"

// Written beside and renamed over.
inline void fuzz_put(const std::string &path, const uint8_t *data, size_t size) {
  std::string tmp = path + ".new";
  if (FILE *f = fopen(tmp.c_str(), "wb")) {
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    rename(tmp.c_str(), path.c_str());
  }
}

// A fresh folder, removed at the end, whose name `variable` takes before
// the library starts, and the library on a block that is this run's
// alone: nothing else will ask for it.
inline std::string fuzz_private_block(const char *name, const char *variable) {
  using namespace fdl;
  std::string tmpl = std::string("/tmp/fuzz-findel-") + name + "-XXXXXX";
  static std::string dir = mkdtemp(&tmpl[0]);
  atexit([] { std::filesystem::remove_all(dir); });
  std::string suffix = std::string("-fuzz") + name + "-" + std::to_string(getpid());
  setenv("TILVEX_FDL_SUFFIX", suffix.c_str(), 1);
  setenv(variable, dir.c_str(), 1);
  if (DllEntryPoint(nullptr, 1) != 1) abort();
  shm_unlink(SharedMemoryName());
  shm_unlink(LockName());
  return dir;
}
