// Whole Type 1 fonts converted by converttoTTF: the font checks, style
// names, tables and encodings of crafted fonts read back with fontTools,
// and whole URW and CM fonts checked with ots-sanitize and drawn glyph by
// glyph with FreeType against the source font.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "font_env.h"
#include "font_test_util.h"
#include "ps2ttf.h"
#include "t1ttf.h"
#include "ttfencode.h"

namespace {

using fenv::messages;

const std::string kType1 = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/";
const std::string kUrw = "/usr/share/fonts/type1/urw-base35/";

class PS2TTFTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, so the table stays valid after this function returns; the empty entries stand before
    // and after the one module.
    static XPS_Module_Struct table[] = {{}, XPS_TTFEncode, {}};
    // The suite can be set up more than once in a process, for example with gtest's repeat option,
    // but the interpreter is started a single time.
    static bool started = false;
    if (!started) {
      ASSERT_EQ(psenv::start(table), 1);
      // StandardEncoding and the font loader without the graphics module,
      // as a PostScript job for the runner has them.
      ASSERT_EQ(psenv::run("(" TILVEX_SOURCE_DIR "/data/vm/DIDediz.ps) run"), 0);
    }
    started = true;
    PS2TTF_Install();
    // The result is ignored because the directory may exist from an earlier run.
    mkdir("ps2ttf-out", 0700);
  }
  // Drops operands that a failed test may have left, so that each test begins with an empty stack.
  void SetUp() override { PS_VSP = 0; }
};

int posted(const std::string &text) { return genv::count_posted(text); }

// The operands of one converttoTTF call. The encoding is PostScript text pasted into the job, so
// it may be a name or a whole expression that leaves an array. The angle is 16.16 fixed point,
// with -12 * 65536 for -12 degrees.
struct Job {
  std::string font = "Crafted", family = "Crafted", encoding = "StandardEncoding";
  int weight = 400, angle = 0, symbol = 0;
};

// Runs converttoTTF into ps2ttf-out/<file>; its code, with the messages
// of the conversion kept.
int convert(const Job &j, const std::string &file) {
  // The operand order is fixed by converttoTTF: family, weight, angle, symbol, encoding, output
  // file, font. The file is kept under the name outf so that it can be closed even when the
  // conversion fails.
  std::string job = "/outf (ps2ttf-out/" + file + ") (w) file def (" + j.family + ") " +
                    std::to_string(j.weight) + " " + std::to_string(j.angle) + " " +
                    std::to_string(j.symbol) + " " + j.encoding + " outf " + j.font +
                    " converttoTTF";
  int code = psenv::run(job);
  // Saved around the second run, so the callers' message counts see the conversion and not the
  // clean-up. The close also writes out what is still buffered, which has to happen before another
  // program reads the font.
  std::vector<std::string> kept = messages();
  psenv::run("outf closefile clear");
  messages() = kept;
  return code;
}

std::string out(const std::string &file) { return "ps2ttf-out/" + file; }

