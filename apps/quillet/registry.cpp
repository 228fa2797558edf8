// Registry settings in the text form of registry export files.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "findel.h"
#include "quillet.h"

namespace {

// Turns the text of a registry export into registry calls. Apply_Registry_Keys cuts the text into
// lines and checks the heading; after that a line starting with "[" goes to open_key and other
// lines with "=" go to set_value. The key handle and its open flag live in Apply_Registry_Keys and
// are passed along, so a value lands in the key of the latest section line. One key is open at a
// time, and the last is closed at the end.
struct Root {
  const char *name;
  HKEY handle;
};
// clang-format off
const Root kRoots[] = {{"HKEY_CLASSES_ROOT", 0x80000000u},  {"HKEY_CURRENT_USER", 0x80000001u},
                       {"HKEY_LOCAL_MACHINE", 0x80000002u}, {"HKEY_USERS", 0x80000003u},
                       {"HKEY_CURRENT_CONFIG", 0x80000005u}};
// clang-format on

const int kMaxText = 4096;  // what a download in memory holds

void open_key(const std::string &line, HKEY *key, bool *open) {
  // The earlier key is closed before the new line is parsed. After a bad section the flag stays
  // false, so its values are skipped instead of landing in the previous key.
  if (*open) RegCloseKey(*key);
  *open = false;
  size_t slash = line.find('\\');
  std::string keytext;
  if (slash != std::string::npos) {
    // For "[HKEY_USERS\Demo]" the slash is at 11 and the bracket at 16: the root is the 10
    // characters from 1, the key the 16 - 11 - 1 = 4 characters from 12.
    std::string root = line.substr(1, slash - 1);
    size_t close = line.find(']', slash);
    keytext = line.substr(slash + 1, close == std::string::npos ? std::string::npos : close - slash - 1);
    const Root *found = nullptr;
    for (const Root &r : kRoots)
      if (strcasecmp(r.name, root.c_str()) == 0) found = &r;
    if (!found) {
      KRVMessage("ERROR: Unsupported HKEY Root ", root.c_str(), 5);
    } else if (RegCreateKeyA(found->handle, keytext.c_str(), key) != 0) {
      KRVMessage("ERROR: Can't open create RegKey ", keytext.c_str(), 5);
    } else {
      *open = true;
    }
  }
  if (!*open) KRVMessage("ERROR: Not opened key ", keytext.c_str(), 5);
}

void set_value(HKEY key, const std::string &line, size_t eq) {
  std::string name = line.substr(0, eq);
  const char *pname = nullptr;
  if (line[0] == '"' && eq >= 2 && line[eq - 1] == '"')
    name = line.substr(1, eq - 2);
  // A null name selects the key's default value, which the text writes as @.
  if (name != "@") pname = name.c_str();
  std::string value = line.substr(eq + 1);
  if (!value.empty() && value[0] == '"') {
    size_t end = value.find('"', 1);
    std::string text = value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    RegSetValueExA(key, pname, 0, 1, (const unsigned char *)text.c_str(), (uint32_t)text.size());
  } else if (!value.empty() && ((value[0] >= '0' && value[0] <= '9') || value[0] == '-')) {
    // The emulation keeps text: the number goes in as its decimal form.
    char number[16];
    snprintf(number, sizeof number, "%d", (int32_t)strtol(value.c_str(), nullptr, 10));
    RegSetValueExA(key, pname, 0, 4, (const unsigned char *)number, (uint32_t)strlen(number));
  }
}

}  // namespace

int Apply_Registry_Keys(const char *text, int length) {
  if (!text || length < 0) return 0;
  std::string all(text, (size_t)(length < kMaxText ? length : kMaxText));
  all.resize(strlen(all.c_str()));  // the text ends at a zero byte
  HKEY key = 0;
  bool open = false, first = true;
  size_t at = 0;
  // Testing first lets an empty text in once, so that it fails the heading check and returns 0.
  while (at < all.size() || first) {
    size_t end = all.find_first_of("\r\n", at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    at = end;
    if (at < all.size()) {
      // CR LF counts as one line end; otherwise each pair would add an empty line.
      if (all[at] == '\r' && at + 1 < all.size() && all[at + 1] == '\n') at++;
      at++;
    }
    KRVMessage("INFO: AppLine ", line.c_str(), 2);
    if (first) {
      first = false;
      if (line.compare(0, 23, "Windows Registry Editor") != 0) return 0;
      continue;
    }
    size_t eq = line.find('=');
    if (!line.empty() && line[0] == '[')
      open_key(line, &key, &open);
    else if (open && eq != std::string::npos)
      set_value(key, line, eq);
    else
      KRVMessage("WARNING: Skipped Line ", line.c_str(), 4);
  }
  if (open) RegCloseKey(key);
  return 1;
}
