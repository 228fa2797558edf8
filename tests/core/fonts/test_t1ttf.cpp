// Type 1 glyphs as quadratic outlines: the points, stems and zones of
// crafted glyphs, the bounds of broken charstrings, and real URW and CM
// glyphs drawn against FreeType's rendering of the source font.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "font_env.h"
#include "font_test_util.h"
#include "t1ttf.h"

namespace {

using fenv::messages;

// Conversion writes into globals: the outline goes to T1TTF, the stems to HHint and VHint and the
// control values to CVT. Tests read them straight after a conversion, before the next one replaces
// them.
class T1TTF_ : public ::testing::Test {
 protected:
  // Clears the settings that single tests change, such as Skewing and Zones, so the order of tests
  // doesn't matter. With CVTLen at 0, control values are numbered from 0 again.
  void SetUp() override {
    wenv::start();
    T1TTF.Skewing = 0;
    T1TTF.Zones = 0;
    T1TTF.BlueFuzz = 0;
    CVTLen = 0;
  }
};

int posted(const std::string &text) { return genv::count_posted(text); }

// Converts the named glyph of the font.
int32_t convert(PS_Dict_Struct *font, const std::string &name) {
  // Returns the glyph's width, or -1 when the font can't be selected or has no charstring of that
  // name. The outline isn't returned; it stays in T1TTF for points().
  if (T1CS_SetFont(font)) return -1;
  PSOBJ_Struct *cs = PS_dictvalue(T1CS.CharStrings, PS_LookUp_Name(name.c_str(), 0));
  if (!cs || PS_TYPE(*cs) != PST_STRING) return -1;
  // Must come before the charstring runs, or the points of the glyph converted before would still
  // be in the path.
  T1TTF_ClearGlyph();
  return Process_CharString(cs->value.s, cs->length);
}

int32_t glyph(const std::string &text, const std::vector<std::string> &subrs = {},
              const std::string &priv = "", const std::string &extra = "") {
  // Builds a font whose one listed glyph is `text` under the name "g". Callers that ignore the
  // width notice a failed build only through the outline or messages they check next.
  PS_Dict_Struct *font = fenv::crafted(subrs, {{"g", text}}, extra, priv);
  if (!font) return -1;
  // Drops what building the font posted, so posted() counts only messages of the conversion.
  messages().clear();
  return convert(font, "g");
}

// Points as "flag:x,y" separated by blanks, contours ending with "|".
std::string points() {
  std::string s;
  int c = 0;
  for (int32_t i = 0; i < T1TTF.PathLen; i++) {
    const TTFPoint &p = T1TTF.Path[i];
    s += (s.empty() || s.back() == '|' ? "" : " ") + std::to_string(p.on) + ":" +
         std::to_string(p.x) + "," + std::to_string(p.y);
    // EndPoints holds the index of a contour's last point, inclusive, so the bar follows that
    // point. Points after the last recorded end are listed without a bar, which makes an unclosed
    // contour show up in a comparison.
    if (c < T1TTF.SubPathes && T1TTF.EndPoints[c] == i) {
      s += "|";
      c++;
    }
  }
  return s;
}

TEST_F(T1TTF_, OutlinesOfCommands) {
  // clang-format off
  struct {
    // In the expected points flag 1 starts a contour, 2 ends a line or curve and 0 is a control
    // point off the curve. A cubic becomes two quadratics, each control lying 3/4 of the way from
    // an end point to its cubic control. For 0,0 0,100 100,200 200,200 that gives 0,75 and
    // 125,200; their midpoint 62.5,137.5 is implied and lies on the cubic.
    const char *text, *points;
    int32_t width;
  } rows[] = {
      {"0 500 hsbw 100 0 rmoveto 0 600 rlineto 300 0 rlineto 0 -600 rlineto closepath endchar",
       "1:100,0 2:100,600 2:400,600 2:400,0|", 500},
      {"0 300 hsbw 0 0 rmoveto 0 100 100 100 100 0 rrcurveto endchar", "1:0,0 0:0,75 0:125,200 2:200,200|",
       300},
      // Side bearing on the first move only; two contours; h/v forms.
      {"50 400 hsbw 0 0 rmoveto 10 hlineto 10 vlineto closepath 100 hmoveto 20 vlineto endchar",
       "1:50,0 2:60,0 2:60,10|1:160,10 2:160,30|", 400},
      {"0 400 hsbw 0 vmoveto 0 40 40 40 vhcurveto 40 0 40 40 hvcurveto endchar",
       "1:0,0 0:0,0 0:50,40 2:80,40 0:110,40 0:120,90 2:120,120|", 400},
      // A contour that repeats its first point keeps both.
      {"0 400 hsbw 0 0 rmoveto 10 0 rlineto -10 0 rlineto closepath endchar",
       "1:0,0 2:10,0 2:0,0|", 400},
      // sbw moves the start up by its second operand.
      {"20 30 600 0 sbw 0 0 rmoveto 10 10 rlineto endchar", "1:20,30 2:30,40|", 600},
      // Halves round away from zero.
      {"0 400 hsbw 1 2 div 0 rmoveto 5 2 div -5 2 div rlineto endchar", "1:1,0 2:3,-3|", 400},
  };
  // clang-format on
  for (const auto &r : rows) {
    EXPECT_EQ(glyph(r.text), r.width) << r.text;
    // Rounding applies to the exact running position, not step by step. In the row with halves x
    // goes from 0.5 to 0.5 + 2.5 = 3, whereas adding 2.5 to the rounded 1 would end at 4.
    EXPECT_EQ(points(), r.points) << r.text;
  }
}

TEST_F(T1TTF_, StemsAndZones) {
  // Gives two zones, -15 to 0 and 450 to 460. The stem 420 30 has its upper edge in the second, so
  // it is expected as position 450 with width -30, measured down from the aligned edge.
  for (int i = 0; i < 2; i++) T1TTF.Zone[i] = {i ? 460 : 0, i ? 450 : -15, i};
  T1TTF.Zones = 2;
  T1TTF.BlueFuzz = 1;
  glyph("0 30 hstem 420 30 hstem 200 20 hstem 10 40 vstem 0 500 hsbw 10 0 rmoveto 0 30 rlineto "
        "0 391 rlineto 0 2 rlineto 0 27 rlineto 0 -248 rlineto 40 0 rlineto endchar");
  ASSERT_EQ(T1TTF.HHints, 3);
  struct {
    // The control value lookups run after the conversion, so they find the entries it made. The
    // stem at 200 touches no zone and has -1, meaning no control value.
    int32_t pos, width, cvt;
  } stems[] = {{0, 30, LookUpCvt(0)}, {450, -30, LookUpCvt(450)}, {200, 20, -1}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(HHint[i].pos, stems[i].pos) << i;
    EXPECT_EQ(HHint[i].width, stems[i].width) << i;
    EXPECT_EQ(HHint[i].cvt, stems[i].cvt) << i;
  }
  EXPECT_EQ(VHint[0].pos, 10);
  // An edge 1 unit off still counts, 2 or 3 units off do not.
  // clang-format off
  struct {
    // A reference is the stem's index for the edge at its position and the index plus 512 for the
    // opposite edge; -1 is no stem. So y 421 gives 513: stem 1 starts at 450 and its other edge is
    // 420.
    int32_t y, href, vref;
  } refs[] = {{0, 0, 0}, {30, 512, 0}, {421, 513, 0}, {423, -1, 0},
              {450, 1, 0}, {202, -1, 0}, {202, -1, 512}};
  // clang-format on
  ASSERT_EQ(T1TTF.PathLen, 7);
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(T1TTF.Path[i].y, refs[i].y) << i;
    EXPECT_EQ(T1TTF.Path[i].href, refs[i].href) << i;
    EXPECT_EQ(T1TTF.Path[i].vref, refs[i].vref) << i;
  }
}

