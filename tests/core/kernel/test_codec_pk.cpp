// PK glyphs: every character of cmr10 at 600 dpi against pk2bm, and small
// packets for the forms and the malformed cases.
#include <gtest/gtest.h>

#include "codec_pk.h"
#include "codec_support.h"

using namespace csup;

namespace {

// The glyph's bitmap as pk2bm draws it, one row of '.' and '*' per line.
Bytes pk2bm(const std::string &file, int code, int width) {
  char oct[8];
  // pk2bm takes the character code in octal after -o, so 65 is passed as 101.
  snprintf(oct, sizeof oct, "%o", code);
  CommandResult r = run_command("pk2bm -b -o " + std::string(oct) + " " + shell_quote(file) + " 2>&1");
  int rb = (width + 7) / 8;
  Bytes b;
  size_t i = 0;
  while (i < r.out.size()) {
    size_t e = r.out.find('\n', i);
    if (e == std::string::npos) e = r.out.size();
    std::string line = r.out.substr(i, e - i);
    i = e + 1;
    line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Headings and blank lines are dropped; a line counts as a row when it holds nothing but dots
    // and stars.
    if (line.empty() || line.find_first_not_of(".*") != std::string::npos) continue;
    size_t at = b.size();
    // The new row starts as zeros, so dots and the padding need no work. A star at x = 10 sets bit
    // 0x20 of the row's second byte.
    b.resize(at + (size_t)rb);
    for (size_t x = 0; x < line.size() && (int)x < width; x++)
      if (line[x] == '*') b[at + x / 8] |= (uint8_t)(0x80 >> (x % 8));
  }
  return b;
}

TEST(PkDecode, EveryGlyphOfCmr10) {
  std::string file = run_command("kpsewhich -format=pk cmr10.600pk 2>/dev/null").out;
  while (!file.empty() && (file.back() == '\n' || file.back() == ' ')) file.pop_back();
  if (file.empty() || !have("pk2bm")) GTEST_SKIP() << "cmr10 at 600 dpi or pk2bm is not installed";
  Bytes pk = read_file(file);
  ASSERT_GT(pk.size(), 20u);
  ASSERT_EQ(pk[0], 247);
  // Three bytes (opcode, version, comment length) come first, then the comment, whose length is
  // pk[2], then four fields of four bytes.
  size_t start = 3 + pk[2] + 16;  // the preamble
  CODEC_Src src;
  CODEC_MemSrc(&src, pk.data() + start, pk.size() - start, note);
  int glyphs = 0;
  PK_Glyph g;
  while (PK_Decode(&src, &g) == 0) {
    // A glyph without a bitmap has null bits and compares as empty, as does a drawing without
    // rows.
    Bytes ours = g.bits ? Bytes(g.bits, g.bits + g.size) : Bytes();
    EXPECT_EQ(ours, pk2bm(file, g.code, g.width)) << "code " << g.code;
    PK_Free(&g);
    glyphs++;
  }
  // The loop also ends on an error, so the count shows that no glyph was missed.
  EXPECT_EQ(glyphs, 128);
}

TEST(PkDecode, SmallPackets) {
  // clang-format off
  struct Case {
    const char *what;
    // In the first packet the length 10 counts the bytes after the character code: 3 of width, 5
    // of size and offsets, 2 of raster. A length of 9 therefore cuts off the second row.
    Bytes in;
    int result;
    Bytes bits;
    const char *message;
  } cases[] = {
      {"raw bits, 8 x 2", {0xE0, 10, 'A', 0, 0, 0, 8, 8, 2, 0, 0, 0xFF, 0x81}, 0, {0xFF, 0x81}, nullptr},
      {"a no-op first", {0xF6, 0xE0, 10, 'A', 0, 0, 0, 8, 8, 2, 0, 0, 0xFF, 0x81}, 0, {0xFF, 0x81}, nullptr},
      {"10 wide", {0xE0, 10, 'A', 0, 0, 0, 8, 10, 1, 0, 0, 0xFF, 0xC0}, 0, {0xFF, 0xC0}, nullptr},
      {"a repeated row", {0xD8, 10, 'A', 0, 0, 0, 8, 4, 3, 0, 0, 0x2E, 0x22}, 0, {0xC0, 0xC0, 0xC0}, nullptr},
      {"a run past the bitmap", {0xD8, 9, 'A', 0, 0, 0, 8, 4, 1, 0, 0, 0xD0}, 0, {0xF0}, "more bits than required"},
      {"raw bits cut short", {0xE0, 9, 'A', 0, 0, 0, 8, 8, 2, 0, 0, 0xFF}, 0, {0xFF, 0x00}, "packet ends"},
      {"a repeat past the last row", {0xD8, 10, 'A', 0, 0, 0, 8, 4, 2, 0, 0, 0x2E, 0x92}, 0, {0xC0, 0xC0}, nullptr},
      {"512 MB asked", {0x04, 0, 13, 'A', 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, -2, {}, nullptr},
      {"the postamble", {0xF5}, -1, {}, nullptr},
  };
  // clang-format on
  for (const Case &c : cases) {
    notes().clear();
    CODEC_Src src;
    CODEC_MemSrc(&src, c.in.data(), c.in.size(), note);
    PK_Glyph g;
    EXPECT_EQ(PK_Decode(&src, &g), c.result) << c.what;
    // The glyph is not initialised above, so PK_Decode must set bits even when it returns -1 or
    // -2; PK_Free below relies on this too.
    EXPECT_EQ(g.bits ? Bytes(g.bits, g.bits + g.size) : Bytes(), c.bits) << c.what;
    EXPECT_EQ(src.cur, src.end) << c.what;  // the packet is read whole
    if (c.message) {
      EXPECT_TRUE(noted(c.message)) << c.what;
    }
    PK_Free(&g);
  }
}

}  // namespace
