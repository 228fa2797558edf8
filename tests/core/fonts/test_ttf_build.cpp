// The sfnt builder: table growth, fixed tables, glyphs with their hinting
// instructions and the file writer, checked against fontTools and FreeType.
#include <gtest/gtest.h>
#include <string.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "font_test_util.h"
#include "ttf.h"

namespace {

// The builder keeps the font's box, maxima, stems and control values in globals next to the
// TTFHeader, so a test starts from known values and builds one font at a time. Tests don't free
// fonts; their memory goes back to the mark at the end.
class Builder : public ::testing::Test {
 protected:
  void SetUp() override {
    mark = ttf_mem_mark();
    memset(profile, 0, sizeof profile);
    // Each added glyph widens FontBBox, so the box must be reset before the first one.
    Init_BBox(FontBBox);
    CVTLen = 0;
    MakeOTF = 0;
    IndexLongVersion = 1;
    Compute_Hints = 1;
    Trace = 0;
  }
  void TearDown() override {
    // Puts the default allocator back even when a test stopped at a failed ASSERT while its own
    // was in place.
    ttf_set_allocator(nullptr);
    ttf_mem_release(mark);
  }
  uint32_t mark;
};

// A reference of -1 ties the point to no stem. Otherwise it is an index into HHint or VHint, plus
// 512 for the stem's second edge.
TTFPoint pt(int on, int x, int y, int href = -1, int vref = -1) { return {on, x, y, href, vref}; }

// Table i of a written font's directory.
struct DirEntry {
  std::string tag;
  uint32_t checksum, offset, length;
};

std::vector<DirEntry> directory(const std::vector<uint8_t> &file) {
  std::vector<DirEntry> out;
  // The table count is at byte 4 of the 12-byte header; 16-byte entries follow, each with tag,
  // checksum, offset and length. The file must be complete, since nothing here checks its size.
  uint32_t n = be16(&file[4]);
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t *e = &file[12 + 16 * i];
    out.push_back({std::string((const char *)e, 4), be32(e + 4), be32(e + 8), be32(e + 12)});
  }
  return out;
}

// Sums the file as big-endian 32-bit words, wrapping modulo 2^32. It takes a copy because it pads
// the end with zeros. A finished sfnt must give 0xB1B0AFBA, which the adjustment field in the head
// table brings about.
uint32_t file_sum(std::vector<uint8_t> file) {
  while (file.size() % 4) file.push_back(0);
  uint32_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 4) sum += be32(&file[i]);
  return sum;
}

TEST_F(Builder, BodiesGrowInSmallStepsThenLargeOnes) {
  TTFTable *t = ttf_table("test");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->capacity, 1024u);
  for (int i = 0; i < 1025; i++) ttf_tputc(t, i);
  // Byte 1025 no longer fits in 1024 and adds a step of 4096, giving 5120. The byte written last
  // is 1024, of which only the low eight bits, 0, are kept.
  EXPECT_EQ(t->capacity, 5120u);
  EXPECT_EQ(t->body[1024], 1024 & 0xFF);

  TTFTable *big = ttf_table_room(0x62696720, 32768);
  for (int i = 0; i < 32768; i++) ttf_tputc(big, 1);
  EXPECT_EQ(big->capacity, 32768u);
  // The table is exactly full here, so the two-byte write must grow it first. At 32768 bytes the
  // capacity doubles instead of gaining 4096.
  put_USHORT(big, 0x0203);
  EXPECT_EQ(big->capacity, 65536u);
  EXPECT_EQ(big->length, 32770u);
  EXPECT_EQ(big->body[32768], 2);
  EXPECT_EQ(big->body[32769], 3);
}

TEST_F(Builder, FieldWritersAreBigEndian) {
  TTFTable *t = ttf_table("test");
  put_USHORT(t, 0x1234);
  put_SHORT(t, -2);
  put_ULONG(t, 0x89ABCDEF);
  put_LONG(t, -1);
  // A date fills eight bytes, the upper four being zero here. The argument 0 doesn't produce a
  // zero field.
  put_Date(t, 0);
  // clang-format off
  const uint8_t want[] = {0x12, 0x34, 0xFF, 0xFE, 0x89, 0xAB, 0xCD, 0xEF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0,    0,    0,    0,    0xBB, 0x63, 0x6C, 0x66};
  // clang-format on
  ASSERT_EQ(t->length, sizeof want);
  EXPECT_EQ(memcmp(t->body, want, sizeof want), 0);
}

