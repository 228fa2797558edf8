// The entry-type settings file read whole, however long its items are.
#include <string.h>

#include <vector>

#include "findel.h"
#include "refloom_settings.h"

namespace {

const size_t kFirst = 16 * 1024, kMost = 4 * 1024 * 1024;

// Items of a NUL-separated list that ends with an empty item.
std::vector<std::string> split(const std::vector<char> &buf, int n) {
  std::vector<std::string> out;
  for (size_t at = 0; at < (size_t)n && buf[at];) {
    std::string item(&buf[at]);
    at += item.size() + 1;
    out.push_back(item);
  }
  return out;
}

// Reads with a buffer large enough that twice its size reads no more.
template <typename Read>
std::vector<std::string> read_list(Read read) {
  std::vector<char> buf(kFirst, 0);
  int n = read(buf.data(), (int)buf.size());
  while (buf.size() < kMost) {
    std::vector<char> big(buf.size() * 2, 0);
    int m = read(big.data(), (int)big.size());
    if (m == n) break;
    buf.swap(big);
    n = m;
  }
  return split(buf, n);
}

}  // namespace

std::string Ini_String(const std::string &file, const char *section, const char *key,
                       const char *def) {
  std::vector<char> buf(1024, 0);
  for (;;) {
    int n = GetPrivateProfileString(section, key, def, buf.data(), (int)buf.size(), file.c_str());
    if (n < (int)buf.size() - 1 || buf.size() >= kMost) return std::string(buf.data());
    buf.assign(buf.size() * 4, 0);
  }
}

std::vector<std::string> Ini_Section(const std::string &file, const char *section) {
  return read_list([&](char *buf, int size) {
    return GetPrivateProfileSection(section, buf, size, file.c_str());
  });
}

std::vector<std::string> Ini_Section_Names(const std::string &file) {
  return read_list([&](char *buf, int size) {
    return GetPrivateProfileSectionNames(buf, size, file.c_str());
  });
}
