// Source marks: TeX's "src:LINE FILE" rewritten into ":COLUMN:LINE:FILE"
// with SyncTeX's columns where it records them, read back by the DVI
// reader's own source functions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dvi_scan.h"
#include "edit_test.h"
#include "navigation.h"
#include "run_command.h"
#include "sync_lines.h"

namespace {

std::vector<uint8_t> PageOf(const std::vector<std::string> &specials) {
  std::vector<uint8_t> page(45, 0);
  page[0] = 139;  // bop
  for (const std::string &s : specials) {
    if (s.size() < 256) {
      page.push_back(239);
      page.push_back((uint8_t)s.size());
    } else {
      page.push_back(242);
      for (int b = 24; b >= 0; b -= 8) page.push_back((uint8_t)(s.size() >> b));
    }
    page.insert(page.end(), s.begin(), s.end());
    page.push_back(143);  // right1 5: an opcode with an operand between them
    page.push_back(5);
  }
  page.push_back(140);  // eop
  return page;
}

const char kSyncTeX[] =
    "SyncTeX Version:1\n"
    "Input:1:./doc.tex\n"
    "Input:2:/usr/share/texlive/texmf-dist/tex/latex/base/size10.clo\n"
    "Content:\n"
    "{1\n"
    "x1,12,5:100,200\n"
    "h1,12,3:120,200:50,10,0\n"
    "k1,13:130,200:10\n"  // no column: unknown
    "(2,7,9:0,0:1,1,1\n"
    "$9,4,4:0,0\n"   // a tag no Input names
    "x1,14,0:0,0\n"  // column 0 is no column
    "}1\n";

TEST(Sources, MarksTakeTheLeastRecordedColumnOrZero) {
  DVISourceColumns columns;
  DVI_SyncTeXColumns(kSyncTeX, &columns);
  std::string long_name(300, 'n');
  // clang-format off
  struct Case {
    std::string special, rewritten, file;
    int32_t line;
  } cases[] = {
      {"src:12 doc.tex", ":2:12:doc.tex", "doc.tex", 12},
      {"src:12 ./doc.tex", ":2:12:doc.tex", "doc.tex", 12},
      {"src:13doc.tex", ":0:13:doc.tex", "doc.tex", 13},
      {"SRC: 14 doc.tex", ":0:14:doc.tex", "doc.tex", 14},
      {"src:7 /usr/share/texlive/texmf-dist/tex/latex/base/size10.clo",
       ":8:7:/usr/share/texlive/texmf-dist/tex/latex/base/size10.clo",
       "/usr/share/texlive/texmf-dist/tex/latex/base/size10.clo", 7},
      {"src:3 " + long_name, ":0:3:" + long_name, long_name, 3},
      {":4:1:x.tex", ":4:1:x.tex", "x.tex", 1},  // already in the reader's form
  };
  // clang-format on
  std::vector<std::string> in;
  for (const Case &c : cases) in.push_back(c.special);
  in.push_back("color push Red");
  in.push_back("src:");  // no line: not a mark, left alone
  std::vector<uint8_t> page = PageOf(in), out;
  ASSERT_TRUE(DVI_RewriteSources(page.data(), 0, page.size(), columns, &out));
  std::vector<std::string> specials;
  ASSERT_TRUE(DVI_PageSpecials(out.data(), 0, out.size(), &specials));
  ASSERT_EQ(specials.size(), in.size());
  std::vector<DVISourceMark> marks;
  ASSERT_TRUE(DVI_PageSources(out.data(), 0, out.size(), &marks));
  ASSERT_EQ(marks.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case &c = cases[i];
    EXPECT_EQ(specials[i], c.rewritten);
    EXPECT_EQ(marks[i].line, c.line) << c.special;
    EXPECT_EQ(marks[i].file, c.file) << c.special;
    std::string text = specials[i];
    text.resize(text.size() + 1);
    EXPECT_EQ(Parse_SRC_File(&text[0]), 1) << c.special;
    EXPECT_STREQ(text.c_str(), c.file.c_str());
  }
  EXPECT_EQ(specials[std::size(cases)], "color push Red");
  EXPECT_EQ(specials[std::size(cases) + 1], "src:");
  // Only the specials' texts change size.
  long grown = 0;
  for (const Case &c : cases) grown += (long)c.rewritten.size() - (long)c.special.size();
  EXPECT_EQ((long)out.size() - (long)page.size(), grown);
}

TEST(Sources, AMalformedPageIsRefused) {
  std::vector<uint8_t> page = PageOf({"src:1 a.tex"}), out;
  DVISourceColumns none;
  for (size_t cut : {page.size() - 1, (size_t)50, (size_t)44}) {
    out.clear();
    EXPECT_FALSE(DVI_RewriteSources(page.data(), 0, cut, none, &out)) << cut;
  }
  page[46] = 200;  // the special's length runs past the page
  EXPECT_FALSE(DVI_RewriteSources(page.data(), 0, page.size(), none, &out));
}

}  // namespace

