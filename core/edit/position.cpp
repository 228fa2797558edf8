// Moving positions by characters, logical (TeX) lines over soft breaks, and
// byte columns against UTF-8 character columns.
#include "edit.h"
#include "edit_internal.h"
#include "xrt.h"

// Entry 256 holds the display mode for buffers without the UTF-8 flag; see Display_Mode.
uint16_t Display_Map[258];

// The flag wins over the map: such a buffer is in mode 2 whatever entry 256 says. A null buffer
// takes the map's mode.
int Display_Mode(const _BUFFER *b) { return b && (b->flags & BF_UTF8) ? 2 : Display_Map[256]; }

bool buf_firstnonutf8(const _BUFFER *b, int32_t *line, int32_t *col) {
  for (int32_t l = 0; l < b->lines; l++) {
    const _LINE *t = buf_line(b, l);
    // The valid prefix is measured; if it is shorter than the line, its length is the column of
    // the first bad byte. The outputs are untouched when every line is valid.
    int32_t ok = (int32_t)UTF8_Prefix(t->text, (size_t)t->length);
    if (ok < t->length) {
      *line = l;
      *col = ok;
      return true;
    }
  }
  return false;
}

// Derives the flag from the whole text: one invalid byte clears it, and an empty buffer gets it.
// Columns count differently afterwards, because Display_Mode follows the flag.
void buf_noteutf8(_BUFFER *b) {
  int32_t line, col;
  if (!buf_firstnonutf8(b, &line, &col)) b->flags |= BF_UTF8;
  else b->flags &= ~(uint32_t)BF_UTF8;
}

namespace {
// Columns of a buffer's line count characters in its mode; those of a bare
// text, in the current buffer's.
bool utf8_mode(const _BUFFER *b = Buffer) { return Display_Mode(b) == 2; }

// Has no range check: callers keep line from 0 to lines - 1.
int32_t len_of(const _BUFFER *b, int32_t line) { return buf_line(b, line)->length; }

// The start of both shifts; true when the move is over before it begins.
bool normalise(const _BUFFER *b, int32_t &line, int32_t &col, int32_t count) {
  if (col < 0) col = 0;
  // A position before the text becomes its start, from which a positive count still moves on.
  if (line < 0) {
    line = 0;
    col = 0;
    if (count < 1) return true;
  }
  // The end of the text is column 0 of line b->lines, one past the last line. Only a negative
  // count can move from there.
  if (line >= b->lines) {
    line = b->lines;
    col = 0;
    if (count >= 0) return true;
  } else if (line >= 0 && col > len_of(b, line)) {
    col = len_of(b, line);
  }
  return false;
}

// Either output may be null. The count returned is the part of the move that could not be made, 0
// for a complete one.
int32_t finish(int32_t line, int32_t col, int32_t count, int32_t *oline, int32_t *ocol) {
  if (oline) *oline = line;
  if (ocol) *ocol = col;
  return count;
}
}  // namespace

// clang-format off
const uint8_t bytesFromUTF8[256] = {
#define R16(x) x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x
    R16(0), R16(0), R16(0), R16(0), R16(0), R16(0), R16(0), R16(0),
    R16(0), R16(0), R16(0), R16(0), R16(1), R16(1), R16(2), 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4,
    5,      5,      5,      5
#undef R16
};
// clang-format on
static_assert(sizeof bytesFromUTF8 == 256, "one entry a byte");

// Moves by bytes, with each line break counting as one.
int32_t buf_shift(const _BUFFER *b, int32_t line, int32_t col, int32_t count, int32_t *oline,
                  int32_t *ocol) {
  if (normalise(b, line, col, count)) return finish(line, col, count, oline, ocol);
  while (count > 0 && line < b->lines) {
    int32_t left = len_of(b, line) - col;
    if (left < count) {
      // The rest of the line and its break are used up. From column 1 of "abc" with count 4, 2 + 1
      // are taken and the move ends at column 1 of the next line. A count equal to the rest stays
      // at the line's end.
      count -= left + 1;
      line++;
      col = 0;
    } else {
      col += count;
      count = 0;
    }
  }
  while (count < 0) {
    if (col < -count) {
      if (line == 0) {
        // The start of the text stops the move: -5 from column 2 returns -3.
        count += col;
        col = 0;
        break;
      }
      // The break above costs one as well: -3 from column 1 leaves -1 at the end of the line
      // above.
      count += col + 1;
      line--;
      col = len_of(b, line);
    } else {
      col += count;
      count = 0;
    }
  }
  return finish(line, col, count, oline, ocol);
}

