// The update cycle after an edit: the source view kept around its cursor,
// the status bar and the start-up code's handlers that enable commands,
// the engine told where its input changed, and the page caret and
// selection placed from the source through the stop points. Also the
// virtual stop points that let the page caret stand on the source's blanks
// and line ends.
#include "update.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "dict.h"
#include "dvi_seams.h"
#include "dvinav_seams.h"
#include "edit.h"
#include "edit_shell.h"
#include "engine.h"
#include "exec.h"
#include "findel.h"
#include "hostops.h"
#include "navigation.h"
#include "opstack.h"
#include "page_seams.h"
#include "pageview.h"
#include "xrt.h"

namespace {

// Brings the window, the status bar and the page into step with a view after an edit or cursor
// move. update() scrolls the view around its cursor, lets updateStatusBar run the handlers whose
// state bits changed, and for a TeX source turns the cursor and selection into source positions
// that are searched among the stop points. Last_Mode and Last_State remember what was shown, so
// unchanged parts are skipped until Update_Reset. Separately, Add_Virtual_Stop_Points widens the
// stop point list itself, asking Source_Lookup for the buffer behind each file position.
const char *const Modes[5] = {"View", "Edit", "Modified", "Saved", ""};
// Nothing shown yet: the first mode always reaches the pane.
int32_t Last_Mode = -1;
int32_t Last_State = 0;

// The handlers of state bits 0 to 5, their names made once.
struct StatusHandler {
  const char *name;
  // Zero until the first run; the key is then reused.
  int32_t key;
};
// clang-format off
StatusHandler Handlers[6] = {{".File", 0},  {".Select", 0}, {".Undo", 0},
                             {".Redo", 0},  {".Save", 0},   {".SaveAll", 0}};
// clang-format on

_BUFFER *(*Source_Lookup)(int32_t position) = TeXFile_Buffer;

double now_ms(void) { return iclock_ms(iclock()); }

void timing(const char *head, double since) {
  if (!*Engine_Shell.Clock_Show) return;
  char text[64];
  snprintf(text, sizeof text, "%g ms", now_ms() - since);
  KRVMessage(head, text, 3);
}

void bar_text(int32_t pane, const char *text) {
  DVINavSeams_Struct s = DVINav_GetSeams();
  if (s.SetBarText) s.SetBarText(1000, pane, text);
}

bool before(const _POS &a, const _POS &b) {
  return a.line < b.line || (a.line == b.line && a.col < b.col);
}
bool same(const _POS &a, const _POS &b) { return a.line == b.line && a.col == b.col; }

// Gives an index into Modes. The order of the tests decides: read-only wins over the rest, and a
// buffer both modified and edited shows "Modified", not "Saved".
int32_t mode_of(const _BUFFER *b) {
  if (b->flags & BF_READONLY) return 0;
  if (b->flags & BF_MODIFIED) return 2;
  if (b->flags & BF_EDITED) return 3;
  return 1;
}

// The bits follow the order of Handlers. A modified buffer with something to undo, nothing to redo
// and no selection gives 1 + 4 + 16 + 32 = 53.
int32_t state_of(const _VIEW *v) {
  const _BUFFER *b = v->buffer;
  int32_t bits = 1;
  if (before(v->rstart, v->rend)) bits |= 2;
  // Undo is available from a record in hand or from a filled ring slot at the current index; the
  // bounds are tested before the slot is read.
  bool undo = b->undo || (b->ring && b->ringcap > 0 && b->ringidx >= 0 &&
                          b->ringidx < b->ringcap && b->ring[b->ringidx]);
  if (undo) bits |= 4;
  if (b->redo) bits |= 8;
  if (b->flags & BF_MODIFIED) bits |= 16;
  bool any = (b->flags & BF_MODIFIED) != 0;
  // The buffer's own flag comes first, and the list is walked only until one modified buffer turns
  // up.
  for (const _BUFFER *o = BufList; o && !any; o = o->next) any = (o->flags & BF_MODIFIED) != 0;
  if (any) bits |= 32;
  return bits;
}

// Runs one handler with customdict as the second dictionary; the stacks
// come back as they were, results dropped and the top operands a handler
// took from below its own put back.
void run_handler(StatusHandler &h, bool value) {
  if (!PS_statusdict) return;
  if (h.key <= 0) h.key = PS_LookUp_Name(h.name, 1);
  PSOBJ_Struct *found = h.key > 0 ? PS_dictvalue(PS_statusdict, h.key) : nullptr;
  if (!found) return;
  // A copy is taken so that the call does not depend on the dictionary entry while the handler
  // runs.
  PSOBJ_Struct call = *found;
  PS_Dict_Struct *dicts[PS_DICTSTACK_MAX];
  int32_t depth = PS_Dict_Stack_Size;
  // The whole array is saved, not just the used part, so restoring it also undoes entries the
  // handler replaced.
  memcpy(dicts, PS_Dict_Stack, sizeof dicts);
  if (PS_Dict_Stack_Size > 1 && PS_customdict) PS_Dict_Stack[1] = PS_customdict;
  PS_ForgetLookups();
  // Up to six operands are kept before the boolean is pushed, so they are the caller's and not the
  // handler's argument.
  PS_KeptOperands kept(PS_VSP < 6 ? PS_VSP : 6);
  int32_t operands = PS_VSP;
  PS_PushBoolean(value);
  // An executable array is run element by element as a procedure body; any other object is
  // executed as a single item.
  bool body = (PS_TYPE(call) == PST_ARRAY || PS_TYPE(call) == PST_PACKEDARRAY) &&
              (call.type & PSA_EXEC);
  int code = body ? Execute_PS_Array(call.value.a, call.length, nullptr)
                  : Execute_PS_Array(&call, 1, nullptr);
  if (code) PS_handleerror(code);
  if (PS_Dict_Stack_Size > depth) message("ERROR: Discard dictionaries lost by handler: ", h.name);
  if (PS_Dict_Stack_Size < depth) message("ERROR: Distroyed dictionary stack by handler: ", h.name);
  if (PS_VSP != operands) message("ERROR: Remove garbage returned by handler: ", h.name);
  // A surplus is dropped by moving the stack pointer back; a shortage needs the kept operands. At
  // most one of these two cases applies.
  if (PS_VSP > operands) PS_VSP = operands;
  if (PS_VSP < operands) kept.fail(0);
  memcpy(PS_Dict_Stack, dicts, sizeof dicts);
  PS_Dict_Stack_Size = depth;
  PS_ForgetLookups();
}

// Whether a run-end marker may be followed by a blank or a line end of
// the source: it ends the page, or the next point lies elsewhere.
bool gap_after(const StopPoint_Struct &p, const StopPoint_Struct *next) {
  // With the marker at column 7, a next point at column 8 leaves no gap and one at column 9 does.
  // A next point on an earlier line of the same file leaves none either.
  return !next || next->file != p.file || next->line > p.line ||
         (next->line == p.line && next->column > p.column + 1);
}

// The source position of a virtual point after the marker: 1 and the
// position, or 0 when the source shows no blank or line end there.
int virtual_place(const _BUFFER *b, const StopPoint_Struct &p, const StopPoint_Struct *next,
                  int32_t *line, int32_t *column) {
  int32_t pl, pc;
  if (p.line < 1 || p.column < 1) return 0;
  // Stop points count lines and columns from 1 and the buffer from 0; the search turns the file's
  // position into the buffer's own line, which may be a wrapped piece.
  if (!buf_searchLineCol(b, p.line - 1, p.column - 1, &pl, &pc)) return 0;
  if (pl < 0 || pl >= b->lines) return 0;
  const _LINE *l = buf_line(b, pl);
  if (pc < l->length) {
    // For "ab cd" and a marker at column 3, index 2 is the blank, so the virtual point gets column
    // 4, just behind it.
    if (l->text[pc] != ' ') return 0;
    *line = p.line;
    *column = p.column + 1;
    return 1;
  }
  if (pc != l->length) return 0;
  // A soft wrap is no line end in the source, so the position moves on by a column instead of to
  // the next line.
  if (l->softwrap) {
    *line = p.line;
    *column = p.column + 1;
    return 1;
  }
  // A real point already stands at the start of the next line, so a virtual one would double it.
  if (next && next->line == p.line + 1 && next->column < 2) return 0;
  *line = p.line + 1;
  *column = 1;
  return 1;
}

}  // namespace

