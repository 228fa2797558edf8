// The TrueType and OpenType reader: real fonts against fontTools, the naming
// rules on small fonts made with the builder, and damaged files.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <map>

#include "fifo_guard.h"
#include "font_test_util.h"
#include "ttf.h"

namespace {

// Compares what the reader extracts from sfnt files with lists printed by fontTools, with values
// worked out by hand for tiny fonts, and with expected error codes for damaged copies. Most tests
// pass file bytes to ttf_glyph_map or ttf_font_info, look at the result and free it; loaded fonts
// go back to the pool by mark. Some header values, such as unitsPerEm and FontBBox, arrive in
// globals and are read after the call that set them. Messages are counted through a Capture that
// must exist before the call.
const char *const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    mark = ttf_mem_mark();
    // These globals outlive a test, so they are reset to keep one test's settings out of the next.
    memset(profile, 0, sizeof profile);
    MakeOTF = 0;
  }
  void TearDown() override { ttf_mem_release(mark); }
  uint32_t mark;
};

// Turns a key into text so that whole key lists can be compared at once: code 65 becomes "#65", a
// name stays as it is, and a key of neither kind becomes "-", which no expected list contains.
std::string key_text(const TTFKey &k) {
  if (k.kind == TTF_KEY_NAME) return k.name;
  if (k.kind == TTF_KEY_CODE) return "#" + std::to_string(k.code);
  return "-";
}

// ---- Small fonts made with the builder ----------------------------------

struct MapResult {
  int error;
  // Keys and values run in parallel: keys[i] belongs to values[i].
  std::vector<std::string> keys;
  std::vector<int32_t> values;
  int unmapped;
};

// Copies the map into containers and frees it, so the result stays good after the call. The
// copying is not skipped on an error, so a failed ttf_glyph_map must still leave a length and an
// unmapped count that can be read.
MapResult glyph_map(const std::vector<uint8_t> &file, const TTFEncoding *enc, int mode) {
  TTFGlyphMap map;
  MapResult r;
  r.error = ttf_glyph_map(file.data(), (uint32_t)file.size(), enc, mode, "dir/tiny.ttf", &map);
  for (uint32_t i = 0; i < map.length; i++) {
    r.keys.push_back(key_text(map.keys[i]));
    r.values.push_back(map.values[i]);
  }
  r.unmapped = map.unmapped;
  ttf_glyph_map_free(&map);
  return r;
}

TEST_F(Reader, CmapNamingFollowsTheEncoding) {
  Tiny shape;
  shape.post = post_v3();
  shape.cmap = {{0x41, 2}, {0x42, 3}, {0x61, 2}};
  auto file = tiny_font(shape);
  ASSERT_FALSE(file.empty());

  // Static arrays start out as null pointers, which stand for codes without a name.
  static const char *page0[256];
  static const char *page1[256];
  page0[0x41] = "A";
  // A slot that says .notdef counts as no name, so glyph 3 is expected as uni0042.
  page0[0x42] = ".notdef";
  TTFEncoding two = {};
  two.two_level = 1;
  two.page[0] = page0;
  // Page 0 is null here and only page 1 exists. Codes 0x41 and 0x42 have high byte 0, so both get
  // uni names.
  TTFEncoding missing = {};
  missing.two_level = 1;
  missing.page[1] = page1;

  // clang-format off
  struct Case {
    const char *what;
    const TTFEncoding *enc;
    std::vector<std::string> keys;
  } cases[] = {
      {"no encoding", nullptr, {".notdef", ".null", "#65", "#66"}},
      {"two-level", &two, {".notdef", ".null", "A", "uni0042"}},
      {"page missing", &missing, {".notdef", ".null", "uni0041", "uni0042"}},
  };
  // clang-format on
  for (const auto &c : cases) {
    // A new capture for each case keeps the message count from adding up over the loop.
    Capture capture;
    auto r = glyph_map(file, c.enc, TTF_MAP_GLYPHS);
    ASSERT_EQ(r.error, FONT_OK) << c.what;
    EXPECT_EQ(r.keys, c.keys) << c.what;
    EXPECT_EQ(r.values, (std::vector<int32_t>{0, 1, 2, 3})) << c.what;
    // Code 0x61 reaches glyph 2 a second time; glyph 4 has no code.
    EXPECT_EQ(capture.count("Already assigned glyph "), 1) << c.what;
    // Glyph 4 is left out of the map but not counted, since it has no code that an encoding could
    // have refused.
    EXPECT_EQ(r.unmapped, 0) << c.what;
  }
  Capture capture;
  glyph_map(file, nullptr, TTF_MAP_GLYPHS);
  // The first code wins: glyph 2 keeps 65 (0x41), and 97 (0x61) is reported and dropped.
  EXPECT_EQ(capture.count("Already assigned glyph 65[2] -> needs 97"), 1);
}

