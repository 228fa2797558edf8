// Whole-file reads and writes for tests: fixtures in, results out.
#pragma once

#include <stdio.h>

#include <string>

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::string &path) {
  std::string data;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return data;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  fclose(f);
  return data;
}

// Replaces the file with the bytes; false when it cannot be written.
inline bool write_file(const std::string &path, const std::string &data) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}
