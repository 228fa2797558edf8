// Soft wrap: reflowing paragraphs at the wrap margin. Each split and join
// is an undo record of its own (kind 3 splits at a blank, kind 4 joins a
// line with the next), as is a line added at the end or an empty last line
// dropped (kind 5 drops, kind 6 adds), so that undo puts back the very
// lines that older records point into.
#include <string.h>

#include "edit.h"
#include "edit_internal.h"
#include "xrt.h"

void edit_record_layout(_BUFFER *b, uint8_t kind, int32_t line, int32_t col) {
  if (!edit_recording(b)) return;
  _UNDO *rec = edit_new_undo(0);
  if (rec) {
    rec->kind = kind;
    rec->line = rec->endline = line;
    rec->col = rec->endcol = (int16_t)col;
  }
  edit_record(b, rec);
}

namespace {

// Moves every position of every view of the buffer with `move`.
template <typename F>
void each_position(_BUFFER *b, F move) {
  for (_VIEW *v = b->views; v; v = v->next) {
    move(v->cursor);
    move(v->rstart);
    move(v->rend);
    move(v->xstart);
    move(v->xend);
  }
}

// The first blank at or after the margin; with UTF-8 counting, the first
// blank with at least `margin` characters before it.
int32_t wrap_blank(const _LINE *l, int32_t margin, bool u8) {
  if (!u8) {
    for (int32_t i = margin > 0 ? margin : 0; i < l->length; i++)
      if (l->text[i] == ' ') return i;
    return -1;
  }
  int32_t chars = 0;
  for (int32_t i = 0; i < l->length; i++) {
    if (l->text[i] == ' ' && chars >= margin) return i;
    if ((l->text[i] & 0xC0) != 0x80) chars++;
  }
  return -1;
}

// The text after the blank at `at`, as the line that continues it.
_LINE *rest_after(const _LINE *l, int32_t at) {
  int32_t rest = l->length - at - 1;
  if (rest <= 0) return l->softwrap ? &CONLine : &NULLine;
  _LINE *nl = AllocLine(rest);
  if (nl) {
    memcpy(nl->text, l->text + at + 1, (size_t)rest);
    nl->length = (uint16_t)rest;
    nl->softwrap = l->softwrap;
  }
  return nl;
}

// The blank at `at` becomes a soft break; the rest went to the next line.
void cut_at(_BUFFER *b, _LINE *l, int32_t line, int32_t at) {
  l->length = (uint16_t)at;
  l->softwrap = 1;
  each_position(b, [line, at](_POS &p) {
    if (p.line > line) {
      p.line++;
    } else if (p.line == line && p.col > at) {
      p.line++;
      p.col = (int16_t)(p.col - (at + 1));
    }
  });
  edit_record_layout(b, 4, line, at);
}

// A soft-wrapped line and the next as one line with a blank between them;
// null when it would be too long or no memory is left.
_LINE *joined(_LINE *l, const _LINE *nx) {
  int32_t len = l->length, total = len + 1 + nx->length;
  if (total > LINE_MAXTEXT) return nullptr;
  _LINE *j = l;
  if (l->capacity < total) {
    j = AllocLine(total);
    if (!j) return nullptr;
    memcpy(j->text, l->text, (size_t)len);
    j->marker = l->marker;
  }
  j->text[len] = ' ';
  memcpy(j->text + len + 1, nx->text, nx->length);
  j->length = (uint16_t)total;
  j->softwrap = nx->softwrap;
  if (!j->marker) j->marker = nx->marker;
  if (j != l) FreeLine(l);
  return j;
}

// After a join: the next line's positions move onto this one.
void joined_at(_BUFFER *b, int32_t line, int32_t len) {
  each_position(b, [line, len](_POS &p) {
    if (p.line == line + 1) {
      p.line = line;
      p.col = (int16_t)(p.col + len + 1);
    } else if (p.line > line + 1) {
      p.line--;
    }
  });
  edit_record_layout(b, 3, line, len);
}

}  // namespace

