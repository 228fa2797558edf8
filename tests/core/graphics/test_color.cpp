// Device colours, their conversions, the transfer procedures, the colour
// transform on the way to the driver and the bounding-box collectors.
#include <math.h>

#include "devcolor.h"
#include "psdriver.h"
#include "graph_env.h"

namespace {

using genv::Graphics;
using genv::log;
using genv::numbers;
using genv::run;

// Clears the operand stack first, then compares everything the program leaves there, bottom to
// top, so a leftover or missing operand fails on the count. The ASSERTs return from this helper
// only; the calling test goes on. The results stay on the stack until the next clear.
void expect_numbers(const std::string &program, std::vector<double> want, double tolerance) {
  ASSERT_EQ(run("clear " + program), 0) << program;
  std::vector<double> have = numbers();
  ASSERT_EQ(have.size(), want.size()) << program;
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(have[i], want[i], tolerance) << program << " #" << i;
}

TEST_F(Graphics, ColourTable) {
  // clang-format off
  struct Case {
    const char *program;
    std::vector<double> stack;
    // Red is in the low byte: 1 0.5 0 packs as 0x0080FF. The packed colour uses the clamped
    // components even where currentcolor returns 1.5 and -1 as they were given.
    uint32_t packed;
  } cases[] = {
      {"1.5 0.5 -1 setrgbcolor currentrgbcolor", {1, 0.5, 0}, 0x0080FF},
      {"1.5 0.5 -1 setrgbcolor currentcolor", {1.5, 0.5, -1}, 0x0080FF},
      {"0.5 setgray currentgray", {0.5}, 0x808080},
      {"0 1 1 sethsbcolor currentrgbcolor", {1, 0, 0}, 0x0000FF},
      {"1 1 1 sethsbcolor currentrgbcolor", {1, 0, 0}, 0x0000FF},
      {"0.5 0 0.3 sethsbcolor currentgray", {0.3}, 0x4D4D4D},
      {"0.2 0.4 0.6 setrgbcolor currenthsbcolor", {7.0 / 12, 2.0 / 3, 0.6}, 0x996633},
      {"0 0 0 1 setcmykcolor currentrgbcolor", {0, 0, 0}, 0},
      {"0.5 0 0 0.7 setcmykcolor currentrgbcolor", {0, 0.3, 0.3}, 0x4D4D00},
      {"0.5 0 0 0.7 setcmykcolor currentcmykcolor", {0.3, 0, 0, 0.7}, 0x4D4D00},
  };
  // clang-format on
  for (const Case &c : cases) {
    expect_numbers(c.program, c.stack, 1.0 / 32760 + 1e-6);
    EXPECT_EQ(GC.rgb_packed, c.packed) << c.program;
  }
  run("clear");
}

// A refused operator must report its own error and leave the dash as it was, while odd but legal
// values are kept unchanged.
TEST_F(Graphics, LineParameterTable) {
  // clang-format off
  struct Case {
    const char *program;
    int32_t error;
  } cases[] = {
      {"3 setlinecap", rangecheck},       {"1.0 setlinecap", typecheck},
      {"-1 setlinejoin", rangecheck},     {"0.5 setmiterlimit", rangecheck},
      {"[0 0] 0 setdash", rangecheck},    {"[1 2 3 4 5 6 7 8 9 10 11 12] 0 setdash", limitcheck},
      {"[3 -1] 0 setdash", rangecheck},   {"[3 (a)] 0 setdash", typecheck},
      {"{ 1 2 } 0 setdash", 0},           {"0 setflat", 0},
      {"-2 setlinewidth", 0},             {"setlinewidth", stackunderflow},
  };
  // clang-format on
  for (const Case &c : cases) {
    // A known dash before each case, so that a refused setdash which had already written its count
    // or offset would show up below.
    ASSERT_EQ(run("clear [5 5] 2 setdash"), 0);
    EXPECT_EQ(run(std::string("clear ") + c.program), c.error) << c.program;
    if (c.error) {
      EXPECT_EQ(GC.dash_count, 2) << c.program;  // the previous dash stays
      EXPECT_EQ(GC.dash_offset, 2) << c.program;
    }
  }
  expect_numbers("[] 0 setdash currentdash exch length", {0, 0}, 0);
  expect_numbers("0 setflat currentflat -2 setlinewidth currentlinewidth", {0, -2}, 0);
  run("clear 1 setlinewidth 1 setflat [] 0 setdash");
}

TEST_F(Graphics, TransferProcedures) {
  ASSERT_EQ(run("{ 1 exch sub } settransfer"), 0);
  Recorder_Clear();
  // The transfer procedure changes only what the driver receives: currentgray still gives 0 while
  // the log shows white, 1 - 0.
  expect_numbers("0 setgray currentgray", {0}, 0);
  EXPECT_STREQ(log(), "SetColor ffffff\n");
  // A procedure's result beyond the int range is held at it (NaN as 0)
  // before the low byte is taken.
  // clang-format off
  struct Case {
    const char *proc;
    // The low byte of 255 times the result, repeated for the three components: 1e30 is held at
    // 0x7FFFFFFF, which gives FF, and -1e30 at 0x80000000, which gives 00.
    uint32_t packed;
  } cases[] = {
      {"{ pop 1e30 }", 0xFFFFFF},
      {"{ pop -1e30 }", 0},
      {"{ pop 2 }", 0xFEFEFE},    // 510 wraps to 254
      {"{ pop (x) }", 0x1F1F1F},  // the numeric pop's stand-in value
      {"{ foo }", 0x000000},      // a failing procedure: no transfer
  };
  // clang-format on
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string(c.proc) + " settransfer 0 setgray count"), 0) << c.proc;
    EXPECT_EQ(GC.rgb_packed, c.packed) << c.proc;
    run("clear");
  }
  // PostScript source has no way to write a NaN, so { pop NaN } is built from objects by hand.
  PSOBJ_Struct proc = PS_MakeObj(PST_ARRAY | PSA_EXEC);
  PSOBJ_Struct body[2] = {PS_MakeName(PS_LookUp_Name("pop", 0), 1), PS_MakeReal(NAN)};
  proc.value.a = body;
  proc.length = 2;
  // The entries point at body, which lives on this function's stack; the settransfer at the end
  // must replace them before the test returns.
  for (PSOBJ_Struct &t : GC.transfer) t = proc;
  PS_setgray(0.5f);
  EXPECT_EQ(GC.rgb_packed, 0u);
  run("clear {} settransfer 0 setgray");
}

