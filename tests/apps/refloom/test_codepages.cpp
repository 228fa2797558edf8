// The 51 code pages and the conversions between model bytes and Unicode.
#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <set>
#include <string>

#include "refloom_cp.h"
#include "rfl_test.h"
#include "xrt.h"

namespace {

const Script_Struct *page(const char *name) {
  for (const Script_Struct *s = Scripts; s->name; s++)
    if (!strcmp(s->name, name)) return s;
  return nullptr;
}

std::string bytes_of(const std::wstring &text) {
  std::string out(4 * text.size() + 1, '?');
  strconv(&out[0], text.c_str());
  out.resize(strlen(out.c_str()));
  return out;
}

class CodePages : public ::testing::Test {
 protected:
  void TearDown() override { InitEncoding(); }
};

TEST_F(CodePages, TableHasFiftyOneNamedRowsAndATerminator) {
  std::set<std::string> names;
  int rows = 0;
  for (const Script_Struct *s = Scripts; s->name; s++, rows++) {
    EXPECT_EQ(0, strncmp(s->name, "CP", 2)) << s->name;
    EXPECT_NE(nullptr, s->title);
    EXPECT_TRUE(names.insert(s->name).second) << "twice: " << s->name;
    for (int b = 0; b < 256; b++) {
      EXPECT_LE(0, s->map[b]);
      EXPECT_GE(0xFFFF, s->map[b]);
    }
    if (strcmp(s->name, "CP10021")) {
      for (int b = 0; b < 0x80; b++) ASSERT_EQ(b, s->map[b]) << s->name << " byte " << b;
    }
  }
  EXPECT_EQ(51, rows);
  EXPECT_EQ(nullptr, Scripts[51].title);
  for (int b = 0; b < 256; b++) EXPECT_EQ(0, Scripts[51].map[b]);
  EXPECT_STREQ("CP1250", Scripts[0].name);
  EXPECT_STREQ("CP21866", Scripts[50].name);
  EXPECT_STREQ("ISO 8859-15 Latin 9, Thai", page("CP28605")->title);
}

// Values that the page definitions fix apart from the standard tables.
TEST_F(CodePages, StatedValues) {
  // clang-format off
  struct {
    const char *page;
    int byte;
    int32_t cp;
  } cases[] = {
      {"CP1250", 0xC0, 0x0154}, {"CP1251", 0xC0, 0x0410}, {"CP1252", 0x80, 0x20AC},
      {"CP1252", 0x81, 0x0081}, {"CP1253", 0xD2, 0xF8FA}, {"CP1255", 0xCA, 0x05BA},
      {"CP1255", 0xFF, 0xF896}, {"CP1257", 0xA5, 0xF8FD}, {"CP857", 0xF2, 0xF8BD},
      {"CP864", 0x25, 0x0025},  {"CP864", 0xFF, 0xF8C0}, {"CP869", 0x87, 0x0087},
      {"CP708", 0xA0, 0xF8C1},  {"CP708", 0xFF, 0x00A0}, {"CP28596", 0xA1, 0xF7C8},
      {"CP28596", 0xFF, 0xF7F4}, {"CP28597", 0xA1, 0x02BD}, {"CP28597", 0xA4, 0xF7C2},
      {"CP28598", 0xAF, 0x203E}, {"CP28598", 0xFD, 0xF7BF}, {"CP10000", 0xBD, 0x2126},
      {"CP10004", 0xA0, 0xF827}, {"CP10004", 0xFD, 0xF840}, {"CP10004", 0xC0, 0x066D},
      {"CP10005", 0xA6, 0x20AA}, {"CP10006", 0x9C, 0x00AD}, {"CP10006", 0xFF, 0xF8A0},
      {"CP10007", 0xA2, 0x00A2}, {"CP10007", 0xFF, 0x00A4}, {"CP10010", 0xDE, 0x0162},
      {"CP10017", 0xA2, 0x0490}, {"CP10017", 0xFF, 0x00A4}, {"CP10021", 0x7F, 0x0000},
      {"CP10021", 0xEE, 0x2122}, {"CP10079", 0xDB, 0x00A4}, {"CP10082", 0xBD, 0x2126},
      {"CP20127", 0xC1, 0x0041}, {"CP21866", 0xAE, 0x045E}, {"CP21866", 0xBE, 0x040E},
  };
  // clang-format on
  for (const auto &c : cases) {
    const Script_Struct *s = page(c.page);
    ASSERT_NE(nullptr, s) << c.page;
    EXPECT_EQ(c.cp, s->map[c.byte]) << c.page << " byte " << std::hex << c.byte;
  }
  EXPECT_EQ(0, memcmp(page("CP28598")->map, page("CP38598")->map, sizeof page("CP38598")->map));
}

// glibc's iconv is an independent copy of the standard tables: every byte it
// defines must agree, but for the values the pages deliberately change.
TEST_F(CodePages, AgreeWithIconvOnTheStandardTables) {
  // clang-format off
  struct {
    const char *page, *iconv_name, *changed;
  } pages[] = {
      {"CP1250", "CP1250", ""}, {"CP1251", "CP1251", ""}, {"CP1252", "CP1252", ""},
      {"CP1253", "CP1253", ""}, {"CP1254", "CP1254", ""}, {"CP1256", "CP1256", ""},
      {"CP1257", "CP1257", ""}, {"CP437", "CP437", ""},   {"CP737", "CP737", ""},
      {"CP775", "CP775", ""},   {"CP850", "CP850", ""},   {"CP852", "CP852", ""},
      {"CP855", "CP855", ""},   {"CP857", "CP857", ""},   {"CP860", "CP860", ""},
      {"CP861", "CP861", ""},   {"CP862", "CP862", ""},   {"CP863", "CP863", ""},
      {"CP864", "CP864", "25"}, {"CP865", "CP865", ""},   {"CP866", "CP866", ""},
      {"CP869", "CP869", ""},   {"CP28591", "ISO-8859-1", ""}, {"CP28592", "ISO-8859-2", ""},
      {"CP28594", "ISO-8859-4", ""}, {"CP28595", "ISO-8859-5", ""},
      {"CP28596", "ISO-8859-6", ""}, {"CP28597", "ISO-8859-7", "A1 A2 A4 A5 AA"},
      {"CP28598", "ISO-8859-8", "AF FD FE"}, {"CP28599", "ISO-8859-9", ""},
      {"CP28605", "ISO-8859-15", ""},
      // glibc's Mac Roman keeps older values at C6 and F0.
      {"CP10000", "MACINTOSH", "BD C6 F0"}, {"CP10007", "MAC-CYRILLIC", "A2 B6"},
      {"CP10017", "MACUKRAINIAN", ""}, {"CP10029", "MAC-CENTRALEUROPE", ""},
      {"CP20866", "KOI8-R", ""}, {"CP21866", "KOI8-U", "AE BE"},
  };
  // clang-format on
  int compared = 0;
  for (const auto &p : pages) {
    const Script_Struct *s = page(p.page);
    ASSERT_NE(nullptr, s) << p.page;
    iconv_t cd = iconv_open("UTF-32LE", p.iconv_name);
    if (cd == (iconv_t)-1) continue;
    for (int b = 0; b < 256; b++) {
      char in = (char)b, hex[4];
      uint32_t out[4];
      char *ip = &in, *op = reinterpret_cast<char *>(out);
      size_t il = 1, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || sizeof out - ol != 4) continue;
      snprintf(hex, sizeof hex, "%02X", b);
      if (strstr(p.changed, hex)) {
        EXPECT_NE((int32_t)out[0], s->map[b]) << p.page << " byte " << hex;
        continue;
      }
      EXPECT_EQ((int32_t)out[0], s->map[b]) << p.page << " byte " << hex;
      compared++;
    }
    iconv_close(cd);
  }
  if (compared == 0) GTEST_SKIP() << "iconv knows none of the code pages";
}

