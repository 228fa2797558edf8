// Page text and label searches over tex-made documents: ligatures,
// hyphenated and wrapped words, case folding, repeated searches, anchor
// names, "@line." labels and "page=" and "page." targets; a fake engine that
// typesets further, and one that never adds a page.
#include "dvi_env.h"
#include "dvi_seams.h"
#include "fake_engine.h"
#include "navigation.h"

namespace {

using denv::Dvi;

const char *TEXT_DOC =
    "\\hsize=4in \\parindent=0pt\n"
    "The office staff found a difficult ex-\\break ample.\\par\n"
    "ABC then abc and aaab lineend\\break nextline.\\par\n"
    "\\eject Second page has office again.\\par\n"
    "\\eject \\count0=3 Third page.\\bye\n";

struct TextCase {
  const char *pattern;
  bool unicode;
  int found;
  int32_t page;
};

DVIFind_Struct search(DVIFile_Struct *d, const std::string &pattern, bool unicode,
                      std::vector<uint16_t> *units, int *result) {
  DVIFind_Struct r = {};
  r.length = (int32_t)pattern.size();
  r.end = -1;
  if (unicode) {
    units->assign(pattern.begin(), pattern.end());
    r.pattern = units->data();
  } else {
    r.pattern = pattern.c_str();
  }
  *result = DVI_Search_Text(d, &r, unicode ? FontEnc2Unicode : nullptr);
  return r;
}

TEST_F(Dvi, TextSearchTable) {
  std::string path = denv::typeset("search", TEXT_DOC);
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  PSView_Gen_Init();
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  // clang-format off
  const TextCase cases[] = {
      {"office", true, 1, 0},        // o, the ffi ligature, c, e
      {"office", false, 0, -1},      // the 8-bit search sees the ligature's code
      {"example", true, 1, 0},       // "ex-" at a line's end, "ample" on the next
      {"example", false, 1, 0},
      {"aab", true, 1, 0},           // a mismatch backs off: "aab" in "aaab"
      {"aab", false, 1, 0},
      {"lineendnextline", true, 1, 0},  // across the line break
      {"abc", false, 1, 0},
      {"Thirdpage", false, 1, 2},
      {"absent", true, 0, -1},
      // The page's word spaces: interword glue and line ends, never kerns,
      // ligatures or a hyphen at a line's end.
      {"office staff found", true, 1, 0},
      {"found a", false, 1, 0},
      {"lineend nextline", false, 1, 0},
      {"Second page has", false, 1, 1},
      {"Third page", true, 1, 2},
      {"The office staff", true, 1, 0},
      {"ABC then", false, 1, 0},
      {"staf f", true, 0, -1},
      {"found  a", false, 0, -1},
  };
  // clang-format on
  for (const TextCase &c : cases) {
    std::vector<uint16_t> units;
    int result;
    DVIFind_Struct r = search(d, c.pattern, c.unicode, &units, &result);
    EXPECT_EQ(result, c.found) << c.pattern << " " << c.unicode;
    if (c.found) {
      EXPECT_EQ(r.page, c.page) << c.pattern;
      EXPECT_GT(r.end, r.start) << c.pattern;
      EXPECT_GT(r.y, 0) << c.pattern;
    }
  }
  // Folding: the 8-bit "abc" stops at "ABC", the exact Unicode one after it.
  std::vector<uint16_t> units;
  int result;
  DVIFind_Struct folded = search(d, "abc", false, &units, &result);
  DVIFind_Struct exact = search(d, "abc", true, &units, &result);
  EXPECT_LT(folded.start, exact.start);
}

TEST_F(Dvi, RepeatedSearchFindsTheNextAndWraps) {
  std::string path = denv::typeset("search", TEXT_DOC);
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  PSView_Gen_Init();
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  const std::string office = "office";
  std::vector<uint16_t> units(office.begin(), office.end());
  DVIFind_Struct r = {};
  r.pattern = units.data();
  r.length = 6;
  r.end = -1;
  std::vector<int32_t> pages;
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(DVI_Search_Text(d, &r, FontEnc2Unicode), 1);
    pages.push_back(r.page);
  }
  EXPECT_EQ(pages, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(FoundText.page, 0);
}

TEST_F(Dvi, EightBitFoldingOfAccentedCodes) {
  denv::Writer w;
  w.fonts.push_back({0, 655360, "cmr10"});
  w.bop();
  w.font_def(w.fonts[0]);
  w.op(171);
  for (int code : {192, 223, 168}) {
    w.op(128);
    w.op(code);
  }
  w.eop();
  std::string path = denv::save("accents.dvi", w.finish());
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  const char *pattern = "\xE0\xFF\xB8";
  DVIFind_Struct r = {};
  r.pattern = pattern;
  r.length = 3;
  r.end = -1;
  EXPECT_EQ(DVI_Search_Text(d, &r, nullptr), 1);
  EXPECT_EQ(r.start, 0);
  EXPECT_EQ(r.end, 3);
}

const char *LABEL_DOC =
    "\\def\\anchor#1{\\special{html:<a name=\"#1\">}\\special{html:</a>}}\n"
    "\\anchor{intro}Intro \\anchor{sec@line.100}A\\eject\n"
    "\\count0=3 \\anchor{sec@line.118}B \\anchor{sec@line.125}C\\eject\n"
    "\\count0=9 \\anchor{sec@line.120}D \\anchor{summary-final}E\\eject\n"
    "\\count0=3 Four\\bye\n";

struct LabelCase {
  const char *label;
  int approximate;
  int32_t page;  // -1: not found
};

TEST_F(Dvi, LabelSearchTable) {
  std::string path = denv::typeset("labels", LABEL_DOC);
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->pages, 4);
  // clang-format off
  const LabelCase cases[] = {
      {"intro", 0, 0},          {"INTRO", 0, 0},          {"sec@line.120", 0, 2},
      {"sec@line.121", 0, 2},   {"sec@line.119", 0, 1},   {"sec@line.90", 0, 0},
      {"summary", 1, 2},        {"summary", 0, -1},       {"page=3", 0, 3},
      {"page.3", 0, 1},         {"page.9", 0, 2},         {"page=99", 0, -1},
      {"page.77", 0, -1},       {"nothing", 0, -1},
  };
  // clang-format on
  for (const LabelCase &c : cases) {
    DVIFind_Struct r = {};
    r.pattern = c.label;
    int found = DVI_Search_Label(d, &r, c.approximate);
    EXPECT_EQ(found, c.page >= 0) << c.label;
    EXPECT_EQ(r.page, c.page) << c.label;
    if (found) {
      EXPECT_STREQ((const char *)FoundLabel.pattern, c.label);
    }
  }
  // An exact line stops the scan early: the anchor on page 2 is the last read.
  DVIFind_Struct r = {};
  r.pattern = "sec@line.125";
  ASSERT_EQ(DVI_Search_Label(d, &r, 0), 1);
  EXPECT_EQ(r.page, 1);
  EXPECT_EQ(Match_Approx, 0);
}

