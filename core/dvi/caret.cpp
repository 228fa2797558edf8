// The page caret and on-page editing: the caret and the selection stand
// on the drawn page's stop points; every move is carried over to the
// source buffer, and a deletion on the page deletes the matching source
// range unless its TeX grouping is unbalanced.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "dvinav_seams.h"
#include "dvinfo.h"
#include "edit.h"
#include "edit_shell.h"
#include "edit_text.h"
#include "exec.h"
#include "navigation.h"
#include "opstack.h"
#include "page_seams.h"
#include "xrt.h"

// Works on indexes into StopPointsList, the drawn page's points in page order. The DVI_Get_
// functions only compute a target index, the DVI_Move_ functions hand one to move_to, and
// DVI_Update_Caret then writes Cur, stretches Sel if asked and carries both over to the view of
// the source buffer. Nearest_Stop_Point turns a page position into an index and leaves the source
// ranges around it in AtomicRegion and Misspelled. Deletion maps two stop points to buffer
// positions and edits the buffer, not the list. The list must be filled first: without it the
// moves, the lookup and the edits return without effect.
Caret_Struct Cur = {0, 0, 0, 0, 0, -1};
Selection_Struct Sel = {};
// The source range around the point Nearest_Stop_Point last looked up; each lookup clears it
// first, so a miss leaves it invalid.
SourceRange_Struct AtomicRegion = {};
Misspelled_Struct Misspelled = {};
int32_t caret_in_math = 0;

namespace {

StopPoint_Struct &P(int32_t i) { return StopPointsList[i]; }
int32_t last() { return StopPointsCount - 1; }
// Source lines count from 1, so a line of 0 or less marks a point without a source place.
bool sourced(int32_t i) { return P(i).line > 0; }
bool run_end(int32_t i) { return P(i).code == STOP_END; }
// Leaves the file out of the comparison; same_source is the test that includes it.
bool same_place(int32_t a, int32_t b) {
  return P(a).line == P(b).line && P(a).column == P(b).column;
}
bool same_source(int32_t a, int32_t b) { return P(a).file == P(b).file && same_place(a, b); }
bool valid(int32_t i) { return StopPointsList && i >= 0 && i < StopPointsCount; }
// Page and index are not compared. DVI_Update_Caret uses this to tell which end of the selection
// the caret stands on.
bool same_caret(const Caret_Struct &a, const Caret_Struct &b) {
  return a.file == b.file && a.line == b.line && a.column == b.column && a.stop == b.stop;
}

DVINavSeams_Struct seams() { return DVINav_GetSeams(); }

void place_caret() {
  DVINavSeams_Struct s = seams();
  if (s.Set_SP_Caret) s.Set_SP_Caret(0, 1);
}

_BUFFER *buffer_of(const char *name) {
  if (!name || !name[0]) return nullptr;
  for (_BUFFER *b = BufList; b; b = b->next)
    if (b->name && filenamecmp(b->name, name) == 0) return b;
  return nullptr;
}

// The buffer of a point's source file becomes the current one, with its
// first view.
_BUFFER *take_buffer(int32_t file, char *name, int size) {
  Get_Source_File(file, name, size);
  _BUFFER *b = buffer_of(name);
  if (!b) message("WARNING: not found source file: ", name);
  // Without a buffer both views become null while Buffer keeps its old value, so a caller has to
  // test the result or View before editing.
  View = View_Src = b ? b->views : nullptr;
  if (b) Buffer = b;
  return b;
}

bool to_buffer(const _BUFFER *b, int32_t line, int32_t column, int32_t *l, int32_t *c) {
  return b && buf_searchLineCol(b, line - 1, column - 1, l, c);
}

// A column is held in 16 bits, so it is clamped rather than wrapped: 40000 becomes 32767.
_POS pos(int32_t line, int32_t col) {
  return _POS{line, (int16_t)(col < -32768 ? -32768 : (col > 32767 ? 32767 : col))};
}

void copy_place(Caret_Struct &c, int32_t i) {
  c.file = P(i).file;
  c.line = P(i).line;
  c.column = P(i).column;
  c.page = dvinfo.page;
  c.index = i;
  c.stop = i;
}

void set_range(SourceRange_Struct &r, int32_t a, int32_t b) {
  r.valid = 1;
  r.file1 = P(a).file, r.line1 = P(a).line, r.column1 = P(a).column;
  r.file2 = P(b).file, r.line2 = P(b).line, r.column2 = P(b).column;
}

// A target equal to the present stop is refused before DVI_Update_Caret runs, so a move that leads
// nowhere, as at the page's edge, also leaves the selection standing.
int move_to(int32_t target, int extend) {
  if (!DVI_Ready() || target == Cur.stop || !valid(target) || !sourced(target)) return 0;
  return DVI_Update_Caret(target, extend);
}

void add_unit(uint16_t u) {
  // Stops at 63 units to keep a place for the closing zero; the rest of a longer word is dropped.
  if (Misspelled.length < 63) Misspelled.text[Misspelled.length++] = u;
}

}  // namespace