TEST_F(T1TTF_, HintReplacementAndSkew) {
  // The stem 100 20 is declared twice, with hint replacement between. The zero-length line adds a
  // second point at 0,100, which would match either copy, so its reference tells which stems were
  // searched.
  glyph("0 500 hsbw 100 20 hstem 0 0 rmoveto 0 100 rlineto 1 3 callsubr 100 20 hstem 0 0 rlineto endchar",
        {"return", "return", "return", "1 3 callothersubr pop callsubr return"});
  ASSERT_EQ(T1TTF.PathLen, 3);
  EXPECT_EQ(T1TTF.Path[1].href, 0);
  EXPECT_EQ(T1TTF.Path[2].href, 1);  // only stems after the replacement
  T1TTF.Skewing = 0.2f;
  glyph("0 500 hsbw 10 20 vstem 100 500 rmoveto endchar");
  // Skewing moves x by the factor times y and leaves y alone: 100 + 0.2 * 500 = 200.
  EXPECT_EQ(points(), "1:200,500|");
  EXPECT_EQ(T1TTF.Path[0].vref, -1);
}

// The usual flex subroutines: 1 opens a flex, 2 follows each move inside it, and 0 closes it with
// the flex height and the end point, which returns through two pops to setcurrentpoint.
const std::vector<std::string> kFlexSubrs = {"3 0 callothersubr pop pop setcurrentpoint return",
                                             "0 1 callothersubr return", "0 2 callothersubr return",
                                             "return"};

