// Buffers, the chunked line index and its limit, lines and views.
#include "edit_test.h"

#include <string.h>

using namespace etest;

namespace {

class Buffers : public Edit {};

TEST_F(Buffers, LineCapacities) {
  // clang-format off
  struct {
    // A capacity is the length plus 6 rounded up to a multiple of 8, less 6, and at least 10: for
    // 11, 17 rounds up to 24 and gives 18; for 32767, 32773 rounds up to 32776 and gives 32770.
    int32_t n, capacity;
  } cases[] = {{1, 10}, {10, 10}, {11, 18}, {18, 18}, {19, 26}, {26, 26}, {27, 34},
               {32767, 32770}};
  // clang-format on
  for (auto c : cases) {
    _LINE *l = AllocLine(c.n);
    ASSERT_NE(nullptr, l) << c.n;
    EXPECT_EQ(c.capacity, l->capacity) << c.n;
    EXPECT_EQ(0, l->length);
    EXPECT_EQ(0, (6 + l->capacity) % 8) << c.n;
    FreeLine(l);
  }
  // Zero and negative lengths give the shared empty line, so a null result means a refusal, as for
  // 32768 below.
  EXPECT_EQ(&NULLine, AllocLine(0));
  EXPECT_EQ(&NULLine, AllocLine(-5));
  EXPECT_EQ(nullptr, AllocLine(32768));
  FreeLine(&NULLine);  // the shared lines are never freed
  FreeLine(&CONLine);
  EXPECT_EQ(0, NULLine.softwrap);
  EXPECT_EQ(1, CONLine.softwrap);

  _LINE *l = MakeLine((const uint8_t *)"ab\n", 3);
  EXPECT_EQ(2, l->length);
  EXPECT_EQ(0, memcmp(l->text, "ab", 2));
  FreeLine(l);
  EXPECT_EQ(&NULLine, MakeLine((const uint8_t *)"\n", 1));
}

// Inserting count lines at `at` keeps every old line in order around the
// new empty ones, whatever chunk boundaries lie in between.
TEST_F(Buffers, InsertLinesKeepsOrder) {
  // clang-format off
  struct {
    // Sizes and positions lie on and beside multiples of 256: 255 with 7 new lines runs across
    // 256, 511 is the last slot before 512, and 600 in 600 appends.
    int32_t size, at, count;
  } cases[] = {{600, 300, 256}, {600, 0, 256},  {600, 600, 256}, {512, 256, 256},
               {600, 256, 1},   {600, 300, 1},  {600, 511, 1},   {600, 255, 7},
               {600, 0, 7},     {600, 599, 7},  {0, 0, 1},       {0, 0, 256},
               {300, 10, 512},  {700, 100, 300}, {256, 256, 1},  {255, 0, 1}};
  // clang-format on
  for (auto c : cases) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < c.size; i++) lines.push_back("L" + std::to_string(i));
    _BUFFER *b = Make(lines, "*order*");
    ASSERT_EQ(c.count, buf_InsertLines(b, c.at, c.count)) << c.size << "/" << c.at;
    ASSERT_EQ(c.size + c.count, b->lines);
    std::vector<std::string> want = lines;
    want.insert(want.begin() + c.at, (size_t)c.count, "");
    EXPECT_EQ(want, Lines(b)) << c.size << "/" << c.at << "/" << c.count;
    // Checks the address, since an allocated line of length 0 would pass the text comparison above
    // as well.
    for (int32_t i = c.at; i < c.at + c.count; i++) EXPECT_EQ(&NULLine, buf_line(b, i));
    ExpectSound(b);
    // buf_DeleteLines returns the number of lines left in the buffer, while buf_InsertLines
    // returns the number it inserted. Deleting the range just inserted therefore gives the old
    // size.
    EXPECT_EQ(c.size, buf_DeleteLines(b, c.at, c.count));
    EXPECT_EQ(lines, Lines(b));
    ExpectSound(b);
    EXPECT_EQ(0, DestroyBuffer(b));
  }
}

