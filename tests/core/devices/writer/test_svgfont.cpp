// Glyph outlines of SVG pages: their order, ids whatever the names hold,
// path data, and documents that stay well-formed.
#include "file_text.h"
#include "font_env.h"
#include "svgfont.h"

namespace {

using fenv::messages;

class SvgFont : public ::testing::Test {
 protected:
  void SetUp() override { wenv::start(); }
};

// The points are relative moves: (0,0), (100,0), (100,100), (0,100). The fourth side comes from
// closepath alone, which is why the expected path has three L and a Z.
const char *const kSquare = "0 500 hsbw 0 0 rmoveto 100 0 rlineto 0 100 rlineto -100 0 rlineto "
                            "closepath endchar";

// LFtoCRLF is 0 during the dump so that lines end in a bare \n, as the expected strings do, and it
// is set to 1 afterwards whatever it was before. The status must be 0 for incomplete fonts too,
// since the test of missing parts also comes through here.
std::string dump(PS_Dict_Struct *font, const char *name = "Crafted") {
  SVGFontFace_Struct face = {name};
  wenv::Capture c;
  LFtoCRLF = 0;
  EXPECT_EQ(Dump_SVGFont(font, &face, &c.f), 0);
  LFtoCRLF = 1;
  return c.out();
}

// One path definition per marked glyph, from the last entry in storage
// order to the first, its id made of the font and glyph names with every
// byte an XML name cannot hold in hex.
TEST_F(SvgFont, GlyphsAsPathDefinitions) {
  PS_Dict_Struct *font = fenv::crafted(
      {"return"}, {{"A", kSquare},
                   {"B", "0 600 hsbw 0 0 rmoveto 10 20 30 40 50 60 rrcurveto endchar"},
                   {"C", "0 700 hsbw endchar"},
                   {"(a&b<c\"d> .x) cvn", "0 200 hsbw endchar"}});
  ASSERT_NE(font, nullptr);
  fenv::clear_marks(font);
  for (const char *g : {"A", "B", "a&b<c\"d> .x"}) fenv::mark(font, g);
  // The counter runs on across dumps, so only its growth is compared.
  int32_t before = SVG_GlyphsWritten;
  std::string svg = dump(font, "Odd+Font/1");
  EXPECT_EQ(SVG_GlyphsWritten - before, 3);
  // One closed square: M, three L, Z, the advance move dropped.
  const std::string a = "  <path id=\"gOdd_2BFont_2F1.A\" d=\"M0 0 L100 0 L100 100 L0 100 Z\"/>\n";
  // rrcurveto's pairs are each relative to the point before: (10,20), then +30 +40 gives (40,60),
  // then +50 +60 gives (90,120). Without closepath there is no Z.
  const std::string b = "  <path id=\"gOdd_2BFont_2F1.B\" d=\"M0 0 C10 20 40 60 90 120 \"/>\n";
  EXPECT_NE(svg.find(a), std::string::npos) << svg;
  EXPECT_NE(svg.find(b), std::string::npos) << svg;
  // This glyph draws nothing but is marked, so it still gets a definition. The dot in its name
  // becomes _2E, which leaves the plain dot as the separator between font and glyph.
  EXPECT_NE(svg.find("<path id=\"gOdd_2BFont_2F1.a_26b_3Cc_22d_3E_20_2Ex\""), std::string::npos) << svg;
  EXPECT_EQ(SVG_GlyphID("Odd+Font/1", "A"), "gOdd_2BFont_2F1.A");
  EXPECT_EQ(SVG_FontClass("Odd+Font/1"), "fOdd_2BFont_2F1");
  EXPECT_EQ(svg.find(".C\""), std::string::npos) << "C is not marked";
  EXPECT_EQ(svg.find("<font"), std::string::npos) << svg;
  T1CS_SetFont(font);
  std::vector<size_t> at;
  // Walks the entries from last to first and notes where A and B stand in the output; rising
  // positions then prove the order without assuming how the dictionary stores its keys.
  for (int32_t i = T1CS.CharStrings->count - 1; i >= 0; i--) {
    std::string name = PS_Name(T1CS.CharStrings->entries[i].key);
    size_t p = name == "A" ? svg.find(a) : (name == "B" ? svg.find(b) : std::string::npos);
    if (p != std::string::npos) at.push_back(p);
  }
  ASSERT_EQ(at.size(), 2u);
  EXPECT_LT(at[0], at[1]);

  REQUIRE_TOOL("xmllint");
  // The dump is only a run of path elements, so it needs a root element with the SVG namespace
  // before a parser can take it as a document.
  ASSERT_TRUE(write_file("fonts.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><defs>\n" + svg +
                                          "</defs></svg>\n"));
  CommandResult r = run_command("xmllint --noout fonts.svg");
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(SvgFont, FontsLackingPartsWriteNothing) {
  // clang-format off
  struct {
    // Each row leaves out exactly one part and keeps the others, so the message can only be about
    // that one.
    const char *ps, *message;
  } rows[] = {
      {"/Crafted << /Encoding [] /Private << /Subrs [] >> >> def", "No CharStrings"},
      {"/Crafted << /CharStrings 1 dict /Private << /Subrs [] >> >> def", "No Encoding"},
      {"/Crafted << /CharStrings 1 dict /Encoding [] >> def", "No Private"},
      {"/Crafted << /CharStrings 1 dict /Encoding [] /Private 1 dict >> def", "No Subrs"},
  };
  // clang-format on
  for (const auto &r : rows) {
    ASSERT_EQ(genv::run(r.ps), 0);
    // Cleared for each row, so that a message left by an earlier row cannot satisfy the check.
    messages().clear();
    EXPECT_EQ(dump(fenv::user_dict("Crafted")), "") << r.message;
    EXPECT_TRUE(wenv::posted(std::string("SVG-WARNING: Inconsistent font: ") + r.message));
  }
}

TEST_F(SvgFont, RealGlyphsStayWellFormed) {
  const char *path = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb";
  if (access(path, R_OK) != 0) GTEST_SKIP() << path << " is not installed";
  REQUIRE_TOOL("xmllint");
  PS_Dict_Struct *font = oenv::load_font(path);
  ASSERT_NE(font, nullptr);
  fenv::clear_marks(font);
  int marked = 0;
  T1CS_SetFont(font);
  for (int32_t i = 0; i < T1CS.CharStrings->count; i++) {
    // The mark is a bit in the entry's type field, so it is added with OR and the type itself
    // stays as it was.
    T1CS.CharStrings->entries[i].value.type |= T1CS_USED;
    marked++;
  }
  std::string svg = dump(font, "CMR10");
  int glyphs = 0;
  for (size_t p = 0; (p = svg.find("<path id=", p)) != std::string::npos; p++) glyphs++;
  // No marked glyph may be dropped or written twice, whatever its outline holds.
  EXPECT_EQ(glyphs, marked);
  ASSERT_TRUE(write_file("cmr.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><defs>\n" + svg +
                                        "</defs></svg>\n"));
  CommandResult r = run_command("xmllint --noout cmr.svg");
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