int DVI_Ready(void) { return StopPointsList && StopPointsCount > 0; }
int DVI_IsSel(void) { return Sel.active != 0; }

void Selection_Changed(const char *who) {
  message("Selection changed by ", who);
  // Checked before the push: otherwise the boolean would stay on the operand stack with no
  // operator to take it.
  if (!DVINav_HostKnown("EnableRegionCommands")) return;
  PS_PushBoolean(Sel.active != 0);
  DVINav_RunHost("EnableRegionCommands");
}

// Sel keeps its two ends; only the active flag, the highlight and the view's region go. Callers
// pass 0 for report when they set up a new selection at once and announce that instead.
void DVI_Hide_Selection(int report) {
  if (!Sel.active) return;
  DVINavSeams_Struct s = seams();
  if (s.Draw_Selection) s.Draw_Selection(Sel.start.stop, Sel.end.stop, 0);
  if (_VIEW *v = View_Src ? View_Src : View) v->rend = v->rstart;
  Sel.active = 0;
  if (report) Selection_Changed("DVI_Hide_Selection");
}

// Steps to the nearest earlier point with a source, then to the first of the points sharing its
// place: if 4 and 5 share one, the step from 6 gives 4. Returns i itself when there is nowhere to
// go.
int32_t DVI_Get_Left(int32_t i) {
  if (!valid(i)) return i;
  int32_t j = i - 1;
  while (j > 1 && !sourced(j)) j--;
  if (j < 0 || !sourced(j)) return i;
  while (j > 0 && same_place(j - 1, j)) j--;
  return j;
}

// Passes the points that share i's place, then those without a source. It can stop on the last
// point even if that has no source; move_to and DVI_Delete refuse such a point.
int32_t DVI_Get_Right(int32_t i) {
  if (!valid(i) || i >= last()) return i;
  int32_t j = i + 1;
  while (j < last() && same_place(j, i)) j++;
  while (j < last() && !sourced(j)) j++;
  return j;
}

// A word starts at a sourced point right after a run end. With letters at 0, 1, 3, 4 and a run end
// at 2, all sourced, 4 gives 3. From 3 the search starts at the run end instead, so it gives 0 and
// not 3 again.
int32_t DVI_Get_PrevWord(int32_t i) {
  if (!valid(i)) return i;
  int32_t start = i > 1 && run_end(i - 1) && sourced(i - 1) ? i - 1 : i;
  int32_t k = start - 1;
  while (k > 0 && !(sourced(k) && run_end(k - 1))) k--;
  if (k >= 0 && sourced(k) && k < start) return k;
  return start;
}

int32_t DVI_Get_NextWord(int32_t i) {
  if (!valid(i)) return i;
  int32_t j = i + 1;
  while (j < last() && !(sourced(j) && run_end(j - 1))) j++;
  // Where the point found is itself a run end, as with an empty run, one more step leaves it.
  if (j < last() && run_end(j) && sourced(j)) j++;
  return j <= last() && sourced(j) ? j : i;
}

