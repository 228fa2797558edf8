// libFuzzer target for the scan of a .bib file's own text: the parser's
// text it makes (no '%', no NUL), the offsets it maps back, and the values
// and keys it takes from the original by offset.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bib_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string src(reinterpret_cast<const char *>(data), size);
  Bib_Source s;
  bib_scan_source(src, &s);
  if (s.text.size() != src.size() + s.added_at.size()) abort();
  size_t added = 0;
  for (size_t t = 0; t < s.text.size(); t++) {
    if (added < s.added_at.size() && s.added_at[added] == t) {
      if (s.text[t] != ',' && s.text[t] != '}' && s.text[t] != ')') abort();
      added++;
      continue;
    }
    size_t at = bib_source_offset(s, t);
    if (at != t - added) abort();
    // The parser never sees '%' or NUL; comments are blanks to it, and
    // an '@' is there only where an entry starts.
    char c = s.text[t];
    if (c == '%' || c == 0) abort();
    if (c != src[at] && c != '_' && c != ' ' && !(c == s.percent && src[at] == '%') &&
        !(c == s.at_sign && src[at] == '@'))
      abort();
    if (c == '@') {
      size_t name = t + 1;
      while (name < s.text.size() && strchr(" \t\n\r\f\v", s.text[name])) name++;
      size_t end = name;
      while (end < s.text.size() && !strchr(" \t\n\r\f\v{}()\",=#%@", s.text[end])) end++;
      while (end < s.text.size() && strchr(" \t\n\r\f\v", s.text[end])) end++;
      if (end == name || end >= s.text.size() || (s.text[end] != '{' && s.text[end] != '(')) abort();
    }
  }
  for (const auto &k : s.keys)
    if (k.first + k.second.size() > s.text.size()) abort();
  // Values and keys asked for at every offset, with texts cut from the input.
  for (size_t off = 0; off <= s.text.size() && off < 64; off++) {
    std::string text = src.substr(off % (size > 0 ? size : 1), 16);
    text = std::string(text.c_str());
    size_t len = 0;
    const char *v = bib_source_value(s, text.c_str(), (int)off, &len);
    if (v != text.c_str() && (v < src.data() || v + len > src.data() + src.size())) abort();
    bib_source_key(s, text.c_str(), (int)off);
    if (const std::string *k = bib_written_key(s, (int)off))
      if (k->empty()) abort();
  }
  return 0;
}
