// Scanning buffer text with TeX's structure in mind: groups, environments
// and math delimiters that belong together, tabular cells and column
// formats, command arguments and names. The scanners read the line
// records in place; a line's end stands for one character.
#include <stdio.h>
#include <string.h>

#include "edit.h"
#include "edit_text.h"
#include "exec.h"
#include "opstack.h"
#include "xrt.h"

// Finds TeX structure in buffer lines by scoring tokens, +1 for an opening and -1 for a closing.
// fwd_token and bwd_token do this for the two reading directions; count_range, find_opening and
// find_closing add up the scores, and the group search, selection and deletion functions build on
// them. LaTeX_Env and LaTeX_Mat switch environments and math delimiters on as tokens beside the
// braces. The scanners for arguments and column formats read bytes through Stream instead, and
// count braces themselves. Character classes come from catcode, so a change there changes what
// counts as a command name.
int32_t LaTeX_Env = 1, LaTeX_Mat = 1;

namespace {

inline bool letter(uint8_t c) { return catcode[c] == 11; }
inline bool escape(uint8_t c) { return catcode[c] == 0; }
inline bool space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n'; }

// A place between characters, with col from 0 to the line's length; a range stops just before its
// second place.
struct Pos {
  int32_t line, col;
};
inline bool before(Pos a, Pos b) { return a.line < b.line || (a.line == b.line && a.col < b.col); }
inline bool same(Pos a, Pos b) { return a.line == b.line && a.col == b.col; }

inline const _LINE *L(const _BUFFER *b, int32_t line) { return buf_line(b, line); }

// The shared normalisation: inside the text, the column within its line.
Pos norm(const _BUFFER *b, int32_t line, int32_t col) {
  if (line < 0) return {0, 0};
  if (line >= b->lines) return {b->lines - 1, L(b, b->lines - 1)->length};
  if (col < 0) col = 0;
  if (col > L(b, line)->length) col = L(b, line)->length;
  return {line, col};
}

// extra is how many bytes must still follow the word within the line.
bool prefix(const uint8_t *t, int32_t left, const char *word, int32_t extra) {
  int32_t n = (int32_t)strlen(word);
  return left >= n + extra && memcmp(t, word, (size_t)n) == 0;
}

// One token of the forward group rules at col; moves col past it and
// answers +1 for an opening, -1 for a closing, 0 otherwise. `at` is where
// a closing begins, `after` where it ends; closing scans step over an
// environment's name and the delimiter of right.
int fwd_token(const uint8_t *t, int32_t len, int32_t &col, bool closing, int &tex,
              int32_t &at, int32_t &after) {
  uint8_t c = t[col];
  tex = 0;
  at = col;
  if (c == '{') {
    after = ++col;
    return 1;
  }
  if (c == '}') {
    after = ++col;
    return -1;
  }
  if (c != '\\' || col + 1 >= len) {
    col++;
    return 0;
  }
  const uint8_t *n = t + col + 1;
  int32_t left = len - col - 1;
  tex = 1;
  // An escaped brace is a printed character, so both bytes are passed and no group is counted.
  if (*n == '{' || *n == '}') {
    col += 2;
    tex = 0;
    return 0;
  }
  if (LaTeX_Env && prefix(n, left, "begin{", 2)) {
    // Only the backslash is passed. The braces round the environment's name are then read as a
    // group of their own and cancel out.
    col++;
    return 1;
  }
  if (LaTeX_Env && prefix(n, left, "end{", 2)) {
    col++;
    // find_closing needs the place behind the whole \end{name}; for plain counting, passing the
    // backslash is enough, as the name's braces cancel out.
    if (closing) {
      const uint8_t *close = (const uint8_t *)memchr(n + 4, '}', (size_t)(left - 4));
      if (close) col = (int32_t)(close - t) + 1;
    }
    after = col;
    return -1;
  }
  if (LaTeX_Mat && Is_TeXCS(n, t + len, "left")) {
    // The backslash and four letters are passed; the delimiter is read as the next token, so the
    // brace in \left\{ counts as escaped.
    col += 5;
    return 1;
  }
  if (LaTeX_Mat && Is_TeXCS(n, t + len, "right")) {
    col += 6;
    // Takes the delimiter along, so that for \right) the closing ends behind the parenthesis.
    if (closing) col = (int32_t)(Skip_TeXCS(t + col, t + len) - t);
    after = col;
    return -1;
  }
  if (LaTeX_Mat && *n == '(') {
    col += 2;
    return 1;
  }
  if (LaTeX_Mat && *n == ')') {
    col += 2;
    after = col;
    return -1;
  }
  // Any other control symbol is one token: \\{ opens a group after a row end.
  tex = 0;
  // Before a letter only the backslash is passed, as the letters then score 0 one by one; a
  // control symbol goes as a whole.
  col += letter(*n) ? 1 : 2;
  return 0;
}

// One token of the backward rules ending at col (> 0); moves col to its
// start. +1 an opening, -1 a closing.
int bwd_token(const uint8_t *t, int32_t len, int32_t &col, int &tex) {
  int32_t p = --col;
  uint8_t c = t[p];
  tex = 0;
  if (c == '}' || c == '{') {
    if (p > 0 && t[p - 1] == '\\') return 0;
    return c == '{' ? 1 : -1;
  }
  // Reading leftwards, a command is recognised only at its backslash, by the text to the right of
  // it. The braces round an environment's name have been met by then and have cancelled out.
  if (c != '\\' || p + 1 >= len) return 0;
  const uint8_t *n = t + p + 1;
  int32_t left = len - p - 1;
  tex = 1;
  if (LaTeX_Env && prefix(n, left, "begin{", 1)) return 1;
  if (LaTeX_Env && prefix(n, left, "end{", 1)) return -1;
  if (LaTeX_Mat && Is_TeXCS(n, t + len, "left")) return 1;
  if (LaTeX_Mat && Is_TeXCS(n, t + len, "right")) return -1;
  if (LaTeX_Mat && *n == '(') return 1;
  if (LaTeX_Mat && *n == ')') return -1;
  tex = 0;
  return 0;
}

// Reads left from `from` until one opening is left unmatched; its
// position (a brace: just after it) and kind, or false at the text's start.
bool find_opening(const _BUFFER *b, Pos from, Pos &found, int &tex) {
  int32_t bal = 0;
  for (int32_t line = from.line; line >= 0; line--) {
    const _LINE *l = L(b, line);
    int32_t col = line == from.line ? from.col : l->length;
    while (col > 0) {
      int d = bwd_token(l->text, l->length, col, tex);
      bal += d;
      // Closings met on the way push bal below 0 and their openings bring it back, so only an
      // unmatched opening lifts it above 0. Read leftwards, {a{b} counts -1, 0, 1 and stops at the
      // first brace.
      if (d > 0 && bal > 0) {
        found = {line, tex ? col : col + 1};
        return true;
      }
    }
  }
  return false;
}

// Reads right from `from` up to `to` (or the text's end) until the count
// `bal` falls below 0; the closing's position (a brace: before it; else
// after it) and kind.
bool find_closing(const _BUFFER *b, Pos from, int32_t &bal, Pos &found, Pos &after, int &tex) {
  for (int32_t line = from.line; line < b->lines; line++) {
    const _LINE *l = L(b, line);
    int32_t col = line == from.line ? from.col : 0;
    while (col < l->length) {
      int32_t at, end = 0;
      // bal comes in from the caller as the number of openings whose closings have to be passed
      // first.
      bal += fwd_token(l->text, l->length, col, true, tex, at, end);
      if (bal < 0) {
        found = {line, tex ? end : at};
        after = {line, end};
        return true;
      }
    }
  }
  return false;
}

// Counts the range with the forward rules; false when the count would go
// below 0 (bal is then -1).
bool count_range(const _BUFFER *b, Pos p1, Pos p2, bool closing, int32_t &bal) {
  bal = 0;
  for (int32_t line = p1.line; line <= p2.line; line++) {
    const _LINE *l = L(b, line);
    int32_t col = line == p1.line ? p1.col : 0;
    int32_t end = line == p2.line ? p2.col : l->length;
    // Only a token's start is compared with the end, so a token that p2 cuts in two is counted
    // whole.
    while (col < end) {
      int tex;
      int32_t at, after;
      bal += fwd_token(l->text, l->length, col, closing, tex, at, after);
      // Stopping here keeps }{ from passing as balanced, although its sum is 0.
      if (bal < 0) return false;
    }
  }
  return true;
}

// Reading a range as a stream of bytes, each line's part followed by its
// line-end character (LF, or a blank after a soft break).
struct Stream {
  const _BUFFER *b;
  Pos p, end;
  // Afterwards p is behind the character and at is the character's own place, so scanners use p to
  // stop after it and at to stop before it. A line end is delivered only if the range goes on to a
  // later line.
  bool next(uint8_t &c, Pos &at) {
    if (!before(p, end)) return false;
    at = p;
    const _LINE *l = L(b, p.line);
    if (p.col < l->length) {
      c = l->text[p.col++];
      return true;
    }
    c = l->softwrap ? ' ' : '\n';
    p = {p.line + 1, 0};
    return true;
  }
};

}  // namespace

