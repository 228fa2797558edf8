// A scan of a .bib file's own text around btparse: what stands outside the
// entries and where, the comments btparse would drop inside entries, and
// the few forms BibTeX reads but btparse refuses, put in a form it reads.
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "bib_internal.h"

static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Key characters that BibTeX takes and btparse does not.
static bool key_char_refused(char c) { return strchr("'=\"#()\\", c) != nullptr; }

static void add_outside(Bib_Source *s, const char *text, size_t len, const Bib_Outside &at) {
  while (len && is_space(*text)) text++, len--;
  while (len && is_space(text[len - 1])) len--;
  if (!len) return;
  if (!s->outside.empty()) {
    Bib_Outside &last = s->outside.back();
    if (last.comments == at.comments && last.macros == at.macros && last.entries == at.entries) {
      last.text.push_back('\n');
      last.text.append(text, len);
      return;
    }
  }
  Bib_Outside o = at;
  o.text.assign(text, len);
  s->outside.push_back(o);
}

static int line_of(const std::string &src, size_t at) {
  return 1 + (int)std::count(src.begin(), src.begin() + (std::ptrdiff_t)at, '\n');
}

namespace {
enum Kind { REGULAR, COMMENT, STRING, PREAMBLE };

struct Scan {
  const std::string &src;
  Bib_Source *out;
  std::vector<size_t> commas;  // original positions a ',' goes before
  std::vector<std::pair<size_t, std::string>> keys;  // original position, key as written

  // The key of a regular entry, from just after its opening delimiter.
  size_t key(size_t p, char close) {
    size_t n = src.size();
    while (p < n && is_space(src[p])) p++;
    size_t start = p;
    bool refused = false;
    while (p < n && !is_space(src[p]) && src[p] != ',' && src[p] != close && src[p] != '%' &&
           src[p] != '{') {
      refused |= key_char_refused(src[p]);
      p++;
    }
    if (p == start || (p < n && src[p] == '{')) return p;
    if (refused) keys.emplace_back(start, src.substr(start, p - start));
    size_t q = p;
    while (q < n && is_space(src[q])) q++;
    if (q < n && src[q] == close) commas.push_back(p);  // an entry without fields
    return p;
  }

  // The end of an entry whose body opens at `p`, read the way btparse reads
  // it; `macros` counts the definitions of a @STRING.
  size_t body(size_t p, Kind kind, int32_t *macros) {
    size_t n = src.size();
    char open = src[p], close = open == '{' ? '}' : ')';
    if (kind == COMMENT) {
      int depth = 0;
      for (; p < n; p++) {
        if (src[p] == open) depth++;
        if (src[p] == close && --depth == 0) return p + 1;
      }
      return n;
    }
    p++;
    if (kind == REGULAR) p = key(p, close);
    while (p < n) {
      char c = src[p];
      if (c == close) return p + 1;
      if (c == '{') {
        for (int depth = 0; p < n; p++) {
          if (src[p] == '{') depth++;
          if (src[p] == '}' && --depth == 0) break;
        }
      } else if (c == '"') {
        for (int depth = 0; ++p < n;) {
          if (src[p] == '{') depth++;
          if (src[p] == '}' && depth > 0) depth--;
          if (src[p] == '"' && depth == 0) break;
        }
      } else if (c == '%') {
        out->entry_comments.push_back(line_of(src, p));
        while (p < n && src[p] != '\n') p++;
        continue;
      } else if (c == '=' && kind == STRING) {
        ++*macros;
      }
      p++;
    }
    return n;
  }