// Every byte that is the lowest holder of its code point comes back from
// Unicode as itself; the others give that lowest byte.
TEST_F(CodePages, EveryPageRoundTripsItsDefinedBytes) {
  for (const Script_Struct *s = Scripts; s->name; s++) {
    SelectEncoding(s->name);
    ASSERT_EQ(s->map, UEncoding);
    for (int b = 1; b < 256; b++) {
      if (b == 0x02 || b == 0x05 || s->map[b] == 0) continue;
      char in[2] = {(char)b, 0};
      std::wstring text = convstr(in);
      ASSERT_EQ(1u, text.size());
      ASSERT_EQ((wchar_t)s->map[b], text[0]);
      int lowest = b;
      for (int c = 0; c < 255; c++)
        if (s->map[c] == s->map[b]) {
          lowest = c;
          break;
        }
      if (s->map[b] == 0xAB) lowest = 0x02;
      if (s->map[b] == 0xBB) lowest = 0x05;
      EXPECT_EQ(std::string(1, (char)lowest), bytes_of(text))
          << s->name << " byte " << std::hex << b;
    }
  }
}

TEST_F(CodePages, SelectionByNameIgnoresCase) {
  SelectEncoding("cp1251");
  EXPECT_EQ(page("CP1251")->map, UEncoding);
  EXPECT_TRUE(rfltest::RingHas("Refloom: INFO: Selecting Encoding: cp1251", 8));
  SelectEncoding("Cp1252");
  EXPECT_EQ(page("CP1252")->map, UEncoding);
  SelectEncoding("CP1200");
  EXPECT_EQ(page("CP1252")->map, UEncoding);
  EXPECT_TRUE(rfltest::RingHas("Refloom: ERROR: Can't select unknown encoding: CP1200", 8));
}