int DVI_Move_Backward(int extend) {
  if (!DVI_Ready() || Cur.stop <= 0) return 0;
  return move_to(DVI_Get_Left(Cur.stop), extend);
}

int DVI_Move_Forward(int extend) {
  // A stop of -1 passes this test, but DVI_Get_Right returns it unchanged and move_to then does
  // nothing.
  if (!DVI_Ready() || Cur.stop >= last()) return 0;
  return move_to(DVI_Get_Right(Cur.stop), extend);
}

int DVI_Move_PrevWord(int extend) {
  if (!DVI_Ready() || Cur.stop <= 0) return 0;
  return move_to(DVI_Get_PrevWord(Cur.stop), extend);
}

int DVI_Move_NextWord(int extend) {
  if (!DVI_Ready() || Cur.stop >= last()) return 0;
  return move_to(DVI_Get_NextWord(Cur.stop), extend);
}

int DVI_Move_ToBOL(int extend) {
  if (!DVI_Ready() || !valid(Cur.stop)) return 0;
  int32_t t = Cur.stop, x = P(t).pos.x;
  for (int32_t j = Cur.stop - 1; j >= 0; j--) {
    if (!sourced(j)) continue;
    // Going back along a line x falls, so a rise means the line before has been reached. With x of
    // 300, 50, 80 and the caret at 120, the walk takes 80, then 50, and stops at 300.
    if (P(j).pos.x > x) break;
    if (P(j).pos.x < x) x = P(j).pos.x, t = j;
  }
  return move_to(t, extend);
}

int DVI_Move_ToEOL(int extend) {
  if (!DVI_Ready() || !valid(Cur.stop)) return 0;
  int32_t t = Cur.stop, x = P(t).pos.x;
  for (int32_t j = Cur.stop + 1; j <= last(); j++) {
    if (!sourced(j)) continue;
    // The mirror of DVI_Move_ToBOL: a fall in x means the next line has begun.
    if (P(j).pos.x < x) break;
    if (P(j).pos.x > x) x = P(j).pos.x, t = j;
  }
  return move_to(t, extend);
}

int DVI_Move_PrevLine(int extend) {
  if (!DVI_Ready() || !valid(Cur.stop)) return 0;
  const StopPoint_Struct c = P(Cur.stop);
  int32_t t = -1;
  // Only points closer than 1000, across and down added together, are taken; with none the caret
  // stays.
  int64_t best = 1000;
  for (int32_t j = Cur.stop - 1; j >= 0; j--) {
    // y grows down the page. A point counts as above only if it is higher than the caret point's
    // own height: at y 500 and height 10 it must lie under 490, which keeps out small shifts
    // within the line.
    if (!sourced(j) || P(j).pos.y >= c.pos.y - c.height) continue;
    int64_t d = llabs((int64_t)P(j).pos.x - c.pos.x) + ((int64_t)c.pos.y - P(j).pos.y);
    if (d < best) best = d, t = j;
  }
  return t < 0 ? 0 : move_to(t, extend);
}

int DVI_Move_NextLine(int extend) {
  if (!DVI_Ready() || !valid(Cur.stop)) return 0;
  const StopPoint_Struct c = P(Cur.stop);
  int32_t t = -1;
  int64_t best = 1000;
  for (int32_t j = Cur.stop + 1; j <= last(); j++) {
    // Here the candidate's height counts: its top must be below the caret's y. With the caret at
    // 500, a point at 512 passes with height 10 (502) but not with height 14 (498).
    if (!sourced(j) || P(j).pos.y - P(j).height <= c.pos.y) continue;
    int64_t d = llabs((int64_t)P(j).pos.x - c.pos.x) + ((int64_t)P(j).pos.y - c.pos.y);
    if (d < best) best = d, t = j;
  }
  return t < 0 ? 0 : move_to(t, extend);
}