// Passing null brings back the default lookup.
void Update_SetSourceLookup(_BUFFER *(*lookup)(int32_t position)) {
  Source_Lookup = lookup ? lookup : TeXFile_Buffer;
}

// With the state at 0, the next status update calls just the handlers whose bits are set; -1
// matches no mode, so the mode text is written again.
void Update_Reset(void) {
  Last_Mode = -1;
  Last_State = 0;
}

void updateStatusBar(_VIEW *v) {
  int32_t state = 0;
  // Without a view the state stays 0, so each handler whose bit was on is called once with false.
  if (!v) {
    bar_text(301, "");
    bar_text(303, Modes[4]);
    Last_Mode = 4;
  } else {
    // The file's own line and column, whatever the window wraps.
    int32_t line = v->cursor.line, col = v->cursor.col;
    if (v->buffer) buf_statuslinecol(v->buffer, v->cursor.line, v->cursor.col, &line, &col);
    char text[32];
    snprintf(text, sizeof text, "%ld:%d", (long)line + 1, (int)col + 1);
    bar_text(301, text);
    // A view without a buffer shows its position only; the mode, the handlers and Last_State are
    // left as they are.
    if (!v->buffer) return;
    int32_t mode = mode_of(v->buffer);
    if (mode != Last_Mode) {
      bar_text(303, Modes[mode]);
      Last_Mode = mode;
    }
    state = state_of(v);
  }
  if (state == Last_State) return;
  // Handlers find their subject in the globals View and Buffer, so these point at v during the
  // calls and are put back afterwards.
  _VIEW *view = View;
  _BUFFER *buffer = Buffer;
  View = v;
  Buffer = v ? v->buffer : nullptr;
  for (int bit = 0; bit < 6; bit++) {
    int32_t mask = 1 << bit;
    // Going from state 1 to 53 changes bits 2, 4 and 5, so .Undo, .Save and .SaveAll run with true
    // and the other three do not run.
    if ((state & mask) != (Last_State & mask)) run_handler(Handlers[bit], (state & mask) != 0);
  }
  View = view;
  Buffer = buffer;
  Last_State = state;
}

