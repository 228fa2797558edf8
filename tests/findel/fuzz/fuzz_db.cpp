// The file databases under libFuzzer: the input holds an ls-R file, an
// aliases file and an aliases.ini file (two little-endian 16-bit lengths
// first, the rest is the .ini). Each is loaded into tables of a private
// shared block, which then answer look-ups of names taken from the input;
// the block's arena is wound back after every input.
#include <semaphore.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_block.h"
#include "search.h"

using namespace fdl;

namespace {

std::string Dir;

// Up to eight words of the input (its lines' first words) to look up.
std::vector<std::string> names_of(const uint8_t *data, size_t size) {
  std::vector<std::string> names;
  std::string word;
  for (size_t i = 0; i <= size && names.size() < 8; i++) {
    char c = i < size ? (char)data[i] : '\n';
    if (c == '\n' || c == ' ' || c == '=' || c == ':' || c == 0) {
      if (!word.empty()) names.push_back(word);
      word.clear();
    } else if (word.size() < 200) {
      word += c;
    }
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // No root of the installation's own: the arena holds only the inputs.
  if (Dir.empty()) Dir = fuzz_private_block("db", "TEXMF");
  if (size < 4) return 0;
  size_t a = data[0] | (size_t)data[1] << 8, b = data[2] | (size_t)data[3] << 8;
  data += 4;
  size -= 4;
  if (a > size) a = size;
  if (b > size - a) b = size - a;
  std::string lsr = Dir + "/ls-R", aliases = Dir + "/aliases", ini = Dir + "/aliases.ini";
  fuzz_put(lsr, data, a);
  fuzz_put(aliases, data + a, b);
  fuzz_put(ini, data + a + b, size - a - b);

  uint32_t used = hw(HW_USED), dirs = hw(HW_DBDIRS), db = hw(HW_FILEDB), al = hw(HW_ALIASES);
  uint32_t table = hash_create(997), alias_table = hash_create(101);
  if (table && alias_table) {
    db_build(table, lsr.c_str());
    alias_build(alias_table, aliases.c_str());
    alias_ini_build(alias_table, ini.c_str());
    hw(HW_FILEDB) = table;
    hw(HW_ALIASES) = alias_table;
    char found[4096];
    for (const std::string &name : names_of(data, size)) {
      for (const char *element : {Dir.c_str(), "//", ":x:/tex//", "/usr/share/texlive//"})
        db_search(name.c_str(), element, found, sizeof found);
      match(name.c_str(), (Dir + "//").c_str());
    }
  }
  hw(HW_FILEDB) = db;
  hw(HW_ALIASES) = al;
  hw(HW_DBDIRS) = dirs;
  hw(HW_USED) = used;
  return 0;
}