off_t size_of(const std::string &path) {
  struct stat st;
  // A missing file gives -1, so a test that expects 0 also proves that the file was created.
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// fontTools' reading of a converted font as key=value.
std::map<std::string, std::string> read_back(const std::string &path) {
  std::string text;
  std::map<std::string, std::string> m;
  // Reports the failure without ending the test; the caller goes on with an empty map and its own
  // checks fail too.
  if (fonttools("converted " + path, &text) != 0) {
    ADD_FAILURE() << "fontTools cannot read " << path << ": " << text;
    return m;
  }
  for (const std::string &line : split_lines(text)) {
    // A line may hold several pairs separated by blanks (os2=...).
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only this line is split at blanks: "os2=1 chars=0-FF" gives the two keys os2 and chars.
    // Other values keep their blanks, as name4 must for "Crafted Bold".
    if (line.compare(0, 4, "os2=") == 0) {
      for (size_t at = 0; at < line.size();) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        std::string pair = line.substr(at, end - at);
        size_t e = pair.find('=');
        m[pair.substr(0, e)] = pair.substr(e + 1);
        at = end + 1;
      }
    } else {
      m[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return m;
}

// The exit status of ots-sanitize decides. Its cleaned copy goes beside the font as .ots, and its
// output goes to the caller for the failure text.
bool ots_accepts(const std::string &path, std::string *why) {
  CommandResult r =
      run_command("ots-sanitize " + shell_quote(path) + " " + shell_quote(path + ".ots"));
  *why = r.out;
  return r.status == 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself.
#define REQUIRE_FONTTOOLS() \
  if (!have_fonttools()) GTEST_SKIP() << "fontTools is not installed"

// A closed rectangle from (100, 0) to (400, 600), thus one contour of four points, as the contour
// check of the table test expects.
const char *kBox =
    "0 500 hsbw 0 20 hstem 100 0 rmoveto 0 600 rlineto 300 0 rlineto 0 -600 rlineto closepath "
    "endchar";

PS_Dict_Struct *crafted(const std::string &extra = "/FontInfo << /FullName (Crafted) >>",
                        const std::string &priv = "") {
  // Defines the font as Crafted again with each call, which undoes whatever an earlier row
  // changed. B and C have three points each, so they can be told apart from A by their point
  // counts.
  return fenv::crafted(
      {"return"},
      {{".notdef", "0 250 hsbw endchar"},
       {"A", kBox},
       {"B", "0 600 hsbw 50 0 rmoveto 0 700 rlineto 400 0 rlineto closepath endchar"},
       // No closepath or endchar: the open points still form a contour.
       {"C", "0 500 hsbw 0 0 rmoveto 100 0 rlineto 0 100 rlineto"}},
      extra, priv);
}

// The OpenType glyph table is built elsewhere; until it lands the
// conversion reports it and writes nothing.
TEST_F(PS2TTFTest, BrokenFontsFailAndWriteNothing) {
  // clang-format off
  struct {
    // The PostScript that damages the font, and the reason the conversion must give for refusing
    // it.
    const char *change, *reason;
  } rows[] = {
      {"Crafted /CharStrings undef", "No CharStrings"},
      {"Crafted /Private undef", "No Private"},
      {"Crafted /FontMatrix undef", "No FontMatrix"},
      {"Crafted /FontMatrix [0.001 0 0 0.001 0] put", "Invalid FontMatrix"},
      {"Crafted /FontMatrix [0 0 0 0.001 0 0] put", "Invalid FontMatrix"},
      {"Crafted /FontMatrix [-0.001 0 0 0.001 0 0] put", "Invalid FontMatrix"},
      {"Crafted /Private get /Subrs undef", "No Subrs"},
      {"Crafted /FontName undef", "No FontName"},
      {"Crafted /FontInfo undef", "No FontInfo"},
      {"Crafted /FontInfo get /FullName undef", "No FontInfo/FullName"},
      {"Crafted /Private get /BlueValues 5 put", "Invalid BlueValues type"},
      {"Crafted /Private get /BlueValues [0 (x)] put", "Invalid type in BlueValues array"},
      {"Crafted /Private get /OtherBlues 5 put", "Invalid OtherBlues type"},
      {"Crafted /Private get /OtherBlues [/a 1] put", "Invalid type in OtherBlues array"},
  };
  // clang-format on
  for (const auto &r : rows) {
    ASSERT_NE(crafted(), nullptr);
    ASSERT_EQ(psenv::run(r.change), 0) << r.change;
    // Removed first, so that the size checked below belongs to this conversion and not to an
    // earlier one.
    unlink(out("broken.ttf").c_str());
    EXPECT_EQ(convert(Job(), "broken.ttf"), invalidfont) << r.change;
    EXPECT_EQ(posted(std::string("Convert to TTF ERROR: Inconsistent font: ") + r.reason), 1)
        << r.change;
    // The job has opened the file, so it exists, but the font checks must all come before the
    // first byte is written.
    EXPECT_EQ(size_of(out("broken.ttf")), 0) << r.change;
  }
  // A BlueFuzz that is no integer is only a warning.
  crafted("/FontInfo << /FullName (Crafted) >>", "/BlueFuzz 1.5");
  EXPECT_EQ(convert(Job(), "fuzz.ttf"), 0);
  EXPECT_EQ(posted("WARNING: Invalid BlueFuzz type in the font"), 1);
  // The unusable 1.5 is replaced by 1, the usual default, and the conversion goes on.
  EXPECT_EQ(T1TTF.BlueFuzz, 1);
}

TEST_F(PS2TTFTest, FlavourFollowsTheExtension) {
  // clang-format off
  struct {
    // Only a final ".otf", in upper or lower case, selects OpenType: "fotf" has no dot,
    // "g.otf.ttf" ends in another extension and "h.otfx" goes on after it.
    const char *file;
    int otf;
  } rows[] = {{"a.otf", 1}, {"b.OTF", 1}, {"c.Otf", 1},     {"d.ttf", 0},
              {"e", 0},     {"fotf", 0},  {"g.otf.ttf", 0}, {"h.otfx", 0}};
  // clang-format on
  for (const auto &r : rows) {
    crafted();
    int code = convert(Job(), r.file);
    EXPECT_EQ(MakeOTF, r.otf) << r.file;
    // Set for TrueType and cleared for OpenType, so it must be decided anew for each file; the
    // rows return to TrueType after OpenType to catch a value left over.
    EXPECT_EQ(IndexLongVersion, 1 - r.otf) << r.file;
    EXPECT_EQ(posted("Generating OpenType (OTF) font file."), r.otf) << r.file;
    if (!r.otf) {
      EXPECT_EQ(code, 0) << r.file;
    }
  }
}

TEST_F(PS2TTFTest, StyleNamesAndStyleBits) {
  REQUIRE_FONTTOOLS();
  // The angle is 16.16 fixed point; any non-zero value would do for the style, as the rows test
  // only upright against slanted.
  const int italic = -12 * 65536;
  const std::string longer(200, 'L');
  // clang-format off
  struct {
    // When the full name begins with the family, the style is what follows after the blanks, so
    // "Crafted  \tSemi Bold" gives "Semi Bold". Otherwise style and full name are composed from
    // weight and angle, with 500 as the first bold weight. In mac, bold is 1 and italic 2; in
    // selection, italic is 1, bold 0x20 and regular 0x40, so 0x21 is bold italic.
    std::string family, full;
    int weight, angle;
    const char *style, *full_out;
    int mac, selection;
  } rows[] = {
      {"Crafted", "Crafted Bold", 700, 0, "Bold", "Crafted Bold", 1, 0x20},
      {"Crafted", "Crafted", 400, 0, "Regular", "Crafted", 0, 0x40},
      {"Crafted", "Crafted  \tSemi Bold", 600, 0, "Semi Bold", "Crafted  \tSemi Bold", 1, 0x20},
      {"Crafted", "Other Name", 700, 0, "Bold", "Crafted Bold", 1, 0x20},
      {"Crafted", "Other Name", 499, 0, "Regular", "Crafted", 0, 0x40},
      {"Crafted", "Other Name", 500, 0, "Bold", "Crafted Bold", 1, 0x20},
      {"Crafted", "Other Name", 400, italic, "Italic", "Crafted Italic", 2, 1},
      {"Crafted", "Other Name", 800, italic, "Bold Italic", "Crafted Bold Italic", 3, 0x21},
  };
  // clang-format on
  for (const auto &r : rows) {
    crafted("/FontInfo << /FullName (" + r.full + ") >>");
    Job j;
    j.family = r.family;
    j.weight = r.weight;
    j.angle = r.angle;
    ASSERT_EQ(convert(j, "style.ttf"), 0) << r.full;
    auto m = read_back(out("style.ttf"));
    EXPECT_EQ(m["name2"], r.style) << r.full << " " << r.weight;
    EXPECT_EQ(m["name4"], r.full_out) << r.full << " " << r.weight;
    EXPECT_EQ(m["name1"], r.family);
    EXPECT_EQ(m["macStyle"], std::to_string(r.mac)) << r.full << " " << r.weight;
    EXPECT_EQ(m["fsSelection"], std::to_string(r.selection)) << r.full << " " << r.weight;
    EXPECT_EQ(m["weight"], std::to_string(r.weight));
    // The message appears only when the full name had to be replaced, which the row shows by a
    // full_out that differs from full.
    EXPECT_EQ(posted("FullName="), r.full_out != r.full ? 1 : 0) << r.full;
  }
  // A composed full name stops at 127 bytes, said once.
  crafted("/FontInfo << /FullName (Other) >>");
  Job j;
  j.family = longer;
  j.weight = 700;
  // The family alone has 200 letters, so the cut falls inside it and " Bold" is lost completely.
  ASSERT_EQ(convert(j, "long.ttf"), 0);
  EXPECT_EQ(posted("full name cut to 127 bytes"), 1);
  EXPECT_EQ(PS2TTF.FullNameLen, 127);
  EXPECT_EQ(read_back(out("long.ttf"))["name4"], std::string(127, 'L'));
}

TEST_F(PS2TTFTest, TablesOfATrueTypeFont) {
  REQUIRE_FONTTOOLS();
  crafted("/FontInfo << /FullName (Crafted) >>", "/BlueValues [-15 0 450 460]");
  // An em is the inverse of the matrix scale: 1 / 0.0005 gives the 2000 units expected below.
  ASSERT_EQ(psenv::run("Crafted /FontMatrix [0.0005 0 0 0.0005 0 0] put"), 0);
  // Codes 65 and 97 share A; 66 names a glyph the font lacks; C is open.
  Job j;
  // The loop fills all 256 slots with .notdef, and its trailing dup leaves one copy too many for
  // the pop. Each later dup keeps the array on the stack for the next put, and the last put leaves
  // it as the operand.
  j.encoding =
      "256 array dup 0 1 255 { /.notdef put dup } for pop "
      "dup 65 /A put dup 97 /A put dup 66 /missing put dup 67 /C put dup 68 /B put";
  // Glyphs are numbered by the first code that uses them: 65 brings A, 66 is passed over, 67
  // brings C and 68 brings B, while 97 finds A already there. This gives the order .notdef A C B.
  ASSERT_EQ(convert(j, "tables.ttf"), 0);
  auto m = read_back(out("tables.ttf"));
  EXPECT_EQ(m["sfnt"], "00010000");
  // Tags are four characters long, so "cvt " keeps its own blank in front of the separator.
  EXPECT_EQ(m["tables"], "OS/2 cmap cvt  glyf head hhea hmtx init loca maxp name post prep");
  EXPECT_EQ(m["units"], "2000");
  // The line spans the font's box, with no gap: FreeType's line height.
  EXPECT_EQ(m["line"], m["box"]);
  // Two zero boxes would also be equal, so the comparison above needs this to mean something.
  EXPECT_NE(m["box"], "0 0");
  EXPECT_EQ(m["lineGap"], "0");
  EXPECT_EQ(m["os2"], "1");
  EXPECT_EQ(m["chars"], "0-FF");
  EXPECT_EQ(m["post"], "2.0");
  EXPECT_EQ(m["postindices"], "ok");
  EXPECT_EQ(m["glyphs"], ".notdef A C B");
  EXPECT_EQ(m["cmap"], "65:A 67:C 68:B 97:A");
  // Each entry is name:contours/points. The font's own .notdef is empty, yet the converted one has
  // a contour of four points, so the outline of glyph 0 is not taken from the source.
  EXPECT_EQ(m["contours"], ".notdef:1/4 A:1/4 C:1/3 B:1/3");
  std::string why;
  EXPECT_TRUE(ots_accepts(out("tables.ttf"), &why)) << why;
  for (const char *line : {"Write out header", "Well, hhea", "Fabricate names", "Make hhea",
                           "Make maxp", "Make cmap", "Make OS/2", "Make post"})
    EXPECT_EQ(posted(line), 1) << line;
  // The closing message must come once, as must each of the steps above, so no table is built
  // twice or left out.
  EXPECT_EQ(posted("The End"), 1);
}

TEST_F(PS2TTFTest, UnicodeEncodingsMapByPage) {
  REQUIRE_FONTTOOLS();
  crafted();
  // The same name on two pages gives two glyphs; a symbol font's codes
  // from the same table carry its first and last character.
  Job j;
  // An array in a slot is a page, and the slot number is the high byte of the code. Page 65 starts
  // at 65 * 256 = 16640: its .notdef gets no mapping, and the two A entries become 16641 and
  // 16642.
  j.encoding = "256 array dup 0 [/A /B] put dup 65 [/.notdef /A /A] put";
  j.symbol = 2;
  ASSERT_EQ(convert(j, "uni.ttf"), 0);
  auto m = read_back(out("uni.ttf"));
  // Both entries on page 65 share one glyph, so only one extra A is made; it is named A#1 to keep
  // the names apart.
  EXPECT_EQ(m["glyphs"], ".notdef A B A#1");
  EXPECT_EQ(m["cmap"], "0:A 1:B 16641:A#1 16642:A#1");
  // These 256 codes follow from the symbol setting and not from the mapped codes, which run from 0
  // to 16642.
  EXPECT_EQ(m["chars"], "F020-F11F");
  // More than 256 names in one page: the first 256 are used.
  j.encoding = "256 array dup 1 [ 300 { /B } repeat ] put";
  ASSERT_EQ(convert(j, "big.ttf"), 0);
  EXPECT_EQ(posted("Invalid size = 300 of slot 1"), 1);
  // Repeats within a page share a glyph, so the 256 names that are used still add only one B.
  EXPECT_EQ(read_back(out("big.ttf"))["glyphs"], ".notdef B");
}

TEST_F(PS2TTFTest, ZonesFromThePrivateDictionary) {
  crafted("/FontInfo << /FullName (Crafted) >>",
          "/BlueValues [-15.5 0 450.4 460.5] /OtherBlues [-250 -240] /BlueFuzz 2");
  ASSERT_EQ(convert(Job(), "zones.ttf"), 0);
  ASSERT_EQ(T1TTF.Zones, 3);
  // The bounds become whole numbers: -15.5 gives -16, 450.4 gives 450 and 460.5 gives 461. The
  // first BlueValues pair is a bottom zone, its later pairs are top zones, and OtherBlues pairs
  // are bottom zones again.
  struct {
    int32_t lower, upper, top;
  } zones[] = {{-16, 0, 0}, {450, 461, 1}, {-250, -240, 0}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(T1TTF.Zone[i].lower, zones[i].lower) << i;
    EXPECT_EQ(T1TTF.Zone[i].upper, zones[i].upper) << i;
    EXPECT_EQ(T1TTF.Zone[i].top, zones[i].top) << i;
  }
  EXPECT_EQ(T1TTF.BlueFuzz, 2);
  // 40 pairs in each array: 64 zones, the rest dropped with a message.
  std::string many;
  // The values 0, 10 up to 790 make 40 pairs. BlueValues fills zones 0 to 39, which leaves 24 for
  // OtherBlues; the last of them, pair 23 counted from 0, starts at 2 * 23 * 10 = 460.
  for (int i = 0; i < 80; i++) many += " " + std::to_string(i * 10);
  crafted("/FontInfo << /FullName (Crafted) >>",
          "/BlueValues [" + many + "] /OtherBlues [" + many + "]");
  ASSERT_EQ(convert(Job(), "zones.ttf"), 0);
  EXPECT_EQ(T1TTF.Zones, 64);
  EXPECT_EQ(posted("more than 64 alignment zones"), 1);
  // The last zone is the 24th OtherBlues pair, a bottom zone.
  EXPECT_EQ(T1TTF.Zone[63].lower, 460);
  EXPECT_EQ(T1TTF.Zone[63].top, 0);
  // Zone 39 is the last from BlueValues, so this and the check above pin down where one array ends
  // and the other takes over.
  EXPECT_EQ(T1TTF.Zone[39].top, 1);
}

TEST_F(PS2TTFTest, StandardEncodingToUnicode) {
  // clang-format off
  struct {
    // The pairs that matter are those where StandardEncoding departs from ASCII: 0x27 and 0x60 are
    // curly quotes there, and the straight quote sits at 0xA9. A 0 stands for a code without a
    // character.
    int code;
    uint16_t unicode;
  } rows[] = {{0x20, 0x20},   {0x2D, 0x2D},   {0x27, 0x2019}, {0x60, 0x2018},
              {0x7E, 0x7E},   {0x7F, 0},      {0xA4, 0x2215}, {0xA9, 0x27},
              {0xAE, 0xFB01}, {0xAF, 0xFB02}, {0xB4, 0x2219}, {0xC5, 0x2C9},
              {0xE1, 0xC6},   {0xF5, 0x131},  {0xFB, 0xDF},   {0xFF, 0}};
  // clang-format on
  for (const auto &r : rows) EXPECT_EQ(Standard_to_Unicode_Map[r.code], r.unicode) << r.code;
  // Every code with a character in StandardEncoding has a value, and only those.
  crafted();
  // Run for its side effect: the conversion looks up StandardEncoding, and the loop below reads
  // it.
  ASSERT_EQ(convert(Job(), "std.ttf"), 0);
  ASSERT_NE(PS2TTF.StandardEncoding, nullptr);
  for (int c = 0; c < 256; c++) {
    const PSOBJ_Struct &e = PS2TTF.StandardEncoding[c];
    // A slot counts as a character only if it holds a name other than .notdef; the name is
    // compared by its index.
    bool named = PS_TYPE(e) == PST_NAME && e.value.i != PS_LookUp_Name(".notdef", 0);
    EXPECT_EQ(named, Standard_to_Unicode_Map[c] != 0) << c;
  }
}

TEST_F(PS2TTFTest, TheSecondConversionReusesStandardEncoding) {
  crafted();
  ASSERT_EQ(convert(Job(), "first.ttf"), 0);
  const PSOBJ_Struct *first = PS2TTF.StandardEncoding;
  ASSERT_NE(first, nullptr);
  // A StandardEncoding defined later is not looked up again.
  ASSERT_EQ(psenv::run("userdict /StandardEncoding 256 array put"), 0);
  // The code is kept and checked after the undef, so that a failure here cannot leave the
  // substitute array in userdict for later tests.
  int code = convert(Job(), "second.ttf");
  psenv::run("userdict /StandardEncoding undef");
  ASSERT_EQ(code, 0);
  EXPECT_EQ(PS2TTF.StandardEncoding, first);
  // The charstring code must use the very same array, since seac finds its base and accent through
  // it.
  EXPECT_EQ(T1CS.StandardEncoding.value.a, first);
}

// ---- Whole fonts ----------------------------------------------------------

// Loads a Type 1 font file as "TestFont"; .t1 files through a PFA copy.
PS_Dict_Struct *load(const std::string &path) {
  std::string load = path;
  if (path.compare(path.size() - 3, 3, ".t1") == 0) {
    load = out("font.pfa");
    CommandResult r = fenv::cffcheck("pfa " + shell_quote(path) + " " + load);
    // A failed PFA copy gives null, which convert_whole treats as a fatal failure.
    if (r.status != 0) return nullptr;
  }
  return oenv::load_font(load);
}

// An encoding naming every glyph of TestFont: 256 names a page.
const char *kEveryGlyph =
    "[ TestFont /CharStrings get { pop } forall ] /names exch def "
    "256 array 0 1 names length 1 sub 256 idiv { /p exch def "
    "/n names length p 256 mul sub def n 256 gt { /n 256 def } if "
    "dup p names p 256 mul n getinterval put } for";

// Draws every glyph of the converted font and the same glyph of the
// source with FreeType, hinting off, at 12, 24 and 60 px.
void compare_every_glyph(const std::string &source, const std::string &converted, int expected) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face src, ttf;
  ASSERT_EQ(FT_New_Face(lib, source.c_str(), 0, &src), 0);
  ASSERT_EQ(FT_New_Face(lib, converted.c_str(), 0, &ttf), 0);
  // A wrong count is reported but does not stop the comparison of the glyphs that are there.
  EXPECT_EQ(ttf->num_glyphs, expected);
  int compared = 0;
  for (int px : {12, 24, 60}) {
    FT_Set_Pixel_Sizes(src, 0, px);
    FT_Set_Pixel_Sizes(ttf, 0, px);
    // Starts at 1 because glyph 0 may have an outline of its own that the source does not have.
    for (FT_Long g = 1; g < ttf->num_glyphs; g++) {
      char name[128];
      // An OpenType result has post 3.0, which holds no names, so FreeType takes them there from
      // the CFF program.
      ASSERT_EQ(FT_Get_Glyph_Name(ttf, (FT_UInt)g, name, sizeof name), 0);
      FT_UInt s = FT_Get_Name_Index(src, name);
      // FT_Get_Name_Index returns 0 for an unknown name, which would silently compare against the
      // source's first glyph.
      ASSERT_NE(s, 0u) << name;
      ASSERT_EQ(FT_Load_Glyph(src, s, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0) << name;
      // Rendered before the converted glyph is loaded; the two faces have separate slots, but each
      // slot holds only its latest glyph.
      Raster want = draw_outline(lib, &src->glyph->outline, px);
      FT_Pos advance = src->glyph->metrics.horiAdvance;
      ASSERT_EQ(FT_Load_Glyph(ttf, (FT_UInt)g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0) << name;
      Raster got = draw_outline(lib, &ttf->glyph->outline, px);
      EXPECT_LE(raster_difference(got, want), raster_tolerance(want)) << name << " at " << px << " px";
      // Scaled metrics are in 26.6 units, so 64 allows a difference of one pixel.
      EXPECT_NEAR(ttf->glyph->metrics.horiAdvance, advance, 64) << name << " at " << px << " px";
      compared++;
    }
  }
  // Shows that no glyph was passed over: a font of 4 glyphs must give 3 * 3 = 9 comparisons.
  EXPECT_EQ(compared, 3 * (expected - 1));
  FT_Done_Face(src);
  FT_Done_Face(ttf);
  FT_Done_FreeType(lib);
}

// One source font and how to convert it. The encoding is PostScript text as in Job, except for the
// word "every", which asks for all glyphs of the font.
struct Whole {
  const char *path, *family, *encoding;
  int weight, angle;
};

void convert_whole(const Whole &w, const std::string &file) {
  // Skips and fatal failures return from this helper only, so its callers have to look for them
  // before they go on.
  if (access(w.path, R_OK) != 0) GTEST_SKIP() << w.path << " is not installed";
  REQUIRE_FONTTOOLS();
  ASSERT_NE(load(w.path), nullptr) << w.path;
  // Stays 0 when the encoding decides which glyphs are used; the number is then taken from the
  // converted font.
  int expected = 0;
  if (std::string(w.encoding) == "every") {
    PS_Dict_Struct *f = fenv::user_dict("TestFont");
    PSOBJ_Struct *cs = PS_dictvalue(f, PS_LookUp_Name("CharStrings", 0));
    // Counts .notdef exactly once, as the converted font always has it: 10 keys that include it
    // give 10 glyphs, and 10 keys without it give 11.
    expected = cs->value.d->count - (PS_known(cs->value.d, PS_LookUp_Name(".notdef", 0)) >= 0) + 1;
  }
  Job j;
  j.font = "TestFont";
  j.family = w.family;
  j.weight = w.weight;
  j.angle = w.angle;
  // The word "every" becomes a program that collects the CharStrings names and deals them out in
  // pages of 256, with a shorter last page, so that no glyph is left unencoded.
  j.encoding = std::string(w.encoding) == "every" ? kEveryGlyph : w.encoding;
  ASSERT_EQ(convert(j, file), 0) << w.path;
  for (const std::string &m : messages()) EXPECT_EQ(m.find("ERROR"), std::string::npos) << m;
  std::string why;
  EXPECT_TRUE(ots_accepts(out(file), &why)) << w.path << ": " << why;
  auto m = read_back(out(file));
  // The conversion sets MakeOTF from the file name, so the extension that the caller chose decides
  // which set of tables is expected.
  if (MakeOTF) {
    EXPECT_EQ(m["sfnt"], "OTTO");
    EXPECT_EQ(m["post"], "3.0");
    EXPECT_EQ(m["os2"], "2");
    EXPECT_EQ(m["tables"], "CFF  OS/2 cmap head hhea hmtx maxp name post");
  } else {
    EXPECT_EQ(m["tables"], "OS/2 cmap cvt  glyf head hhea hmtx init loca maxp name post prep");
    EXPECT_EQ(m["postindices"], "ok");
  }
  // The names are separated by single blanks, so there is one glyph more than there are blanks.
  // The count comes from the font itself and only checks that fontTools and FreeType agree.
  if (!expected) expected = (int)std::count(m["glyphs"].begin(), m["glyphs"].end(), ' ') + 1;
  compare_every_glyph(w.path, out(file), expected);
}

// Between them the rows cover a complete glyph set in pages, StandardEncoding, and two fonts with
// encodings of their own, the last one slanted by 14 degrees.
const Whole kWhole[] = {
    {"/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1", "Nimbus Roman", "every", 400, 0},
    {"/usr/share/fonts/type1/urw-base35/NimbusSans-Bold.t1", "Nimbus Sans", "StandardEncoding", 700,
     0},
    {"/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb", "CMR10",
     "TestFont /Encoding get", 400, 0},
    {"/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmmi10.pfb", "CMMI10",
     "TestFont /Encoding get", 400, -14 * 65536},
};

TEST_F(PS2TTFTest, WholeTrueTypeFontsDrawLikeTheirSource) {
  for (const Whole &w : kWhole) {
    SCOPED_TRACE(w.path);
    convert_whole(w, "whole.ttf");
    // Ends the test at the first font that fails or is not installed; without this the loop would
    // go on after the helper had returned.
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

TEST_F(PS2TTFTest, WholeOpenTypeFontsDrawLikeTheirSource) {
  for (const Whole &w : kWhole) {
    SCOPED_TRACE(w.path);
    // The same fonts as for TrueType; only the .otf name makes the converter write CFF outlines.
    convert_whole(w, "whole.otf");
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

}  // namespace