TEST_F(Builder, DirectoryIsSortedPaddedAndSummed) {
  TTFHeader *font = init_ttf();
  const char *order[] = {"head", "hhea", "maxp", "name", "cmap"};
  int sizes[] = {54, 36, 6, 7, 3};
  for (int i = 0; i < 5; i++) {
    TTFTable *t = ttf_addtable(font, order[i]);
    // The filler also covers bytes 8 to 11 of the head table, the place of the checksum
    // adjustment. The file sum must come out right although that field wasn't zero before writing.
    for (int k = 0; k < sizes[i]; k++) ttf_tputc(t, 0x11 * (k + 1));
    // ttf_addtable only adds to the list of tables. The writer finds the head table through this
    // pointer and reports it as absent when it isn't set.
    if (i == 0) font->head = t;
  }
  auto file = write_font(font);
  ASSERT_FALSE(file.empty());
  auto dir = directory(file);
  ASSERT_EQ(dir.size(), 5u);
  const char *sorted[] = {"cmap", "head", "hhea", "maxp", "name"};
  int unpadded[] = {3, 54, 36, 6, 7};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(dir[i].tag, sorted[i]);
    // The directory gives the true lengths, such as 3 for cmap, while the offsets show that each
    // table starts on a multiple of four.
    EXPECT_EQ(dir[i].length, (uint32_t)unpadded[i]);
    EXPECT_EQ(dir[i].offset % 4, 0u);
  }
  EXPECT_EQ(dir[0].offset, 12u + 16 * 5);
  // The largest power of two within 5 tables is 4, so the range is 4 * 16 = 64, the selector
  // log2(4) = 2 and the shift 5 * 16 - 64 = 16.
  EXPECT_EQ(be16(&file[6]), 64u);   // searchRange
  EXPECT_EQ(be16(&file[8]), 2u);    // entrySelector
  EXPECT_EQ(be16(&file[10]), 16u);  // rangeShift
  EXPECT_EQ(file_sum(file), 0xB1B0AFBAu);
}

TEST_F(Builder, DirectoryHeaderForNineAndFourteenTables) {
  // Both counts lie between 8 and 16, so range 128 and selector 3 are shared. Only the shift
  // differs: 9 * 16 - 128 = 16 and 14 * 16 - 128 = 96.
  for (int n : {9, 14}) {
    TTFHeader *font = init_ttf();
    for (int i = 0; i < n; i++) {
      char tag[5] = {'t', 'a', (char)('a' + i), 'x', 0};
      ttf_tputc(ttf_addtable(font, tag), i);
    }
    Capture capture;
    auto file = write_font(font);
    // A font without a head table is reported but still written, unlike one whose head table has
    // no body.
    EXPECT_EQ(capture.count("There is no `head' table"), 1);
    EXPECT_EQ(be16(&file[6]), 128u);
    EXPECT_EQ(be16(&file[8]), 3u);
    EXPECT_EQ(be16(&file[10]), n == 9 ? 16u : 96u);
  }
}

// Blocks handed out by a test allocator that refuses one chosen request.
std::vector<void *> test_blocks;
// Requests are counted from 1. Set test_calls to 0 and test_refuse to the number of the request to
// refuse before installing the allocator.
int test_calls, test_refuse;

// The refused request is counted too, so later ones succeed again. The blocks handed out belong to
// the test and are recorded for free_test_blocks().
void *refusing_alloc(size_t size) {
  if (++test_calls == test_refuse) return nullptr;
  test_blocks.push_back(malloc(size));
  return test_blocks.back();
}

// Call it after the last look at a table made with the test allocator, since the table and its
// body may be in these blocks.
void free_test_blocks() {
  for (void *b : test_blocks) free(b);
  test_blocks.clear();
}