// extend 0 drops the selection, a positive value stretches it, a negative one leaves it alone. The
// result is 1 when the point has a source place, even if no buffer for it was found; on 0 Cur has
// still moved.
int DVI_Update_Caret(int32_t index, int extend) {
  if (!valid(index)) return 0;
  Caret_Struct *moving = nullptr;
  if (extend == 0) {
    DVI_Hide_Selection(1);
  } else if (extend > 0) {
    // The end on which the caret stands follows it and the other stays as the anchor. If it stands
    // on neither, a new selection starts at the old caret.
    if (Sel.active && same_caret(Sel.start, Cur)) {
      moving = &Sel.start;
    } else if (Sel.active && same_caret(Sel.end, Cur)) {
      moving = &Sel.end;
    } else {
      DVI_Hide_Selection(0);
      Sel.active = 1;
      Sel.start = Sel.end = Cur;
      Selection_Changed("DVI_Update_Caret");
      moving = &Sel.end;
    }
  }
  // Cur changes only from here on; the comparisons and the anchor above need the old place.
  Cur.stop = index;
  const StopPoint_Struct p = P(index);
  char name[PATH_MAX];
  bool had_name = Get_Source_File(p.file, name, sizeof name);
  char detail[64];
  snprintf(detail, sizeof detail, "SP %s Col=%d, Line=%d, File=", (p.flags & 2) ? "Math" : "Text",
           (int)p.column, (int)p.line);
  message(detail, name);
  _BUFFER *b = had_name ? buffer_of(name) : nullptr;
  if (!b) message("WARNING: not found source file: ", name);
  View = View_Src = b ? b->views : nullptr;
  if (b) Buffer = b;
  Cur.file = p.file;
  Cur.line = p.line;
  Cur.column = p.column;
  Cur.page = dvinfo.page;
  Cur.index = index;
  caret_in_math = (p.flags >> 1) & 1;
  DVINavSeams_Struct s = seams();
  if (s.Show_Math_Toolbar) s.Show_Math_Toolbar(caret_in_math);
  _BUFFER *vb = View ? View->buffer : nullptr;
  if (vb) {
    vb->minline = vb->lines;
    vb->mincol = 0;
  }
  bool region = false, cursor = false;
  if (moving) {
    message("INFO: DVI_Update_Caret ", "DoSelection > 0");
    // Must come before moving takes the new caret, since it needs the end's old stop.
    if (s.Draw_Selection) s.Draw_Selection(moving->stop, index, 1);
    *moving = Cur;
    if (View && vb) {
      char other[PATH_MAX];
      Get_Source_File(Sel.start.file == Cur.file ? Sel.end.file : Sel.start.file, other, sizeof other);
      // Two file numbers may stand for one file, so differing numbers are settled by comparing
      // names, without regard to case.
      bool same = Sel.start.file == Sel.end.file || strcasecmp(other, name) == 0;
      if (!same) {
        message("WARNING: Selection rejected because of referencing on different files:", "");
        message("INFO: FIle0 = ", name);
        message("INFO: File1 = ", other);
      } else {
        message("Same file", "");
        int32_t l1, c1, l2, c2;
        if (to_buffer(vb, Sel.start.line, Sel.start.column, &l1, &c1) &&
            to_buffer(vb, Sel.end.line, Sel.end.column, &l2, &c2)) {
          message("update source selection", "");
          // The anchor may lie after the caret in the source, while the view's region is stored
          // start first.
          if (l2 < l1 || (l2 == l1 && c2 < c1)) {
            int32_t tl = l1, tc = c1;
            l1 = l2, c1 = c2, l2 = tl, c2 = tc;
          }
          View->rstart = pos(l1, c1);
          View->rend = pos(l2, c2);
          region = true;
        }
      }
    }
  }
  if (p.line >= 0 && p.column >= 0) {
    int32_t l, c;
    if (View && vb && to_buffer(vb, p.line, p.column, &l, &c)) {
      View->cursor = pos(l, c);
      cursor = true;
      if (Edit_Shell.ScrShowWindow) Edit_Shell.ScrShowWindow(View, 0);
    }
    // With nothing to show in the source view, the caret is put on the page directly instead of
    // through the view's update.
    if (!View || (!region && !cursor)) {
      message("DVI_Update_Caret: ", "calls Set_SP_Caret(); instead of update();");
      place_caret();
    } else {
      if (Edit_Shell.update) Edit_Shell.update(View);
      if (Cur.stop < 0) place_caret();
    }
    return 1;
  }
  message("DVI_Update_Caret ", "No Src");
  place_caret();
  return 0;
}

