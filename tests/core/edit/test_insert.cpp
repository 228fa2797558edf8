// Insertion, deletion, soft wrap, views across edits, repaints.
#include "edit_test.h"

#include <string.h>

#include <string>

using namespace etest;

namespace {

// Text goes to buf_insert with an explicit length, and the end position comes back through locals,
// so a test may leave out either or both of the end pointers.
class Editing : public Edit {
 protected:
  int Insert(_BUFFER *b, int32_t line, int32_t col, const std::string &s, int32_t *el = nullptr,
             int32_t *ec = nullptr) {
    int32_t l, c;
    int r = buf_insert(b, line, col, (const uint8_t *)s.data(), (int32_t)s.size(), &l, &c);
    if (el) *el = l;
    if (ec) *ec = c;
    return r;
  }
};

TEST_F(Editing, InsertTable) {
  // clang-format off
  struct {
    std::vector<std::string> before;
    int32_t line, col;
    std::string text;
    std::vector<std::string> after;
    int32_t end_line, end_col;
  } cases[] = {
      {{}, 0, 0, "a\rb\r\nd\n", {"a", "b", "d", ""}, 3, 0},
      {{}, 0, 0, "ab", {"ab"}, 0, 2},
      {{"abc"}, 0, 3, "\t|", {"abc     |"}, 0, 9},
      {{"abcdefgh"}, 0, 8, "\t|", {"abcdefgh        |"}, 0, 17},
      {{"abcdef"}, 0, 3, "\n", {"abc", "def"}, 1, 0},
      {{"abc~", "x"}, 0, 3, "\n", {"abc", "~", "x"}, 1, 0},
      {{"~", "x"}, 0, 0, "\n", {"", "~", "x"}, 1, 0},
      {{"abc"}, 0, 1, "XY\nZ", {"aXY", "Zbc"}, 1, 1},
      {{"abc"}, 0, 0, "1\n2\n", {"1", "2", "abc"}, 2, 0},
      {{"ab", "cd"}, 5, 9, "new", {"ab", "cd", "new"}, 2, 3},
      {{"ab", "cd"}, -2, 7, "<", {"<ab", "cd"}, 0, 1},
      {{"ab"}, 0, 40, "!", {"ab!"}, 0, 3},
      {{"ab"}, 0, 1, "\r", {"a", "b"}, 1, 0},
      {{"ab"}, 0, 1, "\r\r", {"a", "", "b"}, 2, 0},
  };
  // clang-format on
  for (auto &c : cases) {
    _BUFFER *b = Plain(c.before);
    int32_t l = -1, col = -1;
    ASSERT_EQ(0, Insert(b, c.line, c.col, c.text, &l, &col)) << c.text;
    EXPECT_EQ(c.after, Lines(b)) << c.text;
    EXPECT_EQ(c.end_line, l) << c.text;
    EXPECT_EQ(c.end_col, col) << c.text;
    EXPECT_EQ((uint32_t)(BF_EDITED | BF_MODIFIED), b->flags & (BF_EDITED | BF_MODIFIED));
    // One call counts as one change, however many lines it adds.
    EXPECT_EQ(1, b->changes);
    ExpectSound(b);
    DestroyBuffer(b);
  }
  // Inserting nothing is an error, whereas deleting an empty range returns 0.
  EXPECT_EQ(rangecheck, buf_insert(Plain({}), 0, 0, (const uint8_t *)"", 0, nullptr, nullptr));
}

// A line breaks at the first blank at or past the margin, not before it. With a margin of 10 the
// blanks of "aaaa bbbb cccc dddd" are at 4, 9 and 14, so the first line keeps 14 characters. The
// blank is not stored in either line; the soft end stands for it, and Text gives it back.
TEST_F(Editing, SoftWrapAtTheMargin) {
  _BUFFER *b = Plain({}, BF_SOFTWRAP);
  b->wrap = 10;
  ASSERT_EQ(0, Insert(b, 0, 0, "aaaa bbbb cccc dddd"));
  EXPECT_EQ((std::vector<std::string>{"aaaa bbbb cccc~", "dddd"}), Lines(b));
  EXPECT_EQ("aaaa bbbb cccc dddd\n", Text(b));
  // Typing into the first line pushes a word down; deleting pulls it back.
  ASSERT_EQ(0, Insert(b, 0, 0, "xx"));
  // The two new letters move the blanks to 6, 11 and 16, so the break now comes at 11 and "cccc"
  // goes down to the next line.
  EXPECT_EQ((std::vector<std::string>{"xxaaaa bbbb~", "cccc dddd"}), Lines(b));
  ASSERT_EQ(0, buf_delete(b, 0, 0, 0, 2));
  EXPECT_EQ((std::vector<std::string>{"aaaa bbbb cccc~", "dddd"}), Lines(b));
  // Counting UTF-8 characters: two-byte letters count once.
  _BUFFER *u = Plain({}, BF_SOFTWRAP | BF_UTF8WRAP);
  // Four letters fill this margin with eight bytes, and the blank after them becomes the soft end.
  u->wrap = 4;
  Display_Map[256] = 2;
  ASSERT_EQ(0, Insert(u, 0, 0, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 z"));
  EXPECT_EQ((std::vector<std::string>{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9~", "z"}), Lines(u));
}

// Two limits apply: inserted text is cut into lines of 32000 bytes with hard ends, and an edit
// that would make a line longer than 32767 bytes is refused with limitcheck.
TEST_F(Editing, LongLinesAreCut) {
  _BUFFER *b = Plain({});
  std::string big(40000, 'x');
  ASSERT_EQ(0, Insert(b, 0, 0, big));
  ASSERT_EQ(2, b->lines);
  EXPECT_EQ(32000, buf_line(b, 0)->length);
  EXPECT_EQ(0, buf_line(b, 0)->softwrap);
  EXPECT_EQ(8000, buf_line(b, 1)->length);
  // A line of exactly one segment is not cut.
  _BUFFER *c = Make({}, "*seg*");
  c->flags = 0;
  // The line feed right after the 32000th byte ends that line itself, so no empty line appears
  // between the two.
  ASSERT_EQ(0, Insert(c, 0, 0, std::string(32000, 'y') + "\nz"));
  EXPECT_EQ(2, c->lines);
  EXPECT_EQ(32000, buf_line(c, 0)->length);
  // No line grows past 32767 bytes: the insertion stops with limitcheck,
  // keeps the text consistent and can still be undone.
  _BUFFER *d = Plain({std::string(30000, 'a')});
  // 30000 and 5000 bytes would make 35000, so nothing of this text goes in.
  ASSERT_EQ(limitcheck, Insert(d, 0, 10, std::string(5000, 'b')));
  EXPECT_TRUE(Posted("ERROR-Insert: Line too long"));
  EXPECT_EQ(30000, buf_line(d, 0)->length);
  ExpectSound(d);
  // Here "12" and its line end fit and stay. The 5000 bytes would then join the remaining 29990,
  // which is too long, so the insertion stops there with the first part as one undo step.
  ASSERT_EQ(limitcheck, Insert(d, 0, 10, "12\n" + std::string(5000, 'b')));
  EXPECT_EQ(std::string(10, 'a') + "12\n" + std::string(29990, 'a') + "\n", Text(d));
  int32_t l, col;
  ASSERT_EQ(1, buf_Undo(d, &l, &col));
  EXPECT_EQ(std::string(30000, 'a') + "\n", Text(d));
  ExpectSound(d);
  // Nor may a deletion join two lines into one that is too long.
  _BUFFER *e = Plain({std::string(20000, 'a'), std::string(20000, 'b')});
  // The joined line would have 40000 bytes. The refusal comes before anything is altered, so the
  // line count and the change count stay as they were.
  EXPECT_EQ(limitcheck, buf_delete(e, 0, 20000, 1, 0));
  EXPECT_EQ(2, e->lines);
  EXPECT_EQ(0, e->changes);
}

// The ends of a range may come in either order, and an end past the last line is pulled back to
// the end of the text, so no final line feed is recorded. The undo record writes a hard line end
// as "\n" and a soft one as "\r", which lets undo tell them apart. Deleting all the text leaves
// one empty line, and a soft end outside the range survives, as in the "cd~" row.
TEST_F(Editing, DeleteTable) {
  // clang-format off
  struct {
    std::vector<std::string> before;
    int32_t l1, c1, l2, c2;
    std::vector<std::string> after;
    std::string recorded;
  } cases[] = {
      {{"abcd", "efgh", "ijkl"}, 0, 2, 2, 1, {"abjkl"}, "cd\nefgh\ni"},
      {{"abcd", "efgh", "ijkl"}, 2, 1, 0, 2, {"abjkl"}, "cd\nefgh\ni"},
      {{"abcd"}, 0, 1, 0, 3, {"ad"}, "bc"},
      {{"ab~", "cd", "ef"}, 0, 1, 1, 1, {"ad", "ef"}, "b\rc"},
      {{"ab", "cd", "ef"}, 0, 0, 2, 1, {"f"}, "ab\ncd\ne"},
      {{"ab", "cd"}, 0, 1, 2, 0, {"a"}, "b\ncd"},
      {{"ab~", "cd"}, 0, 1, 5, 5, {"a"}, "b\rcd"},
      {{"ab", "cd"}, 0, 0, 2, 0, {""}, "ab\ncd"},
      {{"ab", "cd~"}, 1, 0, 2, 0, {"ab", "~"}, "cd"},
      {{"ab", "cd"}, 0, 2, 1, 0, {"abcd"}, "\n"},
  };
  // clang-format on
  for (auto &c : cases) {
    _BUFFER *b = Plain(c.before);
    std::string before = Text(b);
    ASSERT_EQ(0, buf_delete(b, c.l1, c.c1, c.l2, c.c2));
    EXPECT_EQ(c.after, Lines(b)) << c.recorded;
    ASSERT_NE(nullptr, b->undo);
    EXPECT_EQ(1, b->undo->kind);
    EXPECT_EQ(c.recorded, std::string((const char *)b->undo->text, b->undo->length));
    ExpectSound(b);
    // The record puts back exactly what was there.
    int32_t l, col;
    ASSERT_EQ(1, buf_Undo(b, &l, &col));
    EXPECT_EQ(before, Text(b)) << c.recorded;
    DestroyBuffer(b);
  }
  // An empty range is no edit at all.
  _BUFFER *b = Plain({"ab"});
  EXPECT_EQ(0, buf_delete(b, 0, 1, 0, 1));
  EXPECT_EQ(0u, b->flags & BF_MODIFIED);
  EXPECT_EQ(nullptr, b->undo);
}

TEST_F(Editing, MarkersFollowTheirText) {
  _BUFFER *b = Plain({"abcdef"});
  buf_line(b, 0)->marker = 7;
  Insert(b, 0, 3, "\n");
  EXPECT_EQ(7, buf_line(b, 0)->marker);
  EXPECT_EQ(0, buf_line(b, 1)->marker);
  // Different markers on the two lines show which of them the join keeps.
  buf_line(b, 1)->marker = 9;
  buf_line(b, 0)->marker = 0;
  buf_delete(b, 0, 2, 1, 1);  // the joined line takes the end line's
  EXPECT_EQ(9, buf_line(b, 0)->marker);
}

// Positions after an insertion move with their text, and those before it stay. At the insertion
// point itself a cursor or region start moves but a region end does not, so text typed at either
// edge of a region stays outside it.
TEST_F(Editing, ViewsStayInPlace) {
  _BUFFER *b = Plain({"abcdef"});
  _VIEW *v[3];
  for (int i = 0; i < 3; i++) v[i] = AttachView(b, 0, 0);
  v[0]->cursor = {0, 4};
  v[1]->cursor = {0, 3};
  v[2]->cursor = {0, 2};
  v[0]->rend = {0, 3};  // a region end at the insertion point stays
  v[1]->rstart = {0, 3};
  Insert(b, 0, 3, "\n");
  EXPECT_EQ(1, v[0]->cursor.line);
  EXPECT_EQ(1, v[0]->cursor.col);
  EXPECT_EQ(1, v[1]->cursor.line);
  EXPECT_EQ(0, v[1]->cursor.col);
  EXPECT_EQ(0, v[2]->cursor.line);
  EXPECT_EQ(2, v[2]->cursor.col);
  EXPECT_EQ(0, v[0]->rend.line);
  EXPECT_EQ(3, v[0]->rend.col);
  EXPECT_EQ(1, v[1]->rstart.line);
  // A deletion pulls later positions back and folds those inside it.
  v[0]->cursor = {1, 2};
  v[1]->cursor = {0, 2};
  v[2]->cursor = {1, 3};
  // The range's end {1, 2} and the position {0, 2} inside it both fold to {0, 1}. The cursor at
  // {1, 3} was one past the end, so it lands on column 2.
  buf_delete(b, 0, 1, 1, 2);  // "abc","def" -> "af"
  EXPECT_EQ(0, v[0]->cursor.line);
  EXPECT_EQ(1, v[0]->cursor.col);
  EXPECT_EQ(1, v[1]->cursor.col);
  EXPECT_EQ(2, v[2]->cursor.col);
  // An edit inside the X region is flagged.
  v[0]->xstart = {0, 0};
  v[0]->xend = {0, 2};
  EXPECT_EQ(0u, b->flags & BF_XREGION);
  // Column 1 lies inside the region from 0 to 2, so the region also grows by one and ends at 3.
  Insert(b, 0, 1, "z");
  EXPECT_EQ(BF_XREGION, b->flags & BF_XREGION);
  EXPECT_EQ(3, v[0]->xend.col);
  // The flag is cleared by hand so that the next check sees the effect of the next insertion
  // alone.
  b->flags &= ~(uint32_t)BF_XREGION;
  Insert(b, 0, 3, "z");  // at the region's end: outside
  EXPECT_EQ(0u, b->flags & BF_XREGION);
}

TEST_F(Editing, LowestModifiedPosition) {
  _BUFFER *b = Plain({"abc", "def", "ghi"});
  b->minline = 3;
  b->mincol = 0;
  Insert(b, 1, 2, "x");
  EXPECT_EQ(1, b->minline);
  EXPECT_EQ(2, b->mincol);
  Insert(b, 2, 0, "x");
  EXPECT_EQ(1, b->minline);
  buf_delete(b, 1, 1, 1, 2);
  EXPECT_EQ(1, b->mincol);
  EXPECT_EQ(3, b->changes);
}

TEST_F(Editing, RewrapMovesPositions) {
  _BUFFER *b = Plain({"aaa bbb ccc ddd", "eee"}, BF_SOFTWRAP);
  b->wrap = 6;
  _VIEW *v = AttachView(b, 0, 0);
  v->cursor = {0, 13};  // in "ddd"
  v->rend = {1, 1};
  // The result is 4096 where lines were rearranged and 1 where the line already fits. The break
  // falls at the blank in column 7, the first at or past 6, so column 13 becomes 13 - 8 = 5 on the
  // new line.
  EXPECT_EQ(4096, buf_rewrap(b, 0, 0));
  EXPECT_EQ((std::vector<std::string>{"aaa bbb~", "ccc ddd", "eee"}), Lines(b));
  EXPECT_EQ(1, v->cursor.line);
  EXPECT_EQ(5, v->cursor.col);
  EXPECT_EQ(2, v->rend.line);
  // Narrow soft lines are joined up to the first hard line end.
  _BUFFER *c = Plain({"a~", "b~", "c", "d"}, BF_SOFTWRAP);
  c->wrap = 6;
  _VIEW *w = AttachView(c, 0, 0);
  w->cursor = {2, 1};
  w->rstart = {3, 0};
  // Each soft end turns back into a blank, which puts "c" at column 4 of the joined line and the
  // cursor behind it at 5. The hard end after "c" keeps "d" on its own line.
  EXPECT_EQ(4096, buf_rewrap(c, 0, 0));
  EXPECT_EQ((std::vector<std::string>{"a b c", "d"}), Lines(c));
  EXPECT_EQ(0, w->cursor.line);
  EXPECT_EQ(5, w->cursor.col);
  EXPECT_EQ(1, w->rstart.line);
  ExpectSound(c);
  // Lines that fit end it at once.
  _BUFFER *d = Plain({"abcdef", "x"}, BF_SOFTWRAP);
  d->wrap = 6;
  EXPECT_EQ(1, buf_rewrap(d, 0, 0));
  EXPECT_EQ(1, buf_rewrap(d, 1, 0));
}

// A copy takes the text and its soft ends into lines of its own, but not the markers. The target's
// earlier flags are replaced, which is why it starts with some set.
TEST_F(Editing, Duplicate) {
  _BUFFER *s = Plain({"abc~", "", "def"});
  buf_line(s, 0)->marker = 3;
  _BUFFER *t = Create_Buffer("*copy*");
  t->flags = BF_TEXSOURCE | BF_UNDO | BF_MODIFIED;
  ASSERT_EQ(1, buf_dup(s, t));
  EXPECT_EQ(Lines(s), Lines(t));
  EXPECT_EQ(0, buf_line(t, 0)->marker);
  EXPECT_EQ((uint32_t)(BF_NOSAVE | BF_UTF8), t->flags);  // its text is UTF-8
  EXPECT_NE(buf_line(s, 0), buf_line(t, 0));
  ASSERT_EQ(1, buf_dup(s, t));  // a target with lines gets them replaced
  EXPECT_EQ(Lines(s), Lines(t));
  EXPECT_TRUE(Posted("ERROR: buf_dup extra lines 3 < 6 of *copy*"));
  ExpectSound(t);
}

TEST_F(Editing, AlignCursor) {
  // clang-format off
  struct {
    int32_t top, left, vis, cols, line, col;
    int result;
    int32_t want_line, want_col;
  } cases[] = {
      {10, 0, 20, 80, 5, 3, 1, 12, 3},    {10, 0, 20, 80, 35, 3, 1, 27, 3},
      {10, 10, 20, 80, 15, 3, 2, 15, 15}, {0, 0, 20, 80, 0, 0, 0, 0, 0},
      {0, 0, 20, 80, 19, 200, 3, 17, 74}, {10, 0, 4, 80, 10, 0, 0, 10, 0},
      {10, 0, 4, 80, 14, 0, 1, 13, 0},
  };
  // clang-format on
  _BUFFER *b = Plain({"short"});
  _VIEW *v = AttachView(b, 0, 0);
  for (auto &c : cases) {
    v->scroll = {c.top, (int16_t)c.left};
    v->vislines = c.vis;
    v->viscols = (int16_t)c.cols;
    v->cursor = {c.line, (int16_t)c.col};
    EXPECT_EQ(c.result, AlignCursor(v)) << c.line << "," << c.col;
    EXPECT_EQ(c.want_line, v->cursor.line) << c.line << "," << c.col;
    EXPECT_EQ(c.want_col, v->cursor.col) << c.line << "," << c.col;
  }
  v->scroll = {0, 0};
  v->cursor = {0, 200};
  EXPECT_EQ(2, AlignCursorEx(v));
  EXPECT_EQ(5, v->cursor.col);  // within its line
  v->vislines = 0;
  EXPECT_EQ(0, AlignCursor(v));
  EXPECT_EQ(0, AlignCursor(nullptr));
}

// Repaints as the window layer receives them.
std::vector<std::string> refreshes;
// A negative width asks for the whole window and is recorded as "all"; other requests are kept as
// x, y, width and height.
void record_refresh(_VIEW *, int32_t x, int32_t y, int32_t w, int32_t h) {
  refreshes.push_back(w < 0 ? "all" : std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h));
}
void cells(int32_t *w, int32_t *h) {
  *w = 8;
  *h = 10;
}

TEST_F(Editing, RepaintsAndDeferredRepaints) {
  EditShell_Struct shell = {};
  shell.ScrRefreshRect = record_refresh;
  shell.CellSize = cells;
  Edit_SetShell(&shell);
  refreshes.clear();
  _BUFFER *b = Plain({"a", "b", "c", "d", "e", "f"});
  _VIEW *v = AttachView(b, 0, 0);
  v->scroll = {1, 0};
  v->vislines = 3;
  v->cwidth = 200;
  Insert(b, 2, 0, "x");   // line 2, one line in view: the band of row 1
  Insert(b, 5, 0, "x");   // below the view: nothing
  Insert(b, 0, 0, "\n");  // lines inserted: the whole window
  EXPECT_EQ((std::vector<std::string>{"0,10,200,10", "all"}), refreshes);
  refreshes.clear();
  v->scroll = {6, 0};
  Insert(b, 0, 0, "\n");  // a view below the edit moves down with its text
  EXPECT_EQ(7, v->scroll.line);
  EXPECT_TRUE(refreshes.empty());

  // While deferral is on, an edit in view sets BF_PENDING instead of repainting. Update_All then
  // repaints once and clears the flag, so a second call has nothing to do.
  b->flags |= BF_DEFER;
  v->scroll = {0, 0};
  Insert(b, 0, 0, "late");
  EXPECT_TRUE(refreshes.empty());
  EXPECT_EQ(BF_PENDING, b->flags & BF_PENDING);
  Update_All();
  EXPECT_EQ((std::vector<std::string>{"all"}), refreshes);
  EXPECT_EQ(0u, b->flags & BF_PENDING);
  Update_All();
  EXPECT_EQ(1u, refreshes.size());
}

TEST_F(Editing, OutOfMemoryKeepsWhatWentIn) {
  _BUFFER *b = Plain({"tail"});
  std::string text;
  for (int i = 0; i < 600; i++) text += "line " + std::to_string(i) + "\n";
  Insert(b, 0, 0, "warm");  // LineBuf exists
  // Closes the undo step of "warm", so that the undo at the end takes back the failed insertion
  // and nothing before it.
  Group_Undo(b);
  // Allocations start to fail partway through the 600 lines; -1 turns this off again before the
  // checks and the undo.
  qmalloc_FailAfter(40);
  int32_t l = -1, c = -1;
  EXPECT_EQ(limitcheck, Insert(b, 0, 0, text, &l, &c));
  qmalloc_FailAfter(-1);
  EXPECT_TRUE(Posted("ERROR-Insert: Not enought memory"));
  ExpectSound(b);
  EXPECT_GT(l, 0);
  EXPECT_LT(l, 600);
  // The last nine bytes are "warmtail" and its line feed, the text that was there before. What
  // stands ahead of them must be an exact beginning of the inserted text.
  EXPECT_EQ(text.substr(0, Text(b).size() - 9), Text(b).substr(0, Text(b).size() - 9));
  ASSERT_EQ(1, buf_Undo(b, &l, &c));  // the part that went in is one step
  EXPECT_EQ("warmtail\n", Text(b));
}

}  // namespace
