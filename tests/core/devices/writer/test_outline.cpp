// The outline store in both filling modes, and the hypertext of written
// documents: named destinations, link annotations, PDF outlines read back
// by qpdf and mutool, and the HTML index's outline checked by xmllint.
#include <gtest/gtest.h>

#include "content_env.h"
#include "pdfw_hyper.h"
#include "pdfw_seams.h"
#include "restrict.h"

namespace {

using wenv::count;
using wenv::has;

// The tree as text: title, children in brackets, siblings after blanks.
std::string tree(const Outline_Struct *first) {
  // A null list gives an empty string. Titles are appended by their stored length, so bytes after
  // a NUL are kept. The recursion makes the brackets: A with children B and C, followed by D,
  // reads "A[B C] D".
  std::string s;
  for (const Outline_Struct *p = first; p; p = p->next) {
    if (!s.empty()) s += " ";
    s.append((const char *)p->title, p->length);
    if (p->child) s += "[" + tree(p->child) + "]";
  }
  return s;
}

struct Item {
  int n;
  const char *title;
};

TEST(WriterOutline, LevelAndChildCountModes) {
  // clang-format off
  struct Row {
    // Goes to Add_Outline as its last argument: 0 takes an item's n as its level, 1 as the number
    // of children it claims from the items after it.
    int mode;
    // In mode 0 a skipped level is filled with an "(unnamed)" entry: D at level 3 right after A at
    // level 0 hangs below two of them, while two items that both start at level 2 get none and
    // stand at the top. In mode 1, A with 2 takes B and C, so D becomes A's sibling; a count of -1
    // takes one child just as 1 does.
    std::vector<Item> items;
    const char *tree;
  } rows[] = {
      {0, {{1, "X"}, {2, "Y"}, {0, "Z"}}, "(unnamed)[X[Y]] Z"},
      {0, {{0, "A"}, {3, "D"}}, "A[(unnamed)[(unnamed)[D]]]"},
      {0, {{0, "A"}, {1, "B"}, {1, "C"}, {0, "D"}, {1, "E"}}, "A[B C] D[E]"},
      {0, {{2, "deep"}, {2, "deeper"}}, "deep deeper"},
      {1, {{2, "A"}, {0, "B"}, {0, "C"}, {0, "D"}}, "A[B C] D"},
      {1, {{1, "A"}, {-1, "B"}, {0, "C"}, {0, "D"}}, "A[B[C]] D"},
      {1, {{0, "A"}, {0, "B"}}, "A B"},
  };
  // clang-format on
  for (const Row &r : rows) {
    // The store is global, so the entries of the row before would otherwise join this tree.
    Reset_Outline();
    for (const Item &i : r.items)
      EXPECT_EQ(Add_Outline(i.n, (const uint8_t *)i.title, (uint32_t)strlen(i.title), "d", r.mode), 1);
    EXPECT_EQ(tree(Outline_Root), r.tree);
  }
  // Levels outside 0 to 31, and child counts that would pass level 31.
  Reset_Outline();
  EXPECT_EQ(Add_Outline(32, (const uint8_t *)"x", 1, "d", 0), 0);
  EXPECT_EQ(Add_Outline(-1, (const uint8_t *)"x", 1, "d", 0), 0);
  // A refused entry leaves no trace, not even a placeholder.
  EXPECT_EQ(Outline_Root, nullptr);
  // Each entry claims one child, so each lands a level below the one before. Levels 0 to 30 give
  // 31 entries; one at level 31 would need a child at level 32, and that refusal ends the loop.
  int added = 0;
  while (Add_Outline(1, (const uint8_t *)"n", 1, "d", 1)) added++;
  EXPECT_EQ(added, 31);
  // Titles keep their bytes and two NUL bytes after them.
  Reset_Outline();
  // The length is given outright, since strlen would stop at the inner NUL and say 1.
  ASSERT_EQ(Add_Outline(0, (const uint8_t *)"a\0b", 3, "d", 0), 1);
  EXPECT_EQ(memcmp(Outline_Root->title, "a\0b\0\0", 5), 0);
  Reset_Outline();
  EXPECT_EQ(Outline_Root, nullptr);
}

// Turns "page2" into page index 2 and gives -1 for a name such as "nowhere". The range is not
// checked: "page9" gives 9, although the documents here have pages 0 to 2 only.
int Labels(const char *label, int) {
  if (strncmp(label, "page", 4) == 0) return atoi(label + 4);
  return -1;
}

// Tests fill the outline with add and then call document, which writes it out with the pages. The
// outline and the seams are global and outlive a test, so they are put back both before and after
// each one.
class WriterHyper : public wenv::ContentPage {
 protected:
  void SetUp() override {
    ContentPage::SetUp();
    WriterSeams_Struct s{};
    s.HyperLabel_Page = Labels;
    PDFWrite_SetSeams(&s);
    Reset_Outline();
  }
  void TearDown() override {
    PDFWrite_SetSeams(nullptr);
    Reset_Outline();
    ContentPage::TearDown();
  }
  void add(int level, const std::string &title, const char *dest) {
    // Mode 0, so level is a depth. The size comes from the string, which keeps the zero bytes of
    // UTF-16 titles.
    ASSERT_EQ(Add_Outline(level, (const uint8_t *)title.data(), (uint32_t)title.size(), dest, 0), 1);
  }
  // A document of three pages; page 1 holds destinations and links.
  void document(const std::string &name) {
    // The extension of the name is all that differs between the PDF and the HTML tests. The path
    // is a local string because StartDoc is handed a writable pointer.
    std::string path = dir + "/" + name;
    PDF.first_page = 0;
    PDF.last_page = 2;
    // A failed ASSERT leaves only this method, hence the ASSERT_NO_FATAL_FAILURE around calls
    // whose test must stop too.
    ASSERT_EQ(PDFWrite_StartDoc(&path[0], 3), 1);
    for (int page = 0; page < 3; page++) {
      ASSERT_EQ(PDFWrite_BeginPage(page, 1.0f, nullptr), 1);
      if (page == 1) {
        PDFWrite_RegisterDestination("sec:one", 1, 9000);
        PDFWrite_RegisterDestination("sec:one", 1, 2000);  // the last one counts
        // The blank and the parentheses cannot stand plainly in a PDF name and have to be escaped.
        PDFWrite_RegisterDestination("a b(c)", 1, 5000);
        // The first three targets start with "#" and point into the document: a registered
        // destination, a label that Labels resolves, and a name that neither knows.
        PDFWrite_HyperLink(1000, -3000, 5000, -2500, "#sec:one", "/Border [0 0 1]");
        PDFWrite_HyperLink(1000, -4000, 5000, -3500, "#page2", nullptr);
        PDFWrite_HyperLink(1000, -5000, 5000, -4500, "#nowhere", nullptr);
        PDFWrite_HyperLink(1000, -6000, 5000, -5500, "http://x.org/(a)\\b\r\n", nullptr);
        PDFWrite_HyperLink(1000, -7000, 5000, -6500, ("http://x.org/" + std::string(10240, 'q')).c_str(), nullptr);
        // Targets of schemes a reader would run make no link, however spelt.
        for (const char *active : {"javascript:app.alert(1)", " JavaScript:app.alert(1)", "java\tscript:app.alert(1)",
                                   "file:javascript:app.alert(1)", "vbscript:msgbox(1)", "data:text/html,x"})
          PDFWrite_HyperLink(1000, -8000, 5000, -7500, active, nullptr);
      }
      ASSERT_EQ(PDFWrite_EndPage(), 1);
    }
    ASSERT_EQ(PDFWrite_EndDoc(), 1);
  }
};

TEST_F(WriterHyper, PDFOutlinesDestinationsAndLinks) {
  REQUIRE_TOOL("qpdf");
  add(0, "Chapter <1>", "sec:one");
  add(1, "Named with blanks", "a b(c)");
  add(1, "Lost", "nowhere");  // not resolved: never numbered
  add(1, "By label", "page2");
  add(0, "Last & final", "page0");
  // Labels does answer here, but with page 9, which the document does not have.
  add(0, "Also lost", "page9");
  std::string title = "\xFE\xFF";
  // A byte order mark and 550 two-byte characters make 1102 bytes.
  for (int i = 0; i < 550; i++) title += std::string("\x04\x11", 2);  // past the 512-byte buffer
  add(0, title, "page1");
  ASSERT_NO_FATAL_FAILURE(document("hyper.pdf"));
  std::string path = dir + "/hyper.pdf";
  CommandResult check = run_command("qpdf --check " + shell_quote(path));
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_TRUE(wenv::posted("WARNING: There is no bookmark destination: nowhere"));
  EXPECT_TRUE(wenv::posted("Found unresolved destination: nowhere"));
  std::string pdf = read_file(path);
  // The leading blank matters: without it, a reference such as "10 0 R" would match as well.
  EXPECT_FALSE(has(pdf, " 0 0 R")) << "a reference to object 0";
  EXPECT_TRUE(has(pdf, "/Dest /a#20b#28c#29"));
  EXPECT_TRUE(has(pdf, "/Border [0 0 1]"));
  REQUIRE_TOOL("mutool");
  CommandResult outline = run_command("mutool show " + shell_quote(path) + " outline");
  EXPECT_EQ(outline.status, 0) << outline.out;
  for (const char *t : {"Chapter <1>", "Named with blanks", "By label", "Last & final"})
    EXPECT_TRUE(has(outline.out, t)) << t << outline.out;
  EXPECT_FALSE(has(outline.out, "Lost"));
  // Needs its own check, as the lower-case "lost" is not found by the search for "Lost".
  EXPECT_FALSE(has(outline.out, "Also lost"));
  CommandResult dests = run_command("mutool show " + shell_quote(path) + " trailer/Root/Dests");
  EXPECT_TRUE(has(dests.out, "/sec:one")) << dests.out;
  // The earlier registration at 9000 would have given 144 instead.
  EXPECT_TRUE(has(dests.out, "/XYZ 0 648")) << dests.out;  // 792 - 0.072 * 2000
  EXPECT_FALSE(has(dests.out, "nowhere"));
  // Outline order and counts as qpdf reads them.
  CommandResult json = run_command("qpdf --json --json-key=outlines " + shell_quote(path));
  EXPECT_EQ(json.status, 0) << json.out;
  // Seven entries were added, and the two without a target are left out.
  EXPECT_EQ(count(json.out, "\"title\""), 5) << json.out;
  EXPECT_LT(json.out.find("Named with blanks"), json.out.find("By label"));
  // The link annotations of page 2, the long target's too.
  CommandResult annots = run_command("mutool show " + shell_quote(path) + " trailer/Root/Pages/Kids/2/Annots");
  // Five links were accepted, "#nowhere" among them; the six refused targets add no annotation.
  EXPECT_EQ(count(annots.out, " 0 R"), 5) << annots.out;
  // Kids and Annots count from 1 here. The URI link was made fourth of five yet is found second,
  // so the annotations are listed last made first.
  CommandResult uri = run_command("mutool show " + shell_quote(path) + " trailer/Root/Pages/Kids/2/Annots/2/A/URI");
  EXPECT_TRUE(has(uri.out, "http://x.org/\\(a\\)\\\\b\\r\\n")) << uri.out;
  for (const char *active : {"app.alert", "msgbox", "data:"})
    EXPECT_FALSE(has(pdf, active)) << "an active link target reached the PDF: " << active;
  EXPECT_TRUE(wenv::posted("WARNING: link target refused: javascript:app.alert(1)"));
}

TEST_F(WriterHyper, AnOutlineWithNothingResolvedIsEmpty) {
  REQUIRE_TOOL("qpdf");
  add(0, "Nowhere", "nowhere");
  ASSERT_NO_FATAL_FAILURE(document("empty.pdf"));
  std::string pdf = read_file(dir + "/empty.pdf");
  // The dictionary closes right after the count, so it holds no /First or /Last pointing at
  // entries that were never written.
  EXPECT_TRUE(has(pdf, "/Type /Outlines\n/Count 0\n>>"));
  CommandResult check = run_command("qpdf --check " + shell_quote(dir + "/empty.pdf"));
  EXPECT_EQ(check.status, 0) << check.out;
}

TEST_F(WriterHyper, HTMLIndexOutline) {
  REQUIRE_TOOL("xmllint");
  add(0, "Intro <&> \"quoted\"", "sec:one");
  add(1, "By label", "page2");
  add(1, "Lost", "nowhere");
  // The length is explicit because of the zero byte. After the byte order mark come U+003C, the
  // "<" sign, and U+0410.
  add(0, std::string("\xFE\xFF\x00<\x04\x10", 6), "page0");
  ASSERT_NO_FATAL_FAILURE(document("we<ird&.html"));
  std::string toc = read_file(dir + "/we<ird&_toc.html");
  // xmllint complains on stderr, so that is merged in, and empty output means it found nothing to
  // report.
  CommandResult lint = run_command("xmllint --html --noout " + shell_quote(dir + "/we<ird&_toc.html") + " 2>&1");
  EXPECT_EQ(lint.out, "") << toc;
  EXPECT_TRUE(has(toc, "Intro &lt;&amp;&gt; &quot;quoted&quot;</a>")) << toc;
  // "sec:one" was registered on page index 1, hence _p1. The file name needs escaping inside the
  // href just as the title does.
  EXPECT_TRUE(has(toc, "<a href=\"we&lt;ird&amp;_p1.svg\" target=\"daz2ara-main\">Intro")) << toc;
  EXPECT_TRUE(has(toc, "<a href=\"we&lt;ird&amp;_p2.svg\" target=\"daz2ara-main\">By label")) << toc;
  EXPECT_TRUE(has(toc, "&#x3c;&#x410;</a>")) << toc;
  EXPECT_FALSE(has(toc, "Lost"));
  EXPECT_EQ(count(toc, "<ul>"), count(toc, "</ul>"));
}

// A document's own information reaches the Info dictionary as strings,
// whatever its bytes; keys beyond the four are refused, and a cleared
// store leaves the next document with the writer's own entry alone.
TEST_F(WriterHyper, DocumentInformationStaysText) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdfinfo");
  // Holds an unpaired parenthesis, a backslash and text that would end the dictionary or add a key
  // if it were written unescaped.
  const std::string hostile = "Paren ) back \\ shut >> /Subject (x) <</A 1>> \r\n";
  // clang-format off
  struct {
    const char *key;
    std::string value;
    // The expected return value of PDFWrite_SetDocInfo: 1 for a stored key, 0 for a refused one.
    int taken;
  } rows[] = {{"Title", hostile, 1},
              {"Author", std::string("\xFE\xFF\x00\xC4\x00n", 6), 1},
              {"Keywords", "one, two", 1},
              {"Producer", "Other", 0},
              {"Subject", "Kept", 1}};
  // clang-format on
  for (const auto &r : rows)
    EXPECT_EQ(PDFWrite_SetDocInfo(r.key, (const uint8_t *)r.value.data(), (uint32_t)r.value.size()), r.taken)
        << r.key;
  ASSERT_NO_FATAL_FAILURE(document("info.pdf"));
  std::string path = dir + "/info.pdf";
  CommandResult check = run_command("qpdf --check " + shell_quote(path));
  EXPECT_EQ(check.status, 0) << check.out;
  CommandResult info = run_command("pdfinfo " + shell_quote(path));
  EXPECT_TRUE(has(info.out, "Title:           Paren ) back \\ shut >> /Subject (x) <</A 1>>")) << info.out;
  // The UTF-16 bytes 00 C4 come back from pdfinfo as the UTF-8 pair C3 84.
  EXPECT_TRUE(has(info.out, "Author:          \xC3\x84n\n")) << info.out;
  EXPECT_TRUE(has(info.out, "Subject:         Kept\n")) << info.out;
  EXPECT_TRUE(has(info.out, "Keywords:        one, two\n")) << info.out;
  EXPECT_TRUE(has(info.out, "Producer:        Tilvex\n")) << info.out;
  PDFWrite_ClearDocInfo();
  ASSERT_NO_FATAL_FAILURE(document("plain.pdf"));
  info = run_command("pdfinfo " + shell_quote(dir + "/plain.pdf"));
  EXPECT_FALSE(has(info.out, "Title:")) << info.out;
  EXPECT_TRUE(has(info.out, "Producer:        Tilvex\n")) << info.out;
  // An export that runs restricted (as a document's pages do) still
  // hands its information over: globaldict refuses stores there.
  ASSERT_EQ(PDFWrite_SetDocInfo("Title", (const uint8_t *)"Inside", 6), 1);
  PS_EnterRestricted();
  // Called without ASSERT_NO_FATAL_FAILURE, so that the restricted state is left again even when
  // the document fails.
  document("restricted.pdf");
  PS_LeaveRestricted();
  info = run_command("pdfinfo " + shell_quote(dir + "/restricted.pdf"));
  EXPECT_TRUE(has(info.out, "Title:           Inside\n")) << info.out;
  // The information outlives the document, so it is cleared here for the tests that follow.
  PDFWrite_ClearDocInfo();
}