int Is_TeXCS(const uint8_t *text, const uint8_t *end, const char *name) {
  size_t n = strlen(name);
  if ((size_t)(end - text) < n || memcmp(text, name, n) != 0) return 0;
  // The name has to end here, so left is found in \left( but not in \leftarrow. The text starts
  // behind the backslash.
  return !(text + n < end && letter(text[n]));
}

// Passes blanks and then one token: a plain character, an escape with one non-letter, or an escape
// with all its letters. It does not go beyond end.
const uint8_t *Skip_TeXCS(const uint8_t *text, const uint8_t *end) {
  while (text < end && (*text == ' ' || *text == '\t')) text++;
  if (text >= end) return text;
  if (!escape(*text)) return text + 1;
  text++;
  if (text >= end) return text;
  if (!letter(*text)) return text + 1;
  while (text < end && letter(*text)) text++;
  return text;
}

// Gives the number of openings left unclosed in the range, or -1 as soon as a closing lacks its
// opening there: {a gives 1 and }{ gives -1. An empty or reversed range gives 0.
int32_t buf_grouplevel(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  if (!b || b->lines < 1) return 0;
  Pos p1 = norm(b, l1, c1), p2 = norm(b, l2, c2);
  if (before(p2, p1)) return 0;
  int32_t bal;
  count_range(b, p1, p2, false, bal);
  return bal;
}

