// Type 1 to Type 2 charstrings: number packing, stems and hint groups,
// moves, flex, seac, and charstrings that overrun the bounds.
#include <string.h>

#include "font_env.h"
#include "vm.h"

namespace {

using fenv::messages;

// Feeds Type 1 charstrings, written as text, through the converter and compares the Type 2 result,
// again as text. The conversion tests follow one path: a crafted or defined font is made current,
// its marks are cleared, one glyph is marked, RecomputeCharToT2 converts that entry, and the
// result is read back by name or from the new CharStrings. The converter's state lives in the
// global T1CS and its complaints in a shared message list, so tests reset the parts they depend on
// before each step.
class T2 : public ::testing::Test {
 protected:
  void SetUp() override { wenv::start(); }
};

// The standard Subrs 0 to 2 (flex) and a hint-replacement group as Subr 4.
const std::vector<std::string> kSubrs = {
    "3 0 callothersubr pop pop setcurrentpoint return", "0 1 callothersubr return",
    "0 2 callothersubr return", "return", "60 20 hstem return", "5 callsubr return"};

// The first move goes to the flex reference point and the second is relative to it, so the two
// merge into the first curve point: 30 5 and -20 0 give 10 5. With seven moves the sum is 60 0,
// the end point passed to Subr 0. Without the optional move only six remain and they sum to 50 0,
// which is the line the fallback draws.
std::string flex(bool seven) {
  std::string s = "0 500 hsbw 0 0 rmoveto 1 callsubr 30 5 rmoveto 2 callsubr -20 0 rmoveto 2 callsubr "
                  "10 0 rmoveto 2 callsubr 10 0 rmoveto 2 callsubr ";
  if (seven) s += "10 0 rmoveto 2 callsubr ";
  return s + "10 0 rmoveto 2 callsubr 10 -5 rmoveto 2 callsubr 50 60 0 0 callsubr endchar";
}

TEST_F(T2, NumbersPackAtTheirBoundaries) {
  // clang-format off
  struct {
    int32_t v, t2;
    // Expected length: one byte up to 107 either side of zero, two up to 1131, then five in Type 1
    // form or three as a Type 2 shortint. 40000 exceeds a shortint, so a one-byte zero (139) takes
    // its place.
    size_t bytes;
  } rows[] = {{107, 0, 1},  {108, 0, 2},   {1131, 0, 2},  {1132, 0, 5}, {-107, 0, 1},
              {-108, 0, 2}, {-1131, 0, 2}, {-1132, 0, 5}, {1132, 1, 3}, {-32768, 1, 3},
              {32767, 1, 3}, {40000, 1, 1}};
  // clang-format on
  for (const auto &r : rows) {
    // charstring_int appends at cur_cs, so rewinding for each row makes the pointer difference
    // that row's length alone.
    T1CS.cur_cs = T1CS.new_cs;
    T1CS.cur_cs_lim = T1CS.new_cs + T1CS_OUTPUT;
    T1CS.CS_T2 = r.t2;
    messages().clear();
    charstring_int(r.v);
    EXPECT_EQ((size_t)(T1CS.cur_cs - T1CS.new_cs), r.bytes) << r.v << " t2 " << r.t2;
    if (r.v == 40000) {
      EXPECT_EQ(T1CS.new_cs[0], 139);
      EXPECT_TRUE(wenv::posted("CFF-ERROR: Can't pack too large integer 40000"));
    }
  }
  T1CS.CS_T2 = 0;
  // Halves round away from zero; the div row below relies on it, as 301 / 2 = 150.5 becomes 151.
  EXPECT_EQ(iround(2.5f), 3);
  EXPECT_EQ(iround(-2.5f), -3);
  EXPECT_EQ(iround(-0.4f), 0);
  // The room ends the charstring, byte by byte, with the message.
  T1CS.cur_cs = T1CS.new_cs;
  // 500 needs two bytes: the first fills the only place, the second is dropped, and the pointer
  // must stop at the limit.
  T1CS.cur_cs_lim = T1CS.new_cs + 1;
  charstring_int(500);
  EXPECT_EQ(T1CS.cur_cs, T1CS.new_cs + 1);
  EXPECT_TRUE(wenv::posted("ERROR: CharString is too long - will be truncated"));
}

TEST_F(T2, GlyphsConvert) {
  // Named strings, because the rows keep only their c_str() pointers; temporaries would be gone
  // before the loop reads them.
  const std::string flex7 = flex(true), flex6 = flex(false);
  // clang-format off
  struct {
    // In the first row the sidebearing 40 joins the first move, 10 + 40 = 50, and the second stem
    // is stored from the end of the first: 50 - (10 + 20) = 20. In the hint group row, Subr 4 adds
    // a stem at 60, again a delta of 30. With two stems, mask 80 selects the first and 40 the
    // second.
    const char *why, *t1, *t2;
  } rows[] = {
      {"stems after the width, deltas between stems",
       "40 800 hsbw 10 20 hstem 50 20 hstem 10 0 rmoveto 100 0 rlineto closepath endchar",
       "800 10 20 20 20 hstem 50 0 rmoveto 100 0 rlineto endchar"},
      {"vstem positions carry the sidebearing",
       "40 800 hsbw 5 30 vstem 0 0 rmoveto 0 10 rlineto endchar",
       "800 45 30 vstem 40 0 rmoveto 0 10 rlineto endchar"},
      {"two contours: two rmoveto, no closepath",
       "0 500 hsbw 10 10 rmoveto 100 0 rlineto closepath 0 50 rmoveto 100 0 rlineto closepath endchar",
       "500 10 10 rmoveto 100 0 rlineto 0 50 rmoveto 100 0 rlineto endchar"},
      {"h and v moves become rmoveto; curves pass",
       "0 500 hsbw 30 hmoveto 10 20 30 40 50 60 rrcurveto 10 hlineto 20 vlineto 1 2 3 4 vhcurveto "
       "5 6 7 8 hvcurveto 7 vmoveto endchar",
       "500 30 0 rmoveto 10 20 30 40 50 60 rrcurveto 10 hlineto 20 vlineto 1 2 3 4 vhcurveto 5 6 7 8 "
       "hvcurveto 0 7 rmoveto endchar"},
      {"two hint groups: stems as hm, a hintmask before each group",
       "40 800 hsbw 10 20 hstem 0 0 rmoveto 100 0 rlineto 4 1 3 callothersubr pop callsubr "
       "0 50 rlineto endchar",
       "800 10 20 30 20 hstemhm hintmask[80] 40 0 rmoveto 100 0 rlineto hintmask[40] 0 50 rlineto "
       "endchar"},
      {"flex of seven points: one flex operator", flex7.c_str(),
       "500 0 0 rmoveto 10 5 10 0 10 0 10 0 10 0 10 -5 50 flex endchar"},
      {"flex of six points: a line from its start to its end", flex6.c_str(),
       "500 0 0 rmoveto 50 0 rlineto endchar"},
      {"div is evaluated", "0 500 hsbw 0 0 rmoveto 301 2 div 0 rlineto endchar",
       "500 0 0 rmoveto 151 0 rlineto endchar"},
      {"shortints; beyond them the number 0",
       "0 500 hsbw 0 0 rmoveto 2000 0 rlineto 40000 0 rlineto endchar",
       "500 0 0 rmoveto 2000 0 rlineto 0 0 rlineto endchar"},
      {"seac: the four-argument endchar", "20 600 hsbw 20 150 200 65 194 seac",
       "600 150 200 65 194 endchar"},
      {"a subroutine that calls itself ends", "0 500 hsbw 5 callsubr 0 0 rmoveto endchar",
       "500 0 0 rmoveto endchar"},
      {"a subroutine past the array", "0 500 hsbw 6 callsubr 0 0 rmoveto endchar",
       "500 0 0 rmoveto endchar"},
  };
  // clang-format on
  std::vector<fenv::Glyph> glyphs = {{"A", "0 700 hsbw 0 0 rmoveto 10 0 rlineto endchar"},
                                     {"acute", "0 300 hsbw 0 500 rmoveto 10 0 rlineto endchar"}};
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++)
    glyphs.push_back({"g" + std::to_string(i), rows[i].t1});
  PS_Dict_Struct *font = fenv::crafted(kSubrs, glyphs);
  ASSERT_NE(font, nullptr);
  fenv::clear_marks(font);
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    messages().clear();
    std::string name = "g" + std::to_string(i);
    fenv::mark(font, name);
    // Each glyph starts with an empty operand stack and no nesting, whatever the previous row
    // left.
    T1CS.sp = 0;
    T1CS.depth = 0;
    RecomputeCharToT2(fenv::entry(font, name));
    EXPECT_EQ(fenv::converted(name), rows[i].t2) << rows[i].why;
    // The messages are tied to row positions 6, 10 and 11; inserting or moving a row means
    // changing these numbers.
    const char *said = i == 6 ? "WARNING: Inconsistent Flex, Use straight line" : (i == 10 ? "WARNING: charstrings nest too deep: " : (i == 11 ? "RecomputeCharString: Illegal call of unexistant subroutine: 6" : nullptr));
    if (said) {
      EXPECT_TRUE(wenv::posted(said)) << rows[i].why;
    }
  }
  // The seac components were converted too.
  EXPECT_EQ(fenv::converted("A"), "700 0 0 rmoveto 10 0 rlineto endchar");
  // The loop marks neither component; they are reached through codes 65 and 194 of the seac row.
  EXPECT_EQ(fenv::converted("acute"), "300 0 500 rmoveto 10 0 rlineto endchar");
  EXPECT_EQ(PS_VSP, 0);
}

