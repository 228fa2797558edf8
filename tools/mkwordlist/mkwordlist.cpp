// Writes a word list in the editor's word-list layout: for each length L the
// words of exactly L bytes (Latin-1), sorted as memcmp sorts them, each
// followed by a line feed; and a PostScript dictionary with the block
// offsets (FileIndex), the record gap and the alphabet (CharSet).
//   mkwordlist WORDS OUT.dic OUT.ps
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// UTF-8 to Latin-1; false for a character beyond it or a broken sequence.
bool latin1(const std::string &in, std::string &out) {
  out.clear();
  for (size_t i = 0; i < in.size(); i++) {
    unsigned char c = (unsigned char)in[i];
    if (c < 0x80) {
      out += (char)c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < in.size() && c <= 0xC3) {
      unsigned char d = (unsigned char)in[++i];
      if ((d & 0xC0) != 0x80) return false;
      out += (char)(((c & 0x1F) << 6) | (d & 0x3F));
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: mkwordlist WORDS OUT.dic OUT.ps\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "mkwordlist: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::set<std::string>> blocks;
  std::string line, word;
  bool letters[256] = {false};
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || !latin1(line, word) || word.size() > 127) continue;
    if (word.find_first_of(" \n\t") != std::string::npos) continue;
    if (blocks.size() <= word.size()) blocks.resize(word.size() + 1);
    blocks[word.size()].insert(word);
    for (unsigned char c : word) letters[c] = true;
  }
  FILE *dic = fopen(argv[2], "wb");
  FILE *ps = fopen(argv[3], "wb");
  if (!dic || !ps) {
    fprintf(stderr, "mkwordlist: cannot write the outputs\n");
    return 1;
  }
  long offset = 0;
  std::vector<long> index{0};
  for (size_t L = 1; L < blocks.size(); L++) {
    for (const std::string &w : blocks[L]) {  // std::set orders as memcmp does
      fwrite(w.data(), 1, w.size(), dic);
      fputc('\n', dic);
      offset += (long)w.size() + 1;
    }
    index.push_back(offset);
  }
  fprintf(ps, "%% Word list made from %s by mkwordlist.\n3 dict dup begin\n  /WordGap 1 def\n  /FileIndex [", argv[1]);
  for (size_t i = 0; i < index.size(); i++) fprintf(ps, "%s%ld", i % 10 ? " " : "\n    ", index[i]);
  fprintf(ps, "\n  ] def\n  /CharSet <");
  for (int c = 0; c < 256; c++) fprintf(ps, "%s%02x", c % 32 ? "" : "\n    ", letters[c] ? 1 : 0);
  fprintf(ps, "\n  > def\nend\n");
  int bad = ferror(dic) || ferror(ps);
  bad |= fclose(dic) != 0;
  bad |= fclose(ps) != 0;
  if (bad) {
    fprintf(stderr, "mkwordlist: write failed\n");
    return 1;
  }
  return 0;
}
