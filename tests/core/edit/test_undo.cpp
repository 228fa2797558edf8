// Undo groups, the ring, redo, and undo of long random edit sessions.
#include "edit_test.h"

#include <random>
#include <string>

using namespace etest;

namespace {

class Undo : public Edit {
 protected:
  void Type(_BUFFER *b, int32_t line, int32_t col, const std::string &s) {
    ASSERT_EQ(0, buf_insert(b, line, col, (const uint8_t *)s.data(), (int32_t)s.size(), nullptr,
                            nullptr));
  }
  int32_t l = 0, c = 0;
};

TEST_F(Undo, OneGroupPerEvent) {
  _BUFFER *b = Plain({"x"});
  const std::string texts[] = {"x\n", "ax\n", "abx\n", "abcx\n"};
  for (int i = 0; i < 3; i++) {
    Group_Undo(b);  // each event begins by closing the group of the last
    Type(b, 0, i, std::string(1, (char)('a' + i)));
  }
  EXPECT_EQ(texts[3], Text(b));
  for (int i = 2; i >= 0; i--) {
    ASSERT_EQ(1, buf_Undo(b, &l, &c));
    EXPECT_EQ(texts[i], Text(b));
    Group_Undo(b);
  }
  EXPECT_EQ(0, l);
  EXPECT_EQ(0, c);
  EXPECT_EQ(0, buf_Undo(b, &l, &c));
  EXPECT_EQ(0, Group_Undo(b));
  EXPECT_EQ(0, Group_Undo(nullptr));
}

TEST_F(Undo, TheRingForgetsTheOldest) {
  Buffer_Defaults[1] = 2;
  _BUFFER *b = Plain({""});
  for (int i = 0; i < 3; i++) {
    Type(b, 0, i, "z");
    Group_Undo(b);
  }
  EXPECT_EQ(1, buf_Undo(b, &l, &c));
  EXPECT_EQ(1, buf_Undo(b, &l, &c));
  EXPECT_EQ(0, buf_Undo(b, &l, &c));
  EXPECT_EQ("z\n", Text(b));
}

TEST_F(Undo, RedoAndUndoAgain) {
  _BUFFER *b = Plain({"abc"});
  Type(b, 0, 3, "def");
  Group_Undo(b);
  buf_delete(b, 0, 0, 0, 2);
  Group_Undo(b);
  ASSERT_EQ(1, buf_Undo(b, &l, &c));
  const std::string after_undo = Text(b);
  EXPECT_EQ("abcdef\n", after_undo);
  EXPECT_EQ(0, l);
  EXPECT_EQ(2, c);  // where the replayed insertion ended
  ASSERT_EQ(1, buf_ReDo(b, &l, &c));
  EXPECT_EQ("cdef\n", Text(b));
  EXPECT_EQ(0, buf_ReDo(b, &l, &c));
  ASSERT_EQ(1, buf_Undo(b, &l, &c));  // the redo is itself one step
  EXPECT_EQ(after_undo, Text(b));
  // A new edit drops what could be redone.
  Type(b, 0, 0, "!");
  EXPECT_EQ(nullptr, b->redo);
  EXPECT_EQ(0, buf_ReDo(b, &l, &c));
}

// Redo takes back every step Undo took, newest first, one a call.
TEST_F(Undo, RedoGoesAsFarAsUndoWent) {
  _BUFFER *b = Plain({"x"});
  const std::string texts[] = {"x\n", "ax\n", "abx\n", "abcx\n"};
  for (int i = 0; i < 3; i++) {
    Group_Undo(b);
    Type(b, 0, i, std::string(1, (char)('a' + i)));
  }
  for (int i = 2; i >= 0; i--) {
    Group_Undo(b);
    ASSERT_EQ(1, buf_Undo(b, &l, &c));
    EXPECT_EQ(texts[i], Text(b));
  }
  for (int i = 1; i <= 3; i++) {
    Group_Undo(b);
    ASSERT_EQ(1, buf_ReDo(b, &l, &c)) << i;
    EXPECT_EQ(texts[i], Text(b));
  }
  EXPECT_EQ(0, buf_ReDo(b, &l, &c));
  // Undone again and partly redone, a new edit still drops the rest.
  ASSERT_EQ(1, buf_Undo(b, &l, &c));
  ASSERT_EQ(1, buf_Undo(b, &l, &c));
  ASSERT_EQ(1, buf_ReDo(b, &l, &c));
  EXPECT_EQ(texts[2], Text(b));
  Type(b, 0, 0, "!");
  EXPECT_EQ(nullptr, b->redo);
}

TEST_F(Undo, TheOpenGroupFirst) {
  _BUFFER *b = Plain({"abc"});
  Type(b, 0, 0, "1");
  Group_Undo(b);
  Type(b, 0, 0, "2");
  Type(b, 0, 0, "3");  // same event: one group
  ASSERT_EQ(1, buf_Undo(b, &l, &c));
  EXPECT_EQ("1abc\n", Text(b));
  ASSERT_EQ(1, buf_Undo(b, &l, &c));
  EXPECT_EQ("abc\n", Text(b));
}

// Undo puts back the very lines, soft breaks included, so that older
// records still point at what they took.
TEST_F(Undo, DeletionAcrossASoftBreak) {
  _BUFFER *b = Plain({"aaaa bbbb~", "cccc"}, BF_SOFTWRAP);
  b->wrap = 9;
  buf_delete(b, 0, 7, 1, 2);  // "bb", the break, "cc"
  EXPECT_EQ((std::vector<std::string>{"aaaa bbcc"}), Lines(b));
  ASSERT_EQ(1, buf_Undo(b, &l, &c));
  EXPECT_EQ((std::vector<std::string>{"aaaa bbbb~", "cccc"}), Lines(b));
  // Also below the margin, where a typed blank would stay a blank.
  _BUFFER *w = Plain({"ab~", "cd"}, BF_SOFTWRAP);
  w->wrap = 20;
  buf_delete(w, 0, 1, 1, 1);
  EXPECT_EQ((std::vector<std::string>{"ad"}), Lines(w));
  ASSERT_EQ(1, buf_Undo(w, &l, &c));
  EXPECT_EQ((std::vector<std::string>{"ab~", "cd"}), Lines(w));
  ASSERT_EQ(1, buf_ReDo(w, &l, &c));
  EXPECT_EQ((std::vector<std::string>{"ad"}), Lines(w));
}

// Reflowing after an edit is taken back with it.
TEST_F(Undo, ReflowIsUndone) {
  _BUFFER *b = Plain({"aaa bbb~", "ccc ddd~", "eee"}, BF_SOFTWRAP);
  b->wrap = 7;
  const std::vector<std::string> before = Lines(b);
  ASSERT_EQ(0, buf_insert(b, 0, 0, (const uint8_t *)"xx ", 3, nullptr, nullptr));
  EXPECT_EQ((std::vector<std::string>{"xx aaa bbb~", "ccc ddd~", "eee"}), Lines(b));
  ASSERT_EQ(0, buf_delete(b, 0, 0, 0, 7));
  const std::vector<std::string> after = Lines(b);
  EXPECT_EQ("bbb ccc ddd eee\n", Text(b));
  Group_Undo(b);
  ASSERT_EQ(1, buf_Undo(b, &l, &c));
  EXPECT_EQ(before, Lines(b));
  ASSERT_EQ(1, buf_ReDo(b, &l, &c));
  EXPECT_EQ(after, Lines(b));
}

TEST_F(Undo, RecordingOff) {
  _BUFFER *b = Plain({"abc"});
  Type(b, 0, 0, "x");
  Group_Undo(b);
  b->flags &= ~(uint32_t)BF_UNDO;
  Type(b, 0, 4, "y");  // not recorded
  EXPECT_EQ(nullptr, b->undo);
  ASSERT_EQ(1, buf_Undo(b, &l, &c));
  EXPECT_EQ("abcy\n", Text(b));
  EXPECT_EQ(nullptr, b->redo);
}

TEST_F(Undo, UnknownRecordsAreReported) {
  _BUFFER *b = Plain({"abc"});
  _UNDO *u = (_UNDO *)qmalloc(sizeof(_UNDO), "Undo Record");
  u->kind = 7;
  Process_UndoList(b, u, &l, &c);
  EXPECT_TRUE(Posted("WARNING: Unknown type of UNDO Record"));
}

// A record that cannot be had drops the history instead of leaving older
// records to replay at positions that no longer hold.
TEST_F(Undo, LostRecordDropsTheHistory) {
  _BUFFER *b = Plain({"abc"});
  Type(b, 0, 0, "1");
  Group_Undo(b);
  qmalloc_FailAfter(0);
  Type(b, 0, 0, "2");
  EXPECT_TRUE(Posted("WARNING: Undo history dropped: "));
  EXPECT_EQ(0, buf_Undo(b, &l, &c));
  EXPECT_EQ("21abc\n", Text(b));
}

std::string RandomText(std::mt19937 &rng) {
  static const char alphabet[] = "ab cd  e\n\r\n\t\xC3\xA9~";
  std::string s;
  int n = (int)(rng() % 12) + 1;
  if (rng() % 10 == 0) n += 80;
  for (int i = 0; i < n; i++) s.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
  return s;
}

// Random sessions of insertions and deletions, soft wrap on and off: undoing
// every step gives back the very lines, and a redo the step undone.
TEST_F(Undo, RandomSessionsUndoExactly) {
  Buffer_Defaults[1] = 1024;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    std::mt19937 rng(seed);
    _BUFFER *b = Plain({"first line with\ttab", "second~", "third line here", "", "x"},
                       seed % 2 ? BF_SOFTWRAP : 0);
    b->wrap = 8 + (int32_t)(seed % 5) * 6;
    if (seed % 4 == 3) b->flags |= BF_UTF8WRAP;
    Display_Map[256] = seed % 3 == 0 ? 2 : 0;
    std::vector<std::string> history{Text(b, '\r')};
    for (int step = 0; step < 200; step++) {
      int32_t line = b->lines ? (int32_t)(rng() % (b->lines + 1)) : 0;
      int32_t col = (int32_t)(rng() % 30);
      if (rng() % 3 == 0) {
        int32_t l2 = line + (int32_t)(rng() % 3), c2 = (int32_t)(rng() % 30);
        buf_delete(b, line, col, l2, c2);
      } else {
        std::string t = RandomText(rng);
        buf_insert(b, line, col, (const uint8_t *)t.data(), (int32_t)t.size(), nullptr, nullptr);
      }
      ExpectSound(b);
      if (b->undo) {
        Group_Undo(b);
        history.push_back(Text(b, '\r'));
      }
    }
    for (size_t i = history.size() - 1; i > 0; i--) {
      ASSERT_EQ(1, buf_Undo(b, &l, &c)) << "seed " << seed << " step " << i;
      Group_Undo(b);
      ASSERT_EQ(history[i - 1], Text(b, '\r')) << "seed " << seed << " undo to step " << i - 1;
      if (i % 7 == 0) {  // redo, and undo again
        ASSERT_EQ(1, buf_ReDo(b, &l, &c));
        ASSERT_EQ(history[i], Text(b, '\r')) << "seed " << seed << " redo of step " << i;
        Group_Undo(b);
        ASSERT_EQ(1, buf_Undo(b, &l, &c));
        ASSERT_EQ(history[i - 1], Text(b, '\r')) << "seed " << seed << " undo of redo " << i;
      }
      ExpectSound(b);
    }
    EXPECT_EQ(0, buf_Undo(b, &l, &c));
    DestroyBuffer(b);
  }
}

}  // namespace