// A label found once answers again as a search of the pages does, and a
// file written again is searched as it now is.
TEST_F(Dvi, LabelsFollowTheFileAsItIsNow) {
  const char *kMoved =
      "\\def\\anchor#1{\\special{html:<a name=\"#1\">}\\special{html:</a>}}\n"
      "\\anchor{summary-final}A\\eject\n"
      "B\\par\\anchor{intro}B\\par\\anchor{intro}C\\eject\n"
      "\\anchor{intro}D\\bye\n";
  // clang-format off
  struct {
    const char *text;
    std::vector<std::pair<const char *, int32_t>> pages;
  } documents[] = {
      {LABEL_DOC, {{"summary-final", 2}, {"Intro", 0}, {"intro", 0}, {"summary", -1}, {"page.9", 2}}},
      {kMoved, {{"intro", 1}, {"summary-final", 0}, {"sec@line.120", -1}, {"page.9", -1}, {"page.1", 0}}},
  };
  // clang-format on
  DVIFile_Struct *d = nullptr;
  for (const auto &doc : documents) {
    std::string path = denv::typeset("relabel", doc.text);
    if (path.empty()) GTEST_SKIP() << "tex is not installed";
    if (!d) d = dvi_open(path.c_str(), nullptr, 0);
    ASSERT_NE(d, nullptr);
    // The first label of each document is found by reading its pages,
    // the second round's by what that reading learnt: the same place
    // (on its page, the last anchor of the name).
    std::vector<DVIFind_Struct> first;
    for (int round = 0; round < 2; round++) {
      for (size_t i = 0; i < doc.pages.size(); i++) {
        DVIFind_Struct r = {};
        r.pattern = doc.pages[i].first;
        EXPECT_EQ(DVI_Search_Label(d, &r, 0), doc.pages[i].second >= 0) << r.pattern;
        EXPECT_EQ(r.page, doc.pages[i].second) << (const char *)r.pattern << " round " << round;
        if (round == 0) {
          first.push_back(r);
          continue;
        }
        EXPECT_EQ(r.start, first[i].start) << (const char *)r.pattern;
        EXPECT_EQ(r.y, first[i].y) << (const char *)r.pattern;
      }
    }
  }
}

