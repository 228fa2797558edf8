// The page caret over stop points by hand: moves as a table, the nearest
// point of a click, a misspelled word through a ligature, and deletions
// on the page carried to the source buffer, refused when unbalanced.
#include "dvi_env.h"
#include "dvinav_seams.h"
#include "edit.h"
#include "edit_text.h"
#include "navigation.h"

namespace {

using denv::Dvi;

int Beeps = 0;
void beep() { Beeps++; }

// Source "Hello {world} end" (line 1) and "line two" (line 2), typeset as
// "Hello world end" / "line two": (code, line, column) with the run ends.
struct Fixture {
  std::vector<StopPoint_Struct> points;
  int32_t special = 0;
  _BUFFER *buffer = nullptr;

  void add(uint16_t code, int32_t line, int32_t column, int32_t x, int32_t y, uint32_t flags = 0) {
    StopPoint_Struct p = {};
    p.code = code;
    p.line = line;
    p.column = column;
    p.pos.x = x;
    p.pos.y = y;
    p.height = 10;
    p.file = special;
    p.flags = flags | ((uint32_t)special << 3);
    points.push_back(p);
  }

  void build() {
    PSView_Gen_Init();
    denv::Writer w;
    w.bop();
    special = (int32_t)w.bytes.size();
    w.special("src:1 caret.tex");
    w.eop();
    dvi = dvi_open(denv::save("caret.dvi", w.finish()).c_str(), nullptr, 0);
    cwd = denv::folder();
    const char *words[] = {"Hello", "world", "end"};
    const int32_t starts[] = {1, 8, 15};
    int32_t x = 0;
    for (int k = 0; k < 3; k++) {
      int32_t col = starts[k];
      for (const char *c = words[k]; *c; c++, col++, x += 10) add((uint8_t)*c, 1, col, x, 100);
      add(STOP_END, 1, col, x, 100);  // 5, 11, 15
      x += 10;
    }
    x = 0;
    for (const char *c = "line"; *c; c++, x += 10) add((uint8_t)*c, 2, 1 + (x / 10), x, 130);
    add(STOP_END, 2, 5, x, 130);  // 20
    StopPointsList = points.data();
    StopPointsCount = (int32_t)points.size();
    buffer = Create_Buffer((denv::folder() + "/caret.tex").c_str());
    buffer->flags = (uint32_t)Buffer_Defaults[3];
    int32_t l, c;
    const char *text = "Hello {world} end\nline two\n";
    buf_insert(buffer, 0, 0, (const uint8_t *)text, (int32_t)strlen(text), &l, &c);
    Group_Undo(buffer);
    AttachView(buffer, 0, 10);
  }

  std::string line(int32_t i) const {
    const _LINE *l = buf_line(buffer, i);
    return std::string((const char *)l->text, (size_t)l->length);
  }

