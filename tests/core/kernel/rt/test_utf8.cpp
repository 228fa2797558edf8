// UTF-8 to 16-bit units and back, and 8-bit code pages through a table.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "xrt.h"

namespace {

TEST(Utf8, Decode) {
  struct Case {
    std::vector<unsigned char> in;
    int outsize;
    std::vector<uint16_t> units;
  } cases[] = {
      {{0xC3, 0xA9}, 8, {0x00E9}},
      {{'a', 0xE2, 0x82, 0xAC, 'b'}, 8, {'a', 0x20AC, 'b'}},
      {{0xF0, 0x9F, 0x98, 0x80}, 8, {0xF600}},  // beyond 16 bits: low units kept
      {{0x80, 'x'}, 8, {0x80, 'x'}},            // stray continuation byte
      {{'a', 'b', 'c', 'd'}, 3, {'a', 'b'}},    // room for the 0 unit kept
      {{'a', 0xE2, 0x82}, 8, {'a'}},            // cut-off sequence dropped
      {{}, 1, {}},
  };
  for (const Case &c : cases) {
    std::vector<uint16_t> out(c.outsize + 2, 0xEEEE);
    int n = UTF8_to_Unicode(c.in.data(), (int)c.in.size(), out.data(), c.outsize);
    ASSERT_EQ((int)c.units.size(), n);
    for (int i = 0; i < n; i++) EXPECT_EQ(c.units[i], out[i]);
    EXPECT_EQ(0, out[n]);
    EXPECT_EQ(0xEEEE, out[c.outsize]);  // nothing written past the size
  }
}

TEST(Utf8, Encode) {
  uint16_t euro = 0x20AC;
  unsigned char out[8];
  memset(out, 0x55, sizeof out);
  EXPECT_EQ(3, Unicode_to_UTF8(&euro, 1, out, 4));
  EXPECT_EQ(std::vector<unsigned char>({0xE2, 0x82, 0xAC, 0}), std::vector<unsigned char>(out, out + 4));
  memset(out, 0x55, sizeof out);
  EXPECT_EQ(0, Unicode_to_UTF8(&euro, 1, out, 3));
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(0x55, out[1]);

  uint16_t mixed[] = {'A', 0xE9, 0xD800, 0x7FF, 0x800};
  EXPECT_EQ(1 + 2 + 3 + 2 + 3, Unicode_to_UTF8_Length(mixed, 5));
  unsigned char big[32];
  EXPECT_EQ(11, Unicode_to_UTF8(mixed, 5, big, sizeof big));
  // A lone surrogate is written as its own three bytes.
  EXPECT_EQ(0xED, big[3]);
  EXPECT_EQ(0xA0, big[4]);
  EXPECT_EQ(0x80, big[5]);
  uint16_t back[8];
  EXPECT_EQ(5, UTF8_to_Unicode(big, 11, back, 8));
  for (int i = 0; i < 5; i++) EXPECT_EQ(mixed[i], back[i]);
}

TEST(Utf8, CodePageThroughTable) {
  uint16_t table[256];
  for (int i = 0; i < 256; i++) table[i] = (uint16_t)i;
  table[0x80] = 0x20AC;  // Windows-1252 euro
  const unsigned char text[] = {'1', 0x80, 0xE9};
  EXPECT_EQ(1 + 3 + 2, ASCII_to_UTF8_Length(text, 3, table));
  unsigned char out[16];
  EXPECT_EQ(6, ASCII_to_UTF8(text, 3, table, out, sizeof out));
  EXPECT_STREQ("1\xE2\x82\xAC\xC3\xA9", reinterpret_cast<char *>(out));
  EXPECT_EQ(4, ASCII_to_UTF8(text, 3, table, out, 5));  // the last unit does not fit
  EXPECT_STREQ("1\xE2\x82\xAC", reinterpret_cast<char *>(out));
}

}  // namespace
