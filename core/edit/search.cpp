// Finding a pattern in a buffer: byte search line by line (a blank in the
// pattern also matches a soft break), and a stream search over decoded,
// translated characters whose fall-back never reads a character twice.
#include <string.h>

#include "edit.h"
#include "edit_text.h"
#include "xrt.h"

const uint8_t *CmpTab;

namespace {

inline bool letter(uint32_t c) { return catcode[c & 0xFFFF] == 11; }

inline bool same(uint8_t a, uint8_t b) { return CmpTab ? CmpTab[a] == CmpTab[b] : a == b; }

struct Pos {
  int32_t line, col;
};

}  // namespace

int32_t StrMatch(const uint8_t *a, const uint8_t *b, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    if (a[i] == 0 || b[i] == 0) return n - i;
    if (!same(a[i], b[i])) return 1;
  }
  return 0;
}

namespace {

int32_t found(int32_t line, int32_t col, int32_t result, int32_t *oline, int32_t *ocol) {
  if (oline) *oline = line;
  if (ocol) *ocol = col;
  return result;
}

int32_t search_forward(const _BUFFER *b, int32_t line, int32_t col, const uint8_t *pat,
                       int32_t n, bool st, bool et, int32_t *oline, int32_t *ocol) {
  for (; line < b->lines; line++, col = 0) {
    const _LINE *l = buf_line(b, line);
    const uint8_t *t = l->text;
    int32_t len = l->length;
    for (int32_t p = col; p + n <= len; p++) {
      if (st && p > 0 && letter(t[p - 1])) continue;
      if (et && p + n < len && letter(t[p + n])) continue;
      if (StrMatch(t + p, pat, n) == 0) return found(line, p + n, -n, oline, ocol);
    }
    if (!l->softwrap || line + 1 >= b->lines) continue;
    const _LINE *next = buf_line(b, line + 1);
    for (int32_t p = len - n + 1 > col ? len - n + 1 : col; p <= len; p++) {
      int32_t r = len - p;
      if (pat[r] != ' ') continue;
      if (st && p > 0 && letter(t[p - 1])) continue;
      if (r > 0 && StrMatch(t + p, pat, r) != 0) continue;
      int32_t k = n - r - 1;
      if (k > next->length) continue;
      if (k > 0) {
        if (et && k < next->length && letter(next->text[k])) continue;
        if (StrMatch(next->text, pat + r + 1, k) != 0) continue;
      }
      return found(line + 1, k, -n, oline, ocol);
    }
  }
  return 0;
}

int32_t search_backward(const _BUFFER *b, int32_t line, int32_t col, const uint8_t *pat,
                        int32_t n, bool st, bool et, int32_t *oline, int32_t *ocol) {
  bool first = true;
  for (; line >= 0; line--, first = false) {
    const _LINE *l = buf_line(b, line);
    const uint8_t *t = l->text;
    int32_t len = l->length;
    for (int32_t p = (first ? col : len) - n; p >= 0; p--) {
      if (st && p > 0 && letter(t[p - 1])) continue;
      if (et && p + n < len && letter(t[p + n])) continue;
      if (StrMatch(t + p, pat, n) == 0) return found(line, p, n, oline, ocol);
    }
    if (line == 0) break;
    const _LINE *prev = buf_line(b, line - 1);
    if (!prev->softwrap) continue;
    int32_t plen = prev->length;
    for (int32_t r = 0; r < n && r <= plen; r++) {
      if (pat[r] != ' ') continue;
      int32_t at = plen - r;
      if (st && at > 0 && letter(prev->text[at - 1])) continue;
      if (r > 0 && StrMatch(prev->text + at, pat, r) != 0) continue;
      int32_t k = n - r - 1;
      // On the first line the match must end before the start position.
      if (k > len || (first && k > col)) continue;
      if (k > 0 && StrMatch(t, pat + r + 1, k) != 0) continue;
      if (et && k < len && letter(t[k])) continue;
      return found(line - 1, at, n, oline, ocol);
    }
  }
  return 0;
}

}  // namespace

