// The one UTF-8 decoder, UTF-8 to 16-bit units and back, and 8-bit code
// pages through a table.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "xrt.h"

namespace {

// The hard cases of UTF-8, in both modes: what a sequence decodes to, or 0
// (none starts there) or -1 (the bytes end inside one).
TEST(Utf8, TheDecoderTakesOnlyWellFormedSequences) {
  const int kNone = 0, kCut = -1;
  // clang-format off
  struct Case {
    std::string in;
    int strict;     // length, kNone or kCut
    int units;      // the same with UTF8_UNITS
    uint32_t code;  // when a length
    const char *why;
  } cases[] = {
      {"A", 1, 1, 0x41, "ASCII"},
      {std::string(1, '\0'), 1, 1, 0, "NUL is a character"},
      {"\x7F", 1, 1, 0x7F, "last of one byte"},
      {"\xC2\x80", 2, 2, 0x80, "first of two bytes"},
      {"\xDF\xBF", 2, 2, 0x7FF, "last of two bytes"},
      {"\xE0\xA0\x80", 3, 3, 0x800, "first of three bytes"},
      {"\xEF\xBF\xBF", 3, 3, 0xFFFF, "last of three bytes"},
      {"\xF0\x90\x80\x80", 4, 4, 0x10000, "first of four bytes"},
      {"\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF, "the last code point"},
      {"\xC3\xA9z", 2, 2, 0xE9, "bytes after the sequence stay"},
      {"\xC0\x80", kNone, kNone, 0, "overlong NUL"},
      {"\xC1\xBF", kNone, kNone, 0, "overlong of two bytes"},
      {"\xE0\x9F\xBF", kNone, kNone, 0, "overlong of three bytes"},
      {"\xF0\x8F\xBF\xBF", kNone, kNone, 0, "overlong of four bytes"},
      {"\xED\xA0\x80", kNone, 3, 0xD800, "first surrogate"},
      {"\xED\xBF\xBF", kNone, 3, 0xDFFF, "last surrogate"},
      {"\xED\x9F\xBF", 3, 3, 0xD7FF, "below the surrogates"},
      {"\xF4\x90\x80\x80", kNone, kNone, 0, "past U+10FFFF"},
      {"\xF5\x80\x80\x80", kNone, kNone, 0, "a lead past U+10FFFF"},
      {"\xF8\x88\x80\x80\x80", kNone, kNone, 0, "five bytes"},
      {"\xFC\x84\x80\x80\x80\x80", kNone, kNone, 0, "six bytes"},
      {"\xFE", kNone, kNone, 0, "no lead byte"},
      {"\xFF", kNone, kNone, 0, "no lead byte"},
      {"\x80", kNone, kNone, 0, "stray continuation byte"},
      {"\xBF\x80", kNone, kNone, 0, "stray continuation bytes"},
      {"\xC3", kCut, kCut, 0, "cut after the lead"},
      {"\xE2\x82", kCut, kCut, 0, "cut inside three bytes"},
      {"\xF0\x9F\x98", kCut, kCut, 0, "cut inside four bytes"},
      {"\xE0\x80", kNone, kNone, 0, "overlong before the end"},
      {"\xED\xA0", kNone, kCut, 0, "a surrogate before the end"},
      {"\xC3(", kNone, kNone, 0, "a missing continuation byte"},
      {"\xE2\x82(", kNone, kNone, 0, "the last continuation byte missing"},
      {"\xE2(\xAC", kNone, kNone, 0, "the first continuation byte missing"},
  };
  // clang-format on
  for (const Case &c : cases) {
    const unsigned char *in = (const unsigned char *)c.in.data();
    for (int mode : {UTF8_STRICT, UTF8_UNITS}) {
      int want = mode == UTF8_STRICT ? c.strict : c.units;
      uint32_t code = 0xEEEEEEEE;
      EXPECT_EQ(want, UTF8_Decode(in, c.in.size(), &code, mode)) << c.why << ", mode " << mode;
      EXPECT_EQ(want > 0 ? c.code : 0xEEEEEEEE, code) << c.why << ", mode " << mode;
    }
    // Whole texts: valid when a strict sequence starts them and ASCII follows.
    bool ascii_after = c.strict > 0;
    for (size_t i = c.strict > 0 ? (size_t)c.strict : 0; i < c.in.size(); i++)
      ascii_after = ascii_after && in[i] < 0x80;
    EXPECT_EQ(ascii_after, UTF8_Valid(c.in.data(), c.in.size()) == 1) << c.why;
    // The lenient reading: the character, else the first byte for itself.
    int len = 0;
    uint32_t lenient = UTF8_Next_Lenient(in, (int)c.in.size(), &len);
    EXPECT_EQ(c.strict > 0 ? c.strict : 1, len) << c.why;
    EXPECT_EQ(c.strict > 0 ? c.code : in[0], lenient) << c.why;
  }
  EXPECT_TRUE(UTF8_Valid("", 0));
  EXPECT_TRUE(UTF8_Valid("a\xC3\xA9\xF0\x9F\x98\x80", 7));
  EXPECT_FALSE(UTF8_Valid("a\xC3\xA9\xF0\x9F\x98", 6));
  // How far a text is UTF-8: up to the sequence that is not.
  EXPECT_EQ(3u, UTF8_Prefix("a\xC3\xA9\xF0\x9F\x98", 6));
  EXPECT_EQ(2u, UTF8_Prefix("ab\xC0\x80z", 5));
  EXPECT_EQ(7u, UTF8_Prefix("a\xC3\xA9\xF0\x9F\x98\x80", 7));
  EXPECT_EQ(0u, UTF8_Prefix("\x80", 1));
  uint32_t code;
  EXPECT_EQ(-1, UTF8_Decode((const unsigned char *)"", 0, &code, UTF8_STRICT));
}

TEST(Utf8, Decode) {
  // clang-format off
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
      {{0xC0, 0x80}, 8, {0xC0, 0x80}},          // overlong: each byte for itself
      {{0xED, 0xA0, 0x80}, 8, {0xD800}},        // a lone unit, as the encoder writes it
      {{0xF4, 0x90, 0x80, 0x80}, 8, {0xF4, 0x90, 0x80, 0x80}},              // past U+10FFFF
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, 8, {0xF8, 0x88, 0x80, 0x80, 0x80}},  // five bytes
      {{0xE2, 'x', 0x82, 0xAC}, 8, {0xE2, 'x', 0x82, 0xAC}},  // a missing continuation byte
      {{0xFF}, 8, {0xFF}},                                    // no lead byte, at the end
      {{}, 1, {}},
  };
  // clang-format on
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
