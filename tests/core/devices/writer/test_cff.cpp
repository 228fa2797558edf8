// The CFF writer: DICT operands and offset sizes as byte tables, strings,
// the Private and Top DICTs, and whole fonts read back by fontTools, whose
// Type 2 outlines must match our Type 1 outlines of the same glyphs.
#include <unistd.h>

#include "file_text.h"
#include "font_env.h"

namespace {

using fenv::messages;

// Runs the CFF writer from both ends. The encoders are called directly on a CFF_Buffer and
// compared byte by byte, while whole fonts go through fenv::convert and fenv::dump and the
// resulting program is read back by cffcheck.py. The tests share the interpreter's T1CS state, the
// CFF string table and the message list, so each selects its font, resets the strings or clears
// the messages before checking them. Conversion replaces the font's CharStrings, so anything
// wanted from the Type 1 glyphs must be taken first.
class Cff : public ::testing::Test {
 protected:
  void SetUp() override { wenv::start(); }
};

// Decimal values with single spaces between them, so a failed comparison shows both byte sequences
// in readable form.
std::string bytes(const CFF_Buffer &b) {
  std::string s;
  for (uint8_t c : b) s += (s.empty() ? "" : " ") + std::to_string(c);
  return s;
}

TEST_F(Cff, DictOperandsAsBytes) {
  // clang-format off
  struct {
    // The rows sit on both sides of each change of length. Two-byte forms carry 108 to 1131: 1131
    // - 108 = 1023 = 3 * 256 + 255, giving 247 + 3 and 255. From 1132 the prefix 28 takes a 16-bit
    // value, and 32768, which no longer fits a signed one, needs 29 and four bytes.
    int32_t v;
    const char *bytes;
  } ints[] = {{0, "139"},           {107, "246"},        {-107, "32"},
              {108, "247 0"},       {-108, "251 0"},     {1131, "250 255"},
              {-1131, "254 255"},   {1132, "28 4 108"},  {32767, "28 127 255"},
              {-32768, "28 128 0"}, {32768, "29 0 0 128 0"}, {40000, "29 0 0 156 64"},
              {-2147483647 - 1, "29 128 0 0 0"}};
  // clang-format on
  for (const auto &r : ints) {
    CFF_Buffer b;
    int n = CFF_AddI(b, r.v);
    EXPECT_EQ(bytes(b), r.bytes) << r.v;
    EXPECT_EQ((size_t)n, b.size());
  }
  // clang-format off
  struct {
    // After the prefix 30 each half byte is a digit or a sign: a is the point, b is E, c is E-, e
    // is minus and f ends the number. So -2.25 is e2 a2 5f, or 226 162 95. An even count of half
    // bytes is closed by a whole ff, as in 123456. The exponent of 1e20 comes out as 020, which
    // still reads as 20.
    float v;
    const char *bytes;
  } reals[] = {{0.5f, "30 10 95"},        {-2.25f, "30 226 162 95"},
               {0.001f, "30 10 0 31"},   {1e-05f, "30 28 5 255"},
               {1e20f, "30 27 2 15"},     {-0.0005f, "30 224 160 0 95"},
               {123456.0f, "30 18 52 86 255"}};
  // clang-format on
  for (const auto &r : reals) {
    CFF_Buffer b;
    int n = CFF_AddF(b, r.v);
    EXPECT_EQ(bytes(b), r.bytes) << r.v;
    EXPECT_EQ((size_t)n, b.size());
  }
}

TEST_F(Cff, OffsetSizeFollowsTheData) {
  // clang-format off
  struct {
    // INDEX offsets count from 1, so the last one is length + 1 and sets the size. 254 bytes end
    // at offset 255, which fits one byte; 255 bytes end at 256 and need two.
    uint64_t length;
    int size;
  } rows[] = {{0, 1},        {254, 1},      {255, 2},      {256, 2},         {63999, 2},
              {64000, 2},    {65534, 2},    {65535, 3},    {16777214, 3},    {16777215, 4},
              {16777216, 4}, {100000000, 4}};
  // clang-format on
  for (const auto &r : rows) EXPECT_EQ(CFF_OffSize(r.length), r.size) << r.length;
}

TEST_F(Cff, StringsGetTheirSids) {
  CFF_ResetStrings();
  // The standard strings take SIDs 0 to 390, so the first name outside them gets 391, and asking
  // for it again must return the same number.
  EXPECT_EQ(CFF_SID(".notdef"), 0);
  EXPECT_EQ(CFF_SID("A"), 34);
  EXPECT_EQ(CFF_SID("Semibold"), 390);
  EXPECT_EQ(CFF_SID("uni2020x"), 391);
  EXPECT_EQ(CFF_SID("other"), 392);
  EXPECT_EQ(CFF_SID("uni2020x"), 391);
  // Two names of our own are already stored, so counting from 2 fills the table exactly to
  // CFF_USER_MAX. The next new name is refused with 0, the SID of .notdef.
  for (int i = 2; i < CFF_USER_MAX; i++) CFF_SID(("s" + std::to_string(i)).c_str());
  messages().clear();
  EXPECT_EQ(CFF_SID("one too many"), 0);
  EXPECT_TRUE(wenv::posted("CFF_SID ERROR: Overflow when come string one too many"));
  // The table outlives the test, so the full one is emptied again.
  CFF_ResetStrings();
}

TEST_F(Cff, PrivateAndTopDicts) {
  PS_Dict_Struct *font = fenv::crafted(
      {"return"}, {{"A", "0 500 hsbw endchar"}}, "",
      "/BlueValues [-15 0 689 704] /StdVW [85] /BlueScale 0.04379 /ForceBold true "
      "/StemSnapH [] /OtherBlues 5 /BlueFuzz (x)");
  ASSERT_NE(font, nullptr);
  T1CS_SetFont(font);
  messages().clear();
  CFF_Buffer b;
  int n = CFF_Private(b);
  EXPECT_EQ((size_t)n, b.size());
  // BlueValues as deltas, OtherBlues refused, BlueScale, ForceBold, StdVW,
  // then Subrs at the DICT's own length.
  EXPECT_EQ(bytes(b), "124 154 249 69 154 6 30 10 4 55 159 12 9 224 11 140 12 14 " +
                          std::to_string(b.size() + 139) + " 19");
  EXPECT_TRUE(wenv::posted("CFF_Private ERROR: Bad Type of: OtherBlues"));
  EXPECT_TRUE(wenv::posted("CFF_Private ERROR: Bad component type of: BlueFuzz"));

  CFF_Buffer top;
  // The numbers are the offsets of charset, CharStrings and Private, then the size of Private.
  // Private is written size first, so 40 and 300 appear as 179 and 247 192 before operator 18.
  CFF_TopDict(top, font, 100, 200, 300, 40);
  // The default FontMatrix is left out; FontBBox, charset, CharStrings, Private.
  EXPECT_EQ(bytes(top), "30 225 15 30 226 15 30 16 0 255 30 144 15 5 239 15 247 92 17 179 "
                        "247 192 18");
  ASSERT_EQ(genv::run("Crafted /FontMatrix [0.0005 0 0 0.001 0 0] put"), 0);
  top.clear();
  CFF_TopDict(top, font, 100, 200, 300, 40);
  // A FontMatrix other than the default comes before FontBBox. The prefix covers 0.0005, two zeros
  // as the one-byte integer 139, and the start of 0.001.
  EXPECT_EQ(bytes(top).substr(0, 27), "30 10 0 5 255 139 139 30 10");
}

// Every glyph's outline as our Type 1 interpreter draws it, in the form
// cffcheck.py reads.
std::string reference_outlines(PS_Dict_Struct *font) {
  std::string out;
  T1CS_SetFont(font);
  // The keys are copied first, so that the drawing loop does not walk T1CS.CharStrings while
  // PS_charpath runs.
  std::vector<int32_t> names;
  for (int32_t i = 0; i < T1CS.CharStrings->count; i++)
    names.push_back(T1CS.CharStrings->entries[i].key);
  for (int32_t name : names) {
    if (name < 0 || name == T1CS.NotdefID) continue;
    oenv::origin();
    // With the unit matrix the path stays in glyph units, the same as the coordinates in the
    // charstrings.
    const PS_Matrix unit = {1, 0, 0, 1, 0, 0};
    PS_charpath(font, &unit, nullptr, name);
    char line[160];
    snprintf(line, sizeof line, "glyph %s %g\n", PS_Name(name), (double)GC.current_point[0]);
    out += line;
    for (int32_t i = 0; i < GC.path_count; i++) {
      const PS_PATH &e = GC.path[i];
      if (e.op == PATH_MOVETO || e.op == PATH_LINETO) {
        snprintf(line, sizeof line, "%c %g %g\n", e.op == PATH_MOVETO ? 'M' : 'L', (double)e.x,
                 (double)e.y);
        out += line;
      } else if (e.op == PATH_CONTROL && i + 2 < GC.path_count) {
        const PS_PATH &f = GC.path[i + 1], &g = GC.path[i + 2];
        snprintf(line, sizeof line, "C %g %g %g %g %g %g\n", (double)e.x, (double)e.y,
                 (double)f.x, (double)f.y, (double)g.x, (double)g.y);
        out += line;
        i += 2;
      }
    }
  }
  return out;
}

// A real Type 1 font whole: converted, written, read back by fontTools
// and drawn the same as our Type 1 outlines, within rounding.
void whole_font(const std::string &path) {
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << path << " is not installed";
  if (!fenv::have_fonttools()) GTEST_SKIP() << "fontTools is not installed";
  std::string load = path;
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".t1") == 0) {
    load = "font.pfa";
    CommandResult r = fenv::cffcheck("pfa " + shell_quote(path) + " " + load);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  PS_Dict_Struct *font = oenv::load_font(load);
  ASSERT_NE(font, nullptr) << [] {
    std::string s;
    for (auto &m : messages()) s += m + "\n";
    return s;
  }();
  // Taken before convert, which puts Type 2 charstrings in place of the ones this interprets.
  std::string reference = reference_outlines(font);
  ASSERT_TRUE(write_file("reference.txt", reference));
  fenv::clear_marks(font);
  // Messages from loading and drawing are dropped, so the search for ERROR below covers only
  // conversion and writing.
  messages().clear();
  fenv::convert(font, true);
  int result = 0;
  std::string cff = fenv::dump(font, &result);
  EXPECT_EQ(result, 1);
  ASSERT_TRUE(write_file("font.cff", cff));
  CommandResult check = fenv::cffcheck("outlines font.cff reference.txt 1");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out.substr(0, 3), "OK ") << check.out;
  for (const std::string &m : messages()) EXPECT_EQ(m.find("ERROR"), std::string::npos) << m;
  // Size against the font program's Type 1 form (binary charstrings).
  std::string pfb = read_file(path);
  printf("%s: CFF %zu bytes, Type 1 file %zu bytes (%.2f)\n", path.c_str(), cff.size(),
         pfb.size(), (double)cff.size() / (double)pfb.size());
  EXPECT_LT(cff.size(), pfb.size());
}