  // The end of the entry whose '@' stands at `at`.
  size_t entry(size_t at, Bib_Outside *count) {
    size_t n = src.size(), p = at + 1;
    while (p < n && is_space(src[p])) p++;
    size_t name = p;
    while (p < n && !is_space(src[p]) && !strchr("{}()\",=#%@", src[p])) p++;
    size_t len = p - name;
    const char *nm = src.data() + name;
    Kind kind = len == 7 && !strncasecmp(nm, "comment", 7)    ? COMMENT
                : len == 6 && !strncasecmp(nm, "string", 6)   ? STRING
                : len == 8 && !strncasecmp(nm, "preamble", 8) ? PREAMBLE
                                                              : REGULAR;
    while (p < n && is_space(src[p])) p++;
    if (p >= n || (src[p] != '{' && src[p] != '(')) return p;
    int32_t macros = 0;
    p = body(p, kind, &macros);
    if (kind == COMMENT) count->comments++;
    if (kind == STRING) count->macros += macros;
    if (kind == REGULAR) count->entries++;
    return p;
  }
};
}  // namespace

void bib_scan_source(const std::string &src, Bib_Source *s) {
  s->original = &src;
  Scan scan{src, s, {}, {}};
  Bib_Outside count{"", 0, 0, 0};
  size_t start = 0, p = 0, n = src.size();
  while (p < n) {
    if (src[p] == '%') {  // a comment line, even when it holds an '@'
      while (p < n && src[p] != '\n') p++;
    } else if (src[p] == '@') {
      add_outside(s, src.data() + start, p - start, count);
      p = start = scan.entry(p, &count);
    } else {
      p++;
    }
  }
  add_outside(s, src.data() + start, n - start, count);

  // The parser's text: refused key characters replaced in place, commas
  // added after the keys of entries without fields.
  s->text.clear();
  s->text.reserve(n + scan.commas.size());
  s->comma_at.clear();
  size_t from = 0;
  for (size_t at : scan.commas) {
    s->text.append(src, from, at - from);
    s->comma_at.push_back(s->text.size());
    s->text.push_back(',');
    from = at;
  }
  s->text.append(src, from, n - from);
  s->keys.clear();
  for (auto &k : scan.keys) {
    size_t at = k.first + (size_t)(std::upper_bound(scan.commas.begin(), scan.commas.end(), k.first) -
                                   scan.commas.begin());
    for (size_t i = 0; i < k.second.size(); i++)
      if (key_char_refused(s->text[at + i])) s->text[at + i] = '_';
    s->keys.emplace_back(at, k.second);
  }
}

size_t bib_source_offset(const Bib_Source &s, size_t parsed) {
  return parsed - (size_t)(std::lower_bound(s.comma_at.begin(), s.comma_at.end(), parsed) -
                           s.comma_at.begin());
}

const char *bib_source_key(const Bib_Source &s, const char *key, int offset) {
  size_t len = strlen(key);
  for (const auto &k : s.keys) {
    if (k.first + 3 < (size_t)offset || k.first > (size_t)offset + 3) continue;
    if (k.second.size() == len && !strncmp(s.text.data() + k.first, key, len))
      return k.second.c_str();
  }
  return key;
}

const char *bib_source_value(const Bib_Source &s, const char *text, int offset, size_t *len) {
  *len = strlen(text);
  if (offset <= 0 || !memchr(text, ' ', *len)) return text;
  const std::string &src = *s.original;
  size_t at = bib_source_offset(s, (size_t)offset);
  if (at == 0 || at >= src.size()) return text;
  char open = src[at - 1];
  if (open != '{' && open != '"') return text;
  size_t j = at;
  // Runs of white space correspond as runs: the parser may make a CR LF
  // one blank.
  for (const char *t = text; *t;) {
    if (j >= src.size()) return text;
    if (*t == ' ' || is_space(src[j])) {
      if (*t != ' ' || !is_space(src[j])) return text;
      while (*t == ' ') t++;
      while (j < src.size() && is_space(src[j])) j++;
    } else if (src[j++] != *t++) {
      return text;
    }
  }
  if (j >= src.size() || src[j] != (open == '{' ? '}' : '"')) return text;
  *len = j - at;
  return src.data() + at;
}

int32_t bib_outside_slot(const Comment_Struct *c, int32_t macros, int32_t entries) {
  if (!c->Raw) return 0;
  if (c->EntriesBefore > 0) return macros + std::min(c->EntriesBefore, entries);
  return std::min(c->MacrosBefore, macros);
}