TEST_F(T1TTF_, FlexIsOneSegment) {
  // The moves add up to x 30 - 20 + 10 + 10 + 10 + 10 = 50 and y 5 - 5 = 0. While a flex is open
  // they must add no points or contours, so one line to 50,0 remains.
  std::string flex = "0 500 hsbw 0 0 rmoveto 1 callsubr 30 5 rmoveto 2 callsubr -20 0 rmoveto 2 callsubr "
                     "10 0 rmoveto 2 callsubr 10 0 rmoveto 2 callsubr 10 0 rmoveto 2 callsubr "
                     "10 -5 rmoveto 2 callsubr 50 END 0 callsubr endchar";
  glyph(flex.replace(flex.find("END"), 3, "50 0"), kFlexSubrs);
  EXPECT_EQ(points(), "1:0,0 2:50,0|");
  EXPECT_EQ(messages().size(), 0u);
  // The first replace changed `flex` itself, so this one looks for the operands put in there. The
  // end point 51,7 then disagrees with the 50,0 reached by the moves.
  glyph(flex.replace(flex.find("50 0"), 4, "51 7"), kFlexSubrs);
  EXPECT_EQ(posted("Non-matched `setcurrentpoint'"), 1);
}

TEST_F(T1TTF_, BrokenCharstringsAreReportedAndBounded) {
  // clang-format off
  struct {
    const char *text, *message;
    // A count of -1 asks for at least one message. It serves the glyph D, code 68, which names
    // itself as both base and accent, so the nesting limit may be met on more than one branch.
    int count;
  } rows[] = {
      {"0 500 hsbw 9 callsubr endchar", "Illegal call of unexistant subroutine: 9", 1},
      {"0 500 hsbw 4 5 6 7 callothersubr endchar", "Illegal call of unexistant othersubr: 7", 1},
      {"0 500 hsbw 0 callsubr endchar", "charstrings nest too deep", 1},
      {"0 500 hsbw 10 rlineto endchar", "underflow at rlineto", 1},
      {"0 500 hsbw 1 callothersubr endchar", "underflow at callothersubr", 1},
      {"0 500 hsbw 0 0 rmoveto pop endchar", "Empty stack after OtherSubr", 1},
      {"0 500 hsbw 0 2 setcurrentpoint endchar", "Non-matched", 1},
      {"0 500 hsbw bad endchar", "unknown CS code: 2", 1},
      {"0 500 hsbw badesc endchar", "unknown CS ESC code: 99", 1},
      {"0 500 hsbw 1 2 3 128 65 seac endchar", "No character 128 in Standard encoding", 1},
      {"0 500 hsbw 1 2 3 65 66 seac endchar", "No seac refered character A in font", 1},
      {"0 500 hsbw 1 2 3 68 68 seac endchar", "charstrings nest too deep", -1},
  };
  // clang-format on
  for (const auto &r : rows) {
    // Subroutine 0 calls itself to reach the nesting limit; it is the only one, so 9 doesn't
    // exist.
    PS_Dict_Struct *font = fenv::crafted({"0 callsubr return"},
                                         {{"g", r.text}, {"D", "0 400 hsbw 1 2 3 68 68 seac endchar"}});
    ASSERT_NE(font, nullptr);
    messages().clear();
    convert(font, "g");
    if (r.count < 0) EXPECT_GE(posted(r.message), 1) << r.text;
    else EXPECT_EQ(posted(r.message), r.count) << r.text;
  }
  // An unknown othersubr leaves its operands for the next command.
  glyph("0 500 hsbw 0 0 rmoveto 30 40 4 7 callothersubr rlineto endchar");
  // The end point 4,7 shows that the operand count and the othersubr number stay on the stack too,
  // and that rlineto takes its operands from the top.
  EXPECT_EQ(points(), "1:0,0 2:4,7|");
  // 200 numbers: the stack holds 128 and the charstring ends.
  std::string many = "0 500 hsbw";
  for (int i = 0; i < 200; i++) many += " 1";
  glyph(many + " 0 0 rmoveto endchar");
  EXPECT_EQ(posted("operand stack overflow"), 1);
  // Points stop at 2046 with the message, and the glyph stays in bounds.
  std::string big = "0 500 hsbw 0 0 rmoveto";
  // Together with the start these lines ask for 2101 points, well past the limit, yet the message
  // must come only once.
  for (int i = 0; i < 2100; i++) big += " 1 1 rlineto";
  glyph(big + " endchar");
  EXPECT_EQ(posted("Too many path points, truncate them"), 1);
  EXPECT_LE(T1TTF.PathLen, 2046);
  EXPECT_GE(T1TTF.PathLen, 2044);
}