TEST_F(Reader, FlatEncodingNamesOnlySymbolCodes) {
  Tiny shape;
  shape.post = post_v3();
  shape.cmap = {{0xF041, 2}, {0x42, 3}, {0xF043, 4}};
  auto file = tiny_font(shape);
  static TTFEncoding flat = {};
  flat.flat[0x41] = "A";
  Capture capture;
  auto r = glyph_map(file, &flat, TTF_MAP_METRICS);
  ASSERT_EQ(r.error, FONT_OK);
  EXPECT_EQ(r.keys, (std::vector<std::string>{".notdef", ".null", "A"}));
  EXPECT_EQ(r.values, (std::vector<int32_t>{100, 200, 300}));
  // Code 0xF041 is reduced to 0x41 and finds "A". Code 0x42 lies outside the symbol range and
  // 0xF043 reduces to 0x43, which has no name, so two glyphs are dropped.
  EXPECT_EQ(r.unmapped, 2);
  EXPECT_EQ(capture.count("WARNING: ttf_loadmetrics(...tiny.ttf) unmapped 2 glyphs."), 1);
}

TEST_F(Reader, PostNamesAndMetrics) {
  Tiny shape;
  // Only three glyphs have a width of their own; glyphs 3 and 4 repeat the last one, 300.
  shape.hmetrics = 3;
  // Indexes below 258 pick a standard Macintosh name, so 36 is "A". From 258 on they count into
  // the font's own strings: 258 is "first" and 259 "second", while 300 would be string 42 of two
  // and gets the made-up name _300.
  shape.post = post_v2({0, 258, 300, 36, 259}, {"first", "second"});
  shape.cmap = {{0x41, 3}};
  auto file = tiny_font(shape);
  Capture capture;
  auto r = glyph_map(file, nullptr, TTF_MAP_METRICS);
  ASSERT_EQ(r.error, FONT_OK);
  EXPECT_EQ(r.keys, (std::vector<std::string>{".notdef", "first", "_300", "A", "second"}));
  EXPECT_EQ(r.values, (std::vector<int32_t>{100, 200, 300, 300, 300}));
  EXPECT_EQ(capture.count("WARNING: A glyph has no postscript name, use _300"), 1);
  // The map is already freed here; these values are globals that the call left behind.
  EXPECT_EQ(unitsPerEm, 2048u);
  EXPECT_EQ(FontBBox[0], -10);
  EXPECT_EQ(FontBBox[3], 800);
}

TEST_F(Reader, PostOfFormatThreeWithCffNamesFromCharsetOrFails) {
  Tiny shape;
  shape.post = post_v3();
  shape.cff = true;  // a CFF table that is not a font set
  auto file = tiny_font(shape);
  Capture capture;
  // Format 3 holds no names. In the tests above the cmap codes step in, but with a CFF table
  // present the names must come from its charset, and an unreadable one makes the whole call fail.
  EXPECT_EQ(glyph_map(file, nullptr, TTF_MAP_GLYPHS).error, FONT_INVALIDFONT);
  EXPECT_EQ(capture.count("Unsupported format of post table."), 1);
}