int32_t Nearest_Stop_Point(int32_t x, int32_t y, int far) {
  AtomicRegion.valid = 0;
  Misspelled.range.valid = 0;
  if (!DVI_Ready()) return -1;
  DVINavSeams_Struct s = seams();
  if (s.Display_Offset) {
    int32_t dx = 0, dy = 0;
    s.Display_Offset(&dx, &dy);
    x += dx;
    y += dy;
  }
  int32_t best = -1;
  // These limits are squared distances: without far, an offset of 30 and 9 (981) is near enough,
  // but 30 and 10 (1000) is not.
  int64_t best_d = far ? 100000000 : 1000;
  for (int32_t i = 0; i < StopPointsCount; i++) {
    if (P(i).code >= STOP_ATOMIC) continue;
    int64_t dx = (int64_t)P(i).pos.x - x, dy = (int64_t)P(i).pos.y - y;
    int64_t d = dx * dx + dy * dy;
    if (d < best_d) best_d = d, best = i;
  }
  if (best >= 0 && !sourced(best)) best = DVI_Get_Left(best);
  for (int32_t i = 0; i + 1 < StopPointsCount; i++) {
    if (P(i).code != STOP_ATOMIC) continue;
    const StopPoint_Struct &a = P(i), &b = P(i + 1);
    // An atomic item fills the box from its point to the next one and up by its height. A hit
    // there overrides the nearest point whatever the distance, and gives the closer end: between
    // 100 and 140, x 115 gives the left end and 120 the right.
    if (x < a.pos.x || x >= b.pos.x || y <= a.pos.y - a.height || y > a.pos.y) continue;
    int32_t result = x - a.pos.x < b.pos.x - x ? i : i + 1;
    if (a.file == b.file) set_range(AtomicRegion, i, i + 1);
    return result;
  }
  if (best >= 0 && (P(best).flags & 1)) {
    // Bit 4 separates neighbouring marked words: points with flags 1, 1, 5, 5 make two runs, not
    // one.
    uint32_t parity = P(best).flags & 4;
    auto in_run = [&](int32_t i) { return (P(i).flags & 1) && (P(i).flags & 4) == parity; };
    int32_t a = best, b = best;
    while (a > 0 && in_run(a - 1)) a--;
    while (b < last() && in_run(b + 1)) b++;
    // A run that reaches the page's last point ends at that point.
    set_range(Misspelled.range, a, b < last() ? b + 1 : b);
    Misspelled.length = 0;
    for (int32_t i = a; i <= b; i++) {
      uint16_t code = P(i).code;
      // Hyphens are left out of the text, so a word broken by one reads as whole.
      if (code == STOP_END || code == STOP_ATOMIC || code == '-') continue;
      uint16_t u = code < 256 ? FontEnc2Unicode[code] : code;
      static const char *const lig[7] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
      // Ligatures are spelled out as letters, U+FB03 as f, f, i.
      if (u >= 0xFB00 && u <= 0xFB06) {
        for (const char *l = lig[u - 0xFB00]; *l; l++) add_unit((uint8_t)*l);
      } else {
        add_unit(u);
      }
    }
    Misspelled.text[Misspelled.length] = 0;
  }
  if (best < 0) return -1;
  int32_t left = best, right = best;
  // The region spans the gap that holds x: to the next point if the best one is at or left of x,
  // else from the previous one. It then widens over points with the same source.
  if (P(best).pos.x <= x && best < last()) {
    right = best + 1;
  } else if (P(best).pos.x > x && best > 0) {
    left = best - 1;
  }
  while (left > 0 && same_source(left - 1, left)) left--;
  while (right < last() && same_source(right + 1, right)) right++;
  set_range(AtomicRegion, left, right);
  return best;
}