TEST_F(Buffers, DeleteLines) {
  _BUFFER *b = Make({"a", "b", "c", "d"});
  EXPECT_EQ(2, buf_DeleteLines(b, 1, 2));
  EXPECT_EQ((std::vector<std::string>{"a", "d"}), Lines(b));
  EXPECT_EQ(1, buf_DeleteLines(b, 1, 100));  // limited to what is there
  // The result is again the count of lines left: "a" is still there, so a delete that removes
  // nothing returns 1, and the one after it, which empties the buffer, returns 0.
  EXPECT_EQ(1, buf_DeleteLines(b, 5, 1));    // nothing there
  EXPECT_EQ(0, buf_DeleteLines(b, 0, 1));
  ExpectSound(b);                          // every chunk freed
  EXPECT_EQ(0, buf_InsertLines(b, 1, 1));  // beyond the end
  EXPECT_EQ(0, buf_InsertLines(b, 0, 0));
}

TEST_F(Buffers, LineLimit) {
  _BUFFER *b = Make({});
  // The limit is 1023 * 256 = 261888 lines, 256 short of the 256 K that the message names.
  ASSERT_EQ(BUF_MAXLINES, buf_InsertLines(b, 0, BUF_MAXLINES));
  EXPECT_EQ(261888, b->lines);
  // A refused insert changes nothing and is reported anew on each attempt, hence the counts that
  // grow with the loop.
  for (int attempt = 1; attempt <= 2; attempt++) {
    EXPECT_EQ(0, buf_InsertLines(b, 5, 1));
    EXPECT_EQ(BUF_MAXLINES, b->lines);
    EXPECT_EQ(attempt, PostedCount("Error: You try insert too many lines in file, limit = 256 K lines"));
    ASSERT_EQ((size_t)attempt, Boxes().size());
    EXPECT_EQ(0u, Boxes().back().rfind("Vazoda Zuda Editor limitaation|You try create too large file.", 0));
  }
  // Makes room for exactly 256 lines; putting them back at another place must reach the limit
  // without being refused.
  EXPECT_EQ(BUF_MAXLINES - 256, buf_DeleteLines(b, 1000, 256));
  EXPECT_EQ(256, buf_InsertLines(b, 3, 256));
  ExpectSound(b);
}

TEST_F(Buffers, NamesIgnoreLetterCase) {
  _BUFFER *a = Create_Buffer("/tmp/Paper.tex");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, Create_Buffer("/TMP/paper.TEX"));
  EXPECT_NE(a, Create_Buffer("/tmp/paper.tez"));
  EXPECT_EQ(a, Find_Buffer("/tmp/PAPER.tex"));
  // A fresh buffer: not savable, undo off until its loader says otherwise.
  EXPECT_EQ((uint32_t)(BF_SOFTWRAP | BF_NOSAVE), a->flags);
  EXPECT_EQ(72, a->wrap);
  EXPECT_EQ(32, a->ringcap);
  EXPECT_EQ(16, a->dict.maxlength);
  EXPECT_EQ(a->dictstore, a->dict.entries);
}

TEST_F(Buffers, RingCapacityBelowOne) {
  Buffer_Defaults[1] = 0;
  _BUFFER *b = Create_Buffer("*noring*");
  EXPECT_EQ(1, b->ringcap);
  EXPECT_NE(nullptr, b->ring);
  EXPECT_EQ(0u, b->flags & BF_UNDO);
}

TEST_F(Buffers, ViewsAttachAndDetach) {
  _BUFFER *b = Make({"x"});
  _VIEW *v1 = AttachView(b, 0, 10);
  _VIEW *v2 = AttachView(b, 0, 0);
  ASSERT_NE(nullptr, v1);
  EXPECT_EQ(v2, b->views);  // newest first
  EXPECT_EQ(10, v1->dict.maxlength);
  EXPECT_EQ(0x80, v1->dict.save_level);
  EXPECT_EQ(0, v2->dict.maxlength);
  EXPECT_EQ(1, IsViewAttached(v1));
  EXPECT_EQ(0, DetachView(v1));
  EXPECT_EQ(0, IsViewAttached(v1));
  // DetachView returns 0 when it detached the view, 1 when the view was not attached, and 2 when
  // its buffer does not list it. The record stays readable after a detach.
  EXPECT_EQ(1, DetachView(v1));
  // A view whose buffer does not list it.
  _VIEW *v3 = AttachView(b, 0, 0);
  // v3 is the newest view and so the head of the list; this unlinks it while its own fields stay
  // as they were.
  b->views = v3->next;
  EXPECT_EQ(2, DetachView(v3));
  EXPECT_EQ(0, IsViewAttached(v3));
  v3->next = b->views;
  b->views = v3;
  // Detached records are used again.
  EXPECT_EQ(0, DetachView(v3));
  // Because records are reused, an old pointer to a detached view may name a live one after the
  // next attach.
  EXPECT_EQ(v3, AttachView(b, 0, 4));
  EXPECT_EQ(0, IsViewAttached(nullptr));
}

