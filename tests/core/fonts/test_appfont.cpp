// The application-font table and the TeX metric readers: TFM and VF
// widths against tftopl and vftovp, packets of virtual fonts made by
// vptovf and ovp2ovf, and the refusals of damaged files as tables.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "appfont.h"
#include "fifo_guard.h"
#include "file_text.h"
#include "findel_search.h"
#include "kernel_setup.h"
#include "run_command.h"

namespace {

// Character code to width (fraction of the size) from a property list.
std::map<int, double> pl_widths(const std::string &pl) {
  // Goes line by line: a CHARACTER line sets the current code, and a later CHARWD line fills in
  // its width. "(CHARACTER O 101" followed by "(CHARWD R 0.5)" gives w[65] = 0.5.
  std::map<int, double> w;
  std::regex chr(R"(\(CHARACTER (O|C|H) (\S+))"), wd(R"(\(CHARWD R (-?[0-9.]+)\))");
  int code = -1;
  size_t line_start = 0;
  while (line_start < pl.size()) {
    size_t end = pl.find('\n', line_start);
    if (end == std::string::npos) end = pl.size();
    std::string line = pl.substr(line_start, end - line_start);
    std::smatch m;
    if (std::regex_search(line, m, chr)) {
      const std::string &v = m[2];
      // The letter tells the notation of the code: O 101 is octal, H 41 hexadecimal and C A the
      // character itself, all three meaning 65.
      code = m[1] == "O" ? (int)strtol(v.c_str(), nullptr, 8) : (m[1] == "H" ? (int)strtol(v.c_str(), nullptr, 16) : (unsigned char)v[0]);
      // Entered at once with zero, so a character without a CHARWD line is still compared by
      // expect_widths.
      w[code] = 0;
    } else if (code >= 0 && std::regex_search(line, m, wd)) {
      w[code] = atof(m[1].str().c_str());
    }
    line_start = end + 1;
  }
  return w;
}

int32_t width_of(const AppFont_Struct *e, int code) {
  // Codes below 256 lie in the flat table, the others in pages of 256: 0x1234 is slot 0x34 of page
  // 0x12. A missing page counts as width 0, the mark of an absent character.
  if (code < 256) return e->widths[code];
  if (!e->width_supervector || !e->width_supervector[code >> 8]) return 0;
  return e->width_supervector[code >> 8][code & 255];
}

const uint8_t *packet_of(const AppFont_Struct *e, int code) {
  // Same split into pages as in width_of; null means that the character has no packet.
  if (code < 256) return e->vf_code ? e->vf_code[code] : nullptr;
  if (!e->vf_code_superindex || !e->vf_code_superindex[code >> 8]) return nullptr;
  return e->vf_code_superindex[code >> 8][code & 255];
}

void expect_widths(const AppFont_Struct *e, const std::map<int, double> &pl) {
  // An empty list would let the loop below pass without comparing anything, for instance when the
  // tool printed nothing.
  ASSERT_FALSE(pl.empty());
  for (const auto &c : pl) {
    // A character of zero width is stored as 1, because 0 stands for a character that isn't in the
    // font. The tolerance of 2e-5 is a little more than one unit of the table, 1/65536 or about
    // 1.53e-5.
    int32_t w = width_of(e, c.first);
    if (c.second == 0)
      EXPECT_EQ(w, 1) << c.first;
    else
      EXPECT_NEAR(w / 65536.0, c.second, 2e-5) << c.first;
  }
}

// An entry outside the table, for the readers alone.
AppFont_Struct *cleared_entry(const char *name) {
  static std::vector<AppFont_Struct *> *kept = new std::vector<AppFont_Struct *>;  // for the process
  // calloc leaves the table pointers null, which is what the refusal tests expect to find again
  // after a failed load.
  AppFont_Struct *e = (AppFont_Struct *)calloc(1, sizeof(AppFont_Struct));
  e->name = strdup(name);
  kept->push_back(e);
  return e;
}

// VF bytes: preamble, the parts given, postamble.
std::string vf(const std::string &body) {
  // The explicit length 11 is needed because the literal holds zero bytes. The fields are pre
  // (247), the id 202, an empty comment, checksum 0 and the design size 0x00A00000, which is 10
  // times 2^20 and so 10 points.
  return std::string("\xF7\xCA\x00"
                     "\x00\x00\x00\x00"
                     "\x00\xA0\x00\x00",
                     11) +
         body + "\xF8";
}
std::string fnt_def(int number_bytes, uint32_t number, const std::string &name) {
  // The opcodes 243 to 246 define a font whose number takes 1 to 4 bytes, written high byte first.
  // Then come checksum 0, scale 0x00100000 (1.0), design size 10, an empty area and the name,
  // whose length has to fit one byte.
  std::string d(1, (char)(242 + number_bytes));
  for (int i = number_bytes - 1; i >= 0; i--) d += (char)(number >> (8 * i));
  d += std::string("\0\0\0\0"
                   "\0\x10\0\0"
                   "\0\xA0\0\0",
                   12);
  d += '\0';
  d += (char)name.size();
  return d + name;
}
std::string be32(uint32_t v) {
  return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}
std::string long_char(uint32_t length, uint32_t code, const std::string &bytes) {
  // Opcode 242 is the long form of a character packet. The length is written as given, whatever
  // the size of bytes, so a case can announce more than it supplies. The width 0x80000 is half of
  // 2^20.
  return "\xF2" + be32(length) + be32(code) + be32(0x80000) + bytes;
}

class AppFont : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageFunction(kenv::capture);
    // Messages outlive a test, so they are cleared here; otherwise posted() could find one from an
    // earlier test.
    kenv::messages().clear();
  }
};