int DVI_Mouse(int32_t x, int32_t y) {
  int32_t at = Nearest_Stop_Point(x, y, 0);
  if (at < 0) return 0;
  // The -1 keeps any selection. The caret's own result is ignored: finding a point is enough for
  // 1.
  DVI_Update_Caret(at, -1);
  return 1;
}

// Goes from the source place in Cur to the page, selecting the matching points. It returns 0
// whether or not it finds them; the outcome is in Sel.
int DVI_Search(void) {
  int32_t before, after;
  if (!Search_StopPoints_Range(&Cur, &before, &after)) {
    char detail[80];
    snprintf(detail, sizeof detail, "f=%d,l=%d,c=%d", (int)Cur.file, (int)Cur.line, (int)Cur.column);
    message("WARNING: Can't find Source for: ", detail);
    return 0;
  }
  place_caret();
  // One point found for both ends is widened to its whole run, from after the previous run end up
  // to the next.
  bool exact = before == after;
  int32_t start = before;
  if (exact)
    while (start > 0 && !run_end(start - 1)) start--;
  // Neighbours that share the flag bits above the lowest three are taken in as one group; the end
  // is widened likewise, by the start's bits.
  uint32_t special = P(Cur.stop).flags >> 3;
  while (start > 0 && (P(start - 1).flags >> 3) == special) start--;
  int32_t end = after;
  if (exact)
    while (end < last() && !run_end(end)) end++;
  uint32_t from = P(start).flags >> 3;
  while (end + 1 <= last() - 1 && (P(end + 1).flags >> 3) == from) end++;
  if (end > last() - 1 && last() >= 1) end = last() - 1;
  if (end < start) end = start;
  DVI_Hide_Selection(0);
  Sel.active = 1;
  copy_place(Sel.start, start);
  copy_place(Sel.end, end);
  DVINavSeams_Struct s = seams();
  if (s.Draw_Selection) s.Draw_Selection(start, end, 1);
  Selection_Changed("DVI_Search");
  return 0;
}

int DVI_Move_Search(const void *text, int32_t length, int has_mode, const uint16_t *mode) {
  // The search counts a page's characters: run ends and marks between
  // them are no characters, so the caret's stop index is counted down.
  int32_t first = 0, page = dvinfo.page;
  DVINavSeams_Struct s = seams();
  if (s.SPoint2PCursor && valid(Cur.stop)) {
    int32_t index = 0;
    s.SPoint2PCursor(Cur.stop, &page, &index);
    // The index counts from the page's first stop point: stop 120 with index 20 puts that first
    // point at 100.
    first = Cur.stop - index;
  }
  int32_t count = 0;
  for (int32_t i = first; valid(i) && i < Cur.stop; i++)
    if (P(i).code < STOP_ATOMIC) count++;
  char detail[80];
  snprintf(detail, sizeof detail, "page=%d, Cnt=%d", (int)page, (int)count);
  message("INFO: DVI_Search_Text from ", detail);
  static DVIFind_Struct record;
  record = DVIFind_Struct{};
  record.pattern = text;
  record.length = length;
  record.page = page;
  record.start = record.end = count;
  if (DVI_Search_Text(dvi, &record, has_mode ? mode : nullptr) <= 0) return 0;
  // Pushed before the jump, while the state is still that of the place being left.
  Push_DVIState();
  if (s.Jump_To) s.Jump_To(record.page, record.x, record.y);
  return 1;
}

