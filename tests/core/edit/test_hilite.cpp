// Line classes for highlighting, with the start-up image's category codes,
// keywords, accents and shortcuts: real LaTeX lines, spelling marks, the
// search for the next misspelled word, and lines of the longest kind.
#include "ps_edit.h"

using namespace pedit;

namespace {

// The classes of a line, one hex digit a byte.
std::string Classes(const std::string &line, int32_t column = 0, int32_t mode = -1,
                    PSOBJ_Struct *display = nullptr) {
  uint8_t *c = Parse_TeXLine((const uint8_t *)line.data(), (int32_t)line.size(), column, mode,
                             display);
  if (!c) return "none";
  std::string s;
  for (size_t i = 0; i < line.size(); i++) s += "0123456789abcdef"[c[i] & 15];
  return s;
}

class Hilite : public PSEdit {
 protected:
  void SetUp() override {
    PSEdit::SetUp();
    ASSERT_EQ("/ok", run("/words 8 dict def [ (this) (is) (good) (caf\351) (stra\337e) "
                         "(M\344dchen) (don't) ] { words exch true put } forall "
                         "2 dict dup /LookupWord { words exch known } put "
                         "dup /Translate 256 string 0 1 255 { 2 copy dup put pop } for put "
                         "setspelldict"));
  }
  void TearDown() override {
    run("[ ] setspelldict mark true false true 2 setspellparams");
    PSEdit::TearDown();
  }
};

TEST_F(Hilite, RealLaTeXLinesTable) {
  ASSERT_EQ("/ok", run("mark false false true 2 setspellparams"));
  // clang-format off
  struct Row {
    const char *line, *classes;
  } rows[] = {
      {"% comment", "eeeeeeeee"},
      {"text % c", "bbbbaeee"},
      {"$x^2$", "3b7c3"},
      {"a\\%b", "b00b"},
      {"50\\% off % real", "cc00abbbaeeeeee"},
      {"x \\\\", "ba00"},              // a row end at the line's end
      {"x\\", "b0"},                   // a lone escape at the end
      {"a \\& b", "ba00ab"},
      {"a & b #1", "ba4aba6c"},
      {"\\begin{itemize}", "ddddddddddddddd"},
      {"\\begin{document}", "dddddddddddddddd"},
      {"\\label{x} y", "dddddd162ab"},
      {"\\item[a] b", "dddddc6cab"},
      {"\\item[ab", "dddddcbb"},        // no closing bracket: nothing skipped
      {"\\section{Intro}", "dddddddd1bbbbb2"},
      {"\\newcommand\\foo", "ddddddddddd0000"},
      {"\\verb|x|", "dddddcbc"},
      {"wo{}rd x", "bbbbbbab"},         // an empty group inside a word
      {"x {}", "ba12"},                 // and after a blank
      {"caf\\'e x", "bbbbbbab"},        // an accent joins the word
      {"stra\\ss e", "bbbbbbbbb"},
      {"M\"adchen", "bbbbbbbb"},        // a shortcut's replacement joins too
      {"don't x", "bbbbbab"},
      {"John's x", "bbbbcbab"},         // a possessive ending is no part of it
      {"", ""},
  };
  // clang-format on
  for (const Row &r : rows) EXPECT_EQ(r.classes, Classes(r.line)) << r.line;
}

TEST_F(Hilite, SpellingMarksTable) {
  // clang-format off
  struct Row {
    const char *params, *line;
    int32_t column;
    const char *classes;
  } rows[] = {
      {"mark true false true 2", "this is bda", 0, "bbbbabbafff"},
      {"mark true false true 2", "this is bda", 12, "bbbbabbabbb"},  // before the column: not checked
      {"mark false false true 2", "this is bda", 0, "bbbbabbabbb"},  // spelling off
      {"mark true true true 2", "% this bda", 0, "eabbbbafff"},     // whole-line comments checked
      {"mark true true true 2", "x % bda", 0, "baeeeee"},
      {"mark true false true 2", "caf\\'e stra\\ss e M\"adchen don't", 0,
       "bbbbbbabbbbbbbbbabbbbbbbbabbbbb"},
      {"mark true false false 2", "don't", 0, "fffcb"},             // apostrophes not joined
      {"mark true false true 5", "is bda", 0, "bbabbb"},             // shorter than the minimum
  };
  // clang-format on
  for (const Row &r : rows) {
    ASSERT_EQ("/ok", run(std::string(r.params) + " setspellparams"));
    EXPECT_EQ(r.classes, Classes(r.line, r.column, 0)) << r.params << " " << r.line;
  }
}

TEST_F(Hilite, SearchFindsTheNextMisspelledWord) {
  EXPECT_EQ("none", Classes("good bda bdb", 0, 1));
  EXPECT_EQ(5, WordBeg);
  EXPECT_EQ(8, WordEnd);
  // A word ending exactly at the column is not reported; the next one is.
  EXPECT_EQ("none", Classes("good bda bdb", 8, 1));
  EXPECT_EQ(9, WordBeg);
  EXPECT_EQ(12, WordEnd);
  EXPECT_NE("none", Classes("good bda bdb", 12, 1));
  // A keyword whose value names no skip stops the search.
  EXPECT_EQ("none", Classes("good \\verb|x|", 0, 1));
  EXPECT_EQ(0, WordLen);
  EXPECT_EQ(5, WordBeg);
  EXPECT_EQ(10, WordEnd);
  // Spelling off: mode 1 still searches.
  ASSERT_EQ("/ok", run("mark false false true 2 setspellparams"));
  EXPECT_EQ("none", Classes("good bda", 0, 1));
  EXPECT_EQ("bbbbabbb", Classes("good bda", 0, 0));
}

TEST_F(Hilite, OddTablesNeverReachPastThem) {
  ASSERT_EQ("/ok", run("mark false false true 2 setspellparams"));
  // An accent argument of code 256 or more: the command's characters join the word.
  ASSERT_EQ("/ok", run("currentaccentsdict (\\\\foo) cvn 300 put"));
  EXPECT_EQ("bbbbbbbbb", Classes("x\\'\\foo y"));
  EXPECT_EQ(9, WordEnd);
  // An accent table of another size is reported and skipped.
  ASSERT_EQ("/ok", run("currentaccentsdict (\\\\v) cvn 10 string put"));
  etest::Messages().clear();
  Classes("\\v x");
  EXPECT_TRUE(etest::Posted("WARNING: invalid entry size in Accents dictionary"));
  // A shortcut pair with an empty key is passed over.
  ASSERT_EQ("/ok", run("currentshortcuts 33 [ () (z) (!) (x) ] put"));
  EXPECT_EQ("bbb", Classes("a!b"));
  EXPECT_EQ(3, WordEnd);
  EXPECT_EQ('x', Word[1]);
  ASSERT_EQ("/ok", run("currentshortcuts 33 null put currentaccentsdict dup (\\\\foo) cvn undef "
                       "(\\\\v) cvn undef"));
  // A highlight list that holds itself.
  ASSERT_EQ("/ok", run("/loop [ (x) null ] def loop 1 loop put loop sethilightdict"));
  EXPECT_EQ("0000", Classes("\\foo"));
  EXPECT_EQ("dd", Classes("\\x"));
}

TEST_F(Hilite, LongestLineIsClassifiedWhole) {
  ASSERT_EQ("/ok", run("mark false false true 2 setspellparams"));
  std::string line;
  while (line.size() < LINE_MAXTEXT) line += "ab \\c{}";
  line.resize(LINE_MAXTEXT);
  line[LINE_MAXTEXT - 1] = '%';
  std::string c = Classes(line);
  ASSERT_EQ((size_t)LINE_MAXTEXT, c.size());
  EXPECT_EQ("bba0012", c.substr(0, 7));
  EXPECT_EQ(c.substr(7, 7), c.substr(LINE_MAXTEXT - 14, 7));
  EXPECT_EQ('e', c[LINE_MAXTEXT - 1]);
  // The same in UTF-8 display mode, with two-byte characters.
  Display_Map[256] = 2;
  std::string u;
  while (u.size() + 2 <= LINE_MAXTEXT) u += "\xc3\xa9";
  PSOBJ_Struct d;
  ASSERT_NE(nullptr, Parse_TeXLine((const uint8_t *)u.data(), (int32_t)u.size(), 0, -1, &d));
  EXPECT_EQ(PST_UNICODESTRING, PS_TYPE(d));
  EXPECT_EQ(u.size() / 2, d.length);
  EXPECT_EQ(0xE9, d.value.us[d.length - 1]);
  Display_Map[256] = 0;
}

TEST_F(Hilite, DisplayText) {
  PSOBJ_Struct d;
  EXPECT_EQ("", Classes("", 0, -1, &d));
  EXPECT_EQ(0, d.length);
  for (int i = 0; i < 256; i++) Display_Map[i] = (uint16_t)i;
  Display_Map['a'] = 'A';
  Display_Map[256] = 1;
  Classes("ab", 0, -1, &d);
  EXPECT_EQ(PST_STRING, PS_TYPE(d));
  EXPECT_EQ("Ab", std::string((const char *)d.value.s, d.length));
  Display_Map[256] = 3;
  Classes("ab", 0, -1, &d);
  EXPECT_EQ(PST_UNICODESTRING, PS_TYPE(d));
  EXPECT_EQ('A', d.value.us[0]);
  Display_Map[256] = 0;
  std::string text = "xy";
  Parse_TXTLine((const uint8_t *)text.data(), 2, 0, 0, &d);
  EXPECT_EQ(text.data(), (const char *)d.value.s);
  EXPECT_EQ(9, Get_HLBuf()[0]);
  EXPECT_EQ(9, Get_HLBuf()[1]);
}

// A line is shown in its buffer's way: the current buffer's, UTF-8 for a
// UTF-8 buffer whatever the map's mode.
TEST_F(Hilite, AUtf8BufferShowsItsCharacters) {
  _BUFFER *u = etest::Make({"x"}, "u.tex");
  u->flags |= BF_UTF8;
  PSOBJ_Struct d;
  Buffer = u;
  Classes("Gr\xC3\xBC\xC3\x9F"
          "e \xCE\xB1",
          0, -1, &d);
  ASSERT_EQ(PST_UNICODESTRING, PS_TYPE(d));
  EXPECT_EQ((std::vector<uint16_t>{'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x3B1}),
            std::vector<uint16_t>(d.value.us, d.value.us + d.length));
  Buffer = nullptr;
  Classes("Gr\xC3\xBC", 0, -1, &d);
  EXPECT_EQ(PST_STRING, PS_TYPE(d));
  EXPECT_EQ(4, d.length);
}

}  // namespace
