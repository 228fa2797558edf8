// Function dictionaries, shading dictionaries and shfill: parse errors as
// tables, evaluation against values worked out from the definitions, and
// what the painters hand to the recording driver.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bracket.h"
#include "graph_env.h"
#include "psdriver.h"
#include "restrict.h"
#include "shading.h"
#include "vm.h"

namespace {

using genv::Graphics;
using genv::log;
using genv::run;

// The dictionary the text leaves on the operand stack, popped.
PS_Dict_Struct *dict_of(const std::string &text) {
  EXPECT_EQ(run(text), 0) << text;
  if (PS_VSP < 1 || PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_DICT) return nullptr;
  return PS_VStack[--PS_VSP].value.d;
}

int parse_function(const std::string &text, PSFunction_Struct *f) {
  PS_Dict_Struct *d = dict_of(text);
  return d ? Parse_PSFunc(d, f) : -1;
}

int shfill(const std::string &text) {
  PS_Dict_Struct *d = dict_of(text);
  return d ? PS_shfill(d) : -1;
}

int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

struct ErrorCase {
  const char *text;
  int32_t *error;
};

TEST_F(Graphics, FunctionParseErrors) {
  const ErrorCase cases[] = {
      {"<< /FunctionType 2 /Domain [0] /N 1 >>", &rangecheck},
      {"<< /FunctionType 4 /Domain [0 1] >>", &rangecheck},
      {"<< /Domain [0 1] /N 1 >>", &undefined},
      {"<< /FunctionType 2 /Domain [0 1] >>", &undefined},
      {"<< /FunctionType 2 /Domain [0 /a] /N 1 >>", &typecheck},
      {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] >>", &rangecheck},
      {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [1 1] >>", &rangecheck},
      {"<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] >>", &undefined},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [2 2] /DataSource (ab) >>",
       &rangecheck},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 3 /Size [2] /DataSource (ab) >>",
       &rangecheck},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [2] /DataSource (ab) "
       "/Order 2 >>",
       &rangecheck},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [2.0] /DataSource (ab) >>",
       &typecheck},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [2] /DataSource 5 >>",
       &typecheck},
      // Sound forms: a Size below 1, a table longer than its string, more
      // inputs than the evaluator holds.
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [0] /DataSource (ab) >>",
       &rangecheck},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [3] /DataSource (ab) >>",
       &rangecheck},
      {"<< /FunctionType 2 /Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] "
       "/N 1 >>",
       &limitcheck},
      {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] >>", &limitcheck},
      {"<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /BitsPerSample 8 "
       "/Size [100000 100000 100000] /DataSource (ab) >>",
       &limitcheck},
  };
  for (const ErrorCase &c : cases) {
    PSFunction_Struct f;
    EXPECT_EQ(parse_function(c.text, &f), *c.error) << c.text;
  }
}

TEST_F(Graphics, StitchingChecksItsSubfunctions) {
  PSFunction_Struct f;
  EXPECT_EQ(parse_function("<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
                           "<< /FunctionType 2 /Domain [0 1] /N 1 >> "
                           "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] /C1 [1 1 1] >> ] >>",
                           &f),
            rangecheck);
  EXPECT_TRUE(genv::posted("Inconsistent stitch subfunctions"));
  // A function that holds itself is refused, not parsed without end.
  EXPECT_EQ(parse_function("/f << /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] >> def "
                           "f /Functions [f] put f",
                           &f),
            limitcheck);
  EXPECT_EQ(parse_function("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [] >>", &f),
            rangecheck);
}

TEST_F(Graphics, NonFiniteNumbersAreRefused) {
  const char *arrays[] = {"/Domain", "/C0", "/C1"};
  for (const char *key : arrays) {
    ASSERT_EQ(run("<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [1] >> dup " + std::string(key) +
                  " get 0"),
              0);
    genv::push_real(NAN);
    PSFunction_Struct f;
    EXPECT_EQ(parse_function("put", &f), rangecheck) << key;
  }
}

struct EvalCase {
  const char *text;
  float in[2];
  float out[3];
};