// Like buf_shift, but each step is one character, so the cost grows with the count and not with
// the lines crossed.
int32_t buf_shift_utf8(const _BUFFER *b, int32_t line, int32_t col, int32_t count,
                       int32_t *oline, int32_t *ocol) {
  if (normalise(b, line, col, count)) return finish(line, col, count, oline, ocol);
  while (count > 0 && line < b->lines) {
    const _LINE *l = buf_line(b, line);
    // At the line's end a newline stands in, one byte wide, which carries col past the length and
    // so to the next line. A sequence cut off by the line's end does the same.
    uint8_t c = col < l->length ? l->text[col] : '\n';
    col += 1 + bytesFromUTF8[c];
    if (col > l->length) {
      line++;
      col = 0;
    }
    count--;
  }
  while (count < 0) {
    if (col > 0) {
      const _LINE *l = buf_line(b, line);
      // Steps back over continuation bytes (10xxxxxx) to the byte that leads them. A whole run
      // counts as one character, even if it is longer than a valid sequence.
      col--;
      while (col > 0 && (l->text[col] & 0xC0) == 0x80) col--;
    } else if (line > 0) {
      line--;
      col = len_of(b, line);
    } else {
      break;
    }
    count++;
  }
  return finish(line, col, count, oline, ocol);
}

// Puts two positions in text order and tells whether they were exchanged; equal ones are not. The
// shifts by 0 first bring both within the text.
bool edit_order(const _BUFFER *b, int32_t *l1, int32_t *c1, int32_t *l2, int32_t *c2) {
  buf_shift(b, *l1, *c1, 0, l1, c1);
  buf_shift(b, *l2, *c2, 0, l2, c2);
  if (*l2 > *l1 || (*l2 == *l1 && *c2 >= *c1)) return false;
  int32_t t = *l1;
  *l1 = *l2;
  *l2 = t;
  t = *c1;
  *c1 = *c2;
  *c2 = t;
  return true;
}

int32_t buf_dist(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  int32_t sign = edit_order(b, &l1, &c1, &l2, &c2) ? -1 : 1;
  int64_t d = -(int64_t)c1 + c2;
  for (int32_t l = l1; l < l2; l++) d += len_of(b, l) + 1;
  // Limited before the sign is applied, so the negative result fits too.
  if (d > INT32_MAX) d = INT32_MAX;
  return sign * (int32_t)d;
}

int buf_searchline(const _BUFFER *b, int32_t logical, int32_t *first, int32_t *end) {
  if (logical < 0 || logical >= b->lines) return 0;
  int32_t p = 0;
  for (int32_t count = 0; p < b->lines && count < logical; p++)
    if (!buf_line(b, p)->softwrap) count++;
  if (p >= b->lines) return 0;
  int32_t q = p;
  while (q < b->lines && buf_line(b, q)->softwrap) q++;
  if (first) *first = p;
  // The end is exclusive, and stops at the end of the text if the last line has a soft break.
  if (end) *end = q < b->lines ? q + 1 : b->lines;
  return 1;
}

static int32_t clamp_line(const _BUFFER *b, int32_t line) {
  return line < 0 ? 0 : (line > b->lines ? b->lines : line);
}

// The reverse of buf_searchline: every part of a logical line gives the same number.
int32_t buf_computeline(const _BUFFER *b, int32_t line) {
  line = clamp_line(b, line);
  int32_t n = 0;
  for (int32_t p = 0; p < line; p++)
    if (!buf_line(b, p)->softwrap) n++;
  return n;
}

