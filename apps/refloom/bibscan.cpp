// A scan of a .bib file's own text around btparse: what stands outside the
// entries and where, the comments btparse would drop inside entries, the
// few forms BibTeX reads but btparse refuses, put in a form it reads, and
// the bytes btparse must never be given (NUL, '%').
#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "bib_internal.h"

static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Key characters that BibTeX takes and btparse does not.
static bool key_char_refused(char c) { return c && strchr("'=\"#()\\", c) != nullptr; }

// The bytes btparse reads in the name of an entry's type.
static bool type_char(char c) {
  return (unsigned char)c >= 0x80 || isalnum((unsigned char)c) ||
         (c && strchr("!$&*+-./:;<>?@[]^_`|~", c));
}

// BibTeX ends a key at these; other control bytes belong to it.
static bool key_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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

namespace {
enum Kind { REGULAR,
            COMMENT,
            STRING,
            PREAMBLE };

struct Scan {
  const std::string &src;
  Bib_Source *out;
  // Bytes the parser's text gets before an original position: a ',' after
  // the key of an entry without fields, the closing delimiter of an entry
  // that another entry's line cuts short. In file order.
  std::vector<std::pair<size_t, char>> added;
  // Entries cut short: the '@' that starts each, the '@' that ends it.
  std::vector<size_t> unclosed_starts, unclosed_ends;
  std::vector<std::pair<size_t, std::string>> keys;     // original position, key as written
  std::vector<std::pair<size_t, std::string>> written;  // every key: original position, text
  std::vector<size_t> brace_keys;                       // original positions of '{' in keys
  std::vector<std::pair<size_t, size_t>> comments;      // '%' comments: original start, end
  std::vector<size_t> entry_comments;                   // starts of those inside entries
  std::vector<size_t> entry_starts;                     // the '@' of every entry
  // Fields past the parser's limit: from the ',' before the first of them
  // to the entry's closing delimiter; the entry's opening delimiter.
  std::vector<std::pair<size_t, size_t>> cuts;
  std::vector<size_t> cut_entries;

  // An '@' that begins its line (after blanks) inside an entry's fields
  // starts the next entry, as BibTeX goes on after an entry it could not
  // read to its end: the one before ends there.
  bool cuts_entry(size_t p) const {
    if (src[p] != '@') return false;
    while (p > 0 && (src[p - 1] == ' ' || src[p - 1] == '\t')) p--;
    return p == 0 || src[p - 1] == '\n' || src[p - 1] == '\r';
  }

  // The key of a regular entry, from just after its opening delimiter.
  size_t key(size_t p, char close) {
    size_t n = src.size();
    while (p < n && is_space(src[p])) p++;
    size_t start = p;
    bool refused = false;
    while (p < n && !key_space(src[p]) && src[p] != ',' && src[p] != close && src[p] != '%' &&
           src[p] != '{') {
      refused |= key_char_refused(src[p]);
      p++;
    }
    if (p < n && src[p] == '{') {
      brace_keys.push_back(p);
      return p;
    }
    if (p == start) return p;
    written.emplace_back(start, src.substr(start, p - start));
    if (refused) keys.emplace_back(start, src.substr(start, p - start));
    size_t q = p;
    while (q < n && is_space(src[q])) q++;
    if (q < n && (src[q] == close || cuts_entry(q))) added.emplace_back(p, ',');  // no fields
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
    size_t at = p;
    p++;
    if (kind == REGULAR) p = key(p, close);
    int32_t fields = 0, commas = kind == REGULAR ? 0 : 1;
    size_t comma = std::string::npos, cut = std::string::npos;
    while (p < n) {
      char c = src[p];
      if (c == close) {
        if (cut != std::string::npos) cuts.emplace_back(cut, p);
        return p + 1;
      }
      if (cuts_entry(p)) {
        if (cut != std::string::npos) cuts.emplace_back(cut, p);
        added.emplace_back(p, close);
        unclosed_starts.push_back(entry_starts.back());
        unclosed_ends.push_back(p);
        return p;
      }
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
        entry_comments.push_back(p);
        size_t from = p;
        while (p < n && src[p] != '\n') p++;
        comments.emplace_back(from, p);
        continue;
      } else if (c == ',') {
        comma = p;
        // btparse also counts a field that lacks its '=': the commas
        // bound the fields too (a regular entry's first follows its key).
        if (++commas > BIB_PARSER_FIELDS && cut == std::string::npos) {
          cut = p;
          cut_entries.push_back(at);
        }
      } else if (c == '=' && cut == std::string::npos) {
        if (++fields > BIB_PARSER_FIELDS) {
          cut = comma != std::string::npos ? comma : p;
          cut_entries.push_back(at);
        } else if (kind == STRING) {
          ++*macros;
        }
      }
      p++;
    }
    if (cut != std::string::npos) cuts.emplace_back(cut, n);
    return n;
  }