int32_t buf_search(const _BUFFER *b, int32_t line, int32_t col, const uint8_t *pattern,
                   int32_t n, int32_t options, int32_t *oline, int32_t *ocol) {
  if (!b || !pattern || n < 1) return 0;
  bool back = options & SEARCH_BACKWARD;
  bool word = options & SEARCH_WORD;
  bool st = word && letter(pattern[0]);
  bool et = word && letter(pattern[n - 1]);
  if (col < 0) col = 0;
  if (line < 0) {
    if (back) return 0;
    line = 0;
    col = 0;
  } else if (line >= b->lines) {
    if (!back || b->lines == 0) return 0;
    line = b->lines - 1;
    col = buf_line(b, line)->length;
  } else if (col > buf_line(b, line)->length) {
    col = buf_line(b, line)->length;
  }
  return back ? search_backward(b, line, col, pattern, n, st, et, oline, ocol)
              : search_forward(b, line, col, pattern, n, st, et, oline, ocol);
}

// ---- The stream search ----

namespace {

// The character at s (count bytes to the line's end) as the pattern's
// conversion reads it (UTF8_to_Unicode): one unit, a byte that begins no
// sequence standing for itself. Its length; -1 when the end cuts it off.
int32_t unit_at(const uint8_t *s, int32_t count, uint32_t &code) {
  int n = UTF8_Decode(s, (size_t)count, &code, UTF8_UNITS);
  if (n <= 0) code = s[0];
  if (n == 0) n = 1;
  code &= 0xFFFF;
  return n;
}

struct Text {
  const _BUFFER *b;
  const uint16_t *table;
  bool uni;
  uint32_t map(uint32_t c) const {
    if (!table) return c;
    if (uni) return c < 65535 ? table[c] : c;
    return table[c & 255];
  }
  int32_t len(int32_t line) const {
    return line >= 0 && line < b->lines ? buf_line(b, line)->length : 0;
  }
  const uint8_t *text(int32_t line) const {
    return line >= 0 && line < b->lines ? buf_line(b, line)->text : nullptr;
  }
  uint32_t eol(int32_t line) const {
    return line >= 0 && line < b->lines && buf_line(b, line)->softwrap ? ' ' : '\n';
  }
};

// Reads left to right from (line, col) up to (eline, ecol), each line's
// part followed by its line-end character.
struct Forward {
  const Text *t;
  int32_t line, col, eline, ecol;
  // The next character; false when the range is used up.
  bool next(uint32_t &ch, Pos &after) {
    for (;;) {
      if (line > eline) return false;
      int32_t end = line == eline ? ecol : t->len(line);
      if (end > t->len(line)) end = t->len(line);
      if (col < end) {
        const uint8_t *s = t->text(line);
        uint32_t code = s[col];
        int32_t w = 1;
        if (t->uni) {
          w = unit_at(s + col, t->len(line) - col, code);
          if (w < 0 || col + w > end) {  // a cut character: the rest of the part goes
            col = end;
            continue;
          }
        }
        col += w;
        ch = t->map(code);
        after = {line, col};
        return true;
      }
      ch = t->map(t->eol(line));
      line++;
      col = 0;
      after = {line, 0};
      return true;
    }
  }
};

// Reads right to left from (line, col) down to (eline, ecol); left of a
// line's start comes the line-end character of the line above.
struct Backward {
  const Text *t;
  int32_t line, col, eline, ecol;
  bool next(uint32_t &ch, Pos &at) {
    if (line < eline || (line == eline && col <= ecol)) return false;
    if (col == 0) {
      line--;
      col = t->len(line);
      ch = t->map(t->eol(line));
      at = {line, col};
      return true;
    }
    int32_t start = line == eline ? ecol : 0;
    const uint8_t *s = t->text(line);
    int32_t p = col - 1;
    uint32_t code = s[p];
    if (t->uni && s[p] >= 0x80 && s[p] < 0xC0) {
      int32_t q = p;
      while (q > start && q > p - 3 && s[q] >= 0x80 && s[q] < 0xC0) q--;
      uint32_t c;
      if (unit_at(s + q, t->len(line) - q, c) == p - q + 1) {
        code = c;
        p = q;
      }
    }
    col = p;
    ch = t->map(code);
    at = {line, p};
    return true;
  }
};

// The character at a position (the line-end character at a line's end);
// false beyond the text.
bool char_at(const Text &t, int32_t line, int32_t col, uint32_t &ch) {
  if (line < 0 || line >= t.b->lines) return false;
  int32_t len = t.len(line);
  if (col >= len) {
    ch = t.map(t.eol(line));
    return true;
  }
  const uint8_t *s = t.text(line);
  uint32_t code = s[col];
  if (t.uni) unit_at(s + col, len - col, code);
  ch = t.map(code);
  return true;
}

// The character before a position on its line; false at a line's start.
bool char_before(const Text &t, int32_t line, int32_t col, uint32_t &ch) {
  if (line < 0 || line >= t.b->lines || col <= 0) return false;
  Backward r{&t, line, col, line, 0};
  Pos at;
  return r.next(ch, at);
}

// The KMP fall-back: the longest prefix of the pattern that ends with c and
// whose other units end the part matched so far.
int32_t fall_back(const uint16_t *pat, const int32_t *fail, int32_t i, uint32_t c) {
  while (i > 0 && pat[i] != c) i = fail[i];
  return pat[i] == c ? i + 1 : 0;
}

void make_fail(const uint16_t *pat, int32_t m, int32_t *fail) {
  fail[0] = 0;
  if (m > 0) fail[1] = 0;
  int32_t k = 0;
  for (int32_t i = 1; i < m; i++) {
    while (k > 0 && pat[i] != pat[k]) k = fail[k];
    if (pat[i] == pat[k]) k++;
    fail[i + 1] = k;
  }
}

}  // namespace

