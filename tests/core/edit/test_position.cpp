// Moving by characters, logical lines over soft breaks, UTF-8 columns.
#include "edit_test.h"

using namespace etest;

namespace {

// Checks how the editor converts between window positions, logical lines, distances and character
// columns. The moves are tables fed through `ExpectMoves`, for bytes and for UTF-8 alike; the
// other conversions are checked call by call. Many cases start or end outside the text, to fix how
// positions are clamped. Whether bytes or characters are counted depends on the global
// `Display_Map[256]` and the buffer's `BF_UTF8` flag, so tests set these before they measure.
class Positions : public Edit {};

struct Move {
  int32_t line, col, count;
  // `want_left` is the part of the count that could not be used, with its sign: moving by -3 from
  // column 1 of the first line leaves -2.
  int32_t want_line, want_col, want_left;
};

typedef int32_t (*ShiftFunc)(const _BUFFER *, int32_t, int32_t, int32_t, int32_t *, int32_t *);

template <size_t N>
void ExpectMoves(const _BUFFER *b, const Move (&moves)[N], ShiftFunc shift) {
  for (const Move &m : moves) {
    // Values no move should produce, so a result that was never written shows up.
    int32_t l = -99, c = -99;
    EXPECT_EQ(m.want_left, shift(b, m.line, m.col, m.count, &l, &c))
        << m.line << "," << m.col << " by " << m.count;
    EXPECT_EQ(m.want_line, l) << m.line << "," << m.col << " by " << m.count;
    EXPECT_EQ(m.want_col, c) << m.line << "," << m.col << " by " << m.count;
  }
}

TEST_F(Positions, ShiftByCharacters) {
  // A line break counts as one step, so the text is 2 + 1 + 2 + 1 = 6 steps long. Moving 6 from
  // the start reaches 2,0, the end, and moving 7 leaves 1 over.
  _BUFFER *b = Make({"ab", "cd"});
  // clang-format off
  const Move cases[] = {
      {0, 0, 3, 1, 0, 0},   {0, 0, 5, 1, 2, 0},    {0, 0, 6, 2, 0, 0},  {0, 0, 7, 2, 0, 1},
      {1, 0, -1, 0, 2, 0},  {0, 1, -3, 0, 0, -2},  {0, 2, 1, 1, 0, 0},  {1, 2, -5, 0, 0, 0},
      {1, 9, 0, 1, 2, 0},   {0, -4, 1, 0, 1, 0},   {-3, 5, 0, 0, 0, 0}, {-3, 5, -2, 0, 0, -2},
      {-3, 5, 2, 0, 2, 0},  {7, 1, 4, 2, 0, 4},    {7, 1, 0, 2, 0, 0},  {7, 1, -1, 1, 2, 0},
      {2, 0, -6, 0, 0, 0},  {2, 0, -7, 0, 0, -1},
  };
  // clang-format on
  ExpectMoves(b, cases, buf_shift);
}

TEST_F(Positions, Distance) {
  _BUFFER *b = Make({"ab", "cd"});
  EXPECT_EQ(-3, buf_dist(b, 1, 1, 0, 1));
  EXPECT_EQ(3, buf_dist(b, 0, 1, 1, 1));
  EXPECT_EQ(0, buf_dist(b, 1, 1, 1, 1));
  EXPECT_EQ(buf_dist(b, 0, 0, 0, 2), buf_dist(b, 0, 0, 0, 50));  // beyond the line: its end
  EXPECT_EQ(6, buf_dist(b, 0, 0, 2, 0));
  // Both positions lie outside and are pulled to the start and the end, which gives the whole
  // length of 6.
  EXPECT_EQ(6, buf_dist(b, -1, 0, 9, 9));
}

TEST_F(Positions, LogicalLines) {
  _BUFFER *b = Make({"a b~", "c", "d"});
  int32_t first = -1, end = -1;
  ASSERT_EQ(1, buf_searchline(b, 0, &first, &end));
  EXPECT_EQ(0, first);
  EXPECT_EQ(2, end);
  ASSERT_EQ(1, buf_searchline(b, 1, &first, nullptr));
  EXPECT_EQ(2, first);
  EXPECT_EQ(0, buf_searchline(b, 2, nullptr, nullptr));
  EXPECT_EQ(0, buf_searchline(b, -1, nullptr, nullptr));
  EXPECT_EQ(0, buf_computeline(b, 0));
  EXPECT_EQ(0, buf_computeline(b, 1));
  EXPECT_EQ(1, buf_computeline(b, 2));
  EXPECT_EQ(2, buf_computeline(b, 99));
  int32_t lines = -1, col = -1;
  buf_computelinecol(b, 0, 1, 1, &lines, &col);
  EXPECT_EQ(0, lines);
  // 3 characters, 1 for the soft break and 1 in the second window line make 5.
  EXPECT_EQ(5, col);
  buf_computelinecol(b, 0, 2, 0, &lines, &col);
  EXPECT_EQ(1, lines);
  EXPECT_EQ(0, col);
  int32_t l = -1, c = -1;
  ASSERT_EQ(1, buf_searchLineCol(b, 1, 0, &l, &c));
  EXPECT_EQ(2, l);
  EXPECT_EQ(0, c);
  ASSERT_EQ(1, buf_searchLineCol(b, 0, 5, &l, &c));
  EXPECT_EQ(1, l);
  EXPECT_EQ(1, c);
  ASSERT_EQ(1, buf_searchLineCol(b, 0, 7, &l, &c));  // runs on into the next line
  EXPECT_EQ(2, l);
  EXPECT_EQ(1, c);
  EXPECT_EQ(0, buf_searchLineCol(b, 2, 0, &l, &c));
  // A last line that is soft-wrapped ends its logical line at the text's end.
  _BUFFER *s = Make({"x", "y~"}, "*soft*");
  ASSERT_EQ(1, buf_searchline(s, 1, &first, &end));
  EXPECT_EQ(1, first);
  EXPECT_EQ(2, end);
}

TEST_F(Positions, Utf8Columns) {
  // The first line has 3 bytes but 2 characters. The second starts with two stray continuation
  // bytes, which a backward move from column 2 crosses in one step.
  _BUFFER *b = Make({"\xC3\xA9x", "\x80\x80z"});
  Display_Map[256] = 2;
  // Cursor columns are byte offsets and caret columns count characters, so byte 2, just after the
  // two-byte letter, is caret 1.
  EXPECT_EQ(1, UTF8_Cursor2Caret(b, 0, 2));
  EXPECT_EQ(2, UTF8_Cursor2Caret(b, 0, 3));
  EXPECT_EQ(2, UTF8_Cursor2Caret(b, 0, 50));
  EXPECT_EQ(0, UTF8_Cursor2Caret(b, 5, 2));
  EXPECT_EQ(3, UTF8_Caret2Cursor(b, 0, 2));
  EXPECT_EQ(2, UTF8_Caret2Cursor(b, 0, 1));
  EXPECT_EQ(3, UTF8_Caret2Cursor(b, 0, 9));
  EXPECT_EQ(0, UTF8_Caret2Cursor(b, 0, 0));
  // clang-format off
  const Move moves[] = {{0, 3, -1, 0, 2, 0}, {0, 2, -1, 0, 0, 0}, {0, 0, -1, 0, 0, -1},
                        {0, 0, -3, 0, 0, -3}, {1, 2, -1, 1, 0, 0}, {1, 0, -1, 0, 3, 0},
                        {0, 0, 1, 0, 2, 0},   {0, 2, 2, 1, 0, 0},  {1, 3, 1, 2, 0, 0},
                        {2, 0, 1, 2, 0, 1}};
  // clang-format on
  ExpectMoves(b, moves, buf_shift_utf8);
  const uint8_t *t = (const uint8_t *)"\xC3\xA9x";
  EXPECT_EQ(3, UTF8_FindCursor(t, 3, 2));
  EXPECT_EQ(3, UTF8_FindCursor(t, 3, 7));
  EXPECT_EQ(0, UTF8_FindCursor(t, 3, 0));
  EXPECT_EQ(1, UTF8_FindCaret(t, 3, 2));
  // Other modes count bytes.
  Display_Map[256] = 1;
  EXPECT_EQ(2, UTF8_Cursor2Caret(b, 0, 2));
  EXPECT_EQ(2, UTF8_Caret2Cursor(b, 0, 2));
  EXPECT_EQ(3, UTF8_Caret2Cursor(b, 0, 9));
  EXPECT_EQ(0, UTF8_Caret2Cursor(b, 7, 2));
  EXPECT_EQ(2, UTF8_FindCaret(t, 3, 2));
  EXPECT_EQ(2, UTF8_FindCursor(t, 3, 2));
  EXPECT_EQ(3, UTF8_FindCursor(t, 3, 8));
}

// The status bar's line and column: the file's line however the window
// wraps it, and characters of the buffer's mode.
TEST_F(Positions, TheStatusLineAndColumnAreTheFilesAndCountCharacters) {
  _BUFFER *b = Make({"ab", "\xC3\xA9 \xC3\xA9~", "xy", "z"}, "s.tex");
  // clang-format off
  struct {
    uint32_t utf8;
    int32_t line, col, want_line, want_col;
  } cases[] = {{0, 0, 1, 0, 1},          {0, 2, 1, 1, 7},  {BF_UTF8, 2, 1, 1, 5}, {BF_UTF8, 1, 3, 1, 2},
               {BF_UTF8, 3, 0, 2, 0},    {BF_UTF8, 4, 0, 3, 0}};
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.utf8 << " " << c.line << "," << c.col);
    b->flags = (b->flags & ~(uint32_t)BF_UTF8) | c.utf8;
    int32_t line = -1, col = -1;
    buf_statuslinecol(b, c.line, c.col, &line, &col);
    EXPECT_EQ(line, c.want_line);
    EXPECT_EQ(col, c.want_col);
  }
}

