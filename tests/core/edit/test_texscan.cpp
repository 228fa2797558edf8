// TeX-aware scanning: group balance, enclosing groups, widening a
// selection, safe deletion, tabular cells, arguments and command names.
#include <string.h>

#include "edit_test.h"

using namespace etest;

namespace {

class TeXScan : public Edit {};

// Lines and columns count from 0, columns in bytes, and the end column is the one after the last
// byte: in \textbf{word} the word is 8 to 12.
struct Range {
  int32_t l1, c1, l2, c2;
};

TEST_F(TeXScan, GroupLevelTable) {
  // clang-format off
  struct Row {
    std::vector<std::string> lines;
    // Openings less closings, where \begin, \left and \( count as openings too. A lone
    // \begin{itemize} gives 1 although its own braces balance, while the escaped \{ and \} count
    // nothing.
    int32_t want;
  } rows[] = {
      {{"a{b}c"}, 0},
      {{"a{b"}, 1},
      {{"a}b{"}, -1},  // the count stops at the first unmatched closing
      {{"\\{"}, 0},
      {{"\\}"}, 0},
      {{"\\begin{itemize}", "\\item a", "\\end{itemize}"}, 0},
      {{"\\begin{itemize}"}, 1},
      {{"$\\left( x \\right)$"}, 0},
      {{"\\( x"}, 1},
      {{"\\\\{x}"}, 0},  // a row end, then a group
      {{""}, 0},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.lines[0]);
    _BUFFER *b = Make(r.lines);
    int32_t last = (int32_t)r.lines.size() - 1;
    // Column 999 lies past the end of each row's last line, so the whole text is counted.
    EXPECT_EQ(r.want, buf_grouplevel(b, 0, 0, last, 999));
  }
}

TEST_F(TeXScan, EnclosingGroupWidensStepByStep) {
  _BUFFER *b = Make({"\\textbf{word}"});
  // An empty selection inside the word. Each call writes the wider range back into r, so the
  // second call starts from the result of the first: 10 to 10 becomes the contents, 8 to 12, then
  // the command with its braces, 0 to 13.
  Range r{0, 10, 0, 10};
  EXPECT_EQ(1, buf_searchTeXgroup(b, &r.l1, &r.c1, &r.l2, &r.c2));
  EXPECT_EQ(8, r.c1);
  EXPECT_EQ(12, r.c2);
  EXPECT_EQ(2, buf_searchTeXgroup(b, &r.l1, &r.c1, &r.l2, &r.c2));
  EXPECT_EQ(0, r.c1);
  EXPECT_EQ(13, r.c2);
  EXPECT_TRUE(Posted("Prescan Flag = 3"));
  EXPECT_TRUE(Posted("Scan CS: "));

  _BUFFER *e = Make({"\\begin{itemize}", "\\item a", "\\end{itemize}"});
  Range s{1, 2, 1, 3};
  // An environment gives 3 and is taken whole at once, from the backslash of \begin to column 13,
  // just after the closing brace of \end{itemize}.
  EXPECT_EQ(3, buf_searchTeXgroup(e, &s.l1, &s.c1, &s.l2, &s.c2));
  EXPECT_EQ(0, s.l1);
  EXPECT_EQ(0, s.c1);
  EXPECT_EQ(2, s.l2);
  EXPECT_EQ(13, s.c2);

  // Mixed kinds or a missing side: 0 and nothing written.
  _BUFFER *m = Make({"\\begin{x} a } b"});
  Range t{0, 10, 0, 10};
  EXPECT_EQ(0, buf_searchTeXgroup(m, &t.l1, &t.c1, &t.l2, &t.c2));
  EXPECT_EQ(10, t.c1);
  // The owner of a group after an optional argument and a brace argument.
  catcode['{'] = 1;
  catcode['}'] = 2;
  _BUFFER *o = Make({"x \\foo[a]{b}{c}"});
  // The selection is already all of the last group's contents, so the result is 2 and the start
  // goes back over {b} and [a] to the backslash at column 2.
  Range u{0, 13, 0, 14};
  EXPECT_EQ(2, buf_searchTeXgroup(o, &u.l1, &u.c1, &u.l2, &u.c2));
  EXPECT_EQ(2, u.c1);
}

