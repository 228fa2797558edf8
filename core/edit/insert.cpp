// The two editing primitives, insertion of a byte stream and deletion of a
// range, with the soft wrap of paragraphs and the copy of a whole buffer.
#include <stdio.h>
#include <string.h>

#include "edit.h"
#include "edit_internal.h"
#include "xrt.h"

// Text enters a buffer as a byte stream and leaves it as a range, and both edits end in the same
// bookkeeping. edit_insert gathers bytes in the shared LineBuf up to a line end, a wrap point or a
// full segment, then lays each segment into the line table. buf_delete first secures memory and
// the undo record, then cuts and joins lines. Either way the first changed position is lowered,
// the undo list is fed, and the views are told before the paragraph is wrapped again. LineBuf
// serves one insertion at a time, so edit_insert must not be entered from within itself.
uint8_t *LineBuf;
// Above zero while undo or redo puts text back: edit_record then keeps the redo list, and neither
// primitive wraps the paragraph again.
int edit_replaying;

// The extra 16 bytes take a tab expanded at the edge: from LINE_SEGMENT - 1 gathered bytes, eight
// spaces reach LINE_SEGMENT + 7.
#define LINEBUF_SIZE (LINE_SEGMENT + 16)
#define SPARE_BLOCK 256

// With room for 1000 lines the answer is 256, with room for 100 it is 100. A full buffer still
// gives 1, so the caller's attempt fails and lines_refused can name the limit.
int32_t edit_spare_count(const _BUFFER *b) {
  int32_t room = BUF_MAXLINES - b->lines;
  return room >= SPARE_BLOCK ? SPARE_BLOCK : (room > 1 ? room : 1);
}

// Why `count` lines were not added at the buffer's end of `lines`.
static const char *lines_refused(const _BUFFER *b, int32_t count) {
  return (int64_t)b->lines + count > BUF_MAXLINES ? "Too many lines, the limit is 261888 lines"
                                                  : "Not enought memory";
}

// The bytes of a memory file are all in its window from the start, so a call for more can only
// mean the end.
static int no_fill(PS_FILE_Struct *f) {
  f->current = f->end = f->buffer;
  return -1;
}

// The file reads the caller's bytes in place, so they must stay valid until reading is done. A
// negative count gives an empty file.
void edit_bytes_file(PS_FILE_Struct *f, const uint8_t *bytes, int32_t n) {
  memset(f, 0, sizeof *f);
  f->flags = PSF_NOWRITE;
  f->buffer = f->current = const_cast<uint8_t *>(bytes);
  f->end = f->current + (n > 0 ? n : 0);
  f->fill = no_fill;
}

// Returns the line to store in the buffer, which may be a new one with the old already freed, so
// the caller must drop its old pointer. On null the old line is untouched and still in place. Null
// stands both for a result over LINE_MAXTEXT and for lack of memory.
_LINE *string_insert(_LINE *line, int32_t col, const uint8_t *bytes, int32_t n) {
  if (n <= 0) return line;
  int32_t len = line->length;
  if (col < 0) col = 0;
  if (col > len) col = len;
  if (len + n > LINE_MAXTEXT) return nullptr;
  // A line of length 10 and capacity 12 takes 2 bytes in place, while 3 bytes need a new line.
  if (line->capacity >= len + n) {
    memmove(line->text + col + n, line->text + col, (size_t)(len - col));
    memcpy(line->text + col, bytes, (size_t)n);
    line->length = (uint16_t)(len + n);
    return line;
  }
  _LINE *l = AllocLine(len + n);
  if (!l) return nullptr;
  memcpy(l->text, line->text, (size_t)col);
  memcpy(l->text + col, bytes, (size_t)n);
  memcpy(l->text + col + n, line->text + col, (size_t)(len - col));
  l->length = (uint16_t)(len + n);
  l->marker = line->marker;
  l->softwrap = line->softwrap;
  FreeLine(line);
  return l;
}

// Columns are compared only on the same line: after (5,3), an edit at (5,1) lowers the mark and
// one at (6,0) does not.
static void lower_min(_BUFFER *b, int32_t line, int32_t col) {
  if (line < b->minline || (line == b->minline && col < b->mincol)) {
    b->minline = line;
    b->mincol = (int16_t)col;
  }
}

_UNDO *edit_new_undo(int32_t length) {
  return (_UNDO *)qmalloc(sizeof(_UNDO) + (size_t)(length > 0 ? length : 0), "Undo Record");
}

