// The CFF reader and the Type 2 interpreter: small font sets made in the
// test, damaged data, and the CFF tables of Debian's OpenType fonts against
// fontTools.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>

#include "cff.h"
#include "cff_test_util.h"
#include "font_test_util.h"

namespace {

struct Scan {
  // The set is built into data first and then scanned from there. The bytes stay a member because
  // members are destroyed after the destructor body, so they are still there while CFF_Scan_Free
  // runs. It runs after a failed scan too.
  explicit Scan(const CffShape &shape) : data(build_cff(shape)) {
    ok = CFF_Scan_Init(&st, data.data(), (uint32_t)data.size());
  }
  ~Scan() { CFF_Scan_Free(&st); }
  Bytes data;
  CFF_Scan_State st;
  int ok;
};

const Bytes kEndchar = op(14);

// Glyph 0 is .notdef and does nothing but end; the program under test is glyph 1, which is why the
// tests below look at that number.
CffShape with_glyph(const Bytes &program) {
  CffShape shape;
  shape.glyphs = {kEndchar, program};
  return shape;
}

// ---- Reader --------------------------------------------------------------

TEST(CffReader, EmptyStringIndexIsFollowedByGlobalSubrs) {
  CffShape shape = with_glyph(kEndchar);
  shape.gsubrs = {op(11)};
  Scan s(shape);
  ASSERT_TRUE(s.ok);
  // An empty INDEX is only its two count bytes, with no offset size and no offsets. A reader that
  // skipped more would miss the start of the global subroutines, whose single one-byte entry is
  // checked next.
  EXPECT_EQ(s.st.Strings->count, 0u);
  ASSERT_EQ(s.st.GSubrs->count, 1u);
  uint32_t n;
  const uint8_t *sub = CFF_Object(s.st.GSubrs, 0, &n);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(sub[0], 11);
  EXPECT_STREQ(s.st.Fonts[0].FontName, "Test");
  EXPECT_EQ(s.st.nFonts, 1);
}

TEST(CffReader, Strings) {
  CffShape shape = with_glyph(kEndchar);
  // The numbers 0 to 390 belong to the standard strings, so the font's own begin at 391. With two
  // of them 393 is the first number out of range, reported as index 2 against a count of 2.
  shape.strings = {"Foo", std::string(1500, 'x')};
  Scan s(shape);
  ASSERT_TRUE(s.ok);
  StreamCapture err;
  EXPECT_STREQ(CFF_String(&s.st, 0), ".notdef");
  EXPECT_STREQ(CFF_String(&s.st, 390), "Semibold");
  EXPECT_STREQ(CFF_String(&s.st, 391), "Foo");
  // Long strings are cut to 1023 characters, so two names that differ only after that point come
  // back equal.
  EXPECT_EQ(strlen(CFF_String(&s.st, 392)), 1023u);
  EXPECT_STREQ(CFF_String(&s.st, 393), "Unknown");
  EXPECT_EQ(err.count("CFF_String(...,393); overflow: 2 >= 2 \n"), 1);
}

TEST(CffReader, Charsets) {
  // clang-format off
  struct Case {
    const char *what;
    // Glyph 0 is not stored. In format 0 each further glyph has a two-byte string number: 0, 5 is
    // dollar and 0, 6 percent. Format 1 has ranges of a first number and a one-byte count of those
    // that follow: 0, 34, 10 means eleven names from A on, which with .notdef makes 12 for a font
    // of 3 glyphs, hence the 12/3 in the warning. Format 2 differs by a two-byte count.
    Bytes charset;
    // Selects a predefined charset when no bytes are given: 0 ISOAdobe, 1 Expert, 2 ExpertSubset.
    // The cases of 230 and 90 glyphs have more glyphs than their charset has names, so the last
    // one is Unknown. An unknown format ends up with the ISOAdobe names.
    int charset_id;
    int glyphs;
    std::vector<std::string> names;  // glyphs 0, 1, 2 and the last
    const char *stderr_piece;
  } cases[] = {
      {"format 0", {0, 0, 5, 0, 6}, 0, 3, {".notdef", "dollar", "percent", "percent"}, nullptr},
      {"format 1 past the end", {1, 0, 34, 10}, 0, 3, {".notdef", "A", "B", "B"},
       "WARNING: CharSet fill: 12/3\n"},
      {"format 2", {2, 0, 66, 0, 1}, 0, 3, {".notdef", "a", "b", "b"}, nullptr},
      {"format 1 two ranges", {1, 0, 34, 0, 0, 66, 0}, 0, 3, {".notdef", "A", "a", "a"}, nullptr},
      {"unknown format", {3}, 0, 3, {".notdef", "space", "exclam", "exclam"},
       "CFF_Scan_Error: Unknown Charset format 3\n"},
      {"expert", {}, 1, 3, {".notdef", "space", "exclamsmall", "exclamsmall"}, nullptr},
      {"expert subset past its table", {}, 2, 90, {".notdef", "space", "dollaroldstyle", "Unknown"},
       nullptr},
      {"ISOAdobe", {}, 0, 230, {".notdef", "space", "exclam", "Unknown"}, nullptr},
  };
  // clang-format on
  for (const auto &c : cases) {
    CffShape shape;
    shape.glyphs.assign(c.glyphs, kEndchar);
    shape.charset = c.charset;
    shape.charset_id = c.charset_id;
    // Has to stand before the scan, since the warnings about the charset are printed while the set
    // is read.
    StreamCapture err;
    Scan s(shape);
    ASSERT_TRUE(s.ok) << c.what;
    for (int g = 0; g < 3; g++) EXPECT_EQ(CFF_Scan_GlyphName(&s.st, 0, g), c.names[g]) << c.what;
    EXPECT_EQ(CFF_Scan_GlyphName(&s.st, 0, c.glyphs - 1), c.names[3]) << c.what;
    // A glyph number equal to the count, a negative one and a font that isn't there give a string
    // too, so callers can use the result without a test for null.
    EXPECT_STREQ(CFF_Scan_GlyphName(&s.st, 0, c.glyphs), "Unknown");
    EXPECT_STREQ(CFF_Scan_GlyphName(&s.st, 0, -1), "Unknown");
    EXPECT_STREQ(CFF_Scan_GlyphName(&s.st, 1, 0), "Unknown");
    if (c.stderr_piece) {
      EXPECT_EQ(err.count(c.stderr_piece), 1) << c.what << err.text();
    }
  }
}

TEST(CffReader, DictValuesAndDefaults) {
  // Reals are packed two digits to a byte, where A is the point, B an exponent, C a negative
  // exponent, E the minus sign and F the end. So 1A 5F reads 1.5, E2 5F reads -25, 2B 3F reads 2E3
  // = 2000 and 1C 2F reads 1E-2 = 0.01.
  CffShape shape = with_glyph(kEndchar);
  // ItalicAngle 1.5 and UnderlinePosition -25 as reals, a FontMatrix, a
  // CID operator that the glyphs don't need and an unknown one.
  shape.top = Bytes{30, 0x1A, 0x5F} + op(102) + Bytes{30, 0xE2, 0x5F} + op(103) +
              Bytes{30, 0x2B, 0x3F} + Bytes{30, 0x1C, 0x2F} + num(0) + num(0) + num(0) + num(0) +
              op(107) + num(1) + op(131) + num(7) + op(125) + num(9) + op(13);
  // BlueValues are stored as differences: -15, then +15, +500 and +15 give -15, 0, 500, 515. A2 5F
  // is the real .25.
  shape.priv = num(-15) + num(15) + num(500) + num(15) + op(6) + num(20) + op(21) +
               Bytes{30, 0xA2, 0x5F} + op(109);
  Capture capture;
  Scan s(shape);
  ASSERT_TRUE(s.ok);
  const CFF_Scan_Font &f = s.st.Fonts[0];
  EXPECT_FLOAT_EQ(f.ItalicAngle, 1.5f);
  EXPECT_FLOAT_EQ(f.UnderlinePosition, -25.0f);
  EXPECT_FLOAT_EQ(f.UnderlineThickness, 50.0f);
  EXPECT_FLOAT_EQ(f.FontMatrix[0], 2000.0f);
  EXPECT_FLOAT_EQ(f.FontMatrix[1], 0.01f);
  EXPECT_EQ(f.UniqueID, 9);  // the 7 stayed under the unknown operator
  EXPECT_EQ(f.CharstringType, 2);
  // CFF_DELTA_END follows the last value, so readers of the array need no count. An array that the
  // font doesn't give has the mark in its first place, as OtherBlues shows below.
  const float blues[] = {-15, 0, 500, 515, CFF_DELTA_END};
  for (int i = 0; i < 5; i++) EXPECT_FLOAT_EQ(f.BlueValues[i], blues[i]) << i;
  EXPECT_FLOAT_EQ(f.OtherBlues[0], CFF_DELTA_END);
  EXPECT_FLOAT_EQ(f.defaultWidthX, 0.0f);
  EXPECT_FLOAT_EQ(f.nominalWidthX, 20.0f);
  EXPECT_FLOAT_EQ(f.BlueScale, 0.25f);
  // This and the values below come from no operator of the font: they are the defaults that the
  // reader has to fill in.
  EXPECT_FLOAT_EQ(f.BlueShift, 7.0f);
  EXPECT_FLOAT_EQ(f.ExpansionFactor, 0.06f);
  EXPECT_EQ(f.lenIV, -1);
  EXPECT_EQ(f.ROS, 0);
  EXPECT_EQ(capture.count("CFF_WARNING: unknown dict code: 125"), 1);
}

TEST(CffReader, BlueValuesAreRunningSums) {
  CffShape shape = with_glyph(kEndchar);
  // A difference of zero repeats a value, and the sums run on from there: -15, -15 + 0, -15 + 500
  // = 485, 485 + 15 = 500.
  shape.priv = num(-15) + num(0) + num(500) + num(15) + op(6);
  Scan s(shape);
  ASSERT_TRUE(s.ok);
  const float want[] = {-15, -15, 485, 500, CFF_DELTA_END};
  for (int i = 0; i < 5; i++) EXPECT_FLOAT_EQ(s.st.Fonts[0].BlueValues[i], want[i]) << i;
}

TEST(CffReader, DamagedSetsAreRefused) {
  // The set has a Private DICT, a local subroutine and a charset of its own, so that the cuts
  // below fall into many kinds of structure.
  CffShape shape = with_glyph(num(10) + num(20) + op(21) + kEndchar);
  shape.subrs = {op(11)};
  shape.charset = {0, 0, 5};
  Bytes good = build_cff(shape);
  // Every cut of a sound set fails cleanly or still reads.
  for (size_t n = 0; n < good.size(); n++) {
    CFF_Scan_State st;
    StreamCapture err;
    if (!CFF_Scan_Init(&st, good.data(), (uint32_t)n)) {
      // A refusal has to set the error and leave no fonts. CFF_Scan_Free is called in both cases,
      // so it must accept a state whose scan failed.
      EXPECT_NE(st.error, FONT_OK) << n;
      EXPECT_EQ(st.Fonts, nullptr);
    }
    CFF_Scan_Free(&st);
  }
  // clang-format off
  struct Case {
    const char *what;
    // The first four bytes are the header, the third being its size. Then comes the name INDEX: a
    // two-byte count, the size of an offset, the offsets counted from 1 and the data. In the
    // falling case the count is 2 and the offsets are 1, 3, 2, so the second name would have a
    // length of -1.
    Bytes data;
    int error;
  } cases[] = {
      {"version 2", Bytes{2, 0, 5, 4} + Bytes(good.begin() + 4, good.end()), FONT_INVALIDFONT},
      {"header size past the end", {1, 0, 200, 4}, FONT_INVALIDFONT},
      {"offset size 5", Bytes{1, 0, 4, 4, 0, 1, 5, 0, 0, 0, 0, 1}, FONT_INVALIDFONT},
      {"first offset 0", Bytes{1, 0, 4, 4, 0, 1, 1, 0, 1, 'x'}, FONT_INVALIDFONT},
      {"falling offsets", Bytes{1, 0, 4, 4, 0, 2, 1, 1, 3, 2, 'x', 'y'}, FONT_INVALIDFONT},
      {"no fonts", Bytes{1, 0, 4, 4, 0, 0}, FONT_INVALIDFONT},
  };
  // clang-format on
  for (const auto &c : cases) {
    CFF_Scan_State st;
    StreamCapture err;
    EXPECT_EQ(CFF_Scan_Init(&st, c.data.data(), (uint32_t)c.data.size()), 0) << c.what;
    EXPECT_EQ(st.error, c.error) << c.what;
    CFF_Scan_Free(&st);
  }
  // clang-format off
  struct DictCase {
    const char *what;
    // Byte 139 is the operand 0, and 129 of them are one more than the reader's stack takes; that
    // limit gives FONT_RANGECHECK, while damage gives FONT_INVALIDFONT. Byte 28 announces a
    // two-byte integer, of which only one byte follows. The offset 1 << 30 lies far behind the end
    // of these small sets.
    Bytes top, priv;
    int error;
  } dicts[] = {
      {"129 operands", Bytes(129, 139) + op(13), {}, FONT_RANGECHECK},
      {"cut integer", {}, {28, 1}, FONT_INVALIDFONT},
      {"CharStrings past the end", dict_int32(1 << 30) + op(17), {}, FONT_INVALIDFONT},
      {"Private past the end", num(10) + dict_int32(1 << 30) + op(18), {}, FONT_INVALIDFONT},
      {"negative Subrs", {}, num(-1000) + op(19), FONT_INVALIDFONT},
      {"charset past the end", dict_int32(1 << 30) + op(15), {}, FONT_INVALIDFONT},
  };
  // clang-format on
  for (const auto &c : dicts) {
    CffShape bad = with_glyph(kEndchar);
    bad.top_last = c.top;
    bad.priv = c.priv;
    Bytes built = build_cff(bad);
    CFF_Scan_State st;
    StreamCapture err;
    EXPECT_EQ(CFF_Scan_Init(&st, built.data(), (uint32_t)built.size()), 0) << c.what;
    EXPECT_EQ(st.error, c.error) << c.what;
    CFF_Scan_Free(&st);
  }
}

// ---- Interpreter and Type 1 output -------------------------------------------

struct Converted {
  // Converts font 0 only when the scan succeeded; otherwise ok keeps its 0. The scan stays a
  // member because the converted glyphs and subroutines are read from its state.
  explicit Converted(const CffShape &shape) : scan(shape) {
    if (scan.ok) ok = CFF_to_T1(&scan.st, 0);
  }
  std::string glyph(int g) { return t1_node(scan.st.T1Glyphs, g); }
  std::string subr(int n) { return t1_node(scan.st.T1Subrs, n); }
  Scan scan;
  int ok = 0;
};

// A CID-keyed font of three glyphs (CIDs 0, 100 and 7): glyph 1 under the
// first font DICT, glyph 2 under the second, each calling local Subr 0 of
// its own DICT and taking its width from its own nominalWidthX.
CffShape cid_keyed(const Bytes &fdselect) {
  // vmoveto takes one operand, so the 50 in front is the width, as a difference from
  // nominalWidthX: 500 + 50 = 550 under the first DICT and 300 + 50 = 350 under the second.
  // Subroutine numbers are biased by 107 in small sets, so -107 calls number 0, which draws a
  // horizontal line in one DICT and a vertical line in the other.
  Bytes glyph = num(50) + num(0) + op(4) + num(-107) + op(10) + kEndchar;
  CffShape shape;
  shape.glyphs = {kEndchar, glyph, glyph};
  // Format 0 again, but in a CID-keyed font the two-byte numbers are CIDs and not strings: glyph 1
  // has CID 100 and glyph 2 has CID 7.
  shape.charset = {0, 0, 100, 0, 7};
  // clang-format off
  shape.fds = {{{}, num(500) + op(21), {num(10) + op(6) + op(11)}},
               {num(1) + num(0) + num(0) + num(1) + num(0) + num(0) + op(107), num(300) + op(21),
                {num(30) + op(7) + op(11)}}};
  // clang-format on
  shape.fdselect = fdselect;
  return shape;
}

TEST(CffReader, CidKeyedFontsUseTheirFontDicts) {
  // The same choice in two formats. Format 0 has one byte per glyph: 0, 0, 1. Format 3 has two
  // ranges, from glyph 0 with DICT 0 and from glyph 2 with DICT 1, and then 3 as the end of the
  // last range.
  for (const Bytes &select : {Bytes{0, 0, 0, 1}, Bytes{3, 0, 2, 0, 0, 0, 0, 2, 1, 0, 3}}) {
    Converted t1(cid_keyed(select));
    ASSERT_TRUE(t1.ok) << (int)select[0];
    const CFF_Scan_Font &f = t1.scan.st.Fonts[0];
    EXPECT_NE(f.ROS, 0);
    ASSERT_EQ(f.nFDs, 2);
    EXPECT_EQ(f.Charset[1], 100);
    EXPECT_EQ(f.Charset[2], 7);
    EXPECT_EQ(t1.glyph(1), "0 550 hsbw 0 vmoveto 10 hlineto closepath endchar");
    EXPECT_EQ(t1.glyph(2), "0 350 hsbw 0 vmoveto 30 vlineto closepath endchar");
    // The first font DICT gives no matrix: the default stands.
    EXPECT_FLOAT_EQ(f.FontMatrix[0], 0.001f);
  }
  // The first DICT's matrix, after the Top DICT's.
  CffShape shape = cid_keyed(Bytes{0, 0, 0, 1});
  // After the swap the DICT with the unit matrix is the first, and its 1 times the 2 of the Top
  // DICT gives 2.
  std::swap(shape.fds[0], shape.fds[1]);
  shape.top = num(2) + num(0) + num(0) + num(2) + num(0) + num(0) + op(107);
  Scan s(shape);
  ASSERT_TRUE(s.ok);
  EXPECT_FLOAT_EQ(s.st.Fonts[0].FontMatrix[0], 2.0f);
  EXPECT_FLOAT_EQ(s.st.Fonts[0].FontMatrix[3], 2.0f);
}

TEST(CffReader, DamagedCidFontsAreRefused) {
  const char *range = "FDSelect names no font DICT", *order = "FDSelect ranges out of order",
             *past = "FDSelect past the end of the data",
             *outside = "FDArray or FDSelect outside the data";
  // clang-format off
  struct Case {
    const char *what;
    // In format 3 the ranges have to start at glyph 0, rise strictly and end at the glyph count,
    // here 3. So 0, 1 as the first glyph is out of order, as is a second range that starts at 0
    // again, and an end of 2 leaves glyph 2 without a DICT. A count of 9 ranges with one partly
    // present runs past the data.
    Bytes fdselect;
    int fds;
    Bytes top_last;
    const char *why;
  } cases[] = {
      {"format 0 names a third DICT", {0, 0, 0, 2}, 2, {}, range},
      {"format 0 past the end", {0, 0}, 2, {}, past},
      {"format 3 names a third DICT", {3, 0, 1, 0, 0, 2, 0, 3}, 2, {}, range},
      {"format 3 not from glyph 0", {3, 0, 1, 0, 1, 0, 0, 3}, 2, {}, order},
      {"format 3 ranges falling", {3, 0, 2, 0, 0, 0, 0, 0, 1, 0, 3}, 2, {}, order},
      {"format 3 short of the glyphs", {3, 0, 1, 0, 0, 0, 0, 2}, 2, {},
       "FDSelect leaves glyphs without a font DICT"},
      {"format 3 without ranges", {3, 0, 0, 0, 3}, 2, {}, past},
      {"format 3 cut", {3, 0, 9, 0, 0, 0}, 2, {}, past},
      {"unknown format", {1, 0, 0, 0}, 2, {}, "unknown FDSelect format"},
      {"FDSelect past the end", {0, 0, 0, 1}, 2, dict_int32(1 << 30) + op(137), outside},
      {"FDArray past the end", {0, 0, 0, 1}, 2, dict_int32(1 << 30) + op(136), outside},
      {"FDArray at the header", {0, 0, 0, 1}, 2, num(0) + op(136), outside},
      {"ROS without FDArray", {}, 0, num(0) + num(0) + num(0) + op(130), outside},
  };
  // clang-format on
  for (const auto &c : cases) {
    CffShape shape = cid_keyed(c.fdselect);
    // Shrinking the list to none makes the last case, where the font says it is CID-keyed but has
    // no font DICTs.
    shape.fds.resize(c.fds);
    shape.top_last = c.top_last;
    Bytes data = build_cff(shape);
    CFF_Scan_State st;
    StreamCapture err;
    EXPECT_EQ(CFF_Scan_Init(&st, data.data(), (uint32_t)data.size()), 0) << c.what;
    EXPECT_EQ(st.error, FONT_INVALIDFONT) << c.what;
    EXPECT_EQ(err.count(std::string("CFF_Scan_Error: ") + c.why + "\n"), 1) << c.what << err.text();
    CFF_Scan_Free(&st);
  }
  // An FDArray of 257 font DICTs is more than FDSelect can name.
  CffShape many = cid_keyed(Bytes{0, 0, 0, 1});
  // FDSelect names a DICT by one byte, 0 to 255, so 257 is the smallest number that has to be
  // refused.
  many.fds.resize(257, many.fds[0]);
  Bytes data = build_cff(many);
  CFF_Scan_State st;
  StreamCapture err;
  EXPECT_EQ(CFF_Scan_Init(&st, data.data(), (uint32_t)data.size()), 0);
  EXPECT_EQ(err.count("FDArray of no or more than 256 font DICTs"), 1) << err.text();
  CFF_Scan_Free(&st);
}

TEST(Type2, GlyphsInTypeOne) {
  // clang-format off
  struct Case {
    const char *what;
    // An operand more than the first operator needs is the width: rmoveto takes two, so in -100
    // -100 50 the first one means 500 - 100 = 400. Arithmetic is carried out while converting: 8 2
    // div is 4, times abs(-3) is 12, plus 1 is 13. Rolling 1 2 3 up by one gives 3 1 2, and the
    // add then leaves 3 3; rolling down gives 2 3 1 and so 2 4.
    Bytes program;
    // Type 2 paths close by themselves, so the converter writes closepath before the next move and
    // before endchar once a path has begun; a glyph with only hints gets none. Stems change from
    // relative to absolute: 0 50 100 20 puts the second one at 0 + 50 + 100 = 150. A curve whose
    // points lie on one line becomes a line, 10 + 20 + 30 = 60. Four operands at endchar make an
    // accented character, a fifth in front is the width.
    std::string t1;
    // Empty in most cases, which leaves nominalWidthX at 0, so the width in hsbw is the operand
    // itself.
    Bytes priv = {};
  } cases[] = {
      {"width and lines", num(-100) + num(-100) + num(50) + op(21) + num(200) + op(6) + kEndchar,
       "0 400 hsbw -100 50 rmoveto 200 hlineto closepath endchar", num(500) + op(21)},
      {"straight curve", num(0) + num(0) + op(21) + num(0) + num(10) + num(0) + num(20) + num(0) +
                             num(30) + op(8) + num(10) + num(0) + op(5) + kEndchar,
       "0 0 hsbw 0 vmoveto 60 vlineto 10 hlineto closepath endchar"},
      {"curve forms", num(5) + op(22) + num(10) + num(20) + num(30) + num(40) + op(31) +
                          num(1) + num(2) + num(3) + num(4) + num(5) + op(30) + kEndchar,
       "0 0 hsbw 5 hmoveto 10 20 30 40 hvcurveto 0 1 2 3 4 5 rrcurveto closepath endchar"},
      {"hh and vv curves", num(0) + num(0) + op(21) + num(7) + num(1) + num(2) + num(3) + num(4) +
                               op(27) + num(1) + num(2) + num(3) + num(4) + op(26) + kEndchar,
       "0 0 hsbw 0 vmoveto 1 7 2 3 4 0 rrcurveto 0 1 2 3 0 4 rrcurveto closepath endchar"},
      {"two subpaths", num(10) + op(4) + num(5) + op(7) + num(20) + op(22) + num(5) + op(6) +
                           kEndchar,
       "0 0 hsbw 10 vmoveto 5 vlineto closepath 20 hmoveto 5 hlineto closepath endchar"},
      {"short integers", num(2000) + num(-1500) + op(21) + kEndchar,
       "0 0 hsbw 2000 -1500 rmoveto closepath endchar"},
      {"square root", num(16) + op(126) + num(0) + op(21) + kEndchar,
       "0 0 hsbw 4 hmoveto closepath endchar"},
      {"neg is unknown", num(5) + op(114) + num(10) + num(20) + op(21) + kEndchar,
       "0 0 hsbw 10 20 rmoveto closepath endchar"},
      {"stem width kept whole", num(0) + fixed(2.7) + op(1) + kEndchar,
       "0 0 hsbw 0 2 hstem endchar"},
      {"dotsection", op(100) + kEndchar, "0 0 hsbw dotsection endchar"},
      {"accent", num(100) + num(50) + num(65) + num(194) + kEndchar,
       "0 0 hsbw 0 100 50 65 194 seac endchar"},
      {"accent with width", num(300) + num(100) + num(50) + num(65) + num(194) + kEndchar,
       "0 300 hsbw 0 100 50 65 194 seac endchar"},
      {"sub", num(7) + num(3) + op(111) + num(0) + op(21) + kEndchar,
       "0 0 hsbw 4 hmoveto closepath endchar"},
      {"div mul abs add", num(8) + num(2) + op(112) + num(-3) + op(109) + op(124) + num(1) +
                              op(110) + num(0) + op(21) + kEndchar,
       "0 0 hsbw 13 hmoveto closepath endchar"},
      {"eq and or not", num(3) + num(3) + op(115) + num(0) + op(103) + op(105) + num(0) + num(5) +
                            op(104) + op(21) + kEndchar,
       "0 0 hsbw 1 1 rmoveto closepath endchar"},
      {"ifelse", num(10) + num(20) + num(1) + num(2) + op(122) + num(10) + num(20) + num(3) +
                     num(2) + op(122) + op(21) + kEndchar,
       "0 0 hsbw 10 20 rmoveto closepath endchar"},
      {"put get", num(42) + num(3) + op(120) + num(3) + op(121) + num(0) + op(21) + kEndchar,
       "0 0 hsbw 42 hmoveto closepath endchar"},
      {"dup exch drop", num(7) + op(127) + op(118) + num(2) + op(128) + op(21) + kEndchar,
       "0 0 hsbw 2 7 rmoveto closepath endchar"},
      {"roll up", num(1) + num(2) + num(3) + num(3) + num(1) + op(130) + op(110) + op(21) + kEndchar,
       "0 0 hsbw 3 3 rmoveto closepath endchar"},
      {"roll down", num(1) + num(2) + num(3) + num(3) + num(-1) + op(130) + op(110) + op(21) +
                        kEndchar,
       "0 0 hsbw 2 4 rmoveto closepath endchar"},
      {"index leaves the stack", num(1) + num(2) + op(129) + op(21) + kEndchar,
       "0 0 hsbw 1 2 rmoveto closepath endchar"},
      {"hints", num(0) + num(50) + num(100) + num(20) + op(1) + num(10) + num(30) + op(3) +
                    kEndchar,
       "0 0 hsbw 0 50 hstem 150 20 hstem 10 30 vstem endchar"},
  };
  // clang-format on
  for (const auto &c : cases) {
    CffShape shape = with_glyph(c.program);
    shape.priv = c.priv;
    StreamCapture err;
    Capture capture;
    Converted t1(shape);
    ASSERT_TRUE(t1.ok) << c.what;
    EXPECT_EQ(t1.glyph(1), c.t1) << c.what;
    // Glyph 0 gives no width, so it gets defaultWidthX, which is 0 here, even where nominalWidthX
    // is 500.
    EXPECT_EQ(t1.glyph(0), "0 0 hsbw endchar") << c.what;
  }
}

TEST(Type2, StandardSubrsAndSharedHintSubrs) {
  // Two horizontal stems. The operands 10 30 before the hint mask add a vertical stem without an
  // operator of its own, so the first two glyphs have three stems. Mask bits count from the top:
  // 0xE0 turns on all three, 0x80 only the first.
  Bytes hints = num(0) + num(50) + num(100) + num(20) + op(18);
  CffShape shape;
  shape.glyphs = {kEndchar,
                  hints + num(10) + num(30) + op(19) + Bytes{0xE0} + num(5) + op(22) + kEndchar,
                  hints + num(10) + num(30) + op(19) + Bytes{0xE0} + num(7) + op(22) + kEndchar,
                  hints + op(19) + Bytes{0x80} + num(9) + op(22) + kEndchar};
  Converted t1(shape);
  ASSERT_TRUE(t1.ok);
  // Subrs 0 to 3 are the usual ones of Type 1 for flex and hint replacement, and Subr 4 calls the
  // stem Subr whose number it is given. The Subrs made from hint masks therefore start at 5.
  EXPECT_EQ(t1.subr(0), "3 0 callothersubr pop pop setcurrentpoint return");
  EXPECT_EQ(t1.subr(1), "0 1 callothersubr return");
  EXPECT_EQ(t1.subr(2), "0 2 callothersubr return");
  EXPECT_EQ(t1.subr(3), "return");
  EXPECT_EQ(t1.subr(4), "1 3 callothersubr pop callsubr return");
  EXPECT_EQ(t1.subr(5), "0 50 hstem 150 20 hstem 10 30 vstem return");
  EXPECT_EQ(t1.subr(6), "0 50 hstem return");
  EXPECT_EQ(t1.glyph(1), "0 0 hsbw 5 4 callsubr 5 hmoveto closepath endchar");
  // The same mask over the same stems reuses Subr 5; only a new set of stems, as in glyph 3, makes
  // another Subr.
  EXPECT_EQ(t1.glyph(2), "0 0 hsbw 5 4 callsubr 7 hmoveto closepath endchar");
  EXPECT_EQ(t1.glyph(3), "0 0 hsbw 6 4 callsubr 9 hmoveto closepath endchar");
  // Counts the replacements in the glyphs, three, and not the two Subrs that serve them.
  EXPECT_EQ(t1.scan.st.nHintReplace, 3);
  // Subrs run from 0 upward, glyphs from the last down.
  int expect = 0;
  // Also shows that the numbers have no gaps: five fixed Subrs and two with stems make 7.
  for (const T1_Charstring *s = t1.scan.st.T1Subrs; s; s = s->next) EXPECT_EQ(s->number, expect++);
  EXPECT_EQ(expect, 7);
  EXPECT_EQ(t1.scan.st.T1Glyphs->number, 3);
}

TEST(Type2, Flex) {
  Bytes start = num(100) + op(22);
  // hflex gives five horizontal steps and one step that goes up by depth in the second point; the
  // fifth point comes back down by the same amount. The whole flex is 300 wide and ends at the
  // height where it began.
  auto hflex = [&](int depth) {
    return start + num(50) + num(50) + num(depth) + num(50) + num(50) + num(50) + num(50) +
           op(134) + kEndchar;
  };
  {
    Converted t1(with_glyph(hflex(15)));
    ASSERT_TRUE(t1.ok);
    // A Type 1 flex first moves to a reference point at the height of the start, 50 + 50 + 50 =
    // 150 to the right, and from there back by 100 to the first control point at 50. Five more
    // moves follow. The final call has the flex height 50 and the end point in absolute
    // coordinates, 100 + 300 = 400 and 0.
    EXPECT_EQ(t1.glyph(1),
              "0 0 hsbw 100 hmoveto 1 callsubr 150 0 rmoveto 2 callsubr -100 0 rmoveto 2 callsubr "
              "50 15 rmoveto 2 callsubr 50 0 rmoveto 2 callsubr 50 0 rmoveto 2 callsubr "
              "50 -15 rmoveto 2 callsubr 50 0 rmoveto 2 callsubr 50 400 0 0 callsubr "
              "closepath endchar");
    EXPECT_EQ(t1.scan.st.nFlex, 1);
  }
  {
    StreamCapture err;
    // Type 1 allows flex only up to a depth of 20 units, so 25 is written as two plain curves with
    // a message, and nFlex doesn't count it.
    Converted t1(with_glyph(hflex(25)));
    ASSERT_TRUE(t1.ok);
    EXPECT_EQ(t1.glyph(1),
              "0 0 hsbw 100 hmoveto 50 0 50 25 50 0 rrcurveto 50 0 50 -25 50 0 rrcurveto "
              "closepath endchar");
    EXPECT_EQ(err.count("The flex 50,0 50,25 50,0 50,0 50,-25 50,0 (d=300,0) will be curve\n"), 1);
    EXPECT_EQ(t1.scan.st.nFlex, 0);
  }
  {
    // A vertical flex1: the last point returns to the start's x.
    Bytes program = start + num(0) + num(50) + num(10) + num(50) + num(0) + num(50) + num(0) +
                    num(50) + num(-10) + num(50) + num(50) + op(137) + kEndchar;
    // flex1 gives only one coordinate of the last point, along the longer direction. The steps
    // before it add up to 0 in x and 250 in y, so the last operand 50 is a y step and the end is
    // 100, 300.
    Converted t1(with_glyph(program));
    ASSERT_TRUE(t1.ok);
    EXPECT_EQ(t1.glyph(1),
              "0 0 hsbw 100 hmoveto 1 callsubr 0 150 rmoveto 2 callsubr 0 -100 rmoveto "
              "2 callsubr 10 50 rmoveto 2 callsubr 0 50 rmoveto 2 callsubr 0 50 rmoveto "
              "2 callsubr -10 50 rmoveto 2 callsubr 0 50 rmoveto 2 callsubr 50 100 300 0 callsubr "
              "closepath endchar");
  }
  {
    // In the box and trace modes a flex passes all its points.
    Scan s(with_glyph(hflex(25)));
    ASSERT_TRUE(CFF_Scan_BBox(&s.st, 0, 1));
    EXPECT_FLOAT_EQ(s.st.xMin, 100);
    EXPECT_FLOAT_EQ(s.st.xMax, 400);
    EXPECT_FLOAT_EQ(s.st.yMax, 25);
    // The trace is written to stdout, while the messages caught elsewhere in these tests go to
    // stderr.
    StreamCapture out(1);
    ASSERT_TRUE(CFF_Convert(&s.st, 0, 1));
    EXPECT_NE(out.text().find("/space { % (1/0)\n100 0 m\n"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("400 0 50 flex (134)\n"), std::string::npos) << out.text();
  }
}

TEST(Type2, RoundingDoesNotAddUpAlongAContour) {
  Bytes program = num(0) + num(0) + op(21);
  // Rounding each step by itself would turn every 0.3 into 0 and leave y at 0 after 20 lines,
  // where the true end is 10, 6. The converter has to round positions and write the differences
  // between them.
  for (int i = 0; i < 20; i++) program = program + fixed(0.5) + fixed(0.3) + op(5);
  program = program + kEndchar;
  Capture capture;
  Converted t1(with_glyph(program));
  ASSERT_TRUE(t1.ok);
  std::string text = t1.glyph(1);
  // Walk the Type 1 path and compare every point with the true one.
  std::vector<std::string> tokens;
  for (size_t a = 0, b; a < text.size(); a = b + 1) {
    b = text.find(' ', a);
    if (b == std::string::npos) b = text.size();
    tokens.push_back(text.substr(a, b - a));
  }
  std::vector<int> args;
  int x = 0, y = 0, k = 0;
  for (const auto &t : tokens) {
    // Operands come before their operator, so they are collected until a word turns up that isn't
    // a number.
    if (isdigit((unsigned char)t[0]) || t[0] == '-') {
      args.push_back(atoi(t.c_str()));
      continue;
    }
    // When one coordinate of a step rounds to zero the line is written in its short form with a
    // single operand, so all three forms have to be followed.
    if (t == "hlineto") x += args[0];
    if (t == "vlineto") y += args[0];
    if (t == "rlineto") x += args[0], y += args[1];
    if (t.find("lineto") != std::string::npos) {
      k++;
      EXPECT_LE(fabs(x - 0.5 * k), 0.5) << k;
      EXPECT_LE(fabs(y - 0.3 * k), 0.5) << k;
    }
    // Cleared after other operators as well; otherwise the operands of hsbw would be taken for
    // those of the first line.
    args.clear();
  }
  EXPECT_EQ(k, 20);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 6);
  EXPECT_GT(capture.count("Rounded value (line): "), 0);
}

TEST(Type2, RoundedMoveIsReported) {
  Capture capture;
  Converted t1(with_glyph(fixed(2.7) + num(0) + op(21) + kEndchar));
  ASSERT_TRUE(t1.ok);
  // A move goes to the nearest integer, whereas the stem width 2.7 above was cut to 2.
  EXPECT_EQ(t1.glyph(1), "0 0 hsbw 3 hmoveto closepath endchar");
  EXPECT_EQ(capture.count("CFF_WARNING: Rounded value (move): 2.7 -> 3\n"), 1);
}

TEST(Type2, SubroutineCalls) {
  // With the bias of 107, -106 calls local Subr 1, which doesn't exist: the call is reported and
  // skipped. Then -107 calls Subr 0, and the glyph goes on to its end.
  CffShape shape = with_glyph(num(0) + num(0) + op(21) + num(-106) + op(10) + num(-107) + op(10) +
                              num(20) + op(6) + kEndchar);
  shape.subrs = {num(0) + num(5) + op(5) + op(11)};
  shape.gsubrs = {num(1) + op(6) + kEndchar};
  // The line of 99 after the call must not appear, because global Subr 0 has already ended the
  // glyph.
  shape.glyphs.push_back(num(0) + op(4) + num(-107) + op(29) + num(99) + op(6) + kEndchar);
  StreamCapture err;
  Converted t1(shape);
  ASSERT_TRUE(t1.ok);
  EXPECT_EQ(t1.glyph(1), "0 0 hsbw 0 vmoveto 5 vlineto 20 hlineto closepath endchar");
  EXPECT_EQ(err.count("CFF_Scan_Error: Call Subr(1) out of range\n"), 1);
  // endchar inside a global subroutine ends the glyph.
  EXPECT_EQ(t1.glyph(2), "0 0 hsbw 0 vmoveto 1 hlineto closepath endchar");
}

// A chain of `depth` local subroutines, the last drawing a line.
CffShape nested(int depth) {
  CffShape shape = with_glyph(num(0) + op(4) + num(-107) + op(10) + kEndchar);
  // Subr i calls Subr i + 1, less the bias: for a depth of 3, Subr 0 calls 1, 1 calls 2, and 2
  // draws the line.
  for (int i = 0; i < depth - 1; i++) shape.subrs.push_back(num(i + 1 - 107) + op(10) + op(11));
  shape.subrs.push_back(num(3) + op(6) + op(11));
  return shape;
}

TEST(Type2, BoundsEndTheConversionWithAnError) {
  // 30 lines in a subroutine called 1000 times make 30000 lines from a small font, enough to
  // overrun the buffer for a Type 1 glyph.
  Bytes line30;
  for (int i = 0; i < 30; i++) line30 = line30 + num(1) + num(1) + op(5);
  Bytes many_calls = num(0) + op(4);
  for (int i = 0; i < 1000; i++) many_calls = many_calls + num(-107) + op(29);
  Bytes stems;
  for (int k = 0; k < 3; k++) {
    // 60 stems take 120 operands, which still fit the stack of 128, so the case fails by its 180
    // stems and not by its operands.
    for (int i = 0; i < 60; i++) stems = stems + num(1) + num(1);
    stems = stems + op(1);
  }
  // clang-format off
  struct Case {
    // More than a label: the word buffer in it picks the case in which the bounding box is still
    // expected to succeed.
    const char *what;
    CffShape shape;
  } cases[] = {
      {"129 operands", with_glyph(Bytes(129, 140) + kEndchar)},
      {"180 stems", with_glyph(stems + kEndchar)},
      {"11 nested subroutines", nested(11)},
      {"recursion", [] {
         // Subr 0 calls itself, so only the bound on nesting ends this glyph.
         CffShape s = with_glyph(num(-107) + op(10) + kEndchar);
         s.subrs = {num(-107) + op(10)};
         return s;
       }()},
      {"Type 1 buffer", [&] {
         CffShape s = with_glyph(many_calls + kEndchar);
         s.gsubrs = {line30 + op(11)};
         return s;
       }()},
      {"dup past the stack", with_glyph(Bytes(127, 140) + op(127) + op(127) + kEndchar)},
  };
  // clang-format on
  for (auto &c : cases) {
    StreamCapture err;
    Converted t1(c.shape);
    EXPECT_EQ(t1.ok, 0) << c.what;
    EXPECT_EQ(t1.scan.st.error, FONT_RANGECHECK) << c.what;
    // A failed conversion hands out no partial result, neither glyphs nor subroutines.
    EXPECT_EQ(t1.scan.st.T1Glyphs, nullptr);
    EXPECT_EQ(t1.scan.st.T1Subrs, nullptr);
    // Without Type 1 output the buffer bound does not apply.
    EXPECT_EQ(CFF_Scan_BBox(&t1.scan.st, 0, 1), strstr(c.what, "buffer") ? 1 : 0) << c.what;
  }
  // Ten nested subroutines are the most that work; the case of eleven above is the first to fail.
  Converted ten(nested(10));
  ASSERT_TRUE(ten.ok);
  EXPECT_EQ(ten.glyph(1), "0 0 hsbw 0 vmoveto 3 hlineto closepath endchar");
}

TEST(Type2, MalformedGlyphsAreReportedAndGoOn) {
  // clang-format off
  struct Case {
    const char *what;
    Bytes program;
    // A piece of the message expected once on stderr; null where the glyph only has to be
    // converted without failing. Unlike the bounds above, these faults don't make the conversion
    // fail. The huge coordinates are 30000 cubed, 2.7e13, far more than 32 bits hold.
    const char *piece;
  } cases[] = {
      {"endchar with 2 operands", num(1) + num(2) + kEndchar,
       "CFF_Scan_Warning: mismatched number of arguments in endchar.\n"},
      {"roll underflow", num(1) + op(130) + kEndchar, "CFF_Scan_ERROR: stack underflow in roll\n"},
      {"roll past the stack", num(1) + num(5) + num(1) + op(130) + kEndchar,
       "CFF_Scan_ERROR: stack underflow in 5 1 roll\n"},
      {"operator 0", num(3) + op(0) + kEndchar, "3 <0> % UNKNOWN CODE.\n"},
      {"flex short of operands", num(1) + op(135) + kEndchar, "stack underflow"},
      {"get out of range", num(40) + op(121) + kEndchar, "get index 40 out of range"},
      {"cut in an operand", Bytes{28, 1}, nullptr},
      {"cut in a hint mask", num(1) + num(2) + op(18) + op(19), nullptr},
      {"leftover operands", num(1) + num(2) + num(3), "[sp=3]"},
      {"huge coordinates", num(30000) + num(30000) + op(124) + num(30000) + op(124) + num(0) +
                               op(21) + num(-30000) + num(30000) + op(124) + num(30000) +
                               op(124) + op(127) + op(110) + num(0) + op(5) + num(0) + num(1) +
                               op(112) + op(127) + op(5) + kEndchar,
       nullptr},
  };
  // clang-format on
  for (const auto &c : cases) {
    StreamCapture err;
    Converted t1(with_glyph(c.program));
    EXPECT_TRUE(t1.ok) << c.what;
    if (c.piece) {
      EXPECT_EQ(err.count(c.piece), 1) << c.what << err.text();
    }
  }
}

// ---- Real fonts -------------------------------------------------------------------

// The 'CFF ' table of an OpenType file.
Bytes cff_table(const std::string &path) {
  // An OpenType file starts with 12 bytes that have the number of tables at offset 4. Each table
  // then has a record of 16 bytes: tag, checksum, offset and length. An empty result means that
  // there is no such table or that it doesn't lie inside the file.
  Bytes file = read_bytes(path);
  if (file.size() < 12) return {};
  uint32_t n = be16(&file[4]);
  for (uint32_t i = 0; i < n && 12 + 16 * i + 16 <= file.size(); i++) {
    const uint8_t *e = &file[12 + 16 * i];
    // The sum is made in 64 bits: in 32 bits an offset of 0xFFFFFFF0 with a length of 0x20 would
    // wrap to 0x10 and pass as inside the file.
    if (memcmp(e, "CFF ", 4) == 0 && be32(e + 8) + (uint64_t)be32(e + 12) <= file.size())
      return Bytes(file.begin() + be32(e + 8), file.begin() + be32(e + 8) + be32(e + 12));
  }
  return {};
}

TEST(CffFonts, NamesAndCountsMatchFontTools) {
  if (!have_fonttools()) GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
  auto fonts = font_files("/usr/share/texmf/fonts/opentype/public/lm/*.otf");
  auto urw = font_files("/usr/share/fonts/opentype/urw-base35/*.otf");
  ASSERT_FALSE(fonts.empty()) << "fonts-lmodern is not installed";
  ASSERT_FALSE(urw.empty()) << "fonts-urw-base35 is not installed";
  fonts.insert(fonts.end(), urw.begin(), urw.end());
  std::string args;
  for (const auto &f : fonts) args += " '" + f + "'";
  std::string out;
  // For each font the output has a line with == and the path, a line with the glyph count and then
  // one name per line. The index at walks through it in step with the list of fonts.
  ASSERT_EQ(fonttools("cff" + args, &out), 0);
  auto lines = split_lines(out);
  size_t at = 0;
  // One state serves all the fonts, so each round has to end with CFF_Scan_Free before the next
  // CFF_Scan_Init.
  auto state = std::make_unique<CFF_Scan_State>();
  for (const auto &path : fonts) {
    ASSERT_LT(at, lines.size());
    ASSERT_EQ(lines[at++], "== " + path);
    uint32_t count = (uint32_t)atoi(lines[at++].c_str());
    Bytes cff = cff_table(path);
    ASSERT_FALSE(cff.empty()) << path;
    ASSERT_TRUE(CFF_Scan_Init(state.get(), cff.data(), (uint32_t)cff.size())) << path;
    // Checked before the names, since a different count would shift at and make the later fonts
    // fail too.
    ASSERT_EQ(state->Fonts[0].CharStringsIndex->count, count) << path;
    for (uint32_t g = 0; g < count; g++)
      ASSERT_EQ(CFF_Scan_GlyphName(state.get(), 0, g), lines[at++]) << path << " " << g;
    // Every glyph runs without a fault in every mode.
    ASSERT_TRUE(CFF_to_T1(state.get(), 0)) << path;
    for (uint32_t g = 0; g < count; g++) ASSERT_TRUE(CFF_Scan_BBox(state.get(), 0, g)) << g;
    CFF_Scan_Free(state.get());
  }
}

}  // namespace
