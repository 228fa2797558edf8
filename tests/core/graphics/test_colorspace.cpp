// Colour spaces: parsing, the refusals, setcolor and currentcolor in each
// family, and the bounds that keep lookups inside their tables.
#include <math.h>

#include "colorspace.h"
#include "graph_env.h"

namespace {

using genv::Graphics;
using genv::numbers;
using genv::run;

// mark key value ... .d -> a dictionary of the pairs.
const char kDictProc[] =
    "/.d { counttomark 2 idiv dict begin counttomark 2 idiv { def } repeat pop currentdict end } def";

// Byte i holds i mod 256, so entry n of an RGB table is 3n, 3n+1, 3n+2 mod 256, and a packed
// colour tells which entry was read.
const std::string kRGB768 = "768 string 0 1 767 { 1 index exch dup 256 mod put } for";

TEST_F(Graphics, ColourSpaceRefusals) {
  // Defines .d for the cases below. It sizes the dictionary by the pairs above the mark, lets def
  // take them from the top down, then pops the mark and returns the dictionary.
  ASSERT_EQ(run(kDictProc), 0);
  // clang-format off
  struct Case {
    std::string space;
    // The sizes are chosen so that one rule fails at a time where possible. The DeviceN case has
    // 33 names; in the last Table case the strings have the right 3 x 1 x 2 = 6 bytes, which
    // leaves the dimension of 1 as the reason for the refusal.
    int32_t error;
  } cases[] = {
      {"/Lab", undefined},
      {"[]", rangecheck},
      {"[1]", typecheck},
      {"3", typecheck},
      {"[/Indexed /DeviceRGB 1 (abcde)]", rangecheck},  // one byte short
      {"[/Indexed /DeviceRGB 1.0 (abcdef)]", typecheck},
      {"[/Indexed /DeviceRGB 4096 (abc)]", rangecheck},
      {"[/Indexed /DeviceRGB 2147483647 ()]", rangecheck},  // (hival + 1) x 3 overflows 32 bits
      {"[/Indexed /DeviceRGB -1 ()]", rangecheck},
      {"[/Indexed /DeviceGray 1 5]", typecheck},
      {"[/Indexed [/Indexed /DeviceGray 1 (ab)] 1 (ab)]", undefined},
      {"[/Pattern [/Pattern]]", undefined},
      {"[/Pattern /DeviceGray /DeviceRGB]", rangecheck},
      {"[/DeviceN [/A /B /C /D /E /F /G /H /I /J /K /L /M /N /O /P /Q /R /S /T /U /V /W /X "
       "/Y /Z /AA /AB /AC /AD /AE /AF /AG] /DeviceGray {}]",
       limitcheck},
      {"[/Separation /Spot /DeviceGray]", rangecheck},
      {"[/Separation 5 /DeviceGray {}]", typecheck},
      {"[/Separation /Spot /DeviceGray 5]", typecheck},
      {"[/Separation /A [/Separation /B /DeviceGray {}] {}]", undefined},
      {"[/CIEBasedABC 1 dict]", undefined},  // no WhitePoint
      {"[/CIEBasedABC mark /WhitePoint [1 1] .d]", rangecheck},
      {"[/CIEBasedA]", rangecheck},
      {"[/CIEBasedDEF mark /WhitePoint [1 1 1] .d]", undefined},  // no Table
      // 3 x 4 x 715827883 is 2^33 + 4: in 32 bits it would match strings of 4.
      {"[/CIEBasedDEF mark /WhitePoint [1 1 1] /Table [2 4 715827883 [(abcd) (abcd)]] .d]", rangecheck},
      {"[/CIEBasedDEF mark /WhitePoint [1 1 1] /Table [2 1 2 [(abcdef) (abcdef)]] .d]", rangecheck},
  };
  // clang-format on
  for (const Case &c : cases) {
    // No case names DeviceCMYK, so a refused space that had been partly written would show in the
    // outermost family checked below.
    ASSERT_EQ(run("clear /DeviceCMYK setcolorspace"), 0);
    EXPECT_EQ(run("clear " + c.space + " setcolorspace"), c.error) << c.space;
    EXPECT_EQ(GC.color_space.family[0], CS_DEVICECMYK) << c.space;  // the space stays whole
  }
  run("clear /DeviceGray setcolorspace");
}

// The record holds four levels; a deeper nesting is refused before
// anything is written.
TEST(ColourSpace, NestingBeyondTheRecord) {
  // The last level is filled with a marker, and parsing is then asked to start at level 4, one
  // past the end. The marker must survive, as must the memory after it.
  ColorSpace_Struct cs{};
  cs.family[3] = CS_DEVICEGRAY;
  // This test does not use the Graphics fixture, so it calls the set-up itself before it passes
  // CS_DeviceRGB.
  Init_CSFs();
  EXPECT_EQ(Parse_ColorSpace(&CS_DeviceRGB, &cs, 4), limitcheck);
  EXPECT_EQ(cs.family[3], CS_DEVICEGRAY);
}

TEST_F(Graphics, CurrentColorspace) {
  ASSERT_EQ(run("/DeviceRGB setcolorspace currentcolorspace dup length exch 0 get"), 0);
  EXPECT_EQ(genv::printed(), "");
  ASSERT_EQ(PS_VSP, 2);
  // A space selected by its bare name comes back as an array of one element, the name. A name
  // object carries the index that PS_LookUp_Name returns, so the two can be compared as integers.
  EXPECT_EQ(PS_VStack[0].value.i, 1);
  EXPECT_EQ(PS_VStack[1].value.i, PS_LookUp_Name("DeviceRGB", 0));
  run("clear /DeviceGray setcolorspace");
}

// An index is held to 0..hival and cut to an integer before the lookup, so no operand can read
// outside the string.
TEST_F(Graphics, IndexedLookups) {
  ASSERT_EQ(run("[/Indexed /DeviceRGB 255 " + kRGB768 + "] setcolorspace"), 0);
  // clang-format off
  struct Case {
    std::string value;
    // What currentcolor returns: the index after clamping and truncation, not the operand. 2.7
    // becomes 2, whose bytes 6 7 8 pack as 0x080706.
    double index;
    uint32_t packed;
  } cases[] = {
      {"255", 255, 0xFFFEFD},  // the last three bytes: 253 254 255
      {"300", 255, 0xFFFEFD},
      {"-1", 0, 0x020100},
      {"1e30", 255, 0xFFFEFD},
      {"2.7", 2, 0x080706},
  };
  // clang-format on
  for (const Case &c : cases) {
    ASSERT_EQ(run("clear " + c.value + " setcolor currentcolor"), 0) << c.value;
    EXPECT_EQ(numbers(), std::vector<double>{c.index}) << c.value;
    EXPECT_EQ(GC.rgb_packed, c.packed) << c.value;
  }
  run("clear");
  // Pushed from C++ because a NaN has no PostScript literal; the stack is cleared beforehand,
  // since the next program must not clear it.
  genv::push_real(NAN);  // held at index 0 before any integer conversion
  ASSERT_EQ(run("setcolor currentcolor"), 0);
  EXPECT_EQ(numbers(), std::vector<double>{0});
  // The lookup may also be a procedure: it receives the index 2 and returns the base component, 2
  // / 3.
  ASSERT_EQ(run("clear [/Indexed /DeviceGray 3 { 3 div }] setcolorspace 2 setcolor currentgray"), 0);
  EXPECT_NEAR(numbers()[0], 2 / 3.0, 1e-5);
  run("clear /DeviceGray setcolorspace");
}

TEST_F(Graphics, SpecialSpaces) {
  ASSERT_EQ(run(kDictProc), 0);
  // clang-format off
  struct Case {
    std::string program;
    // -12345 is what numbers() gives for a boolean. In the first case the tint 1.5 is held at 1,
    // so currentcolor gives 1 and the transform gives gray 1 - 1 = 0. In the second, { 0 } leaves
    // both inputs in place and adds a third component for DeviceRGB.
    std::vector<double> stack;
  } cases[] = {
      {"[/Separation (Spot) /DeviceGray { 1 exch sub }] setcolorspace 1.5 setcolor currentcolor "
       "currentgray",
       {1, 0}},
      {"[/DeviceN [/A /B] /DeviceRGB { 0 }] setcolorspace 0.2 0.6 setcolor currentcolor", {0.2f, 0.6f}},
      {"[/DeviceN [/A /B] /DeviceGray { add 2 div }] setcolorspace 2 -1 setcolor currentgray", {0.5}},
      {"[/Pattern /DeviceRGB] setcolorspace currentcolor type /nulltype eq", {-12345}},
      {"[/CIEBasedABC mark /WhitePoint [1 1 1] .d] setcolorspace 1 1 1 setcolor currentrgbcolor",
       {1.0, 0.9764, 0.9578}},
      {"[/CIEBasedA mark /WhitePoint [1 1 1] .d] setcolorspace 0 setcolor currentrgbcolor", {0, 0, 0}},
  };
  // clang-format on
  for (const Case &c : cases) {
    ASSERT_EQ(run("clear " + c.program), 0) << c.program;
    std::vector<double> have = numbers();
    ASSERT_EQ(have.size(), c.stack.size()) << c.program;
    for (size_t i = 0; i < have.size(); i++) EXPECT_NEAR(have[i], c.stack[i], 2e-4) << c.program;
  }
  // A tint transform with the wrong number of results is reported.
  ASSERT_EQ(run("clear [/Separation /S /DeviceRGB { }] setcolorspace 0.5 setcolor"), 0);
  // An empty transform leaves one number where DeviceRGB needs three. setcolor itself still
  // succeeds; the fault appears only as a posted message.
  EXPECT_TRUE(genv::posted("ERROR: invalid number of components in Separation Transform"));
  run("clear /DeviceGray setcolorspace");
}

TEST_F(Graphics, CieTablesWithFlatRanges) {
  ASSERT_EQ(run(kDictProc), 0);
  // RangeHIJ with max = min: index 0, never a division by zero.
  ASSERT_EQ(run("[/CIEBasedDEF mark /WhitePoint [1 1 1] /RangeHIJ [0 0 0 1 0 1] "
                "/Table [2 2 2 [<000000 000000 000000 000000> <ffffff ffffff ffffff ffffff>]] .d] "
                "setcolorspace 0.9 0 0 setcolor"),
            0);
  // With a range of 0 to 1 the value 0.9 would lie close to the white string; the flat range
  // allows index 0 only. Each string holds 3 x 2 x 2 = 12 bytes.
  EXPECT_EQ(GC.rgb_packed, 0u);  // string 0 is black
  // With four inputs the table has one more level of arrays: the first component, 1, selects the
  // second group, whose strings are all ff.
  ASSERT_EQ(run("[/CIEBasedDEFG mark /WhitePoint [1 1 1] /Table [2 2 2 2 [[<000000000000000000000000> <000000000000000000000000>] "
                "[<ffffffffffffffffffffffff> <ffffffffffffffffffffffff>]]] .d] setcolorspace 1 0 0 0 setcolor"),
            0);
  EXPECT_NE(GC.rgb_packed, 0u);  // string 1 is white
  run("clear /DeviceGray setcolorspace");
}

// The dictionary is checked when setcolor runs. PaintType 2 takes its colour from the underlying
// space, so plain /Pattern refuses it while [/Pattern /DeviceGray] accepts it with the gray value
// 0.5 below the dictionary.
TEST_F(Graphics, PatternSetcolor) {
  // clang-format off
  struct Case {
    std::string program;
    int32_t error;
  } cases[] = {
      {"/Pattern setcolorspace 1 dict setcolor", undefined},
      {"/Pattern setcolorspace 1 dict dup /PatternType 3 put setcolor", rangecheck},
      {"/Pattern setcolorspace 1 dict dup /PatternType 1.0 put setcolor", typecheck},
      {"/Pattern setcolorspace 5 setcolor", typecheck},
      {"/Pattern setcolorspace 2 dict dup /PatternType 1 put dup /PaintType 2 put setcolor", rangecheck},
      {"[/Pattern /DeviceGray] setcolorspace 0.5 2 dict dup /PatternType 1 put dup /PaintType 2 put "
       "setcolor",
       0},
      {"/Pattern setcolorspace 1 dict dup /PatternType 2 put setcolor", 0},
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(run("clear " + c.program), c.error) << c.program;
  // Relies on the last case being an accepted one: its pattern dictionary is still the current
  // colour, and currentcolor must return it. Keep a successful case at the end of the table.
  ASSERT_EQ(run("clear currentcolor type /dicttype eq"), 0);
  EXPECT_EQ(PS_VStack[0].value.i, 1);
  run("clear /DeviceGray setcolorspace");
}

}  // namespace
