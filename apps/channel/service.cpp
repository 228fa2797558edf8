// Where a service's socket lies, and the program's service name and hook.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "command_channel.h"
#include "plat_shell.h"

std::string IPC_Service;
int (*Channel_Execute)(const char *line) = nullptr;
std::string Channel_Sender_Folder;

namespace {

// sun_path holds 107 bytes and the zero byte.
const size_t kSunPath = 107;

std::string fnv1a64_hex(const std::string &text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char out[17];
  snprintf(out, sizeof out, "%016llx", (unsigned long long)h);
  return out;
}

}  // namespace

std::string Channel_Short_Name(const std::string &name) { return "tilvex-" + fnv1a64_hex(name); }

std::string XService(const char *name) {
  std::string home = plat_home();
  std::string rest = strncmp(name, "/tmp/", 5) == 0 ? name + 5 : name;
  std::string direct = home + "/" + rest;
  if (!home.empty() && direct.size() <= kSunPath && plat_folder_is_ours(home.c_str()))
    return direct;
  // A home too deep for a socket, or one others may write to: a private
  // folder, under a name every program derives the same way.
  std::string leaf = Channel_Short_Name(direct);
  char dir[4096];
  if (plat_private_dir(dir, sizeof dir, leaf.size() + 1) != 0) return "";
  std::string path = std::string(dir) + "/" + leaf;
  return path.size() <= kSunPath ? path : "";
}
