// File and extended operators where the suite cannot reach: unicode
// strings, the record outside every file, line ends across buffer windows,
// the status fields, and procedures run between popping and pushing.
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernelcase.h"
#include "ops_fixture.h"
#include "vm.h"

namespace {

struct FileOps : opsenv::Started {
  static PSOBJ_Struct units(const std::vector<uint16_t> &u) {
    PSOBJ_Struct o = PS_MakeObj(PST_UNICODESTRING);
    o.levels = (uint8_t)PS_AllocLevel();
    o.value.us = (uint16_t *)VMAlloc(2, (uint32_t)(u.empty() ? 1 : u.size()));
    for (size_t i = 0; i < u.size(); i++) o.value.us[i] = u[i];
    o.length = (uint16_t)u.size();
    return o;
  }
  static void push(const PSOBJ_Struct &o) { PS_VStack[PS_VSP++] = o; }
  static std::string text(const PSOBJ_Struct &s) {
    return std::string((const char *)s.value.s, s.length);
  }
  static std::vector<uint16_t> unit_list(const PSOBJ_Struct &s) {
    return std::vector<uint16_t>(s.value.us, s.value.us + s.length);
  }
};

TEST_F(FileOps, CurrentfileOutsideEveryFileIsTheRecordNeverHandedOut) {
  PSOBJ_Struct ops[2] = {PS_MakeOperator(0, 140), PS_MakeOperator(0, 3)};
  ASSERT_EQ(Execute_PS_Array(ops, 2, nullptr), 0);
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_EQ(PS_VStack[0].type, PST_FILE);  // literal
  EXPECT_EQ(PS_VStack[0].value.i, PS_FILESLOTS);
  PSOBJ_Struct close = PS_MakeOperator(0, 123);
  EXPECT_EQ(Execute_PS_Array(&close, 1, nullptr), 0);
  EXPECT_EQ(PS_VSP, 1);
  EXPECT_EQ(psenv::run("status currentfile type"), 0);
  EXPECT_EQ(PS_VStack[0].value.i, 0);  // never open
}

TEST_F(FileOps, TranslatecharsTakesAUnicodeTable) {
  std::vector<uint16_t> table(256);
  for (int i = 0; i < 256; i++) table[i] = (uint16_t)(0x100 + 255 - i);
  push(kenv::string("\x01\xfe"));
  push(units(table));
  ASSERT_EQ(psenv::run("translatechars"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(text(PS_VStack[0]), "\xfe\x01");  // the low 8 bits
  PS_VSP = 0;
  push(kenv::string("a"));
  push(units(std::vector<uint16_t>(255)));
  EXPECT_EQ(psenv::run("translatechars"), rangecheck);
  EXPECT_EQ(PS_VSP, 2);
  PS_VSP = 0;
  push(units({1}));
  push(units(table));
  EXPECT_EQ(psenv::run("translatechars"), typecheck);
}

TEST_F(FileOps, TranslatecharsPlusBetweenUnitsAndBytes) {
  // Unicode source, unicode off: the units' low 8 bits as bytes.
  push(kenv::string("xxxx"));
  push(units({0x141, 0x42}));
  ASSERT_EQ(psenv::run("0 translatechars+"), 0);
  EXPECT_EQ(text(PS_VStack[0]), "AB");
  // Decoded UTF-8 into a unicode destination: one unit per sequence.
  PS_VSP = 0;
  push(units({0, 0, 0, 0}));
  push(kenv::string("a\xe2\x82\xac\xc3"));  // a, euro sign, a cut sequence
  ASSERT_EQ(psenv::run("2 translatechars+"), 0);
  EXPECT_EQ(unit_list(PS_VStack[0]), (std::vector<uint16_t>{0x61, 0x20AC, 0xC3}));
  // Unicode source into a string as UTF-8, three bytes for the euro sign.
  PS_VSP = 0;
  push(kenv::string("xxxxxx"));
  push(units({0x20AC, 0x41}));
  ASSERT_EQ(psenv::run("3 translatechars+"), 0);
  EXPECT_EQ(text(PS_VStack[0]), "\xe2\x82\xac"
                                "A");
  // A 65535-unit table decodes and maps; 0xFFFF lies beyond it and stays.
  std::vector<uint16_t> big(65535);
  for (size_t i = 0; i < big.size(); i++) big[i] = (uint16_t)(i + 1);
  PS_VSP = 0;
  push(units({0, 0, 0}));
  push(units({0x41, 0xFFFF, 0xFFFE}));
  push(units(big));
  ASSERT_EQ(psenv::run("translatechars+"), 0);
  EXPECT_EQ(unit_list(PS_VStack[0]), (std::vector<uint16_t>{0x42, 0xFFFF, 0xFFFF}));
  // A 65535-byte string table maps decoded units inside it; a unit beyond
  // it is stored as its low byte.
  PS_VSP = 0;
  push(kenv::string("xxx"));
  push(units({0x61, 0x161, 0xFFFF}));
  push(kenv::string(std::string(65535, '*')));
  ASSERT_EQ(psenv::run("translatechars+"), 0);
  EXPECT_EQ(text(PS_VStack[0]), "**\xff");
  // Table lengths other than 256 and 65535 are refused.
  PS_VSP = 0;
  push(kenv::string("xx"));
  push(kenv::string("ab"));
  push(kenv::string(std::string(255, 'a')));
  EXPECT_EQ(psenv::run("translatechars+"), rangecheck);
  EXPECT_EQ(PS_VSP, 3);
}

TEST_F(FileOps, LineEndsAcrossBufferWindows) {
  // The CR ends the first 256-byte window; its LF or next byte opens the
  // second.
  std::string first(255, 'a');
  std::ofstream("crlf.txt", std::ios::binary) << first << "\r\nb\n"
                                              << first << "\rx";
  ASSERT_EQ(psenv::run("(crlf.txt) (r) file /f exch def "
                       "f 300 string readline pop length f 300 string readline pop "
                       "f 300 string readline pop length f 300 string readline pop f closefile"),
            0);
  ASSERT_EQ(PS_VSP, 4);
  EXPECT_EQ(PS_VStack[0].value.i, 255);
  EXPECT_EQ(text(PS_VStack[1]), "b");
  EXPECT_EQ(PS_VStack[2].value.i, 255);
  EXPECT_EQ(text(PS_VStack[3]), "x");
}

// Random PostScript text: numbers of every form, names as long as a token
// may be and longer, strings longer than a window, procedures, comments and
// every kind of white space, so that tokens of every kind are cut by the
// file's 256-byte windows.
std::string token_soup(unsigned seed, size_t size) {
  std::mt19937 rng(seed);
  auto digits = [&](int most) {
    std::string d;
    for (int n = 1 + (int)(rng() % most); n > 0; n--) d += (char)('0' + rng() % 10);
    return d;
  };
  auto letters = [&](int n) {
    std::string w;
    while (n-- > 0) w += (char)('a' + rng() % 26);
    return w;
  };
  const char *spaces[] = {" ", "\n", "\r\n", "\r", "\t", "  ", "\f"};
  std::string text;
  while (text.size() < size) {
    std::string t;
    switch (rng() % 12) {
      case 0: t = (rng() % 2 ? "-" : "") + digits(12); break;
      case 1: t = (rng() % 3 ? "" : "+") + digits(9) + "." + digits(9); break;
      case 2: t = "-." + digits(5) + (rng() % 2 ? "e" + digits(2) : ""); break;
      case 3: t = digits(2) + (rng() % 2 ? "." : "E-") + (rng() % 2 ? digits(3) : ""); break;
      case 4: t = "16#" + letters(2); break;
      case 5: t = letters(1 + (int)(rng() % 20)); break;
      case 6: t = "/" + letters(1 + (int)(rng() % 140)); break;
      case 7: t = "(" + letters((int)(rng() % 400)) + "\\n\\101)"; break;
      case 8: t = "<48656c6c6f>"; break;
      case 9: t = "{ " + digits(3) + " {dup mul} //add " + letters(3) + "}"; break;
      case 10: t = "% " + letters(10) + (rng() % 2 ? "\r\n" : "\n"); break;
      default: t = rng() % 2 ? "<<" : ">> [ ]"; break;
    }
    text += t;
    // Most tokens end at white space; some at the special character that
    // starts the next one.
    if (rng() % 4) text += spaces[rng() % 7];
  }
  return text + " ";
}

// `token` reads a file in windows of 256 bytes, a string whole: both give
// the same objects, whatever the windows cut.
TEST_F(FileOps, TokenReadsAFileAsItReadsTheSameString) {
  std::string soup = token_soup(96, 40000);
  std::ofstream("soup.txt", std::ios::binary) << soup;
  ASSERT_EQ(psenv::run("/f (soup.txt) (r) file def { f token not { exit } if } loop"), 0);
  std::vector<PSOBJ_Struct> from_file(PS_VStack, PS_VStack + PS_VSP);
  ASSERT_GT(from_file.size(), 1000u);
  PS_VSP = 0;
  ASSERT_EQ(psenv::run("(soup.txt) (r) file " + std::to_string(soup.size()) +
                       " string readstring pop { token not { exit } if exch } loop"),
            0);
  ASSERT_EQ((size_t)PS_VSP, from_file.size());
  std::function<void(const PSOBJ_Struct &, const PSOBJ_Struct &, size_t)> same =
      [&](const PSOBJ_Struct &a, const PSOBJ_Struct &b, size_t at) {
        ASSERT_EQ(a.type, b.type) << "token " << at;
        ASSERT_EQ(a.length, b.length) << "token " << at;
        switch (PS_TYPE(a)) {
          case PST_STRING:
            EXPECT_EQ(text(a), text(b)) << "token " << at;
            break;
          case PST_ARRAY:
          case PST_PACKEDARRAY:
            for (int i = 0; i < a.length; i++) same(a.value.a[i], b.value.a[i], at);
            break;
          default:
            EXPECT_EQ(a.value.p, b.value.p) << "token " << at;
        }
      };
  for (size_t i = 0; i < from_file.size(); i++) same(from_file[i], PS_VStack[i], i);
}

TEST_F(FileOps, StatusFieldsComeFromTheFileSystem) {
  std::ofstream("sized.txt", std::ios::binary) << std::string(3000, 'z');
  struct stat st;
  ASSERT_EQ(stat("sized.txt", &st), 0);
  ASSERT_EQ(psenv::run("(sized.txt) status"), 0);
  ASSERT_EQ(PS_VSP, 5);
  EXPECT_EQ(PS_VStack[0].value.i, 3);
  EXPECT_EQ(PS_VStack[1].value.i, 3000);
  EXPECT_EQ(PS_VStack[2].value.i, (int32_t)st.st_ctime);
  EXPECT_EQ(PS_VStack[3].value.i, (int32_t)st.st_mtime);
  EXPECT_NE(PS_VStack[4].value.i, 0);
}

TEST_F(FileOps, FilenameforallSignalsInvalidaccessAsItsOwnAndPassesOtherErrors) {
  mkdir("listed", 0700);
  std::ofstream("listed/one.txt") << "1";
  EXPECT_EQ(psenv::run("(listed/*) { pop 9 9 9 9 (x) (w) file pop /invalidaccess .errorhandler } "
                       "20 string filenameforall"),
            invalidaccess);
  ASSERT_EQ(PS_VSP, 3);  // the operands, not what the procedure left
  EXPECT_EQ(text(PS_VStack[0]), "listed/*");
  EXPECT_TRUE(PS_IsProcedure(PS_VStack[1]));
  EXPECT_EQ(PS_VStack[2].length, 20);
  PSOBJ_Struct *command = PS_dictvalue(PS_Error, PS_LookUp_Name("command", 0));
  ASSERT_NE(command, nullptr);
  EXPECT_STREQ(PS_OperatorName(*command), "filenameforall");
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("(listed/*) { pop 1 0 idiv } 20 string filenameforall"), undefinedresult);
  EXPECT_STREQ(PS_OperatorName(*PS_dictvalue(PS_Error, PS_LookUp_Name("command", 0))), "idiv");
}

TEST_F(FileOps, ARestoreInsideTheProcedureCannotReleaseTheScratchString) {
  mkdir("listed", 0700);
  std::ofstream("listed/one.txt") << "1";
  std::ofstream("listed/two.txt") << "2";
  EXPECT_EQ(psenv::run("/s save def (listed/*) { pop s restore } 20 string filenameforall"),
            invalidrestore);
  PS_VSP = 0;
  psenv::run("clear");
  std::ofstream("./scratch.ini") << "[S]\nK=1\nL=2\n";
  EXPECT_EQ(psenv::run("/s save def (./scratch.ini) (S) { pop s restore } 20 string "
                       "profilestringforall"),
            invalidrestore);
  EXPECT_EQ(error_name(), "invalidrestore");
}

}  // namespace