TEST_F(Reader, TooManyCmapSegments) {
  Tiny shape;
  // Glyph numbers run up to 5001, as k + 2 with k at most 4999, so 5003 glyphs cover them all.
  shape.glyphs = 5003;
  shape.hmetrics = 1;
  shape.post = post_v3();
  // Codes five apart never join into one segment, and 50 of them end at offset 245, inside their
  // page of 256. So 5000 codes give 5000 segments, and the closing segment makes 5001.
  for (uint32_t k = 0; k < 5000; k++) shape.cmap[(k / 50) * 256 + (k % 50) * 5] = k + 2;
  auto file = tiny_font(shape);
  ASSERT_FALSE(file.empty());
  Capture capture;
  TTFGlyphMap map;
  ASSERT_EQ(ttf_glyph_map(file.data(), (uint32_t)file.size(), nullptr, TTF_MAP_GLYPHS, "x", &map),
            FONT_OK);
  EXPECT_EQ(capture.count("There are too many segments in CMAP:  5001 > 4096"), 1);
  EXPECT_EQ(capture.count("Extra segments will be just ignored."), 1);
  // Glyphs 2 .. 4097 come from the first 4096 segments.
  EXPECT_EQ(map.length, 4098u);
  // Glyph 4097 comes from k = 4095, which is page 81 and step 45: 81 * 256 + 225 = 20961.
  EXPECT_EQ(key_text(map.keys[4097]), "#" + std::to_string((4095 / 50) * 256 + (4095 % 50) * 5));
  ttf_glyph_map_free(&map);
}

// Name records are sorted by language: US English wins over the records
// before it, else the lowest language code.
TEST_F(Reader, NameRecordsPreferUSEnglish) {
  Tiny shape;
  shape.post = post_v3();
  // clang-format off
  shape.names = {{3, 0x0402, 1, "Bulgarian"}, {3, 0x0407, 1, "German"}, {3, 0x0409, 1, "English"},
                 {3, 0x040C, 1, "French"},    {3, 0x0407, 2, "Fett"},   {3, 0x040C, 2, "Gras"},
                 {3, 0x0409, 4, "Full"},      {3, 0x0809, 4, "British"}, {1, 0, 6, "Mac"}};
  // clang-format on
  auto file = tiny_font(shape);
  TTFInfo info;
  ASSERT_EQ(ttf_font_info(file.data(), (uint32_t)file.size(), &info), FONT_OK);
  // The names are two-byte text with the high byte first. Taking every second byte from index 1
  // gives the plain letters, which is enough for these Latin names.
  auto text = [&](int id) {
    std::string wide((char *)info.names[id].bytes, info.names[id].length), out;
    for (size_t i = 1; i < wide.size(); i += 2) out.push_back(wide[i]);
    return out;
  };
  // Bulgarian, 0x0402, has the lowest code and stands first, yet 0x0409 is chosen.
  EXPECT_EQ("English", text(1));
  // No US English record exists for ID 2, so 0x0407 wins over 0x040C.
  EXPECT_EQ("Fett", text(2));
  EXPECT_EQ("Full", text(4));
  // The only record for ID 6 is of platform 1, which does not count here.
  EXPECT_FALSE(info.names[6].present);
  ttf_info_free(&info);
}

TEST_F(Reader, InformationOfASmallFont) {
  Tiny shape;
  // Three names for five glyphs: the list is filled up, so glyph 3 reads .notdef below and
  // post_count is still 5.
  shape.post = post_v2({0, 258, 36}, {"first"});
  shape.cmap = {{0x41, 2}, {0x2219, 1}};
  auto file = tiny_font(shape);
  TTFInfo info;
  ASSERT_EQ(ttf_font_info(file.data(), (uint32_t)file.size(), &info), FONT_OK);
  ASSERT_TRUE(info.names[1].present);
  EXPECT_EQ(std::string((char *)info.names[1].bytes, info.names[1].length),
            std::string("\0T\0i\0n\0y", 8));
  EXPECT_TRUE(info.names[4].present);
  EXPECT_FALSE(info.names[6].present);  // only a Macintosh record
  ASSERT_NE(info.cmap[0], nullptr);
  EXPECT_EQ(info.cmap[0][0x41], 2);
  // Pages go by the high byte: code 0x2219 is element 0x19 of page 0x22.
  EXPECT_EQ(info.cmap[0x22][0x19], 1);
  // A page without a single code stays null, so callers must test it before indexing.
  EXPECT_EQ(info.cmap[1], nullptr);
  ASSERT_NE(info.cmap[0xFF], nullptr);  // the final segment is entered too
  ASSERT_EQ(info.post_count, 5u);
  EXPECT_STREQ(info.post[1], "first");
  EXPECT_STREQ(info.post[2], "A");
  EXPECT_STREQ(info.post[3], ".notdef");
  EXPECT_EQ(macStyle, 1u);
  ttf_info_free(&info);
}