TEST_F(T2, EncryptedGlyphsKeepTheirLeadBytes) {
  // lenIV 4: the new charstring is enciphered with four lead bytes.
  ASSERT_EQ(genv::run("/Crafted << /FontName /Crafted /Private << /lenIV 4 >> /CharStrings << "
                      "/A <00> >> /Encoding StandardEncoding >> def"),
            0);
  PS_Dict_Struct *font = fenv::user_dict("Crafted");
  // Must come before PS_def below, which stores into T1CS.CharStrings.
  T1CS_SetFont(font);
  // 0 50 hsbw 0 0 rmoveto endchar
  uint8_t plain[] = {'x', 'x', 'x', 'x', 139, 139 + 50, 13, 139, 139, 21, 14};
  encrypt_CS(plain, sizeof plain);
  PSOBJ_Struct s = PS_MakeObj(PST_STRING);
  s.length = sizeof plain;
  // The dictionary entry outlives this function's array, so the bytes are copied to VM.
  s.value.s = (uint8_t *)VMAlloc(1, sizeof plain);
  memcpy(s.value.s, plain, sizeof plain);
  PS_def(T1CS.CharStrings, PS_LookUp_Name("A", 0), &s);
  fenv::clear_marks(font);
  fenv::mark(font, "A");
  RecomputeCharToT2(fenv::entry(font, "A"));
  PSOBJ_Struct *out = PS_dictvalue(T1CS.New_CharStrings, PS_LookUp_Name("A", 0));
  ASSERT_NE(out, nullptr);
  std::vector<uint8_t> bytes(out->value.s, out->value.s + out->length);
  // The cipher state runs from byte to byte, so decryption starts from the charstring key at the
  // first lead byte and goes in order.
  T1CS.cr = 4330;
  for (uint8_t &b : bytes) b = cdecrypt(b);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "Kwro");
  EXPECT_EQ(fenv::t2_text(bytes.data() + 4, bytes.size() - 4), "50 0 0 rmoveto endchar");
}

