// The word index reader, the word list and the keyword-file reader over
// arbitrary files. Input: two bytes (little-endian) giving the index part's
// length, the index file, then the keyword file's text.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "docarium.h"
#include "findel.h"
#include "xrt.h"

#include "runtime_stubs.h"

// No search finds anything.
extern "C" const char *KRVSearch(const char *, const char *) { return nullptr; }
// These are defined here, so this target must not also link a unit that defines them.
Doc_Struct Doc[DOC_ROWS];
int32_t Documents;
int Trace;

// The rename swaps in a whole new file with its own inode on each input. If the side file can't be
// opened, the previous input's file stays in place.
static void put(const std::string &path, const uint8_t *data, size_t size) {
  std::string tmp = path + ".new";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return;
  fwrite(data, 1, size, f);
  fclose(f);
  rename(tmp.c_str(), path.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/fuzz-docarium-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  if (size < 2) return 0;
  // Bytes 03 01 give 0x0103, an index part of 259 bytes. A length beyond the remaining input is
  // cut to it, which leaves the keyword file empty.
  size_t split = data[0] | (size_t)data[1] << 8;
  data += 2;
  size -= 2;
  if (split > size) split = size;
  std::string index = dir + "/command.Index", ddf = dir + "/keys.ddf";
  put(index, data, split);
  put(ddf, data + split, size - split);

  if (open_index(index.c_str())) {
    std::vector<std::string> words = {"\\x", "word", "a", "{env}"};
    WordList list;
    WordList_Init(&list, 12);
    if (WordList_Fill_WordIndex(&list)) {
      for (size_t i = 0; i < list.Words.size() && i < 16; i++) words.push_back(list.Words[i]);
      WordList_Search(&list, "w", 0);
      WordList_Search(&list, "\\x", 1);
    }
    // Up to 16 words from the index itself join the four fixed ones, so look-ups can hit whatever
    // the input holds.
    for (const std::string &w : words) {
      std::vector<std::string> out;
      if (uint32_t at = find_word(w.c_str())) show_references(at, w.c_str(), &out);
    }
    for (uint32_t k = 0; k <= WXFiles + 1 && k < 8; k++) GetFileName(k);
    close_index();
  }
  // Runs even when the index was refused, so keyword text is exercised by every input of two bytes
  // or more.
  Load_DDF_Index(ddf.c_str(), 0);
  Find_Keyword("word");
  Reset_Keywords();
  VMReset();
  return 0;
}