TEST_F(Builder, HeadWithoutBodyIsNotWritten) {
  TTFHeader *font = init_ttf();
  test_calls = 0;
  // The first request is for the table's record and succeeds, so the caller gets a table whose
  // body is null.
  test_refuse = 2;  // the head table's body
  ttf_set_allocator(refusing_alloc);
  Capture capture;
  font->head = ttf_addtable(font, "head");
  // From here on the writer has the default allocator, so its empty result comes from the missing
  // body, not from another refusal.
  ttf_set_allocator(nullptr);
  ASSERT_NE(font->head, nullptr);
  EXPECT_EQ(font->head->body, nullptr);
  EXPECT_EQ(capture.count("Can't allocate body 1024 for `head' table"), 1);
  EXPECT_TRUE(write_font(font).empty());
  EXPECT_EQ(capture.count("Bodyless"), 2);
  free_test_blocks();
}

TEST_F(Builder, GrowthFailureKeepsTheTable) {
  TTFTable *t = ttf_table("test");
  for (int i = 0; i < 1024; i++) ttf_tputc(t, 7);
  Capture capture;
  test_calls = 0;
  test_refuse = 1;
  ttf_set_allocator(refusing_alloc);
  // The table is full at 1024, so this byte asks for 5120. With the request refused the byte is
  // dropped, and length and capacity stay as they were.
  ttf_tputc(t, 8);
  ttf_set_allocator(nullptr);
  EXPECT_EQ(t->length, 1024u);
  EXPECT_EQ(t->capacity, 1024u);
  EXPECT_EQ(capture.count("Can't reallocate table body 5120"), 1);
  free_test_blocks();
}

TEST_F(Builder, NameRecordsFillTheRecordArea) {
  TTFHeader *font = init_ttf();
  for (int platform : {1, 3})
    for (int id = 0; id < 8; id++)
      EXPECT_EQ(ttf_addname(font, platform, platform == 3 ? 1 : 0, platform == 3 ? 0x409 : 0, id,
                            "Ab", 2),
                1);
  TTFTable *t = font->name;
  EXPECT_EQ(be16(t->body + 2), 16u);
  // The strings start behind room for sixteen records: 6 + 16 * 12 = 198. That room is reserved in
  // full, so adding a record doesn't move the strings.
  EXPECT_EQ(be16(t->body + 4), 198u);
  // Eight platform 1 strings of 2 bytes, then eight platform 3 ones of 4.
  EXPECT_EQ(t->length, 198u + 8 * 2 + 8 * 4);
  const uint8_t *last = t->body + 6 + 12 * 15;
  EXPECT_EQ(be16(last), 3u);
  EXPECT_EQ(be16(last + 8), 4u);            // length
  // Offsets count from the start of the strings: platform 1 takes 8 * 2 = 16 bytes, and seven
  // platform 3 strings of 4 bytes come before the last one. Platform 3 text is widened to two
  // bytes per character.
  EXPECT_EQ(be16(last + 10), 16u + 7 * 4);  // offset in the storage
  const uint8_t *text = t->body + 198 + be16(last + 10);
  const uint8_t want[] = {0, 'A', 0, 'b'};
  EXPECT_EQ(memcmp(text, want, 4), 0);
  Capture capture;
  // A seventeenth record is refused with 0, and the count in the table stays at 16.
  EXPECT_EQ(ttf_addname(font, 3, 1, 0x409, 8, "x", 1), 0);
  EXPECT_EQ(be16(t->body + 2), 16u);
  EXPECT_EQ(capture.count("name table full"), 1);
}