// Returns 1 only when the page caret was placed from the source cursor. A null view clears the
// status bar, but only if no buffer has a view left.
int update(_VIEW *v) {
  double started = now_ms();
  if (*Engine_Shell.Clock_Show) KRVMessage("INFO: Update started at ", "0 ms", 3);
  if (!v) {
    bool viewed = false;
    for (_BUFFER *b = BufList; b && !viewed; b = b->next) viewed = b->views != nullptr;
    if (!viewed) updateStatusBar(nullptr);
    timing("INFO: Update ended at ", started);
    return 0;
  }
  _BUFFER *b = v->buffer;
  // A margin applies only if it fits on both sides of the cursor: a margin of 3 needs 7 visible
  // lines. In a smaller window the tests for the two edges would work against each other.
  int32_t vmargin = v->vislines >= 2 * Scroll_VMargin + 1 ? Scroll_VMargin : 0;
  int32_t hmargin = v->viscols >= 2 * Scroll_HMargin + 1 ? Scroll_HMargin : 0;
  bool selection_changed = false;
  if (v->vislines > 0) {
    if (v->cursor.line < 0) v->cursor.line = 0;
    if (v->cursor.col < 0) v->cursor.col = 0;
    int32_t line = v->cursor.line, column = v->cursor.col;
    if (b) column = UTF8_Cursor2Caret(b, line, column);
    int32_t top = v->scroll.line, left = v->scroll.col;
    if (line - vmargin < top) top = line - vmargin;
    if (top < 0) top = 0;
    if (column - hmargin < left) left = column - hmargin;
    if (left < 0) left = 0;
    if (line + vmargin >= top + v->vislines) top = line - v->vislines + vmargin + 1;
    if (column + hmargin >= left + v->viscols) left = column - v->viscols + hmargin + 1;
    v->scroll.line = top;
    v->scroll.col = (int16_t)left;
    if (!same(v->scroll, v->pscroll)) Edit_Shell.ScrRefreshRect(v, 0, 0, 0, 0);
    if (!same(v->rstart, v->prstart) || !same(v->rend, v->prend)) {
      selection_changed = true;
      Edit_Shell.ScrRefreshRect(v, 0, 0, 0, 0);
    }
  }
  double step = now_ms();
  updateStatusBar(v);
  timing("INFO: Update - updateStatusBar at ", step);
  step = now_ms();
  Edit_Shell.ScrUpdateCaret(v);
  timing("INFO: Update - ScrUpdateCaret at ", step);
  step = now_ms();
  Edit_Shell.ScrScrollUpdateBars(v);
  timing("INFO: Update - ScrScrollUpdateBars at ", step);

  int placed = 0;
  if (b && (b->flags & BF_TEXSOURCE)) {
    DVINavSeams_Struct s = DVINav_GetSeams();
    int32_t lline = 0, lcol = 0;
    // Window lines may be wrapped pieces, so the cursor is converted to the source's own line and
    // column before the page is searched.
    buf_computelinecol(b, 0, v->cursor.line, v->cursor.col, &lline, &lcol);
    bool invalidated = false;
    if (b->minline < b->lines) {
      InvalidateBuffer(b);
      invalidated = true;
    }
    Cur.line = lline + 1;
    Cur.column = lcol + 1;
    // Cur.stop still holds the previous place and the search starts there, so small cursor moves
    // are found quickly.
    if (Search_StopPoint(&Cur, b->name)) {
      if (s.Set_SP_Caret) s.Set_SP_Caret(0, 1);
      if (s.Show_Math_Toolbar) s.Show_Math_Toolbar((StopPointsList[Cur.stop].flags & 2) != 0);
      ShowSyncPreview(0);
      placed = 1;
    } else {
      message("WARNING: update(): ", "Search_StopPoint has no found it.");
      ShowSyncPreview(1);
    }
    if (selection_changed) {
      message("update(): ", "Transfer changed selection to Preview");
      int32_t l1, c1, l2, c2;
      buf_computelinecol(b, 0, v->rstart.line, v->rstart.col, &l1, &c1);
      buf_computelinecol(b, 0, v->rend.line, v->rend.col, &l2, &c2);
      Sel.start.line = l1 + 1;
      Sel.start.column = c1 + 1;
      Sel.end.line = l2 + 1;
      Sel.end.column = c2 + 1;
      bool was_active = Sel.active != 0;
      // The old highlight is taken off while Sel still holds its stops; the search below
      // overwrites them.
      if (Sel.active) {
        if (s.Draw_Selection) s.Draw_Selection(Sel.start.stop, Sel.end.stop, 0);
        Sel.active = 0;
      }
      if (before(v->rstart, v->rend)) {
        // After an invalidation the present stop points are not searched for the selection. Its
        // file and source positions are recorded and it is marked active, with both stops at 0
        // until a search sets them.
        if (invalidated) {
          snprintf(Sel.file, sizeof Sel.file, "%s", b->name);
          Sel.start.stop = Sel.end.stop = 0;
          Sel.active = 1;
        } else if (Search_StopPoint_Selection(b->name)) {
          if (s.Draw_Selection) s.Draw_Selection(Sel.start.stop, Sel.end.stop, 1);
          Sel.active = 1;
        }
      }
      // Only a selection that appears or disappears is announced, not one that merely moves.
      if (was_active != (Sel.active != 0)) Selection_Changed("update()");
    }
  }
  if (*Engine_Shell.Clock_Show) {
    char text[64];
    double end = now_ms();
    snprintf(text, sizeof text, "%g ms (processed in %g ms)", end, end - started);
    KRVMessage("INFO: Update ended at ", text, 3);
  }
  return placed;
}