TEST_F(CodePages, ConversionCases) {
  // clang-format off
  struct {
    const char *page;
    std::wstring text;
    std::string bytes;
  } cases[] = {
      {"CP1252", L"\u00ABjan\u00BB", "\x02jan\x05"},
      {"CP1252", L"\u0416", "\xff"},  // Cyrillic has no byte in CP1252
      {"CP1252", L"\u0081", "\x81"},
      {"CP1252", L"\u20AC", "\x80"},
      {"CP437", L"\u20AC", "\xff"},
      {"CP20127", L"A", "A"},
      {"CP10021", L"\u0E48", "\x83"},
      {"CP1251", L"\u0416", "\xc6"},
      {"CP1252", L"", ""},
  };
  // clang-format on
  for (const auto &c : cases) {
    SelectEncoding(c.page);
    EXPECT_EQ(c.bytes, bytes_of(c.text)) << c.page;
  }
  SelectEncoding("CP1252");
  EXPECT_EQ(L"\u00ABjan\u00BB 2001", convstr("\x02jan\x05 2001"));
  // A literal << in a file shows as the mark and is stored as one once committed.
  EXPECT_EQ(L"\u00AB", convstr("\xab"));
  EXPECT_EQ("\x02", bytes_of(convstr("\xab")));
  char buf[16] = "ab";
  strconvadd(buf, L"\u00E9");
  EXPECT_STREQ("ab\xe9", buf);
  EXPECT_TRUE(rfltest::RingHas("strconv out: ", 4));
}

// UTF-8 as a code page: characters of one to four bytes both ways, the
// macro marks as in every page, bytes that are no UTF-8 shown as CP1252
// has them.
TEST_F(CodePages, Utf8BothWays) {
  for (const char *name : {"UTF-8", "utf8", "CP65001"}) {
    InitEncoding();
    SelectEncoding(name);
    EXPECT_TRUE(UTF8_Selected) << name;
  }
  SelectEncoding("CP1252");
  EXPECT_FALSE(UTF8_Selected);
  SelectEncoding("UTF-8");
  // clang-format off
  struct {
    const char *bytes;
    std::wstring text;
  } both[] = {
      {"Gr\xc3\xb6\xc3\x9f" "e caf\xc3\xa9", L"Gr\u00f6\u00dfe caf\u00e9"},
      {"\x02jan\x05 \xe2\x82\xac\xf0\x9f\x98\x80", L"\u00abjan\u00bb \u20ac\U0001F600"},
      {"", L""},
  };
  // clang-format on
  for (const auto &c : both) {
    EXPECT_EQ(c.text, convstr(c.bytes)) << c.bytes;
    EXPECT_EQ(c.bytes, bytes_of(c.text)) << c.bytes;
  }
  // Not UTF-8: a lone CP1252 byte, a cut sequence, an overlong form, a
  // surrogate.
  EXPECT_EQ(L"caf\u00e9 \u00c3 \u00e2\u201a \u00c0\u00af \u00ed\u00a0\u20ac", convstr("caf\xe9 \xc3 \xe2\x82 \xc0\xaf \xed\xa0\x80"));
  EXPECT_EQ("\x02\x05", bytes_of(L"\u00ab\u00bb"));
  EXPECT_EQ("?", bytes_of(std::wstring(1, (wchar_t)0xD800)));
  EXPECT_TRUE(UTF8_Valid("a\xc3\xa9\xf0\x9f\x98\x80", 7));
  EXPECT_TRUE(UTF8_Valid("", 0));
  for (const char *bad : {"\xe9", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"})
    EXPECT_FALSE(UTF8_Valid(bad, strlen(bad))) << bad;
}

// The files choose UTF-8 when all of them are UTF-8, else CP1252; a code
// page a command line named holds until the next start.
TEST_F(CodePages, FilesChooseUnlessACommandLineNamedOne) {
  InitEncoding();
  DefaultEncoding(true);
  EXPECT_TRUE(UTF8_Selected);
  DefaultEncoding(false);
  EXPECT_FALSE(UTF8_Selected);
  EXPECT_EQ(page("CP1252")->map, UEncoding);
  ChooseEncoding("CP1251");
  DefaultEncoding(true);
  EXPECT_FALSE(UTF8_Selected);
  EXPECT_EQ(page("CP1251")->map, UEncoding);
  ChooseEncoding("UTF-8");
  DefaultEncoding(false);
  EXPECT_TRUE(UTF8_Selected);
  InitEncoding();
  EXPECT_FALSE(UTF8_Selected);
  DefaultEncoding(true);
  EXPECT_TRUE(UTF8_Selected);
}

}  // namespace