TEST_F(Graphics, FunctionsEvaluateAsDefined) {
  // clang-format off
  const EvalCase cases[] = {
      // Size [2]: the ends give exactly the first and last samples.
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [2] /DataSource <40C0> >>",
       {1, 0}, {192 / 255.0f}},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [2] /DataSource <40C0> >>",
       {0, 0}, {64 / 255.0f}},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [2] /DataSource <40C0> >>",
       {0.25f, 0}, {(64 + 0.25f * 128) / 255.0f}},
      // Outside the Domain: the nearer end.
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [2] /DataSource <40C0> >>",
       {7, 0}, {192 / 255.0f}},
      // 32-bit samples: the largest is the upper Decode value.
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 10] /Decode [2 6] /BitsPerSample 32 /Size [2] "
       "/DataSource <00000000 FFFFFFFF> >>",
       {1, 0}, {6}},
      // Two inputs, three outputs, 12-bit samples: bilinear.
      {"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /BitsPerSample 12 /Size [2 2] "
       "/DataSource <000 FFF 000  FFF 000 000  000 000 FFF  FFF FFF FFF> >>",
       {0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Encode [1 0] /BitsPerSample 4 /Size [2] "
       "/DataSource <0F> >>",
       {0, 0}, {1}},
      // Neither C0 nor C1: x^N from 0 to 1.
      {"<< /FunctionType 2 /Domain [0 1] /N 2 >>", {0.5f, 0}, {0.25f}},
      {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [1 0 0] /C1 [0 0 1] /Range [0 1 0 1 0 0.5] >>",
       {0.5f, 0}, {0.5f, 0, 0.5f}},
      // A value on a bound belongs to the subfunction below it.
      {"<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
       "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [1] >> "
       "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [5] /C1 [6] >> ] >>",
       {0.5f, 0}, {1}},
      {"<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
       "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [1] >> "
       "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [5] /C1 [6] >> ] >>",
       {0.75f, 0}, {5.5f}},
  };
  // clang-format on
  for (const EvalCase &c : cases) {
    PSFunction_Struct f;
    ASSERT_EQ(parse_function(c.text, &f), 0) << c.text;
    float out[PSF_MAXIO] = {0};
    Exec_PSFunc(&f, c.in, out);
    for (int j = 0; j < f.n; j++) EXPECT_NEAR(out[j], c.out[j], 1e-5) << c.text << " output " << j;
  }
}

TEST_F(Graphics, SampledFunctionWithZeroWidthDomainStaysInItsTable) {
  PSFunction_Struct f;
  ASSERT_EQ(parse_function("<< /FunctionType 0 /Domain [1 1] /Range [0 1] /BitsPerSample 8 /Size [2] "
                           "/DataSource <40C0> >>",
                           &f),
            0);
  float nan_in = NAN, out = -1;
  Exec_PSFunc(&f, &nan_in, &out);
  EXPECT_NEAR(out, 64 / 255.0f, 1e-6);
}

TEST_F(Graphics, ShadingParseErrors) {
  const char *rgb = "/ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] ";
  const char *fn3 = "/Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] /C1 [1 1 1] >> ";
  const char *g1 = "<< /FunctionType 2 /Domain [0 1] /N 1 >> ";
  const std::string cases[][2] = {
      {std::string("<< ") + rgb + fn3 + "/Background [0 0] >>", "rangecheck"},
      {std::string("<< ") + rgb + ">>", "undefined"},
      {std::string("<< ") + rgb + "/Function [" + g1 + g1 + "] >>", "rangecheck"},
      {std::string("<< ") + rgb + "/Function [" + g1 + g1 +
           "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] /C1 [1 1 1] >> ] >>",
       "rangecheck"},
      {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0 2 0] " + std::string(fn3) + ">>",
       "rangecheck"},
      {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 1 0] " + std::string(fn3) + ">>", "rangecheck"},
      {std::string("<< ") + rgb + fn3 + "/Extend [1 0] >>", "typecheck"},
      {std::string("<< ") + rgb + fn3 + "/Extend [true] >>", "rangecheck"},
      {"<< /ShadingType 1 /ColorSpace /DeviceRGB " + std::string(fn3) + ">>", "rangecheck"},
      {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << /FunctionType 2 "
       "/Domain [0 1 0 1] /N 1 /C0 [0 0 0] /C1 [1 1 1] >> >>",
       "rangecheck"},
      {"<< /ShadingType 8 /ColorSpace /DeviceGray /Function " + std::string(g1) + ">>", "rangecheck"},
      {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource (x) /BitsPerCoordinate 8 "
       "/BitsPerComponent 24 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
       "rangecheck"},
      {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource (x) /BitsPerCoordinate 24 "
       "/BitsPerComponent 8 /BitsPerFlag 1 /Decode [0 1 0 1 0 1] >>",
       "rangecheck"},
      {"<< /ShadingType 5 /ColorSpace /DeviceGray /DataSource [0 0 0] /VerticesPerRow 1 >>", "rangecheck"},
      {"<< /ShadingType 5 /ColorSpace /DeviceGray /DataSource [0 0 0] >>", "undefined"},
      // With one function a mesh's Decode has six numbers whatever the space.
      {"<< /ShadingType 4 /ColorSpace /DeviceRGB " + std::string(fn3) +
           "/DataSource (x) /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1] "
           ">>",
       "rangecheck"},
      // Sound forms: five components, a lattice row longer than its data.
      {"<< /ShadingType 4 /ColorSpace [/DeviceN [/a /b /c /d /e] /DeviceGray {pop pop pop pop}] "
       "/DataSource [0] >>",
       "limitcheck"},
      {"<< /ShadingType 5 /ColorSpace /DeviceGray /DataSource (abc) /BitsPerCoordinate 8 "
       "/BitsPerComponent 8 /Decode [0 1 0 1 0 1] /VerticesPerRow 100000 >>",
       "limitcheck"},
  };
  for (const auto &c : cases) {
    PS_Dict_Struct *d = dict_of(c[0]);
    ASSERT_NE(d, nullptr) << c[0];
    PSShading_Struct sh;
    int e = Parse_ShadingDict(d, &sh);
    EXPECT_STREQ(e > 0 ? PS_Name(e) : "none", c[1].c_str()) << c[0];
  }
}

