// The EPS writer core in-process: run-length records, the two 7-bit
// encodings and their line lengths, row packing, the alpha fold, records,
// the header box and the escaping of texts.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "raxo.h"

// Calls the EPS writer in-process and checks the exact bytes it emits. The writer takes its
// settings and output stream from globals, so the fixture resets those and points outfile at a
// temporary file. A test then adjusts settings, calls RAXO_Header, the row functions and
// RAXO_EndImage in that order, and reads the output back through text(). The encoding tests go
// through data(), which cuts one image's payload out of the surrounding record.
const char FilterName[] = "Dotlift";
const char ReaderLine[] = "";
FILE *infile;
const char *convert(void) { return nullptr; }

namespace {

using Bytes = std::vector<unsigned char>;

class Core : public ::testing::Test {
 protected:
  void SetUp() override {
    // Table-driven tests call SetUp again for each case, so the previous stream is closed here
    // before it is replaced.
    if (outfile) fclose(outfile);
    outfile = tmpfile();
    ASSERT_NE(outfile, nullptr);
    mode = 1;
    Compression = 1;
    PSLevel = 2;
    dpi = 0;
    llx = lly = urx = ury = 0;
    Info_Mode = 0;
    preambole = nullptr;
    filename = "in.png";
    MaskColor[0] = ExtraOptions[0] = 0;
    PageNo = 0;
    Prembole_ShippedOut = 0;
  }
  void TearDown() override {
    if (outfile) fclose(outfile);
    // SetUp closes a non-null outfile, so a stale pointer here would be closed twice.
    outfile = nullptr;
  }
  // Returns everything written since SetUp, not just what is new since the last call. The size is
  // the write position, so it must be taken before rewind.
  std::string text() {
    fflush(outfile);
    long size = ftell(outfile);
    std::string s((size_t)size, 0);
    rewind(outfile);
    EXPECT_EQ(fread(&s[0], 1, s.size(), outfile), s.size());
    return s;
  }
  // The encoded data of one image holding bytes, between the record and its end.
  std::string data(const Bytes &bytes) {
    Prembole_ShippedOut = 1;
    RAXO_Header((int)bytes.size(), 1, 8, 1, 0, nullptr);
    // The row function gets its own buffer, so nothing it does there can alter the bytes
    // RunLengthRoundTrip compares afterwards.
    Bytes copy = bytes;
    RAXO_ImageRow8(copy.data(), copy.size());
    RAXO_EndImage();
    std::string s = text();
    // The 9 skips the marker and its newline. The end is searched from the back because binary
    // data could itself contain the end marker.
    size_t start = s.find("TVXImage\n") + 9, end = s.rfind("\n%EndTVXImage\n");
    return s.substr(start, end - start);
  }
};

std::string hex(const Bytes &b) {
  std::string s;
  char two[3];
  for (unsigned char c : b) {
    snprintf(two, sizeof two, "%02X", c);
    s += two;
  }
  return s;
}

// Parentheses matter: braces would ask for a list of two bytes instead of n copies.
Bytes repeat(size_t n, unsigned char b) { return Bytes(n, b); }
Bytes join(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A repeat is stored as 257 minus its count, then the byte: five A's give FC 41. Literals store
// their count minus one, and a run of two stays literal, so AAB is 02 41 41 42. With 129 A's, a
// full repeat of 128 (81) leaves one literal. 80 ends the data and > ends the hex.
TEST_F(Core, RunLengthRecords) {
  // clang-format off
  struct {
    Bytes in;
    std::string out;
  } cases[] = {
      {{}, "80>"},
      {join(repeat(5, 'A'), {'B'}), "FC41" "0042" "80>"},
      {{'A', 'A', 'B'}, "02414142" "80>"},
      {repeat(129, 'A'), "8141" "0041" "80>"},
      {{'A', 'B', 'C', 'C', 'C'}, "014142" "FE43" "80>"},
  };
  // clang-format on
  for (auto &c : cases) {
    // Without a fresh file, data() would span from the first case's start marker to the latest end
    // marker.
    SetUp();
    EXPECT_EQ(data(c.in), c.out) << hex(c.in);
  }
}

// Decodes what the run-length packer wrote: literal records of at most 122
// bytes, repeats of at most 128, and the end byte last.
Bytes unpack(const Bytes &in, bool *sane) {
  Bytes out;
  *sane = false;
  for (size_t i = 0; i < in.size();) {
    unsigned len = in[i++];
    // The end byte counts as sane only in last position; input that stops early or runs out
    // without it leaves the flag false.
    if (len == 128) {
      *sane = i == in.size();
      return out;
    }
    if (len < 128) {
      if (len + 1 > 122 || i + len + 1 > in.size()) return out;
      out.insert(out.end(), in.begin() + i, in.begin() + i + len + 1);
      i += len + 1;
    } else {
      if (i >= in.size()) return out;
      // Inverse of the packer's rule: 129 gives 128 copies, 255 gives 2.
      out.insert(out.end(), 257 - len, in[i++]);
    }
  }
  return out;
}

TEST_F(Core, RunLengthRoundTrip) {
  // Runs of every length up to past a record, between literal stretches.
  Bytes in;
  unsigned seed = 1;
  // Runs go 1, 8, 15 up to 295, past the 128 of one repeat record, and the literal stretches reach
  // 134 bytes, past the 122 of one literal record. The fixed seed keeps the data repeatable.
  for (int run = 1; run < 300; run += 7) {
    in.insert(in.end(), (size_t)run, (unsigned char)(run & 0xFF));
    for (int k = 0; k < run % 140; k++) in.push_back((unsigned char)((seed = seed * 1103515245 + 12345) >> 16));
  }
  // Mode 0 writes raw bytes, which unpack can read without undoing hex or line breaks.
  mode = 0;
  std::string s = data(in);
  bool sane;
  Bytes out = unpack(Bytes(s.begin(), s.end()), &sane);
  EXPECT_TRUE(sane);
  EXPECT_EQ(out, in);
}

// A short last group is padded with zeros and gives one character more than its bytes: A becomes
// 0x41000000, whose first base-85 digits 20 and 75 print as 5l. Four zero bytes are written out as
// five exclamation marks, not shortened to z.
TEST_F(Core, Ascii85) {
  // clang-format off
  struct {
    Bytes in;
    std::string out;
  } cases[] = {
      {{'A'}, "5l~>"},
      {{0, 0, 0, 0}, "!!!!!~>"},
      {{'h', 'e', 'l', 'l', 'o'}, "BOu!rDZ~>"},
      {{}, "~>"},
  };
  // clang-format on
  for (auto &c : cases) {
    SetUp();
    mode = 2;
    Compression = 0;
    EXPECT_EQ(data(c.in), c.out);
  }
}

TEST_F(Core, LinesHoldSeventyCharacters) {
  for (int m : {1, 2}) {
    SetUp();
    mode = m;
    Compression = 0;
    Bytes in;
    for (int i = 0; i < 1000; i++) in.push_back((unsigned char)(i * 7 + 1));
    std::string s = data(in);
    size_t start = 0, end, lines = 0;
    while ((end = s.find('\n', start)) != std::string::npos) {
      EXPECT_EQ(end - start, 70u) << "mode " << m << " line " << lines;
      start = end + 1;
      lines++;
    }
    // Hex fits 35 bytes on a line, giving 28 full lines. Base 85 fits 14 groups of four, so 250
    // groups give 17. The unfinished last line has no newline and is not counted.
    EXPECT_EQ(lines, m == 1 ? 1000u / 35 : 1000u / 4 / 14);
  }
}

// Samples fill each byte from the high bit, and every row starts on a new byte padded with zeros:
// 10110010 11 gives B2 C0, and 3 2 1 0 3 gives E4 C0. Excess high bits are dropped, so 0x1F packs
// as F.
TEST_F(Core, RowPacking) {
  mode = 0;
  Compression = 0;
  Prembole_ShippedOut = 1;
  RAXO_Header(10, 1, 1, 1, 0, nullptr);
  Bytes r1 = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1};
  RAXO_ImageRow1(r1.data(), r1.size());
  Bytes r2 = {3, 2, 1, 0, 3};
  RAXO_ImageRow2(r2.data(), r2.size());
  Bytes r4 = {1, 2, 0x1F};
  RAXO_ImageRow4(r4.data(), r4.size());
  RAXO_EndImage();
  std::string s = text();
  size_t at = s.find("TVXImage\n") + 9;
  EXPECT_EQ(hex(Bytes(s.begin() + at, s.begin() + at + 6)), "B2C0E4C012F0");
}

// The last argument of the alpha calls counts colour channels without alpha. Black at alpha 128
// leaves 127/255 of white, hence 7F.
TEST_F(Core, AlphaFoldsOverWhite) {
  mode = 0;
  Compression = 0;
  Prembole_ShippedOut = 1;
  RAXO_Header(3, 1, 8, 3, 0, nullptr);
  // Opaque keeps its colour, clear becomes white, half covers half.
  Bytes rgba = {10, 20, 30, 255, 10, 20, 30, 0, 0, 0, 0, 128};
  RAXO_ImageRow8Alpha(rgba.data(), rgba.size(), 3);
  Bytes ga16 = {0x12, 0x34, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  RAXO_ImageRow16Alpha(ga16.data(), ga16.size(), 1);
  RAXO_EndImage();
  std::string s = text();
  size_t at = s.find("TVXImage\n") + 9;
  EXPECT_EQ(hex(Bytes(s.begin() + at, s.begin() + at + 13)), "0A141EFFFFFF7F7F7F"
                                                             "1234FFFF");
}

TEST_F(Core, Records) {
  Prembole_ShippedOut = 1;
  snprintf(MaskColor, sizeof MaskColor, "5");
  RAXO_Header(2, 1, 8, 3, 0, nullptr);
  std::string direct = text();
  EXPECT_NE(direct.find("[\n/Name (in.png)\n/BBox [0 0 0 0]\n/Width 2\n/Height 1\n"
                        "/BitsPerComponent 8\n/Decode [0 1 0 1 0 1]\n"
                        "/Filter [/ASCIIHexDecode/RunLengthDecode]\n/ColorSpace /DeviceRGB\n"
                        "TVXImage\n"),
            std::string::npos)
      << direct;
  // MaskColor is set for both images, but only the indexed one may carry it.
  EXPECT_EQ(direct.find("/MaskColor"), std::string::npos);

  // Indexed, with the palette wrapped at 70 columns like the data.
  unsigned char palette[256 * 3];
  for (int i = 0; i < 768; i++) palette[i] = (unsigned char)i;
  mode = 0;
  Compression = 0;
  RAXO_Header(4, 4, 8, 3, 256, palette);
  std::string s = text();
  size_t at = s.find("/MaskColor [5]\n/Name");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(s.find("/Decode [0 255]\n/Filter []\n/ColorSpace [/Indexed /DeviceRGB 255 <", at),
            std::string::npos);
  size_t cs = s.find("/ColorSpace [/Indexed", at), end = s.find(">]\n", cs);
  std::string table = s.substr(cs, end - cs);
  std::string digits;
  for (size_t p = 0, q; p < table.size(); p = q + 1) {
    q = table.find('\n', p);
    if (q == std::string::npos) q = table.size();
    EXPECT_LE(q - p, 70u);
    std::string line = table.substr(p, q - p);
    // The first line also holds the key up to <, which counts towards the 70 columns but is not
    // palette data.
    digits += p == 0 ? line.substr(line.find('<') + 1) : line;
  }
  EXPECT_EQ(digits.size(), 1536u);
  EXPECT_EQ(digits.substr(0, 8), "00010203");
}

// At 144 dpi, 200 pixels make 100 points. With one side of the box given, the other follows the
// aspect ratio. A full box is rounded outward: -0.5 to -1, 0.5 to 0, 7.25 to 8.
TEST_F(Core, HeaderBox) {
  // clang-format off
  struct {
    float dpi, llx, lly, urx, ury;
    int w, h;
    const char *box;
  } cases[] = {
      {144, 0, 0, 0, 0, 200, 100, "%%BoundingBox: 0 0 100 50\n"},
      {0, 0, 0, 100, 0, 200, 100, "%%BoundingBox: 0 0 100 50\n"},
      {0, 0, 0, 0, 25, 200, 100, "%%BoundingBox: 0 0 50 25\n"},
      {0, 0, 0, 0, 0, 10, 5, "%%BoundingBox: 0 0 3 2\n"},  // 2.4 by 1.2 rounded outward
      {0, -0.5f, 0.5f, 7.25f, 8, 1, 1, "%%BoundingBox: -1 0 8 8\n"},
  };
  // clang-format on
  for (auto &c : cases) {
    SetUp();
    dpi = c.dpi;
    llx = c.llx, lly = c.lly, urx = c.urx, ury = c.ury;
    RAXO_Preambole(c.w, c.h);
    std::string s = text();
    EXPECT_NE(s.find(c.box), std::string::npos) << s;
    EXPECT_EQ(s.find("%%BeginProlog"), std::string::npos);
  }
}

// In the title comment a newline becomes ?, since a real one would end the comment and let the
// rest run as PostScript. In the string, parentheses and backslashes are escaped, and newline and
// 0x80 become octal.
TEST_F(Core, TextsCannotBecomeCode) {
  filename = "a(b)c\\d\n) pop (x\x80";
  Prembole_ShippedOut = 0;
  RAXO_Header(1, 1, 8, 1, 0, nullptr);
  std::string s = text();
  EXPECT_NE(s.find("%%Title: a(b)c\\d?) pop (x\x80\n"), std::string::npos);
  EXPECT_NE(s.find("/Name (a\\(b\\)c\\\\d\\012\\) pop \\(x\\200)\n"), std::string::npos);
}

TEST_F(Core, PrologCopiedWhole) {
  std::string path = std::string(getenv("HOME") ? getenv("HOME") : "/tmp") + "/pro.ps";
  FILE *f = fopen(path.c_str(), "wb");
  fputs("/x 1 def", f);  // no line end of its own
  fclose(f);
  preambole = &path[0];
  RAXO_Preambole(1, 1);
  // A newline must be added after the copied text, or %%EndProlog would continue its last line.
  EXPECT_NE(text().find("%%EndComments\n%%BeginProlog " + path + "\n/x 1 def\n%%EndProlog\n"),
            std::string::npos);
}

TEST(CoreSizes, CheckedAndCapped) {
  size_t n;
  EXPECT_TRUE(RAXO_Size(1000, 1000, 3, &n));
  EXPECT_EQ(n, 3000000u);
  EXPECT_FALSE(RAXO_Size(UINT64_MAX / 2, 3, 1, &n));
  EXPECT_FALSE(RAXO_Size(65535, 65535, 1, &n));  // beyond the cap, far below overflow
  // A zero side makes the product zero, so even the largest other side is accepted.
  EXPECT_TRUE(RAXO_Size(0, UINT64_MAX, 1, &n));
}

}  // namespace