namespace {

// Paragraph starts from SyncTeX: a paragraph's line boxes carry its end
// line; the least line in its first box is its start, marked on the page
// where it starts only; boxes inside a line are no paragraphs.
TEST(Sources, ParagraphStartsComeFromTheLineBoxes) {
  const char text[] =
      "SyncTeX Version:1\n"
      "Input:1:./doc.tex\n"
      "Input:2:./part.tex\n"
      "Content:\n"
      "{1\n"
      "[1,40:0,0:100,100,0\n"  // the page, shipped at line 40
      "(1,40:0,0:0,0,0\n"      // its head: no paragraph
      ")\n"
      "[1,40:0,0:100,100,0\n"
      "(1,6:0,10:100,5,1\n"  // paragraph of lines 3..5, ended by line 6
      "h1,3:0,10:10,0,0\n"
      "g1,4:20,10\n"
      "(1,4:30,10:10,5,1\n"  // an \mbox in the line: no paragraph
      "g1,4:32,10\n"
      ")\n"
      ")\n"
      "(1,6:0,20:100,5,1\n"  // its second line
      "g1,5:20,20\n"
      ")\n"
      "(2,9:0,30:100,5,1\n"  // a paragraph of another file, split
      "g2,7:20,30\n"
      "g2,8:40,30\n"
      ")\n"
      "(1,40:0,90:100,5,1\n"  // its foot
      "g1,40:20,90\n"
      ")\n"
      "]\n"
      "]\n"
      "}1\n"
      "{2\n"
      "[1,40:0,0:100,100,0\n"
      "(2,9:0,10:100,5,1\n"  // goes on: no new start
      "g2,8:20,10\n"
      ")\n"
      "(1,12:0,20:100,5,1\n"  // no record inside: its box's line
      ")\n"
      "]\n"
      "}2\n";
  DVISourceLines lines;
  DVI_ReadSyncTeX(
      text, [](const std::string &name) { return name.substr(2); }, &lines);
  ASSERT_EQ(lines.marks.size(), 2u);
  auto said = [](const std::vector<DVISourceMark> &marks) {
    std::string s;
    for (const DVISourceMark &m : marks) s += m.file + ":" + std::to_string(m.line) + " ";
    return s;
  };
  EXPECT_EQ(said(lines.marks[0]), "doc.tex:3 part.tex:7 ");
  EXPECT_EQ(said(lines.marks[1]), "doc.tex:12 ");
}

// A record read in two parts, the page break between them: the paragraph
// the first part ended in goes on, and starts on its first page only.
TEST(Sources, ARecordReadInPartsCarriesTheParagraphOver) {
  const char first[] =
      "Input:1:./doc.tex\n"
      "{1\n[1,40:0,0:100,100,0\n[1,40:0,0:100,100,0\n"
      "(1,9:0,30:100,5,1\ng1,7:20,30\n)\n]\n]\n}1\n";
  const char second[] =
      "{2\n[1,40:0,0:100,100,0\n[1,40:0,0:100,100,0\n"
      "(1,9:0,10:100,5,1\ng1,8:20,10\n)\n"  // the same paragraph
      "(1,12:0,20:100,5,1\ng1,11:20,20\n)\n]\n]\n}2\n";
  auto name = [](const std::string &n) { return n.substr(2); };
  DVISourceLines whole, one, two;
  DVI_ReadSyncTeX(std::string(first) + second, name, &whole);
  ASSERT_EQ(whole.marks.size(), 2u);
  std::pair<long, long> carry(-1, -1);
  DVI_ReadSyncTeX(first, name, &one, 0, &carry);
  DVI_ReadSyncTeX(std::string("Input:1:./doc.tex\n{\n}\n") + second, name, &two, 1, &carry);
  ASSERT_EQ(two.marks.size(), 2u);
  auto lines = [](const std::vector<DVISourceMark> &marks) {
    std::string s;
    for (const DVISourceMark &m : marks) s += std::to_string(m.line) + " ";
    return s;
  };
  EXPECT_EQ(lines(whole.marks[0]), "7 ");
  EXPECT_EQ(lines(whole.marks[1]), "11 ");
  EXPECT_EQ(lines(one.marks[0]), lines(whole.marks[0]));
  EXPECT_EQ(lines(two.marks[1]), lines(whole.marks[1]));
  ASSERT_EQ(two.pages.size(), 2u);
  EXPECT_TRUE(two.pages[0].records.empty()) << "the page before is left out";
  EXPECT_EQ(two.pages[1].records.size(), whole.pages[1].records.size());
}

// A DVI file TeX is still writing, at every length it may have: the pages
// found are those whole by then, read on from the last call as from the
// start, and at the end what the postamble says; a byte no page holds is
// refused.
TEST(Sources, TheWholePagesOfAGrowingDVIFile) {
  etest::TempDir dir;
  etest::WriteFile(dir.at("grow.tex"),
                   "Hello \\special{color push rgb 1 0 0}world.\\vfill\\eject\\count0=-4 Two "
                   "\\font\\x=cmbx10 \\x bold\\vfill\\eject Three \\font\\y=cmti10 \\y slanted\\bye\n");
  run_command("cd " + shell_quote(dir.path) + " && tex -interaction=batchmode grow.tex");
  std::string dvi = etest::ReadFile(dir.at("grow.dvi"));
  DVIScan whole;
  ASSERT_TRUE(DVI_Scan((const uint8_t *)dvi.data(), dvi.size(), &whole)) << "tex made no DVI";
  ASSERT_EQ(whole.pages.size(), 3u);
  DVIScan growing;
  for (size_t cut = 0; cut <= dvi.size(); cut++) {
    DVIScan fresh;
    ASSERT_TRUE(DVI_ScanGrowing((const uint8_t *)dvi.data(), cut, &fresh)) << cut;
    ASSERT_TRUE(DVI_ScanGrowing((const uint8_t *)dvi.data(), cut, &growing)) << cut;
    size_t whole_pages = 0;
    for (size_t p = 0; p < whole.pages.size(); p++) {
      size_t end = p + 1 < whole.pages.size() ? whole.pages[p + 1] : whole.pages_end;
      if (end <= cut) whole_pages++;
    }
    ASSERT_EQ(fresh.pages.size(), whole_pages) << cut;
    ASSERT_EQ(growing.pages, fresh.pages) << cut;
    EXPECT_EQ(growing.fonts.size(), fresh.fonts.size()) << cut;
  }
  EXPECT_EQ(growing.pages, whole.pages);
  EXPECT_EQ(growing.count0, whole.count0);
  EXPECT_EQ(growing.count0[1], -4);
  EXPECT_EQ(growing.pages_end, whole.pages_end);
  EXPECT_EQ(growing.preamble_end, whole.preamble_end);
  EXPECT_EQ(growing.num, whole.num);
  ASSERT_EQ(growing.fonts.size(), whole.fonts.size());
  for (const DVIScanFont &f : whole.fonts) {
    bool found = false;
    for (const DVIScanFont &g : growing.fonts) found = found || g == f;
    EXPECT_TRUE(found) << f.name;
  }
  std::string bad = dvi;
  bad[whole.pages[1] + 45] = (char)250;  // no opcode a page holds
  DVIScan refused;
  EXPECT_FALSE(DVI_ScanGrowing((const uint8_t *)bad.data(), bad.size(), &refused));
  EXPECT_EQ(refused.pages.size(), 1u) << "the page before stays";
}

}  // namespace

