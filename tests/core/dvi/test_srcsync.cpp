// Source synchronisation: file names of source specials, the file-name
// rules, stop points found for source positions, and a LaTeX document
// with source specials against synctex both ways.
#include <math.h>

#include "dvi_env.h"
#include "navigation.h"

namespace {

using denv::Dvi;

TEST_F(Dvi, SourceFileNamesOfSpecials) {
  // clang-format off
  struct Case {
    const char *text, *name;
    bool warned;
  } cases[] = {
      {"src:12 chap.tex", "chap.tex", false},    // TeX's form: line, then file
      {"src:12chap.tex", "chap.tex", false},     // TeX joins them
      {"src:chap.tex 12", "chap.tex", false},    // file, then line
      {"src:chap.tex 12   ", "chap.tex", false},
      {"src:1 my file.tex", "my file.tex", false},   // a name with blanks is whole
      {"src:12my file.tex", "my file.tex", false},
      {"src:my file.tex 12", "my file.tex", false},
      {"src:4 \"my file.tex\"", "my file.tex", false},
      {"  :3:12:sub/a.tex", "sub/a.tex", false},
      {";3+2:12:b.tex", "b.tex", false},
      {":3:12", "", true},                        // fewer than three separators
      {":3:12:", "", false},                      // nothing after the third
      {"om:lines=\"x.tex\",4;\"y.tex\",9;", "y.tex", false},
      {"OM:Lines=\"x.tex\",4;", "x.tex", false},
      {"om:lines=x.tex;", "", true},
      {"om:col=4", "om:col=4", false},            // another key: the text stays
      {"color push red", "", true},
  };
  // clang-format on
  for (const Case &c : cases) {
    char text[128];
    snprintf(text, sizeof text, "%s", c.text);
    denv::start();
    int found = Parse_SRC_File(text);
    EXPECT_STREQ(text, c.name) << c.text;
    EXPECT_EQ(found != 0, c.name[0] != 0) << c.text;
    bool warned = genv::count_posted("Warning: wrong special format") +
                      genv::count_posted("WARNING: Unsupported special") >
                  0;
    EXPECT_EQ(warned, c.warned) << c.text;
  }
}

TEST_F(Dvi, FileNameRules) {
  cwd = "/Home/Doc";
  EXPECT_EQ(filenamecmp("/home/doc/Chap/One.TEX", "chap\\one.tex"), 0);
  EXPECT_EQ(filenamecmp("/home/doc/chap/one.tex", "chap/one"), -1);
  EXPECT_EQ(filenamecmp("/home/doc/chap/one.tex", "chap/two.tex"), 1);
  EXPECT_EQ(filenamecmp("*scratch*", "*scratch*"), 0);
  EXPECT_EQ(filenamecmp("/etc/a.tex", "/etc/a.tex"), 0);
  EXPECT_EQ(filenamecmp("C:/a.tex", "c:\\A.tex"), 0);
  EXPECT_STREQ(optimalfilename("/home/doc/chap/one.tex"), "chap/one.tex");
  EXPECT_STREQ(optimalfilename("/home/docs/one.tex"), "/home/docs/one.tex");
  EXPECT_STREQ(optimalfilename("/Home/Doc"), "/Home/Doc");
  const struct {
    const char *name;
    int absolute;
  } names[] = {{"/a", 1}, {"c:x", 1}, {"\\\\server\\x", 1}, {"\\x", 0}, {"a/b", 0}, {"1:x", 0}};
  for (const auto &n : names) EXPECT_EQ(IsAbsoluteFileName(n.name), n.absolute) << n.name;
  cwd.clear();
}

// Stop points by hand: (line, column) pairs with their file special.
struct Points {
  std::vector<StopPoint_Struct> list;
  void add(int32_t file, int32_t line, int32_t column, uint16_t code = 'a') {
    StopPoint_Struct p = {};
    p.code = code;
    p.file = file;
    p.line = line;
    p.column = column;
    p.pos.x = (int32_t)list.size() * 10;
    list.push_back(p);
  }
  void install() {
    StopPointsList = list.data();
    StopPointsCount = (int32_t)list.size();
  }
};

TEST_F(Dvi, StopPointsOfSourcePositions) {
  // A document whose specials name the files the points refer to.
  denv::Writer w;
  w.bop();
  int32_t a = (int32_t)w.bytes.size();
  w.special("src:1 a.tex");
  int32_t b = (int32_t)w.bytes.size();
  w.special("src:1 b.tex");
  w.eop();
  std::string path = denv::save("twofiles.dvi", w.finish());
  dvi = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(dvi, nullptr);
  cwd = denv::folder();
  Points p;
  p.add(a, 5, 10);  // 0
  p.add(a, 5, 30);  // 1
  p.add(a, 5, 30);  // 2: a run with one position
  p.add(b, 6, 2);   // 3: the other file
  p.add(a, 6, 7);   // 4
  p.add(a, 6, 13);  // 5
  p.add(a, 7, 1);   // 6
  p.install();
  // clang-format off
  struct Case {
    int32_t line, column, start;
    const char *file;
    int32_t found;  // the stop point, -1 none
  } cases[] = {
      {5, 30, 0, nullptr, 1},   // the first of the run
      {5, 55, 0, nullptr, -1},  // 25 columns away
      {6, 10, 4, nullptr, 4},   // 3 left and 3 right: the one examined first
      {6, 10, 5, nullptr, 5},
      {6, 10, 0, nullptr, 4},
      {6, 3, 0, nullptr, 3},
      {6, 3, 0, "a.tex", 4},    // the point of b.tex does not count
      {6, 2, 0, "b.tex", 3},
      {6, 2, 0, "c.tex", -1},
  };
  // clang-format on
  for (const Case &c : cases) {
    std::string file = c.file ? cwd + "/" + c.file : "";
    Caret_Struct caret = {0, c.line, c.column, 0, 0, c.start};
    int r = Search_StopPoint(&caret, c.file ? file.c_str() : nullptr);
    EXPECT_EQ(r, c.found >= 0) << c.line << "." << c.column;
    if (r) {
      EXPECT_EQ(caret.stop, c.found) << c.line << "." << c.column;
    }
  }
  // A page without source specials: a caret there is not moved.
  Points none;
  for (int i = 0; i < 4; i++) none.add(0, -1, -1);
  none.install();
  Caret_Struct unsourced = {0, -1, -1, 0, 2, 2};
  EXPECT_EQ(Search_StopPoint(&unsourced, nullptr), 0);
  EXPECT_EQ(unsourced.stop, 2);
  p.install();
  // Before and after a position: the nearest on each side, an exact hit is both.
  Caret_Struct caret = {0, 6, 8, 0, 0, -1};
  int32_t before = -1, after = -1;
  ASSERT_EQ(Search_StopPoints_Range(&caret, &before, &after), 1);
  EXPECT_EQ(before, 4);
  EXPECT_EQ(after, 5);
  caret = Caret_Struct{0, 5, 30, 0, 0, -1};
  ASSERT_EQ(Search_StopPoints_Range(&caret, &before, &after), 1);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  caret = Caret_Struct{0, 9, 1, 0, 0, -1};
  EXPECT_EQ(Search_StopPoints_Range(&caret, &before, &after), 0);
  // The selection from (5, 30) to (6, 7) in a.tex.
  Sel = Selection_Struct{};
  Sel.start = Caret_Struct{a, 5, 30, 0, 0, -1};
  Sel.end = Caret_Struct{a, 6, 7, 0, 0, -1};
  std::string afile = cwd + "/a.tex";
  ASSERT_EQ(Search_StopPoint_Selection(afile.c_str()), 1);
  EXPECT_EQ(Sel.start.stop, 1);
  EXPECT_EQ(Sel.end.stop, 4);
  Sel = Selection_Struct{};
  StopPointsList = nullptr;
  StopPointsCount = 0;
  dvi = nullptr;
  cwd.clear();
}

// synctex's answer for a command line: the value of a key of its first record.
double synctex_value(const std::string &out, const std::string &key) {
  size_t at = out.find("\n" + key + ":");
  return at == std::string::npos ? NAN : atof(out.c_str() + at + key.size() + 2);
}

TEST_F(Dvi, SourcePositionsAgreeWithSynctex) {
  if (!denv::have("latex") || !denv::have("synctex")) GTEST_SKIP() << "latex or synctex missing";
  std::string text = "\\documentclass{article}\n\\begin{document}\n";
  std::vector<int> lines;  // of the paragraphs
  int line = 3;
  for (int i = 0; i < 40; i++, line += 2) {
    lines.push_back(line);
    text += "Paragraph " + std::to_string(i) + " of the text.\n\n";
    if (i == 17 || i == 31) text += "\\newpage\n", line++;
  }
  text += "\\end{document}\n";
  std::string path = denv::typeset("sync", text, "latex", "-synctex=1 -src-specials");
  ASSERT_FALSE(path.empty());
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->pages, 3);
  dvi = d;
  Show_SrcInfo = 1;
  int32_t drawn = -1, checked = 0;
  for (int line : lines) {
    std::string view = denv::shell("cd '" + denv::folder() + "' && synctex view -i " +
                                   std::to_string(line) + ":0:sync.tex -o sync.dvi");
    double page = synctex_value(view, "Page"), h = synctex_value(view, "h"),
           v = synctex_value(view, "v");
    if (std::isnan(page)) continue;
    // Source to page.
    SrcInfo_Struct *s = Search_SourceInfo_Page(d, "sync.tex", line, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->page, (int32_t)page - 1) << "line " << line;
    EXPECT_TRUE(s->best_before == 0 || s->best_after == 0) << "line " << line;
    // Page to source: the stop point at synctex's place, against synctex edit.
    if (drawn != (int32_t)page - 1) {
      drawn = (int32_t)page - 1;
      denv::draw(d, drawn);
    }
    // The recorder's device space: 1/1000 inch, y upward.
    int32_t at = Nearest_Stop_Point((int32_t)(h * 1000 / 72), -(int32_t)(v * 1000 / 72), 1);
    ASSERT_GE(at, 0);
    char edit_at[64];
    snprintf(edit_at, sizeof edit_at, "%d:%.2f:%.2f", (int)page, h + 10, v - 3);
    std::string edit = denv::shell("cd '" + denv::folder() + "' && synctex edit -o " +
                                   std::string(edit_at) + ":sync.dvi");
    EXPECT_EQ(StopPointsList[at].line, (int32_t)synctex_value(edit, "Line")) << "line " << line;
    char name[256];
    EXPECT_TRUE(Get_Source_File(StopPointsList[at].file, name, sizeof name));
    EXPECT_STREQ(name, "sync.tex");
    checked++;
  }
  EXPECT_GE(checked, 30);
  Show_SrcInfo = 0;
  dvi = nullptr;
}

