// CFF to Type 1 on real fonts: the converted charstrings and Subrs, put into
// a Type 1 font file, must be read by t1disasm and by FreeType, and FreeType
// must draw every glyph as it draws the glyph of the OpenType source.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

#include "cff.h"
#include "cff_test_util.h"
#include "font_test_util.h"

namespace {

// The 'CFF ' table of an OpenType file.
Bytes cff_table(const Bytes &file) {
  // A file shorter than the 12-byte header has no directory to read, so n stays 0 and the loop
  // never runs.
  uint32_t n = file.size() >= 12 ? be16(&file[4]) : 0;
  // The bound is tested for each 16-byte record, so a table count larger than the file can hold
  // ends the loop early.
  for (uint32_t i = 0; i < n && 12 + 16 * i + 16 <= file.size(); i++) {
    const uint8_t *e = &file[12 + 16 * i];
    // The sum is made in 64 bits: an offset of 0xFFFFFFF0 with a length of 0x20 would wrap to 0x10
    // in 32 bits and pass the test.
    if (memcmp(e, "CFF ", 4) == 0 && be32(e + 8) + (uint64_t)be32(e + 12) <= file.size())
      return Bytes(file.begin() + be32(e + 8), file.begin() + be32(e + 8) + be32(e + 12));
  }
  return {};
}

// The published Type 1 encryption; charstrings keep their four lead bytes.
void encrypt(const uint8_t *in, size_t n, uint16_t r, Bytes *out) {
  // The key r is fed by each cipher byte, so bytes must be encrypted in order and in one call.
  // With r = 55665 (0xD971) a leading 'Z' (0x5A) becomes 0x5A ^ 0xD9 = 0x83.
  for (size_t i = 0; i < n; i++) {
    uint8_t c = in[i] ^ (r >> 8);
    // The unsigned factor keeps the product in range: at most 65790 * 52845, which is below 2^32.
    // The cast then keeps the low 16 bits as the next key.
    r = (uint16_t)((c + r) * 52845u + 22719u);
    out->push_back(c);
  }
}

void text(Bytes *b, const std::string &s) { b->insert(b->end(), s.begin(), s.end()); }

std::string number(float v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string delta_array(const float *a) {
  std::string s = "[";
  // The room is tested before the element, so a full array without an end mark is not read past
  // its end. An array that starts with the mark gives "[]".
  for (int i = 0; i < CFF_DELTA_ROOM && a[i] != CFF_DELTA_END; i++) s += (i ? " " : "") + number(a[i]);
  return s + "]";
}

// Writes head, byte count, " RD ", the encrypted bytes and tail. RD reads exactly that many bytes
// after a single blank, so the count must be that of the encrypted data, lead bytes included, and
// nothing may be added between RD and the data.
void charstring(Bytes *b, const std::string &head, const T1_Charstring *node,
                const std::string &tail) {
  Bytes enc;
  encrypt(node->bytes, node->length, 4330, &enc);
  text(b, head + std::to_string(enc.size()) + " RD ");
  b->insert(b->end(), enc.begin(), enc.end());
  text(b, tail);
}

// A segment is 0x80, its type (1 for text, 2 for binary) and its length with the low byte first,
// then the data: 300 bytes give the length 2C 01 00 00.
void pfb_segment(Bytes *out, int type, const Bytes &data) {
  uint32_t n = (uint32_t)data.size();
  *out = *out + Bytes{0x80, (uint8_t)type, (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)} + data;
}

// A Type 1 font file (PFB) around the conversion of font 0.
Bytes type1_font(CFF_Scan_State *st) {
  // CFF_to_T1 must have run on this state before, since the Subrs and glyphs are taken from its
  // T1Subrs and T1Glyphs lists.
  const CFF_Scan_Font &f = st->Fonts[0];
  std::string name = f.FontName;
  Bytes clear;
  text(&clear, "%!PS-AdobeFont-1.0: " + name + " 001.000\n11 dict begin\n/FontName /" + name +
                   " def\n/PaintType 0 def\n/FontType 1 def\n/FontMatrix [");
  for (int i = 0; i < 6; i++) text(&clear, number(f.FontMatrix[i]) + " ");
  text(&clear, "] readonly def\n/FontBBox {");
  for (int i = 0; i < 4; i++) text(&clear, number(f.FontBBox[i]) + " ");
  text(&clear, "} readonly def\n/Encoding StandardEncoding def\ncurrentdict end\n"
               "currentfile eexec\n");

  Bytes priv;
  int subrs = 0;
  // The array must have room for the highest Subr number, not just for the count of nodes. The
  // last node decides, so this relies on the list ending with the highest number; no Subrs give 0.
  for (const T1_Charstring *s = st->T1Subrs; s; s = s->next) subrs = s->number + 1;
  int glyphs = 0;
  for (const T1_Charstring *g = st->T1Glyphs; g; g = g->next) glyphs++;
  text(&priv, "dup /Private 12 dict dup begin\n"
              "/RD {string currentfile exch readstring pop} executeonly def\n"
              "/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n"
              "/MinFeature {16 16} def\n/password 5839 def\n/BlueValues " +
                  delta_array(f.BlueValues) + " def\n/OtherBlues " + delta_array(f.OtherBlues) +
                  " def\n/BlueScale " + number(f.BlueScale) + " def\n"
                                                              "/OtherSubrs [{} {} {} {}] def\n/Subrs " +
                  std::to_string(subrs) + " array\n");
  for (const T1_Charstring *s = st->T1Subrs; s; s = s->next)
    charstring(&priv, "dup " + std::to_string(s->number) + " ", s, " NP\n");
  // ND stores the finished Subrs array. Below it the stack holds the font dictionary, /Private and
  // the Private dictionary, so "2 index" fetches the font dictionary to receive CharStrings.
  text(&priv, "ND\n2 index /CharStrings " + std::to_string(glyphs) + " dict dup begin\n");
  // The glyph list runs from the last glyph down; write .notdef first.
  std::vector<const T1_Charstring *> order;
  // Inserting at the front turns the list round: nodes 2, 1, 0 are written as 0, 1, 2.
  for (const T1_Charstring *g = st->T1Glyphs; g; g = g->next) order.insert(order.begin(), g);
  for (const T1_Charstring *g : order) {
    std::string glyph = CFF_Scan_GlyphName(st, 0, g->number);
    charstring(&priv, "/" + glyph + " ", g, " ND\n");
  }
  // The two "end" close CharStrings and Private; the first put then stores CharStrings and the
  // second Private, in the reverse of the order in which they were pushed. The font dictionary
  // left over goes to definefont.
  text(&priv, "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
              "mark currentfile closefile\n");
  // The reader drops the first four bytes after decrypting. They must not make the section look
  // like hex text: the first one encrypts to 0x83, which is neither a hex digit nor white space.
  Bytes secret = {'Z', 'P', 'F', '!'};
  secret = secret + priv;
  Bytes encrypted;
  // The charstrings inside are encrypted a second time here, under the eexec key instead of 4330.
  encrypt(secret.data(), secret.size(), 55665, &encrypted);

  Bytes trailer;
  // The section is followed by 512 zeros, and cleartomark removes the mark pushed just before
  // closefile.
  for (int i = 0; i < 8; i++) text(&trailer, std::string(64, '0') + "\n");
  text(&trailer, "cleartomark\n");
  Bytes out;
  pfb_segment(&out, 1, clear);
  pfb_segment(&out, 2, encrypted);
  pfb_segment(&out, 1, trailer);
  // The end marker is the one segment without a length, so pfb_segment cannot write it.
  out = out + Bytes{0x80, 3};
  return out;
}

struct Bitmap {
  int left = 0, top = 0, width = 0, rows = 0;
  std::vector<uint8_t> pixels;
  // Row 0 lies at y == top and y falls as rows go on: with top 20 and 10 rows, y = 20 is row 0 and
  // y = 11 is row 9. Outside the bitmap the result is 0, so bitmaps of different size and place
  // can be compared directly.
  int at(int x, int y) const {  // x, y in a shared frame: x from left, y down from top
    int col = x - left, row = top - y;
    if (col < 0 || row < 0 || col >= width || row >= rows) return 0;
    return pixels[row * width + col];
  }
};

Bitmap render(FT_Face face, FT_UInt glyph) {
  Bitmap b;
  // Without hinting only the outlines count, not how each format's hints move them. A failed load
  // gives an empty bitmap, which reads as blank.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER)) return b;
  FT_Bitmap &bm = face->glyph->bitmap;
  b.left = face->glyph->bitmap_left;
  b.top = face->glyph->bitmap_top;
  b.width = bm.width;
  b.rows = bm.rows;
  // The pixels are copied out because the next load on this face reuses the glyph slot. Going row
  // by row drops the padding when pitch is larger than width.
  for (unsigned r = 0; r < bm.rows; r++)
    b.pixels.insert(b.pixels.end(), bm.buffer + r * bm.pitch, bm.buffer + r * bm.pitch + bm.width);
  return b;
}

// Sum of pixel differences (in full pixels) and the largest single one.
void compare(const Bitmap &a, const Bitmap &b, double *sum, int *largest) {
  // The loops cover the union of both boxes, so ink found in just one bitmap counts as a
  // difference. x1 is past the last column, while y1 is itself a row.
  int x0 = std::min(a.left, b.left), x1 = std::max(a.left + a.width, b.left + b.width);
  int y0 = std::min(a.top - a.rows, b.top - b.rows), y1 = std::max(a.top, b.top);
  *sum = 0;
  *largest = 0;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x < x1; x++) {
      int d = abs(a.at(x, y) - b.at(x, y));
      *sum += d / 255.0;
      *largest = std::max(*largest, d);
    }
}

// Checks the Type 1 conversion of font 0 of `st` against the source font
// file (OpenType or bare CFF) as FreeType reads both.
void check_conversion(const Bytes &source_file, CFF_Scan_State *st) {
  Capture capture;  // the rounding notes of fractional coordinates
  StreamCapture err;
  // A failed ASSERT leaves just this function; the calling test still goes on to CFF_Scan_Free.
  ASSERT_TRUE(CFF_to_T1(st, 0));
  uint32_t count = st->Fonts[0].CharStringsIndex->count;
  Bytes pfb = type1_font(st);
  std::string file = std::string(st->Fonts[0].FontName) + ".pfb";
  write_bytes(file, pfb);

  // t1disasm decrypts the font and lists every glyph.
  std::string out;
  ASSERT_EQ(run_command("t1disasm " + file + " 2>&1", &out), 0) << out.substr(0, 2000);
  EXPECT_NE(out.find("/CharStrings " + std::to_string(count) + " dict"), std::string::npos);
  int listed = 0;
  // Subrs are listed as "dup 5 {", so the leading slash keeps them out of the count. The shortest
  // glyph line, "/A {", has four characters.
  for (const auto &line : split_lines(out))
    if (line.size() > 3 && line[0] == '/' && line.substr(line.size() - 2) == " {") listed++;
  EXPECT_EQ(listed, (int)count);
  EXPECT_NE(out.find("hsbw"), std::string::npos);

  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face source, type1;
  // FreeType reads from the caller's memory without copying it, so source_file and pfb must
  // outlive the two faces.
  ASSERT_EQ(FT_New_Memory_Face(lib, source_file.data(), (FT_Long)source_file.size(), 0, &source),
            0);
  ASSERT_EQ(FT_New_Memory_Face(lib, pfb.data(), (FT_Long)pfb.size(), 0, &type1), 0);
  EXPECT_EQ(type1->num_glyphs, (FT_Long)count);
  EXPECT_STREQ(FT_Get_Postscript_Name(type1), st->Fonts[0].FontName);

  int compared = 0;
  for (uint32_t g = 0; g < count; g++) {
    std::string name = CFF_Scan_GlyphName(st, 0, g);
    FT_UInt a = FT_Get_Name_Index(source, name.c_str());
    FT_UInt b = FT_Get_Name_Index(type1, name.c_str());
    ASSERT_EQ(a, g) << name;
    // FT_Get_Name_Index returns 0 for an unknown name too, so 0 is accepted for glyph 0 alone.
    ASSERT_TRUE(b != 0 || g == 0) << name;
    // The advance is the charstring's own width (the OpenType file's hmtx
    // may say otherwise, as for .notdef of StandardSymbolsPS).
    ASSERT_TRUE(CFF_Scan_BBox(st, 0, g));
    // Unscaled metrics are in font units and compare directly with st->width, which the
    // CFF_Scan_BBox call above leaves for this glyph.
    ASSERT_EQ(FT_Load_Glyph(type1, b, FT_LOAD_NO_SCALE), 0) << name;
    EXPECT_EQ(type1->glyph->metrics.horiAdvance, (FT_Pos)st->width) << name;
    // The hinted load runs the hint replacement and flex Subrs.
    FT_Set_Pixel_Sizes(type1, 0, 30);
    ASSERT_EQ(FT_Load_Glyph(type1, b, FT_LOAD_DEFAULT), 0) << name;
    for (int ppem : {12, 24, 60}) {
      FT_Set_Pixel_Sizes(source, 0, ppem);
      FT_Set_Pixel_Sizes(type1, 0, ppem);
      Bitmap x = render(source, a), y = render(type1, b);
      double sum;
      int largest;
      compare(x, y, &sum, &largest);
      // Whole-unit rounding moves an edge by at most half a unit: a few
      // gray levels at these sizes.
      EXPECT_LE(largest, 48) << name << " at " << ppem;
      // The allowance is in full pixels and grows with the size, as outlines get longer: 0.62 at
      // 12, 0.74 at 24 and 1.1 at 60.
      EXPECT_LE(sum, 0.5 + 0.01 * ppem) << name << " at " << ppem;
      compared++;
    }
  }
  EXPECT_EQ(compared, 3 * (int)count);
  int replaced = 0;
  for (const T1_Charstring *s = st->T1Subrs; s; s = s->next) replaced += s->number >= 5;
  printf("%s: %u glyphs, %d flexes, %d hint replacement Subrs\n", st->Fonts[0].FontName, count,
         st->nFlex, replaced);
  FT_Done_Face(source);
  FT_Done_Face(type1);
  FT_Done_FreeType(lib);
}

class CffToType1 : public ::testing::TestWithParam<const char *> {};

TEST_P(CffToType1, ReadByT1disasmAndDrawnLikeTheSource) {
  std::string path = GetParam();
  Bytes otf = read_bytes(path);
  if (otf.empty()) GTEST_SKIP() << path << " is not installed";
  Bytes cff = cff_table(otf);
  ASSERT_FALSE(cff.empty());
  auto st = std::make_unique<CFF_Scan_State>();
  ASSERT_TRUE(CFF_Scan_Init(st.get(), cff.data(), (uint32_t)cff.size()));
  check_conversion(otf, st.get());
  CFF_Scan_Free(st.get());
}

// Flex of every kind, hint replacement, every curve operator and
// fractional coordinates, which the fonts above do not use.
TEST(CffToType1Made, FlexHintsAndCurves) {
  Bytes box = num(300) + op(7) + num(-300) + op(6);  // up and back: the shape is closed
  Bytes start = num(100) + num(100) + op(21);
  CffShape shape;
  // The default width is 600 and the nominal width 500. The last glyph gives 77 before its endchar
  // and so is 577 wide; the others give no width and get 600.
  shape.priv = num(600) + op(20) + num(500) + op(21);
  shape.top = num(0) + num(-100) + num(1000) + num(900) + op(5);
  shape.glyphs = {
      op(14),
      start + num(50) + num(50) + num(15) + num(50) + num(50) + num(50) + num(50) + op(134) + box +
          op(14),
      start + num(50) + num(0) + num(50) + num(-18) + num(50) + num(0) + num(50) + num(0) +
          num(50) + num(18) + num(50) + num(0) + num(50) + op(135) + box + op(14),
      start + num(50) + num(0) + num(50) + num(40) + num(50) + num(0) + num(50) + num(0) +
          num(50) + num(-40) + num(50) + num(0) + num(50) + op(135) + box + op(14),
      start + num(40) + num(10) + num(50) + num(5) + num(60) + num(50) + num(70) + num(-8) +
          num(80) + op(136) + box + op(14),
      num(100) + num(100) + op(21) + num(0) + num(50) + num(10) + num(50) + num(0) + num(50) +
          num(0) + num(50) + num(-10) + num(50) + num(50) + op(137) + num(300) + op(6) +
          num(-300) + op(7) + op(14),
      num(0) + num(50) + num(500) + num(40) + op(18) + num(100) + num(60) + num(200) + num(60) +
          op(19) + Bytes{0xA0} + start + num(400) + op(7) + op(19) + Bytes{0x50} + num(300) +
          op(6) + num(-400) + op(7) + op(14),
      start + fixed(10.25) + fixed(33.5) + fixed(40.75) + fixed(20.125) + fixed(-3.5) + op(27) +
          fixed(12.5) + fixed(30.25) + fixed(-20.75) + fixed(40.5) + fixed(5.5) + op(26) +
          fixed(30.5) + fixed(20.25) + fixed(-10.5) + fixed(40.75) + fixed(30.25) + fixed(-5.5) +
          fixed(-20.5) + fixed(-40.25) + op(31) + fixed(-30.5) + fixed(-60.25) + fixed(-20.5) +
          fixed(-30.75) + fixed(5.25) + op(30) + fixed(10.5) + fixed(-20.5) + fixed(30.5) +
          fixed(0.5) + fixed(10.5) + fixed(-10.5) + fixed(-50.5) + fixed(-60.5) + op(24) +
          fixed(-10.5) + fixed(10.5) + fixed(-20.5) + fixed(-20.5) + fixed(-10.5) + fixed(-30.5) +
          fixed(-5.5) + fixed(-40.5) + op(25) + op(14),
      start + num(-107) + op(10) + num(-107) + op(29) + op(14),
      num(77) + op(14),
  };
  // With so few subroutines the Type 2 bias is 107, so the operand -107 in the glyph calls number
  // 0 of either list. The two lines lead from (100, 100) to (300, 150) and (250, 300).
  shape.subrs = {num(200) + num(50) + op(5) + op(11)};
  shape.gsubrs = {num(-50) + num(150) + op(5) + op(11)};
  Bytes cff = build_cff(shape);
  auto st = std::make_unique<CFF_Scan_State>();
  ASSERT_TRUE(CFF_Scan_Init(st.get(), cff.data(), (uint32_t)cff.size()));
  check_conversion(cff, st.get());
  // Five glyphs use a flex operator, but one bends 40 units deep, more than the 20 that Type 1
  // flex allows. The others stay at 18 or less.
  EXPECT_EQ(st->nFlex, 4);
  // One glyph sets hint masks, and it sets two over its four stems: 0xA0 picks the first and
  // third, 0x50 the second and fourth.
  EXPECT_EQ(st->nHintReplace, 2);
  CFF_Scan_Free(st.get());
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, CffToType1,
    ::testing::Values("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                      "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Italic.otf",
                      "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf",
                      "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
                      "/usr/share/texmf/fonts/opentype/public/lm/lmroman10-regular.otf",
                      "/usr/share/texmf/fonts/opentype/public/lm/lmroman10-italic.otf",
                      "/usr/share/texmf/fonts/opentype/public/lm/lmmono10-regular.otf"));

}  // namespace