TEST_F(Cff, ComputerModernWhole) {
  whole_font("/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb");
}

TEST_F(Cff, UrwWhole) { whole_font("/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1"); }

TEST_F(Cff, SubsetOfAPlainFont) {
  if (!fenv::have_fonttools()) GTEST_SKIP() << "fontTools is not installed";
  PS_Dict_Struct *font = fenv::crafted(
      {"return", "0 1 callothersubr return"},
      {{".notdef", "0 250 hsbw endchar"},
       {"A", "10 600 hsbw 0 0 rmoveto 500 0 rlineto 0 700 rlineto closepath endchar"},
       {"B", "0 500 hsbw endchar"},
       {"uniE001", "0 400 hsbw 0 0 rmoveto 1 1 rlineto endchar"},
       {"zcaron", "0 300 hsbw 0 0 rmoveto 1 1 rlineto endchar"}});
  ASSERT_NE(font, nullptr);
  fenv::clear_marks(font);
  // B stays unmarked and must be missing from the result. The names cover both kinds of SID:
  // zcaron is a standard string, uniE001 is not.
  for (const char *g : {".notdef", "A", "uniE001", "zcaron"}) fenv::mark(font, g);
  fenv::convert(font);
  // No glyph here calls a Subr, so one is marked by hand to make the writer put out the Subrs.
  T1CS.Subrs[1].type |= T1CS_USED;
  messages().clear();
  std::string cff = fenv::dump(font);
  ASSERT_TRUE(write_file("subset.cff", cff));
  // Header: version 1.0, four bytes long, offset size 3. The explicit length keeps the zero byte
  // in the string.
  EXPECT_EQ(cff.substr(0, 4), std::string("\1\0\4\3", 4));
  EXPECT_EQ(cff.substr(cff.size() - 3), "END");
  EXPECT_TRUE(wenv::posted("CFF_Write: Dump Subrs"));
  CommandResult r = fenv::cffcheck("parse subset.cff");
  ASSERT_EQ(r.status, 0) << r.out;
  // .notdef first, then the marked glyphs in storage order.
  std::vector<std::string> order = {".notdef"};
  // The font's CharStrings now hold only the converted glyphs, so the expected names come from
  // that dictionary's own order instead of the order in which they were marked.
  T1CS_SetFont(font);
  for (int32_t i = 0; i < T1CS.CharStrings->count; i++)
    if (T1CS.CharStrings->entries[i].key != T1CS.NotdefID)
      order.push_back(PS_Name(T1CS.CharStrings->entries[i].key));
  std::string names;
  for (const std::string &n : order) names += (names.empty() ? "" : " ") + n;
  EXPECT_EQ(r.out, "4 Crafted\n" + names + "\n");
}

TEST_F(Cff, FontsWithoutNameOrNotdef) {
  if (!fenv::have_fonttools()) GTEST_SKIP() << "fontTools is not installed";
  // No .notdef: an empty glyph stands in as glyph 0.
  PS_Dict_Struct *font = fenv::crafted({}, {{"A", "0 500 hsbw 0 0 rmoveto 5 5 rlineto endchar"}});
  ASSERT_NE(font, nullptr);
  fenv::convert(font, true);
  ASSERT_TRUE(write_file("nonotdef.cff", fenv::dump(font)));
  CommandResult r = fenv::cffcheck("parse nonotdef.cff");
  // One glyph went in and two come out, the added .notdef ahead of A.
  EXPECT_EQ(r.out, "2 Crafted\n.notdef A\n");

  ASSERT_EQ(genv::run("Crafted /FontName undef"), 0);
  messages().clear();
  // Starting from -1 shows that the 0 comes from Dump_CFF. A font without a name is refused before
  // a single byte is written.
  int result = -1;
  EXPECT_EQ(fenv::dump(font, &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(wenv::posted("WARNING: Inconsistent font: No FontName"));
}

}  // namespace