// A UTF-8 buffer counts characters whatever the map's mode, beside a
// buffer of a code page that counts bytes; a bare text is counted in the
// current buffer's way.
TEST_F(Positions, AUtf8BufferCountsCharactersBesideAnEightBitOne) {
  _BUFFER *u = Make({"K\xC3\xB6ln \xCE\xB1 \xE6\x97\xA5x"}, "u.tex");
  _BUFFER *l = Make({"K\xF6ln"}, "l.tex");
  u->flags |= BF_UTF8;
  // Mode 2 is left out because there the map itself asks for characters, and the effect of the
  // flag would not show.
  for (int mode : {0, 1, 3}) {
    SCOPED_TRACE(mode);
    Display_Map[256] = (uint16_t)mode;
    EXPECT_EQ(2, Display_Mode(u));
    EXPECT_EQ(mode, Display_Mode(l));
    // The line has 13 bytes and 9 characters; the "x" is the ninth and starts at byte 12.
    EXPECT_EQ(9, UTF8_Cursor2Caret(u, 0, 13));  // after the "x" that follows "日"
    EXPECT_EQ(12, UTF8_Caret2Cursor(u, 0, 8));
    EXPECT_EQ(2, UTF8_Cursor2Caret(l, 0, 2));
    const uint8_t *t = (const uint8_t *)"\xC3\xB6x";
    // The functions on bare text get no buffer, so switching `Buffer` is what changes their answer
    // for the same bytes.
    Buffer = u;
    EXPECT_EQ(1, UTF8_FindCaret(t, 3, 2));
    EXPECT_EQ(2, UTF8_FindCursor(t, 3, 1));
    Buffer = l;
    EXPECT_EQ(2, UTF8_FindCaret(t, 3, 2));
  }
  Buffer = nullptr;
  Display_Map[256] = 0;
}

}  // namespace
