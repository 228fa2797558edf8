// Path construction and the path queries, with the refusals of operands
// that would make arcs or flattening run without end.
#include <math.h>

#include "graph_env.h"

namespace {

using genv::Graphics;
using genv::path_ops;
using genv::run;

TEST_F(Graphics, PathElementTables) {
  // clang-format off
  struct Case {
    const char *program, *ops;
  } cases[] = {
      {"1 1 moveto 2 2 moveto", "0"},  // a moveto replaces a moveto
      {"closepath", ""},               // nothing to close
      {"1 1 moveto 2 2 lineto closepath closepath", "014"},
      {"0 0 10 0 720 arc", "0223223223223223223223223"},
      {"0 0 10 720 0 arc", ""},  // raised to 720: no sweep
      {"5 5 0.00005 0 90 arc", "0"},
      {"0 0 moveto 5 5 0.00005 0 90 arc", "01"},
      {"0 0 moveto 50 0 10 0 90 arc", "01223"},  // joined by a line
  };
  // clang-format on
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string("newpath ") + c.program), 0) << c.program;
    EXPECT_EQ(path_ops(), c.ops) << c.program;
  }
}

TEST_F(Graphics, ArcsAreCurvesOfNinetyDegrees) {
  ASSERT_EQ(run("newpath 0 0 10 0 360 arc"), 0);
  EXPECT_EQ(path_ops(), "0223223223223");
  ASSERT_EQ(run("newpath 0 0 10 90 0 arc"), 0);
  EXPECT_EQ(path_ops(), "0223223223");
  ASSERT_EQ(run("newpath 0 0 moveto 10 0 lineto 10 10 lineto closepath 20 0 20 10 5 arct"), 0);
  EXPECT_EQ(path_ops(), "01140223");  // after closepath: a moveto to the first tangent point
}

TEST_F(Graphics, ArctoCollinearReturnsTheCornerTwice) {
  ASSERT_EQ(run("newpath 0 0 moveto 10 0 5 0 5 arcto"), 0);  // both lines point back
  EXPECT_EQ(path_ops(), "01");
  EXPECT_EQ(genv::numbers(), (std::vector<double>{10, 0, 10, 0}));
  ASSERT_EQ(run("clear"), 0);
}

TEST_F(Graphics, FlattenpathTruncatesAndOpens) {
  ASSERT_EQ(run("newpath 0.05 0.05 moveto 100 0 lineto 50 50 lineto closepath flattenpath"), 0);
  EXPECT_EQ(path_ops(), "0111");  // the closepath became a point at the start
  EXPECT_EQ(GC.path[0].x, 0.0f);  // 0.694 device units, truncated
  EXPECT_EQ(GC.path[3].x, GC.path[0].x);
  EXPECT_EQ(GC.path[3].y, GC.path[0].y);
  ASSERT_EQ(run("newpath 0 0 moveto 50 50 -50 50 0 0 curveto flattenpath"), 0);
  EXPECT_EQ(path_ops(), "0");  // a loop back to its start vanishes
}

TEST_F(Graphics, FlattenpathMergesSubpathsBeyond750) {
  ASSERT_EQ(run("newpath 751 { 1 1 moveto 2 2 lineto } repeat flattenpath"), 0);
  EXPECT_TRUE(genv::posted("WARNING: Too many Sub Pathes in flattenpath"));
  EXPECT_EQ(GC.path[GC.path_count - 2].op, PATH_LINETO);  // the last two are one
  EXPECT_EQ(GC.path[GC.path_count - 4].op, PATH_MOVETO);
}

TEST_F(Graphics, ReversepathTables) {
  ASSERT_EQ(run("newpath 0 0 moveto 1 0 lineto 2 0 3 0 4 0 curveto reversepath"), 0);
  EXPECT_EQ(path_ops(), "02231");
  const float want_x[] = {4, 3, 2, 1, 0};
  for (int i = 0; i < 5; i++) EXPECT_NEAR(GC.path[i].x, want_x[i] * 1000 / 72, 0.01) << i;
  ASSERT_EQ(run("newpath 0 0 moveto 10 0 lineto 10 10 lineto closepath reversepath"), 0);
  EXPECT_EQ(path_ops(), "0114");
  EXPECT_NEAR(GC.path[0].y, (10 - 792) * 1000.0 / 72, 0.01);
}