  // The end of the entry whose '@' stands at `at`.
  size_t entry(size_t at, Bib_Outside *count) {
    size_t n = src.size(), p = at + 1;
    while (p < n && is_space(src[p])) p++;
    size_t name = p;
    while (p < n && !is_space(src[p]) && !strchr("{}()\",=#%@", src[p])) p++;
    size_t len = p - name;
    // No entry without a type, nor with one btparse does not read as a name.
    if (len == 0) return p;
    for (size_t i = name; i < p; i++)
      if (!type_char(src[i])) return p;
    const char *nm = src.data() + name;
    Kind kind = len == 7 && !strncasecmp(nm, "comment", 7) ? COMMENT : (len == 6 && !strncasecmp(nm, "string", 6) ? STRING : (len == 8 && !strncasecmp(nm, "preamble", 8) ? PREAMBLE : REGULAR));
    while (p < n && is_space(src[p])) p++;
    if (p >= n || (src[p] != '{' && src[p] != '(')) return p;
    entry_starts.push_back(at);
    int32_t macros = 0;
    p = body(p, kind, &macros);
    if (kind == COMMENT) count->comments++;
    if (kind == STRING) count->macros += macros;
    if (kind == REGULAR) count->entries++;
    return p;
  }
};
}  // namespace

// Lines of sorted offsets, counted in one pass.
static std::vector<int> lines_of(const std::string &src, const std::vector<size_t> &offsets) {
  std::vector<int> lines;
  size_t at = 0;
  int line = 1;
  for (size_t off : offsets) {
    for (; at < off && at < src.size(); at++) line += src[at] == '\n';
    lines.push_back(line);
  }
  return lines;
}

// Two control bytes the file does not hold, to stand for '%' and '@';
// btparse keeps these inside strings as they are. *clash when there are
// not two.
static void stand_ins(const std::string &src, char *percent, char *at, bool *clash) {
  bool seen[32] = {};
  for (char c : src)
    if ((unsigned char)c < 32) seen[(unsigned char)c] = true;
  static const char order[] = "\x1a\x1b\x1c\x1d\x1e\x1f\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f"
                              "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19";
  std::string free_bytes;
  for (const char *c = order; *c; c++)
    if (!seen[(unsigned char)*c]) free_bytes += *c;
  *clash = free_bytes.size() < 2;
  if (*clash) free_bytes = order;  // told apart all the same: the load is an error
  *percent = free_bytes[0];
  *at = free_bytes[1];
}