TEST_F(Buffers, DestroyDetachesViewsAndReportsUnknownBuffers) {
  _BUFFER *b = Make({"x"}, "*kill*");
  _VIEW *v = AttachView(b, 0, 0);
  _VIEW *w = AttachView(b, 0, 0);
  // The value is a mere marker that points at no object, so it may be tested but not followed.
  w->window = (void *)1;  // a window that the headless shell cannot close
  EXPECT_EQ(0, DestroyBuffer(b));
  EXPECT_EQ(0, IsViewAttached(v));
  EXPECT_EQ(nullptr, v->buffer);
  EXPECT_EQ(nullptr, w->buffer);
  EXPECT_TRUE(Posted("INFO: Kill *kill*"));
  EXPECT_EQ(2, PostedCount("INFO: Kill View of Buffer *kill*"));

  _BUFFER *c = Make({}, "*orphan*");
  // This works because the newest buffer heads BufList. The failed destroy must leave the record
  // intact, as it is linked in again below and then destroyed properly.
  BufList = c->next;  // out of the list
  EXPECT_EQ(2, DestroyBuffer(c));
  c->next = BufList;
  BufList = c;
  EXPECT_EQ(0, DestroyBuffer(c));
  EXPECT_EQ(2, DestroyBuffer(nullptr));
}

std::vector<_VIEW *> closed;
// The shell's hook has to detach the view itself, as closing a window does.
int close_window(_VIEW *v) {
  closed.push_back(v);
  return DetachView(v);
}

TEST_F(Buffers, DestroyClosesWindowsThroughTheShell) {
  EditShell_Struct shell = {};
  shell.DetachWindowEx = close_window;
  Edit_SetShell(&shell);
  closed.clear();
  _BUFFER *b = Make({"x"}, "*windows*");
  _VIEW *plain = AttachView(b, 0, 0);
  _VIEW *shown = AttachView(b, 0, 0);
  shown->window = (void *)2;
  View = shown;
  EXPECT_EQ(0, DestroyBuffer(b));
  // Only the view with a window goes through the hook; the plain one is detached directly. The
  // current view is cleared too, or it would point at a detached record.
  EXPECT_EQ(std::vector<_VIEW *>{shown}, closed);
  EXPECT_EQ(0, IsViewAttached(plain));
  EXPECT_EQ(nullptr, View);
}

TEST_F(Buffers, DestroyComplainsAboutAMovedDictionary) {
  _BUFFER *b = Make({}, "*dict*");
  PS_DictEntry_Struct *elsewhere = b->dict.entries + 1;
  // The entries no longer start at the buffer's own dictstore, which is reported but does not stop
  // the destroy.
  b->dict.entries = elsewhere;
  EXPECT_EQ(0, DestroyBuffer(b));
  EXPECT_TRUE(Posted("ERROR: BUFFER Dictionary body has been reallocated ..."));
}

TEST_F(Buffers, AllocationAsksTheUser) {
  // Makes the next allocation fail; the queued answer 0 then declines the retry, so the caller
  // gets null.
  qmalloc_FailAfter(0);
  Answers() = {0};
  EXPECT_EQ(nullptr, qmalloc(100, "line body"));
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_EQ("Can't Allocate memory for. Do you want retry ?|line body", Boxes()[0]);
  qmalloc_FailAfter(0);
  Answers() = {1};  // a retry that succeeds
  void *p = qmalloc(64, "Undo Record");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(2u, Boxes().size());
  // Memory from qmalloc is zeroed, also when it comes from a retry.
  for (int i = 0; i < 64; i++) EXPECT_EQ(0, ((unsigned char *)p)[i]);
  qfree(p);
  qmalloc_FailAfter(0);
  EXPECT_EQ(nullptr, Create_Buffer("*nomem*"));
  // A creation that failed must leave no half-made buffer in the list.
  EXPECT_EQ(nullptr, Find_Buffer("*nomem*"));
  // A chunk that cannot be had inserts nothing.
  _BUFFER *b = Make({"a"});
  qmalloc_FailAfter(0);
  EXPECT_EQ(0, buf_InsertLines(b, 0, 256));
  qmalloc_FailAfter(-1);
  EXPECT_EQ((std::vector<std::string>{"a"}), Lines(b));
  ExpectSound(b);
}

}  // namespace