TEST_F(AppFont, TfmWidthsEqualTftopl) {
  const char *path = KRVSearch("tfm", "cmr10");
  if (!path || !have_tool("tftopl")) GTEST_SKIP() << "cmr10.tfm or tftopl is missing";
  std::string file = path;
  AppFont_Struct *e = APP_RegisterFont("cmr10");
  ASSERT_NE(e->widths, Dummy_Width);
  EXPECT_EQ(e->vf_struct, nullptr);
  // Sizes have 16 fraction bits, so this is 10 points.
  EXPECT_EQ(e->design_size, 10 << 16);
  expect_widths(e, pl_widths(run_command("tftopl " + shell_quote(file), false).out));
  for (int c = 128; c < 256; c++) EXPECT_EQ(e->widths[c], 0) << c;  // beyond ec
  // Registered again: the same entry, read once.
  kenv::messages().clear();
  EXPECT_EQ(APP_RegisterFont("cmr10"), e);
  EXPECT_FALSE(kenv::posted("Loading"));
  EXPECT_NE(APP_RegisterFont("CMR10"), e);  // names differ in case
}

TEST_F(AppFont, VfWidthsEqualVftovp) {
  const char *vf = KRVSearch("vf", "ptmr7t");
  if (!vf || !have_tool("vftovp")) GTEST_SKIP() << "ptmr7t.vf (texlive-fonts-recommended) or vftovp is missing";
  std::string vf_path = vf, tfm = KRVSearch("tfm", "ptmr7t") ? KRVSearch("tfm", "ptmr7t") : "";
  AppFont_Struct *e = APP_RegisterFont("ptmr7t");
  ASSERT_NE(e->vf_struct, nullptr);
  ASSERT_NE(e->vf_struct[0].font, nullptr);
  EXPECT_STREQ(e->vf_struct[0].font->name, "ptmr8r");
  std::map<int, double> pl =
      pl_widths(run_command("vftovp " + shell_quote(vf_path) + " " + shell_quote(tfm), false).out);
  expect_widths(e, pl);
  for (const auto &c : pl) EXPECT_NE(packet_of(e, c.first), nullptr) << c.first;
}