TEST_F(Graphics, ShadingParseAccepts) {
  PSShading_Struct sh;
  // No Background: its first value is -1; an array of single-output
  // functions, one per component.
  ASSERT_EQ(Parse_ShadingDict(dict_of("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function ["
                                      "<< /FunctionType 2 /Domain [0 1] /N 1 >> "
                                      "<< /FunctionType 2 /Domain [0 1] /N 1 >> "
                                      "<< /FunctionType 2 /Domain [0 1] /N 1 >> ] >>"),
                              &sh),
            0);
  EXPECT_EQ(sh.Background[0], -1.0f);
  EXPECT_EQ(sh.NFunctions, 3);
  // A mesh with an array needs no widths or Decode; without a function it
  // carries its colours.
  ASSERT_EQ(Parse_ShadingDict(dict_of("<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 0] >>"),
                              &sh),
            0);
  EXPECT_EQ(sh.NFunctions, 0);
}

const char kAxial[] =
    "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [100 0 300 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> ";

TEST_F(Graphics, AxialBandsFollowTheSmoothness) {
  GC.smoothness = 0;
  ASSERT_EQ(shfill(std::string(kAxial) + ">>"), 0);
  std::string l = log();
  EXPECT_EQ(count(l, "Fill "), 1024);
  // The fills lie between Shading(record) and Shading(none).
  EXPECT_EQ(l.rfind("Shading\n", 0), 0u) << l.substr(0, 200);
  EXPECT_GT(l.find("Shading none\n"), l.rfind("Fill "));
  // Colour that changes by no more than the smoothness: one band.
  Recorder_Clear();
  GC.smoothness = 1;
  ASSERT_EQ(shfill(std::string(kAxial) + ">>"), 0);
  EXPECT_EQ(count(log(), "Fill "), 1);
}

TEST_F(Graphics, AxialExtendsAndTheAreaAcross) {
  GC.smoothness = 0.2f;
  ASSERT_EQ(run("newpath 0 0 moveto 400 0 lineto 400 50 lineto 0 50 lineto closepath clip"), 0);
  Recorder_Clear();
  ASSERT_EQ(shfill(std::string(kAxial) + "/Extend [true true] >>"), 0);
  int bands = count(log(), "Fill ");
  ASSERT_GT(bands, 3);
  Recorder_Clear();
  ASSERT_EQ(shfill(std::string(kAxial) + ">>"), 0);
  EXPECT_EQ(count(log(), "Fill "), bands - 2);
}

TEST_F(Graphics, AxialWithOnePointPaintsNothing) {
  ASSERT_EQ(shfill("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [5 5 5 5] /Extend [true true] "
                   "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>"),
            0);
  EXPECT_EQ(count(log(), "Fill "), 0);
}

TEST_F(Graphics, ShfillKeepsTheGraphicsStateAndVM) {
  GC.smoothness = 0.1f;
  ASSERT_EQ(run("0.5 setgray 10 20 translate newpath 1 1 moveto"), 0);
  PS_Matrix ctm = GC.ctm;
  int32_t path = GC.path_count, gsp = PS_GSP, saves = VM.save_level;
  ASSERT_EQ(shfill("<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [2 0 0 2 5 5] "
                   "/Function << /FunctionType 2 /Domain [0 1 0 1] /N 1 >> >>"),
            rangecheck);
  EXPECT_EQ(VM.save_level, saves);
  ASSERT_EQ(shfill("<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [2 0 0 2 5 5] "
                   "/Function << /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /BitsPerSample 8 /Size [2 2] "
                   "/DataSource <00 FF FF 00> >> >>"),
            0);
  EXPECT_GT(count(log(), "Fill "), 4);
  EXPECT_EQ(memcmp(&GC.ctm, &ctm, sizeof ctm), 0);
  EXPECT_EQ(GC.path_count, path);
  EXPECT_EQ(PS_GSP, gsp);
  EXPECT_EQ(VM.save_level, saves);
  EXPECT_NEAR(GC.rgb[0], 0.5f, 1e-6);
}