// Anchors the label search met, counted on their way to it.
int AnchorsRead = 0;
void (*ReadAnchor)(int32_t, int32_t, const char *, int32_t) = nullptr;
void count_anchor(int32_t page, int32_t position, const char *name, int32_t v) {
  AnchorsRead++;
  ReadAnchor(page, position, name, v);
}

// An export's pass over its pages for link targets (html anchors and
// hyperref's pdfmark ones) answers the outline's label searches as their
// own reading of the pages does, places included; a pass from the first
// page over every page leaves no page for them to read, one that starts
// later leaves them to read the pages.
TEST_F(Dvi, TheExportsTargetPassAnswersLabelSearches) {
  const char *kDoc =
      "\\def\\anchor#1{\\special{html:<a name=\"#1\">}\\special{html:</a>}}\n"
      "\\def\\mark#1{\\special{ps:SDict begin [/View [/XYZ H.V] /Dest (#1) cvn /DEST pdfmark end}}\n"
      "\\anchor{intro}Intro \\mark{section.1}A\\eject\n"
      "\\count0=3 \\anchor{two}B \\mark{section.2}C \\anchor{two}D\\eject\n"
      "\\count0=9 \\anchor{intro}E \\mark{section.3}F\\eject\n"
      "\\count0=3 Four\\bye\n";
  // clang-format off
  const LabelCase labels[] = {
      {"intro", 0, 0}, {"INTRO", 0, 0}, {"two", 0, 1}, {"section.2", 0, 1}, {"section.3", 0, 2},
      {"page.9", 0, 2}, {"page.3", 0, 1}, {"page.77", 0, -1}, {"nothing", 0, -1},
  };
  struct {
    std::vector<int32_t> pages;  // the export's pages; none: no pass
    bool reads;                  // the searches read pages
  } passes[] = {{{}, true}, {{0, 1, 2, 3}, false}, {{1, 2, 3}, true}, {{0, 1}, true}};
  // clang-format on
  DVINav_InstallHooks();
  DVISeams_Struct seams = DVI_GetSeams();
  ASSERT_NE(seams.Match_HyperLabel, nullptr);
  ReadAnchor = seams.Match_HyperLabel;
  std::vector<DVIFind_Struct> searched;
  for (size_t n = 0; n < sizeof passes / sizeof passes[0]; n++) {
    SCOPED_TRACE(n);
    std::string path = denv::typeset("targets" + std::to_string(n), kDoc);
    if (path.empty()) GTEST_SKIP() << "tex is not installed";
    DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->pages, 4);
    DVI_ScanTargets(d, passes[n].pages.data(), passes[n].pages.size());
    seams.Match_HyperLabel = count_anchor;
    DVI_SetSeams(&seams);
    AnchorsRead = 0;
    for (size_t i = 0; i < sizeof labels / sizeof labels[0]; i++) {
      DVIFind_Struct r = {};
      r.pattern = labels[i].label;
      EXPECT_EQ(DVI_Search_Label(d, &r, 0), labels[i].page >= 0) << labels[i].label;
      EXPECT_EQ(r.page, labels[i].page) << labels[i].label;
      if (n == 0) {
        searched.push_back(r);
        continue;
      }
      EXPECT_EQ(r.start, searched[i].start) << labels[i].label;
      EXPECT_EQ(r.y, searched[i].y) << labels[i].label;
    }
    seams.Match_HyperLabel = ReadAnchor;
    DVI_SetSeams(&seams);
    EXPECT_EQ(AnchorsRead > 0, passes[n].reads) << AnchorsRead;
  }
}

