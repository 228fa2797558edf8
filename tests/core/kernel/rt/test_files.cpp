// Numbers from files, byte comparison, paths and folders, deleting and
// renaming with the retry question, the executable and its INI file.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "xrt.h"

namespace {

FILE *bytes(std::initializer_list<int> list) {
  FILE *f = tmpfile();
  for (int b : list) fputc(b, f);
  rewind(f);
  return f;
}

TEST(Numbers, BigEndian) {
  FILE *f = bytes({0x12, 0x34, 0x56, 0x78, 0x9A});
  // A count of zero or less gives 0 and reads nothing, so the next call still starts at 0x12.
  EXPECT_EQ(0u, num(f, 0));
  EXPECT_EQ(0u, num(f, -3));
  EXPECT_EQ(0, ftell(f));
  EXPECT_EQ(0x123456u, num(f, 3));
  EXPECT_EQ(0x789Au, num(f, 2));
  fclose(f);

  // clang-format off
  struct Case {
    std::initializer_list<int> in;
    int n;
    // The sign comes from the top bit of the n-byte number, not of an int: FF FE 00 is 16776704,
    // less 2^24 gives -512.
    int32_t value;
  } cases[] = {
      {{0xFF}, 1, -1},
      {{0x80, 0x00}, 2, -32768},
      {{0x7F, 0xFF}, 2, 32767},
      {{0xFF, 0xFE, 0x00}, 3, -512},
      {{0x80, 0, 0, 0}, 4, INT32_MIN},
      {{0x12, 0x34, 0x56, 0x78}, 4, 0x12345678},
  };
  // clang-format on
  for (const Case &c : cases) {
    FILE *g = bytes(c.in);
    EXPECT_EQ(c.value, snum(g, c.n));
    fclose(g);
  }
  // A stream that ends inside the number: the missing bytes count as 0.
  FILE *h = bytes({0x01});
  EXPECT_EQ(0x0100u, num(h, 2));
  fclose(h);
}

TEST(Bytes, CaseInsensitiveCompare) {
  // The result is exactly -1, 0 or 1, not a byte difference. Here C against d decides; a length of
  // 2 stops before them.
  EXPECT_EQ(-1, memicmp("ABC", "abd", 3));
  EXPECT_EQ(0, memicmp("ABC", "abd", 2));
  EXPECT_EQ(1, memicmp("b", "A", 1));
  EXPECT_EQ(0, memicmp("x", "y", 0));
  // Bytes above 127 are negative as signed chars: below every letter.
  EXPECT_EQ(-1, memicmp("\xE9", "a", 1));
  EXPECT_EQ(0, memicmp("\xC9", "\xC9", 1));
}

TEST(Paths, AdjustFilename) {
  // An array, not a literal, because the separators are changed in place and the same pointer
  // comes back.
  char p[] = "a\\b/c\\";
  EXPECT_EQ(p, adjust_filename(p));
  EXPECT_STREQ("a/b/c/", p);
  EXPECT_EQ(nullptr, adjust_filename(nullptr));
}

bool is_dir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(Paths, MkDirsMakesParentsAndAcceptsExisting) {
  char rel[] = "mk_x\\mk_y/mk_z";
  EXPECT_EQ(0, MkDirs_R(rel));
  // The caller's buffer comes back whole, with only its backslashes turned.
  EXPECT_STREQ("mk_x/mk_y/mk_z", rel);
  EXPECT_TRUE(is_dir("mk_x/mk_y/mk_z"));
  EXPECT_EQ(0, MkDirs_R(rel));  // existing
  std::string abs = std::string(getenv("HOME")) + "/mk_a/mk_b";
  std::vector<char> buf(abs.begin(), abs.end());
  buf.push_back(0);
  EXPECT_EQ(0, MkDirs_R(buf.data()));
  EXPECT_TRUE(is_dir(abs));
  // A file in the way: the folder cannot be made.
  FILE *f = fopen("mk_file", "w");
  fclose(f);
  char blocked[] = "mk_file/sub";
  EXPECT_NE(0, MkDirs_R(blocked));
}

// A box that records its question and answers from a script.
std::vector<std::string> asked;
// Taken from the front, one for each question. An empty list answers 0, so a script that is too
// short ends the retries instead of looping.
std::vector<int> answers;
// Runs while the question is open, between the failed try and the retry, so a test can remove the
// cause there.
void (*before_answer)() = nullptr;
int scripted_box(const char *text, const char *caption, int yesno, int cancel, int icon) {
  // The three flags are run together as digits: a question ending in "102" had yesno 1, cancel 0
  // and icon 2.
  asked.push_back(std::string(caption) + "|" + text + "|" + std::to_string(yesno) +
                  std::to_string(cancel) + std::to_string(icon));
  if (before_answer) before_answer();
  int a = answers.empty() ? 0 : answers.front();
  if (!answers.empty()) answers.erase(answers.begin());
  return a;
}

class Retry : public ::testing::Test {
 protected:
  void SetUp() override {
    asked.clear();
    answers.clear();
    before_answer = nullptr;
    SetMessageBoxFunction(scripted_box);
  }
  void TearDown() override { SetMessageBoxFunction(nullptr); }
};

void touch(const char *p) { fclose(fopen(p, "w")); }
bool exists(const char *p) { return access(p, F_OK) == 0; }

TEST_F(Retry, DeleteAsksUntilTheUserGivesUp) {
  touch("del_me");
  EXPECT_EQ(1, deletefile("del_me"));
  EXPECT_TRUE(asked.empty());

  // Two retries and then a refusal: three failed tries, each with its own question.
  answers = {1, 1, 0};
  EXPECT_EQ(0, deletefile("del_missing"));
  ASSERT_EQ(3u, asked.size());
  EXPECT_EQ(
      "Kwrohz IzE File Writing Problem|Can't delete file:\ndel_missing\nbecause of No such file "
      "or directory\n\nDo you want retry ?|102",
      asked[0]);

  // The user mends the cause and says Yes: the retry succeeds.
  asked.clear();
  answers = {1};
  before_answer = [] { touch("del_late"); };
  EXPECT_EQ(1, deletefile("del_late"));
  EXPECT_EQ(1u, asked.size());
  EXPECT_FALSE(exists("del_late"));
}

TEST_F(Retry, RenameAsksOnlyWhenTheSourceExists) {
  // The file goes first, since rmdir removes only an empty folder.
  unlink("ren_dir/inside");  // left by an earlier run
  rmdir("ren_dir");
  EXPECT_EQ(0, renamefile("ren_missing", "ren_new"));
  EXPECT_TRUE(asked.empty());

  touch("ren_src");
  touch("ren_dst");
  EXPECT_EQ(1, renamefile("ren_src", "ren_dst"));  // replaces the target
  EXPECT_TRUE(exists("ren_dst"));
  EXPECT_FALSE(exists("ren_src"));

  answers = {0};
  // The source exists but the target's folder does not, so this failure is worth a question.
  EXPECT_EQ(0, renamefile("ren_dst", "ren_dir/inside"));
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(
      "Kwrohz IzE File Writing Problem|Can't rename file:\nren_dst to ren_dir/inside\nbecause of "
      "No such file or directory\n\nDo you want retry ?|102",
      asked[0]);

  answers = {1};
  before_answer = [] { mkdir("ren_dir", 0700); };
  EXPECT_EQ(1, renamefile("ren_dst", "ren_dir/inside"));
  EXPECT_TRUE(exists("ren_dir/inside"));
}

TEST(Timing, Milliseconds) {
  // Ticks are microseconds: 1500000 / 1000 is 1500 ms.
  EXPECT_FLOAT_EQ(1500.0f, iclock_ms(1500000));
  EXPECT_FLOAT_EQ(0.0f, iclock_ms(0));
  // Ticks are taken as unsigned.
  EXPECT_FLOAT_EQ(4294967.295f, iclock_ms(-1));
  int32_t a = iclock();
  EXPECT_GE(iclock() - a, 0);
}

std::vector<std::string> checks;
int record(const char *text, const char *detail) {
  checks.push_back(std::string(text) + (detail ? detail : ""));
  return 1;
}

TEST(Executable, PathAndPrivateIniFile) {
  std::string exe = GetExecutablePath();
  char real[4096];
  // readlink adds no terminator, so one byte is held back for it and the returned length says
  // where it goes.
  ASSERT_GT(readlink("/proc/self/exe", real, sizeof real - 1), 0);
  real[readlink("/proc/self/exe", real, sizeof real - 1)] = 0;
  EXPECT_EQ(std::string(real), exe);
  EXPECT_EQ(GetExecutablePath(), GetExecutablePath());

  // The file is found in the second folder, in its Tilvex/<base> folder.
  std::string bin = exe.substr(0, exe.rfind('/'));
  std::string base = exe.substr(exe.rfind('/') + 1);
  // For /w/build/bin/t, bin is /w/build/bin, base is t, up is /w/build and the INI file is
  // /w/build/Tilvex/t/t.ini.
  std::string up = bin.substr(0, bin.rfind('/'));
  std::string nested = up + "/Tilvex/" + base;
  std::string cmd = "mkdir -p '" + nested + "'";
  ASSERT_EQ(0, system(cmd.c_str()));
  std::string ini = nested + "/" + base + ".ini";
  touch(ini.c_str());

  SetMessageFunction(record);
  const char *found = GetINIFile();
  // The first call's messages are set aside so that the second call's can be checked alone. It
  // must post none, as the path is remembered; for the same reason the first call here has to be
  // the first in the process.
  std::vector<std::string> first = checks;
  checks.clear();
  const char *again = GetINIFile();
  SetMessageFunction(nullptr);
  unlink(ini.c_str());
  // Innermost first, as each folder must be empty to be removed.
  rmdir(nested.c_str());
  rmdir((up + "/Tilvex").c_str());

  EXPECT_EQ(ini, found);
  EXPECT_EQ(found, again);
  EXPECT_TRUE(checks.empty());
  // Each folder is tried directly and then through its Tilvex/<base> folder, the executable's own
  // folder before its parent.
  std::vector<std::string> expected = {
      "Check INI File: " + bin + "/" + base + ".ini",
      "Check INI File: " + bin + "/Tilvex/" + base + "/" + base + ".ini",
      "Check INI File: " + up + "/" + base + ".ini",
      "Check INI File: " + ini,
      "Private INI file: " + ini,
  };
  EXPECT_EQ(expected, first);
}

}  // namespace