void bib_scan_source(const std::string &src, Bib_Source *s) {
  s->original = &src;
  Scan scan{src, s, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  Bib_Outside count{"", 0, 0, 0};
  size_t start = 0, p = 0, n = src.size();
  while (p < n) {
    if (src[p] == '%') {  // a comment line, even when it holds an '@'
      size_t from = p;
      while (p < n && src[p] != '\n') p++;
      scan.comments.emplace_back(from, p);
    } else if (src[p] == '@') {
      add_outside(s, src.data() + start, p - start, count);
      p = start = scan.entry(p, &count);
    } else {
      p++;
    }
  }
  add_outside(s, src.data() + start, n - start, count);
  s->entry_comments = lines_of(src, scan.entry_comments);
  s->brace_keys = lines_of(src, scan.brace_keys);

  // The parser's text: refused key characters replaced in place, the
  // added bytes put in.
  s->text.clear();
  s->text.reserve(n + scan.added.size());
  s->added_at.clear();
  size_t from = 0;
  for (const auto &a : scan.added) {
    s->text.append(src, from, a.first - from);
    s->added_at.push_back(s->text.size());
    s->text.push_back(a.second);
    from = a.first;
  }
  s->text.append(src, from, n - from);
  auto parsed_at = [&](size_t original) {
    return original + (size_t)(std::upper_bound(scan.added.begin(), scan.added.end(),
                                                std::make_pair(original, (char)127)) -
                               scan.added.begin());
  };
  s->unclosed.clear();
  std::vector<int> open_lines = lines_of(src, scan.unclosed_starts), end_lines = lines_of(src, scan.unclosed_ends);
  for (size_t i = 0; i < open_lines.size(); i++) s->unclosed.emplace_back(open_lines[i], end_lines[i]);
  s->keys.clear();
  for (auto &k : scan.keys) {
    size_t at = parsed_at(k.first);
    for (size_t i = 0; i < k.second.size(); i++)
      if (key_char_refused(s->text[at + i])) s->text[at + i] = '_';
    s->keys.emplace_back(at, k.second);
  }
  s->written_keys.clear();
  for (auto &k : scan.written) s->written_keys.emplace_back(parsed_at(k.first), std::move(k.second));

  // Fields the parser would end the process on are blanks to it; line
  // ends stay for the lines of what follows.
  s->cut_entries = lines_of(src, scan.cut_entries);
  // The closing delimiter put in where another entry's line cuts such an
  // entry short stays.
  for (const auto &c : scan.cuts)
    for (size_t at = parsed_at(c.first), end = parsed_at(c.second); at < end; at++)
      if (s->text[at] != '\n' && !std::binary_search(s->added_at.begin(), s->added_at.end(), at))
        s->text[at] = ' ';
  // Comments are blanks to the parser (it drops them all the same), so no
  // '%' is left that begins one.
  for (const auto &c : scan.comments)
    for (size_t at = parsed_at(c.first), end = at + (c.second - c.first); at < end; at++)
      s->text[at] = ' ';
  stand_ins(src, &s->percent, &s->at_sign, &s->marks_clash);
  s->nul_count = s->marks = 0;
  s->nul_line = s->clash_line = 0;
  size_t starts = 0;
  for (size_t at = 0; at < s->text.size(); at++) {
    char &c = s->text[at];
    bool entry_start = false;
    if (c == '@') {
      while (starts < scan.entry_starts.size() && parsed_at(scan.entry_starts[starts]) < at) starts++;
      entry_start = starts < scan.entry_starts.size() && parsed_at(scan.entry_starts[starts]) == at;
    }
    if (c == '%' || (c == '@' && !entry_start)) {
      if (s->marks_clash && !s->clash_line) s->clash_line = lines_of(src, {bib_source_offset(*s, at)})[0];
      c = c == '%' ? s->percent : s->at_sign;
      s->marks++;
    } else if (c == 0) {
      c = ' ';
      if (s->nul_count++ == 0) s->nul_line = lines_of(src, {bib_source_offset(*s, at)})[0];
    } else if (c == '\r') {
      // btparse reads and writes past a string that ends in CR; it makes
      // line ends blanks all the same, and values come from the file.
      c = ' ';
    }
  }
}

std::string bib_restore(const Bib_Source &s, const char *text, size_t len) {
  std::string out(text, len);
  if (s.marks == 0) return out;
  for (char &c : out) {
    if (c == s.percent) c = '%';
    else if (c == s.at_sign) c = '@';
  }
  return out;
}

const std::string *bib_written_key(const Bib_Source &s, int offset) {
  if (offset < 0) return nullptr;
  // Keys are in file order: the nearest one within the parser's slack.
  auto it = std::lower_bound(s.written_keys.begin(), s.written_keys.end(),
                             std::make_pair((size_t)offset > 3 ? (size_t)offset - 3 : 0, std::string()));
  return it != s.written_keys.end() && it->first <= (size_t)offset + 3 ? &it->second : nullptr;
}

size_t bib_source_offset(const Bib_Source &s, size_t parsed) {
  return parsed - (size_t)(std::lower_bound(s.added_at.begin(), s.added_at.end(), parsed) -
                           s.added_at.begin());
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
  // one blank, and keeps a tab.
  for (const char *t = text; *t;) {
    if (j >= src.size()) return text;
    if (is_space(*t) || is_space(src[j])) {
      if (!is_space(*t) || !is_space(src[j])) return text;
      while (is_space(*t)) t++;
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
