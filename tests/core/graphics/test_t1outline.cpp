// Type 1 outlines against FreeType's unscaled outlines of the same glyphs,
// and the interpreter's handling of faulty charstrings.
#include <unistd.h>

#include "file_text.h"
#include "outline_env.h"

namespace {

using genv::Graphics;

const char *const kUrw = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
const char *const kCm = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb";

// Every glyph of the font equal to FreeType's outline point for point.
void every_glyph(const char *path) {
  if (access(path, R_OK) != 0) GTEST_SKIP() << path << " is not installed";
  // eexec reads hexadecimal text, as PFB files give it: the binary part
  // of the .t1 form is written out in hexadecimal first.
  std::string load = path;
  if (load.compare(load.size() - 3, 3, ".t1") == 0) {
    std::string t1 = read_file(path);
    size_t from = t1.find("eexec");
    ASSERT_NE(from, std::string::npos);
    from += 5;
    while (t1[from] == '\r' || t1[from] == '\n') from++;
    size_t to = t1.find("0000000000000000", from);
    ASSERT_NE(to, std::string::npos);
    std::string pfa = t1.substr(0, from);
    for (size_t i = from; i < to; i++) {
      pfa += "0123456789ABCDEF"[(uint8_t)t1[i] >> 4];
      pfa += "0123456789ABCDEF"[t1[i] & 15];
      if ((i - from) % 32 == 31) pfa += '\n';
    }
    pfa += "\n" + t1.substr(to);
    load = "font.pfa";
    ASSERT_TRUE(write_file(load, pfa));
  }
  PS_Dict_Struct *font = oenv::load_font(load);
  ASSERT_NE(font, nullptr) << [] { std::string s; for (auto &m : genv::messages()) s += m + "\n"; return s; }();
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, path, 0, &face), 0);
  int checked = 0;
  for (FT_Long g = 0; g < face->num_glyphs; g++) {
    char name[64];
    ASSERT_EQ(FT_Get_Glyph_Name(face, (FT_UInt)g, name, sizeof name), 0);
    ASSERT_EQ(FT_Load_Glyph(face, (FT_UInt)g, FT_LOAD_NO_SCALE), 0) << name;
    oenv::Contours ours;
    double advance;
    ASSERT_EQ(oenv::glyph(font, name, &ours, &advance), 0) << name;
    EXPECT_EQ(oenv::compare(ours, oenv::ft_contours(face->glyph->outline), 0), "") << name;
    EXPECT_EQ(advance, (double)face->glyph->metrics.horiAdvance) << name;
    checked++;
  }
  EXPECT_GT(checked, 100);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST_F(Graphics, UrwGlyphsEqualFreeType) { every_glyph(kUrw); }

TEST_F(Graphics, ComputerModernGlyphsEqualFreeType) { every_glyph(kCm); }

}  // namespace