TEST_F(Graphics, ConstantFunctionShadingIsOneRectangleThroughItsMatrix) {
  ASSERT_EQ(shfill("<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 2 0 3] /Matrix [72 0 0 72 0 0] "
                   "/Function << /FunctionType 0 /Domain [0 2 0 3] /Range [0 1] /BitsPerSample 8 /Size [2 2] "
                   "/DataSource <80 80 80 80> >> >>"),
            0);
  std::string l = log();
  EXPECT_EQ(count(l, "Fill "), 1);
  EXPECT_NE(l.find("lineto 2000 -11000"), std::string::npos) << l;
  EXPECT_NE(l.find("lineto 2000 -8000"), std::string::npos) << l;
}

TEST_F(Graphics, RadialRingsAndExtends) {
  const char *radial = "<< /ShadingType 3 /ColorSpace /DeviceGray "
                       "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> ";
  GC.smoothness = 0.1f;
  // Concentric: rings, each a full circle each way; the inner disc first
  // with Extend[0].
  ASSERT_EQ(shfill(std::string(radial) + "/Domain [0.2 1] /Coords [200 200 20 200 200 100] /Extend [true false] >>"), 0);
  std::string l = log();
  int rings = count(l, "Fill ");
  ASSERT_GT(rings, 4);
  EXPECT_LT(l.find("SetColor 333333"), l.find("Fill "));
  // r0 > r1 with Extend[0]: the whole page outside circle 0, even-odd.
  Recorder_Clear();
  ASSERT_EQ(shfill(std::string(radial) + "/Coords [200 200 100 200 200 20] /Extend [true false] >>"), 0);
  l = log();
  EXPECT_LT(l.find("evenodd"), l.find("nonzero"));
  EXPECT_NE(l.find("lineto 8500 -11000"), std::string::npos);
  // A cone from a circle of radius 0 is empty, not a division by zero.
  Recorder_Clear();
  ASSERT_EQ(shfill(std::string(radial) + "/Coords [100 100 0 300 100 50] /Extend [true true] >>"), 0);
  EXPECT_GT(count(log(), "Fill "), 2);
  // Circles that move faster than they grow: past the last one a cone
  // whose apex lies at x = 50 (device 694.4), opening right beyond the
  // page, not everything outside the last circle.
  Recorder_Clear();
  ASSERT_EQ(shfill(std::string(radial) + "/Coords [100 100 10 300 100 50] /Extend [false true] >>"), 0);
  l = log();
  size_t last = l.rfind("Fill ");
  ASSERT_NE(last, std::string::npos);
  float least = INFINITY, most = -INFINITY;
  for (size_t at = l.find('\n', last) + 1; at < l.size() && l.compare(at, 2, "  ") == 0;
       at = l.find('\n', at) + 1) {
    char op[16];
    float x, y;
    if (sscanf(l.c_str() + at, " %15s %f %f", op, &x, &y) == 3) least = fminf(least, x), most = fmaxf(most, x);
    if (l.find('\n', at) == std::string::npos) break;
  }
  EXPECT_GT(least, 694.0f) << l.substr(last, 400);
  EXPECT_GT(most, 8500.0f) << l.substr(last, 400);
}

// A driver that counts what reaches it, and may take shadings itself.
int Fills, Shadings, ShadingNones, TakeShadings;
int count_fill(const PS_PATH *, int, int) { return ++Fills, 0; }
int take_shading(PSShading_Struct *sh) {
  if (!sh) return ++ShadingNones, 0;
  Shadings++;
  return TakeShadings;
}

struct CountingDriver {
  PSDriver_Struct driver = {};
  PSDriver_Struct *saved = GC.driver;
  CountingDriver() {
    driver.name = "COUNT";
    driver.Fill = count_fill;
    driver.Shading = take_shading;
    Fills = Shadings = ShadingNones = TakeShadings = 0;
    GC.driver = &driver;
  }
  ~CountingDriver() { GC.driver = saved; }
};

