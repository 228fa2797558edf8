// The TeX PK glyph filter module: every glyph of cmr10 at 600 dpi read
// through /TeXPKDecode as the unpacker gives it, small packets in the
// slot's buffer and large ones on the heap, and the operand errors.
#include <gtest/gtest.h>

#include "codec_pk.h"
#include "codec_support.h"
#include "filekind.h"
#include "kernel_env.h"
#include "pkdecode.h"
#include "ps_env.h"

namespace {

// Starts the interpreter once with the filter module in its table and gives each test an empty
// operand stack. The helpers compare the filter's output as plain byte strings.
class PKFilter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static XPS_Module_Struct modules[3] = {{}, XPS_PKDecode, {}};
    // Keeps a repeated set-up from starting the interpreter again. A failed ASSERT_EQ returns at
    // once, so the flag is set only after a successful start.
    static bool started = false;
    if (!started) {
      ASSERT_EQ(psenv::start(modules), 1);
    }
    started = true;
  }
  void SetUp() override { PS_VSP = 0; }

  // Runs /TeXPKDecode over the slot: the bitmap, or "<error>".
  static std::string glyph(int32_t source, bool *heap = nullptr) {
    PSOBJ_Struct f = PS_FileObj(source);
    PS_PushObj(&f);
    // The stack must be empty on entry, since exactly one object, the bitmap's file, may be on it
    // afterwards. After an error the operands can remain, and the caller clears them.
    if (psenv::run("/TeXPKDecode filter") != 0 || PS_VSP != 1) return "<error>";
    int32_t slot = PS_VStack[--PS_VSP].value.i;
    PS_FILE_Struct *g = PS_fileptr(slot);
    // A null handle means that the bitmap fitted into the slot's own buffer.
    if (heap) *heap = g->handle != nullptr;
    std::string s;
    char buf[4096];
    // Appended by length, because a bitmap may contain zero bytes.
    for (int32_t n; (n = psread(g, buf, sizeof buf)) > 0;) s.append(buf, (size_t)n);
    // Closes the bitmap only. The source stays open, so the next call reads the next glyph from
    // it.
    EXPECT_EQ(PS_closefile(slot), 0);
    return s;
  }
  static int32_t string_file(const csup::Bytes &b) {
    int32_t slot = -1;
    EXPECT_EQ(PS_stringfile(b.data(), (int32_t)b.size(), &slot), 0);
    return slot;
  }
};

TEST_F(PKFilter, EveryGlyphOfCmr10) {
  // Gives the font's path with a line end, which is trimmed below, or nothing when the font is not
  // found.
  std::string file = run_command("kpsewhich -format=pk cmr10.600pk 2>/dev/null").out;
  while (!file.empty() && (file.back() == '\n' || file.back() == ' ')) file.pop_back();
  if (file.empty()) GTEST_SKIP() << "cmr10 at 600 dpi is not installed (texlive-base)";
  csup::Bytes pk = csup::read_file(file);
  ASSERT_GT(pk.size(), 20u);
  // Three bytes, the last of them the length of a comment, then the comment itself and four 4-byte
  // numbers.
  const size_t start = 3 + pk[2] + 16;  // the preamble
  int32_t slot = -1;
  ASSERT_EQ(PS_file(file.c_str(), "r", &slot), 0);
  PS_FILE_Struct *f = PS_fileptr(slot);
  // The filter reads the file and PK_Decode reads the same bytes in memory, from the same offset.
  // Both advance one glyph per round, so a filter that consumed too much or too little would fail
  // at the next comparison.
  ASSERT_EQ(psseek(f, (int32_t)start), 1);
  CODEC_Src src;
  CODEC_MemSrc(&src, pk.data() + start, pk.size() - start, csup::note);
  int glyphs = 0, heap_glyphs = 0;
  PK_Glyph g;
  while (PK_Decode(&src, &g) == 0) {
    bool heap = false;
    // A glyph without pixels has no bits and is expected as an empty string.
    std::string want = g.bits ? std::string((const char *)g.bits, g.size) : std::string();
    EXPECT_EQ(glyph(slot, &heap), want) << "code " << g.code;
    // The limit is inclusive: 256 bytes still fit the slot's buffer, 257 go to the heap.
    EXPECT_EQ(heap, g.size > 256) << "code " << g.code;
    heap_glyphs += heap;
    PK_Free(&g);
    glyphs++;
  }
  EXPECT_EQ(glyphs, 128);
  // Makes sure that the font really exercised the heap path.
  EXPECT_GT(heap_glyphs, 0);
  PS_closefile(slot);
}