namespace {

// Left of an opening brace: the command that owns the group.
Pos owner_of(const _BUFFER *b, Pos brace) {
  const _LINE *l = L(b, brace.line);
  // Reads leftwards on the brace's line. State 0 is between parts, 1 follows a character that may
  // belong to a control symbol, 2 is inside a command name, 3 and 4 are inside an earlier braced
  // or bracketed argument. For the last brace of \frac{a}{b}, state 3 passes {a}, state 2 passes
  // frac, and the backslash is the answer.
  int state = 0, depth = 0;
  Pos start = brace;
  for (int32_t q = brace.col - 1; q >= 0; q--) {
    uint8_t c = l->text[q];
    char detail[96];
    snprintf(detail, sizeof detail, "State=%d, Lev = %d, Char=%c(%d), catcode=%d", state, depth,
             c >= 32 && c < 127 ? c : '?', c, catcode[c]);
    message("Scan CS: ", detail);
    switch (state) {
      case 0:
        if (catcode[c] == 10) break;
        if (letter(c) || c == '*') state = 2;
        else if (catcode[c] == 2) state = 3, depth = 1;
        else if (c == ']') state = 4, depth = 0;
        else if (catcode[c] == 12) state = 1;
        else if (c == '^' || c == '_') return {brace.line, q};
        else return start;
        break;
      case 1:
        return escape(c) ? Pos{brace.line, q} : start;
      case 2:
        if (letter(c)) break;
        return escape(c) ? Pos{brace.line, q} : start;
      case 3:
      case 4:
        if (c == '}') depth++;
        else if (c == '{') depth--;
        // A bracket ends the optional argument only outside braces, so the inner one in [{[}] is
        // passed over.
        if (depth == 0 && (state == 3 || c == '[')) state = 0;
        break;
    }
  }
  return start;
}

}  // namespace

