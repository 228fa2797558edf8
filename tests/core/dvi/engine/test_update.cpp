// The update cycle over the whole interpreter and the scripted fake engine:
// the source view kept around its cursor, one engine invalidation for each
// edit, the status handlers (run on change only, with their stacks
// repaired), and the virtual stop points added in place.
#include <dlfcn.h>

#include <map>

#include "dvinav.h"
#include "dvinav_seams.h"
#include "engine.h"
#include "findel.h"
#include "pageview.h"
#include "restrict.h"
#include "ps_edit.h"
#include "update.h"

namespace {

std::map<int32_t, std::string> &Panes() {
  static std::map<int32_t, std::string> p;
  return p;
}

std::string Transcript() {
  auto transcript = (const char *(*)(void))dlsym(hInst, "Fake_Transcript");
  return transcript ? transcript() : "(no transcript)";
}

class Update : public ::testing::Test {
 protected:
  etest::TempDir dir;
  void SetUp() override {
    static int ok = -1;
    if (ok < 0) {
      etest::Interpreter = true;
      etest::Start();
      static XPS_Module_Struct modules[3] = {{}, XPS_Windows, {}};
      ok = PS_Init("Test", modules, 0);
    }
    ASSERT_EQ(ok, 1);
    etest::Start();
    PS_VSP = 0;
    cwd = dir.path + "/";
    Panes().clear();
    DVINavSeams_Struct s = DVINav_GetSeams();
    s.SetBarText = [](int32_t bar, int32_t pane, const char *text) {
      if (bar == 1000) Panes()[pane] = text;
    };
    DVINav_SetSeams(&s);
    Update_Reset();
    Buffer = nullptr;
    View = nullptr;
  }
  void TearDown() override {
    Update_SetSourceLookup(nullptr);
    Buffer = nullptr;
    View = nullptr;
    if (hInst) UnloadTeXDLL();
    TeXIsReady = 0;
    etest::Stop();
  }
  _VIEW *Viewed(const std::vector<std::string> &lines, const char *name = nullptr) {
    _BUFFER *b = etest::Make(lines, name ? (cwd + name).c_str() : nullptr);
    return AttachView(b, 0, 8);
  }
};

TEST_F(Update, TheCursorStaysInSightWithMarginsOnlyWhereTheViewHasRoom) {
  // clang-format off
  struct Case {
    int32_t height, width, line, col, top, left;
    int32_t want_top, want_left;
  } cases[] = {
      {4, 40, 10, 0, 0, 0, 7, 0},     // 4 lines: no vertical margin
      {5, 40, 10, 0, 0, 0, 8, 0},     // 5 lines: 2 below the cursor
      {5, 40, 1, 0, 5, 0, 0, 0},      // 2 above, not past the first line
      {5, 20, 0, 30, 0, 0, 0, 16},    // 5 columns kept right of it
      {5, 10, 0, 30, 0, 0, 0, 21},    // 10 columns: none
      {5, 20, 0, 2, 0, 10, 0, 0},     // back to the left edge
      {5, 20, -3, -1, 0, 0, 0, 0},    // a cursor before the start is clamped
  };
  // clang-format on
  std::vector<std::string> lines(30, std::string(60, 'x'));
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + "x" + std::to_string(c.width) + " at " +
                 std::to_string(c.line) + ":" + std::to_string(c.col));
    _VIEW *v = Viewed(lines);
    v->vislines = c.height;
    v->viscols = (int16_t)c.width;
    v->cursor = {c.line, (int16_t)c.col};
    v->scroll = v->pscroll = {c.top, (int16_t)c.left};
    EXPECT_EQ(update(v), 0);
    EXPECT_EQ(v->scroll.line, c.want_top);
    EXPECT_EQ(v->scroll.col, c.want_left);
    EXPECT_GE(v->cursor.line, 0);
    EXPECT_GE(v->cursor.col, 0);
    EXPECT_EQ(Panes()[301], std::to_string(v->cursor.line + 1) + ":" +
                                std::to_string(v->cursor.col + 1));
    DestroyBuffer(v->buffer);
  }
}