// Takes over the record. A null one means an edit that cannot be undone, and since older records
// hold positions from before that edit, the history goes with it.
void edit_record(_BUFFER *b, _UNDO *rec) {
  if (!rec) {
    message("WARNING: Undo history dropped: ", b->name);
    edit_free_undo(b);
    return;
  }
  rec->next = b->undo;
  b->undo = rec;
  // A new edit ends what could be redone; undo and redo replay keep it.
  if (edit_replaying) return;
  Free_UndoList(b->redo);
  b->redo = nullptr;
}

static void note_eol(EditStats *st, int kind) {
  if (!st->first_eol) st->first_eol = (uint8_t)kind;
  if (kind == EOL_LF) st->lf++;
  else if (kind == EOL_CRLF) st->crlf++;
  else st->cr++;
}

// BRK_NONE is the end of the stream. BRK_FULL cuts a segment that reached LINE_SEGMENT; its line
// ends hard although the stream held no line end there.
enum { BRK_NONE,
       BRK_HARD,
       BRK_SOFT,
       BRK_FULL };

// Puts the gathered segment into a line at a column; null, or why not.
static const char *put_segment(_BUFFER *b, int32_t line, int32_t col, int32_t n) {
  // The length is tested here first because string_insert's null would not tell a line too long
  // from lack of memory.
  _LINE *l = buf_line(b, line);
  if (l->length + n > LINE_MAXTEXT) return "Line too long";
  _LINE *nl = string_insert(l, col, LineBuf, n);
  if (!nl) return "Not enought memory";
  buf_setline(b, line, nl);
  return nullptr;
}

// Reads a line end after a CR: CR LF is one, a CR alone is one and the
// byte after it is read again.
static void after_cr(PS_FILE_Struct *f, EditStats *st) {
  int d = PS_getbyte(f);
  if (d == '\n') {
    note_eol(st, EOL_CRLF);
  } else {
    note_eol(st, EOL_CR);
    if (d >= 0) f->current--;
  }
}