namespace {

// A word a macro set away from its text (a title's): the one line of the
// file that holds it, found again in each later version of the file under
// the same name, as each run after an edit rewrites its pages afresh.
TEST(Sources, AWordSetElsewhereIsFoundOnItsOneLineAfterEveryEdit) {
  // One page (bop, fnt_num_0, a, b, c, eop): the word set from h = 0 at v = 0.
  std::vector<uint8_t> page(45, 0);
  page[0] = 139;
  page.insert(page.end(), {171, 'a', 'b', 'c', 140});
  std::map<int32_t, std::vector<int32_t>> widths = {{0, std::vector<int32_t>(128, 300000)}};
  std::map<int32_t, std::string> inputs = {{1, "doc.tex"}};
  SyncPage sync;
  sync.records.push_back({'g', 1, 5, 2000000, 0, 0});  // the glue after it: line 5, which lacks the word
  auto filler = [](int n) { return std::vector<std::string>((size_t)n, "filler text"); };
  auto join = [](std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // clang-format off
  struct Case {
    const char *edit;
    std::vector<std::string> lines;
    const char *mark;  // the mark before the word: the glue's line when no one line holds it
  } cases[] = {
      {"the first version", join(join(filler(19), {"here abc stands"}), filler(20)), ":5:20:doc.tex"},
      {"two lines before it", join(join(filler(21), {"here abc stands"}), filler(20)), ":5:22:doc.tex"},
      {"its own line", join(join(filler(21), {"abc"}), filler(20)), ":0:22:doc.tex"},
      {"a line after it", join(join(join(filler(21), {"abc"}), filler(3)), {"more"}), ":0:22:doc.tex"},
      {"moved to the end", join(filler(30), {"x", "then abc"}), ":5:32:doc.tex"},
      {"a second one: no one line", join(join(filler(30), {"abc", "then abc"}), filler(2)), ":0:5:doc.tex"},
      {"a file that changed whole", join({"  abc"}, filler(40)), ":2:1:doc.tex"},
      {"gone", filler(41), ":0:5:doc.tex"},
      {"back in the middle", join(join(filler(17), {"so abc"}), filler(23)), ":3:18:doc.tex"},
  };
  // clang-format on
  // Each version rewritten as a run after an edit does, with letters of
  // its own: in the first round the run before has ended, in the second
  // it holds its letters still (a run going on), which are left as they are.
  std::shared_ptr<SyncLetters> held;
  auto rewrite = [&](const Case &c) {
    PageContext context;
    context.sync = &sync;
    context.inputs = &inputs;
    context.widths = &widths;
    context.source = [&c](const std::string &name) { return name == "doc.tex" ? &c.lines : nullptr; };
    std::shared_ptr<SyncLetters> letters = DVI_NewSyncLetters();
    context.letters = letters.get();
    std::vector<uint8_t> out;
    std::vector<std::string> specials;
    if (!DVI_RewritePage(page.data(), 0, page.size(), context, &out) ||
        !DVI_PageSpecials(out.data(), 0, out.size(), &specials) || specials.size() != 1)
      return std::string("no one mark");
    if (held) held = letters;
    return specials[0];
  };
  for (bool holding : {false, true}) {
    SCOPED_TRACE(holding ? "the run before holds its letters" : "the run before has ended");
    held = holding ? DVI_NewSyncLetters() : nullptr;
    for (const Case &c : cases) EXPECT_EQ(rewrite(c), c.mark) << c.edit;
  }
  // The kept letters dropped (the library unloading), they are made afresh.
  DVI_DropKeptLetters();
  for (const Case &c : cases) EXPECT_EQ(rewrite(c), c.mark) << c.edit;
}

}  // namespace