  ~Fixture() {
    StopPointsList = nullptr;
    StopPointsCount = 0;
    Sel = Selection_Struct{};
    if (buffer) DestroyBuffer(buffer);
    dvi = nullptr;
    cwd.clear();
  }
};

TEST_F(Dvi, CaretMoves) {
  Fixture f;
  f.build();
  ASSERT_NE(dvi, nullptr);
  // clang-format off
  struct Case {
    const char *name;
    int (*move)(int);
    int32_t from, to;  // to == from: no move, result 0
  } cases[] = {
      {"forward", DVI_Move_Forward, 0, 1},       {"forward at the end", DVI_Move_Forward, 20, 20},
      {"backward", DVI_Move_Backward, 1, 0},     {"backward at the start", DVI_Move_Backward, 0, 0},
      {"backward over a run end", DVI_Move_Backward, 6, 5},
      {"next word", DVI_Move_NextWord, 0, 6},    {"next word again", DVI_Move_NextWord, 6, 12},
      {"previous word", DVI_Move_PrevWord, 8, 6}, {"previous word from a start", DVI_Move_PrevWord, 6, 0},
      {"line end", DVI_Move_ToEOL, 7, 15},       {"line start", DVI_Move_ToBOL, 8, 0},
      {"next line", DVI_Move_NextLine, 2, 18},   {"previous line", DVI_Move_PrevLine, 18, 2},
      {"next line on the last", DVI_Move_NextLine, 18, 18},
  };
  // clang-format on
  for (const Case &c : cases) {
    Cur.stop = c.from;
    int r = c.move(0);
    EXPECT_EQ(r, c.to != c.from) << c.name;
    EXPECT_EQ(Cur.stop, c.to) << c.name;
  }
  // The caret carries its source position into the buffer's view.
  Cur.stop = 0;
  ASSERT_EQ(DVI_Update_Caret(8, 0), 1);
  EXPECT_EQ(Cur.line, 1);
  EXPECT_EQ(Cur.column, 10);
  ASSERT_NE(View, nullptr);
  EXPECT_EQ(View->buffer, f.buffer);
  EXPECT_EQ(View->cursor.line, 0);
  EXPECT_EQ(View->cursor.col, 9);
  // Shift and a move select; the source region follows.
  ASSERT_EQ(DVI_Move_Forward(1), 1);
  EXPECT_TRUE(DVI_IsSel());
  EXPECT_EQ(Sel.start.stop, 8);
  EXPECT_EQ(Sel.end.stop, 9);
  EXPECT_EQ(View->rstart.col, 9);
  EXPECT_EQ(View->rend.col, 10);
  DVI_Hide_Selection(0);
}

TEST_F(Dvi, LeftTargetOfASharedSourcePosition) {
  Fixture f;
  f.build();
  // Two points typeset from one source position (a ligature): the left
  // target of the point after them is the first.
  f.points[2].column = f.points[1].column;
  EXPECT_EQ(DVI_Get_Left(3), 1);
  EXPECT_EQ(DVI_Get_Right(1), 3);
}

TEST_F(Dvi, NearestPointOfAClick) {
  Fixture f;
  f.build();
  EXPECT_EQ(Nearest_Stop_Point(20, 100, 0), 2);
  EXPECT_EQ(Nearest_Stop_Point(20, 170, 0), -1);  // 40 away: 1600 is not below 1000
  EXPECT_EQ(Nearest_Stop_Point(20, 170, 1), 18);
  EXPECT_EQ(Nearest_Stop_Point(20, 131, 0), 18);
  ASSERT_TRUE(AtomicRegion.valid);
  // A misspelled run with the ffi ligature (code 14) and a hyphen.
  for (int i = 6; i <= 10; i++) f.points[(size_t)i].flags |= 1;
  f.points[7].code = 14;
  f.points[8].code = '-';
  ASSERT_EQ(Nearest_Stop_Point(70, 100, 0), 7);
  ASSERT_TRUE(Misspelled.range.valid);
  EXPECT_EQ(std::u16string((const char16_t *)Misspelled.text, Misspelled.length), u"wffild");
  EXPECT_EQ(Misspelled.range.column1, 8);
  EXPECT_EQ(Misspelled.range.column2, 13);
  // One reaching the page's last point ends there.
  for (size_t i = 16; i < f.points.size(); i++) f.points[i].flags |= 1;
  ASSERT_EQ(Nearest_Stop_Point(10, 130, 0), 17);
  EXPECT_EQ(Misspelled.range.column2, 5);
  EXPECT_EQ(Misspelled.length, 4u);
}

TEST_F(Dvi, DeletionsOnThePage) {
  Fixture f;
  f.build();
  DVINavSeams_Struct s = DVINav_GetSeams();
  s.iMessageBeep = beep;
  DVINav_SetSeams(&s);
  Beeps = 0;
  // At the first point Backspace does nothing; at the last Delete does nothing.
  Cur.stop = 0;
  EXPECT_EQ(DVI_Edit_BkSp(0, 0), 0);
  Cur.stop = 20;
  EXPECT_EQ(DVI_Edit_Del(0, 0), 0);
  EXPECT_EQ(f.line(0), "Hello {world} end");
  // Backspace on "l" deletes the "e" before it.
  Cur.stop = 2;
  EXPECT_EQ(DVI_Edit_BkSp(0, 0), 1);
  EXPECT_EQ(f.line(0), "Hllo {world} end");
  // The page typeset again: the points after the deletion move left.
  for (int i = 2; i < 16; i++) f.points[(size_t)i].column--;
  // A range from inside the group to outside it is refused with the bell,
  // the text and its undo left alone.
  int32_t changes = f.buffer->changes;
  EXPECT_EQ(DVI_Delete(7, 13, 0), -1);
  EXPECT_EQ(Beeps, 1);
  EXPECT_EQ(f.line(0), "Hllo {world} end");
  EXPECT_EQ(f.buffer->changes, changes);
  // A selection that is not balanced: the page's bell message, nothing deleted.
  Sel.active = 1;
  Sel.start = Caret_Struct{f.special, 1, 10, 0, 0, 7};
  Sel.end = Caret_Struct{f.special, 1, 16, 0, 0, 13};
  EXPECT_EQ(DVI_Edit_Del(0, 0), 0);
  EXPECT_EQ(f.line(0), "Hllo {world} end");
  // A balanced selection goes.
  Sel.active = 1;
  Sel.start = Caret_Struct{f.special, 1, 14, 0, 0, 12};
  Sel.end = Caret_Struct{f.special, 1, 17, 0, 0, 15};
  EXPECT_EQ(DVI_Edit_Del(0, 0), 1);
  EXPECT_EQ(f.line(0), "Hllo {world} ");
  EXPECT_FALSE(DVI_IsSel());
  // Points without a source, and points of two files, are refused.
  f.points[3].line = 0;
  EXPECT_EQ(DVI_Delete(3, 4, 0), 0);
  f.points[4].file = 77;
  EXPECT_EQ(DVI_Delete(1, 4, 0), 0);
  s.iMessageBeep = nullptr;
  DVINav_SetSeams(&s);
}

}  // namespace