TEST_F(Builder, GaspFromSetting) {
  // clang-format off
  struct Case {
    const char *setting;
    // The table holds the version, the number of ranges and then the pairs. Blanks in the setting
    // are skipped, and a last number without a partner is dropped: "8, 2,65535" leaves the one
    // pair 8,2.
    std::vector<uint16_t> table;
  } cases[] = {
      {"8,2,65535,3", {0, 2, 8, 2, 65535, 3}},
      {"8, 2,65535", {0, 1, 8, 2}},
      {"", {0, 0}},
  };
  // clang-format on
  for (const auto &c : cases) {
    TTFHeader *font = init_ttf();
    Capture capture;
    EXPECT_EQ(ttf_gasp_from(font, c.setting), 1);
    EXPECT_EQ(capture.count(std::string("Process gasp=") + c.setting), 1);
    ASSERT_NE(font->gasp, nullptr);
    ASSERT_EQ(font->gasp->length, 2 * c.table.size()) << c.setting;
    for (size_t i = 0; i < c.table.size(); i++)
      EXPECT_EQ(be16(font->gasp->body + 2 * i), c.table[i]) << c.setting;
  }
  TTFHeader *font = init_ttf();
  // No setting at all differs from an empty one: nothing is added and the result is 0, while an
  // empty setting still makes a table with no ranges.
  EXPECT_EQ(ttf_gasp(font), 0);  // no setting in the test's TEXMF.INI
  EXPECT_EQ(font->count, 0u);
}

TEST_F(Builder, ControlValueListOverflowGivesIndexOne) {
  // Each new value is appended and its index returned, so distinct values fill the list in order.
  // The lookup of 1005 below finds its entry even though the list is full.
  for (int i = 0; i < TTF_MAX_CVT; i++) ASSERT_EQ(LookUpCvt(1000 + i), i);
  EXPECT_EQ(LookUpCvt(1005), 5);
  Capture capture;
  // A new value no longer fits, so index 1 is returned and the list stays unchanged. The caller
  // gets a usable index, but one that stands for another value.
  EXPECT_EQ(LookUpCvt(-7), 1);
  EXPECT_EQ(CVTLen, TTF_MAX_CVT);
  EXPECT_EQ(capture.count("CVT table overfull"), 1);
}

TEST_F(Builder, UnicodeCmapJoinsShortGaps) {
  struct Case {
    std::vector<int> codes;
    // Codes up to 4 apart share a segment: 0x41 and 0x45 are joined, 0x41 and 0x46 are not. In the
    // first case 0x43 and 0x46 are only 3 apart.
    int segments;  // without the final one
  } cases[] = {{{0x41, 0x42, 0x43, 0x46}, 1}, {{0x41, 0x46}, 2}, {{0x41, 0x45}, 1}};
  for (const auto &c : cases) {
    static uint32_t page[256];
    memset(page, 0, sizeof page);
    // The map has one page for each high byte of the code; a null page has no glyphs.
    uint32_t *pages[256] = {};
    pages[0] = page;
    for (size_t i = 0; i < c.codes.size(); i++) page[c.codes[i]] = 3 + i;
    TTFHeader *font = init_ttf();
    Capture capture;
    ASSERT_EQ(ttf_cmap_Uni(font, pages), 0);
    EXPECT_EQ(capture.count("INTERNAL-ERROR"), 0);
    // The subtable follows the 4-byte cmap header and one 8-byte encoding record.
    const uint8_t *sub = font->cmap->body + 12;
    uint32_t segs = be16(sub + 6) / 2;
    EXPECT_EQ(segs, (uint32_t)c.segments + 1);
    EXPECT_EQ(be16(sub + 2), font->cmap->length - 12);
    // The deltas lie behind 14 bytes of header, the end codes, a 2-byte pad and the start codes.
    // The final segment is 0xFFFF, and a delta of 1 wraps it to glyph 0.
    EXPECT_EQ(be16(sub + 14 + 4 * segs + 2 + 2 * (segs - 1)), 1u);  // final idDelta
  }
}

