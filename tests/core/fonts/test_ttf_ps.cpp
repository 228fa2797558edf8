// The PostScript face of the sfnt module: dictionaries in interpreter
// memory, the writer into an interpreter file, fonts that go with a restore.
#include <gtest/gtest.h>
#include <string.h>

#include "font_test_util.h"
#include "kernel_setup.h"
#include "ttf_ps.h"

namespace {

// Checks the dictionaries made by ttf_loadGlyphs, ttf_loadMetrics and ttf_info as PostScript
// objects: key order, object types and values. For the installed font the expected entries come
// from ttf_glyph_map on the same bytes; the key rules use a tiny font written to the working
// folder. The kernel is started before a test and stopped after it, so name indexes are looked up
// anew in each test. The last test moves the allocator into interpreter memory and follows a font
// through save, load, write and restore.
const char *const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class TtfPs : public ::testing::Test {
 protected:
  void SetUp() override {
    kenv::start();
    mark = ttf_mem_mark();
  }
  void TearDown() override {
    // Undoes ttf_use_vm from the last test while the kernel still runs, so that no later
    // allocation goes to interpreter memory that is gone.
    ttf_set_allocator(nullptr);
    ttf_mem_release(mark);
    kenv::stop();
  }
  uint32_t mark;
};

int32_t name(const char *text) { return PS_LookUp_Name(text, 0); }

PSOBJ_Struct *value(PS_Dict_Struct *d, const char *key) { return PS_dictvalue(d, name(key)); }

void expect_sorted(const PS_Dict_Struct *d) {
  // Equal neighbours pass, and so do dictionaries with fewer than two entries. A failed ASSERT
  // here leaves this helper but not the test that called it.
  for (uint32_t i = 1; i < d->count; i++) ASSERT_LE(d->entries[i - 1].key, d->entries[i].key) << i;
}

TEST_F(TtfPs, GlyphAndMetricsDictionariesOfDejaVu) {
  auto file = read_bytes(kDejaVu);
  if (file.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  TTFGlyphMap map;
  ASSERT_EQ(ttf_glyph_map(file.data(), (uint32_t)file.size(), nullptr, TTF_MAP_METRICS, "", &map),
            FONT_OK);
  PS_Dict_Struct *glyphs = ttf_loadGlyphs(kDejaVu, nullptr);
  PS_Dict_Struct *widths = ttf_loadMetrics(kDejaVu, nullptr);
  ASSERT_NE(glyphs, nullptr);
  ASSERT_NE(widths, nullptr);
  EXPECT_EQ(glyphs->maxlength, numGlyphs);
  EXPECT_EQ(glyphs->count, map.length);
  expect_sorted(glyphs);
  expect_sorted(widths);
  // Both ends of the map and two glyphs between them; index 1000 needs a font with more than 1000
  // keys.
  for (uint32_t g : {0u, 36u, 1000u, map.length - 1}) {
    const char *n = map.keys[g].name;
    PSOBJ_Struct *index = PS_dictvalue(glyphs, PS_LookUp_Name(n, -1));
    PSOBJ_Struct *width = PS_dictvalue(widths, PS_LookUp_Name(n, -1));
    ASSERT_NE(index, nullptr) << n;
    ASSERT_NE(width, nullptr) << n;
    EXPECT_EQ(PS_TYPE(*index), PST_INTEGER);
    EXPECT_EQ(index->value.i, (int32_t)g) << n;
    EXPECT_EQ(width->value.i, map.values[g]) << n;
  }
  EXPECT_EQ(NotdefID, name(".notdef"));
  ttf_glyph_map_free(&map);
}

// A PostScript encoding of 256 names; `page0` makes it two-level with that
// page at element 0.
PSOBJ_Struct encoding(const std::map<int, const char *> &names, bool two_level) {
  PSOBJ_Struct flat = PS_array(256);
  // Every code gets a name object first, so codes not listed read as .notdef.
  for (int c = 0; c < 256; c++) flat.value.a[c] = PS_MakeName(name(".notdef"), 0);
  for (auto [c, n] : names) flat.value.a[c] = PS_MakeName(name(n), 0);
  if (!two_level) return flat;
  PSOBJ_Struct outer = PS_array(256);
  // Only page 0 is set. A code such as 0xF043 belongs to page 0xF0, finds no page there and has to
  // fall back to a uniF043 name.
  outer.value.a[0] = flat;
  return outer;
}

TEST_F(TtfPs, KeysFromCodesAndEncodings) {
  Tiny shape;
  shape.post = post_v3();
  // The three codes separate the cases below. A flat encoding takes only 0xF043, reduced to 0x43,
  // and drops 0x41 and 0x42; without an encoding the codes themselves become keys, 0xF043 as
  // 61507.
  shape.cmap = {{0x41, 2}, {0x42, 3}, {0xF043, 4}};
  write_bytes("tiny.ttf", tiny_font(shape));
  // clang-format off
  struct Case {
    const char *what;
    PSOBJ_Struct enc;
    bool none;
    std::vector<std::pair<std::string, int>> keys;  // "#n" for integer keys
  } cases[] = {
      {"no encoding", {}, true, {{"#65", 2}, {"#66", 3}, {"#61507", 4}, {".notdef", 0}, {".null", 1}}},
      {"two-level", encoding({{0x41, "A"}}, true), false,
       {{"A", 2}, {"uni0042", 3}, {"uniF043", 4}, {".notdef", 0}, {".null", 1}}},
      {"flat", encoding({{0x43, "C"}}, false), false, {{"C", 4}, {".notdef", 0}, {".null", 1}}},
  };
  // clang-format on
  for (const auto &c : cases) {
    // Only the element pointer is passed, without a length, so the arrays must have 256 elements
    // and the loader must tell flat from two-level by what the elements hold.
    PS_Dict_Struct *d = ttf_loadGlyphs("tiny.ttf", c.none ? nullptr : c.enc.value.a);
    ASSERT_NE(d, nullptr) << c.what;
    // The equal count rules out entries beyond those listed.
    EXPECT_EQ(d->count, c.keys.size()) << c.what;
    expect_sorted(d);
    for (const auto &[key, glyph] : c.keys) {
      int32_t k = key[0] == '#' ? PS_INTKEY(atoi(key.c_str() + 1)) : name(key.c_str());
      PSOBJ_Struct *v = PS_dictvalue(d, k);
      ASSERT_NE(v, nullptr) << c.what << " " << key;
      EXPECT_EQ(v->value.i, glyph) << c.what << " " << key;
    }
  }
  // Integer keys sort before names.
  PS_Dict_Struct *d = ttf_loadGlyphs("tiny.ttf", nullptr);
  // Integer keys are negative numbers, so a negative first key shows that one is present and leads
  // the order.
  EXPECT_LT(d->entries[0].key, 0);
}

TEST_F(TtfPs, InformationDictionary) {
  if (read_bytes(kDejaVu).empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  PS_Dict_Struct *d = ttf_info(kDejaVu);
  ASSERT_NE(d, nullptr);
  PSOBJ_Struct *family = value(d, "Family");
  ASSERT_NE(family, nullptr);
  ASSERT_EQ(PS_TYPE(*family), PST_STRING);
  // The length is given because the text holds zero bytes: 11 characters of two bytes make 22.
  EXPECT_EQ(std::string((char *)family->value.s, family->length),
            std::string("\0D\0e\0j\0a\0V\0u\0 \0S\0a\0n\0s", 22));
  PSOBJ_Struct *cmap = value(d, "CMap");
  ASSERT_NE(cmap, nullptr);
  ASSERT_EQ(PS_TYPE(*cmap), PST_ARRAY);
  ASSERT_EQ(cmap->length, 256);
  const PSOBJ_Struct &page0 = cmap->value.a[0];
  ASSERT_EQ(PS_TYPE(page0), PST_UNICODESTRING);
  ASSERT_EQ(page0.length, 256);
  PSOBJ_Struct *post = value(d, "Post");
  ASSERT_NE(post, nullptr);
  // Follows a character through both tables: 'A' is 0x41, so element 65 of page 0 gives the glyph
  // number, and Post at that number gives the name.
  const PSOBJ_Struct &a = post->value.a[page0.value.us['A']];
  EXPECT_EQ(PS_TYPE(a), PST_NAME);
  EXPECT_STREQ(PS_Name(a.value.i), "A");
  EXPECT_EQ(post->length, numGlyphs);
  EXPECT_EQ(value(d, "numGlyphs")->value.i, (int32_t)numGlyphs);
  EXPECT_EQ(value(d, "unitsPerEm")->value.i, 2048);
  EXPECT_EQ(value(d, "WeightClass")->value.i, 400);
  PSOBJ_Struct *panose = value(d, "Panose");
  ASSERT_EQ(panose->length, 10);
  EXPECT_EQ(panose->value.s[0], 2);
  EXPECT_EQ(value(d, "CodePageRange")->length, 8);
  EXPECT_EQ(value(d, "UnicodeRange")->length, 16);
}

TEST_F(TtfPs, FailuresGiveTheirErrors) {
  Capture capture;
  PS_Dict_Struct *d;
  EXPECT_EQ(ttf_glyphs_dict("no/such.ttf", nullptr, 0, &d), undefinedfilename);
  // The variable was never set before the call, so this holds only if the failing call stored null
  // itself.
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(capture.count("ERROR: Can't open file: no/such.ttf"), 1);
  EXPECT_EQ(ttf_info("no/such.ttf"), nullptr);
  // The checks for a missing file stand before this point so that they also run where the font is
  // not installed.
  auto file = read_bytes(kDejaVu);
  if (file.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  // The table directory at the front survives, but tables it lists now lie past the end.
  file.resize(file.size() / 3);
  write_bytes("cut.ttf", file);
  EXPECT_EQ(ttf_glyphs_dict("cut.ttf", nullptr, 1, &d), invalidfont);
  EXPECT_EQ(ttf_info_dict("cut.ttf", &d), invalidfont);
  EXPECT_EQ(ttf_loadMetrics("cut.ttf", nullptr), nullptr);
}

// Kept outside the test because the flush callback receives nothing but the file.
std::vector<uint8_t> written;

// Serves as the flush callback: takes the bytes between buffer and current, then rewinds current
// so that the writer has the whole buffer again.
int collect(PS_FILE_Struct *f) {
  written.insert(written.end(), f->buffer, f->current);
  f->current = f->buffer;
  return 0;
}

TEST_F(TtfPs, WriterIntoAnInterpreterFileAndFontsGoWithARestore) {
  auto file = read_bytes(kDejaVu);
  if (file.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  ttf_use_vm();
  // Measured before the save, and the font is loaded after it, so the restore has to bring the use
  // back to exactly this figure.
  uint32_t before = VM_Used(&VM);
  ASSERT_EQ(PS_save(), 0);
  TTFHeader *font;
  ASSERT_EQ(ttf_load_mem(file.data(), (uint32_t)file.size(), &font), FONT_OK);
  EXPECT_GT(VM_Used(&VM), before);
  EXPECT_EQ(ttf_mem_mark(), mark);  // nothing from the builder's own pool

  PS_FILE_Struct out = {};
  uint8_t buffer[PS_FILEBUFSIZE];
  out.save_level = 0;
  out.flags = PSF_NOREAD;
  out.buffer = out.current = buffer;
  out.end = buffer + sizeof buffer;
  out.flush = collect;
  written.clear();
  ASSERT_EQ(ttf_write(font, &out), 0);
  // Fetches what is still in the buffer after the last flush; with an empty buffer it adds
  // nothing.
  collect(&out);
  EXPECT_EQ(written, write_font(font));
  EXPECT_GE(written.size(), file.size());

  // The font was allocated after the save, so its pointer must not be used from here on.
  EXPECT_EQ(PS_restore(0, 0), 0);
  EXPECT_EQ(VM_Used(&VM), before);
}

}  // namespace