// At smoothness 0 a function shading is split only as far as an 8-bit
// colour can show: a page-wide one is painted whole, each piece in the
// colour the function has across it, within a step.
TEST_F(Graphics, FunctionShadingAtSmoothnessZeroIsWholeAndExact) {
  GC.smoothness = 0;
  // Gray = x over 10000 device units across.
  ASSERT_EQ(shfill("<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [720 0 0 72 0 0] "
                   "/Function << /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /BitsPerSample 8 "
                   "/Size [2 2] /DataSource <00FF00FF> >> >>"),
            0);
  std::string l = log();
  int fills = 0, level = -1;
  bool levels[256] = {};
  size_t at = 0;
  while (at < l.size()) {
    size_t end = l.find('\n', at);
    if (end == std::string::npos) end = l.size();
    std::string line = l.substr(at, end - at);
    at = end + 1;
    if (line.rfind("SetColor ", 0) == 0) level = (int)strtol(line.c_str() + 9, nullptr, 16) & 0xFF;
    if (line.rfind("Fill ", 0) != 0) continue;
    fills++;
    ASSERT_GE(level, 0);
    levels[level] = true;
    // The piece's corners follow: its left and right sides.
    float x0 = INFINITY, x1 = -INFINITY;
    for (int k = 0; k < 4; k++) {
      size_t next = l.find('\n', at);
      float x = 0, y = 0;
      char op[16];
      ASSERT_EQ(sscanf(l.c_str() + at, " %15s %f %f", op, &x, &y), 3) << l.substr(at, 40);
      x0 = fminf(x0, x), x1 = fmaxf(x1, x);
      at = next + 1;
    }
    EXPECT_LE(fabsf(level - 255 * x0 / 10000), 1.01f) << line << " " << x0;
    EXPECT_LE(fabsf(level - 255 * x1 / 10000), 1.01f) << line << " " << x1;
    if (HasFailure()) return;
  }
  EXPECT_GT(fills, 255);
  EXPECT_LT(fills, 1100);
  int shown = 0;
  for (bool b : levels) shown += b;
  EXPECT_GE(shown, 255);
  // Red, green, blue and white at the corners of a letter page: not cut.
  CountingDriver d;
  ASSERT_EQ(shfill("<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [612 0 0 792 0 0] "
                   "/Function << /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /BitsPerSample 8 "
                   "/Size [2 2] /DataSource <FF0000 00FF00 0000FF FFFFFF> >> >>"),
            0);
  EXPECT_FALSE(genv::posted("the shading is cut after fills"));
  EXPECT_GT(Fills, 1000);
  EXPECT_LT(Fills, PSS_MaxFills / 4);
}

TEST_F(Graphics, DriverTakesTheShadingOrItIsPainted) {
  CountingDriver d;
  TakeShadings = 1;
  ASSERT_EQ(shfill(std::string(kAxial) + ">>"), 0);
  EXPECT_EQ(Shadings, 1);
  EXPECT_EQ(ShadingNones, 0);
  EXPECT_EQ(Fills, 0);
  TakeShadings = 0;
  ASSERT_EQ(shfill(std::string(kAxial) + ">>"), 0);
  EXPECT_EQ(ShadingNones, 1);
  EXPECT_GT(Fills, 0);
  // Under an empty clip nothing is painted and the driver is not asked.
  Shadings = ShadingNones = Fills = 0;
  ASSERT_EQ(run("newpath 0 0 moveto 0 0 lineto clip newpath"), 0);
  ASSERT_EQ(shfill(std::string(kAxial) + ">>"), 0);
  EXPECT_EQ(Shadings + ShadingNones + Fills, 0);
}

// A driver that keeps every piece painted, as its colour and its corners
// (distinct points, sorted), whether it came as a fill or in a batch of
// boxes; its batches are taken, declined, or not offered at all.
enum BoxMode { NoBoxes,
               TakeBoxes,
               DeclineBoxes };
std::vector<std::string> Pieces;
uint32_t PieceColour;
int BoxBatches;
BoxMode Mode;

void keep_piece(std::vector<std::pair<float, float>> points, uint32_t colour) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  char text[64];
  snprintf(text, sizeof text, "%06x", colour);
  std::string piece = text;
  for (auto &p : points) {
    snprintf(text, sizeof text, " %.9g,%.9g", p.first, p.second);
    piece += text;
  }
  Pieces.push_back(piece);
}
int piece_colour(unsigned long rgb) { return PieceColour = (uint32_t)rgb, 1; }
int piece_fill(const PS_PATH *path, int n, int) {
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i < n; i++)
    if (path[i].op != PATH_CLOSE) points.push_back({path[i].x, path[i].y});
  keep_piece(points, PieceColour);
  return 1;
}
int piece_boxes(const float *b, const uint32_t *colours, int n) {
  if (Mode == DeclineBoxes) return 0;
  BoxBatches++;
  for (int i = 0; i < n; i++, b += 4)
    keep_piece({{b[0], b[1]}, {b[2], b[1]}, {b[2], b[3]}, {b[0], b[3]}}, colours[i]);
  return 1;
}

