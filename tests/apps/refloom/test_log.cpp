// The editor's message grading, argument splitting and hint texts.
#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "findel.h"
#include "refloom_log.h"
#include "rfl_test.h"

namespace {

// Feeds tables of inputs to the grading, splitting and hint functions and compares the exact
// results. Posted messages are read back from the message ring, where entry 0 of Ring(1) is the
// newest. The ring and its counters are shared by the tests, so the warning count is compared with
// a value read just before posting.
TEST(Message, GradeByWording) {
  // clang-format off
  struct {
    const char *text;
    int type;
  } cases[] = {
      {"Opening x", 2},           {"Running WARNING", 2}, {"Launch docarium", 2},
      {"ERROR: cannot open x", 4}, {"WARNING: and ERROR", 3}, {"a WARNING", 3},
      {"run lower case", 1},      {"INFO: nothing", 1},    {"", 1},
  };
  // clang-format on
  for (const auto &c : cases) EXPECT_EQ(c.type, Refloom_MessageType(c.text)) << c.text;
}

TEST(Message, PostsJoinedTextToTheRing) {
  uint32_t *info = KRVMsgInfo();
  ASSERT_NE(nullptr, info);
  uint32_t warnings = info[2];
  message("ERROR: cannot open ", "x");  // goes through the installed sink
  EXPECT_EQ("Refloom: ERROR: cannot open x", rfltest::Ring(1).at(0));
  EXPECT_EQ(warnings + 1, info[2]);  // type 4 counts among the warnings
  message("Opening ", nullptr);
  EXPECT_EQ("Refloom: Opening ", rfltest::Ring(1).at(0));
}

TEST(Message, LongTextIsCut) {
  std::string text(600, 'a'), detail(50, 'b');
  EXPECT_EQ(1, Refloom_message(text.c_str(), detail.c_str()));
  // The ring keeps 100 characters of it, its origin counted.
  std::string newest = rfltest::Ring(1).at(0);
  // The origin "Refloom: " takes 9 of the 100 characters, so 91 of the 600 a's stay and no b of
  // the detail arrives. The call still returns 1.
  EXPECT_EQ(newest, "Refloom: " + std::string(100 - 9, 'a'));
}

TEST(GetArg, Cases) {
  // clang-format off
  struct {
    const char *text;
    // The size counts the ending NUL: with 4, "abcdef gh" gives "abc". The cut letters are
    // consumed all the same, so the rest is "gh" and not "def gh".
    int size;
    const char *arg;
    const char *rest;  // null: no argument
  } cases[] = {
      {"  \"my file.bib\"  next", 64, "my file.bib", "next"},
      {"a'b c", 64, "a'b", "c"},
      {"Jos\xe9/x y", 64, "Jos\xe9/x", "y"},
      {"   ", 64, "", nullptr},
      {"", 64, "", nullptr},
      {"abcdef gh", 4, "abc", "gh"},
      {"'it\"s' z", 64, "it\"s", "z"},
      {"\"unclosed arg", 64, "unclosed arg", ""},
      {"''", 64, "", ""},
      {"\t-d\x01x", 64, "-d", "x"},
  };
  // clang-format on
  for (const auto &c : cases) {
    // Filled beforehand to show that a text without an argument empties the buffer.
    char out[64] = "junk";
    const char *rest = Get_Arg(c.text, out, c.size);
    EXPECT_STREQ(c.arg, out) << c.text;
    if (!c.rest)
      EXPECT_EQ(nullptr, rest) << c.text;
    else
      EXPECT_STREQ(c.rest, rest) << c.text;
  }
  char out[8] = "junk";
  EXPECT_EQ(nullptr, Get_Arg(nullptr, out, sizeof out));
  EXPECT_STREQ("", out);
}

TEST(ToolHint, AltBecomesCommandSign) {
  setlocale(LC_CTYPE, "C.UTF-8");
  EXPECT_EQ(L"Edit currently selected entry (\u2318E,ESC,TAB)",
            ToolHint("Edit currently selected entry (Alt+E,ESC,TAB)"));
  EXPECT_EQ(L"\u2318A \u2318B", ToolHint("Alt+A Alt+B"));
  EXPECT_EQ(L"Caf\u00e9", ToolHint("Caf\xc3\xa9"));
  EXPECT_EQ(L"", ToolHint(nullptr));
}

}  // namespace