TEST_F(Update, AnEditReachesTheEngineOnceAndAMissingStopPointShowsTheSyncBar) {
  ASSERT_EQ(LoadTeXDLL("libkernset_fake.so"), 1);
  ASSERT_EQ(Localize_TeX_Processor(), 1);
  TeXIsReady = 1;
  _VIEW *v = Viewed({"\\documentclass{article}", "\\begin{document}", "one two~", "three",
                     "\\end{document}"},
                    "a.tex");
  v->buffer->flags |= BF_TEXSOURCE;
  TeXPause_Struct pause = TeXPause(0);
  const char *steps[] = {"in", "a.tex"};
  StartTeX(2, steps, &pause);
  StartTeX(0, steps, &pause);
  v->vislines = 10;
  v->viscols = 40;
  Engine_CaretIndex = -1;
  SyncPreviewBar = 0;
  // An edit on the soft-wrapped line's second half: logical line 3.
  v->buffer->minline = 3;
  EXPECT_EQ(update(v), 0);
  EXPECT_EQ(update(v), 0);
  EXPECT_EQ(Transcript(), "invalidate a.tex 3\n");
  EXPECT_EQ(v->buffer->minline, v->buffer->lines);
  EXPECT_TRUE(etest::Posted("WARNING: update(): Search_StopPoint has no found it."));
  EXPECT_EQ(SyncPreviewBar, 1);
  EXPECT_EQ(pedit::run("customdict /SyncPreviewBar get"), "true /ok");
}

// Handlers that note their value under their name in customdict, and
// whether customdict was the second dictionary when they ran.
const char *const Recorders =
    "customdict /Seen 0 put "
    "customdict /Note { "
    "  customdict 3 1 roll exch put "
    "  countdictstack array dictstack 1 get customdict eq { "
    "    customdict /Seen 2 copy get 1 add put } if } put "
    "[/.File /.Select /.Undo /.Redo /.Save /.SaveAll] { "
    "  statusdict exch dup [ exch customdict /Note get /exec load ] cvx put } forall";

// Runs a program made in global VM, as the start-up code's are.
std::string Global(const std::string &program) {
  pedit::run("true setglobal");
  std::string out = pedit::run(program);
  pedit::run("false setglobal");
  return out;
}

std::string Noted(const char *name) {
  return pedit::run(std::string("customdict /") + name + " 2 copy known {get} {pop pop /unset} ifelse");
}

TEST_F(Update, HandlersRunOnlyForChangedStatesWithCustomdictSecond) {
  ASSERT_EQ(Global(Recorders), "/ok");
  _VIEW *v = Viewed({"one", "two"});
  _BUFFER *b = v->buffer;
  b->flags |= BF_MODIFIED;
  updateStatusBar(v);
  EXPECT_EQ(Panes()[301], "1:1");
  EXPECT_EQ(Panes()[303], "Modified");
  EXPECT_EQ(Noted(".File"), "true /ok");
  EXPECT_EQ(Noted(".Save"), "true /ok");
  EXPECT_EQ(Noted(".SaveAll"), "true /ok");
  EXPECT_EQ(Noted(".Select"), "/unset /ok");
  EXPECT_EQ(Noted("Seen"), "3 /ok");
  // Nothing changed: nothing runs, pane 303 is not rewritten.
  Panes().clear();
  updateStatusBar(v);
  EXPECT_EQ(Noted("Seen"), "3 /ok");
  EXPECT_EQ(Panes().count(303), 0u);
  // A selection, then the only modified buffer saved.
  v->rend = {1, 2};
  b->flags = (b->flags & ~BF_MODIFIED) | BF_EDITED;
  updateStatusBar(v);
  EXPECT_EQ(Noted(".Select"), "true /ok");
  EXPECT_EQ(Noted(".Save"), "false /ok");
  EXPECT_EQ(Noted(".SaveAll"), "false /ok");
  EXPECT_EQ(Noted("Seen"), "6 /ok");
  EXPECT_EQ(Panes()[303], "Saved");
  b->flags &= ~BF_EDITED;
  updateStatusBar(v);
  EXPECT_EQ(Panes()[303], "Edit");
  b->flags |= BF_READONLY;
  updateStatusBar(v);
  EXPECT_EQ(Panes()[303], "View");
  // No view: both panes cleared, .File told.
  updateStatusBar(nullptr);
  EXPECT_EQ(Panes()[301], "");
  EXPECT_EQ(Panes()[303], "");
  EXPECT_EQ(Noted(".File"), "false /ok");
  EXPECT_EQ(View, nullptr);
}