TEST_F(T2, OverrunsAreReportedAndEndTheGlyph) {
  std::string many;
  for (int i = 0; i < 200; i++) many += "1 ";
  std::string stems;
  // Stems 2 wide placed every 3 units never touch or repeat, so all 110 are distinct.
  for (int i = 0; i < 110; i++) stems += std::to_string(i * 3) + " 2 hstem ";
  std::vector<fenv::Glyph> glyphs = {
      {"many", "0 500 hsbw " + many + "rlineto endchar"},
      {"seac300", "0 500 hsbw 0 0 0 300 65 seac"},
      {"stems", "0 500 hsbw " + stems + "0 0 rmoveto 4 1 3 callothersubr pop callsubr 0 1 rlineto endchar"},
      {"A", "0 700 hsbw endchar"}};
  PS_Dict_Struct *font = fenv::crafted(kSubrs, glyphs);
  ASSERT_NE(font, nullptr);
  fenv::clear_marks(font);
  messages().clear();
  fenv::mark(font, "many");
  RecomputeCharToT2(fenv::entry(font, "many"));
  EXPECT_TRUE(wenv::posted("ERROR: charstring operand stack overflow, charstring ended"));
  // The overflow ends the glyph before rlineto, leaving the width alone.
  EXPECT_EQ(fenv::converted("many"), "500");

  messages().clear();
  fenv::mark(font, "seac300");
  RecomputeCharToT2(fenv::entry(font, "seac300"));
  EXPECT_TRUE(wenv::posted("WARNING: incomplete seac: "));
  // Code 300 lies outside a 256-entry encoding, yet the other component, code 65, is still
  // converted.
  EXPECT_EQ(fenv::converted("A"), "700 endchar");

  // More stems than the table holds: the listing of the table stays bounded.
  messages().clear();
  fenv::mark(font, "stems");
  RecomputeCharToT2(fenv::entry(font, "stems"));
  size_t longest = 0;
  int missing = 0;
  for (const std::string &m : messages())
    if (m.find("WARNING: Can't locate hint ") != std::string::npos) {
      missing++;
      longest = std::max(longest, m.size());
    }
  // Without at least one such message, longest would stay 0 and the length check would prove
  // nothing.
  EXPECT_GT(missing, 0);
  EXPECT_LT(longest, 600u);
  EXPECT_EQ(PS_VSP, 0);
}