// A link's extra keys from a document: only the look of the link, written
// again by the writer; actions, scripts, strings, references and raw
// syntax never pass.
TEST(WriterLinkKeys, OnlyTheLookOfALinkPasses) {
  // clang-format off
  const struct {
    // An unwanted key is skipped with its value and reading goes on: /A with a dictionary still
    // lets /C through. Loose syntax ends the reading but keeps what came before, so "/A 12 0 R"
    // loses the /C after it. Of a repeated key the first counts, and values of the wrong form or
    // range, such as a /C of two numbers, drop their key.
    const char *keys, *kept;
  } rows[] = {
      {"/Border[0 0 0]", "/Border [0 0 0]"},
      {"/Border [0 0 1 [3 2]] /C [1 0 0.25] /H /P /F 4", "/Border [0 0 1 [3 2]] /C [1 0 0.25] /H /P /F 4"},
      {"/BS << /W 2 /S /D /D [3] /Type /Border /A /X >>", "/BS <</W 2 /S /D /D [3] /Type /Border>>"},
      {"/A << /S /Launch /F (calc.exe) >> /C [0 1 0]", "/C [0 1 0]"},
      {"/AA << /O << /S /JavaScript /JS (app.alert\\(1\\)) >> >> /JS (x) /H /I", "/H /I"},
      {"/C [1 0 0] >> endobj 999 0 obj << /S /Launch >>", "/C [1 0 0]"},
      {"/Border [0 0 1] /A 12 0 R /C [1 0 0]", "/Border [0 0 1]"},
      {"/C [1 0 0] /C [0 0 1]", "/C [1 0 0]"},
      {"/Border [0 0 1e9] /H /Q /C [1 0] /F -1 /F 2.5", ""},
      {"/C#20 [1 0 0] /Border [(0) 0 0]", ""},
      {"% a comment\n/H /N", "/H /N"},
      {"[[[[[[[[[[ ]]]]]]]]]]", ""},
      {"/Border [0 0 1", ""},
      {"", ""},
  };
  // clang-format on
  for (const auto &r : rows) EXPECT_EQ(PDFW_LinkKeys(r.keys), r.kept) << r.keys;
}

}  // namespace