TEST_F(Graphics, PathQueries) {
  ASSERT_EQ(run("newpath 0 0 moveto 10 30 20 -30 30 0 curveto pathbbox"), 0);
  std::vector<double> box = genv::numbers();
  ASSERT_EQ(box.size(), 4u);
  EXPECT_NEAR(box[1], -30, 0.01);  // control points count
  EXPECT_NEAR(box[3], 30, 0.01);
  ASSERT_EQ(run("clear newpath { 1 } { 2 } { 3 } { 4 } pathforall count"), 0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{0}));  // nothing called
  EXPECT_EQ(run("clear newpath pathbbox"), nocurrentpoint);
  EXPECT_EQ(run("clear { { 1 } { 2 } { 3 } 4 pathforall } stopped"), 0);
  ASSERT_EQ(run("clear newpath 0 0 moveto 1 1 lineto { pop pop } { pop pop foo } { } { } pathforall"),
            undefined);  // the procedure's error ends the walk
  ASSERT_EQ(run("clear"), 0);
}

// A clip to a one-point path leaves a clip of its marker alone; clippath
// makes that the current path, which has no point for pathbbox.
TEST_F(Graphics, PathbboxOfClipMarkersAlone) {
  ASSERT_EQ(run("newpath 5 5 moveto clip clippath"), 0);
  EXPECT_EQ(path_ops(), "5");
  EXPECT_EQ(run("pathbbox"), nocurrentpoint);
  ASSERT_EQ(run("clear initclip"), 0);
}

TEST_F(Graphics, ArcRefusesOperandsWithoutEnd) {
  const char *programs[] = {"0 0 10 0 -1e30 arc", "0 0 10 1e30 0 arcn", "0 0 10 0 1e20 arc"};
  for (const char *p : programs) {
    EXPECT_EQ(run(std::string("newpath ") + p), rangecheck) << p;
    EXPECT_EQ(PS_VSP, 5) << p;  // operands back on the stack
    run("clear");
  }
  for (int i = 0; i < 5; i++) {
    run("clear newpath 0 0 moveto");
    for (int k = 0; k < 5; k++) genv::push_real(k == i ? NAN : 1.0f);
    EXPECT_EQ(run("arc"), rangecheck) << i;
    run("clear");
    for (int k = 0; k < 5; k++) genv::push_real(k == i ? INFINITY : 1.0f);
    EXPECT_EQ(run("arcto"), rangecheck) << i;
  }
  run("clear");
}

TEST_F(Graphics, FlattenRefusesCoordinatesBeyondIntegers) {
  EXPECT_EQ(run("newpath 0 0 moveto 1e30 1e30 lineto flattenpath"), rangecheck);
  EXPECT_EQ(path_ops(), "01");                                               // the path is kept
  ASSERT_EQ(run("clear newpath 0 0 moveto 3e7 3e7 lineto flattenpath"), 0);  // within range
}

// setflat 0 is accepted and kept; the subdivision depth bounds the work.
TEST_F(Graphics, FlatnessZeroEnds) {
  ASSERT_EQ(run("0 setflat newpath 0 0 moveto 0 100 100 100 100 0 curveto flattenpath currentflat"), 0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{0}));
  EXPECT_GT(GC.path_count, 100);
  EXPECT_LE(GC.path_count, PS_POINTS_MAX);
  nPoints = 0;
  Fill_Bezier(0, 0, NAN, 1, 2, NAN, 5, 5);  // never flat: ends at the depth bound
  EXPECT_EQ(nPoints, 1 << PS_FLATTEN_DEPTH > PS_POINTS_MAX ? PS_POINTS_MAX : 1 << PS_FLATTEN_DEPTH);
  ASSERT_EQ(run("clear 1 setflat"), 0);
}

TEST_F(Graphics, OperandOrderAndNoCurrentPoint) {
  // clang-format off
  struct Case {
    const char *program;
    int32_t error;
    int depth;
  } cases[] = {
      {"newpath 1 lineto", stackunderflow, 1},
      {"newpath 1 2 lineto", nocurrentpoint, 2},
      {"newpath 1 2 rmoveto", nocurrentpoint, 2},
      {"newpath (a) 2 moveto", typecheck, 2},
      {"newpath 1 2 3 4 5 curveto", stackunderflow, 5},
      {"newpath 0 0 moveto 1 2 3 4 (a) 6 rcurveto", typecheck, 6},
      {"newpath (a) false charpath", nocurrentpoint, 2},
      {"newpath 0 0 moveto (a) 1 charpath", typecheck, 2},
      {"newpath 0 0 moveto (a) false charpath", invalidfont, 2},  // no current font yet
  };
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_EQ(run(std::string("clear ") + c.program), c.error) << c.program;
    EXPECT_EQ(PS_VSP, c.depth) << c.program;
  }
  run("clear");
}

}  // namespace