// A small complete font: .notdef, an empty glyph, and a hinted box with a
// curve; cmap from `glyphs`.
TTFHeader *small_font(const int32_t glyphs[256], int symbol) {
  TTFHeader *font = init_ttf();
  // The list of ends has one entry more than there are contours. The last holds the number of
  // points, so {3, 4} is one contour ending at point 3, with 4 points in all.
  int32_t ends[2] = {3, 4};
  TTFPoint notdef[4] = {pt(1, 100, 100), pt(1, 100, 600), pt(1, 600, 600), pt(1, 600, 100)};
  EXPECT_EQ(Add_TTF_Glyph(font, 1, ends, notdef, 700), 0);
  int32_t none[1] = {0};
  EXPECT_EQ(Add_TTF_Glyph(font, 0, none, nullptr, 300), 1);
  HHint[0] = {0, 100, -1};
  // The stem runs from 50 to 50 + 80 = 130, so points at x 50 refer to 0 and those at x 130 to
  // 512.
  VHint[0] = {50, 80};
  int32_t box_ends[2] = {4, 5};
  TTFPoint box[5] = {pt(1, 50, 0, 0, 0), pt(1, 50, 100, 512, 0), pt(0, 300, 180),
                     pt(1, 130, 100, 512, 512), pt(1, 130, 0, 0, 512)};
  EXPECT_EQ(Add_TTF_Glyph(font, 1, box_ends, box, 500), 2);
  // The offset list needs one more entry than there are glyphs, because a glyph's size is the
  // distance to the next offset. It can be written only after the last glyph.
  put_ULONG(font->loca, font->glyf->length);

  // The box is complete only now that the glyphs are in. The same goes for the glyph count used by
  // hhea and maxp below.
  TTFHeadValues head = {0x00010000, 3, 1000, (int16_t)FontBBox[0], (int16_t)FontBBox[1],
                        (int16_t)FontBBox[2], (int16_t)FontBBox[3], 0, 3, 2, 1};
  ttf_head(font, &head, 0);
  for (int id = 0; id < 8; id++) ttf_addname(font, 3, 1, 0x409, id, "Test", 4);
  TTFHheaValues hhea = {800, -200, 0, 700, 0, 0, 600, 1, 0, 0, profile[MAXP_numGlyphs]};
  ttf_hhea(font, &hhea);
  profile[MAXP_maxZones] = 1;
  profile[MAXP_maxStorage] = 101;
  profile[MAXP_maxFunctionDefs] = 102;
  profile[MAXP_maxInstructionDefs] = 3;
  profile[MAXP_maxStackElements] = 104;
  ttf_maxp(font, profile);
  ttf_cmap(font, glyphs, symbol);
  TTFTable *post = ttf_addtable(font, "post");
  // Version 3 carries no glyph names, so the table is only its 32-byte header: this long and seven
  // more.
  put_ULONG(post, 0x00030000);
  for (int i = 0; i < 7; i++) put_ULONG(post, 0);
  TTFTable *cvt = ttf_addtable(font, "cvt ");
  // Written last, because adding hinted glyphs appends stem widths to the list.
  for (int i = 0; i < CVTLen; i++) put_SHORT(cvt, (int16_t)CVT[i]);
  return font;
}

TEST_F(Builder, HintedGlyphInstructions) {
  TTFHeader *font = init_ttf();
  // Both stems have the same edges and differ only in the control value: -1 for none, and index 5.
  // Each glyph below picks one through its references, which shows the two ways to anchor.
  HHint[0] = {0, 100, -1};
  HHint[1] = {0, 100, 5};
  VHint[0] = {50, 80};
  int32_t ends[2] = {3, 4};
  TTFPoint p[4] = {pt(1, 0, 0, 0), pt(1, 0, 100, 512), pt(1, 500, 100, 512), pt(1, 500, 0, 0)};
  ASSERT_EQ(Add_TTF_Glyph(font, 1, ends, p, 600), 0);
  const uint8_t want[] = {0x00, 0xB0, 0, 0x2F, 0xB0, 3, 0x3C, 0xB0, 1, 0xB0, 0,
                          0xFD, 0xB0, 2, 0x3C, 0x30, 0x31};
  const uint8_t *g = font->glyf->body;
  // With one contour the instruction length follows the 10-byte glyph header and one 2-byte
  // contour end; the instructions start at byte 14.
  ASSERT_EQ(be16(g + 12), sizeof want);
  EXPECT_EQ(memcmp(g + 14, want, sizeof want), 0);
  EXPECT_EQ(CVTLen, 1);
  // The stem width 100 has entered the control values. The second glyph finds it there and adds
  // only its vertical stem's 80, at index 1.
  EXPECT_EQ(CVT[0], 100);
  EXPECT_EQ(profile[MAXP_maxSizeOfInstructions], sizeof want);
  for (auto &q : p) EXPECT_EQ(q.href, -1);
  // Deltas replace the caller's coordinates.
  EXPECT_EQ(p[1].y, 100);
  EXPECT_EQ(p[2].x, 500);
  // The step from y 100 down to 0. The array is spent after the call, with references cleared and
  // coordinates turned into differences, so the next glyph needs points of its own.
  EXPECT_EQ(p[3].y, -100);

  // A hint with a control value anchors with MIAP; vertical stems follow.
  int32_t ends2[2] = {1, 2};
  TTFPoint q[2] = {pt(1, 50, 0, 1, 0), pt(1, 130, 100, 513, 512)};
  ASSERT_EQ(Add_TTF_Glyph(font, 1, ends2, q, 600), 1);
  // clang-format off
  const uint8_t want2[] = {0x00, 0xB0, 0, 0xB0, 5,    0x3F, 0xB0, 1, 0xB0, 0,    0xFD,
                           0x01, 0xB0, 0, 0x2F, 0xB0, 1,    0xB0, 1, 0xFD, 0x30, 0x31};
  // clang-format on
  const uint8_t *g2 = font->glyf->body + be32(font->loca->body + 4);
  ASSERT_EQ(be16(g2 + 12), sizeof want2);
  EXPECT_EQ(memcmp(g2 + 14, want2, sizeof want2), 0);
  EXPECT_EQ(CVT[1], 80);
}