// Widens the range to the nearest enclosing group. In \textbf{ab} a caret between a and b first
// selects ab (result 1); a second call takes the braces and the owning command too (result 2).
// Result 3 is a pair of environment or math delimiters, selected with the delimiters. On 0 the
// range is left as it was.
int buf_searchTeXgroup(const _BUFFER *b, int32_t *l1, int32_t *c1, int32_t *l2, int32_t *c2) {
  if (!b || b->lines < 1) return 0;
  Pos p1 = norm(b, *l1, *c1), p2 = norm(b, *l2, *c2);
  int flags = 0;
  if (p1.col > 0 && L(b, p1.line)->text[p1.col - 1] == '{') flags |= 1;
  if (p2.col < L(b, p2.line)->length && L(b, p2.line)->text[p2.col] == '}') flags |= 2;
  message("Prescan Flag = ", &"0123"[flags]);
  if (flags == 3) {
    Pos brace = {p1.line, p1.col - 1};
    Pos start = owner_of(b, brace);
    *l1 = start.line;
    *c1 = start.col;
    *l2 = p2.line;
    *c2 = p2.col + 1;
    return 2;
  }
  Pos open, close, after;
  int topen, tclose;
  if (!find_opening(b, p1, open, topen)) return 0;
  int32_t bal = 0;
  if (!find_closing(b, p2, bal, close, after, tclose)) return 0;
  // A brace cannot be closed by an \end or a math delimiter, nor the other way round.
  if (topen != tclose) return 0;
  *l1 = open.line;
  *c1 = open.col;
  *l2 = close.line;
  *c2 = close.col;
  return topen ? 3 : 1;
}

// Grows the range until it is balanced. Unclosed openings move the end to the right; an unmatched
// closing moves the start to the left, and the counting begins again. Returns 0 on success, -1 if
// the start cannot move, or the number of openings the text never closes, with the end then set
// behind the last line.
int32_t buf_extend_selection(const _BUFFER *b, int32_t *l1, int32_t *c1, int32_t *l2,
                             int32_t *c2) {
  if (!b || b->lines < 1) return 0;
  for (int round = 0;; round++) {
    Pos p1 = norm(b, *l1, *c1), p2 = norm(b, *l2, *c2);
    int32_t bal;
    if (count_range(b, p1, p2, true, bal)) {
      if (bal == 0) return 0;
      // Unclosed openings: the end moves on to the closing that balances.
      Pos close, after;
      int tex;
      // With two openings unclosed, bal becomes 1; the first closing brings it to 0 and the second
      // to -1, where find_closing stops.
      bal -= 1;  // the closing that brings the count to 0 takes it below 0
      if (find_closing(b, p2, bal, close, after, tex)) {
        *l2 = after.line;
        *c2 = after.col;
        return 0;
      }
      *l2 = b->lines;
      *c2 = 0;
      return bal + 1;
    }
    Pos open;
    int tex;
    if (!find_opening(b, p1, open, tex)) {
      message("WARNING: ", "Selected region can't be balanced.");
      return bal;
    }
    Pos start = tex ? open : Pos{open.line, open.col - 1};
    // Each round must move the start strictly to the left, which is what makes the loop end.
    if (same(start, p1) || !before(start, p1) || round > 100000) {
      char detail[64];
      snprintf(detail, sizeof detail, "There is no moving backward from %d,%d", p1.line, p1.col);
      message("WARNING: ", detail);
      return bal;
    }
    Pos s = open;
    if (!tex) {
      int32_t a = open.line, ac = open.col, e = open.line, ec = open.col;
      // The first call selects the inside of the group and the second adds its owner, so the start
      // lands on the backslash of \textbf{ and not between command and brace.
      if (buf_searchTeXgroup(b, &a, &ac, &e, &ec) == 1) {
        int32_t a2 = a, ac2 = ac, e2 = e, ec2 = ec;
        if (buf_searchTeXgroup(b, &a2, &ac2, &e2, &ec2) > 0) a = a2, ac = ac2;
        s = {a, ac};
      }
      // The start must move left, or the loop would find the same brace.
      if (!before(s, p1) || !before(s, Pos{open.line, open.col})) s = {open.line, open.col - 1};
    }
    *l1 = s.line;
    *c1 = s.col;
    message("INFO: ", "Rescan again ...");
  }
}

