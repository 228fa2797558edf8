// Checks of names and values before they enter the model.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "refloom_bib.h"

namespace {

// Valid_Key edits the buffer it is given, so the cases check both the verdict and the text left.
// Blanks, tabs and newlines go even from a refused key: "p%q r" returns 0 and becomes "p%qr", with
// the '%' still there.
TEST(ValidKey, Cases) {
  // clang-format off
  struct {
    const char *name;
    int valid;
    const char *after;
  } cases[] = {
      {"key one", 1, "keyone"}, {"a=b", 0, "a=b"},        {"   ", 1, ""},
      {"", 1, ""},              {"M\xfcller", 1, "M\xfcller"}, {"a\tb\nc", 1, "abc"},
      {"x{y}", 0, "x{y}"},      {"p%q r", 0, "p%qr"},     {"it's", 0, "it's"},
  };
  // clang-format on
  for (const auto &c : cases) {
    std::string name = c.name;
    EXPECT_EQ(c.valid, Valid_Key(&name[0])) << c.name;
    // The std::string keeps its old length when the text in it gets shorter, so the comparison
    // goes through c_str() and stops at the new NUL.
    EXPECT_STREQ(c.after, name.c_str()) << c.name;
  }
}

TEST(CorrectKey, RemovesWrongCharsOnly) {
  // clang-format off
  struct {
    const char *name, *after;
  } cases[] = {
      {"\"#%'(),={} ", ""}, {"a b=c", "abc"}, {"a\tb", "a\tb"}, {"ok", "ok"},
  };
  // clang-format on
  for (const auto &c : cases) {
    std::string name = c.name;
    EXPECT_EQ(1, Correct_Key(&name[0]));
    EXPECT_STREQ(c.after, name.c_str()) << c.name;
    // What Correct_Key leaves should pass Valid_Key, which gets a copy because it may edit its
    // argument.
    std::string again = name;
    if (!strchr(c.name, '\t')) {
      EXPECT_EQ(1, Valid_Key(&again[0]));
    }
  }
}

TEST(ValidString, Cases) {
  // clang-format off
  struct {
    // Bytes 2 and 5 open and close an abbreviation. One literal below is split after \x02 because
    // the 'a' that follows would be read as another hex digit.
    const char *value, *problem;  // null: acceptable
  } cases[] = {
      {"", nullptr},
      {"plain {braced {nested}} text", nullptr},
      {"\x02jan\x05 2001", nullptr},
      {"a}b", "Unbalanced braces (extra `}')"},
      {"{a", "Unbalanced braces (too few closing braces)"},
      {"{\x02x\x05}", "Abbreviation can't be appeared inside braces"},
      {"\x02" "a b\x05", "Invalid char in abbreviation"},
      {"\x02x", "Unclosed abbreviation"},
      {"a\x05", "Closing Abbreviation without an opening"},
      {"\x02{x}\x05", "Invalid char in abbreviation"},
      {"\x02x\x02y\x05\x05", "Recursive Abbreviation is imposible"},
      {"\x02x=y\x05", "Invalid char in abbreviation"},
  };
  // clang-format on
  for (const auto &c : cases) {
    // The returned pointer is null for an accepted value. The message streamed in the else branch
    // is evaluated only on failure, when the pointer is not null.
    const char *problem = Valid_String(c.value);
    if (c.problem)
      EXPECT_STREQ(c.problem, problem ? problem : "(accepted)") << c.value;
    else
      EXPECT_EQ(nullptr, problem) << c.value << ": " << problem;
  }
}

}  // namespace
