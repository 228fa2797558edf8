// Undo groups in a ring per buffer, replayed through the editing primitives,
// whose inverse records become the redo list.
#include <string.h>

#include "edit.h"
#include "edit_internal.h"
#include "xrt.h"

int Group_Undo(_BUFFER *b) {
  if (!b || !b->undo || !b->ring) return 0;
  b->ringidx = (b->ringidx + 1) % b->ringcap;
  Free_UndoList(b->ring[b->ringidx]);
  b->ring[b->ringidx] = b->undo;
  b->undo = nullptr;
  return 1;
}

void Process_UndoList(_BUFFER *b, _UNDO *chain, int32_t *line, int32_t *col) {
  int32_t l = 0, c = 0;
  edit_replaying++;
  while (chain) {
    _UNDO *next = chain->next;
    l = chain->line;
    c = chain->col;
    if (chain->kind == 1) {
      if (chain->length > 0) {
        PS_FILE_Struct f;
        edit_bytes_file(&f, chain->text, chain->length);
        edit_insert(b, chain->line, chain->col, &f, INS_RAW, nullptr, &l, &c);
      }
    } else if (chain->kind == 2) {
      buf_delete(b, chain->line, chain->col, chain->endline, chain->endcol);
    } else if (chain->kind == 3) {
      edit_split(b, chain->line, chain->col);
    } else if (chain->kind == 4) {
      edit_join(b, chain->line);
    } else if (chain->kind == 5) {
      edit_drop_last(b);
    } else if (chain->kind == 6) {
      edit_append_line(b);
    } else {
      message("WARNING: Unknown type of UNDO Record", nullptr);
    }
    qfree(chain);
    chain = next;
  }
  edit_replaying--;
  if (line) *line = l;
  if (col) *col = c;
}

// The redo list holds one group per step undone, newest first, each ended
// by a mark record: undoing steps in a row keeps every one for redo.
static const uint8_t kRedoMark = 7;

int buf_Undo(_BUFFER *b, int32_t *line, int32_t *col) {
  if (!b || !b->ring) return 0;
  _UNDO *group = b->undo;
  if (group) {
    b->undo = nullptr;
  } else if ((group = b->ring[b->ringidx]) != nullptr) {
    b->ring[b->ringidx] = nullptr;
    b->ringidx = (b->ringidx + b->ringcap - 1) % b->ringcap;
  } else {
    return 0;
  }
  Process_UndoList(b, group, line, col);
  _UNDO *inverse = b->undo;
  b->undo = nullptr;
  if (inverse) {
    _UNDO *mark = edit_new_undo(0);
    if (!mark) {
      Free_UndoList(inverse);
      Free_UndoList(b->redo);
      b->redo = nullptr;
      return 1;
    }
    memset(mark, 0, sizeof *mark);
    mark->kind = kRedoMark;
    mark->next = b->redo;
    _UNDO *last = inverse;
    while (last->next) last = last->next;
    last->next = mark;
    b->redo = inverse;
  }
  return 1;
}

int buf_ReDo(_BUFFER *b, int32_t *line, int32_t *col) {
  if (!b || !b->redo) return 0;
  Group_Undo(b);
  // The newest group alone; the older ones stay for the next Redo.
  _UNDO *chain = b->redo, *last = nullptr, *r = chain;
  while (r && r->kind != kRedoMark) {
    last = r;
    r = r->next;
  }
  b->redo = r ? r->next : nullptr;
  if (r) qfree(r);
  if (!last) return 0;
  last->next = nullptr;
  Process_UndoList(b, chain, line, col);
  return 1;
}
