// Painting and clipping: what reaches the driver, the clip path's pieces
// and markers, the concatenation after clippath and setclipstate.
#include "graph_env.h"

namespace {

using genv::clip_ops;
using genv::Graphics;
using genv::log;
using genv::run;

// The two squares overlap in the square from 25 to 50. Each records as ops 01114: a moveto, three
// linetos and a closepath.
const char kRect1[] = "newpath 0 0 moveto 50 0 lineto 50 50 lineto 0 50 lineto closepath ";
const char kRect2[] = "newpath 25 25 moveto 75 25 lineto 75 75 lineto 25 75 lineto closepath ";

TEST_F(Graphics, EmptyPathsAtTheDriver) {
  ASSERT_EQ(run("newpath stroke newpath fill"), 0);
  // Only the stroke is logged: an empty fill sends nothing. The ctm scales by 1000/72 = 13.89, and
  // -11000 is -792 * 1000/72.
  EXPECT_STREQ(log(), "Stroke 0 width 1 cap 0 join 0 miter 10 dash [] 0 ctm [13.89 0 0 13.89 0 -11000]\n");
}

TEST_F(Graphics, PaintingEmptiesThePath) {
  ASSERT_EQ(run("newpath 0 0 moveto 9 9 lineto 0 9 lineto eofill"), 0);
  EXPECT_EQ(GC.path_count, 0);
  EXPECT_NE(std::string(log()).find("Fill 3 evenodd"), std::string::npos);
}

TEST_F(Graphics, TwoClipsMakeTwoPiecesAndTheirBox) {
  ASSERT_EQ(run(std::string(kRect1) + "clip " + kRect2 + "clip"), 0);
  EXPECT_EQ(clip_ops(), "011145011145");
  // The box is the intersection of both squares: its left edge is max(0, 25) and its right edge
  // min(50, 75).
  EXPECT_NEAR(GC.clip_box[0], 25 * 1000 / 72.0, 0.01);
  EXPECT_NEAR(GC.clip_box[2], 50 * 1000 / 72.0, 0.01);
  ASSERT_EQ(run("eoclip"), 0);  // the path is kept; no marker of its own yet
  // The third piece is the second square again, ending in 6 for even-odd where clip writes 5.
  EXPECT_EQ(clip_ops(), "011145011145011146");
  ASSERT_EQ(run("initclip"), 0);
  EXPECT_EQ(GC.clip_count, 0);
  EXPECT_NE(std::string(log()).find("Clip 0 none"), std::string::npos);
}

TEST_F(Graphics, ClipOfAPathEndingWithAMarkerAddsNone) {
  ASSERT_EQ(run(std::string(kRect1) + "clip clippath eoclip"), 0);
  // The path from clippath already ends in 5, so it is appended as it stands; eoclip does not turn
  // that marker into 6.
  EXPECT_EQ(clip_ops(), "011145011145");
}

TEST_F(Graphics, ClippathGivesThePageOrThePieces) {
  ASSERT_EQ(run("initclip clippath"), 0);
  // With no clip set the page rectangle comes back without a marker.
  EXPECT_EQ(genv::path_ops(), "01114");
  EXPECT_NEAR(GC.path[2].x, 612 * 1000 / 72.0, 0.01);
  EXPECT_NEAR(GC.path[2].y, -792 * 1000 / 72.0, 0.01);
  ASSERT_EQ(run(std::string(kRect1) + "clip " + kRect2 + "clip clippath"), 0);
  EXPECT_EQ(genv::path_ops(), "011145011145");
}

TEST_F(Graphics, ClipAfterClippathConcatenates) {
  ASSERT_EQ(run(std::string(kRect1) + "clip " + kRect2 + "clip clippath 60 60 lineto initclip eoclip"), 0);
  EXPECT_TRUE(genv::posted("PS_clip: concatenating clippath with a <path>"));
  EXPECT_TRUE(genv::posted("PS_clip WARNING: inconsistent concatenating clippath with a <path>"));
  // The path holds 12 elements from clippath and one lineto after the last marker. That tail is
  // copied into both pieces, giving 12 + 2 = 14 elements, and the markers stay 5 under eoclip.
  EXPECT_EQ(clip_ops(), "01114150111415");  // the tail before each marker
}

TEST_F(Graphics, OnePointClipHidesEverything) {
  ASSERT_EQ(run("newpath 5 5 moveto clip"), 0);
  // No path element is stored, only the marker, so the clip is not empty and differs from having
  // no clip.
  EXPECT_EQ(clip_ops(), "5");
  Recorder_Clear();
  ASSERT_EQ(run(std::string(kRect2) + "fill " + kRect2 + "stroke"), 0);
  EXPECT_STREQ(log(), "");
  ASSERT_EQ(run("initclip " + std::string(kRect2) + "fill"), 0);
  EXPECT_NE(std::string(log()).find("Fill 5"), std::string::npos);
}

TEST_F(Graphics, ClipRoomIsChecked) {
  // A path that fills the clip area exactly leaves no room for its marker.
  GC.clip_capacity = GC.clip_count + 3;
  EXPECT_EQ(run("newpath 0 0 moveto 1 1 lineto 2 0 lineto clip"), limitcheck);
  // The refused clip leaves no partial piece behind.
  EXPECT_EQ(GC.clip_count, 0);
  GC.clip_capacity = PS_CLIPPATH_SIZE;
  // The concatenation needs (count - k) x markers + k elements.
  ASSERT_EQ(run("initclip " + std::string(kRect1) + "clip " + kRect2 + "clip clippath 60 60 lineto"), 0);
  // Here count is 13, k is 12 and there are 2 markers, so 1 x 2 + 12 = 14 elements are needed and
  // 12 are free.
  GC.clip_capacity = GC.clip_count + 12;
  EXPECT_EQ(run("clip"), limitcheck);
  GC.clip_capacity = PS_CLIPPATH_SIZE;
  run("clear initclip");
}

TEST_F(Graphics, SetclipstateTable) {
  const char *ok[] = {"true", "false", "0", "1"};
  for (const char *v : ok) {
    Recorder_Clear();
    ASSERT_EQ(run(std::string(v) + " setclipstate count"), 0) << v;
    EXPECT_EQ(genv::numbers(), (std::vector<double>{0})) << v;
    // The 14 characters compared are the prefix alone; the value sent is not checked.
    EXPECT_EQ(std::string(log()).compare(0, 14, "SetParam Clip "), 0) << v;
    run("clear");
  }
  GC.driver = nullptr;
  // Without a driver the operand is still consumed and no error is raised.
  ASSERT_EQ(run("true setclipstate count"), 0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{0}));
  EXPECT_EQ(run("clear (on) setclipstate"), typecheck);
  EXPECT_EQ(run("clear setclipstate"), stackunderflow);
  run("clear");
}

TEST_F(Graphics, GrestoreSendsColourAndChangedClip) {
  ASSERT_EQ(run("gsave 1 0 0 setrgbcolor " + std::string(kRect1) + "clip"), 0);
  Recorder_Clear();
  ASSERT_EQ(run("grestore"), 0);
  // Dropping the clip made after gsave leaves none, which the driver is told after the colour.
  EXPECT_STREQ(log(), "SetColor 000000\nClip 0 none\n");
  Recorder_Clear();
  ASSERT_EQ(run("gsave grestore"), 0);
  // The colour is sent again even though it did not change either.
  EXPECT_STREQ(log(), "SetColor 000000\n");  // the clip did not change
}

}  // namespace