// Returns VMerror before touching anything if LineBuf cannot be had, and limitcheck when the
// insertion stopped part way. In that case the text already laid in stays, and eline and ecol give
// its end.
int edit_insert(_BUFFER *b, int32_t line, int32_t col, PS_FILE_Struct *f, int mode,
                EditStats *st, int32_t *eline, int32_t *ecol) {
  EditStats local;
  if (!st) st = &local;
  memset(st, 0, sizeof *st);
  if (!LineBuf) LineBuf = (uint8_t *)qmalloc(LINEBUF_SIZE, "Line Buffer");
  if (!LineBuf) return VMerror;

  if (col < 0) col = 0;
  if (line < 0) {
    line = 0;
    col = 0;
  }
  const char *why = nullptr;
  bool appended = true;
  if (line >= b->lines) {
    line = b->lines;
    col = 0;
    appended = buf_InsertLines(b, b->lines, 1) == 1;
    if (appended) edit_record_layout(b, 5, line, 0);
    else why = lines_refused(b, 1);
  } else if (col > buf_line(b, line)->length) {
    col = buf_line(b, line)->length;
  }
  const int32_t sl = line, sc = col;
  lower_min(b, line, col);
  b->changes++;

  // A replay puts back the exact lines: CR stands for a soft break, and
  // neither the margin nor a long segment makes one.
  const bool replay = edit_replaying > 0;
  // Without soft wrap the margin is LINE_SEGMENT, so a space that far out still makes a soft
  // break.
  const int32_t margin = replay ? INT32_MAX : ((b->flags & BF_SOFTWRAP) ? b->wrap : LINE_SEGMENT);
  const bool u8 = b->flags & BF_UTF8WRAP;
  // rc is the display column, against which the margin and tab stops are measured; it parts from
  // col once tabs or multi-byte characters come in.
  int32_t rc = appended && u8 ? UTF8_Cursor2Caret(b, line, col) : col;
  int32_t spare = 0;  // empty slots just before `line`
  int32_t breaks = 0;

  while (!why) {
    int32_t n = 0;
    int brk = BRK_NONE;
    for (;;) {
      int c = PS_getbyte(f);
      // A line end or the end of the stream passes this test, so exactly LINE_SEGMENT bytes
      // followed by LF make one line and not a second, empty one. Another byte is stepped back, to
      // open the next segment.
      if (n >= LINE_SEGMENT && c != '\n' && c != '\r' && c >= 0) {
        f->current--;
        if (replay) {
          if ((why = put_segment(b, line, col, n)) != nullptr) break;
          col += n;
          n = 0;
          continue;
        }
        brk = BRK_FULL;
        break;
      }
      if (c < 0) break;
      if (c == '\n') {
        note_eol(st, EOL_LF);
        brk = BRK_HARD;
        break;
      }
      if (c == '\r') {
        if (replay) {
          brk = BRK_SOFT;
          break;
        }
        after_cr(f, st);
        brk = BRK_HARD;
        break;
      }
      // The break takes the place of the space, which is not stored. With margin 70, a word
      // running over columns 65 to 73 stays whole and the space at 74 becomes the break.
      if (c == ' ' && rc >= margin) {
        brk = BRK_SOFT;
        break;
      }
      if (c == '\t') {
        // Distance to the next multiple of 8: from column 13 it is 3, from column 16 it is 8.
        int32_t k = 8 - (rc % 8 + 8) % 8;
        if (mode & INS_RAW || replay) {
          LineBuf[n++] = '\t';
        } else {
          memset(LineBuf + n, ' ', (size_t)k);
          n += k;
        }
        rc += k;
        continue;
      }
      LineBuf[n++] = (uint8_t)c;
      // UTF-8 continuation bytes take no column, so a two-byte letter moves rc by one.
      if (!(u8 && (c & 0xC0) == 0x80)) rc++;
    }
    if (why) break;
    // The rest of the stream joins the current line. With no rest, ended_eol keeps what the last
    // break set: "ab" LF leaves 1, "ab" LF "cd" leaves 0.
    if (brk == BRK_NONE) {
      if (n == 0) break;
      st->ended_eol = 0;
      if (spare) {
        buf_DeleteLines(b, line - spare, spare);
        line -= spare;
        spare = 0;
      }
      if ((why = put_segment(b, line, col, n)) == nullptr) col += n;
      break;
    }

    const uint8_t soft = brk == BRK_SOFT;
    _LINE *l = buf_line(b, line);
    // Inserting "X" LF at column 2 of "abcd" gives "abX" and "cd". The marker goes with the first
    // part, while the old line's own ending stays with the second.
    if (col > 0 && col < l->length) {
      // The text left of the column and the segment become a line of their
      // own before the current one, which keeps the text right of it.
      if (col + n > LINE_MAXTEXT) {
        why = "Line too long";
        break;
      }
      // Allocated before the slot is opened, so that either refusal leaves the lines as they were.
      _LINE *nl = AllocLine(col + n);
      if (!nl || !buf_InsertLines(b, line, 1)) {
        why = nl ? lines_refused(b, 1) : "Not enought memory";
        if (nl) FreeLine(nl);
        break;
      }
      memcpy(nl->text, l->text, (size_t)col);
      memcpy(nl->text + col, LineBuf, (size_t)n);
      nl->length = (uint16_t)(col + n);
      nl->marker = l->marker;
      nl->softwrap = soft;
      buf_setline(b, line, nl);
      l->marker = 0;
      memmove(l->text, l->text + col, (size_t)(l->length - col));
      l->length = (uint16_t)(l->length - col);
      line++;
    } else if (col > 0) {
      // Text added at a line's end pushes the old ending down to the new last line. It is read now
      // because put_segment may free this line.
      uint8_t old_soft = l->softwrap;
      if ((why = put_segment(b, line, col, n)) != nullptr) break;
      _LINE *nl = buf_line(b, line);
      col += n;
      // Fewer spare slots near the line limit, so every line up to it fits.
      int32_t k = edit_spare_count(b);
      if (!buf_InsertLines(b, line + 1, k)) {
        why = lines_refused(b, k);
        break;
      }
      nl->softwrap = soft;
      buf_setline(b, line + k, old_soft ? &CONLine : &NULLine);
      line += k;
      spare = k - 1;
    } else {
      // At column 0 the segment becomes a whole line before the current one, which is not touched.
      _LINE *nl = n ? AllocLine(n) : (soft ? &CONLine : &NULLine);
      if (!nl) {
        why = "Not enought memory";
        break;
      }
      // Slots are opened in blocks: 1000 lines pasted at column 0 open the table four times, given
      // room, instead of a thousand.
      if (!spare) {
        int32_t k = edit_spare_count(b);
        if (!buf_InsertLines(b, line, k)) {
          FreeLine(nl);
          why = lines_refused(b, k);
          break;
        }
        line += k;
        spare = k;
      }
      // NULLine and CONLine are shared by empty lines and must not be written; the choice between
      // them already carries the kind of break.
      if (n) {
        memcpy(nl->text, LineBuf, (size_t)n);
        nl->length = (uint16_t)n;
        nl->softwrap = soft;
      }
      buf_setline(b, line - spare, nl);
      spare--;
    }
    if (brk == BRK_FULL) st->split = 1;
    st->ended_eol = brk == BRK_HARD;
    breaks++;
    col = 0;
    rc = 0;
  }

  // Unused slots would show as empty lines, so they go whether the stream ended or the insertion
  // failed, and before line is recorded or reported.
  if (spare) {
    buf_DeleteLines(b, line - spare, spare);
    line -= spare;
  }
  if (!appended) line = b->lines;
  if (why) {
    message("ERROR-Insert: ", why);
    st->failed = 1;
  }
  // What went in is recorded even when not all of it did, so that undo
  // never replays older records at shifted positions.
  if (edit_recording(b) && (line != sl || col != sc)) {
    // The record holds only the range, as the text itself is in the buffer. If it cannot be
    // allocated, edit_record gets the null and drops the history.
    _UNDO *rec = edit_new_undo(0);
    if (rec) {
      rec->kind = 2;
      rec->line = sl;
      rec->col = (int16_t)sc;
      rec->endline = line;
      rec->endcol = (int16_t)col;
    }
    edit_record(b, rec);
  }
  b->flags |= BF_EDITED | BF_MODIFIED;
  if (eline) *eline = line;
  if (ecol) *ecol = col;
  // The views are given positions from before the paragraph is wrapped again, so this must come
  // ahead of buf_rewrap. If that returns 3, the range to redraw grows by 2 lines.
  Update_View_Ins(b, sl, sc, breaks, col - sc);
  int32_t last = line;
  if ((b->flags & BF_SOFTWRAP) && !replay) last += buf_rewrap(b, line, 0) - 1;
  Update_View(b, sl, last, breaks);
  return why ? limitcheck : 0;
}

