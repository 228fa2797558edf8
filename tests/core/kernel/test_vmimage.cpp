// Start-up images written by mkvmimage: whole enciphered blocks, LZW that
// our decoder and Ghostscript read, and a token table in the masked form.
#include <gtest/gtest.h>

#include "codec.h"
#include "codec_support.h"
#include "idea.h"
#include "vmimage.h"

using csup::Bytes;

namespace {

// Every test asserts first that this file can be executed, so a missing tool is reported as such
// and not as a failed build of an image.
const std::string tool = TILVEX_BINARY_DIR "/bin/mkvmimage";

// The image is read back whatever the status, so a test can also check what a failed run left
// behind.
struct Built {
  int status;
  std::string messages;
  Bytes image;
};

// The options go into the command unquoted, so they may hold several words or none; only the paths
// are quoted. With no -n among them, the tests open the default Img.VM with the key of "Img".
Built build(const std::string &source, const std::string &options, const std::string &file = "Img.VM") {
  csup::Scratch s;
  csup::write_file(s.path("src.ps"), csup::bytes(source));
  CommandResult r = run_command(tool + " " + options + " " + shell_quote(s.path("src.ps")) + " " +
                                shell_quote(s.path(file)));
  return {r.status, r.out, csup::read_file(s.path(file))};
}

// Deciphers an image with the key of its name and takes the LZW off.
Bytes open_image(Bytes image, const char *name) {
  uint16_t key[8];
  VMImage_Key(name, key);
  // The length is counted in 16-bit words, not bytes: an image of 16 bytes is passed as 8.
  decipher_str(image.data(), image.data(), key, (int32_t)(image.size() / 2));
  LZW_State *st = LZWOpen();
  Bytes out = csup::drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return LZWRead(st, s, o, r); },
                          image, 256, 256);
  LZWClose(st);
  return out;
}

// Reads a token table and its binary tokens back into readable tokens.
std::vector<std::string> read_tokens(const Bytes &b) {
  std::vector<std::string> out;
  size_t p = 0;
  // Past the end it gives -1, which only the token loop below looks for; the header and table must
  // be complete.
  auto get = [&]() -> int { return p < b.size() ? b[p++] : -1; };
  auto get3 = [&](uint8_t mask) {
    // Three-byte numbers are stored low, high, middle, with only the low byte masked: 0x012345 is
    // 45 (masked), 01, 23.
    uint32_t lo = (uint32_t)(get() ^ mask), hi = (uint32_t)get(), mid = (uint32_t)get();
    return lo | mid << 8 | hi << 16;
  };
  uint32_t L = get3(VMIMAGE_MASK1);
  // String offsets count from here, ahead of the string count, so they include the count and the
  // offset table: with two strings those take 2 + 3 * 3 = 11 bytes.
  size_t area = p;
  uint32_t S = (uint32_t)(get() ^ VMIMAGE_MASK4) | (uint32_t)get() << 8;
  std::vector<uint32_t> offsets;
  // One offset more than there are strings: each string ends where the next begins, and the last
  // needs an end too.
  for (uint32_t s = 0; s <= S; s++) offsets.push_back(get3(VMIMAGE_MASK2));
  std::vector<std::string> strings;
  for (uint32_t s = 0; s < S; s++) {
    std::string str;
    for (uint32_t k = offsets[s]; k < offsets[s + 1]; k++) str += (char)(b[area + k] ^ VMIMAGE_MASK3);
    strings.push_back(str);
  }
  p = area + L;
  uint32_t N = (uint32_t)(get() ^ VMIMAGE_MASK2) | (uint32_t)get() << 8;
  std::vector<std::string> table;
  for (uint32_t i = 0; i < N; i++) {
    int n = get() ^ VMIMAGE_MASK3;
    std::string t;
    for (int k = 0; k < n; k++) t += (char)(get() ^ VMIMAGE_MASK4);
    table.push_back(t);
  }
  for (int c; (c = get()) >= 0;) {
    // The brackets must be tested before the two-byte forms, whose test is also just a lower
    // bound.
    if (c >= VMIMAGE_OPENARRAY) {
      out.push_back(std::string(1, "[]{}"[c - VMIMAGE_OPENARRAY]));
      continue;
    }
    uint32_t i = (uint32_t)c;
    // The lead byte's low five bits are the high part: index 1500 is 5 * 256 + 220, so 5 and then
    // 220.
    if (c >= VMIMAGE_TWOBYTE) i = (uint32_t)(c & 31) << 8 | (uint32_t)get();
    // Each table entry has three indexes, for its executable (x), literal (l) and immediate (i)
    // use, and the strings follow from 3N. With N = 3, index 4 is the literal of entry 1 and index
    // 10 is string 1. N must not be zero once an index is read.
    uint32_t q = i / N, r = i % N;
    if (q >= 3) out.push_back("(" + strings.at(i - 3 * N) + ")");
    else out.push_back(std::string(q == 0 ? "x " : (q == 1 ? "l " : "i ")) +
                       table.at(r));
  }
  return out;
}

