// The scanner: strings and their escapes, hexadecimal and ASCII85 strings,
// numbers, names, procedures with their nesting, and the binary token
// stream of start-up images.
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "filekind.h"
#include "kernel_env.h"
#include "scanner.h"

namespace {

struct Scanner : kenv::Kernel {
  std::vector<std::string> texts;  // kept alive: string files read in place
  void SetUp() override {
    kenv::Kernel::SetUp();
    _PS_initScaner();
  }
  int32_t open(const std::string &text) {
    texts.push_back(text);
    int32_t slot;
    EXPECT_EQ(PS_stringfile((const uint8_t *)texts.back().data(), (int32_t)text.size(), &slot), 0);
    return slot;
  }
  // The first token of the text.
  int token(const std::string &text, PSOBJ_Struct *obj, int toplevel = 1) {
    int32_t slot = open(text);
    int r = PS_token(PS_fileptr(slot), obj, toplevel);
    PS_closefile(slot);
    return r;
  }
  std::string bytes(const std::string &text) {
    PSOBJ_Struct o;
    EXPECT_EQ(token(text, &o), 0) << text;
    EXPECT_EQ(PS_TYPE(o), PST_STRING) << text;
    return std::string((const char *)o.value.s, o.length);
  }
};

TEST_F(Scanner, LiteralStrings) {
  // clang-format off
  const struct {
    const char *in, *out;
  } cases[] = {
      {"(a(b)c)", "a(b)c"},
      {"(\\101)", "A"},
      {"(\\1)", "\x01"},
      {"(\\1(x)", "\x01(x"},      // the "(" after a short escape does not count
      {"(\\12\\)x)", "\n\\"},     // nor does a backslash: it is stored
      {"(\\0612)", "12"},
      {"(\\777)", "\xff"},
      {"(a\\nb\\tc\\rd\\be\\ff)", "a\nb\tc\rd\be\ff"},
      {"(a\\\nb)", "ab"},
      {"(a\\\r\nb)", "ab"},
      {"(a\rb\r\nc)", "a\nb\nc"},
      {"(\\q\\\\)", "q\\"},
      {"()", ""},
  };
  // clang-format on
  for (const auto &c : cases) EXPECT_EQ(bytes(c.in), c.out) << c.in;
  PSOBJ_Struct o;
  ASSERT_EQ(token("(abc)", &o), 0);
  EXPECT_EQ(o.value.s[3], 0);  // a zero byte behind the data
  EXPECT_EQ(token("(abc", &o), syntaxerror);
  EXPECT_EQ(token("(\\12", &o), syntaxerror);
}

TEST_F(Scanner, HexAndAscii85Strings) {
  EXPECT_EQ(bytes("<41 4>"), "A@");
  EXPECT_EQ(bytes("<4 1\n42>"), "AB");
  EXPECT_EQ(bytes("<4G>"), "@");
  EXPECT_TRUE(kenv::posted("Invalid code scanned in hex string: G"));
  EXPECT_EQ(bytes("<~FCfN8~>"), "test");
  EXPECT_EQ(bytes("<~z~>"), std::string(4, '\0'));
  EXPECT_EQ(bytes("<~!!!!!~>"), std::string(4, '\0'));
  EXPECT_EQ(bytes("<~FCfN8F8~>"), "testt");
  EXPECT_EQ(bytes("<~F~>"), "");
  PSOBJ_Struct o;
  EXPECT_EQ(token("<414", &o), syntaxerror);
}

TEST_F(Scanner, AStringLongerThanAnObjectCanHoldIsALimitcheck) {
  std::string text = "(" + std::string(70000, 'a') + ")";
  PSOBJ_Struct o;
  EXPECT_EQ(token(text, &o), limitcheck);
  EXPECT_TRUE(kenv::posted("Too long ascii string, pool overflow..."));
  EXPECT_EQ(bytes("(" + std::string(65535, 'b') + ")").size(), 65535u);
}

TEST_F(Scanner, Numbers) {
  // clang-format off
  const struct {
    const char *in;
    int type;
    double value;
  } cases[] = {
      {"2147483647", PST_INTEGER, 2147483647.0}, {"-2147483648", PST_INTEGER, -2147483648.0},
      {"2147483648", PST_REAL, 2147483648.0},    {"-2147483649", PST_REAL, -2147483649.0},
      {"1.5abc", PST_REAL, 1.5},                 {"1e5", PST_REAL, 1e5},
      {"1.e5", PST_REAL, 1e5},                   {"1E-2", PST_REAL, 0.01},
      {"5.", PST_REAL, 5.0},                     {".", PST_REAL, 0.0},
      {"-.", PST_REAL, 0.0},                     {"-.5", PST_REAL, -0.5},
      {"+7", PST_INTEGER, 7},                    {"-16#FF", PST_INTEGER, -255},
      {"16#", PST_INTEGER, 0},                   {"36#zz", PST_INTEGER, 1295},
      {"16#FFFFFFFF", PST_INTEGER, -1},          {"2#1010", PST_INTEGER, 10},
  };
  // clang-format on
  for (const auto &c : cases) {
    PSOBJ_Struct o;
    ASSERT_EQ(token(c.in, &o), 0) << c.in;
    EXPECT_EQ(o.type, c.type) << c.in;
    double v = c.type == PST_INTEGER ? (double)o.value.i : (double)o.value.f;
    EXPECT_FLOAT_EQ((float)v, (float)c.value) << c.in;
  }
  for (const char *name : {"1e5x", "37#1", "1#0", "16#G", "+", "-", "5.a", "1e", "12abc", "--5"}) {
    PSOBJ_Struct o;
    ASSERT_EQ(token(name, &o), 0) << name;
    EXPECT_EQ(o.type, PST_NAME | PSA_EXEC) << name;
    EXPECT_STREQ(PS_Name(o.value.i), name);
  }
}

TEST_F(Scanner, NamesAndTheirEndings) {
  PSOBJ_Struct o;
  ASSERT_EQ(token("/abc def", &o), 0);
  EXPECT_EQ(o.type, PST_NAME);
  EXPECT_STREQ(PS_Name(o.value.i), "abc");
  ASSERT_EQ(token("/", &o), 0);
  EXPECT_EQ(o.value.i, 0);  // the empty name

  // Delimiters end a name and are read again; one white-space byte (a
  // carriage return with its line feed) is consumed.
  int32_t slot = open("abc(x)def\r\nghi[");
  PS_FILE_Struct *f = PS_fileptr(slot);
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_STREQ(PS_Name(o.value.i), "abc");
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_EQ(PS_TYPE(o), PST_STRING);
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_STREQ(PS_Name(o.value.i), "def");
  EXPECT_EQ(PS_fileposition(f), 11);
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_STREQ(PS_Name(o.value.i), "ghi");
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_EQ(PS_TYPE(o), PST_MARK);
  EXPECT_EQ(PS_token(f, &o, 1), endoffile);
  PS_closefile(slot);

  // A long run of regular bytes goes on as the next token.
  slot = open(std::string(130, 'n'));
  f = PS_fileptr(slot);
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_EQ(strlen(PS_Name(o.value.i)), 127u);
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_STREQ(PS_Name(o.value.i), "nnn");
  PS_closefile(slot);

  for (const char *t : {"<<", ">>", "]"}) {
    ASSERT_EQ(token(t, &o), 0);
    EXPECT_EQ(o.type, PST_NAME | PSA_EXEC);
    EXPECT_STREQ(PS_Name(o.value.i), t);
  }
}

// A regular token that lies whole in the file's window with a byte after
// it is read in place; one at the end of the data byte by byte. Both give
// the same object, to the bit, and leave the file at the same place.
TEST_F(Scanner, TokensReadInPlaceAreTheTokensReadByteByByte) {
  std::vector<std::string> texts = {
      "0", "-0", "+0", "007", "123456789", "1234567890", "2147483647", "2147483648",
      "-2147483648", "-2147483649", "99999999999", "1.", "1.5", "-.5", ".5", "+.5", ".", "-.",
      "0.001", "000.000100", "1.5e3", "1e5", "1.5abc", "1.5.3", "12345678901234567890.5",
      "0.1234567890123456789", "0.12345678901234567890", "1.00000000000000000000001",
      "9007199254740993.0", "9007199254740992.0", "-123.456", "16#FF", "-16#FF", "37#1", "1e5x",
      "5.a", "moveto", "/Helvetica", "/", "+", "-", "--5", "a.b", "uni0041", "\xff\xfe",
      std::string(125, 'a'), std::string(126, 'a'), std::string(127, 'a'),
      "/" + std::string(125, 'b'), "/" + std::string(126, 'b'),
      // Read in place with eight digits each side of the point at most.
      "12345678", "-12345678", "87654321.12345678", "-87654321.12345678", "99999999.99999999",
      "9007199.254740993", "0.00000001", "-0.0", "+00000000.00000000", "1234567.123456789",
      "1.2.3", "12.-3", "12.+3", "1-2", "+-5", "1..2", "0x10", "12345678a", "1.2345678a",
      "12\x7f", "5\xb8"};
  std::mt19937 rng(46);
  for (int i = 0; i < 4000; i++) {
    std::string t = rng() % 3 ? "" : (rng() % 2 ? "-" : "+");
    for (int n = rng() % 12; n > 0; n--) t += (char)('0' + rng() % 10);
    if (rng() % 4) {
      t += '.';
      for (int n = rng() % 14; n > 0; n--) t += (char)('0' + rng() % 10);
    }
    if (!t.empty()) texts.push_back(t);
  }
  for (const std::string &text : texts) {
    PSOBJ_Struct alone, in_place;
    ASSERT_EQ(token(text, &alone), 0) << text;
    for (const char *after : {" x", "\r\nx", "\rx", "(x)", "/x", "%x\n", "{x}"}) {
      if (text == "/" && after[0] == '/') continue;  // an immediate name
      // A short rest, and one long enough for numbers to be read in place.
      for (const std::string &rest : {std::string(2, ' '), std::string(30, ' ') + "7.5e"}) {
        int32_t slot = open(text + after + rest);
        PS_FILE_Struct *f = PS_fileptr(slot);
        ASSERT_EQ(PS_token(f, &in_place, 1), 0) << text;
        EXPECT_EQ(in_place.type, alone.type) << text;
        EXPECT_EQ(in_place.value.p, alone.value.p) << text;  // names: the same ID
        // One white-space byte (CR LF as one) is taken with the token.
        size_t taken = text.size() + (after[0] == ' ' || after[0] == '\r' ? 1 : 0) +
                       (after[0] == '\r' && after[1] == '\n' ? 1 : 0);
        if (text.size() < 127) {
          EXPECT_EQ(PS_fileposition(f), (int64_t)taken) << text << after;
        }
        PS_closefile(slot);
      }
    }
  }
}

TEST_F(Scanner, ImmediateNamesAreLookedUp) {
  PSOBJ_Struct five = PS_MakeInt(5);
  PS_def(PS_userdict, kenv::name("five"), &five);
  PSOBJ_Struct o;
  ASSERT_EQ(token("//five", &o), 0);
  EXPECT_EQ(o.type, PST_INTEGER);
  EXPECT_EQ(o.value.i, 5);
  EXPECT_EQ(token("//nowhere", &o), undefined);
}

TEST_F(Scanner, ProceduresCollectOnTheStackAndComeBackWhole) {
  PSOBJ_Struct o;
  PS_VSP = 3;
  ASSERT_EQ(token("{1 {2} 3}", &o), 0);
  EXPECT_EQ(PS_VSP, 3);
  EXPECT_EQ(o.type, PST_ARRAY | PSA_EXEC);
  ASSERT_EQ(o.length, 3);
  EXPECT_EQ(o.value.a[1].type, PST_ARRAY | PSA_EXEC);
  EXPECT_EQ(o.value.a[1].length, 1);

  CurrentPacking = 1;
  ASSERT_EQ(token("{1 {2}}", &o), 0);
  EXPECT_EQ(o.type, PST_PACKEDARRAY | PSA_EXEC | PSA_NOWRITE);
  EXPECT_EQ(o.value.a[1].type, PST_PACKEDARRAY | PSA_EXEC | PSA_NOWRITE);
  CurrentPacking = 0;

  ASSERT_EQ(token("{}", &o), 0);
  EXPECT_EQ(o.length, 0);
}

TEST_F(Scanner, NestingBeyondItsRecordAndStrayBraces) {
  PSOBJ_Struct o;
  std::string deep = std::string(65, '{') + "1" + std::string(65, '}');
  ASSERT_EQ(token(deep, &o), 0);
  EXPECT_EQ(o.type, PST_ARRAY | PSA_EXEC);
  EXPECT_EQ(PS_xlevel, 0);
  int nesting = 0;
  for (const std::string &m : kenv::messages())
    if (m.find("Too many {{{{'s") != std::string::npos) nesting++;
  EXPECT_EQ(nesting, 1);

  ASSERT_EQ(token("} 7", &o), 0);
  EXPECT_EQ(o.value.i, 7);
  EXPECT_TRUE(kenv::posted("Too many }}}}}'s"));
}

TEST_F(Scanner, AnOpenProcedureAtTheEnd) {
  PSOBJ_Struct o;
  EXPECT_EQ(token("{1 2", &o, 1), syntaxerror);
  EXPECT_EQ(PS_xlevel, 0);
  PS_VSP = 0;
  // Not top-level: the end of the data leaves the procedure open for the
  // next piece, which finishes it.
  EXPECT_EQ(token("{1 2", &o, 0), endoffile);
  EXPECT_EQ(PS_xlevel, 1);
  EXPECT_EQ(PS_VSP, 2);
  ASSERT_EQ(token("3}", &o, 0), 0);
  EXPECT_EQ(o.length, 3);
  EXPECT_EQ(PS_VSP, 0);
  // A top-level call resets what was left open.
  token("{", &o, 0);
  ASSERT_EQ(token("4", &o, 1), 0);
  EXPECT_TRUE(kenv::posted("PS_token resets non-zero xlevel"));
}

TEST_F(Scanner, CommentsAndEndOfData) {
  PSOBJ_Struct o;
  ASSERT_EQ(token("% a comment (\r\n% another\n 42", &o), 0);
  EXPECT_EQ(o.value.i, 42);
  EXPECT_EQ(token("  % only a comment", &o), endoffile);
  EXPECT_EQ(token("", &o), endoffile);
}

TEST_F(Scanner, WriteOnlyFilesHaveNoTokens) {
  int32_t slot;
  ASSERT_EQ(PS_file("out.ps", "wb", &slot), 0);
  pswrite(PS_fileptr(slot), "1 2 3", 5);
  PSOBJ_Struct o;
  EXPECT_EQ(PS_token(PS_fileptr(slot), &o, 1), endoffile);
  PS_closefile(slot);
}

// A token table as start-up images carry it, masked.
std::string table(const std::vector<std::string> &entries, const std::vector<std::string> &strings) {
  std::string area;
  area += (char)((strings.size() & 255) ^ PS_VMMASK4);
  area += (char)(strings.size() >> 8);
  uint32_t offset = 2 + 3 * ((uint32_t)strings.size() + 1);
  std::string data;
  auto put_offset = [&](uint32_t o) {
    area += (char)((o & 255) ^ PS_VMMASK2);
    area += (char)((o >> 16) & 255);
    area += (char)((o >> 8) & 255);
  };
  for (const std::string &s : strings) {
    put_offset(offset + (uint32_t)data.size());
    for (char c : s) data += (char)(c ^ PS_VMMASK3);
  }
  put_offset(offset + (uint32_t)data.size());
  area += data;
  std::string out;
  out += (char)((area.size() & 255) ^ PS_VMMASK1);
  out += (char)((area.size() >> 16) & 255);
  out += (char)((area.size() >> 8) & 255);
  out += area;
  out += (char)((entries.size() & 255) ^ PS_VMMASK2);
  out += (char)(entries.size() >> 8);
  for (const std::string &e : entries) {
    out += (char)(e.size() ^ PS_VMMASK3);
    for (char c : e) out += (char)(c ^ PS_VMMASK4);
  }
  return out;
}

TEST_F(Scanner, BinaryTokenStream) {
  PSOBJ_Struct seven = PS_MakeInt(7);
  PS_def(PS_userdict, kenv::name("seven"), &seven);
  std::string image = table({"add", "seven", "(x)"}, {"hello", ""});
  // 0: add executable, 4: seven literal, 7: seven's value, 9: the string
  // hello, 252 [, 253 ], 254 {, 255 }, 224 0: index 0 in two bytes.
  image += std::string("\x00\x04\x07\x09\xfe\x00\x04\xff\xfc\x05\xfd\xe0\x00\x0a", 14);
  int32_t slot = open(image);
  PS_FILE_Struct *f = PS_fileptr(slot);
  ASSERT_EQ(PS_LoadVMTable(f), 0);
  EXPECT_EQ(VMToken.length, 3);
  f->flags |= 0x07;
  PSOBJ_Struct o;
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_EQ(o.type, PST_NAME | PSA_EXEC);
  EXPECT_STREQ(PS_Name(o.value.i), "add");
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_EQ(o.type, PST_NAME);
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_EQ(o.value.i, 7);
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_EQ(std::string((char *)o.value.s, o.length), "hello");
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_EQ(o.type, PST_ARRAY | PSA_EXEC);
  ASSERT_EQ(o.length, 2);
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_EQ(PS_TYPE(o), PST_MARK);
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_EQ(PS_TYPE(o), PST_STRING);  // table entry 2 made literal: (x)
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_STREQ(PS_Name(o.value.i), "]");
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_STREQ(PS_Name(o.value.i), "add");
  // 10: string 1 of two is fine, but index 11 would be string 2.
  ASSERT_EQ(PS_token(f, &o, 1), 0);
  EXPECT_EQ(o.length, 0);
  EXPECT_EQ(PS_token(f, &o, 1), endoffile);
  PS_closefile(slot);

  slot = open(table({"add"}, {"a"}) + "\x05");
  f = PS_fileptr(slot);
  ASSERT_EQ(PS_LoadVMTable(f), 0);
  f->flags |= PSF_TOKENS;
  EXPECT_EQ(PS_token(f, &o, 1), syntaxerror);  // string 4 of 1
  PS_closefile(slot);
  PS_FreeVMTable();
  EXPECT_EQ(VMToken.length, 0);
}

TEST_F(Scanner, DamagedTokenTablesAreRefused) {
  const std::string good = table({"add"}, {"abc"});
  std::string truncated = good.substr(0, good.size() - 2);
  std::string bad_directory = good;
  bad_directory[3] = (char)(200 ^ PS_VMMASK4);  // 200 strings in a short area
  std::string no_entries = good;
  no_entries[3 + 11] = (char)PS_VMMASK2;
  for (const std::string &image : {truncated, bad_directory, no_entries, std::string("")}) {
    int32_t slot = open(image);
    EXPECT_EQ(PS_LoadVMTable(PS_fileptr(slot)), syntaxerror);
    EXPECT_EQ(VMToken.length, 0);
    PS_closefile(slot);
  }
}

}  // namespace