// An export holds its document's file open: the label search, the paper
// and the targets' pass read it and leave it open; a rewrite in place is
// still seen before the next reading; the release closes it.
TEST_F(Dvi, AnExportsHeldFileServesItsReadings) {
  std::string path = denv::typeset("held", LABEL_DOC);
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  DVINav_InstallHooks();
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(DVI_HoldFile(d, 1), 1);
  FILE *held = d->file;
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(DVI_FileHeld(d));
  const int32_t pages[] = {0, 1, 2, 3};
  DVI_ScanTargets(d, pages, 4);
  DVIFind_Struct r = {};
  r.pattern = "summary-final";
  EXPECT_EQ(DVI_Search_Label(d, &r, 0), 1);
  EXPECT_EQ(r.page, 2);
  float width = 0, height = 0;
  DVI_PagePaper(d, 1, &width, &height);
  EXPECT_EQ(d->file, held);
  denv::typeset("held", "\\special{html:<a name=\"intro\">}\\special{html:</a>}One\\bye\n");
  r = DVIFind_Struct{};
  r.pattern = "summary-final";
  EXPECT_EQ(DVI_Search_Label(d, &r, 0), 0);
  EXPECT_EQ(d->pages, 1);
  EXPECT_EQ(d->file, held);
  DVI_HoldFile(d, 0);
  EXPECT_EQ(d->file, nullptr);
  EXPECT_FALSE(DVI_FileHeld(d));
  r = DVIFind_Struct{};
  r.pattern = "intro";
  EXPECT_EQ(DVI_Search_Label(d, &r, 0), 1);
  EXPECT_EQ(d->file, nullptr);
}

TEST_F(Dvi, EngineTypesetsFurtherAndStopsWhenNoPagesCome) {
  std::string path = denv::typeset("search", TEXT_DOC);
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  PSView_Gen_Init();
  ASSERT_TRUE(fake::load(path, 1));
  fake::engine().state = 1;
  DVIFile_Struct *d = dvi_open("engine-search.dvi", nullptr, 1);
  ASSERT_NE(d, nullptr);
  dvi = d;
  // Page three exists only after two more pages are typeset.
  DVIFind_Struct r = {};
  r.pattern = "Thirdpage";
  r.length = 9;
  r.end = -1;
  EXPECT_EQ(DVI_Search_Text(d, &r, nullptr), 1);
  EXPECT_EQ(r.page, 2);
  EXPECT_EQ(d->pages, 3);
  // Now the engine stays in its run state and adds nothing: every search ends.
  fake::engine().continues = 0;
  r = DVIFind_Struct{};
  r.pattern = "absent";
  r.length = 6;
  r.end = -1;
  EXPECT_EQ(DVI_Search_Text(d, &r, nullptr), 0);
  DVIFind_Struct l = {};
  l.pattern = "nolabel";
  EXPECT_EQ(DVI_Search_Label(d, &l, 1), 0);
  SrcInfo_Struct *s = Search_SourceInfo_Page(d, "none.tex", 3, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->page, -2);
  EXPECT_LE(fake::engine().continues, 3);
  EXPECT_GE(fake::engine().continues, 1);
  dvi = nullptr;
}

TEST_F(Dvi, SpecialTextByPosition) {
  denv::Writer w;
  w.bop();
  int32_t first = (int32_t)w.bytes.size();
  w.special("src:12 chap.tex");
  int32_t at = (int32_t)w.bytes.size();
  w.special(std::string(300, 'x'));
  w.eop();
  std::string path = denv::save("specials.dvi", w.finish());
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  char out[64];
  EXPECT_EQ(DVI_Special_Text(d, nullptr, first, out, sizeof out), 1);
  EXPECT_STREQ(out, "src:12 chap.tex");
  EXPECT_EQ(DVI_Special_Text(d, nullptr, at, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), std::string(63, 'x'));
  EXPECT_EQ(DVI_Special_Text(d, nullptr, first + 1, out, sizeof out), 0);
  EXPECT_EQ(DVI_Special_Text(d, nullptr, 1 << 30, out, sizeof out), 0);
}

}  // namespace