TEST(VMImage, TextImageIsWholeBlocksOfLZW) {
  ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool << " was not built";
  for (size_t size : {0, 1, 100, 250000}) {
    std::string source = csup::text(csup::sample(size, 5));
    Built b = build(source, "");
    ASSERT_EQ(b.status, 0) << b.messages;
    EXPECT_EQ(b.image.size() % 8, 0u);
    EXPECT_EQ(csup::text(open_image(b.image, "Img")), source) << size;
    // Under a wrong key an empty source could also come out empty, so the next check would prove
    // nothing.
    if (size == 0) continue;
    EXPECT_NE(csup::text(open_image(b.image, "Other")), source);  // the wrong key
    if (size > 1000) {
      EXPECT_LT(b.image.size(), size * 3 / 4);  // it does compress
    }
  }
}

TEST(VMImage, GhostscriptReadsOurLZW) {
  ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool << " was not built";
  if (!csup::have("gs")) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  std::string source = csup::text(csup::sample(300000, 8));
  // The file is still called Img.VM, so deciphering with the other name's key shows that -n
  // decides the key.
  Built b = build(source, "-n ZUVadide");
  ASSERT_EQ(b.status, 0) << b.messages;
  uint16_t key[8];
  VMImage_Key("ZUVadide", key);
  decipher_str(b.image.data(), b.image.data(), key, (int32_t)(b.image.size() / 2));
  EXPECT_EQ(csup::text(csup::gs_filter(b.image, "/LZWDecode filter", false)), source);
}

TEST(VMImage, TokenTable) {
  ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool << " was not built";
  const std::string source =
      "%!PS comment\n/inc { 1 add } bind def\n[ 16#FF -2.5e3 (a\\(b\\)\\101\\n) <41 4> <~FCfN8~> ] "
      "<< /k //true >> (a\\(b\\)A\n) dup 1.5abc -16#ff 37#1 . -\n";
  Built b = build(source, "-t");
  ASSERT_EQ(b.status, 0) << b.messages;
  // Tokens keep their spelling (16#FF is not converted), while strings are decoded: the odd digit
  // in <41 4> is filled with 0, giving 41 40, and the escaped and the raw newline give the same
  // string. 37#1 is a name, as a radix ends at 36.
  std::vector<std::string> expect = {
      "l /inc", "{", "l 1", "x /add", "}", "x /bind", "x /def", "[", "l 16#FF", "l -2.5e3",
      "(a(b)A\n)", "(A@)", "(test)", "]", "x <<", "l /k", "i /true", "x >>", "(a(b)A\n)",
      "x /dup", "l 1.5abc", "l -16#ff", "x /37#1", "l .", "x /-"};
  EXPECT_EQ(read_tokens(open_image(b.image, "Img")), expect);
  // An image without any table entry still gets one.
  b = build("{ [ ] }", "-t");
  ASSERT_EQ(b.status, 0);
  EXPECT_EQ(read_tokens(open_image(b.image, "Img")), (std::vector<std::string>{"{", "[", "]", "}"}));
}

TEST(VMImage, ManyTokensUseTwoByteIndexes) {
  ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool << " was not built";
  std::string source;
  std::vector<std::string> expect;
  // 1500 names and 1500 strings need 3 * 1500 + 1500 = 6000 indexes, which still fit.
  for (int i = 0; i < 1500; i++) {
    source += "/n" + std::to_string(i) + " (s" + std::to_string(i) + ")\n";
    expect.push_back("l /n" + std::to_string(i));
    expect.push_back("(s" + std::to_string(i) + ")");
  }
  Built b = build(source, "-t");
  ASSERT_EQ(b.status, 0) << b.messages;
  EXPECT_EQ(read_tokens(open_image(b.image, "Img")), expect);
  // 3N + S above 7168 does not fit the index space.
  for (int i = 1500; i < 1800; i++) source += "/n" + std::to_string(i) + " (s" + std::to_string(i) + ")\n";
  // Now 1800 of each need 7200 indexes, 32 too many.
  b = build(source, "-t");
  EXPECT_EQ(b.status, 1);
  EXPECT_NE(b.messages.find("do not fit one token table"), std::string::npos) << b.messages;
}

TEST(VMImage, BadSourcesAndArguments) {
  ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool << " was not built";
  // clang-format off
  struct Case {
    const char *source, *message;
  } cases[] = {
      {"(open", "line 1: string without its closing parenthesis"},
      {"\n<41 4", "line 2: hexadecimal string without its closing >"},
      {"<4G>", "bad character in a hexadecimal string"},
      {"<~abc", "ASCII85 string without its closing ~>"},
      {"a ) b", "unbalanced )"},
  };
  // clang-format on
  for (const Case &c : cases) {
    // Without -t these sources would not be split into tokens, which is where the errors arise.
    Built b = build(c.source, "-t");
    EXPECT_EQ(b.status, 1) << c.source;
    EXPECT_NE(b.messages.find(c.message), std::string::npos) << b.messages;
    EXPECT_TRUE(b.image.empty());
  }
  // Wrong usage ends with 2, a source or file that fails with 1.
  EXPECT_EQ(run_command(tool + " -x a b").status, 2);
  EXPECT_EQ(run_command(tool + " onlyone").status, 2);
  EXPECT_EQ(run_command(tool + " /nonexistent/src.ps /tmp/x.VM").status, 1);
}

}  // namespace