TEST_F(PKFilter, PacketsAndOperands) {
  // clang-format off
  struct Case {
    const char *what;
    csup::Bytes in;
    // Built from a C literal, so an expected bitmap here cannot contain a zero byte.
    std::string bits;
  } cases[] = {
      {"raw bits, 8 x 2", {0xE0, 10, 'A', 0, 0, 0, 8, 8, 2, 0, 0, 0xFF, 0x81}, "\xFF\x81"},
      {"a no-op first", {0xF6, 0xE0, 10, 'A', 0, 0, 0, 8, 8, 2, 0, 0, 0xFF, 0x81}, "\xFF\x81"},
      {"a repeated row", {0xD8, 10, 'A', 0, 0, 0, 8, 4, 3, 0, 0, 0x2E, 0x22}, "\xC0\xC0\xC0"},
      {"the postamble", {0xF5}, ""},
  };
  // clang-format on
  for (const Case &c : cases) {
    int32_t source = string_file(c.in);
    // Each row starts on a new byte: 8 x 2 pixels give two bytes, and the 4 x 3 glyph gives three,
    // each 0xC0 for two black pixels and padding. The postamble gives an empty bitmap, not an
    // error.
    EXPECT_EQ(glyph(source), c.bits) << c.what;
    PS_closefile(source);
  }
  // 512 MB asked by a few bytes.
  const csup::Bytes huge = {0x04, 0, 13, 'A', 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  int32_t source = string_file(huge);
  // Width and height are both 65535, so 8192 bytes a row times 65535 rows is just under 512 MB,
  // and no raster data follows.
  EXPECT_EQ(glyph(source), "<error>");
  PS_closefile(source);
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("/TeXPKDecode filter"), stackunderflow);
  // A string is refused as source, although PostScript's standard filters accept one.
  EXPECT_EQ(psenv::run("(abc) /TeXPKDecode filter"), typecheck);
  // The result keeps the operand's attributes.
  source = string_file(cases[0].in);
  PSOBJ_Struct f = PS_FileObj(source);
  f.type |= PSA_EXEC;
  PS_VSP = 0;
  PS_PushObj(&f);
  ASSERT_EQ(psenv::run("/TeXPKDecode filter"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(PS_VStack[0].type, PST_FILE | PSA_EXEC);
  // The bitmap has a slot of its own, so both files are closed below.
  EXPECT_NE(PS_VStack[0].value.i, source);
  PS_closefile(PS_VStack[0].value.i);
  PS_closefile(source);
}

// No free slot for the bitmap: limitcheck, the source stays where it was.
TEST_F(PKFilter, NoFreeSlot) {
  const csup::Bytes packet = {0xE0, 10, 'A', 0, 0, 0, 8, 8, 2, 0, 0, 0xFF, 0x81};
  // Opened before the loop uses up the slots; afterwards there would be none for it.
  int32_t source = string_file(packet);
  std::vector<int32_t> taken;
  // Opens string files until the call fails, and remembers each slot so that it can be given back.
  for (int32_t slot; PS_stringfile(packet.data(), (int32_t)packet.size(), &slot) == 0;) taken.push_back(slot);
  ASSERT_FALSE(taken.empty());
  PS_FILE_Struct *f = PS_fileptr(source);
  int32_t before = (int32_t)PS_fileposition(f);
  int32_t slot = -1;
  EXPECT_EQ(TeXPKDecode(f, &slot), limitcheck);
  EXPECT_EQ(PS_fileposition(f), before);
  for (int32_t s : taken) PS_closefile(s);
  // With slots free again the same glyph decodes in full, which shows that the refused call
  // consumed nothing.
  EXPECT_EQ(glyph(source), "\xFF\x81");
  PS_closefile(source);
}

}  // namespace