// Deletes the range only if its group level is 0, and answers 1 when it did. The two ends may come
// in either order, but both lines must exist; this is tested before norm could move them.
int buf_safedelete(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  if (!b || l1 < 0 || l2 < 0 || l1 >= b->lines || l2 >= b->lines) return 0;
  Pos p1 = norm(b, l1, c1), p2 = norm(b, l2, c2);
  if (before(p2, p1)) {
    Pos x = p1;
    p1 = p2;
    p2 = x;
  }
  if (buf_grouplevel(b, p1.line, p1.col, p2.line, p2.col) != 0) return 0;
  const _LINE *l = L(b, p1.line);
  int32_t q = p1.col - 1;
  while (q >= 0 && letter(l->text[q])) q--;
  bool blank = false;
  if (q >= 0 && escape(l->text[q])) {
    message("INFO: ", "There is TeX CS before deleted region");
    const _LINE *e = L(b, p2.line);
    // Taking {} out of \foo{}bar would leave \foobar, another command, so a blank has to take its
    // place.
    blank = p2.col < e->length && letter(e->text[p2.col]);
  }
  // Here the range is just the one blank that keeps the two apart; it would be put back at once,
  // so it stays.
  if (blank && p1.line == p2.line && p2.col == p1.col + 1 && l->text[p1.col] == ' ') return 0;
  if (same(p1, p2)) return 0;
  int error = buf_delete(b, p1.line, p1.col, p2.line, p2.col);
  if (error) return 0;
  if (blank) buf_insert(b, p1.line, p1.col, (const uint8_t *)" ", 1, nullptr, nullptr);
  return 1;
}

namespace {

// Compares addresses only and does not look into b, which may already have been freed.
bool still_there(const _BUFFER *b) {
  for (const _BUFFER *x = BufList; x; x = x->next)
    if (x == b) return true;
  return false;
}

int push_pos(Pos p) {
  // Room for both numbers is tested first, so a failure leaves no half position on the stack.
  if (PS_VSP + 2 > PS_VSTACK_LIMIT) return stackoverflow;
  PS_PushI(p.line);
  PS_PushI(p.col);
  return 0;
}

int push_mark() {
  if (PS_VSP + 1 > PS_VSTACK_LIMIT) return stackoverflow;
  PS_VStack[PS_VSP++] = PS_MakeObj(PST_MARK);
  return 0;
}

}  // namespace

int buf_Scan_Tabular(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                     PSOBJ_Struct *proc, exec_Trace_Struct *trace) {
  if (!b || b->lines < 1) return 0;
  int32_t entry = PS_VSP;
  Pos p1 = norm(b, l1, c1), p2 = norm(b, l2, c2);
  int error = push_mark();
  if (!error) error = push_pos(p1);
  // The procedure may edit the buffer: the line is looked up again each step.
  int32_t depth = 0;
  Pos p = p1;
  while (!error && !before(p2, p) && !same(p, p2)) {
    if (p.line >= b->lines) break;
    const _LINE *l = L(b, p.line);
    int32_t end = p.line == p2.line ? p2.col : l->length;
    // On the last line this moves p beyond p2, which ends the loop.
    if (p.col >= end || p.col >= l->length) {
      p = {p.line + 1, 0};
      continue;
    }
    const uint8_t *t = l->text;
    uint8_t c = t[p.col];
    int32_t left = l->length - p.col - 1;
    if (c == '{') {
      depth++;
      p.col++;
    } else if (c == '}') {
      if (--depth < 0) {
        message("ERROR: Scan_Tabular found extra '}' in scanned tabular", "");
        PS_VSP = entry;
        return 0;
      }
      p.col++;
    } else if (c == '\\' && left > 0) {
      uint8_t n = t[p.col + 1];
      if (n == '\\' && depth == 0) {
        p.col += 2;
        error = push_pos(p);
        if (error) break;
        PSOBJ_Struct body = *proc;
        error = Execute_PS_Array(body.value.a, body.length, trace);
        // An exit in the procedure arrives here as invalidexit and means stop early, not failure.
        if (error == invalidexit) {
          PS_VSP = entry;
          return 0;
        }
        if (error) break;
        // Drops what the procedure left, so each row starts from the same stack.
        PS_VSP = entry;
        if (!still_there(b)) return 0;  // the procedure killed the buffer
        error = push_mark();
        if (!error) error = push_pos(p);
        continue;
      }
      if (LaTeX_Env && prefix(t + p.col + 1, left, "begin{", 2)) depth++;
      else if (LaTeX_Env && prefix(t + p.col + 1, left, "end{", 2)) depth--;
      // Passing two bytes keeps \& and escaped braces from counting. The braces round an
      // environment's name are counted as they come and cancel out.
      p.col += 2;
    } else {
      if (c == '&' && depth == 0) {
        p.col++;
        error = push_pos(p);
        continue;
      }
      p.col++;
    }
  }
  if (error) {
    if (PS_VSP > entry) PS_VSP = entry;
    return error;
  }
  if (depth < 0) {
    PS_VSP = entry;
    return 0;
  }
  // The text behind the last row end, or the whole range if there is none, is delivered as a final
  // row that ends at p2.
  error = push_pos(p2);
  if (!error) {
    PSOBJ_Struct body = *proc;
    error = Execute_PS_Array(body.value.a, body.length, trace);
  }
  if (error == invalidexit) error = 0;
  if (error) {
    if (PS_VSP > entry) PS_VSP = entry;
    return error;
  }
  PS_VSP = entry;
  return 0;
}