std::vector<std::string> pieces_of(const std::string &shading, const std::string &before, BoxMode mode) {
  PSDriver_Struct driver = {};
  driver.name = "PIECES";
  driver.SetColor = piece_colour;
  driver.Fill = piece_fill;
  if (mode != NoBoxes) driver.FillBoxes = piece_boxes;
  PSDriver_Struct *saved = GC.driver;
  GC.driver = &driver;
  Pieces.clear();
  BoxBatches = 0;
  Mode = mode;
  EXPECT_EQ(run("gsave " + before), 0);
  EXPECT_EQ(shfill(shading), 0) << shading;
  EXPECT_EQ(run("grestore"), 0);
  GC.driver = saved;
  return Pieces;
}

// Pieces that are boxes on the device axes reach a driver that takes them
// together in batches, in the order and colours fills would paint them;
// other pieces, declined batches and colours that run PostScript go on as
// fills, the same pieces all the same.
TEST_F(Graphics, BoxPiecesReachTheDriverInBatchesAsTheirFills) {
  GC.smoothness = 0.02f;
  // clang-format off
  struct {
    const char *shading, *before;
    bool batched;
  } cases[] = {
      {"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [300 0 0 200 10 20] "
       "/Function << /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /BitsPerSample 8 "
       "/Size [2 2] /DataSource <FF0000 00FF00 0000FF FFFFFF> >> >>",
       "", true},
      {"<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 100 0 300] /Extend [true true] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0.5 0 0.2] /N 1 >> >>",
       "", false},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [100 0 300 100] /Extend [true true] "
       "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>",
       "", false},
      {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [200 200 20 260 200 60] /Extend [true true] "
       "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>",
       "", false},
      {"<< /ShadingType 1 /ColorSpace [/Separation /Spot /DeviceGray {1 exch sub}] /Matrix [300 0 0 200 0 0] "
       "/Function << /FunctionType 2 /Domain [0 1 0 1] /C0 [0] /C1 [1] /N 1 >> >>",
       "", false},
      {"<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [300 0 0 200 0 0] "
       "/Function << /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /BitsPerSample 8 "
       "/Size [2 2] /DataSource <00 FF 80 40> >> >>",
       "{0.5 mul} settransfer", false},
      {"<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [300 0 0 200 0 0] "
       "/Function << /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /BitsPerSample 8 "
       "/Size [2 2] /DataSource <00 FF 80 40> >> >>",
       "30 rotate", false},
  };
  // clang-format on
  for (auto &c : cases) {
    std::vector<std::string> fills = pieces_of(c.shading, c.before, NoBoxes);
    ASSERT_GT(fills.size(), 8u) << c.shading;
    EXPECT_EQ(pieces_of(c.shading, c.before, DeclineBoxes), fills) << c.shading;
    EXPECT_EQ(pieces_of(c.shading, c.before, TakeBoxes), fills) << c.shading;
    EXPECT_EQ(BoxBatches > 0, c.batched) << c.shading;
  }
}

// Axial and radial shadings reach a driver that paints ramps as one ramp
// whose bands are the fills' bands in order and colour, its ends the
// extensions' colours; a declined ramp, and shadings whose colours run
// PostScript, are painted as the same fills.
std::vector<uint32_t> RampColours;
PSRamp_Struct Ramp;
int Ramps, RampAnswer;
int take_ramp(const PSRamp_Struct *r) {
  Ramps++;
  Ramp = *r;
  RampColours.assign(r->colours, r->colours + r->count);
  return RampAnswer;
}

