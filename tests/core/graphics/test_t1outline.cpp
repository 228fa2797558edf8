// Type 1 outlines against FreeType's unscaled outlines of the same glyphs,
// and the interpreter's handling of faulty charstrings.
#include <unistd.h>

#include "outline_env.h"

namespace {

using genv::Graphics;

// Real fonts are walked glyph by glyph with FreeType as the reference, and tiny fonts written as
// PostScript text drive the tables of expected results. small_font runs such a text and hands back
// the dictionary F, and draw puts one glyph of it into the path at the origin. The outcome is then
// read from shared state: GC.path, GC.current_point and the list of posted messages. Hence
// messages are cleared after a font is built and before it is drawn.
const char *const kUrw = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
const char *const kCm = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb";

// Every glyph of the font equal to FreeType's outline point for point.
void every_glyph(const char *path) {
  // GTEST_SKIP and the ASSERT macros return from the function they stand in, so this helper has to
  // stay void.
  if (access(path, R_OK) != 0) GTEST_SKIP() << path << " is not installed";
  // The .t1 form loads as it stands: its eexec part is binary.
  std::string load = path;
  PS_Dict_Struct *font = oenv::load_font(load);
  // The lambda runs on failure alone and joins the posted messages, which show why the font did
  // not load.
  ASSERT_NE(font, nullptr) << [] { std::string s; for (auto &m : genv::messages()) s += m + "\n"; return s; }();
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, path, 0, &face), 0);
  int checked = 0;
  for (FT_Long g = 0; g < face->num_glyphs; g++) {
    char name[64];
    ASSERT_EQ(FT_Get_Glyph_Name(face, (FT_UInt)g, name, sizeof name), 0);
    // FT_LOAD_NO_SCALE keeps outline and metrics in unhinted font units, so the comparisons below
    // need no allowance for rounding.
    ASSERT_EQ(FT_Load_Glyph(face, (FT_UInt)g, FT_LOAD_NO_SCALE), 0) << name;
    oenv::Contours ours;
    double advance;
    ASSERT_EQ(oenv::glyph(font, name, &ours, &advance), 0) << name;
    EXPECT_EQ(oenv::compare(ours, oenv::ft_contours(face->glyph->outline), 0), "") << name;
    EXPECT_EQ(advance, (double)face->glyph->metrics.horiAdvance) << name;
    checked++;
  }
  // Keeps a font with hardly any glyphs from passing after a nearly empty loop.
  EXPECT_GT(checked, 100);
  // The face goes first, because FT_Done_FreeType also destroys the faces still open in its
  // library.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST_F(Graphics, UrwGlyphsEqualFreeType) { every_glyph(kUrw); }

TEST_F(Graphics, ComputerModernGlyphsEqualFreeType) { every_glyph(kCm); }

}  // namespace