TEST_F(Update, HandlersThatUpsetTheStacksAreReportedAndRepaired) {
  // clang-format off
  struct Case {
    const char *body, *message;
  } cases[] = {
      {"pop 1 2 3", "ERROR: Remove garbage returned by handler: .File"},
      {"pop pop pop", "ERROR: Remove garbage returned by handler: .File"},
      {"pop end", nullptr},  // the kernel keeps its own dictionaries
      {"pop 5 dict begin", "ERROR: Discard dictionaries lost by handler: .File"},
      {"pop undefined_name_here", nullptr},
  };
  // clang-format on
  _VIEW *v = Viewed({"one"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(Global(std::string("statusdict /.File {") + c.body + "} put"), "/ok");
    etest::Messages().clear();
    Update_Reset();
    int32_t depth = PS_Dict_Stack_Size;
    PS_Dict_Struct *second = PS_Dict_Stack[1];
    PS_VSP = 0;
    PS_PushI(7);
    PS_PushI(8);
    updateStatusBar(v);
    if (c.message) {
      EXPECT_TRUE(etest::Posted(c.message));
    }
    EXPECT_EQ(pedit::stack(), "7 8");
    EXPECT_EQ(PS_Dict_Stack_Size, depth);
    EXPECT_EQ(PS_Dict_Stack[1], second);
    PS_VSP = 0;
  }
  EXPECT_EQ(pedit::run("statusdict /.File undef"), "/ok");
  Update_Reset();
  updateStatusBar(v);  // a missing handler is skipped
}

// Page code runs restricted inside a save: neither customdict (global) nor
// statusdict keeps a handler it plants once the page is restored.
TEST_F(Update, PageCodeCannotPlantAHandlerThatOutlivesItsPage) {
  ASSERT_EQ(Global("customdict /Planted false put statusdict /.Save undef"), "/ok");
  PS_EnterRestricted();
  const char *plants[] = {
      "customdict /Planted [ true ] cvx put",
      "true setglobal customdict /Planted [ true ] cvx put false setglobal",
      "statusdict /.Save { customdict /Planted true put } put",
      ("true setglobal statusdict /.Save [ customdict /Planted true /put load ] cvx put "
       "false setglobal"),
  };
  for (const char *plant : plants) {
    SCOPED_TRACE(plant);
    pedit::run(std::string("save ") + plant + " restore");
    pedit::run("false setglobal");
  }
  PS_LeaveRestricted();
  EXPECT_EQ(pedit::run("customdict /Planted get"), "false /ok");
  EXPECT_EQ(pedit::run("statusdict /.Save known"), "false /ok");
}

// Virtual stop points over a page drawn from "one two" / "three".
class Virtual : public Update {
 protected:
  _BUFFER *source = nullptr;
  void SetUp() override {
    Update::SetUp();
    source = etest::Make({"one two", "three"});
    Source = source;
    Update_SetSourceLookup([](int32_t) { return Source; });
    StopPointsList = Display_StopPoints;
  }
  void TearDown() override {
    StopPointsList = nullptr;
    StopPointsCount = 0;
    Update::TearDown();
  }
  static _BUFFER *Source;
  static StopPoint_Struct Point(int32_t x, int32_t y, int32_t line, int32_t col, bool end = false) {
    StopPoint_Struct p{};
    p.pos.x = x;
    p.pos.y = y;
    p.code = end ? STOP_END : 'a';
    p.height = 12;
    p.file = 1;
    p.line = line;
    p.column = col;
    return p;
  }
  void Page(int32_t first, const std::vector<StopPoint_Struct> &points) {
    for (size_t i = 0; i < points.size(); i++) Display_StopPoints[first + i] = points[i];
    StopPointsCount = first + (int32_t)points.size();
  }
};
_BUFFER *Virtual::Source;

TEST_F(Virtual, ABlankBetweenRunsAndALineEndGetPoints) {
  // "one" ends at column 4 (the blank), "two" starts two columns on; the
  // line ends after "two" and "three" starts at column 3 of line 2.
  Page(5, {Point(10, 50, 1, 2), Point(20, 50, 1, 4, true), Point(40, 50, 1, 6),
           Point(60, 50, 1, 8, true), Point(10, 70, 2, 3)});
  Add_Virtual_Stop_Points(5);
  ASSERT_EQ(StopPointsCount, 12);
  EXPECT_EQ(Display_StopPoints[7].line, 1);
  EXPECT_EQ(Display_StopPoints[7].column, 5);
  EXPECT_EQ(Display_StopPoints[7].pos.x, 30);  // halfway to "two"
  EXPECT_EQ(Display_StopPoints[10].line, 2);
  EXPECT_EQ(Display_StopPoints[10].column, 1);
  EXPECT_EQ(Display_StopPoints[10].pos.x, 60 + 10);  // the last advance, from the point before
  EXPECT_EQ(Display_StopPoints[11].column, 3);
  EXPECT_TRUE(etest::Posted("Added Virtual  2 points for 5"));
  // The next line's first character at column 1 leaves no point there.
  Page(0, {Point(20, 50, 1, 8, true), Point(10, 70, 2, 1)});
  Add_Virtual_Stop_Points(0);
  EXPECT_EQ(StopPointsCount, 2);
  // Maths and runs without a source file get none; a lone marker steps on
  // by half its height.
  StopPoint_Struct math = Point(20, 50, 1, 4, true), nofile = math, lone = math;
  math.flags = 2;
  nofile.file = 0;
  Page(0, {math, nofile});
  Add_Virtual_Stop_Points(0);
  EXPECT_EQ(StopPointsCount, 2);
  Page(0, {lone});
  Add_Virtual_Stop_Points(0);
  ASSERT_EQ(StopPointsCount, 2);
  EXPECT_EQ(Display_StopPoints[1].pos.x, 26);
}

TEST_F(Virtual, AFullArrayLosesOnlyVirtualPoints) {
  const StopPoint_Struct guard = Point(-1, -1, 99, 99);
  Display_StopPoints[STOP_POINTS_MAX] = guard;
  std::vector<StopPoint_Struct> page = {Point(10, 50, 1, 2), Point(20, 50, 1, 4, true),
                                        Point(40, 50, 1, 6), Point(60, 50, 1, 8, true)};
  // clang-format off
  struct Case {
    int32_t first, count_after, lost;
  } cases[] = {
      {STOP_POINTS_MAX - 4, STOP_POINTS_MAX, 2},      // no room at all
      {STOP_POINTS_MAX - 5, STOP_POINTS_MAX, 1},      // room for one
      {STOP_POINTS_MAX - 6, STOP_POINTS_MAX, 0},      // room for both
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.first);
    etest::Messages().clear();
    Page(c.first, page);
    Add_Virtual_Stop_Points(c.first);
    EXPECT_EQ(StopPointsCount, c.count_after);
    EXPECT_EQ(etest::PostedCount("WARNING: StopPoints Array is full. Virtual points lost."), c.lost);
    // The real points keep their order.
    std::vector<int32_t> real;
    for (int32_t i = c.first; i < StopPointsCount; i++)
      if (Display_StopPoints[i].column != 5 && Display_StopPoints[i].line == 1)
        real.push_back(Display_StopPoints[i].pos.x);
    EXPECT_EQ(real, (std::vector<int32_t>{10, 20, 40, 60}));
    EXPECT_EQ(Display_StopPoints[STOP_POINTS_MAX].line, 99);
  }
}

}  // namespace