void Add_Virtual_Stop_Points(int32_t first) {
  StopPoint_Struct *list = StopPointsList;
  int32_t count = StopPointsCount;
  // Only the page view's two arrays have the room at their top.
  if (list != Display_StopPoints && list != Bitmap_StopPoints) return;
  if (first < 0 || count <= first || count > STOP_POINTS_MAX) return;
  clock_t started = clock();
  const int32_t top = STOP_POINTS_MAX;
  int32_t n = count - first;
  // The points from first on move to the top of the array, and the loop merges them back downwards
  // with the virtual ones between. The free slots in the middle are the room for additions;
  // memmove is needed because the ranges can overlap.
  memmove(list + top - n, list + first, (size_t)n * sizeof *list);
  int32_t read = top - n, write = first, added = 0;
  int32_t looked_up = 0;
  _BUFFER *source = nullptr;
  while (read < top) {
    // Copied out first, since the write below may land on the very slot just read.
    StopPoint_Struct p = list[read++];
    int32_t marker = write;
    list[write++] = p;
    if (p.code != STOP_END || (p.flags & 2) || !p.file) continue;
    const StopPoint_Struct *next = read < top ? &list[read] : nullptr;
    if (!gap_after(p, next)) continue;
    // The buffer is looked up once for a run of markers with the same file position. Starting at 0
    // works because markers without a file were skipped above.
    if (p.file != looked_up) {
      source = Source_Lookup(p.file);
      looked_up = p.file;
    }
    int32_t line, column;
    if (!source || !virtual_place(source, p, next, &line, &column)) continue;
    StopPoint_Struct v = p;
    v.line = line;
    v.column = column;
    // The page position is estimated. Before a point at the same height it is the midpoint: 100
    // and 110 give 105. Otherwise the last step is repeated: points at 284 and 290 and a marker at
    // 300 give 306. Failing both, half the height is added, or 10.
    if (next && next->pos.y == p.pos.y) {
      v.pos.x = (p.pos.x + next->pos.x) / 2;
    } else if (marker - 2 >= first && list[marker - 1].pos.y == list[marker - 2].pos.y) {
      v.pos.x = p.pos.x + (list[marker - 1].pos.x - list[marker - 2].pos.x);
    } else {
      v.pos.x = p.pos.x + (p.height > 0 ? p.height / 2 : 10);
    }
    // The gap is used up, and another write would overwrite a point not yet read. Only virtual
    // points are dropped; the real ones are still copied.
    if (write >= read) {
      message("WARNING: StopPoints Array is full. ", "Virtual points lost.");
      continue;
    }
    list[write++] = v;
    added++;
  }
  StopPointsCount = write;
  char text[96];
  snprintf(text, sizeof text, " %d points for %d in %d ms", (int)added, (int)(write - first - added),
           (int)((clock() - started) * 1000 / CLOCKS_PER_SEC));
  message("Added Virtual ", text);
}

void Update_Install(void) {
  Edit_Shell.update = [](_VIEW *v) { update(v); };
}