// ---- Real fonts ----------------------------------------------------------------

TEST_F(Reader, DejaVuLoadsAndWritesBackTheSameTables) {
  if (!have_fonttools()) GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
  auto fonts = font_files("/usr/share/fonts/truetype/dejavu/*.ttf");
  ASSERT_FALSE(fonts.empty()) << "fonts-dejavu-core is not installed";
  for (const auto &path : fonts) {
    // A mark of its own for each font, so that memory does not pile up over the loop.
    uint32_t mark = ttf_mem_mark();
    TTFHeader *font = ttf_load(path.c_str());
    ASSERT_NE(font, nullptr) << path;
    EXPECT_NE(font->head, nullptr);
    EXPECT_NE(font->glyf, nullptr);
    // The bytes are copied into a vector before the release below, since the font is gone after
    // it.
    auto file = write_font(font);
    ASSERT_FALSE(file.empty()) << path;
    ttf_mem_release(mark);
    write_bytes("copy.ttf", file);
    std::string out;
    EXPECT_EQ(fonttools("tables '" + path + "' copy.ttf", &out), 0) << path << "\n"
                                                                    << out;
  }
}

TEST_F(Reader, DejaVuGlyphNamesMetricsAndInformation) {
  if (!have_fonttools()) GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
  std::string out;
  ASSERT_EQ(fonttools(std::string("hmtx ") + kDejaVu, &out), 0);
  auto lines = split_lines(out);
  auto file = read_bytes(kDejaVu);
  ASSERT_FALSE(file.empty());

  auto names = glyph_map(file, nullptr, TTF_MAP_GLYPHS);
  auto widths = glyph_map(file, nullptr, TTF_MAP_METRICS);
  ASSERT_EQ(names.error, FONT_OK);
  ASSERT_EQ(widths.error, FONT_OK);
  // Equal sizes mean that no glyph was left out, so g can index both lists from here on.
  ASSERT_EQ(names.keys.size(), lines.size());
  for (size_t g = 0; g < lines.size(); g++) {
    char name[256];
    int width, lsb;
    ASSERT_EQ(sscanf(lines[g].c_str(), "%255s %d %d", name, &width, &lsb), 3);
    // Six standard Macintosh names keep their older spelling here.
    // clang-format off
    static const std::map<std::string, std::string> older = {
        {"nonmarkingreturn", "CR"}, {"Delta", "increment"}, {"nonbreakingspace", "nbspace"},
        {"apple", "applelogo"},     {"Idotaccent", "Idot"}, {"dcroat", "dmacron"}};
    // clang-format on
    auto o = older.find(name);
    EXPECT_EQ(names.keys[g], o == older.end() ? name : o->second) << g;
    EXPECT_EQ(names.values[g], (int32_t)g);
    EXPECT_EQ(widths.values[g], width) << name;
  }

  TTFInfo info;
  ASSERT_EQ(ttf_font_info(file.data(), (uint32_t)file.size(), &info), FONT_OK);
  ASSERT_EQ(fonttools(std::string("cmap ") + kDejaVu, &out), 0);
  std::map<std::string, int> index;
  // The cmap listing gives glyph names while info.cmap holds glyph numbers; this table leads from
  // one to the other.
  for (size_t g = 0; g < lines.size(); g++) index[lines[g].substr(0, lines[g].find(' '))] = g;
  int checked = 0;
  for (const auto &line : split_lines(out)) {
    unsigned code;
    char name[256];
    // Codes above 0xFFFF are passed over because the pages are chosen by one high byte.
    if (sscanf(line.c_str(), "%u %255s", &code, name) != 2 || code > 0xFFFF) continue;
    ASSERT_NE(info.cmap[code >> 8], nullptr) << code;
    EXPECT_EQ(info.cmap[code >> 8][code & 0xFF], index[name]) << code;
    checked++;
  }
  // Guards against a loop that passes because hardly any line was parsed.
  EXPECT_GT(checked, 3000);
  ASSERT_EQ(info.post_count, lines.size());
  EXPECT_STREQ(info.post[36], lines[36].substr(0, lines[36].find(' ')).c_str());
  EXPECT_EQ(std::string((char *)info.names[1].bytes, info.names[1].length),
            std::string("\0D\0e\0j\0a\0V\0u\0 \0S\0a\0n\0s", 22));
  EXPECT_EQ(WeightClass, 400);
  EXPECT_EQ(WidthClass, 5);
  EXPECT_EQ(Panose[0], 2);
  EXPECT_EQ(unitsPerEm, 2048u);
  ttf_info_free(&info);
}

