// Keeping the views of a buffer in place across edits, repainting what
// changed, and keeping a view's cursor clear of its edges.
#include <stdio.h>

#include "edit.h"
#include "edit_shell.h"
#include "findel.h"

// Carries the positions held by a buffer's views (cursor, r and x ranges) through inserts and
// deletes, decides which rows to repaint, and clamps a cursor to the visible area. Update_View_Ins
// and Update_View_Del move positions only; scrolling and repainting belong to Update_View, which
// under BF_DEFER just sets BF_PENDING for Update_All to act on later.
int32_t Scroll_VMargin = 2, Scroll_HMargin = 5;

static bool before(const _POS &a, int32_t line, int32_t col) {
  return a.line < line || (a.line == line && a.col < col);
}

// The x range is half open, so a start at or past the end counts as empty.
static bool x_empty(const _VIEW *v) { return !before(v->xstart, v->xend.line, v->xend.col); }

static bool x_holds(const _VIEW *v, int32_t line, int32_t col) {
  return !x_empty(v) && !before(_POS{line, (int16_t)col}, v->xstart.line, v->xstart.col) &&
         before(_POS{line, (int16_t)col}, v->xend.line, v->xend.col);
}

// A strict position exactly at the insertion point stays put, a non-strict one moves: with 3
// characters inserted at column 5, a cursor at 5 goes to 8 while rend at 5 stays.
static void shift_ins(_POS &p, int32_t line, int32_t col, int32_t dl, int32_t dc, bool strict) {
  if (p.line > line) {
    p.line += dl;
  } else if (p.line == line && (strict ? p.col > col : p.col >= col)) {
    p.line += dl;
    p.col = (int16_t)(p.col + dc);
  }
}

void Update_View_Ins(_BUFFER *b, int32_t line, int32_t col, int32_t dl, int32_t dc) {
  for (_VIEW *v = b->views; v; v = v->next) {
    shift_ins(v->cursor, line, col, dl, dc, false);
    shift_ins(v->rstart, line, col, dl, dc, false);
    shift_ins(v->rend, line, col, dl, dc, true);
    if (!x_empty(v)) {
      shift_ins(v->xstart, line, col, dl, dc, true);
      shift_ins(v->xend, line, col, dl, dc, true);
    }
    // Tested after the shift, against the range as it now stands.
    if (x_holds(v, line, col)) b->flags |= BF_XREGION;
  }
}

// Deleting (3,4) to (5,2) takes (5,7) to (3,9), while (4,1) lies inside and collapses to (3,4).
// The column is adjusted first because its test needs the old line.
static void shift_del(_POS &p, int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  if (!before(p, l2, c2)) {
    if (p.line == l2) p.col = (int16_t)(p.col + c1 - c2);
    p.line -= l2 - l1;
  } else if (!before(p, l1, c1)) {
    p.line = l1;
    p.col = (int16_t)c1;
  }
}

void Update_View_Del(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  for (_VIEW *v = b->views; v; v = v->next) {
    shift_del(v->cursor, l1, c1, l2, c2);
    shift_del(v->rstart, l1, c1, l2, c2);
    shift_del(v->rend, l1, c1, l2, c2);
    if (!x_empty(v)) {
      shift_del(v->xstart, l1, c1, l2, c2);
      shift_del(v->xend, l1, c1, l2, c2);
    }
    if (x_holds(v, l1, c1)) b->flags |= BF_XREGION;
  }
}

void Update_View(_BUFFER *b, int32_t first, int32_t last, int32_t inserted) {
  if (b->flags & BF_DEFER) {
    b->flags |= BF_PENDING;
    return;
  }
  int32_t cw, ch;
  Edit_Shell.CellSize(&cw, &ch);
  char text[160];
  snprintf(text, sizeof text, "buf=%lx(flags=%x), first=%d, last=%d, Inserted=%d, Cell=%d,%d",
           (unsigned long)(uintptr_t)b, (unsigned)b->flags, (int)first, (int)last, (int)inserted,
           (int)cw, (int)ch);
  KRVMessage("INFO: Update_View ", text, 3);
  snprintf(text, sizeof text, "buf=%lx(flags=%x), name='%.100s'", (unsigned long)(uintptr_t)b,
           (unsigned)b->flags, b->name);
  KRVMessage("INFO: Update_View ", text, 3);
  for (_VIEW *v = b->views; v; v = v->next) {
    int32_t top = v->scroll.line;
    // The change lies wholly above this view: scrolling along by the line difference keeps the
    // same text in place, so nothing is repainted.
    if (top > last) {
      v->scroll.line = top + inserted < 0 ? 0 : top + inserted;
      continue;
    }
    if (top + v->vislines <= first) continue;
    // Rows below keep their place only when the line count is unchanged. With top 10, 20 visible
    // lines and a change of 5 to 12, rows 0 to 2 are repainted. The 64-bit sum keeps a huge `last`
    // from overflowing.
    if (inserted == 0 && (int64_t)last - first + 1 < 4096) {
      int32_t from = first > top ? first : top;
      int32_t to = last < top + v->vislines - 1 ? last : top + v->vislines - 1;
      Edit_Shell.ScrRefreshRect(v, 0, ch * (from - top), v->cwidth, ch * (to - from + 1));
    } else {
      Edit_Shell.ScrRefreshRect(v, 0, 0, -1, -1);
    }
  }
}

void Update_All(void) {
  for (_BUFFER *b = BufList; b; b = b->next) {
    if (!(b->flags & BF_PENDING)) continue;
    b->flags &= ~(uint32_t)BF_PENDING;
    KRVMessage("INFO: Update_All of ", b->name, 3);
    // The pending flag holds no line range, so the refresh is not narrowed to rows.
    for (_VIEW *v = b->views; v; v = v->next) Edit_Shell.ScrRefreshRect(v, 0, 0, -1, -1);
  }
}

// Moves the cursor, never the scroll, and returns 1 for a changed line, 2 for a changed column, or
// both.
int AlignCursor(_VIEW *v) {
  if (!v || v->vislines <= 0) return 0;
  // Margins are dropped when they would leave no row free: a margin of 2 needs 5 lines.
  int32_t vm = v->vislines >= 2 * Scroll_VMargin + 1 ? Scroll_VMargin : 0;
  int32_t hm = v->viscols >= 2 * Scroll_HMargin + 1 ? Scroll_HMargin : 0;
  int32_t top = v->scroll.line, left = v->scroll.col;
  int result = 0;
  if (top > 0 && v->cursor.line < top + vm) {
    v->cursor.line = top + vm;
    result |= 1;
  }
  if (left > 0 && v->cursor.col < left + hm) {
    v->cursor.col = (int16_t)(left + hm);
    result |= 2;
  }
  // With top 10, 20 lines and margin 2, the last line allowed is 27.
  if (v->cursor.line >= top + v->vislines - vm) {
    v->cursor.line = top + v->vislines - vm - 1;
    result |= 1;
  }
  if (v->viscols > 0 && v->cursor.col >= left + v->viscols - hm) {
    v->cursor.col = (int16_t)(left + v->viscols - hm - 1);
    result |= 2;
  }
  return result;
}

int AlignCursorEx(_VIEW *v) {
  int result = AlignCursor(v);
  // A null view gives 0 above, so it is not dereferenced here.
  if (result && v->buffer) {
    const _BUFFER *b = v->buffer;
    int32_t len = v->cursor.line >= 0 && v->cursor.line < b->lines
                      ? buf_line(b, v->cursor.line)->length
                      : 0;
    if (v->cursor.col > len) v->cursor.col = (int16_t)len;
  }
  return result;
}