TEST_F(Graphics, AxialAndRadialReachTheDriverAsOneRamp) {
  GC.smoothness = 0.05f;
  // clang-format off
  struct {
    const char *shading, *before;
    bool offered;
  } cases[] = {
      {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 100 300 200] /Extend [true true] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0.5 1] /N 1 >> >>",
       "", true},
      {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [200 200 20 200 200 90] /Extend [true false] "
       "/Domain [0.2 0.9] /Function << /FunctionType 2 /Domain [0 1] /N 2 >> >>",
       "", true},
      {"<< /ShadingType 3 /ColorSpace /DeviceCMYK /Coords [200 200 90 200 200 10] /Extend [false true] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0.5 0 0.2] /N 1 >> >>",
       "10 20 translate", true},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 100 300 200] "
       "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>",
       "{0.5 mul} settransfer", false},
      {"<< /ShadingType 2 /ColorSpace [/Separation /Spot /DeviceGray {1 exch sub}] /Coords [0 0 300 0] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>",
       "", false},
  };
  // clang-format on
  for (auto &c : cases) {
    std::vector<std::string> fills = pieces_of(c.shading, c.before, NoBoxes);
    ASSERT_GT(fills.size(), 4u) << c.shading;
    std::vector<uint32_t> colours;
    for (const std::string &f : fills) colours.push_back((uint32_t)strtoul(f.substr(0, 6).c_str(), nullptr, 16));
    for (int answer : {0, 1}) {
      PSDriver_Struct driver = {};
      driver.name = "PIECES";
      driver.SetColor = piece_colour;
      driver.Fill = piece_fill;
      driver.FillRamp = take_ramp;
      PSDriver_Struct *saved = GC.driver;
      GC.driver = &driver;
      Pieces.clear();
      Ramps = 0;
      RampAnswer = answer;
      EXPECT_EQ(run("gsave " + std::string(c.before)), 0);
      EXPECT_EQ(shfill(c.shading), 0);
      EXPECT_EQ(run("grestore"), 0);
      GC.driver = saved;
      EXPECT_EQ(Ramps, c.offered ? 1 : 0) << c.shading;
      if (!c.offered || answer == 0) {
        EXPECT_EQ(Pieces, fills) << c.shading << " answer " << answer;
        continue;
      }
      EXPECT_TRUE(Pieces.empty()) << c.shading;
      ASSERT_EQ(Ramp.count, 1024);
      // The ramp's runs of one colour, the extensions around them.
      std::vector<uint32_t> runs;
      if (Ramp.extend[0]) runs.push_back(Ramp.before);
      for (int i = 0; i < Ramp.count; i++)
        if (i == 0 || RampColours[i] != RampColours[i - 1]) runs.push_back(RampColours[i]);
      if (Ramp.extend[1]) runs.push_back(Ramp.after);
      std::vector<uint32_t> merged;  // neighbouring fills of one colour as one
      for (uint32_t k : colours)
        if (merged.empty() || merged.back() != k) merged.push_back(k);
      std::vector<uint32_t> ramp_merged;
      for (uint32_t k : runs)
        if (ramp_merged.empty() || ramp_merged.back() != k) ramp_merged.push_back(k);
      EXPECT_EQ(ramp_merged, merged) << c.shading;
    }
  }
}

TEST_F(Graphics, FillsPerShfillAreCapped) {
  CountingDriver d;
  GC.smoothness = 0;
  // One triangle whose corners all differ would split into 4^10 pieces.
  int32_t saved = PSS_MaxFills;
  PSS_MaxFills = 5000;
  ASSERT_EQ(shfill("<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 0  0 100 0 0.5  0 0 100 1] >>"),
            0);
  PSS_MaxFills = saved;
  EXPECT_EQ(Fills, 5000);
  EXPECT_TRUE(genv::posted("the shading is cut after fills"));
}

// A page past its time limit stops inside a shading, long before the fill
// budget; the page's next object then raises timeout.
TEST_F(Graphics, ShadingsStopWithTheDocumentsClock) {
  CountingDriver d;
  GC.smoothness = 0;
  const int32_t limit = PS_DocumentTimeLimit;
  PS_DocumentTimeLimit = 1;
  ASSERT_EQ(PS_BeginDocument(), 0);
  PS_EnterRestricted();
  PS_Bracket_Struct page;
  ASSERT_EQ(PS_BeginPage(&page), 0);
  uint32_t before = PS_DocumentTimeOuts;
  int code = run("<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 0  0 100 0 0.5  0 0 100 1] >> "
                 "shfill 1 pop");
  std::string report = genv::printed();
  PS_EndBracket(&page);
  PS_LeaveRestricted();
  PS_EndDocument();
  PS_DocumentTimeLimit = limit;
  EXPECT_GT(Fills, 0);
  EXPECT_LT(Fills, PSS_MaxFills / 2);
  EXPECT_FALSE(genv::posted("the shading is cut after fills"));
  EXPECT_NE(code, 0);
  EXPECT_EQ(PS_DocumentTimeOuts, before + 1);
  EXPECT_NE(report.find("/timeout"), std::string::npos) << report;
}

// Past the fill budget nothing more is split, built or read: a lattice at
// smoothness 0 from a file stops after its first triangle, and the bytes of
// the vertices it never reached are counted as left over.
TEST_F(Graphics, MeshesStopAtTheFillBudget) {
  GC.smoothness = 0;
  int32_t saved = PSS_MaxFills;
  PSS_MaxFills = 10;
  // Two vertices a row, three rows; x, y and grey a byte each.
  ASSERT_EQ(shfill("<< /ShadingType 5 /ColorSpace /DeviceGray /VerticesPerRow 2 /BitsPerCoordinate 8 "
                   "/BitsPerComponent 8 /Decode [0 255 0 255 0 1] /DataSource "
                   "(000000 640080 0064FF 6464 00 00C800 64C8FF) /ASCIIHexDecode filter >>"),
            0);
  PSS_MaxFills = saved;
  EXPECT_EQ(count(log(), "Fill "), 10);
  EXPECT_TRUE(genv::posted("skipped trailing bytes: 9"));
  EXPECT_EQ(genv::count_posted("the shading is cut after fills"), 1);
}

struct MeshCase {
  const char *text;
  int fills;
  const char *expect;  // in the log, or empty
};