// Finds the place behind the n-th column of a format such as {|l|c}. Letters count only directly
// inside the outer braces, so p{3cm} is one column. With n = 1 the first bar is passed, l brings n
// to 0, and the scan stops before the second bar, at column 3. A format with fewer columns gives
// rangecheck.
int buf_Scan_Tabular_ColSpec(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                             int32_t n, int32_t *line, int32_t *col) {
  if (!b || b->lines < 1) return rangecheck;
  Stream s{b, norm(b, l1, c1), norm(b, l2, c2)};
  int32_t depth = 0;
  uint8_t c;
  Pos at;
  while (s.next(c, at)) {
    bool stop = false;
    if (c == '{') {
      depth++;
    } else if (c == '}') {
      if (--depth <= 0) {
        if (n != 0) {
          char detail[16];
          snprintf(detail, sizeof detail, "%d", n);
          message("WARNING: Scan_Tabular_ColSpec left columns ", detail);
          return rangecheck;
        }
        stop = true;
      }
    } else if (depth == 1) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        if (n > 0) n--;
        else stop = true;
      } else if ((c == '|' || c == '@' || c == '!' || c == '<') && n == 0) {
        stop = true;
      }
    }
    if (stop) {
      *line = at.line;
      *col = at.col;
      return 0;
    }
  }
  message("WARNING: Scan_Tabular_ColSpec - Lev ", depth != 0 ? "!= 0" : "== 0");
  return rangecheck;
}

// Answers 1 with the place behind the closing brace of a group. Without a brace the answer is 0
// and the place is just behind the first nonblank character; if the range runs out, it is the
// range's end.
int buf_skipTeXargument(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                        int32_t *line, int32_t *col) {
  if (!b || b->lines < 1) return 0;
  Stream s{b, norm(b, l1, c1), norm(b, l2, c2)};
  uint8_t c;
  Pos at;
  int32_t depth = 0;
  bool inside = false;
  while (s.next(c, at)) {
    if (!inside) {
      if (space(c)) continue;
      if (c != '{') {
        *line = s.p.line;
        *col = s.p.col;
        return 0;
      }
      inside = true;
      depth = 1;
      continue;
    }
    if (c == '{') depth++;
    else if (c == '}' && --depth == 0) {
      *line = s.p.line;
      *col = s.p.col;
      return 1;
    }
  }
  *line = s.end.line;
  *col = s.end.col;
  return 0;
}

