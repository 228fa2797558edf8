// The user's settings file under libFuzzer: the input is its text. Every
// variable it defines (up to eight) is expanded, and the expansion read as
// a search path of brace groups, in a private shared block.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_block.h"

using namespace fdl;

namespace {

std::string Dir;

// The names before '=' of up to eight lines.
std::vector<std::string> keys_of(const uint8_t *data, size_t size) {
  std::vector<std::string> keys;
  size_t start = 0;
  for (size_t i = 0; i <= size && keys.size() < 8; i++) {
    if (i < size && data[i] != '\n') continue;
    const char *line = (const char *)data + start;
    const char *eq = (const char *)memchr(line, '=', i - start);
    if (eq && eq > line && eq - line < 64) keys.emplace_back(line, (size_t)(eq - line));
    start = i + 1;
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (Dir.empty()) {
    Dir = fuzz_private_block("config", "APPDATA");  // the user's file below our folder
    // An empty common file: the input's values are the only ones.
    std::string common = Dir + "/common.ini";
    fuzz_put(common, nullptr, 0);
    WaitForSingleObject(Lock);
    hw(HW_INIFILE) = (uint32_t)stradd(common.c_str());
    hw(HW_INIT_USED) = hw(HW_USED);
    ReleaseMutex(Lock);
  }
  const char *user = KRVINIFile(1);
  if (!user) abort();
  fuzz_put(user, data, size);
  WaitForSingleObject(Lock);
  KRVReset();
  ReleaseMutex(Lock);
  for (const std::string &key : keys_of(data, size)) {
    std::string expanded;
    WaitForSingleObject(Lock);
    var_expand(("$" + key).c_str(), &expanded, nullptr);
    ReleaseMutex(Lock);
    free(expand_braces(expanded.c_str()));
  }
  return 0;
}