int32_t buf_rewrap(_BUFFER *b, int32_t line, int32_t ignored) {
  if (!b) return 0;
  if (line < 0) line = 0;
  const int32_t start = line, margin = b->wrap;
  const bool u8 = b->flags & BF_UTF8WRAP;
  int32_t spare = 0, net = 0;  // empty slots just after `line`
  bool failed = false, full = false;
  while (line < b->lines - spare) {
    _LINE *l = buf_line(b, line);
    int32_t width = u8 ? UTF8_Cursor2Caret(b, line, l->length) : l->length;
    if (width == margin) break;
    if (width > margin) {
      int32_t at = wrap_blank(l, margin, u8);
      if (at < 0) break;
      _LINE *nl = rest_after(l, at);
      int32_t k = spare ? 0 : edit_spare_count(b);
      if (!nl || (!spare && !buf_InsertLines(b, line + 1, k))) {
        full = nl && b->lines >= BUF_MAXLINES;
        if (nl) FreeLine(nl);
        failed = true;
        break;
      }
      if (!spare) spare = k;
      buf_setline(b, line + 1, nl);
      spare--;
      cut_at(b, l, line, at);
      net++;
      line++;
      continue;
    }
    if (!l->softwrap) break;
    int32_t next = line + 1 + spare;
    if (next >= b->lines) break;
    _LINE *nx = buf_line(b, next);
    int32_t len = l->length;
    if (len + 1 + nx->length > LINE_MAXTEXT) break;
    _LINE *j = joined(l, nx);
    if (!j) {
      failed = true;
      break;
    }
    buf_setline(b, line, j);
    FreeLine(nx);
    buf_setline(b, next, &NULLine);
    spare++;
    joined_at(b, line, len);
    net--;
  }
  if (spare) buf_DeleteLines(b, line + 1, spare);
  if (failed) {
    message("ERROR buf_rewrap() ", full ? "Too many lines, the limit is 261888 lines" : "Out of memory");
    return 0;
  }
  return net ? 4096 : line - start + 1;
}

void edit_split(_BUFFER *b, int32_t line, int32_t col) {
  _LINE *l = line >= 0 && line < b->lines ? buf_line(b, line) : nullptr;
  if (!l || col < 0 || col >= l->length || l->text[col] != ' ') {
    message("WARNING: UNDO Record does not match the text: ", b->name);
    return;
  }
  _LINE *nl = rest_after(l, col);
  if (!nl || !buf_InsertLines(b, line + 1, 1)) {
    if (nl) FreeLine(nl);
    message("ERROR buf_rewrap() ", "Out of memory");
    return;
  }
  buf_setline(b, line + 1, nl);
  cut_at(b, l, line, col);
  Update_View(b, line, line + 1, 1);
}

void edit_join(_BUFFER *b, int32_t line) {
  if (line < 0 || line + 1 >= b->lines || !buf_line(b, line)->softwrap) {
    message("WARNING: UNDO Record does not match the text: ", b->name);
    return;
  }
  _LINE *l = buf_line(b, line), *nx = buf_line(b, line + 1);
  int32_t len = l->length;
  _LINE *j = joined(l, nx);
  if (!j) {
    message("ERROR buf_rewrap() ", "Out of memory");
    return;
  }
  buf_setline(b, line, j);
  buf_setline(b, line + 1, &NULLine);
  FreeLine(nx);
  buf_DeleteLines(b, line + 1, 1);
  joined_at(b, line, len);
  Update_View(b, line, line, -1);
}

void edit_drop_last(_BUFFER *b) {
  if (b->lines < 1 || buf_line(b, b->lines - 1)->length != 0) {
    message("WARNING: UNDO Record does not match the text: ", b->name);
    return;
  }
  buf_DeleteLines(b, b->lines - 1, 1);
  edit_record_layout(b, 6, b->lines, 0);
  Update_View(b, b->lines, b->lines, -1);
}

void edit_append_line(_BUFFER *b) {
  if (buf_InsertLines(b, b->lines, 1) != 1) return;
  edit_record_layout(b, 5, b->lines - 1, 0);
  Update_View(b, b->lines - 1, b->lines - 1, 1);
}