TEST_F(Builder, UnhintedGlyphsCarryOnlyRoff) {
  Compute_Hints = 0;
  TTFHeader *font = init_ttf();
  int32_t ends[2] = {2, 3};
  // The points still refer to stems. With Compute_Hints off these references must produce no
  // instructions beyond the single byte checked below.
  TTFPoint p[3] = {pt(1, 0, 0, 0), pt(0, 50, 100, 512), pt(1, 100, 0)};
  ASSERT_EQ(Add_TTF_Glyph(font, 1, ends, p, 600), 0);
  const uint8_t *g = font->glyf->body;
  EXPECT_EQ(be16(g + 12), 1u);
  EXPECT_EQ(g[14], 0x7A);
  EXPECT_EQ(profile[MAXP_maxSizeOfInstructions], 0);
  EXPECT_EQ(profile[MAXP_maxPoints], 4);
}

TEST_F(Builder, GlyphWithoutContours) {
  TTFHeader *font = init_ttf();
  int32_t ends[2] = {1, 2};
  TTFPoint p[2] = {pt(1, -20, 0), pt(1, 40, 70)};
  ASSERT_EQ(Add_TTF_Glyph(font, 1, ends, p, 500), 0);
  int32_t none[1] = {0};
  ASSERT_EQ(Add_TTF_Glyph(font, 0, none, nullptr, 250), 1);
  put_ULONG(font->loca, font->glyf->length);
  // Each glyph has an advance and a left bearing of two bytes each. The bearing is the glyph's
  // smallest x, here -20, and 0 for the empty glyph.
  EXPECT_EQ(be16(font->hmtx->body + 2), (uint16_t)-20);
  EXPECT_EQ(be16(font->hmtx->body + 4), 250u);
  EXPECT_EQ(be16(font->hmtx->body + 6), 0u);
  // Equal offsets mark glyph 1 as empty: it has no bytes in glyf, not even a header.
  EXPECT_EQ(be32(font->loca->body + 4), be32(font->loca->body + 8));
  EXPECT_EQ(profile[MAXP_numGlyphs], 2);
  EXPECT_EQ(FontBBox[0], -20);
  EXPECT_EQ(FontBBox[3], 70);
}