int32_t buf_searchtext_units(const uint8_t *pattern, int32_t n, int unicode) {
  if (!unicode) return n;
  int32_t units = 0;
  uint32_t code;
  for (int32_t i = 0, w; i < n && (w = unit_at(pattern + i, n - i, code)) > 0; units++) i += w;
  return units;
}

int32_t buf_searchtext(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                       const uint8_t *pattern, int32_t n, int32_t options, int32_t *oline,
                       int32_t *ocol, const uint16_t *table, int unicode) {
  if (!b || !pattern || n < 1) return 0;
  if (buf_searchtext_units(pattern, n, unicode) > SEARCH_MAXUNITS) return 0;
  Pos p[2] = {{l1, c1}, {l2, c2}};
  for (Pos &q : p) {
    if (q.line < 0) {
      q = {0, 0};
    } else if (q.line >= b->lines) {
      q = {b->lines, 0};
    } else {
      if (q.col < 0) q.col = 0;
      if (q.col > buf_line(b, q.line)->length) q.col = buf_line(b, q.line)->length;
    }
  }
  bool back;
  if (p[0].line < p[1].line || (p[0].line == p[1].line && p[0].col < p[1].col))
    back = false;
  else if (p[0].line == p[1].line && p[0].col == p[1].col)
    return 0;
  else
    back = true;

  uint16_t pat[SEARCH_MAXUNITS];
  int32_t m;
  if (unicode) {
    message("WARNING: Search in UNICODE", "");
    m = UTF8_to_Unicode(pattern, n, pat, SEARCH_MAXUNITS);
  } else {
    m = n;
    for (int32_t i = 0; i < n; i++) pat[i] = pattern[i];
  }
  if (m < 1) return 0;
  Text t{b, table, unicode != 0};
  for (int32_t i = 0; i < m; i++) pat[i] = (uint16_t)t.map(pat[i]);
  bool st = (options & SEARCH_WORD) && letter(pat[0]);
  bool et = (options & SEARCH_WORD) && letter(pat[m - 1]);
  if (back) {  // mirrored: the pattern from its end, the roles of the tests exchanged
    for (int32_t i = 0; i < m / 2; i++) {
      uint16_t x = pat[i];
      pat[i] = pat[m - 1 - i];
      pat[m - 1 - i] = x;
    }
    bool x = st;
    st = et;
    et = x;
  }
  int32_t fail[SEARCH_MAXUNITS + 1];
  make_fail(pat, m, fail);

  Forward fw{&t, p[0].line, p[0].col, p[1].line, p[1].col};
  Backward bw{&t, p[0].line, p[0].col, p[1].line, p[1].col};
  int32_t i = 0;
  bool skipping = false;
  uint32_t ch;
  Pos where;
  while (back ? bw.next(ch, where) : fw.next(ch, where)) {
    if (skipping) {
      if (letter(ch)) continue;
      skipping = false;
    }
    if (ch == pat[i]) {
      if (++i < m) continue;
      if (et) {  // the character after the match must not be a letter
        uint32_t nc;
        bool has = back ? char_before(t, where.line, where.col, nc)
                        : char_at(t, where.line, where.col, nc);
        if (has && letter(nc)) {
          i = 0;
          skipping = true;
          continue;
        }
      }
      return found(where.line, where.col, back ? n : -n, oline, ocol);
    }
    if (!st) {
      i = i > 0 ? fall_back(pat, fail, i, ch) : 0;
    } else {
      i = 0;
      if (letter(ch)) skipping = true;
    }
  }
  return 0;
}