int buf_insert(_BUFFER *b, int32_t line, int32_t col, const uint8_t *bytes, int32_t n,
               int32_t *eline, int32_t *ecol) {
  if (!b) return nobuffer;
  if (n < 1 || !bytes) return rangecheck;
  PS_FILE_Struct f;
  edit_bytes_file(&f, bytes, n);
  return edit_insert(b, line, col, &f, 0, nullptr, eline, ecol);
}

// The file is read but not closed here; that stays with the caller.
int buf_insertFile(_BUFFER *b, int32_t line, int32_t col, PS_FILE_Struct *f, int32_t *eline,
                   int32_t *ecol) {
  if (!b) return nobuffer;
  return edit_insert(b, line, col, f, 0, nullptr, eline, ecol);
}

// The deleted text as an undo record: hard line ends as LF and soft breaks
// as CR (no line holds either byte), so that undo puts back the very lines;
// a range that runs to the end of the text leaves out the last line's end,
// which the deletion keeps.
static _UNDO *deletion_record(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  bool to_end = l2 >= b->lines;
  int64_t size;
  if (l1 == l2) {
    size = c2 - c1;
  } else {
    // For "abc" and "de", deleting from (0,1) to (1,1) counts 2 + 1 + 1 = 4 bytes: "bc", LF, "d".
    // Deleting to the end of the text counts 3 + 3 - 1 = 5.
    size = buf_line(b, l1)->length - c1 + 1;
    for (int32_t l = l1 + 1; l < l2; l++) size += buf_line(b, l)->length + 1;
    size += to_end ? -1 : c2;
  }
  // The sum is kept in 64 bits and leaves room for the record's header. Null here costs the undo
  // history, not the deletion.
  if (size > INT32_MAX - 64) return nullptr;
  _UNDO *rec = edit_new_undo((int32_t)size);
  if (!rec) return nullptr;
  rec->kind = 1;
  rec->line = l1;
  rec->col = (int16_t)c1;
  rec->endline = l2;
  rec->endcol = (int16_t)c2;
  rec->length = (int32_t)size;
  uint8_t *p = rec->text;
  for (int32_t l = l1; l <= l2 && l < b->lines; l++) {
    const _LINE *line = buf_line(b, l);
    int32_t from = l == l1 ? c1 : 0, to = l == l2 ? c2 : line->length;
    memcpy(p, line->text + from, (size_t)(to - from));
    p += to - from;
    if (l < l2 && (!to_end || l < b->lines - 1)) *p++ = line->softwrap ? '\r' : '\n';
  }
  return rec;
}