int buf_computelinecol(const _BUFFER *b, int32_t from, int32_t to, int32_t col, int32_t *lines,
                       int32_t *ocol) {
  from = clamp_line(b, from);
  to = clamp_line(b, to);
  int32_t n = 0, acc = 0;
  for (int32_t p = from; p < to; p++) {
    const _LINE *l = buf_line(b, p);
    if (!l->softwrap) {
      n++;
      acc = 0;
    } else {
      // A soft break counts as one byte of the logical line. After a part of 10 bytes, column 3 of
      // the next part is column 14.
      acc += l->length + 1;
    }
  }
  if (lines) *lines = n;
  if (ocol) *ocol = acc + col;
  return 1;
}

void buf_statuslinecol(const _BUFFER *b, int32_t line, int32_t col, int32_t *oline, int32_t *ocol) {
  int32_t lines = 0, chars = 0;
  if (line >= 0 && line < b->lines) {
    // Only the line count is taken here, because the column would be in bytes; the characters are
    // added up below.
    buf_computelinecol(b, 0, line, 0, &lines, nullptr);
    // The parts of the line before this one, each with the blank of its soft break.
    for (int32_t p = line - 1; p >= 0 && buf_line(b, p)->softwrap; p--)
      chars += UTF8_Cursor2Caret(b, p, buf_line(b, p)->length) + 1;
    chars += UTF8_Cursor2Caret(b, line, col);
  } else {
    buf_computelinecol(b, 0, line, col, &lines, &chars);
  }
  *oline = lines;
  *ocol = chars;
}

int buf_searchLineCol(const _BUFFER *b, int32_t logical, int32_t lcol, int32_t *line,
                      int32_t *col) {
  int32_t first;
  if (!buf_searchline(b, logical, &first, nullptr)) return 0;
  // The column is in bytes with one for each soft break, as buf_computelinecol counts it. One
  // beyond the logical line runs on into the following lines.
  buf_shift(b, first, 0, lcol, line, col);
  return 1;
}

// Characters from byte 0 up to byte `col` (not beyond the length).
static int32_t count_chars(const uint8_t *text, int32_t length, int32_t col) {
  int32_t limit = col < length ? col : length, n = 0;
  // A character that col cuts through is counted whole: column 1 inside a two-byte character gives
  // 1.
  for (int32_t i = 0; i < limit; n++) i += 1 + bytesFromUTF8[text[i]];
  return n;
}

// The byte reached after `caret` characters from byte 0, within the length.
static int32_t walk_chars(const uint8_t *text, int32_t length, int32_t caret) {
  int32_t i = 0;
  while (caret-- > 0 && i < length) i += 1 + bytesFromUTF8[text[i]];
  // The last step may overshoot on a sequence cut off by the end.
  return i < length ? i : length;
}

int32_t UTF8_Cursor2Caret(const _BUFFER *b, int32_t line, int32_t col) {
  // Outside UTF-8 mode the column comes back unchecked, whereas UTF8_Caret2Cursor limits it to the
  // line in both modes.
  if (!utf8_mode(b)) return col;
  if (line < 0 || line >= b->lines || col <= 0) return 0;
  const _LINE *l = buf_line(b, line);
  return count_chars(l->text, l->length, col);
}

int32_t UTF8_Caret2Cursor(const _BUFFER *b, int32_t line, int32_t caret) {
  if (line < 0 || line >= b->lines || caret <= 0) return 0;
  const _LINE *l = buf_line(b, line);
  if (!utf8_mode(b)) return caret < l->length ? caret : l->length;
  return walk_chars(l->text, l->length, caret);
}

int32_t UTF8_FindCursor(const uint8_t *text, int32_t length, int32_t caret) {
  if (caret < 1) return 0;
  // Holds in both modes, since a text has no more characters than bytes.
  if (caret > length) return length;
  if (!utf8_mode()) return caret;
  return walk_chars(text, length, caret);
}

int32_t UTF8_FindCaret(const uint8_t *text, int32_t length, int32_t col) {
  // A bare text has no buffer of its own, so the current buffer's mode decides.
  if (!utf8_mode()) return col;
  if (col <= 0) return 0;
  return count_chars(text, length, col);
}
