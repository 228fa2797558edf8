// The graphics-state stack, the clip-save stack and gstate objects.
#include "graph_env.h"

namespace {

using genv::count_posted;
using genv::Graphics;
using genv::run;

TEST_F(Graphics, ThirtyTwoGsavesThenLimitcheck) {
  ASSERT_EQ(run("32 { gsave } repeat"), 0);
  EXPECT_EQ(PS_GSP, 32);
  EXPECT_EQ(run("gsave"), limitcheck);
  EXPECT_EQ(PS_GSP, 32);
  ASSERT_EQ(run("clear initgraphics"), 0);  // initgraphics empties the stack
  EXPECT_EQ(PS_GSP, 0);
  ASSERT_EQ(run("grestore grestoreall"), 0);  // nothing to restore: no error
}

TEST_F(Graphics, GsaveKeepsTheOuterPath) {
  ASSERT_EQ(run("newpath 0 0 moveto 10 0 lineto gsave newpath 5 5 moveto 6 6 lineto 7 7 lineto"), 0);
  EXPECT_EQ(genv::path_ops(), "011");
  ASSERT_EQ(run("grestore"), 0);
  EXPECT_EQ(genv::path_ops(), "01");
  ASSERT_EQ(run("gsave 20 0 lineto grestore"), 0);  // appended beyond the saved count
  EXPECT_EQ(genv::path_ops(), "01");
}

TEST_F(Graphics, ClipsaveDepthAndWarnings) {
  ASSERT_EQ(run("gsave 31 { clipsave } repeat"), 0);
  EXPECT_EQ(count_posted("not well tested Level 3 operator clipsave"), 31);
  EXPECT_EQ(run("clipsave"), limitcheck);
  ASSERT_EQ(run("clear grestore"), 0);
}

TEST_F(Graphics, CliprestoreWithoutClipsaveKeepsTheLevelsClip) {
  ASSERT_EQ(run("newpath 0 0 moveto 100 0 lineto 100 100 lineto clip gsave newpath "
                "0 0 moveto 10 0 lineto 10 10 lineto clip"),
            0);
  ASSERT_EQ(GC.clip_count, 8);
  Recorder_Clear();
  ASSERT_EQ(run("cliprestore cliprestore"), 0);
  EXPECT_EQ(GC.clipsave_top, 0);
  EXPECT_EQ(GC.clip_count, 4);  // the clip the level started with
  EXPECT_EQ(count_posted("not well tested Level 3 operator cliprestore"), 2);
  EXPECT_EQ(std::string(genv::log()).substr(0, 15), "Clip 4 none\n  m");  // sent once
  ASSERT_EQ(run("grestore"), 0);
}

TEST_F(Graphics, GstateRefusedInGlobalMode) {
  EXPECT_EQ(run("true setglobal { gstate } stopped false setglobal $error /errorname get =="), 0);
  EXPECT_EQ(genv::printed(), "/invalidaccess");
  ASSERT_EQ(run("clear"), 0);
}

// A gstate's clip-save entries point at clip areas as they were when it
// was filled; setgstate starts the level's clip-save stack over.
TEST_F(Graphics, SetgstateResetsTheClipsaveStack) {
  ASSERT_EQ(run("newpath 0 0 moveto 50 0 lineto 50 50 lineto clip clipsave clipsave "
                "newpath 0 0 moveto 10 0 lineto 10 10 lineto clip /g gstate def initclip "
                "g setgstate"),
            0);
  EXPECT_EQ(GC.clipsave_top, 0);
  EXPECT_EQ(GC.clipsave[0].clip, GC.clip);
  EXPECT_EQ(GC.clipsave[0].clip_count, 8);
  ASSERT_EQ(run("cliprestore"), 0);
  EXPECT_EQ(GC.clip_count, 8);
  EXPECT_EQ(genv::clip_ops(), "01150115");
}

TEST_F(Graphics, SetgstateCopiesPathAndClipIntoTheLevel) {
  ASSERT_EQ(run("newpath 1 1 moveto 2 2 lineto /g gstate def newpath gsave g setgstate"), 0);
  EXPECT_EQ(genv::path_ops(), "01");
  EXPECT_EQ(GC.path, GC.path_base);
  ASSERT_EQ(run("grestore"), 0);
  EXPECT_EQ(genv::path_ops(), "");
  ASSERT_EQ(run("{ (x) setgstate } stopped { $error /errorname get == } if"), 0);
  EXPECT_EQ(genv::printed(), "/typecheck");
}

// currentgstate after a save enlarges the older record's path array; the
// restore takes the enlargement back instead of leaving a pointer into
// released memory.
TEST_F(Graphics, RestoreTakesBackAGrownGstatePath) {
  ASSERT_EQ(run("/g gstate def /s save def newpath 0 0 moveto 1 1 lineto 2 2 lineto "
                "g currentgstate pop s restore"),
            0);
  ASSERT_EQ(run("newpath g setgstate"), 0);
  EXPECT_EQ(GC.path_count, 0);
}

}  // namespace