TEST_F(Reader, OpenTypeGlyphNamesComeFromTheCffCharset) {
  if (!have_fonttools()) GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
  auto fonts = font_files("/usr/share/texmf/fonts/opentype/public/lm/lmroman10-regular.otf");
  auto urw = font_files("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
  fonts.insert(fonts.end(), urw.begin(), urw.end());
  // Both fonts must be found; with one missing the loop would quietly test less.
  ASSERT_EQ(fonts.size(), 2u) << "fonts-lmodern or fonts-urw-base35 is not installed";
  for (const auto &path : fonts) {
    std::string out;
    ASSERT_EQ(fonttools("glyphorder " + path, &out), 0);
    auto order = split_lines(out);
    auto file = read_bytes(path);
    Capture capture;
    auto r = glyph_map(file, nullptr, TTF_MAP_METRICS);
    ASSERT_EQ(r.error, FONT_OK) << path;
    EXPECT_EQ(r.keys, order) << path;
    // Counted before ttf_font_info runs, so the single message belongs to the glyph_map call.
    EXPECT_EQ(capture.count("Loading post info from CFF table"), 1);
    TTFInfo info;
    ASSERT_EQ(ttf_font_info(file.data(), (uint32_t)file.size(), &info), FONT_OK);
    ASSERT_EQ(info.post_count, order.size());
    EXPECT_EQ(info.post[order.size() - 1], order.back());
    ttf_info_free(&info);
  }
}

// ---- Damaged files ------------------------------------------------------------

TEST_F(Reader, DamagedFilesAreRefused) {
  auto good = read_bytes(kDejaVu);
  ASSERT_FALSE(good.empty());
  uint32_t tables = be16(&good[4]);
  // Writes four bytes, high byte first as sfnt files store them: i = 0 takes bits 24 to 31.
  auto set32 = [](std::vector<uint8_t> &f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) f[at + i] = (uint8_t)(v >> (24 - 8 * i));
  };
  // The directory entry of a table by tag.
  auto entry = [&](const std::vector<uint8_t> &f, const char *tag) -> size_t {
    // Entries of 16 bytes follow a 12-byte header. Within an entry the tag is at 0, the table's
    // offset at 8 and its length at 12, which is why the cases add 8 or 12.
    for (uint32_t i = 0; i < tables; i++)
      if (memcmp(&f[12 + 16 * i], tag, 4) == 0) return 12 + 16 * i;
    // No entry can start at 0, inside the header, so 0 means that the tag was not found.
    return 0;
  };
  // clang-format off
  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
    // The three results differ because the calls need different tables. Loading accepts a file
    // whose tables lie within it, even when one is too short; the metrics map also needs usable
    // maxp and hmtx tables; the information does not depend on hmtx, so a font without it still
    // gives FONT_OK there.
    int load, map, info;
  } cases[] = {
      {"empty", [](auto &f) { f.clear(); }, FONT_INVALIDFONT, FONT_INVALIDFONT, FONT_INVALIDFONT},
      {"header only", [](auto &f) { f.resize(11); }, FONT_INVALIDFONT, FONT_INVALIDFONT,
       FONT_INVALIDFONT},
      {"cut directory", [](auto &f) { f.resize(12 + 16 * 3); }, FONT_INVALIDFONT,
       FONT_INVALIDFONT, FONT_INVALIDFONT},
      {"cut in the middle", [](auto &f) { f.resize(f.size() / 2); }, FONT_INVALIDFONT,
       FONT_INVALIDFONT, FONT_INVALIDFONT},
      {"too many tables", [](auto &f) { f[4] = 0xFF; }, FONT_RANGECHECK, FONT_INVALIDFONT,
       FONT_INVALIDFONT},
      {"maxp past the end",
       [&](auto &f) { set32(f, entry(f, "maxp") + 8, 0xFFFFFFF0); },
       FONT_INVALIDFONT, FONT_INVALIDFONT, FONT_INVALIDFONT},
      {"hmtx longer than the file",
       [&](auto &f) { set32(f, entry(f, "hmtx") + 12, 0x7FFFFFFF); },
       FONT_INVALIDFONT, FONT_INVALIDFONT, FONT_OK},
      {"short maxp", [&](auto &f) { set32(f, entry(f, "maxp") + 12, 5); }, FONT_OK,
       FONT_INVALIDFONT, FONT_INVALIDFONT},
      {"no hmtx", [&](auto &f) { memcpy(&f[entry(f, "hmtx")], "xmtx", 4); }, FONT_OK,
       FONT_INVALIDFONT, FONT_OK},
      {"post of unknown format, no cmap",
       [&](auto &f) {
         // Overwrites the first byte of the post table itself, found through its offset, and so
         // changes the format number.
         f[be32(&f[entry(f, "post") + 8])] = 9;
         // Renaming the tag hides the cmap, so codes cannot stand in for the names that post no
         // longer gives.
         memcpy(&f[entry(f, "cmap")], "xmap", 4);
       },
       FONT_OK, FONT_INVALIDFONT, FONT_INVALIDFONT},
      {"hmtx shorter than its metrics",
       [&](auto &f) { set32(f, entry(f, "hmtx") + 12, 40); }, FONT_OK, FONT_INVALIDFONT,
       FONT_OK},
  };
  // clang-format on
  for (const auto &c : cases) {
    // Each case damages its own copy, so the cases do not add up.
    auto f = good;
    c.damage(f);
    Capture capture;
    TTFHeader *font;
    EXPECT_EQ(ttf_load_mem(f.data(), (uint32_t)f.size(), &font), c.load) << c.what;
    TTFGlyphMap map;
    EXPECT_EQ(ttf_glyph_map(f.data(), (uint32_t)f.size(), nullptr, TTF_MAP_METRICS, "x", &map),
              c.map)
        << c.what;
    // Runs after failures too, so ttf_glyph_map must leave a map that can be freed even when it
    // refuses the file.
    ttf_glyph_map_free(&map);
    TTFInfo info;
    EXPECT_EQ(ttf_font_info(f.data(), (uint32_t)f.size(), &info), c.info) << c.what;
    ttf_info_free(&info);
  }
}

TEST_F(Reader, MissingFile) {
  Capture capture;
  TTFHeader *font;
  EXPECT_EQ(ttf_load_file("no\\such.ttf", &font), FONT_UNDEFINEDFILENAME);
  EXPECT_EQ(ttf_load("no/such.ttf"), nullptr);
  // Two calls run under this capture, but the text with the backslash name is expected once.
  EXPECT_EQ(capture.count("ERROR: ttf_load Can't open file `no\\such.ttf"), 1);
}

// Document code names font files (ttfinfo, loadttfmetric): a FIFO under
// such a name is refused with a message, never waited on.
TEST_F(Reader, AFifoIsNotWaitedFor) {
  std::string path = std::string(getenv("HOME")) + "/pipe.ttf";
  FifoGuard fifo(path);
  ASSERT_TRUE(fifo.made());
  Capture capture;
  TTFHeader *font;
  EXPECT_EQ(ttf_load_file(path.c_str(), &font), FONT_INVALIDFONT);
  // The error code alone would not tell a refusal at once from one that came after a wait.
  EXPECT_FALSE(fifo.held());
  EXPECT_EQ(capture.count("Not a regular file, not read: " + path), 1);
}

}  // namespace