// Returns 1 when done, 0 when an end has no source or the files differ, and -1 for an unbalanced
// range. It also returns 1, with nothing deleted, when the buffer or a position in it is not
// found.
int DVI_Delete(int32_t from, int32_t to, int copy) {
  if (!valid(from) || !valid(to)) return 0;
  const StopPoint_Struct a = P(from), b = P(to);
  if (!a.file || a.line < 1 || a.column < 0) {
    message("DELETE-WARNING: First Stop Point has no defined source", "");
    return 0;
  }
  if (!b.file || b.line < 1 || b.column < 0) {
    message("DELETE-WARNING: Second Stop Point has no defined source", "");
    return 0;
  }
  if (a.file != b.file) {
    message("DELETE-WARNING: Can't delete not continuous stuff", "");
    return 0;
  }
  char name[PATH_MAX];
  _BUFFER *buffer = take_buffer(a.file, name, sizeof name);
  if (!buffer || !View) {
    message("DVI_DELETE-WARNING: has no current buffer/view", "");
    return 1;
  }
  int32_t l1, c1, l2, c2;
  if (!to_buffer(buffer, a.line, a.column, &l1, &c1) ||
      !to_buffer(buffer, b.line, b.column, &l2, &c2)) {
    message("DVI_DELETE-WARNING: Can't convert TeX Line/COl to Buffer Position", "");
    return 1;
  }
  if (l2 < l1 || (l2 == l1 && c2 < c1)) {
    int32_t tl = l1, tc = c1;
    l1 = l2, c1 = c2, l2 = tl, c2 = tc;
  }
  // Tested before the undo group, the selection and the clipboard are touched, so a refusal
  // changes none of them.
  if (buf_grouplevel(buffer, l1, c1, l2, c2) != 0) {
    message("DELETE-WARNING: Can't delete incomplete syntax construction.", "");
    DVINavSeams_Struct s = seams();
    if (s.iMessageBeep) s.iMessageBeep();
    return -1;
  }
  Group_Undo(buffer);
  buffer->minline = buffer->lines;
  buffer->mincol = 0;
  DVI_Hide_Selection(1);
  // The copy has to be taken while the text is still in the buffer.
  if (copy && Edit_Shell.CopyToClipboard) Edit_Shell.CopyToClipboard(buffer, l1, c1, l2, c2);
  buf_safedelete(buffer, l1, c1, l2, c2);
  // The lower end is used because text before it does not shift when the range goes.
  View->cursor = pos(l1, c1);
  if (Edit_Shell.update) Edit_Shell.update(View);
  return 1;
}

namespace {

int delete_selection(int copy) {
  Cur = Sel.start;
  int r = DVI_Delete(Sel.start.stop, Sel.end.stop, copy);
  // Both 0 and -1 end here, so a missing source gives the same message as an unbalanced group.
  if (r < 1) {
    PS_exec_String("(Can't delete incomplete syntax construction.) BellMsg");
    return 0;
  }
  return 1;
}

}  // namespace

// copy matters only with a selection; without one the range from the previous place or word up to
// the caret is deleted uncopied.
int DVI_Edit_BkSp(int copy, int word) {
  if (!DVI_Ready()) return 0;
  if (Sel.active) return delete_selection(copy);
  if (!valid(Cur.stop) || Cur.stop <= 0) return 0;
  int32_t from = word ? DVI_Get_PrevWord(Cur.stop) : DVI_Get_Left(Cur.stop);
  if (from == Cur.stop) return 0;
  return DVI_Delete(from, Cur.stop, 0) > 0;
}

int DVI_Edit_Del(int copy, int word) {
  if (!DVI_Ready()) return 0;
  if (Sel.active) return delete_selection(copy);
  // Cutting with no selection counts as handled and deletes nothing.
  if (copy) return 1;
  if (!valid(Cur.stop) || Cur.stop >= last()) return 0;
  int32_t to = word ? DVI_Get_NextWord(Cur.stop) : DVI_Get_Right(Cur.stop);
  if (to == Cur.stop) return 0;
  return DVI_Delete(Cur.stop, to, 0) > 0;
}