TEST_F(T1TTF_, SeacPlacesTheAccent) {
  PS_Dict_Struct *font = fenv::crafted(
      {}, {{"A", "10 600 hsbw 0 0 rmoveto 100 0 rlineto endchar"},
           {"grave", "30 300 hsbw 0 500 rmoveto 50 50 rlineto endchar"},
           {"Agrave", "10 600 hsbw 30 200 100 65 193 seac"}});
  ASSERT_NE(font, nullptr);
  // The width is that of the composite. The accent's own hsbw, with 300, must not replace it.
  EXPECT_EQ(convert(font, "Agrave"), 600);
  // Accent origin: adx - asb + lsb = 200 - 30 + 10; its own hsbw adds 30.
  EXPECT_EQ(points(), "1:10,0 2:110,0|1:210,600 2:260,650|");
}

// Real glyphs against FreeType's rendering of the source font (hinting
// off), both drawn at the size (raster_difference). A flex drawn as its
// chord is a few font units off, under half a pixel even at 60 px.
void compare_font(const std::string &path, const std::vector<std::string> &names) {
  // The skip leaves only this function, so a test should do nothing after calling it. The function
  // returns void because ASSERT and GTEST_SKIP need that.
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << path << " is not installed";
  std::string load = path;
  if (path.compare(path.size() - 3, 3, ".t1") == 0) {
    load = "font.pfa";
    // Only the converter under test reads the PFA; FreeType opens the original path below.
    CommandResult r = fenv::cffcheck("pfa " + shell_quote(path) + " " + load);
    if (r.status != 0) GTEST_SKIP() << "no PFA conversion: " << r.out;
  }
  PS_Dict_Struct *font = oenv::load_font(load);
  ASSERT_NE(font, nullptr);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  for (int px : {12, 24, 60}) {
    FT_Set_Pixel_Sizes(face, 0, px);
    for (const std::string &name : names) {
      FT_UInt index = FT_Get_Name_Index(face, name.c_str());
      ASSERT_NE(index, 0u) << name;
      ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      Raster ref = draw_outline(lib, &face->glyph->outline, px);
      int32_t width = convert(font, name);
      ASSERT_GE(width, 0) << name;
      // FreeType gives the advance in 1/64 pixel, scaled back here to 1000 units per em. At 12 px
      // one such step is 1000 / 768, about 1.3 units, hence the tolerance of 2.
      EXPECT_NEAR(width, (int)face->glyph->metrics.horiAdvance * 1000 / (px * 64), 2) << name;
      std::vector<FT_Vector> pts(T1TTF.PathLen);
      std::vector<char> tags(T1TTF.PathLen);
      std::vector<short> ends(T1TTF.EndPoints, T1TTF.EndPoints + T1TTF.SubPathes);
      for (int32_t i = 0; i < T1TTF.PathLen; i++) {
        pts[i].x = (FT_Pos)T1TTF.Path[i].x * px * 64 / 1000;
        pts[i].y = (FT_Pos)T1TTF.Path[i].y * px * 64 / 1000;
        // Flags 1 and 2 are both on the curve. Between two conic points in a row FreeType puts the
        // implied midpoint, as the converter expects.
        tags[i] = T1TTF.Path[i].on ? FT_CURVE_TAG_ON : FT_CURVE_TAG_CONIC;
      }
      FT_Outline ours{};
      ours.n_points = (short)T1TTF.PathLen;
      ours.n_contours = (short)T1TTF.SubPathes;
      ours.points = pts.data();
      ours.tags = tags.data();
      ours.contours = ends.data();
      // With the even-odd rule the direction of the contours has no effect on the fill.
      ours.flags = FT_OUTLINE_EVEN_ODD_FILL;
      Raster got = draw_outline(lib, &ours, px);
      EXPECT_LE(raster_difference(got, ref), raster_tolerance(ref)) << name << " at " << px << " px";
    }
  }
  // Messages aren't cleared between glyphs here, so this covers the conversions at each size.
  for (const std::string &m : messages()) EXPECT_EQ(m.find("ERROR"), std::string::npos) << m;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

const std::vector<std::string> kGlyphs = {"A", "B", "O", "a", "g", "s", "eight", "ampersand", "percent"};

TEST_F(T1TTF_, ComputerModernAgainstFreeType) {
  compare_font("/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb", kGlyphs);
}

TEST_F(T1TTF_, UrwAgainstFreeType) {
  // Accented letters are added here only; the Computer Modern test keeps to the common list.
  std::vector<std::string> names = kGlyphs;
  names.push_back("Aring");
  names.push_back("eacute");
  compare_font("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1", names);
}

}  // namespace