TEST_F(Builder, GlyphsThatDoNotFitAreRefused) {
  // clang-format off
  struct Case {
    const char *what;
    int32_t contours;
    std::vector<int32_t> ends;
    std::vector<TTFPoint> points;
  } cases[] = {
      {"coordinate", 1, {1, 2}, {pt(1, 0, 0), pt(1, 40000, 0)}},
      {"delta", 1, {1, 2}, {pt(1, -30000, 0), pt(1, 30000, 0)}},
      {"falling ends", 2, {1, 0, 2}, {pt(1, 0, 0), pt(1, 1, 1)}},
      {"count", 1, {0, 2}, {pt(1, 0, 0), pt(1, 1, 1)}},
      {"negative", -1, {0}, {}},
  };
  // clang-format on
  for (auto &c : cases) {
    TTFHeader *font = init_ttf();
    Capture capture;
    EXPECT_EQ(Add_TTF_Glyph(font, c.contours, c.ends.data(), c.points.data(), 500), -1) << c.what;
    // A refused glyph must leave no trace: no table is created and no glyph is counted, so the
    // glyph numbers stay in step with the tables.
    EXPECT_EQ(font->count, 0u) << c.what;
    EXPECT_EQ(profile[MAXP_numGlyphs], 0) << c.what;
    EXPECT_EQ(capture.count("does not fit"), 1) << c.what;
  }
}

TEST_F(Builder, WholeFontReadsBackInFontToolsAndFreeType) {
  if (!have_fonttools()) GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
  for (int symbol : {0, 1}) {
    // The second round needs fresh globals. Otherwise the glyph count, box and control values of
    // the first font would carry over into this one.
    SetUp();
    int32_t glyphs[256] = {};
    glyphs[0x41] = 2;
    glyphs[0x20] = 1;
    glyphs[183] = 2;
    TTFHeader *font = small_font(glyphs, symbol);
    auto file = write_font(font);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file_sum(file), 0xB1B0AFBAu);
    std::string path = symbol ? "symbol.ttf" : "plain.ttf";
    write_bytes(path, file);

    std::string out;
    ASSERT_EQ(fonttools("subtables " + path, &out), 0) << out;
    auto has = [&](const std::string &line) {
      // The line breaks on both sides make this match whole lines only, so glyph 2 isn't taken for
      // glyph 23.
      return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
    };
    EXPECT_TRUE(has("1 0 0 65 2")) << out;
    if (symbol) {
      // A symbol font moves the codes up by 0xF000, so 0x41 becomes 61505 and 0x20 becomes 61472.
      EXPECT_TRUE(has("3 0 4 61505 2")) << out;  // U+F041
      EXPECT_TRUE(has("3 0 4 61472 1")) << out;
    } else {
      EXPECT_TRUE(has("3 1 4 65 2")) << out;
      EXPECT_TRUE(has("3 1 4 8729 2")) << out;  // U+2219 shows code 183
    }

    ASSERT_EQ(fonttools("glyf " + path, &out), 0) << out;
    auto lines = split_lines(out);
    ASSERT_EQ(lines.size(), 3u);
    // The points of .notdef refer to no stem, so its program is only the two closing bytes that
    // also end the hinted ones.
    EXPECT_EQ(lines[0], ".notdef 1 [3] 100,100,1 100,600,1 600,600,1 600,100,1 3031 100 100 600 600");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), " 0");
    EXPECT_NE(lines[2].find(" 1 [4] 50,0,1 50,100,1 300,180,0 130,100,1 130,0,1 "),
              std::string::npos)
        << lines[2];
    // The box takes in the control point 300,180 although the curve doesn't reach it.
    EXPECT_NE(lines[2].find(" 50 0 300 180"), std::string::npos) << lines[2];

    // FreeType runs the generated instructions while it loads hinted.
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    // FreeType reads from this buffer without copying it, so `file` must live until the face is
    // closed.
    ASSERT_EQ(FT_New_Memory_Face(lib, file.data(), (FT_Long)file.size(), 0, &face), 0);
    EXPECT_EQ(face->num_glyphs, 3);
    FT_Set_Pixel_Sizes(face, 0, 40);
    for (int g = 0; g < 3; g++) EXPECT_EQ(FT_Load_Glyph(face, g, FT_LOAD_DEFAULT), 0) << g;
    // Unscaled loading gives font units, so the advance can be compared with the 500 passed in.
    FT_Load_Glyph(face, 2, FT_LOAD_NO_SCALE);
    EXPECT_EQ(face->glyph->outline.n_points, 5);
    EXPECT_EQ(face->glyph->metrics.horiAdvance, 500);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
}

}  // namespace