int buf_delete(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  if (!b) return nobuffer;
  edit_order(b, &l1, &c1, &l2, &c2);
  if (l1 == l2 && c1 == c2) return 0;
  const bool to_end = l2 >= b->lines;
  _LINE *s = buf_line(b, l1);
  // What can refuse the deletion is settled before the first change, so an error leaves text, undo
  // and flags alone. Keeping 5 bytes and joining a 20-byte line from column 8 needs 5 + 20 - 8 =
  // 17 bytes; a start line with less capacity needs a new one.
  _LINE *joined = nullptr;
  if (l1 != l2 && !to_end && c1 > 0) {
    const _LINE *e = buf_line(b, l2);
    int32_t len = c1 + e->length - c2;
    if (len > LINE_MAXTEXT) {
      message("ERROR: Can't delete, the joined line is too long: ", b->name);
      return limitcheck;
    }
    if (s->capacity < len) {
      joined = AllocLine(len);
      if (!joined) {
        message("ERROR: Can't delete, no memory to join lines: ", b->name);
        return VMerror;
      }
    }
  }
  lower_min(b, l1, c1);
  b->changes++;
  // The record copies the doomed text, so it must be made before the lines are cut.
  if (edit_recording(b)) edit_record(b, deletion_record(b, l1, c1, l2, c2));

  if (l1 == l2) {
    memmove(s->text + c1, s->text + c2, (size_t)(s->length - c2));
    s->length = (uint16_t)(s->length - (c2 - c1));
  } else if (to_end) {
    // The start line is cut and ends as the text did.
    uint8_t soft = buf_line(b, b->lines - 1)->softwrap;
    buf_DeleteLines(b, l1 + 1, b->lines - l1 - 1);
    if (s == &NULLine || s == &CONLine) {
      buf_setline(b, l1, soft ? &CONLine : &NULLine);
    } else {
      s->length = (uint16_t)c1;
      s->softwrap = soft;
    }
  } else if (c1 > 0) {
    _LINE *e = buf_line(b, l2);
    _LINE *j = joined ? joined : s;
    if (joined) memcpy(j->text, s->text, (size_t)c1);
    // The tail is copied while the end line still exists; buf_DeleteLines below takes it out along
    // with the lines between.
    memcpy(j->text + c1, e->text + c2, (size_t)(e->length - c2));
    j->length = (uint16_t)(c1 + e->length - c2);
    j->softwrap = e->softwrap;
    j->marker = s->marker ? s->marker : e->marker;
    buf_setline(b, l1, j);
    if (joined) FreeLine(s);
    buf_DeleteLines(b, l1 + 1, l2 - l1);
  } else {
    // Nothing of the start line remains, so the end line is trimmed in place and keeps its own
    // marker and ending, with no join needed.
    _LINE *e = buf_line(b, l2);
    if (c2 > 0) {
      memmove(e->text, e->text + c2, (size_t)(e->length - c2));
      e->length = (uint16_t)(e->length - c2);
    }
    buf_DeleteLines(b, l1, l2 - l1);
  }

  b->flags |= BF_EDITED | BF_MODIFIED;
  Update_View_Del(b, l1, c1, l2, c2);
  int32_t n = (b->flags & BF_SOFTWRAP) && !edit_replaying ? buf_rewrap(b, l1, 0) - 1 : 0;
  Update_View(b, l1, l1 + n, -(l2 - l1));
  return 0;
}

// Returns 1 when the target holds a copy of the source's lines, 0 when memory ran out. The copy
// goes in ahead of any lines the target had, and those are removed last. Line markers are not
// copied.
int buf_dup(const _BUFFER *source, _BUFFER *target) {
  target->flags = (target->flags & ~(uint32_t)(BF_TEXSOURCE | BF_UNDO)) | BF_NOSAVE;
  int32_t n = source->lines, old = target->lines;
  if (n > 0 && !buf_InsertLines(target, 0, n)) {
    message("ERROR buf_dup() ", "Out of memory");
    return 0;
  }
  for (int32_t i = 0; i < n; i++) {
    const _LINE *s = buf_line(source, i);
    _LINE *l = s->length ? AllocLine(s->length) : (s->softwrap ? &CONLine : &NULLine);
    if (!l) {
      message("ERROR buf_dup() ", "Out of memory");
      buf_DeleteLines(target, i, n - i);
      return 0;
    }
    if (s->length) {
      memcpy(l->text, s->text, s->length);
      l->length = s->length;
      l->softwrap = s->softwrap;
    }
    buf_setline(target, i, l);
  }
  if (old > 0) {
    char text[96];
    snprintf(text, sizeof text, "ERROR: buf_dup extra lines %d < %d of ", (int)n,
             (int)target->lines);
    message(text, target->name);
    buf_DeleteLines(target, n, old);
  }
  target->flags &= ~(uint32_t)BF_MODIFIED;
  buf_noteutf8(target);
  return 1;
}