TEST_F(TeXScan, ExtendSelectionBalances) {
  // Unclosed opening: the end moves after the closing that balances.
  _BUFFER *b = Make({"a {b c} d"});
  // The selection is "{b"; its closing brace stands at column 6, so the end becomes 7.
  Range r{0, 2, 0, 4};
  EXPECT_EQ(0, buf_extend_selection(b, &r.l1, &r.c1, &r.l2, &r.c2));
  EXPECT_EQ(7, r.c2);
  // Unmatched closing: the start moves before the command owning the group.
  _BUFFER *c = Make({"x \\emph{ab} y"});
  // The selection holds the closing brace at column 10 but not its opening at 7. Only the start
  // moves, to the backslash at 2; the end stays at 12.
  Range s{0, 9, 0, 12};
  EXPECT_EQ(0, buf_extend_selection(c, &s.l1, &s.c1, &s.l2, &s.c2));
  EXPECT_EQ(2, s.c1);
  EXPECT_EQ(12, s.c2);
  EXPECT_TRUE(Posted("INFO: Rescan again ..."));
  // Nothing to balance with.
  _BUFFER *d = Make({"a } b"});
  Range t{0, 0, 0, 4};
  EXPECT_NE(0, buf_extend_selection(d, &t.l1, &t.c1, &t.l2, &t.c2));
  EXPECT_TRUE(Posted("WARNING: Selected region can't be balanced."));
  // An opening never closed: the end goes to the text's end.
  _BUFFER *e = Make({"a {b", "c"});
  Range u{0, 2, 0, 3};
  EXPECT_EQ(1, buf_extend_selection(e, &u.l1, &u.c1, &u.l2, &u.c2));
  EXPECT_EQ(2, u.l2);
  EXPECT_EQ(0, u.c2);
}

TEST_F(TeXScan, SafeDeleteKeepsTokensApart) {
  // clang-format off
  struct Row {
    std::string line;
    int32_t c1, c2;
    // 1 when the range was deleted, 0 when the text stays as it was. Deleting {} from \alpha{}beta
    // needs a blank in its place, or the name would become \alphabeta; before " 1" a blank is
    // already there and no second one is added. A range such as "{b", which would leave a brace
    // without its partner, is refused.
    int want;
    std::string after;
  } rows[] = {
      {"\\alpha{}beta", 6, 8, 1, "\\alpha beta"},
      {"\\alpha beta", 6, 7, 0, "\\alpha beta"},
      {"a{b}c", 1, 3, 0, "a{b}c"},
      {"a{b}c", 1, 4, 1, "ac"},
      {"\\alpha{} 1", 6, 8, 1, "\\alpha 1"},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.line);
    _BUFFER *b = Plain({r.line});
    EXPECT_EQ(r.want, buf_safedelete(b, 0, r.c1, 0, r.c2));
    EXPECT_EQ(std::vector<std::string>{r.after}, Lines(b));
  }
  _BUFFER *b = Plain({"ab"});
  // An end line outside the buffer is refused as well, and the text stays whole.
  EXPECT_EQ(0, buf_safedelete(b, 0, 0, 5, 0));
  EXPECT_EQ(std::vector<std::string>{"ab"}, Lines(b));
}

TEST_F(TeXScan, ColumnFormatTable) {
  _BUFFER *b = Make({"{l|c}"});
  struct Row {
    int32_t n;
    // The position just after the first n columns of the format: 0 gives 1, after the brace; 1
    // gives 2, after the l; 2 gives 4, after the c, with the bar passed over.
    int want, col;
  } rows[] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 4}};
  for (const Row &r : rows) {
    int32_t line = -1, col = -1;
    EXPECT_EQ(r.want, buf_Scan_Tabular_ColSpec(b, 0, 0, 0, 5, r.n, &line, &col)) << r.n;
    EXPECT_EQ(r.col, col) << r.n;
  }
  int32_t line, col;
  // The format has two columns and three are asked for, so one is left over in the message.
  EXPECT_EQ(rangecheck, buf_Scan_Tabular_ColSpec(b, 0, 0, 0, 5, 3, &line, &col));
  EXPECT_TRUE(Posted("WARNING: Scan_Tabular_ColSpec left columns 1"));
  // The range ends at column 3, before the closing brace, so the scan ends inside the group.
  EXPECT_EQ(rangecheck, buf_Scan_Tabular_ColSpec(b, 0, 0, 0, 3, 5, &line, &col));
  EXPECT_TRUE(Posted("WARNING: Scan_Tabular_ColSpec - Lev != 0"));
}

TEST_F(TeXScan, ArgumentsTable) {
  // clang-format off
  struct Row {
    std::vector<std::string> lines;
    Range range;
    // 1 for a complete brace group, 0 otherwise. The position tells the cases of 0 apart: a single
    // token x ends at 2, just after it, while the unclosed {ab runs to the end of the range.
    int want;
    int32_t line, col;
  } rows[] = {
      {{"  {a{b}c} d"}, {0, 0, 0, 11}, 1, 0, 9},
      {{" x y"}, {0, 0, 0, 4}, 0, 0, 2},
      {{"", "  {z}"}, {0, 0, 1, 5}, 1, 1, 5},
      {{"{ab"}, {0, 0, 0, 3}, 0, 0, 3},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.lines.back());
    _BUFFER *b = Make(r.lines);
    int32_t line = -1, col = -1;
    EXPECT_EQ(r.want, buf_skipTeXargument(b, r.range.l1, r.range.c1, r.range.l2, r.range.c2,
                                          &line, &col));
    EXPECT_EQ(r.line, line);
    EXPECT_EQ(r.col, col);
  }
  // Each opening delimiter is followed by its closing one; the 2 passed below counts pairs, not
  // bytes.
  const uint8_t pairs[] = "[]()";
  // clang-format off
  struct Opt {
    std::string text;
    // A closing delimiter inside braces does not end the argument: in [a{]}b]c the bracket at 3 is
    // passed over and the one at 6 ends it, giving column 7.
    int want;
    int32_t col;
    const char *msg;
  } opts[] = {
      {"[a{]}b]c", 1, 7, nullptr},
      {" (x)y", 1, 4, nullptr},
      {"x[a]", 0, 0, nullptr},
      {"[a", 0, 0, "ERROR: Can't find end of optional argument"},
      {"[a}]", 0, 0, "ERROR: Too many `}}' in optional argument"},
  };
  // clang-format on
  for (const Opt &o : opts) {
    SCOPED_TRACE(o.text);
    _BUFFER *b = Make({o.text});
    int32_t line = -1, col = -1;
    EXPECT_EQ(o.want, buf_skipTeXoptarg(b, 0, 0, 0, (int32_t)o.text.size(), pairs, 2, &line, &col));
    // Without a complete argument the position is still written: it is the start, 0, and not the
    // -1 set above.
    EXPECT_EQ(o.col, col);
    if (o.msg) {
      EXPECT_TRUE(Posted(o.msg));
    }
  }
}