TEST_F(Graphics, MeshesAsTables) {
  const MeshCase cases[] = {
      // Flag 8, x and y 16, grey 8: 6 bytes a vertex.
      {"<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerFlag 8 /BitsPerCoordinate 16 /BitsPerComponent 8 "
       "/Decode [0 65535 0 65535 0 1] /DataSource <00 0000 0000 80  00 0064 0000 80  00 0000 0064 80> >>",
       1, "SetColor 808080"},
      // Flag 2, x and y 8, grey 4: 22 bits a vertex, the next starting
      // inside the same byte.
      {"<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerFlag 2 /BitsPerCoordinate 8 /BitsPerComponent 4 "
       "/Decode [0 255 0 255 0 1] /DataSource <00 00 3C 64 00 F0 01 93 C0> >>",
       1, "SetColor ffffff"},
      // The fourth vertex with flag 1 and 2: (V1 V2 V3), (V0 V2 V3).
      {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 0.5 0 10 0 0.5 0 0 10 0.5 1 20 20 0.5] >>", 2,
       ""},
      {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 0.5 0 10 0 0.5 0 0 10 0.5 2 20 20 0.5] >>", 2,
       ""},
      // Flag 3 ends the mesh; a vertex cut short is not painted.
      {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 0.5 0 10 0 0.5 3 0 10 0.5] >>", 0, ""},
      {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 0.5 0 10 0 0.5 0 0 10] >>", 0, ""},
      // Arrays are plain numbers: no Decode.
      {"<< /ShadingType 4 /ColorSpace /DeviceGray /Decode [0 1 0 1 0 0.1] "
       "/DataSource [0 0 0 1 0 10 0 1 0 0 10 1] >>",
       1, "SetColor ffffff"},
      // Two rows of two: two triangles.
      {"<< /ShadingType 5 /ColorSpace /DeviceGray /VerticesPerRow 2 "
       "/DataSource [0 0 0.5 10 0 0.5 0 10 0.5 10 10 0.5] >>",
       2, ""},
      // One Coons patch, corners red, green, blue, white: its mean.
      {"<< /ShadingType 6 /ColorSpace /DeviceRGB /DataSource [0 0 0 10 0 20 0 30 0 30 10 30 20 30 30 20 30 "
       "10 30 0 30 0 20 0 10 1 0 0 0 1 0 0 0 1 1 1 1] >>",
       1, "SetColor 808080"},
      // A patch cut short is not painted; a first patch needs flag 0.
      {"<< /ShadingType 6 /ColorSpace /DeviceRGB /DataSource [0 0 0 10 0 20 0 30 0 30 10 30 20 30 30 20 30 "
       "10 30 0 30 0 20 0 10 1 0 0 0 1 0 0 0 1] >>",
       0, ""},
      {"<< /ShadingType 6 /ColorSpace /DeviceRGB /DataSource [1 0 0 10 0 20 0 30 0 30 10 30 20 30 30 20 30 "
       "10 30 0 30 0 20 0 10 1 0 0 0 1 0 0 0 1 1 1 1] >>",
       0, ""},
      // Tensor patches read four more points and paint like Coons ones.
      {"<< /ShadingType 7 /ColorSpace /DeviceGray /DataSource [0 0 0 10 0 20 0 30 0 30 10 30 20 30 30 20 30 "
       "10 30 0 30 0 20 0 10 9 9 9 9 9 9 9 9 0 0 1 1] >>",
       1, "SetColor 808080"},
  };
  GC.smoothness = 1;
  for (const MeshCase &c : cases) {
    Recorder_Clear();
    ASSERT_EQ(shfill(c.text), 0) << c.text;
    std::string l = log();
    EXPECT_EQ(count(l, "Fill "), c.fills) << c.text << "\n"
                                          << l;
    if (*c.expect) {
      EXPECT_NE(l.find(c.expect), std::string::npos) << c.text << "\n"
                                                     << l;
    }
  }
}

TEST_F(Graphics, MeshFromAFileCountsTrailingBytes) {
  GC.smoothness = 1;
  // A patch mesh from a file whose second flag byte holds 9: the bytes
  // after that flag are counted.
  std::string patch = "00";
  for (int i = 0; i < 24; i++) patch += "10";
  patch += "00000000";
  ASSERT_EQ(shfill("<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerFlag 8 /BitsPerCoordinate 8 "
                   "/BitsPerComponent 8 /Decode [0 255 0 255 0 1] /DataSource (" +
                   patch + "09AABBCC) /ASCIIHexDecode filter >>"),
            0);
  EXPECT_EQ(count(log(), "Fill "), 1);
  EXPECT_TRUE(genv::posted("skipped trailing bytes: 3"));
}

}  // namespace
