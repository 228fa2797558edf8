// The fax decoder against streams made by pbmtog3 and by Ghostscript's
// CCITTFaxEncode, decoded back to the source bitmap.
#include <gtest/gtest.h>

#include "codec_fax.h"
#include "codec_support.h"

using namespace csup;

namespace {

// A bitmap with long and short runs of both colours, rows that repeat and
// rows that differ by a pixel or two, 1 for black, rows padded with 0.
Bytes picture(int width, int height, uint32_t seed) {
  int rb = (width + 7) / 8;
  Bytes b((size_t)(rb * height), 0);
  uint32_t x = seed * 2654435761u + 7;
  auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 16; };
  auto set = [&](int r, int c) { b[(size_t)(r * rb + c / 8)] |= (uint8_t)(0x80 >> (c % 8)); };
  for (int r = 0; r < height; r++) {
    int kind = r % 7;
    for (int c = 0; c < width; c++) {
      bool black = false;
      if (kind == 0) black = next() % 3 == 0;                            // noise
      else if (kind == 1) black = (c / (1 + r % 13)) % 2 == 0;           // stripes
      else if (kind == 2) black = c > width / 3 && c < width - 5;        // a long black run
      else if (kind == 3) black = false;                                 // blank
      else if (kind == 4) black = true;                                  // all black
      else black = ((c + r) / 9) % 3 == 0 || (c * 7 + r * 3) % 61 == 0;  // shifting edges
      if (black) set(r, c);
    }
  }
  return b;
}

Bytes inverted(Bytes b) {
  for (uint8_t &c : b) c = (uint8_t)~c;
  return b;
}

// Clears each row's bits beyond the width, which the decoder need not give as 0.
Bytes trimmed(Bytes b, int width) {
  int rb = (width + 7) / 8;
  uint8_t mask = (uint8_t)(0xFF << ((8 - width % 8) % 8));
  for (size_t i = (size_t)rb - 1; i < b.size(); i += (size_t)rb) b[i] &= mask;
  return b;
}

Bytes decode(const Bytes &in, int32_t k, int32_t columns, bool align, bool black_is_1, size_t piece = 4096) {
  FAX_State *st = FAX_Open(k, columns, align, black_is_1);
  if (!st) return {};
  Bytes out = drain([st](CODEC_Src *s, uint8_t *o, int32_t r) { return FAX_Decode(st, s, o, r); }, in, 256, piece);
  FAX_Close(st);
  return out;
}

Bytes pbm(const Bytes &bits, int width, int height) {
  std::string head = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  Bytes b = bytes(head);
  b.insert(b.end(), bits.begin(), bits.end());
  return b;
}

TEST(FaxDecode, Pbmtog3Streams) {
  if (!have("pbmtog3")) GTEST_SKIP() << "pbmtog3 (netpbm) is not installed";
  // clang-format off
  struct Case {
    int width, height;
    const char *options;
    bool align;
  } cases[] = {
      {203, 40, "-nofixedwidth", false},
      {1728, 30, "", false},
      {2600, 21, "-nofixedwidth", false},  // runs past 1728 take the shared make-up codes
      {203, 40, "-nofixedwidth -align8", true},
  };
  // clang-format on
  for (const Case &c : cases) {
    Scratch s;
    Bytes src = picture(c.width, c.height, (uint32_t)c.width);
    write_file(s.path("in.pbm"), pbm(src, c.width, c.height));
    run_command(std::string("pbmtog3 ") + c.options + " " + shell_quote(s.path("in.pbm")) + " > " +
                shell_quote(s.path("out.g3")) + " 2>/dev/null");
    Bytes g3 = read_file(s.path("out.g3"));
    ASSERT_FALSE(g3.empty()) << c.options;
    for (size_t piece : {(size_t)1, (size_t)4096}) {
      EXPECT_EQ(trimmed(decode(g3, 0, c.width, c.align, true, piece), c.width), src)
          << c.width << " " << c.options << " piece " << piece;
      EXPECT_EQ(decode(g3, 0, c.width, c.align, false, piece), trimmed(inverted(src), c.width))
          << c.width << " " << c.options;
    }
  }
}

TEST(FaxDecode, GhostscriptStreams) {
  if (!have("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  const int width = 216, height = 50;
  Bytes src = picture(width, height, 5);
  for (const char *k : {"0", "1 /EndOfLine true", "4 /EndOfLine true", "-1", "0 /EndOfLine true"}) {
    for (bool align : {false, true}) {
      for (bool black_is_1 : {false, true}) {
        std::string dict = std::string("<< /K ") + k + " /Columns " + std::to_string(width) + " /Rows " +
                           std::to_string(height) + " /EncodedByteAlign " + (align ? "true" : "false") +
                           " /BlackIs1 " + (black_is_1 ? "true" : "false") + " >> /CCITTFaxEncode filter";
        Bytes in = black_is_1 ? src : inverted(src);
        Bytes enc = gs_filter(in, dict, true);
        ASSERT_FALSE(enc.empty()) << dict;
        int32_t kk = atoi(k);
        EXPECT_EQ(decode(enc, kk, width, align, black_is_1), in) << dict;
        EXPECT_EQ(decode(enc, kk, width, align, black_is_1, 1), in) << dict;
      }
    }
  }
}

TEST(FaxDecode, SmallStreams) {
  // clang-format off
  struct Case {
    const char *what;
    Bytes in;
    int32_t k;
    bool black_is_1;
    Bytes out;
    const char *message;
  } cases[] = {
      {"a white row of 16", {0xA8}, 0, false, {0xFF, 0xFF}, nullptr},
      {"the same with BlackIs1", {0xA8}, 0, true, {0x00, 0x00}, nullptr},
      {"an EOL at the start is skipped", {0x00, 0x1A, 0x80}, 0, false, {0xFF, 0xFF}, nullptr},
      {"two EOLs end the data", {0x00, 0x10, 0x01, 0xA8}, 0, false, {}, nullptr},
      {"a bad white code ends the data", {0xA8, 0x02, 0x00}, 0, false, {0xFF, 0xFF}, "Bad white code (0010)"},
      // White 0, then the black code 0000001000 (18) past the 16 columns.
      {"a row past the width", {0x35, 0x02, 0x00}, 0, false, {0x00, 0x00}, "row is wrong length"},
      {"a bad mode code ends the data", {0x00, 0x20}, -1, false, {}, "Bad two dim code"},
      // Group 4: a horizontal pair (white 1, black 15), then VL3 over the
      // change at 1, which clamps to 0, and V0.
      {"vertical left at 0 clamps", {0x23, 0x86, 0x01, 0x40}, -1, false, {0x80, 0x00, 0x00, 0x00}, nullptr},
  };
  // clang-format on
  for (const Case &c : cases) {
    notes().clear();
    EXPECT_EQ(decode(c.in, c.k, 16, false, c.black_is_1), c.out) << c.what;
    if (c.message) {
      EXPECT_TRUE(noted(c.message)) << c.what;
    }
  }
}

TEST(FaxDecode, ColumnsOutOfRange) {
  EXPECT_EQ(FAX_Open(0, 0, 0, 0), nullptr);
  EXPECT_EQ(FAX_Open(0, -5, 0, 0), nullptr);
  EXPECT_EQ(FAX_Open(0, FAX_MAXCOLUMNS + 1, 0, 0), nullptr);
  FAX_State *st = FAX_Open(0, FAX_MAXCOLUMNS, 0, 0);
  EXPECT_NE(st, nullptr);
  FAX_Close(st);
}

}  // namespace