TEST_F(TeXScan, CommandNamesTable) {
  // clang-format off
  struct Row {
    std::vector<std::string> lines;
    int want;
    std::string name;
    int32_t line, col;
  } rows[] = {
      {{"  \\section{x}"}, 1, "\\section", 0, 10},
      {{"\\%x"}, 1, "\\%", 0, 2},
      {{" \\", "x"}, 1, "\\ ", 1, 0},
      {{"x \\y"}, 0, "", 0, 0},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.lines[0]);
    _BUFFER *b = Make(r.lines);
    int32_t line = -1, col = -1, len = 0;
    const uint8_t *name = nullptr;
    EXPECT_EQ(r.want, buf_scanTeXcommand(b, 0, 0, (int32_t)r.lines.size() - 1, 99, &line, &col,
                                         &name, &len));
    // Without a command the name may still be null, so neither it nor the position is looked at.
    if (!r.want) continue;
    EXPECT_EQ(r.name, std::string((const char *)name, len));
    EXPECT_EQ(r.line, line);
    EXPECT_EQ(r.col, col);
  }
  // clang-format off
  struct Check {
    std::string line;
    // This check looks backward from the column. In the first row it passes the two blanks before
    // x and finds the \alpha that ends at 6; a lone backslash or a column past the line's end
    // gives 0.
    int32_t col;
    int want;
    std::string name;
  } checks[] = {
      {"\\alpha  x", 8, 1, "\\alpha"},
      {"\\alpha", 6, 1, "\\alpha"},
      {"alpha", 5, 0, ""},
      {"\\a", 2, 1, "\\a"},
      {"\\", 1, 0, ""},
      {"\\alpha", 99, 0, ""},
  };
  // clang-format on
  for (const Check &c : checks) {
    SCOPED_TRACE(c.line);
    _BUFFER *b = Make({c.line});
    const uint8_t *name = nullptr;
    int32_t len = 0;
    EXPECT_EQ(c.want, buf_checkTeXcommand(b, 0, c.col, &name, &len));
    if (c.want) {
      EXPECT_EQ(c.name, std::string((const char *)name, len));
    }
  }
}

TEST_F(TeXScan, InsplitokSplitsOnlyInsideControlWords) {
  // clang-format off
  struct Row {
    std::string line;
    int32_t col;
    std::string after;
    // After a split the position lies behind the new blank, 3 becoming 4; where nothing is split
    // it comes back unchanged.
    int32_t ocol;
  } rows[] = {
      {"\\alpha", 3, "\\al pha", 4},
      {"alpha", 3, "alpha", 3},
      {"\\alpha", 6, "\\alpha", 6},
      {"\\alpha", 1, "\\alpha", 1},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.line);
    _BUFFER *b = Plain({r.line});
    int32_t line = -1, col = -1;
    EXPECT_EQ(0, buf_insplitok(b, 0, r.col, &line, &col));
    EXPECT_EQ(std::vector<std::string>{r.after}, Lines(b));
    EXPECT_EQ(r.ocol, col);
  }
}

TEST_F(TeXScan, HelpersTable) {
  const uint8_t t[] = "left( right";
  EXPECT_EQ(1, Is_TeXCS(t, t + 11, "left"));
  // The end pointer cuts the text to "lef", so the name does not match; in "lefty" below, the
  // letter after the name prevents the match.
  EXPECT_EQ(0, Is_TeXCS(t, t + 3, "left"));
  const uint8_t u[] = "lefty";
  EXPECT_EQ(0, Is_TeXCS(u, u + 5, "left"));
  const uint8_t s[] = "  \\foo bar";
  // Leading blanks and one token are skipped: a control word up to its last letter, an escaped
  // character such as \{, or a single plain character such as the parenthesis.
  EXPECT_EQ(s + 6, Skip_TeXCS(s, s + 10));
  const uint8_t v[] = " \\{x";
  EXPECT_EQ(v + 3, Skip_TeXCS(v, v + 4));
  const uint8_t w[] = " (x";
  EXPECT_EQ(w + 2, Skip_TeXCS(w, w + 3));
}

}  // namespace
