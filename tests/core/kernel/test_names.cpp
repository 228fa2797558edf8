// Name IDs: computed names, the sorted pool, the reverse mapping, cvn.
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "kernel_env.h"

namespace {

// Sets up the global VM once, before the first test. These are plain TESTs with no reset between
// them, so the name pool keeps growing: only the first test may expect exact pooled IDs, and later
// ones compare against a size read beforehand.
struct GlobalVM : ::testing::Environment {
  void SetUp() override { VM_Init(&VMGlobal); }
};
// googletest takes ownership of the pointer, so nothing here deletes it. Registering in a static
// initializer puts it in place before the tests are run.
const auto *env = ::testing::AddGlobalTestEnvironment(new GlobalVM);

// Runs first, in a process whose pool is still empty.
TEST(Names, PooledIdsStartAfterTheComputedOnes) {
  EXPECT_EQ(PS_LookUp_Name("hello", 1), 68959);
  EXPECT_EQ(PS_LookUp_Name("world", 1), 68960);
  EXPECT_EQ(PS_LookUp_Name("hello", 1), 68959);
  EXPECT_EQ(PSNamePoolSize, 2);
  EXPECT_EQ(PSNameCurrentID, 68960);
}

// A computed ID is worked out from the text alone. One character from A to z gives its code less
// 64 (1 to 58), a pair gives 58 times the first plus the second, and uniXXXX gives 3423 plus the
// hex value. So "ab" is 58 * 33 + 34 = 1948, and the last one is 3423 + 65535 = 68958.
TEST(Names, ComputedIdsAndTheirTexts) {
  // clang-format off
  const struct {
    const char *text;
    int32_t id;
  } table[] = {{"A", 1},        {"z", 58},       {"[", 27},           {"AA", 59},
               {"ab", 1948},    {"zz", 3422},    {"Az", 116},         {"uni0041", 3488},
               {"uni0000", 3423}, {"uniFFFF", 68958}, {"uniABCD", 3423 + 0xABCD}};
  // clang-format on
  for (const auto &c : table) {
    int32_t before = PSNamePoolSize;
    EXPECT_EQ(PS_LookUp_Name(c.text, 1), c.id) << c.text;
    EXPECT_STREQ(PS_Name(c.id), c.text);
    EXPECT_EQ(PSNamePoolSize, before) << c.text << " touched the pool";
  }
  // Every computed ID maps to a text that maps back to it.
  for (int32_t id = 1; id <= 68958; id++) {
    std::string text = PS_Name(id);
    // Mode -1 only looks up, so a text that failed to map back would show as a miss instead of
    // being added to the pool.
    ASSERT_EQ(PS_LookUp_Name(text.c_str(), -1), id) << text;
  }
}

TEST(Names, TextsOutsideTheComputedFormsArePooled) {
  // Near misses of the computed forms. By the pair formula "A@" would come to 58 + 0 = 58, the ID
  // of "z", and "@" to 0, the ID of the empty name. Lower-case hex and a wrong number of digits
  // are not computed either.
  for (const char *t : {"uni004a", "uni41", "uni00410", "uni", "@", "A@", "{", "a b", "Uni0041",
                        "\xC3\xA9"}) {
    int32_t id = PS_LookUp_Name(t, 1);
    EXPECT_GT(id, 68958) << t;
    EXPECT_STREQ(PS_Name(id), t);
  }
}

TEST(Names, EmptyTextAndLookUpOnly) {
  EXPECT_EQ(PS_LookUp_Name("", 1), 0);
  EXPECT_STREQ(PS_Name(0), "");
  int32_t size = PSNamePoolSize;
  EXPECT_EQ(PS_LookUp_Name("never-made", -1), -1);
  // A miss returns the negative mode itself, so the caller chooses the value that means "not
  // found".
  EXPECT_EQ(PS_LookUp_Name("never-made", -7), -7);
  EXPECT_EQ(PSNamePoolSize, size);
  // A computed name exists without being made.
  EXPECT_EQ(PS_LookUp_Name("Qx", -1), 58 * ('Q' - 64) + ('x' - 64));
}

TEST(Names, ModeZeroKeepsTheTextModeOneCopiesIt) {
  static const char kept[] = "kept-text";
  char copied[] = "copied-text";
  int32_t a = PS_LookUp_Name(kept, 0), b = PS_LookUp_Name(copied, 1);
  // Both sides are char pointers, so this compares addresses: mode 0 stores the caller's pointer,
  // and that text must outlive the pool entry.
  EXPECT_EQ(PS_Name(a), kept);
  EXPECT_NE(PS_Name(b), copied);
  copied[0] = 'X';
  EXPECT_STREQ(PS_Name(b), "copied-text");
}

TEST(Names, ManyNamesStaySortedAndFindable) {
  // The fixed seed gives the same texts on each run.
  std::mt19937 rng(7);
  std::vector<std::string> texts;
  std::set<std::string> unique;
  while (texts.size() < 3000) {
    std::string t;
    int n = 3 + rng() % 12;
    // Bytes run from 1 to 255; a zero would end the C string early and could make two different
    // texts equal.
    for (int i = 0; i < n; i++) t += (char)(1 + rng() % 255);  // high bytes too
    if (unique.insert(t).second) texts.push_back(t);
  }
  // Texts that are prefixes of one another test the ordering where one ends inside the other.
  texts.push_back("pre");
  texts.push_back("prefix");
  texts.push_back("prefixes");
  std::vector<int32_t> ids;
  for (const std::string &t : texts) ids.push_back(PS_LookUp_Name(t.c_str(), 1));
  for (size_t i = 0; i < texts.size(); i++) {
    // Looked up only after all the insertions, so an ID has to survive later names being sorted in
    // around it.
    ASSERT_EQ(PS_LookUp_Name(texts[i].c_str(), -1), ids[i]) << i;
    ASSERT_EQ(PS_Name(ids[i]), texts[i]);
  }
  std::set<int32_t> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
  // Texts never made stay unknown, whatever was looked up last.
  for (const std::string &t : texts) {
    std::string other = t + "~";
    if (!unique.count(other)) {
      ASSERT_LT(PS_LookUp_Name(other.c_str(), -1), 0) << other;
    }
  }
}

TEST(Names, UnknownIds) {
  testing::internal::CaptureStderr();
  // One past the last ID given out is the nearest value that has no name.
  EXPECT_STREQ(PS_Name(PSNameCurrentID + 1), "*Unknown*");
  EXPECT_STREQ(PS_Name(-5), "*Unknown*");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: Unknown ID="), std::string::npos);
}

TEST(Names, Cvn) {
  int32_t real = PS_cvn(PS_MakeReal(1.5f), -1);  // a real's name is always made
  EXPECT_GT(real, 0);
  EXPECT_EQ(real, PS_LookUp_Name("1.5", -1));
  // An integer gets no name even in mode 1; the result is 0, which is also the ID of the empty
  // name.
  EXPECT_EQ(PS_cvn(PS_MakeInt(15), 1), 0);

  uint8_t bytes[] = {'a', 0, 'b'};
  PSOBJ_Struct s = PS_MakeObj(PST_STRING);
  s.value.s = bytes;
  s.length = 3;
  int32_t id = PS_cvn(s, 1);
  // The zero byte becomes 0xFF, since a name is a C string and would end there. The literal is
  // split because "\xFFb" would read the b as another hex digit.
  EXPECT_STREQ(PS_Name(id), "a\xFF"
                            "b");

  // Only the first 127 bytes count; mode 0 must not keep a temporary text.
  std::string longtext(200, 'q');
  s.value.s = (uint8_t *)&longtext[0];
  s.length = 200;
  id = PS_cvn(s, 0);
  // Overwrites the source bytes: had the pool kept a pointer to them, the name would now read as
  // dashes.
  longtext.assign(200, '-');
  EXPECT_EQ(PS_Name(id), std::string(127, 'q'));

  // The pointer still leads to the long text, so the length alone makes this the empty name.
  s.length = 0;
  EXPECT_EQ(PS_cvn(s, 1), 0);
  uint8_t absent[] = {'n', 'o', 'p', 'e', '!'};
  s.value.s = absent;
  s.length = 5;
  EXPECT_EQ(PS_cvn(s, -1), -1);
}

TEST(Names, ErrorCodesAreTheirNamesIds) {
  ASSERT_EQ(PS_InitNames(), 0);
  std::set<int32_t> codes;
  for (const PS_ErrorCode_Struct &e : PS_ErrorCodes) {
    EXPECT_GT(*e.code, 68958);
    EXPECT_STREQ(PS_Name(*e.code), e.name);
    codes.insert(*e.code);
  }
  // The set drops duplicates, so this size also shows that no two errors share an ID.
  EXPECT_EQ(codes.size(), 34u);
  EXPECT_STREQ(PS_Name(PS_Stopping), ".stopping.");
  EXPECT_STREQ(PS_Name(Interrupt), "interrupt");
  EXPECT_STREQ(PS_Name(PS_Types[PST_DICT].id), "dicttype");
  EXPECT_STREQ(PS_Name(PS_Types[PST_DELETE].id), "delete");
}

}  // namespace