namespace {

using oenv::charstring;

// A font of plain charstrings (lenIV -1) with the glyph g and the extras
// given as PostScript; its dictionary.
PS_Dict_Struct *small_font(const std::string &g, const std::string &extra = "",
                           const std::string &subrs = "") {
  // Code 1 is /a and code 2 is /g. The advances of 300 for /a and 7 for /.notdef tell in a sum
  // which glyphs were drawn. The extra text runs last with F's dictionary still open, so it can
  // replace or undef the keys set before it.
  std::string program =
      "/F 12 dict dup begin /FontType 1 def /FontMatrix [1 0 0 1 0 0] def "
      "/Encoding [/.notdef /a /g] def "
      "/Private 4 dict dup begin /lenIV -1 def /Subrs [" +
      subrs + "] def end def "
              "/CharStrings 4 dict dup begin /g " +
      charstring(g) + " def /a " +
      charstring("0 300 hsbw 0 100 rlineto endchar") + " def /.notdef " +
      charstring("0 7 hsbw endchar") + " def end def " + extra + " end def";
  if (genv::run(program) != 0) return nullptr;
  // F is bound anew by the next call, so a test that loads F by name gets the latest font.
  return PS_dictvalue(PS_userdict, PS_LookUp_Name("F", 0))->value.d;
}

// Draws g at the origin; the path's operations.
std::string draw(PS_Dict_Struct *font, const char *glyph = "g") {
  oenv::origin();
  const PS_Matrix unit = {1, 0, 0, 1, 0, 0};
  // The result is 0 for faulty charstrings too: their faults show as posted messages and a
  // shortened path, not as an error code.
  EXPECT_EQ(PS_charpath(font, &unit, nullptr, PS_LookUp_Name(glyph, 0)), 0);
  return genv::path_ops();
}

TEST_F(Graphics, CharstringCommandTables) {
  std::string flex5 = "0 1 callothersubr", flex7 = flex5, flex20 = flex5;
  // Othersubr 1 starts a flex and othersubr 2 records the point reached by the rmoveto before it.
  // Seven points are a proper flex: a reference point and six points for two curves, "223223".
  // Five points fall back to four lines, and twenty to six.
  for (int i = 0; i < 5; i++) flex5 += " 10 5 rmoveto 0 2 callothersubr";
  for (int i = 0; i < 7; i++) flex7 += " 10 5 rmoveto 0 2 callothersubr";
  for (int i = 0; i < 20; i++) flex20 += " 10 5 rmoveto 0 2 callothersubr";
  const std::string end_flex = " 50 0 0 3 0 callothersubr pop pop setcurrentpoint endchar";
  std::string many = "0 100 hsbw";
  for (int i = 0; i < 130; i++) many += " 1";
  // clang-format off
  struct Case {
    std::string g;
    // One digit for an operation: 0 move, 1 line, 4 close, and 2, 2, 3 for the points of a curve.
    // The last 0 is the move to the advance, so a glyph without an outline gives "0".
    const char *ops;
    // The width from hsbw, kept when a later command fails; 0 when the charstring fails before any
    // hsbw.
    double advance;
    const char *message;  // posted, or empty
  } cases[] = {
      // closepath keeps the point it closed from
      {"0 100 hsbw 10 20 rlineto closepath 5 5 rlineto endchar", "01410", 100, ""},
      {"127 10 div 1001 10 div hsbw 0 10 rlineto endchar", "010", 100.1, ""},
      {"0 100 hsbw rlineto 10 rlineto endchar", "0", 100, "too few operands for CS code: 5"},
      {"rrcurveto", "0", 0, "too few operands for CS code: 8"},
      {"div", "0", 0, "too few operands for CS code: 12"},
      {many + " endchar", "0", 100, "operand stack full"},
      {"0 100 hsbw 0 callsubr endchar", "0", 100, "subroutines nest too deep"},
      {"0 100 hsbw 5 callsubr endchar", "0", 100, "Illegal call of unexistant subroutine: 5"},
      {"0 100 hsbw 1 2 5 3 callothersubr endchar", "0", 100, "argument count beyond the stack"},
      {"0 100 hsbw 0 4 callothersubr endchar", "0", 100, "Illegal call of unexistant othersubr: 4"},
      {"0 100 hsbw " + flex7 + end_flex, "02232230", 100, ""},
      {"0 100 hsbw " + flex5 + end_flex, "011110", 100, "Inconsistent Flex, Use straight line"},
      {"0 100 hsbw " + flex20 + end_flex, "01111110", 100, "Inconsistent Flex, Use straight line"},
      {"0 100 hsbw 0 0 0 300 65 seac endchar", "0", 100, ""},
      {"0 500 hsbw 0 50 0 97 97 seac endchar", "01010", 500, ""},
      {"0 100 hsbw bad 1 badesc endchar", "0", 100, "unknown CS ESC code: 99"},
      {"0 100 hsbw bad endchar", "0", 100, "unknown CS code: 2"},
  };
  // clang-format on
  for (const Case &c : cases) {
    // Subroutine 0 calls itself, which drives the nesting case, and as the sole entry it leaves
    // index 5 without a subroutine.
    PS_Dict_Struct *font = small_font(c.g, "", charstring("0 callsubr return"));
    ASSERT_NE(font, nullptr) << c.g;
    genv::messages().clear();
    EXPECT_EQ(draw(font), c.ops) << c.g;
    // The tolerance is for 100.1, which has no exact binary form.
    EXPECT_NEAR(GC.current_point[0], c.advance, 1e-4) << c.g;
    if (*c.message) {
      EXPECT_GE(genv::count_posted(c.message), 1) << c.g;
    }
    if (!*c.message) {
      // Indexing the first message is sound here, since the streamed text is evaluated only when
      // the list is not empty.
      EXPECT_TRUE(genv::messages().empty()) << c.g << ": " << genv::messages()[0];
    }
  }
}

TEST_F(Graphics, CharstringPointsOfTheTables) {
  // The start at 12 plus 10 gives 22, and the line after the close adds 5 for 27; in y, 20 plus 5
  // gives 25.
  PS_Dict_Struct *font = small_font("127 10 div 1001 10 div hsbw 10 20 rlineto closepath 5 5 rlineto endchar");
  draw(font);
  EXPECT_EQ(GC.path[0].x, 12);  // sbx 12.7 moves by 12
  EXPECT_EQ(GC.path[3].x, 27);  // from the point before the close
  EXPECT_EQ(GC.path[3].y, 25);
  // seac: the base at the origin, the accent at adx - asb.
  font = small_font("0 500 hsbw 10 60 0 97 97 seac endchar");
  ASSERT_EQ(draw(font), "01010");
  EXPECT_EQ(GC.path[1].x, 0);
  EXPECT_EQ(GC.path[1].y, 100);
  // The accent starts at 60 - 10 = 50.
  EXPECT_EQ(GC.path[2].x, 50);
  EXPECT_EQ(GC.path[3].x, 50);
}

TEST_F(Graphics, MetricsReplaceTheWidth) {
  struct Case {
    const char *metrics;
    // A number replaces the hsbw width, and an array supplies its second element, so [20 480]
    // gives 480. A string is refused with a warning and leaves the width at 100.
    double advance;
    bool warned;
  } cases[] = {{"500", 500, false}, {"[20 480]", 480, false}, {"(x)", 100, true}, {"2.5", 2.5, false}};
  for (const Case &c : cases) {
    PS_Dict_Struct *font =
        small_font("0 100 hsbw endchar", std::string("/Metrics 1 dict dup /g ") + c.metrics + " put def");
    genv::messages().clear();
    draw(font);
    EXPECT_EQ(GC.current_point[0], c.advance) << c.metrics;
    EXPECT_EQ(genv::posted("WARNING: Strange type of Metrics entry"), c.warned) << c.metrics;
  }
}

TEST_F(Graphics, FontsThatCannotBeDrawn) {
  // clang-format off
  struct Case {
    const char *change, *message;
  } cases[] = {
      {"/FontType 3 def", "Invalid Font Type3"},
      {"/FontType 1.0 def", "Invalid type of FontType key"},
      {"currentdict /FontType undef", "Missed FontType key"},
      {"currentdict /CharStrings undef", "No CharStrings"},
      {"currentdict /Encoding undef", "No Encoding"},
      {"currentdict /Private undef", "No Private"},
      {"currentdict /FontMatrix undef", "No FontMatrix"},
      {"/FontMatrix 5 def", "Invalid FontMatrix"},
  };
  // clang-format on
  for (const Case &c : cases) {
    PS_Dict_Struct *font = small_font("0 100 hsbw 0 10 rlineto endchar", c.change);
    genv::messages().clear();
    oenv::origin();
    // The glyph is asked for by code 2 and with a null matrix, so that the font's own Encoding and
    // FontMatrix matter.
    EXPECT_EQ(PS_charpath(font, nullptr, (const uint8_t *)"\002", 1), invalidfont) << c.change;
    EXPECT_TRUE(genv::posted(std::string("charpath WARNING: Inconsistent font: ") + c.message))
        << c.change;
    // A refused font must leave the path empty, without even the move to an advance.
    EXPECT_EQ(GC.path_count, 0) << c.change;
  }
}

// Codes through the Encoding: a name CharStrings lacks is skipped, codes
// past a short Encoding are .notdef; the glyph name form draws one glyph.
TEST_F(Graphics, CodesThroughTheEncoding) {
  PS_Dict_Struct *font = small_font("0 100 hsbw 0 10 rlineto endchar", "/Encoding [/.notdef /a /g /zz] def");
  oenv::origin();
  const PS_Matrix unit = {1, 0, 0, 1, 0, 0};
  // The length is passed explicitly: codes 1, 3, 2 and 255 select /a, /zz, /g and the code past
  // the four entries.
  ASSERT_EQ(PS_charpath(font, &unit, (const uint8_t *)"\001\003\002\377", 4), 0);
  EXPECT_EQ(GC.current_point[0], 300 + 100 + 7);  // zz skipped, 255 is .notdef
  EXPECT_EQ(draw(font, "zz"), "");                // nothing, no error
}

// The charpath operator with the current font.
TEST_F(Graphics, CharpathOperator) {
  ASSERT_NE(small_font("0 100 hsbw 0 10 rlineto endchar"), nullptr);
  // At a scale of 0.01 the advances 100 and 300 add 4 to the starting x of 10. The doubled
  // backslashes leave the octal escapes to the PostScript scanner.
  ASSERT_EQ(genv::run("/F load /FontMatrix [0.01 0 0 0.01 0 0] put /Ftest /F load systemdict /definefont get exec setfont "
                      "newpath 10 10 moveto (\\002\\001) true charpath currentpoint"),
            0);
  std::vector<double> point = genv::numbers();
  ASSERT_EQ(point.size(), 2u);
  EXPECT_NEAR(point[0], 14, 1e-3);  // advances of 300 and 100 at 1/100
  EXPECT_NEAR(point[1], 10, 1e-3);
  // A move and a line for both glyphs, then the closing move; the program's own moveto adds no
  // further 0.
  EXPECT_EQ(genv::path_ops(), "01010");
  // newpath drops the current point, so charpath has no place to start from.
  ASSERT_EQ(genv::run("clear newpath (a) false charpath"), nocurrentpoint);
}

}  // namespace
