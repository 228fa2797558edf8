// The OpenType 'CFF ' table: crafted fonts for the box, the Top and Private
// DICTs and broken glyphs; real URW and CM fonts read back by fontTools and
// drawn by FreeType against the source; the table file.
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "font_env.h"
#include "font_test_util.h"
#include "ps2ttf.h"
#include "psfile.h"
#include "ttfencode.h"

namespace {

using fenv::messages;

int posted(const std::string &text) { return genv::count_posted(text); }

// What one build leaves behind, copied out of the converter's memory. The result stays -1 when the
// font could not be set up, so tests assert that it is 0 before they read the byte vectors.
struct Table {
  int32_t result = -1;
  std::vector<uint8_t> cff, hmtx;
  std::vector<std::string> names;  // the glyph-name list, in glyph order
  int glyphs = 0;                  // numGlyphs counted
  int tables = 0;
};

// Copies the bytes, because build releases the table memory before it returns. A null table gives
// an empty vector, which the callers then see as a wrong size or content.
std::vector<uint8_t> body(const TTFTable *t) {
  return t ? std::vector<uint8_t>(t->body, t->body + t->length) : std::vector<uint8_t>();
}

// Sets up the conversion as the whole-font conversion does and adds the
// table.
Table build(PS_Dict_Struct *font, int32_t weight = 400, int32_t disable_force_bold = 1) {
  Table out;
  // A non-null return means failure; the early exit leaves result at -1 and the globals below
  // untouched.
  if (T1CS_SetFont(font)) return out;
  // Taken before init_ttf, so that the release at the end covers the header and its tables
  // together. Anything a test needs has to be copied into the result before that release.
  uint32_t mark = ttf_mem_mark();
  MakeOTF = 1;
  TTFHeader *f = init_ttf();
  // The profile array is global and survives from one build to the next; clearing it keeps an
  // earlier font's numGlyphs out of this result.
  memset(profile, 0, sizeof profile);
  Init_BBox(FontBBox);
  // Static, because PS2TTF and Family keep bare pointers to these strings after build has
  // returned.
  static const char kVersion[] = "001.005", kFullName[] = "Crafted Sans", kFamily[] = "Crafted";
  PS2TTF.Version = (const uint8_t *)kVersion;
  PS2TTF.VersionLen = (int32_t)strlen(kVersion);
  PS2TTF.FullName = (const uint8_t *)kFullName;
  PS2TTF.FullNameLen = (int32_t)strlen(kFullName);
  PS2TTF.Disable_ForceBold = disable_force_bold;
  Family = (const uint8_t *)kFamily;
  FamilyLen = (int32_t)strlen(kFamily);
  FontWeight = weight;
  // Two entries more than the font has CharStrings: a font without .notdef gets one added, so the
  // list can be longer than the dictionary. The -1 marks entries that were never filled.
  std::vector<int32_t> names(T1CS.CharStrings->count + 2, -1);
  out.result = Add_CFFTable(f, font, names.data());
  out.cff = body(f->cff);
  out.hmtx = body(f->hmtx);
  out.glyphs = profile[MAXP_numGlyphs];
  out.tables = (int)f->count;
  // An entry still at -1, or one without a name, becomes "?", so a gap in the list fails the
  // comparison with glyph_order instead of building a string from a null pointer.
  for (int i = 0; i < out.glyphs; i++)
    out.names.push_back(names[i] >= 0 && PS_Name(names[i]) ? PS_Name(names[i]) : "?");
  ttf_mem_release(mark);
  return out;
}

// .notdef, then the other CharStrings keys in the dictionary's order.
std::vector<std::string> glyph_order(PS_Dict_Struct *font) {
  PSOBJ_Struct *cs = PS_dictvalue(font, PS_LookUp_Name("CharStrings", 0));
  std::vector<std::string> order{".notdef"};
  for (int32_t i = 0; i < cs->value.d->count; i++) {
    std::string name = PS_Name(cs->value.d->entries[i].key);
    // .notdef is already in front, whether or not the font has it, so it is skipped here wherever
    // it stands. Keys in the order zeta, .notdef, alpha give .notdef, zeta, alpha.
    if (name != ".notdef") order.push_back(name);
  }
  return order;
}

std::string joined(const std::vector<std::string> &names) {
  std::string out;
  for (const std::string &n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// What fontTools reads of the program: "glyphs", the Top DICT's strings,
// FontMatrix and FontBBox ("-" when absent), "Private" keys.
std::map<std::string, std::string> read_back(const std::vector<uint8_t> &cff) {
  std::map<std::string, std::string> out;
  std::string path = wenv::scratch("cfftop") + "/font.cff";
  write_bytes(path, cff);
  std::string text;
  // A program that fontTools rejects gives an empty map; the callers' lookups then yield empty
  // strings, which differ from the glyph lists and names they expect.
  if (fonttools("cfftop " + path, &text) != 0) return out;
  for (const std::string &line : split_lines(text)) {
    size_t blank = line.find(' ');
    // Only the first blank separates key from value, so "FullName Crafted Sans" keeps "Crafted
    // Sans" whole. A line without a blank becomes a key with an empty value.
    out[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  return out;
}

// Each glyph has four bytes in hmtx, the unsigned advance first and then the side bearing: glyph 2
// has its advance at byte 8 and its bearing at byte 10. The caller must know that the table is
// long enough.
int hmtx_advance(const Table &t, int glyph) { return (int)be16(&t.hmtx[4 * glyph]); }
// The cast to int16_t restores the sign: a bearing of -7 is stored as 65529 and would otherwise be
// read as that.
int hmtx_lsb(const Table &t, int glyph) { return (int16_t)be16(&t.hmtx[4 * glyph + 2]); }

class OTFCFF : public ::testing::Test {
 protected:
  void SetUp() override {
    wenv::start();
    // A skip issued from SetUp also keeps the test body from running.
    if (!have_fonttools()) GTEST_SKIP() << "fontTools is not installed";
  }
};

const char kNotdef[] = "0 250 hsbw endchar";
// Starts at the side bearing 20, rises to y 800 and runs 400 to the right, so its box is [20 0 420
// 800]. Those are the numbers the FontBBox rows expect.
const char kTall[] = "20 500 hsbw 0 0 rmoveto 0 800 rlineto 400 0 rlineto closepath endchar";

TEST_F(OTFCFF, BoxNamesAndPrivateDict) {
  // clang-format off
  struct {
    // Each row changes one thing and names all that may follow from it. An empty warning means
    // that the box must not be reported as changed, and "-" means that the matrix is left out of
    // the Top DICT because it equals the CFF default of 0.001 within rounding.
    const char *why, *change, *priv;  // change: key and value put into the font
    // The weights lie on and between the hundreds to pin down ranges and not single values: 450
    // still gives Regular and 751 already gives Black.
    int32_t weight, disable_force_bold;
    const char *warning, *matrix, *weight_name, *priv_keys;
  } rows[] = {
      {"glyph above the box", "/FontBBox [0 -250 1000 750] put", "", 400, 1,
       "[0 -250 1000 750] -> [0 -250 1000 800]", "-", "Regular", "BlueValues"},
      {"no box: from the empty one", "/FontBBox [] put", "", 600, 1,
       "[32000 32000 -32000 -32000] -> [20 0 420 800]", "-", "Semibold", "BlueValues"},
      {"box large enough", "/FontBBox [0 -20 1000 900] put", "", 751, 1, "", "-", "Black",
       "BlueValues"},
      {"matrix within rounding", "/FontMatrix [0.001 0.0000001 0 0.001 0 0] put", "", 300, 1,
       "", "-", "Light", "BlueValues"},
      {"other matrix written", "/FontMatrix [0.002 0 0 0.002 0 0] put", "", 450, 1, "",
       "0.002 0 0 0.002 0 0", "Regular", "BlueValues"},
      {"ForceBold left out by default", "", "/ForceBold true /ForceBoldThreshold 0.5", 700, 1, "",
       "-", "Bold", "BlueValues"},
      {"ForceBold kept when asked", "", "/ForceBold true /ForceBoldThreshold 0.5", 550, 0, "", "-",
       "Medium", "BlueValues ForceBold ForceBoldThreshold"},
  };
  // clang-format on
  for (const auto &row : rows) {
    SCOPED_TRACE(row.why);
    std::string priv = std::string("/BlueValues [-15 0 700 715] ") + row.priv;
    // Made anew for every row, so that a key put by one row does not reach the next. L draws its
    // first line through Subr 0, which makes the missing Subrs key in Private a real check; it
    // stays below T and does not affect the box.
    PS_Dict_Struct *font =
        fenv::crafted({"0 300 rlineto return"},
                      {{".notdef", kNotdef}, {"T", kTall}, {"L", "30 600 hsbw 0 0 rmoveto 0 callsubr 300 0 rlineto closepath endchar"}},
                      "", priv);
    ASSERT_NE(font, nullptr);
    if (*row.change) {
      ASSERT_EQ(genv::run(std::string("Crafted ") + row.change), 0);
    }
    // Cleared after the font is made, so the counts below cover the build alone.
    messages().clear();
    Table t = build(font, row.weight, row.disable_force_bold);
    ASSERT_EQ(t.result, 0);
    EXPECT_EQ(posted("Fixed FontBBox: "), *row.warning ? 1 : 0);
    if (*row.warning) {
      EXPECT_EQ(posted(row.warning), 1);
    }
    auto top = read_back(t.cff);
    EXPECT_EQ(top["glyphs"], joined(glyph_order(font)));
    EXPECT_EQ(top["version"], "001.005");
    EXPECT_EQ(top["Notice"], "Removed");
    EXPECT_EQ(top["FullName"], "Crafted Sans");
    EXPECT_EQ(top["FamilyName"], "Crafted");
    EXPECT_EQ(top["Weight"], row.weight_name);
    EXPECT_EQ(top["FontMatrix"], row.matrix);
    // No local Subrs: the call of L was expanded.
    EXPECT_EQ(top["Private"], row.priv_keys);
  }
}

TEST_F(OTFCFF, GlyphOrderMetricsAndNameList) {
  // .notdef stands second on purpose, to show that it is moved to glyph 0. The bearings include a
  // negative one, and sbwide uses sbw, whose four operands give bearing 12 and advance 900.
  PS_Dict_Struct *font = fenv::crafted(
      {}, {{"zeta", "5 610 hsbw 0 0 rmoveto 10 vlineto endchar"}, {".notdef", kNotdef}, {"alpha", "-7 520 hsbw 0 0 rmoveto 10 hlineto endchar"}, {"sbwide", "12 0 900 0 sbw 0 0 rmoveto 5 5 rlineto endchar"}});
  ASSERT_NE(font, nullptr);
  Table t = build(font);
  ASSERT_EQ(t.result, 0);
  std::vector<std::string> order = glyph_order(font);
  EXPECT_EQ(t.names, order);
  // Four bytes for every glyph: each one has its own advance, with no shortened tail of bearings.
  ASSERT_EQ(t.hmtx.size(), 4 * order.size());
  // Advance first, then left side bearing, keyed by name so that the check does not depend on the
  // order of the dictionary.
  std::map<std::string, std::pair<int, int>> metrics = {
      {".notdef", {250, 0}}, {"zeta", {610, 5}}, {"alpha", {520, -7}}, {"sbwide", {900, 12}}};
  for (size_t i = 0; i < order.size(); i++) {
    EXPECT_EQ(hmtx_advance(t, (int)i), metrics[order[i]].first) << order[i];
    EXPECT_EQ(hmtx_lsb(t, (int)i), metrics[order[i]].second) << order[i];
  }
  EXPECT_EQ(read_back(t.cff)["glyphs"], joined(order));
}

TEST_F(OTFCFF, FontWithoutNotdefKeepsTablesInStep) {
  PS_Dict_Struct *font = fenv::crafted({}, {{"A", kTall}});
  ASSERT_NE(font, nullptr);
  messages().clear();
  Table t = build(font);
  ASSERT_EQ(t.result, 0);
  EXPECT_EQ(posted("There is no `.notdef' glyph"), 1);
  // One CharString gives two glyphs: the added .notdef takes glyph 0 with advance 0 and A moves to
  // glyph 1. Names, hmtx and the CFF program must all make that shift, or A would get the wrong
  // metrics.
  EXPECT_EQ(t.glyphs, 2);
  ASSERT_EQ(t.hmtx.size(), 8u);
  EXPECT_EQ(hmtx_advance(t, 0), 0);
  EXPECT_EQ(hmtx_advance(t, 1), 500);
  EXPECT_EQ(read_back(t.cff)["glyphs"], ".notdef A");
}

// The pre-pass widens the box by seac parts, flex and hint replacement
// without harm; hostile glyphs are bounded, reported, and the font still
// has every glyph.
TEST_F(OTFCFF, PrepassAndHostileGlyphs) {
  // Othersubr 1 opens the flex, seven moves each followed by othersubr 2 give its points, and
  // othersubr 0 closes it. The moves add up to (300, 0), the end point handed to othersubr 0, and
  // the curves meet at (150, 1000), which is what lifts the box to 1000.
  const std::string flex =
      "0 1 callothersubr 0 0 rmoveto 0 2 callothersubr 50 1000 rmoveto 0 2 callothersubr "
      "50 0 rmoveto 0 2 callothersubr 50 0 rmoveto 0 2 callothersubr 50 0 rmoveto "
      "0 2 callothersubr 50 -1000 rmoveto 0 2 callothersubr 50 0 rmoveto 0 2 callothersubr "
      "50 300 0 3 0 callothersubr pop pop setcurrentpoint";
  std::string long_subr;
  // Each repeat goes out and comes back to its starting point, so the coordinates stay within 1000
  // while the output grows. With 240 lines a call, the 100 calls below ask for 24000 lines.
  for (int i = 0; i < 120; i++) long_subr += "1000 1000 rlineto -1000 -1000 rlineto ";
  std::string many_calls;
  for (int i = 0; i < 100; i++) many_calls += "1 callsubr ";
  // clang-format off
  struct {
    // An empty message or box is simply not checked. In the first row code 194 is acute, 200 high
    // and shifted up by 750, so the box grows to 950; code 195 is circumflex, which this font
    // lacks.
    const char *why;
    std::string text, change, message, box;  // change: key and value put into Private
  } rows[] = {
      {"seac accent above the box", "20 600 hsbw 0 300 750 65 194 seac", "", "",
       "[-10 -20 1000 900] -> [-10 -20 1000 950]"},
      {"seac of a missing accent", "20 600 hsbw 0 300 750 65 195 seac", "",
       "No seac refered character circumflex in font", ""},
      {"seac code outside the encoding", "20 600 hsbw 0 300 750 65 300 seac", "",
       "No character 300 in Standard encoding", ""},
      {"flex reaches above", "0 500 hsbw 0 0 rmoveto " + flex + " endchar", "", "",
       "[-10 -20 1000 900] -> [-10 -20 1000 1000]"},
      {"hint replacement without OtherSubrs",
       "0 500 hsbw 0 100 hstem 0 1 3 callothersubr pop callsubr 0 0 rmoveto 10 hlineto endchar",
       "/OtherSubrs [] put", "othersubr# is out of range: 3", ""},
      {"othersubr beyond the font's", "0 500 hsbw 1 2 9 callothersubr 0 0 rmoveto endchar", "",
       "othersubr# is out of range: 9", ""},
      {"output past the buffer", "0 500 hsbw 0 0 rmoveto " + many_calls + "endchar", "",
       "CharString is too long", ""},
  };
  // clang-format on
  for (const auto &row : rows) {
    SCOPED_TRACE(row.why);
    PS_Dict_Struct *font = fenv::crafted(
        {"0 120 hstem return", long_subr + "return"},
        {{".notdef", kNotdef},
         {"A", "20 600 hsbw 0 0 rmoveto 0 800 rlineto 300 0 rlineto closepath endchar"},
         {"acute", "0 200 hsbw 0 0 rmoveto 0 200 rlineto endchar"},
         {"g", row.text}});
    ASSERT_NE(font, nullptr);
    if (!row.change.empty()) {
      ASSERT_EQ(genv::run("Crafted /Private get " + row.change), 0);
    }
    messages().clear();
    // A glyph given up halfway must leave nothing behind on the interpreter's stack, so the depth
    // is compared around the build.
    int32_t depth = PS_VSP;
    Table t = build(font);
    ASSERT_EQ(t.result, 0);
    EXPECT_EQ(PS_VSP, depth);
    // The broken glyph still counts; dropping it would shift the glyphs after it against hmtx and
    // the name list.
    EXPECT_EQ(t.glyphs, 4);
    if (!row.message.empty()) {
      EXPECT_GE(posted(row.message), 1);
    }
    if (!row.box.empty()) {
      EXPECT_EQ(posted(row.box), 1);
    }
    // The row that overruns the buffer is judged by its message and glyph count alone; all others
    // must still be readable by fontTools.
    if (row.message.find("too long") == std::string::npos) {
      EXPECT_EQ(read_back(t.cff)["glyphs"], joined(glyph_order(font)));
    }
  }
}

// Real fonts: fontTools reads the program; FreeType draws every glyph of
// it like the source font (hinting off), with the source's advances.
void compare_with_source(const std::string &path) {
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << path << " is not installed";
  std::string load = path;
  // Needs a path of at least three characters. The .t1 files go through a PFA copy for the
  // interpreter, while FreeType opens the original further down.
  if (path.compare(path.size() - 3, 3, ".t1") == 0) {
    load = wenv::scratch("pfa") + "/font.pfa";
    CommandResult r = fenv::cffcheck("pfa " + shell_quote(path) + " " + load);
    if (r.status != 0) GTEST_SKIP() << "no PFA conversion: " << r.out;
  }
  PS_Dict_Struct *font = oenv::load_font(load);
  ASSERT_NE(font, nullptr);
  messages().clear();
  Table t = build(font);
  ASSERT_EQ(t.result, 0);
  for (const std::string &m : messages()) EXPECT_EQ(m.find("ERROR"), std::string::npos) << m;
  std::vector<std::string> order = glyph_order(font);
  ASSERT_EQ(t.names, order);
  auto top = read_back(t.cff);
  EXPECT_EQ(top["Notice"], "Removed");
  EXPECT_EQ(top["FontMatrix"], "-");
  // Calls of local Subrs are expanded into the glyphs, so Private must not point to any.
  EXPECT_EQ(top["Private"].find("Subrs"), std::string::npos);
  EXPECT_EQ(top["glyphs"], joined(order));

  std::string cff_path = wenv::scratch("otf") + "/font.cff";
  write_bytes(cff_path, t.cff);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face source, ours;
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &source), 0);
  ASSERT_EQ(FT_New_Face(lib, cff_path.c_str(), 0, &ours), 0);
  ASSERT_EQ((size_t)ours->num_glyphs, order.size());
  for (size_t g = 0; g < order.size(); g++) {
    // The source is searched by name because its glyph order may differ; the converted font is
    // indexed by g directly, since its order was asserted above.
    FT_UInt index = FT_Get_Name_Index(source, order[g].c_str());
    ASSERT_EQ(FT_Load_Glyph(source, index, FT_LOAD_NO_SCALE), 0) << order[g];
    // FT_LOAD_NO_SCALE gives font units, so the tolerance of 1 covers only the rounding of a
    // fractional width.
    EXPECT_NEAR(hmtx_advance(t, (int)g), source->glyph->metrics.horiAdvance, 1) << order[g];
  }
  int worst = 0;
  for (int px : {12, 24, 60}) {
    FT_Set_Pixel_Sizes(source, 0, px);
    FT_Set_Pixel_Sizes(ours, 0, px);
    for (size_t g = 0; g < order.size(); g++) {
      FT_UInt index = FT_Get_Name_Index(source, order[g].c_str());
      ASSERT_EQ(FT_Load_Glyph(source, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      // Drawn at once, because the next load on the same face overwrites its glyph slot.
      Raster ref = draw_outline(lib, &source->glyph->outline, px);
      ASSERT_EQ(FT_Load_Glyph(ours, (FT_UInt)g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0)
          << order[g];
      Raster got = draw_outline(lib, &ours->glyph->outline, px);
      int differ = raster_difference(got, ref);
      worst = std::max(worst, differ);
      EXPECT_LE(differ, raster_tolerance(ref)) << order[g] << " at " << px << " px";
    }
  }
  ::testing::Test::RecordProperty("worst_pixels", worst);
  // The faces go before the library, which would otherwise destroy them itself and leave these
  // calls with dead pointers.
  FT_Done_Face(ours);
  FT_Done_Face(source);
  FT_Done_FreeType(lib);
}

TEST_F(OTFCFF, ComputerModernAgainstSource) {
  compare_with_source("/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb");
}

TEST_F(OTFCFF, UrwAgainstSource) {
  compare_with_source("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1");
}

// The table file: 300 bytes reach the table in blocks of 256 and the
// close; a closed file takes nothing; no free slot gives limitcheck.
TEST_F(OTFCFF, TableFile) {
  uint32_t mark = ttf_mem_mark();
  TTFHeader *font = init_ttf();
  int32_t slot = -1;
  ASSERT_EQ(TTF_Table_File(font, "CFF ", &slot), 0);
  PS_FILE_Struct *f = PS_fileptr(slot);
  TTFTable *table = ttf_find(font, "CFF ");
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(f->name, "CFF ");
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 300; i++) {
    // Neighbouring bytes always differ, as in 252 followed by 259, stored as 3, so a lost or
    // doubled byte shows in the comparison.
    bytes.push_back((uint8_t)(i * 7));
    ASSERT_EQ(PS_putbyte(f, bytes.back()), 0);
  }
  // One full block has been passed on; the other 44 bytes wait in the file's buffer until the
  // close.
  EXPECT_EQ(table->length, 256u);
  // Fetched before the close, so that the function can still be called on the closed file, where
  // it must return -1.
  int (*flush)(PS_FILE_Struct *) = f->flush;
  EXPECT_EQ(PS_closefile(slot), 0);
  EXPECT_EQ(body(table), bytes);
  EXPECT_EQ(f->count, 300);
  EXPECT_EQ(flush(f), -1);

  // The interpreter needs a file to make the font, so it comes first.
  PS_Dict_Struct *crafted = fenv::crafted({}, {{".notdef", kNotdef}});
  ASSERT_NE(crafted, nullptr);
  ASSERT_EQ(T1CS_SetFont(crafted), nullptr);
  std::vector<int32_t> taken;
  // Takes slots until none is left, and remembers them so that they can be given back at the end.
  for (int s; (s = Search_Free_File("test")) >= 0;) {
    PS_fileptr(s)->save_level = 0;
    taken.push_back(s);
  }
  messages().clear();
  // Both failing calls must leave this count alone: a table entry without a file to fill it must
  // not stay in the font.
  uint32_t tables = font->count;
  // Enough for one CharString and the two spare entries that build also allows.
  int32_t names[4];
  EXPECT_EQ(TTF_Table_File(font, "CFF ", &slot), limitcheck);
  EXPECT_EQ(Add_CFFTable(font, crafted, names), limitcheck);
  EXPECT_EQ(posted("Can't create TTF Table creation filter"), 1);
  EXPECT_EQ(font->count, tables);
  // Without this, later tests in the same process could not open any file.
  for (int32_t s : taken) PS_closefile(s);
  ttf_mem_release(mark);
}

}  // namespace
