// Font objects in pieces: embedded names (INI mapping, subset tags), font
// dictionaries (widths, descriptors, residency), ToUnicode maps and SVG
// character references, TrueType programs, Type 1 re-encoding, and
// crafted fonts that must embed or fail with a message.
#include <string.h>
#include <unistd.h>

#include "content_env.h"
#include "findel_ini.h"
#include "font_env.h"
#include "pdfw_fonts.h"
#include "xrt.h"

namespace {

using wenv::count;
using wenv::has;
using wenv::messages;
using wenv::posted;

const char kSection[] = "PDF Font Name Mapping";

TEST(FontNames, SubsetTags) {
  wenv::start();
  PDFFontName_Reset();
  // clang-format off
  const struct {
    uint32_t crc;
    const char *name, *expected;
  } kRows[] = {{0, "CMR10", "CMR10"},
               {1, "CMR10", "BAAAAA+CMR10"},
               {26, "CMR10", "ABAAAA+CMR10"},
               {26 * 26 * 3 + 2, "X", "CADAAA+X"},
               {0xFFFFFFFFu, "X", "DNLBZMB+X"}};
  // clang-format on
  for (const auto &row : kRows) {
    Subseting_CRC = row.crc;
    PDFFontName_NewFont();
    std::string got = PDFFontName(row.name);
    if (row.crc == 0xFFFFFFFFu) {
      // Six letters, the least significant base-26 digit first.
      uint32_t c = row.crc;
      std::string tag;
      for (int i = 0; i < 6; i++, c /= 26) tag += (char)('A' + c % 26);
      EXPECT_EQ(got, tag + "+X");
    } else {
      EXPECT_EQ(got, row.expected) << row.crc;
    }
  }
  // A name of 127 characters keeps all of them behind the tag.
  Subseting_CRC = 1;
  std::string longest(127, 'N');
  EXPECT_EQ(PDFFontName(longest.c_str()), "BAAAAA+" + longest);
  Subseting_CRC = 0;
}

TEST(FontNames, IniMapping) {
  wenv::start();
  const char *ini = GetINIFile();
  ASSERT_TRUE(ini && *ini);
  // clang-format off
  const struct {
    const char *key, *value;
  } kKeys[] = {{"Helvetica", "Arial"}, {"Times*", "Tms"},  {"Courier-Bo*", ";skip"},
               {"Cour*", "K"},         {"Zapf", ";exact"}, {"*", "All-"}};
  // clang-format on
  for (const auto &k : kKeys) ASSERT_TRUE(WritePrivateProfileString(kSection, k.key, k.value, ini));
  PDFFontName_Reset();
  Subseting_CRC = 0;
  // clang-format off
  const struct {
    const char *name, *expected;
  } kRows[] = {
      {"Helvetica", "Arial"},            // an exact key: the value alone
      {"Times-Roman", "Tms-Roman"},      // a prefix key: the value and the rest
      {"Courier-Bold", "Kier-Bold"},     // ";" skips a prefix key, shorter ones still count
      {"Zapf", ";exact"},                // an exact value is taken as it stands
      {"Times", "All-Times"},            // the whole name and "*" is never a key
      {"Other", "All-Other"},
  };
  // clang-format on
  for (const auto &row : kRows) {
    PDFFontName_NewFont();
    EXPECT_EQ(PDFFontName(row.name), row.expected) << row.name;
  }
  // The last name's result stands while one font is named, tag included.
  PDFFontName_NewFont();
  Subseting_CRC = 1;
  EXPECT_EQ(PDFFontName("Helvetica"), "BAAAAA+Arial");
  Subseting_CRC = 2;
  EXPECT_EQ(PDFFontName("Helvetica"), "BAAAAA+Arial");
  Subseting_CRC = 0;
  for (const auto &k : kKeys) WritePrivateProfileString(kSection, k.key, nullptr, ini);
  PDFFontName_Reset();
}

TEST(UnicodeNames, Table) {
  // clang-format off
  const struct {
    const char *name;
    int32_t code;
  } kRows[] = {{"uni00E9", 0xE9}, {"uniFB01", 0xFB01}, {"uni00e9", 0}, {"uni0000", 0},
               {"uni00E", 0},     {"uni00E9A", 0},    {"Uni00E9", 0}, {"eacute", 0}, {"", 0}};
  // clang-format on
  for (const auto &row : kRows) EXPECT_EQ(IsUnicodeName(row.name), row.code) << row.name;
}

// A page with the writer bound; fonts shown as font-file fonts (kind 2)
// with Metrics.
class WriterFonts : public wenv::ContentPage {
 protected:
  wenv::Capture *objects = nullptr;
  void TearDown() override {
    PDFWrite_SetParam("Embed_Fonts", 1);
    PDFWrite_SetParam("PDF_EmbedStdFonts", 0);
    ToUnicodeDict = StandardCharSet = nullptr;
    wenv::ContentPage::TearDown();
    delete objects;
  }
  // Shows codes 65.. of a font whose encoding names NAMES from code 65 on
  // with these widths (1000 units an em).
  void show(const std::string &font, const std::vector<std::string> &names, const std::vector<double> &widths) {
    std::string ps = "/E 256 array def 0 1 255 { E exch /.notdef put } for /M " +
                     std::to_string(names.size() + 1) + " dict def ";
    std::string text;
    for (size_t i = 0; i < names.size(); i++) {
      ps += "E " + std::to_string(65 + i) + " /" + names[i] + " put ";
      if (i < widths.size()) ps += "M /" + names[i] + " " + std::to_string(widths[i]) + " put ";
      text += (char)(65 + i);
    }
    ps += "mark 0 400 0 (" + font + ") 2 << /FontName /" + font +
          " /FontType 42 /FontMatrix [0.001 0 0 0.001 0 0] /Encoding E /Metrics M "
          "/FontInfo << /FontMatrix [0.001 0 0 0.001 0 0] >> >> makefontID [12 0 0 12 0 0] .app.setfont ";
    ASSERT_EQ(wenv::run(ps), 0) << ps;
    PDFWrite_SetFont();
    ASSERT_EQ(wenv::run("100 700 moveto"), 0);
    PDFWrite_Text((const uint8_t *)text.data(), (int)text.size(), 10, 0);
  }
  // The font objects written now.
  std::string embed() {
    delete objects;
    objects = new wenv::Capture;
    PS_FILE_Struct *saved = PDF.document_output;
    PDF.document_output = &objects->f;
    PDFWrite_EmbedFonts(1);
    PDF.document_output = saved;
    return objects->out();
  }
};

TEST_F(WriterFonts, WidthsDescriptorsAndResidency) {
  PDFWrite_SetParam("Embed_Fonts", 0);
  open("fonts.pdf");
  std::vector<std::string> many;
  std::vector<double> widths;
  for (int i = 0; i < 40; i++) {
    many.push_back("g" + std::to_string(i));
    widths.push_back(i == 1 ? 0 : 499.99 + i);
  }
  show("Wide", many, widths);
  show("Zero", {"A", "B"}, {0, 0});
  show("Times-Roman", {"A"}, {722});
  std::string out = embed();
  // Widths truncated; FirstChar..LastChar spans the nonzero ones; lines
  // are broken near 77 characters.
  EXPECT_TRUE(has(out, "/FirstChar 65\n/LastChar 104\n/Widths [499 0 501 502 ")) << out;
  size_t line = 0;
  for (char c : out.substr(out.find("/Widths"), out.find("]", out.find("/Widths")) - out.find("/Widths"))) {
    line = c == '\n' ? 0 : line + 1;
    EXPECT_LE(line, 82u);
  }
  // All widths 0: the whole code range and no array.
  size_t zero = out.find("/BaseFont /Zero");
  ASSERT_NE(zero, std::string::npos) << out;
  EXPECT_EQ(out.find("\n/FirstChar", zero), out.find("\n/FirstChar 0\n/LastChar 255\n/FontDescriptor", zero));
  EXPECT_NE(out.find("\n/FirstChar 0\n/LastChar 255\n/FontDescriptor", zero), std::string::npos) << out;
  // Nothing embedded: no reference to a font file at all.
  EXPECT_FALSE(has(out, "/FontFile")) << out;
  // Each font refers to its descriptor, an object of its own.
  EXPECT_EQ(count(out, "<<\n/Type /FontDescriptor\n"), 2) << out;
  size_t ref = out.find("/FontDescriptor ", out.find("/BaseFont /Wide"));
  ASSERT_NE(ref, std::string::npos) << out;
  std::string number = out.substr(ref + 16, out.find(' ', ref + 16) - ref - 16);
  EXPECT_EQ(out.substr(ref + 16 + number.size(), 5), " 0 R\n") << out;
  EXPECT_TRUE(has(out, "\n" + number + " 0 obj\n<<\n/Type /FontDescriptor\n")) << out;
  EXPECT_TRUE(has(out, "/Ascent 629\n/Descent -157\n/StemV 81\n/StemH 29\n")) << out;
  // A standard name stays resident: name and encoding only.
  size_t times = out.find("/BaseFont /Times-Roman");
  ASSERT_NE(times, std::string::npos);
  EXPECT_EQ(out.substr(times, out.find("endobj", times) - times).find("/Widths"), std::string::npos);
  EXPECT_TRUE(posted("Resident SM: Times-Roman"));
  PDFWrite_SetParam("PDF_EmbedStdFonts", 1);
  std::string again = embed();
  times = again.find("/BaseFont /Times-Roman");
  EXPECT_NE(again.substr(times, again.find("endobj", times) - times).find("/FontDescriptor"), std::string::npos);
}

TEST_F(WriterFonts, WidthsOfOneFontAtManySizesAreJoined) {
  PDFWrite_SetParam("Embed_Fonts", 0);
  open("sizes.pdf");
  // Two definitions of one font and encoding, each with the widths of its
  // own characters (as dvips defines each size): one record with both.
  show("Same", {"A", "B", "C"}, {500, 0, 0});
  show("Same", {"A", "B", "C"}, {501, 600, 0});
  // Widths that disagree make a record of their own.
  show("Same", {"A", "B", "C"}, {900, 0, 700});
  std::string out = embed();
  EXPECT_EQ(count(out, "/BaseFont /Same\n"), 2) << out;
  EXPECT_TRUE(has(out, "/FirstChar 65\n/LastChar 66\n/Widths [500 599 ]")) << out;
  EXPECT_TRUE(has(out, "/FirstChar 65\n/LastChar 67\n/Widths [899 0 699 ]")) << out;
}

TEST_F(WriterFonts, ManyInstancesWriteEachObjectOnce) {
  PDFWrite_SetParam("Embed_Fonts", 0);
  open("instances.pdf");
  // 130 encodings of one font: 130 records, each written once.
  for (int i = 0; i < 130; i++) show("Same", {"A", "g" + std::to_string(i)}, {500, 500});
  std::string out = embed();
  EXPECT_EQ(count(out, "/BaseFont /Same\n"), 130);
  EXPECT_FALSE(posted("PDFWrite WARNING: Too many instances of one font: "));
}

TEST_F(WriterFonts, ToUnicodeMaps) {
  open("maps.pdf");
  show("Mapped", {"uni00E9", "FFsmall", "fi", "zzz"}, {500, 500, 500, 500});
  show("Plain", {"A", "B"}, {500, 500});
  messages().clear();
  ASSERT_EQ(PDFWrite_GenerateCMaps(), 1);
  Encoding_Struct *plain = PDF.current_font->encoding;
  EXPECT_EQ(plain->tounicode, 0);  // all in the standard set: no map
  Encoding_Struct *mapped = plain->next;
  ASSERT_TRUE(mapped);
  ASSERT_GT(mapped->tounicode, 0);
  EXPECT_TRUE(posted("ToUnicode CMAP: not mapped glyph: zzz"));
  // The font object refers to the map.
  std::string out = embed();
  EXPECT_TRUE(has(out, "/ToUnicode " + std::to_string(mapped->tounicode) + " 0 R\n")) << out;
  int32_t map_name = mapped->object;
  std::string pdf = finish("maps.pdf");
  EXPECT_TRUE(has(pdf, "3 beginbfchar\n<41> <00e9>\n<42> <00660066>\n<43> <fb01>\nendbfchar\n")) << pdf;
  EXPECT_TRUE(has(pdf, "/CMapName /CMap" + std::to_string(map_name) + " def\n")) << pdf;
}

TEST_F(WriterFonts, SVGCharacterReferences) {
  open("refs.pdf");
  ASSERT_EQ(wenv::run("/TU << /a 97 /amp 38 /ctrl 10 /fi <00660069> /lt <003C> /math <D835DC00> "
                      "/lone <D835> /odd <0041FF> /bad /name >> def"),
            0);
  PSOBJ_Struct *tu = PS_dictvalue(PS_userdict, PS_LookUp_Name("TU", 0));
  ASSERT_TRUE(tu && PS_TYPE(*tu) == PST_DICT);
  ToUnicodeDict = tu->value.d;
  show("Refs", {"zzz"}, {500});
  PDFFont_Struct *record = PDF.current_font;
  // clang-format off
  const struct {
    const char *name;
    PDFFont_Struct *record;
    const char *expected, *message;
  } kRows[] = {
      {".notdef", record, "", nullptr},
      {"a", record, "a", nullptr},
      {"amp", record, "&amp;", nullptr},
      {"lt", record, "&lt;", nullptr},
      {"ctrl", record, "&#xe00a;", nullptr},  // control values move to the private use area
      {"fi", record, "fi", nullptr},
      {"math", record, "&#x1d400;", nullptr},  // a surrogate pair is one character
      {"lone", record, "&#xfffd;", nullptr},
      {"odd", record, "A", nullptr},  // a final odd byte is no unit
      {"bad", record, "", "WARNING: Unsupported type in Map dictionary"},
      {"uni00E9", record, "&#xe9;", nullptr},
      {"zzz", record, "&#xE041;", "SVG-WARNING: Not mappable glyph: "},
      {"yyy", record, "", "SVG-ERROR: Not mappable glyph name: "},
      {"yyy", nullptr, "", "SVG-ERROR: Not mappable glyph name: "},
  };
  // clang-format on
  for (const auto &row : kRows) {
    messages().clear();
    EXPECT_EQ(SVGUnicode(PS_LookUp_Name(row.name, 0), row.record), row.expected) << row.name;
    if (row.message) {
      EXPECT_TRUE(posted(row.message)) << row.name;
    }
  }
  // A long ligature string comes back whole.
  ASSERT_EQ(wenv::run("TU /long 200 string 0 1 99 { 2 mul 1 add 1 index exch 120 put } for put"), 0);
  EXPECT_EQ(SVGUnicode(PS_LookUp_Name("long", 0), record), std::string(100, 'x'));
}

// The writer reads the TeX tree's glyph lists for the map: a line of the
// second over the first's, its first alternative readers show as a
// character (else the last), more codes than one as UTF-16; the maths
// glyphs the lists lack from the start-up code's table.
TEST_F(WriterFonts, GlyphListsMapNamesAsTheirLinesSay) {
  if (access("/usr/share/texlive/texmf-dist/fonts/map/glyphlist/texglyphlist.txt", R_OK) != 0)
    GTEST_SKIP() << "the TeX tree's glyph lists are not installed";
  open("lists.pdf");
  ASSERT_EQ(PDFWrite_Load_UnicodeMaps(), 1);
  ASSERT_NE(ToUnicodeDict, nullptr);
  // clang-format off
  const struct {
    const char *name;
    int32_t code;       // -1: a string
    const char *units;  // its bytes
  } kRows[] = {{"A", 0x41, nullptr},
               {"dotlessj", 0x237, nullptr},        // 0237,F6BE,1D6A5 over glyphlist's F6BE
               {"angbracketleft", 0x27E8, nullptr}, // 27E8,2329
               {"FFsmall", -1, "\x00\x66\x00\x66"}, // F766 F766,0066 0066
               {"parenleftbig", 0x28, nullptr},
               {"Delta", 0x2206, nullptr}};
  // clang-format on
  for (const auto &row : kRows) {
    PSOBJ_Struct *u = PS_dictvalue(ToUnicodeDict, PS_LookUp_Name(row.name, 0));
    ASSERT_NE(u, nullptr) << row.name;
    if (row.code >= 0) {
      ASSERT_EQ(PS_TYPE(*u), PST_INTEGER) << row.name;
      EXPECT_EQ(u->value.i, row.code) << row.name;
    } else {
      ASSERT_EQ(PS_TYPE(*u), PST_STRING) << row.name;
      EXPECT_EQ(std::string((const char *)u->value.s, u->length), std::string(row.units, 4)) << row.name;
    }
  }
  EXPECT_EQ(PS_dictvalue(ToUnicodeDict, PS_LookUp_Name("nosuchglyphname", 1)), nullptr);
}

TEST_F(WriterFonts, UnicodeHookFailures) {
  open("hooks.pdf");
  // clang-format off
  const struct {
    const char *proc, *message;
  } kRows[] = {{"{ 1 dict }", "ERROR: `PDF.LoadToUnicodeMap' returns wrong number of arguments"},
               {"{ 1 dict 2 }", "ERROR: `PDF.LoadToUnicodeMap' returns wrong argument type"}};
  // clang-format on
  ASSERT_EQ(wenv::run("/hook systemdict /PDF.LoadToUnicodeMap get def"), 0);
  for (const auto &row : kRows) {
    ASSERT_EQ(wenv::run(std::string("systemdict /PDF.LoadToUnicodeMap ") + row.proc + " put"), 0);
    messages().clear();
    int depth = PS_VSP;
    EXPECT_EQ(PDFWrite_Load_UnicodeMaps(), 0);
    EXPECT_EQ(PS_VSP, depth);
    EXPECT_TRUE(posted(row.message)) << row.proc;
    EXPECT_EQ(PDFWrite_GenerateCMaps(), 0);
  }
  ASSERT_EQ(wenv::run("systemdict /PDF.LoadToUnicodeMap /hook load put"), 0);
  EXPECT_EQ(PDFWrite_Load_UnicodeMaps(), 1);
}

TEST_F(WriterFonts, TrueTypeProgramsWhole) {
  open("ttf.pdf");
  ASSERT_EQ(wenv::run("/T42 << /FontType 42 /Encoding StandardEncoding /sfnts [100 string 200 string 51 string] >> def"
                      " /NoSfnts << /FontType 42 /Encoding StandardEncoding >> def"),
            0);
  auto dict = [](const char *name) { return fenv::user_dict(name); };
  wenv::Capture bytes;
  PSOBJ_Struct *sfnts = PS_dictvalue(dict("T42"), PS_LookUp_Name("sfnts", 0));
  EXPECT_EQ(Dump_TTF(sfnts, &bytes.f), 351);
  EXPECT_EQ(bytes.out().size(), 351u);
  PDFWrite_SetParam("PDF_Compression", 0);
  objects = new wenv::Capture;
  PS_FILE_Struct *saved = PDF.document_output;
  PDF.document_output = &objects->f;
  FontDesc_Struct desc = {562, 426, 629, -157, 81, 29, "FontFile"};
  int32_t n = Process_TrueType(dict("T42"), &desc);
  EXPECT_GT(n, 0);
  EXPECT_STREQ(desc.font_file_key, "FontFile2");
  messages().clear();
  EXPECT_EQ(Process_TrueType(dict("NoSfnts"), &desc), 0);
  EXPECT_TRUE(posted("WARNING: Inconsistent font: No sfnts"));
  PDF.document_output = saved;
  std::string out = objects->out();
  // The stream's true length.
  EXPECT_TRUE(has(out, "<<\n/Length 351\n/Length1 351\n>>\nstream\n")) << out.substr(0, 200);
  EXPECT_EQ(out.find("\nendstream"), out.find("stream\n") + 7 + 351);
}

// The clear text of a Type 1 program's eexec part in the written objects.
std::string eexec_part(const std::string &objects) {
  size_t at = objects.find("currentfile eexec\n");
  if (at == std::string::npos) return "";
  size_t end = objects.find("\nendstream", at);
  std::string out;
  uint16_t r = 55665;
  for (size_t i = at + 18; i < end; i++) {
    uint8_t c = (uint8_t)objects[i];
    out += (char)(c ^ (r >> 8));
    r = (uint16_t)((c + r) * 52845u + 22719u);
  }
  return out.size() > 4 ? out.substr(4) : "";
}

// Crafted Type 1 fonts through the embedding of a PDF document.
class CraftedFonts : public WriterFonts {
 protected:
  // A writer font record of that name (freed by the caller).
  static PDFFont_Struct *record(const char *name) {
    PDFFont_Struct *r = (PDFFont_Struct *)calloc(1, sizeof(PDFFont_Struct) + strlen(name));
    strcpy(r->name, name);
    r->family = r->name;
    r->weight = 400;
    r->scale = 1000;
    return r;
  }
  // Embeds the font Crafted as the writer would once the codes were
  // shown: the font file's number; the objects written in *program.
  int32_t embed_crafted(const std::string &codes, std::string *program) {
    static uint8_t map[256];
    memset(map, 0, sizeof map);
    for (char c : codes) map[(uint8_t)c] = 1;
    FontInstances_Struct instances;
    instances.maps.push_back(map);
    instances.encodings.push_back(nullptr);
    delete objects;
    objects = new wenv::Capture;
    PS_FILE_Struct *saved = PDF.document_output;
    PDF.document_output = &objects->f;
    FontDesc_Struct desc = {562, 426, 629, -157, 81, 29, "FontFile"};
    PDFFont_Struct *r = record("Crafted");
    int32_t n = Process_Font(r, instances, &desc);
    free(r);
    PDF.document_output = saved;
    *program = objects->out();
    return n;
  }
  // Defines the crafted font as a font, then runs AFTER.
  void define(const std::string &after) {
    ASSERT_EQ(wenv::run("/Crafted Crafted definefont pop"), 0);
    if (!after.empty()) {
      ASSERT_EQ(wenv::run(after), 0) << after;
    }
  }
};

std::string numbers(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += "1 ";
  return s;
}

TEST_F(CraftedFonts, EmbedOrFailWithAMessage) {
  PDFWrite_SetParam("PDF_Compression", 0);
  open("crafted.pdf");
  const std::string flex =
      "0 500 hsbw 0 1 callothersubr 10 0 rmoveto 0 2 callothersubr 0 10 50 3 0 callothersubr "
      "pop pop setcurrentpoint 0 0 rlineto endchar";
  // clang-format off
  const struct {
    const char *what;
    std::vector<std::string> subrs;
    std::string glyph, priv, after;
    int recompute;
    bool embeds;
    const char *message;
  } kRows[] = {
      {"a self-calling subroutine", {"0 callsubr return"}, "0 500 hsbw 0 callsubr endchar", "", "", 0, true,
       "WARNING: charstrings nest too deep: "},
      {"the same, re-encoded", {"0 callsubr return"}, "0 500 hsbw 0 callsubr endchar", "", "", 1, true,
       "WARNING: charstrings nest too deep: "},
      {"200 numbers", {"return"}, "0 500 hsbw " + numbers(200) + "endchar", "", "", 0, true,
       "ERROR: charstring operand stack overflow, charstring ended"},
      {"200 numbers, re-encoded", {"return"}, "0 500 hsbw " + numbers(200) + "endchar", "", "", 1, true,
       "ERROR: charstring operand stack overflow, charstring ended"},
      {"a seac code of 300", {"return"}, "0 500 hsbw 0 0 0 300 66 seac", "", "", 0, true, nullptr},
      {"a seac code of 300, re-encoded", {"return"}, "0 500 hsbw 0 0 0 300 66 seac", "", "", 1, true,
       "WARNING: incomplete seac: "},
      {"two Subrs, re-encoded with flex", {"return", "return"}, flex, "", "", 1, true, nullptr},
      {"lenIV 12", {"return"}, "0 500 hsbw 0 0 rmoveto 10 0 rlineto endchar", "/lenIV 12", "", 0, true, nullptr},
      {"lenIV 12, re-encoded", {"return"}, "0 500 hsbw 0 0 rmoveto 10 0 rlineto endchar", "/lenIV 12", "", 1, true,
       nullptr},
      {"a cyclic Private", {"return"}, "0 500 hsbw endchar", "", "Crafted /Private get dup /Loop exch put", 0, false,
       "Dump_Font ERROR: "},
      {"no Subrs", {"return"}, "0 500 hsbw endchar", "", "Crafted /Private get /Subrs undef", 0, false,
       "WARNING: Inconsistent font: No Subrs"},
      {"FontType 3", {"return"}, "0 500 hsbw endchar", "", "Crafted /FontType 3 put", 0, false,
       "ERROR: Unsupported Font Type = "},
  };
  // clang-format on
  for (const auto &row : kRows) {
    PDFWrite_SetParam("Always_RecomputeCS", row.recompute);
    ASSERT_TRUE(fenv::crafted(row.subrs, {{".notdef", "0 250 hsbw endchar"}, {"A", row.glyph}, {"B", "0 600 hsbw 0 0 rmoveto 0 10 rlineto endchar"}},
                              "", row.priv))
        << row.what;
    define(row.after);
    messages().clear();
    std::string program;
    int32_t n = embed_crafted("A", &program);
    EXPECT_EQ(n > 0, row.embeds) << row.what;
    if (row.message) {
      EXPECT_TRUE(posted(row.message)) << row.what;
    }
    if (row.embeds) {
      EXPECT_TRUE(has(program, "/Length1 ") && has(program, "/Length3 0")) << row.what;
    } else {
      EXPECT_EQ(program, "") << row.what;
    }
  }
  PDFWrite_SetParam("Always_RecomputeCS", 0);
}

TEST_F(CraftedFonts, SeacPartsComeAlong) {
  PDFWrite_SetParam("PDF_Compression", 0);
  open("seac.pdf");
  for (int recompute : {0, 1}) {
    PDFWrite_SetParam("Always_RecomputeCS", recompute);
    // A (code 65) is B (66) with C (67) on top; D is never shown.
    ASSERT_TRUE(fenv::crafted({"return"}, {{".notdef", "0 250 hsbw endchar"},
                                           {"A", "0 500 hsbw 0 100 0 66 67 seac"},
                                           {"B", "0 500 hsbw 0 0 rmoveto 100 0 rlineto endchar"},
                                           {"C", "0 300 hsbw 0 0 rmoveto 0 100 rlineto endchar"},
                                           {"D", "0 300 hsbw endchar"}}));
    define("");
    std::string program;
    ASSERT_GT(embed_crafted("A", &program), 0);
    std::string clear = eexec_part(program);
    for (const char *glyph : {"/.notdef ", "/A ", "/B ", "/C "}) EXPECT_TRUE(has(clear, glyph)) << glyph << recompute;
    EXPECT_FALSE(has(clear, "/D ")) << recompute;
    EXPECT_TRUE(has(clear, "/Subrs ")) << recompute;
  }
  PDFWrite_SetParam("Always_RecomputeCS", 0);
}

// A name found nowhere is drawn and embedded with the substitute font, said
// in a warning that names it as text; nothing of the name ever runs.
TEST_F(CraftedFonts, NamesNeverRun) {
  open("names.pdf");
  for (const char *name : {"(x) = quit", "/Crafted{(PWNED) = 1 0 div}exec", "Unknown-Font-Name"}) {
    PDFFont_Struct *r = record(name);
    messages().clear();
    FontInstances_Struct none;
    FontDesc_Struct desc = {562, 426, 629, -157, 81, 29, "FontFile"};
    EXPECT_GT(Process_Font(r, none, &desc), 0) << name;
    EXPECT_TRUE(posted("WARNING: font ")) << name;
    for (const std::string &m : messages()) EXPECT_TRUE(m != ": PWNED" && m != ": x") << m;
    free(r);
  }
}

TEST(T1Recode, HintGroupsAndSharedSubroutines) {
  wenv::start();
  PS_Dict_Struct *font = fenv::crafted(
      {"return", "return", "return", "return", "return"},
      {{".notdef", "0 250 hsbw endchar"},
       // Hints before the first drawing: no new subroutine.
       {"A", "0 500 hsbw 0 20 hstem 10 20 vstem 0 0 rmoveto 100 0 rlineto endchar"},
       // A later hint group (hint replacement through subroutine 4's way):
       // moved into a subroutine that both glyphs share.
       {"B", "0 500 hsbw 0 20 hstem 0 0 rmoveto 100 0 rlineto 50 10 hstem 0 100 rlineto endchar"},
       {"C", "0 600 hsbw 0 20 hstem 0 0 rmoveto 100 0 rlineto 50 10 hstem 0 100 rlineto endchar"}});
  ASSERT_NE(font, nullptr);
  fenv::clear_marks(font);
  T1CS_SetFont(font);
  New_Subrs_Start();
  EXPECT_EQ(T1CS.New_nSubrs, 5);
  RecomputeCharToT1(fenv::entry(font, "A"));
  EXPECT_EQ(T1CS.New_nSubrs, 5);
  RecomputeCharToT1(fenv::entry(font, "B"));
  EXPECT_EQ(T1CS.New_nSubrs, 6);
  RecomputeCharToT1(fenv::entry(font, "C"));
  EXPECT_EQ(T1CS.New_nSubrs, 6);
  // A font of two Subrs gets the five standard ones all the same.
  PS_Dict_Struct *two = fenv::crafted({"return", "return"}, {{".notdef", "0 250 hsbw endchar"}});
  ASSERT_NE(two, nullptr);
  T1CS_SetFont(two);
  New_Subrs_Start();
  EXPECT_EQ(T1CS.MaxSubrs, 2);
  EXPECT_EQ(T1CS.New_nSubrs, 5);
  T1CS_SetFont(font);
  New_Subrs_Start();
  RecomputeCharToT1(fenv::entry(font, "B"));
  PSOBJ_Struct *b = PS_dictvalue(T1CS.New_CharStrings, PS_LookUp_Name("B", 0));
  ASSERT_TRUE(b);
  // Plain charstrings (lenIV -1): the call "5 4 callsubr" sits in B.
  std::string bytes((const char *)b->value.s, b->length);
  EXPECT_NE(bytes.find(std::string("\x90\x8f\x0a", 3)), std::string::npos);
}

}  // namespace
