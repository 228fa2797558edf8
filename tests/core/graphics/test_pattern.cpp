// Filling with patterns: which tiles are painted and in which colour,
// dictionaries with missing or mistyped keys, steps that could never end
// the tiling, errors inside PaintProc, and shading patterns through the
// shading seam.
#include <math.h>

#include "graph_seams.h"
#include "image_env.h"

namespace {

using genv::log;
using genv::numbers;
using genv::posted;
using genv::run;
using ienv::Images;

// A tiling pattern made under the default matrix; its PaintProc leaves
// each tile's origin in pattern space on the stack.
std::string tiling(const std::string &keys, const std::string &proc = "pop 0 0 transform M itransform") {
  return "/M matrix currentmatrix def /pat << /PatternType 1 /PaintType 1 /TilingType 1 " + keys +
         " /PaintProc { " + proc + " } >> matrix makepattern def ";
}

const char kBox[] = "[0 0 10 10] ";
const char kSquare[] = "newpath 0 0 moveto 25 0 lineto 25 25 lineto 0 25 lineto closepath ";

TEST_F(Images, TilesThatCanTouchThePath) {
  ASSERT_EQ(run(tiling(std::string("/BBox ") + kBox + "/XStep 10 /YStep 10") + "pat setpattern " + kSquare + "fill"), 0);
  std::vector<double> have = numbers();
  ASSERT_EQ(have.size(), 32u);
  const double origins[] = {-10, 0, 10, 20};
  for (int i = 0; i < 16; i++) {
    EXPECT_NEAR(have[2 * i], origins[i % 4], 1e-3) << "tile " << i;
    EXPECT_NEAR(have[2 * i + 1], origins[i / 4], 1e-3) << "tile " << i;
  }
  EXPECT_EQ(GC.path_count, 0);
  EXPECT_EQ(GC.color_space.family[0], CS_PATTERN);  // the state is as before
}

TEST_F(Images, TileColours) {
  // PaintType 1 starts from the colour the pattern was made with.
  ASSERT_EQ(run("0 1 0 setrgbcolor " + tiling(std::string("/BBox ") + kBox + "/XStep 10 /YStep 10", "pop 0 0 5 5 rectfill") +
                "1 0 0 setrgbcolor pat setpattern " + kSquare),
            0);
  Recorder_Clear();
  ASSERT_EQ(run("fill"), 0);
  std::string l = log();
  EXPECT_EQ(l.find("SetColor 00ff00\n"), l.find("SetColor"));
  EXPECT_NE(l.find("Fill 5 nonzero"), std::string::npos);
  // PaintType 2 paints with the colour given to setcolor.
  ASSERT_EQ(run("/pat2 << /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                "/PaintProc { pop 0 0 5 5 rectfill } >> matrix makepattern def /DeviceRGB setcolorspace 0 0 1 pat2 setpattern " +
                std::string(kSquare)),
            0);
  Recorder_Clear();
  ASSERT_EQ(run("fill"), 0);
  l = log();
  EXPECT_EQ(l.find("SetColor ff0000\n"), l.find("SetColor"));
}

TEST_F(Images, DictionariesWithMissingOrMistypedKeys) {
  // clang-format off
  struct Case {
    const char *keys, *text;
  } cases[] = {
      {"/BBox [0 0 10 10] /YStep 10", "fill ERROR: Missing required keyword in pattern dictionary"},
      {"/BBox [0 0 10] /XStep 10 /YStep 10", "fill ERROR: Bad object type in pattern dictionary"},
      {"/BBox [0 0 10 10] /XStep (x) /YStep 10", "fill ERROR: Bad object type in pattern dictionary"},
  };
  // clang-format on
  for (const Case &k : cases) {
    PS_VSP = 0;
    genv::messages().clear();
    ASSERT_EQ(run(tiling(k.keys) + "pat setpattern " + kSquare), 0);
    const int32_t depth = PS_GSP;
    EXPECT_EQ(run("fill"), undefinedresult) << k.keys;
    EXPECT_TRUE(posted(k.text)) << k.keys;
    EXPECT_EQ(PS_GSP, depth) << k.keys;
    EXPECT_EQ(GC.path_count, 5) << "the path is kept";
  }
  // An unknown PatternType is no error: the path is filled plainly.
  ASSERT_EQ(run(tiling("/BBox [0 0 10 10] /XStep 10 /YStep 10") + "pat setpattern pat /PatternType 3 put " + kSquare),
            0);
  Recorder_Clear();
  ASSERT_EQ(run("fill"), 0);
  EXPECT_TRUE(posted("fill ERROR: Unknown Dictionary instead of Pattern"));
  EXPECT_EQ(std::string(log()).find("Fill 5 nonzero"), 0u);
}

// Steps that could never end the tiling are refused before any tile.
TEST_F(Images, StepsThatCannotTile) {
  // clang-format off
  struct Case {
    const char *keys, *matrix;
    int error;
  } cases[] = {
      {"/BBox [0 0 10 10] /XStep 0 /YStep 10", "matrix", rangecheck},
      {"/BBox [0 0 10 10] /XStep 10 /YStep -5", "matrix", rangecheck},
      {"/BBox [0 0 10 10] /XStep 1e39 /YStep 10", "matrix", rangecheck},  // read as infinity
      {"/BBox [0 0 1 1] /XStep 0.0001 /YStep 0.0001", "matrix", limitcheck},
      // Far from the pattern origin x += XStep would never advance in single precision.
      {"/BBox [0 0 1 1] /XStep 1 /YStep 1", "[1 0 0 1 -1e8 0]", 0},
  };
  // clang-format on
  for (const Case &k : cases) {
    PS_VSP = 0;
    ASSERT_EQ(run("/pat << /PatternType 1 /PaintType 1 /TilingType 1 " + std::string(k.keys) +
                  " /PaintProc { pop /tiles tiles 1 add def } >> " + k.matrix + " makepattern def pat setpattern " +
                  kSquare + "/tiles 0 def"),
              0)
        << k.keys;
    Recorder_Clear();
    const int32_t depth = PS_GSP;
    EXPECT_EQ(run("fill"), k.error) << k.keys;
    EXPECT_EQ(PS_GSP, depth) << k.keys;
    PS_VSP = 0;
    ASSERT_EQ(run("tiles"), 0);
    if (k.error) EXPECT_EQ(numbers(), std::vector<double>{0}) << k.keys;
    else EXPECT_GT(numbers().at(0), 0) << k.keys;
  }
}

TEST_F(Images, AnErrorInPaintProcEndsTheTiling) {
  ASSERT_EQ(run(tiling("/BBox [0 0 10 10] /XStep 10 /YStep 10", "pop /tiles tiles 1 add def nosuchname") +
                "/tiles 0 def pat setpattern " + kSquare),
            0);
  const int32_t depth = PS_GSP;
  EXPECT_EQ(run("fill tiles"), 0);
  EXPECT_EQ(numbers(), std::vector<double>{1});
  EXPECT_EQ(PS_GSP, depth);
  EXPECT_EQ(GC.path_count, 0);
}

TEST_F(Images, ShadingPatternsPaintTheirShading) {
  ASSERT_EQ(run("/sh << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 0] "
                "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> def "
                "/pat << /PatternType 2 /Shading sh >> [2 0 0 2 0 0] makepattern def "
                "pat setpattern " +
                std::string(kSquare)),
            0);
  const int32_t depth = PS_GSP;
  Recorder_Clear();
  EXPECT_EQ(run("fill"), 0);
  // Clipped to the filled path, painted by the shading's own fills.
  std::string l = log();
  size_t clip = l.find("Clip 6"), shading = l.find("Shading\n"), none = l.find("Shading none");
  ASSERT_NE(clip, std::string::npos) << l;
  ASSERT_NE(none, std::string::npos) << l;
  EXPECT_LT(clip, shading);
  EXPECT_NE(l.find("Fill ", shading), std::string::npos);
  EXPECT_EQ(PS_GSP, depth);
  EXPECT_EQ(GC.clip_count, 0);
  ASSERT_EQ(run("pat /Shading undef " + std::string(kSquare)), 0);
  EXPECT_EQ(run("fill"), undefinedresult);
  EXPECT_TRUE(posted("fill ERROR: Missing required keyword in pattern dictionary"));
}

}  // namespace