TEST_F(T2, MarkingPassMarksSubrsAndSeacParts) {
  PS_Dict_Struct *font = fenv::crafted(
      kSubrs, {{"Aacute", "0 600 hsbw 0 0 0 65 194 seac"},
               {"A", "0 700 hsbw 3 callsubr 0 0 rmoveto endchar"},
               {"acute", "0 300 hsbw endchar"},
               {"B", "0 500 hsbw endchar"}});
  ASSERT_NE(font, nullptr);
  fenv::clear_marks(font);
  fenv::mark(font, "Aacute");
  PSOBJ_Struct &aacute = T1CS.CharStrings->entries[fenv::entry(font, "Aacute")].value;
  T1CS.sp = 0;
  ProcessCharString(aacute.value.s, aacute.length, 0);
  auto used = [&](const char *name) {
    // The mark is a bit kept in the object's type beside the type itself, hence the mask.
    return (T1CS.CharStrings->entries[fenv::entry(font, name)].value.type & T1CS_USED) != 0;
  };
  EXPECT_TRUE(used("A"));
  EXPECT_TRUE(used("acute"));
  EXPECT_FALSE(used("B"));
  // Subr 3 is called by A alone, so its mark shows that the pass follows a seac into the
  // component's own subroutine calls.
  EXPECT_TRUE(T1CS.Subrs[3].type & T1CS_USED);
  EXPECT_FALSE(T1CS.Subrs[4].type & T1CS_USED);
}

}  // namespace