// A virtual font made from a property list: its packets are the DVI bytes
// of its MAP, codes above 255 included (ovp2ovf).
TEST_F(AppFont, PacketsOfMadeVirtualFonts) {
  if (!have_tool("vptovf") || !have_tool("ovp2ovf")) GTEST_SKIP() << "vptovf or ovp2ovf is missing";
  const char *base = KRVSearch("tfm", "cmr10");
  if (!base) GTEST_SKIP() << "cmr10.tfm is missing";
  std::string vpl =
      "(DESIGNSIZE R 10.0)\n(MAPFONT D 0 (FONTNAME cmr10))\n"
      "(CHARACTER C A (CHARWD R 0.5) (MAP (SETCHAR C B) (MOVERIGHT R 0.25)))\n"
      "(CHARACTER C Z (CHARWD R 0.0) (MAP (SPECIAL hello)))\n";
  ASSERT_TRUE(write_file("made.vpl", vpl));
  ASSERT_EQ(run_command("vptovf made.vpl made.vf made.tfm").status, 0);
  AppFont_Struct *e = cleared_entry("made");
  ASSERT_EQ(Load_VF(e, "made.vf"), 1) << kenv::messages().back();
  EXPECT_EQ(e->widths['A'], 32768);
  EXPECT_EQ(e->widths['Z'], 1);
  // B occurs only inside the packet of A and is no character of this font itself.
  EXPECT_EQ(e->widths['B'], 0);
  EXPECT_EQ(e->vf_struct[0].scaled_size, 1 << 16);
  // set_char_66, w3 of 0.25 in fix_word units (2^20 per design size).
  const uint8_t a[] = {0, 5, 66, 150, 0x04, 0x00, 0x00};
  // The first two bytes of a packet hold its length, here 5: one for the character, one for the
  // opcode 150 and three for 0x040000, a quarter of 2^20. The comparison goes by sizes since the
  // packet has zero bytes in it.
  ASSERT_NE(e->vf_code['A'], nullptr);
  EXPECT_EQ(std::string((const char *)e->vf_code['A'], sizeof a), std::string((const char *)a, sizeof a));
  // The length 7 covers opcode 239, its count byte 5 and the five letters.
  const uint8_t z[] = {0, 7, 239, 5, 'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(std::string((const char *)e->vf_code['Z'], sizeof z), std::string((const char *)z, sizeof z));

  std::string ovp =
      "(OFMLEVEL H 0)\n(DESIGNSIZE R 10.0)\n(MAPFONT D 0 (FONTNAME cmr10))\n"
      "(CHARACTER H 1234 (CHARWD R 0.75) (MAP (SETCHAR C A)))\n";
  ASSERT_TRUE(write_file("made.ovp", ovp));
  ASSERT_EQ(run_command("ovp2ovf made.ovp made.ovf made.ofm").status, 0);
  AppFont_Struct *o = cleared_entry("madeo");
  ASSERT_EQ(Load_VF(o, "made.ovf"), 1) << kenv::messages().back();
  // 0.75 times 65536.
  EXPECT_EQ(width_of(o, 0x1234), 49152);
  ASSERT_NE(packet_of(o, 0x1234), nullptr);
  // Page 0 is the flat table itself and not a copy, so both ways to a code below 256 agree, and
  // code that frees the pages must not free this one twice.
  EXPECT_EQ(o->width_supervector[0], o->widths);
  EXPECT_EQ(o->vf_code_superindex[0], o->vf_code);
  EXPECT_TRUE(kenv::posted("Unicode font made.ovf"));
}

TEST_F(AppFont, DamagedVirtualFontsAreRefused) {
  const std::string cmr = fnt_def(1, 0, "cmr10");
  const std::string a = std::string("\x01"
                                    "A"
                                    "\x08\x00\x00"
                                    "\x80",
                                    6);  // short_char, width 1/2
  // clang-format off
  struct Case {
    std::string bytes;
    // The lengths 70000 and 60000 fall on either side of 65535, the most that the two length bytes
    // of a stored packet can hold, so the second case gets as far as the end of the file. The cut
    // at 20 bytes falls inside the font definition, which follows the 11 bytes of the preamble.
    const char *fault;  // null: loads
  } cases[] = {
      {vf(cmr + a), nullptr},
      {vf(cmr + a + cmr), "missing postamble"},
      {vf(cmr), "unexpected command in preamble"},
      {vf(fnt_def(2, 128, "cmr10") + a), "Font number out of range"},
      {vf(fnt_def(1, 1, std::string(32, 'x')) + a), "! Too long font name"},
      {vf(cmr + long_char(1, 70000, "A")), "character code out of range"},
      {vf(cmr + long_char(1, 0xFFFFFFFF, "A")), "character code out of range"},
      {vf(cmr + long_char(70000, 300, "A")), "packet too long"},
      {vf(cmr + long_char(60000, 300, "A")), "unexpected end of file"},
      {vf(cmr + long_char(0x80000000u, 300, "")), "negative length packet"},
      {vf(cmr + a).substr(0, 20), "unexpected end of file"},
      {std::string("\xF7\x01", 2), "wrong id byte"},
      {"x", "expected pre"},
  };
  // clang-format on
  for (const Case &c : cases) {
    ASSERT_TRUE(write_file("case.vf", c.bytes));
    kenv::messages().clear();
    AppFont_Struct *e = cleared_entry("case");
    int loaded = Load_VF(e, "case.vf");
    if (!c.fault) {
      EXPECT_EQ(loaded, 1) << kenv::messages().back();
      EXPECT_EQ(e->widths['A'], 0x8000);
      continue;
    }
    EXPECT_EQ(loaded, 0) << c.fault;
    EXPECT_TRUE(kenv::posted(std::string("ERROR in VF file: ") + c.fault)) << c.fault;
    // A refused file leaves none of its tables behind, even if the fault comes after some
    // characters were read.
    EXPECT_EQ(e->widths, nullptr);
    EXPECT_EQ(e->vf_struct, nullptr);
    EXPECT_EQ(e->vf_code, nullptr);
    EXPECT_EQ(e->width_supervector, nullptr);
    EXPECT_EQ(e->vf_code_superindex, nullptr);
  }
}

// A virtual font whose definition names itself gets its own entry back.
TEST_F(AppFont, VirtualFontNamingItself) {
  std::string path = std::string(getenv("HOME")) + "/selfref.vf";
  ASSERT_TRUE(write_file(path, vf(fnt_def(1, 0, "selfref") + std::string("\x00"
                                                                         "A"
                                                                         "\0\0\0",
                                                                         5))));
  // The entry has to be in the table before the load, so that the lookup of the name inside the
  // file finds it; one from cleared_entry would not be found.
  AppFont_Struct *e = Get_AppFontEntry("selfref");
  ASSERT_EQ(Load_VF(e, path.c_str()), 1);
  EXPECT_EQ(e->vf_struct[0].font, e);
  EXPECT_EQ(e->widths['A'], 1);
}

TEST_F(AppFont, DamagedTfmFilesAreRefused) {
  const char *path = KRVSearch("tfm", "cmr10");
  if (!path) GTEST_SKIP() << "cmr10.tfm is missing";
  std::string tfm = read_file(path);
  ASSERT_GT(tfm.size(), 100u);
  // Overwrites bytes of a copy in place; the size stays the same and tfm stays sound for the next
  // case.
  auto with = [&](size_t at, std::string bytes) {
    std::string t = tfm;
    t.replace(at, bytes.size(), bytes);
    return t;
  };
  // The file starts with twelve 16-bit numbers, high byte first: lf, lh, bc, ec and so on, 24
  // bytes in all. The header of lh words and one word for each code from bc to ec follow, then the
  // widths. With lh 18 and 128 codes the first width is at 24 + 4 * 146 = 608.
  uint32_t lh = (uint8_t)tfm[2] << 8 | (uint8_t)tfm[3];
  uint32_t chars = ((uint8_t)tfm[6] << 8 | (uint8_t)tfm[7]) + 1 - ((uint8_t)tfm[4] << 8 | (uint8_t)tfm[5]);
  size_t first_width = 24 + 4 * (lh + chars);
  uint32_t lf = (uint8_t)tfm[0] << 8 | (uint8_t)tfm[1];
  // clang-format off
  struct Case {
    std::string bytes;
    // The last case relies on ec being 127 in cmr10: 300 is 173 codes more, and each takes one
    // word, so lf grows by 173 and the sum of lengths still agrees.
    const char *fault;
  } cases[] = {
      {tfm.substr(0, tfm.size() - 8), "ERROR: TFM file ends early: "},
      {tfm.substr(0, 10), "ERROR: TFM file ends early: "},
      {with(0, std::string{(char)((lf + 1) >> 8), (char)(lf + 1)}), "ERROR: Mismatch sum of lengths"},
      {with(first_width, "\x01"), "ERROR: Bad .tfm file, not null length in first width entry"},
      // ec 300 with lf raised to match: codes above 255 are refused.
      {with(0, std::string{(char)((lf + 173) >> 8), (char)(lf + 173)}).replace(6, 2, "\x01\x2c"),
       "ERROR: TFM file with character codes above 255: "},
  };
  // clang-format on
  for (const Case &c : cases) {
    ASSERT_TRUE(write_file("case.tfm", c.bytes));
    kenv::messages().clear();
    AppFont_Struct *e = cleared_entry("case");
    EXPECT_EQ(Load_TFM(e, "case.tfm"), 0) << c.fault;
    EXPECT_TRUE(kenv::posted(c.fault)) << c.fault;
    EXPECT_EQ(e->widths, nullptr);
  }
}

// A document names its fonts, so a FIFO may stand under a metric file's
// name: it is passed over with a message, never waited on.
TEST_F(AppFont, MetricFilesThatAreFifosAreNotWaitedFor) {
  struct Case {
    const char *name;
    int (*load)(AppFont_Struct *, const char *);
  } cases[] = {{"pipe.tfm", Load_TFM}, {"pipe.vf", Load_VF}};
  for (const Case &c : cases) {
    std::string path = std::string(getenv("HOME")) + "/" + c.name;
    // Opening a FIFO for reading blocks while it has no writer, so a loader that didn't look at
    // the file type first could hang the test run.
    FifoGuard fifo(path);
    ASSERT_TRUE(fifo.made()) << path;
    kenv::messages().clear();
    EXPECT_EQ(c.load(cleared_entry("pipe"), path.c_str()), 0) << path;
    EXPECT_FALSE(fifo.held()) << path;
    EXPECT_TRUE(kenv::posted("Not a regular file, not read: " + path)) << path;
  }
}

// Fonts without metrics get half an em for every code; an entry that
// failed is not loaded again. Runs last: it fills the table.
TEST_F(AppFont, MissingMetricsAndAFullTable) {
  AppFont_Struct *e = APP_RegisterFont("no-such-font-here");
  // Compared as pointers: entries without metrics share this one table, so it must not be freed or
  // changed through an entry.
  EXPECT_EQ(e->widths, Dummy_Width);
  EXPECT_EQ(Dummy_Width[0], 32768);
  EXPECT_EQ(Dummy_Width[255], 32768);
  EXPECT_TRUE(kenv::posted("ERROR: I can't find metric information (TFM,VF) for font: no-such-font-here"));
  while (AppFonts < APP_FONTS_MAX) Get_AppFontEntry(("zz" + std::to_string(AppFonts)).c_str());
  kenv::messages().clear();
  // A full table answers an unknown name with its first entry and a message instead of null, while
  // names already in it are still found.
  EXPECT_EQ(Get_AppFontEntry("another"), AppFontList[0]);
  EXPECT_TRUE(kenv::posted("IPS ERROR: Application Font mapping Pool overfull on: another"));
  EXPECT_EQ(Get_AppFontEntry("no-such-font-here"), e);
  // The strict order also rules out duplicate names. The names made above don't arrive in this
  // order: zz100 sorts before zz99 and has to be inserted ahead of it.
  for (int32_t i = 1; i < AppFonts; i++)
    EXPECT_LT(strcmp(AppFontList[i - 1]->name, AppFontList[i]->name), 0);
}

}  // namespace

// The bitmaps of a font used above or below its design size are those
// dvips asks for: the resolution of the size, a magstep's when within one
// of it (the names of TeX's font caches: cmr10.657pk at \magstephalf).
TEST(AppFontBitmaps, ResolutionOfTheSizeAsDvipsAsks) {
  // clang-format off
  const struct {
    // 17.28 / 10 gives 1036.8 and so 1037. A growth of 2 stays at 1200, as the nearest magstep,
    // 1.2^4 = 2.0736, would give 1244 and is too far off. Zero and negative growth fall back to
    // the base resolution.
    double grow;
    int32_t dpi;
  } cases[] = {{1, 600},      {10.95 / 10, 657}, {1.2, 720},  {14.4 / 10, 864}, {17.28 / 10, 1037},
               {20.0 / 10, 1200}, {0.5, 300},    {0.9, 540},  {0, 600},         {-1, 600}};
  // clang-format on
  for (const auto &c : cases) EXPECT_EQ(APP_PKResolution(600, c.grow), c.dpi) << c.grow;
}