// A name with a blank, as latex writes it for \input{"my file"}: both
// directions find it whole.
TEST_F(Dvi, SourceNamesWithBlanksFromLatex) {
  if (!denv::have("latex")) GTEST_SKIP() << "latex missing";
  denv::write(denv::folder() + "/my file.tex", "First line.\n\nSecond paragraph.\n");
  std::string path = denv::typeset(
      "spaced", "\\documentclass{article}\n\\begin{document}\nA\n\n\\input{\"my file\"}\n\n"
                "B\n\\end{document}\n",
      "latex", "-src-specials");
  ASSERT_FALSE(path.empty());
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  dvi = d;
  Show_SrcInfo = 1;
  SrcInfo_Struct *s = Search_SourceInfo_Page(d, "my file.tex", 3, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->page, 0);
  EXPECT_TRUE(s->best_before == 0 || s->best_after == 0);
  denv::draw(d, 0);
  bool named = false;
  for (int32_t i = 0; i < StopPointsCount; i++) {
    char name[256];
    if (StopPointsList[i].line == 3 && Get_Source_File(StopPointsList[i].file, name, sizeof name))
      named = named || strcmp(name, "my file.tex") == 0;
  }
  EXPECT_TRUE(named);
  Show_SrcInfo = 0;
  dvi = nullptr;
}

}  // namespace