// Slot 0 switches the transform on, slot 1 is the alpha from 0 to 255 and slot 2 the target. With
// alpha 128, red 255 drops to 127 (7F) and the target's blue 255 adds 128 (80), giving 0x80007F.
TEST(DevColor, TransformBlendsTowardTheTarget) {
  struct Case {
    int32_t alpha;
    uint32_t in, out;
  } cases[] = {{128, 0x0000FF, 0x80007F}, {255, 0x123456, 0xFF0000}, {0, 0x123456, 0x123456}};
  // Static, so that the lambda can reach it without a capture; a lambda with a capture would not
  // convert to a plain function pointer.
  static uint32_t sent = 0;
  PSDriver_Struct driver{};
  driver.SetColor = [](unsigned long rgb) {
    sent = (uint32_t)rgb;
    return 1;
  };
  // GC is global and is about to point at a driver on this stack frame, so the whole state is put
  // back at the end.
  GState_Struct saved = GC;
  GC.driver = &driver;
  PSDev_ColorTransform[2] = 0xFF0000;
  for (const Case &c : cases) {
    PSDev_ColorTransform[0] = 1;
    PSDev_ColorTransform[1] = c.alpha;
    PSDev_Color(c.in);
    EXPECT_EQ(sent, c.out) << c.alpha;
  }
  PSDev_ColorTransform[0] = 0;
  GC.rgb_packed = 0x00FF00;
  // 1 serves as a marker that no call below produces: alpha is still 0 from the last case, so the
  // re-sent colour is plain 0x00FF00.
  sent = 1;
  EXPECT_EQ(PSDev_EnableColorTransform(1), 0);  // re-sent at once
  EXPECT_NE(sent, 1u);
  sent = 1;
  EXPECT_EQ(PSDev_EnableColorTransform(1), 1);  // no change: nothing sent
  EXPECT_EQ(sent, 1u);
  PSDev_EnableColorTransform(0);
  PSDev_ColorTransform[1] = 255;
  GC.driver = nullptr;
  // Without a driver the call returns 0 instead of going through a null pointer.
  EXPECT_EQ(PSDev_Color(0x123456), 0);
  GC = saved;
}

TEST(DevColor, BoundingBoxCollectors) {
  // An index out of range returns 0 and sets no bit in the mask. The mask check also needs earlier
  // tests to have switched their collectors off.
  EXPECT_EQ(PSBBox_Enable(15, 1), 0);
  EXPECT_EQ(Collect_BBox, 0u);
  // An inverted box, minimum above maximum, is the empty state: the first point added sets all
  // four sides. Collector 4 is reset too but never enabled, so it shows that points reach enabled
  // collectors only.
  for (int i : {0, 3, 4}) PSBBox_SetValue(i, 1e32f, 1e32f, -1e32f, -1e32f);
  PSBBox_Enable(0, 1);
  PSBBox_Enable(3, 1);
  PSBBox_Add(5, 5);
  PSBBox_Add(1, 9);
  for (int i : {0, 3}) {
    const float *b = Collected_BBoxes[i];
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 5);
    EXPECT_EQ(b[2], 5);
    EXPECT_EQ(b[3], 9);
  }
  EXPECT_EQ(Collected_BBoxes[4][0], 1e32f);  // off: untouched
  PSBBox_Enable(0, 0);
  PSBBox_Enable(3, 0);
}

TEST_F(Graphics, PaintingWidensTheCollectors) {
  PSBBox_SetValue(2, 1e32f, 1e32f, -1e32f, -1e32f);
  PSBBox_Enable(2, 1);
  ASSERT_EQ(run("newpath 0 0 moveto 72 0 lineto 72 72 lineto fill"), 0);
  PSBBox_Enable(2, 0);
  // The order is min x, min y, max x, max y in device units, 1000 to the inch here: 72 points
  // reach x = 1000, and the y range is 1000 high.
  EXPECT_NEAR(Collected_BBoxes[2][2], 1000, 0.01);
  EXPECT_NEAR(Collected_BBoxes[2][1], -11000, 0.01);
  EXPECT_NEAR(Collected_BBoxes[2][3], -10000, 0.01);
}

}  // namespace