// pairs holds npairs opening and closing bytes side by side, such as []() for two pairs. On
// failure the answer is 0 and the place is the normalised start.
int buf_skipTeXoptarg(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                      const uint8_t *pairs, int32_t npairs, int32_t *line, int32_t *col) {
  if (!b || b->lines < 1) return 0;
  Pos start = norm(b, l1, c1);
  *line = start.line;
  *col = start.col;
  Stream s{b, start, norm(b, l2, c2)};
  uint8_t c, closing = 0;
  Pos at;
  while (s.next(c, at)) {
    if (space(c)) continue;
    for (int32_t i = 0; i + 1 < 2 * npairs; i += 2)
      if (pairs[i] == c) {
        closing = pairs[i + 1];
        break;
      }
    // Only the first nonblank character decides whether there is an optional argument.
    break;
  }
  if (!closing) return 0;
  int32_t depth = 0;
  // The closing byte counts only outside braces, so [{]}] ends at its last bracket.
  while (s.next(c, at)) {
    if (c == '{') {
      depth++;
    } else if (c == '}') {
      if (--depth < 0) {
        message("ERROR: Too many `}}' in optional argument", "");
        return 0;
      }
    } else if (c == closing && depth == 0) {
      *line = s.p.line;
      *col = s.p.col;
      return 1;
    }
  }
  message("ERROR: Can't find end of optional argument", "");
  return 0;
}

// The name handed back points into the line's text, or to a static pair of bytes, so it has to be
// used before the buffer changes.
int buf_scanTeXcommand(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                       int32_t *line, int32_t *col, const uint8_t **name, int32_t *length) {
  static uint8_t lone[2] = {'\\', ' '};
  if (!b || b->lines < 1) return 0;
  Stream s{b, norm(b, l1, c1), norm(b, l2, c2)};
  uint8_t c;
  Pos at;
  while (s.next(c, at)) {
    if (space(c)) continue;
    // A line end is delivered with a column equal to the line's length and has no byte in the
    // record, so it cannot begin a command.
    if (!escape(c) || at.col >= L(b, at.line)->length) return 0;
    const _LINE *l = L(b, at.line);
    int32_t p = at.col + 1;
    // A backslash at the very end of a line stands for backslash and blank; the line end is used
    // up with it, so scanning goes on at the next line.
    if (p >= l->length) {
      lone[0] = c;
      *name = lone;
      *length = 2;
      *line = at.line + 1;
      *col = 0;
      return 1;
    }
    if (!letter(l->text[p])) {
      p++;
    } else {
      while (p < l->length && letter(l->text[p])) p++;
    }
    *name = l->text + at.col;
    *length = p - at.col;
    *line = at.line;
    *col = p;
    return 1;
  }
  return 0;
}

// Tells whether the text left of col, blanks aside, ends in a command word. For \foo followed by
// two blanks, col = 6 gives the name \foo with length 4.
int buf_checkTeXcommand(const _BUFFER *b, int32_t line, int32_t col, const uint8_t **name,
                        int32_t *length) {
  if (!b || line < 0 || line >= b->lines) return 0;
  const _LINE *l = L(b, line);
  if (col < 1 || col > l->length) return 0;
  int32_t p = col - 1;
  while (p >= 0 && catcode[l->text[p]] == 10) p--;
  if (p < 1 || !letter(l->text[p])) return 0;
  int32_t q = p;
  while (q >= 0 && letter(l->text[q])) q--;
  if (q < 0 || !escape(l->text[q])) return 0;
  *name = l->text + q;
  *length = p - q + 1;
  return 1;
}

// Puts a blank at col if the letters on both sides would otherwise be read as one command name:
// \alphax with col = 6 becomes \alpha x. If no blank is needed the answer is 0 and the place
// handed back is the one passed in.
int buf_insplitok(_BUFFER *b, int32_t line, int32_t col, int32_t *oline, int32_t *ocol) {
  *oline = line;
  *ocol = col;
  if (!b || line < 0 || line >= b->lines) return 0;
  const _LINE *l = L(b, line);
  if (col < 1 || col > l->length - 1) return 0;
  if (!letter(l->text[col - 1]) || !letter(l->text[col])) return 0;
  int32_t q = col - 1;
  while (q >= 0 && letter(l->text[q])) q--;
  if (q < 0 || !escape(l->text[q])) return 0;
  message("INFO: ", "Split merged tokens ...");
  return buf_insert(b, line, col, (const uint8_t *)" ", 1, oline, ocol);
}
