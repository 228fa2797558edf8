// The catalogue from the organizer's settings and the word index, the tree
// built from its labels, and topic lookup with the panel's handlers, on a
// small documentation folder found through the search library.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "dc_test.h"

using namespace dc;

namespace {

const char *kPdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\nstartxref\n9\n%%EOF\n";

// The tree as indented lines: two blanks per level, "*" for bold items.
std::string tree() {
  const DocariumHeadless &h = Docarium_Headless();
  std::string out;
  std::function<void(DocTreeItem, int)> walk = [&](DocTreeItem item, int depth) {
    for (DocTreeItem c = Docarium_Shell->tree_first_child(item); c;
         c = Docarium_Shell->tree_next_sibling(c)) {
      out += std::string((size_t)depth * 2, ' ') + Docarium_Shell->tree_text(c) +
             (h.nodes[(size_t)c - 1].bold ? "*" : "") + "\n";
      walk(c, depth + 1);
    }
  };
  if (DocTreeItem root = Docarium_Shell->tree_root()) walk(root, 0);
  return out;
}

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    std::filesystem::remove_all(docs());
    std::filesystem::remove(user_dir() + "/docarium.ini");
    use_settings();
  }
  void TearDown() override { reset(); }
};

// Rows with labels only: the tree rules do not look at files.
void rows(const std::vector<std::string> &labels) {
  for (const std::string &l : labels) Add_Document_to_Index(l.c_str(), "f.pdf", "/f.pdf", "ENG");
}

TEST_F(Catalogue, TreeLabelRules) {
  // clang-format off
  struct Case {
    std::vector<std::string> labels;
    const char *tree;
  } cases[] = {
      // a level is shared whatever the rows between: each node is unique
      {{"A>x", "B>y", "A>z"}, "A\n  x\n  z\nB\n  y\n"},
      {{"A>B>x", "C>y", "a>b>z", "A>D>w"}, "A\n  B\n    x\n    z\n  D\n    w\nC\n  y\n"},
      {{"A>B>x", "A>B>y", "A>C>D>x"}, "A\n  B\n    x\n    y\n  C\n    D\n      x\n"},
      // from the third level on, every child is searched
      {{"A>B>C>x", "A>B>D>y", "A>B>C>z"}, "A\n  B\n    C\n      x\n      z\n    D\n      y\n"},
      // a document's item takes the next label's rest below it
      {{"doc", "doc>part"}, "doc\n  part\n"},
      {{"latex>base>guide.pdf", "LATEX>Base>usrguide.pdf"},
       "latex\n  base\n    guide.pdf\n    usrguide.pdf\n"},
  };
  // clang-format on
  for (const Case &c : cases) {
    reset();
    rows(c.labels);
    EXPECT_EQ(0, Fill_Tree(0));
    EXPECT_EQ(c.tree, tree()) << c.labels[0];
    for (int32_t i = 0; i < Documents; i++) EXPECT_NE(InvalidItem, Doc[i].TreeItem);
  }
}

TEST_F(Catalogue, RowsFromSettingsAndIndex) {
  put(docs() + "/latex/guide/guide.pdf", kPdf);
  put(docs() + "/latex/guide/guide.ddf", "[Keywords]\nguide=page=3\n");
  put(docs() + "/other.pdf", kPdf);
  put(docs() + "/plain.pdf", kPdf);
  put(user_dir() + "/TEXMF.INI", read_file(user_dir() + "/TEXMF.INI") +
                                     "[Docarium.Search]\n*Other=No\nPlain=p\n");
  put(docs() + "/command.Index", wx_index({"latex/guide/guide.pdf", "x/y.pdf"}, {{"w", "x"}}));
  docarium_ini("[Setup]\nTrace=1\nRoot=%s/doc%%\n[DOC]\nGuides>Guide=latex/guide/guide.pdf\n"
               "*Other=other.pdf\nPlain=plain.pdf\nMissing=absent.pdf\nEmpty=\n"
               "guides>guide=other.pdf\n");
  KRVReset();
  ASSERT_EQ(1, Docarium_Init());
  EXPECT_STREQ("/doc%", Root);  // "%s" is the Root before: empty
  EXPECT_EQ(1, Trace);
  EXPECT_EQ(docs() + "/command.Index", WXFileName);
  Collect_Documents();
  ASSERT_EQ(5, Documents);
  EXPECT_STREQ("Guides>Guide", Doc[0].Label);
  EXPECT_EQ(docs() + "/latex/guide/guide.pdf", Doc[0].fileName);
  EXPECT_EQ(docs() + "/latex/guide/guide.ddf", Doc[0].KeyFile ? Doc[0].KeyFile : "");
  EXPECT_EQ(1, Doc[0].SearchFlag);  // no Docarium.Search key: "Y"
  EXPECT_EQ(nullptr, Doc[1].KeyFile);
  EXPECT_EQ(-1, Doc[1].ParentRow);
  EXPECT_STREQ("ENG", Doc[2].Language);
  EXPECT_TRUE(said("absent.pdf"));  // posted alone with Trace set
  EXPECT_TRUE(said("Attach document: "));
  // word index rows: names as labels, no keyword files
  EXPECT_STREQ("latex>guide>guide.pdf", Doc[3].Label);
  EXPECT_STREQ("x/y.pdf", Doc[4].fileName);
  EXPECT_EQ(-1, Doc[4].ParentRow);
  ASSERT_NE(nullptr, Find_Keyword("guide"));
  EXPECT_EQ(0, Find_Keyword("guide")->Targets->Document);
}

TEST_F(Catalogue, SearchFlagsAndParents) {
  put(docs() + "/a.pdf", kPdf);
  put(docs() + "/a.ddf", "[Keywords]\nk=1\n");
  put(docs() + "/b.pdf", kPdf);
  // a first key longer than a small probe holds
  put(docs() + "/b.ddf", "[Keywords]\nbiblatex-socialscienceshuberlin-style=x\nk=2\n");
  put(user_dir() + "/TEXMF.INI", read_file(user_dir() + "/TEXMF.INI") +
                                     "[Docarium.Search]\nA=No\n*B=yes\n");
  KRVReset();
  EXPECT_EQ(0, Add_Document_to_Index("A", "a.pdf", (docs() + "/a.pdf").c_str(), "ENG"));
  EXPECT_EQ(1, Add_Document_to_Index("*B", "b.pdf", (docs() + "/b.pdf").c_str(), "ENG"));
  EXPECT_EQ(0, Add_Document_to_Index("a", "b.pdf", "/b.pdf", "eng"));  // same label and language
  EXPECT_EQ(0, Add_Document_to_Index("a", "b.pdf", "/b.pdf", "GER"));  // another language
  ASSERT_EQ(3, Documents);
  EXPECT_EQ(0, Doc[2].ParentRow);
  EXPECT_EQ(nullptr, Doc[2].KeyFile);
  EXPECT_EQ(0, Doc[0].SearchFlag);
  EXPECT_EQ(2, Doc[1].SearchFlag);  // a leading '*'
  EXPECT_NE(nullptr, Doc[1].KeyFile);
  EXPECT_EQ(2u, [] {
    size_t n = 0;
    for (TargetNode *t = Find_Keyword("k")->Targets; t; t = t->Next) n++;
    return n;
  }());
}

TEST_F(Catalogue, FullTableRefuses) {
  std::vector<std::string> files;
  for (int k = 1; k <= 4050; k++) files.push_back("d" + std::to_string(k) + "/f.pdf");
  put(docs() + "/command.Index", wx_index(files, {{"w", "x"}}));
  std::string ini = "[DOC]\n";
  for (int k = 1; k <= 950; k++) {
    put(docs() + "/s" + std::to_string(k) + ".pdf", "");
    ini += "L" + std::to_string(k) + "=s" + std::to_string(k) + ".pdf\n";
  }
  docarium_ini(ini);
  use_settings(true);
  Docarium_Init();
  Collect_Documents();             // 5000 rows offered
  EXPECT_EQ(DOC_ROWS, Documents);  // 950 rows + 3146 index rows, then the table is full
  EXPECT_TRUE(said("ERROR: Too many documents when try to add: d3147>f.pdf"));
  EXPECT_STREQ("d3146>f.pdf", Doc[DOC_ROWS - 1].Label);
  EXPECT_EQ(-1, Add_Document_to_Index("new", "n.pdf", "/n.pdf", "ENG"));
}

TEST_F(Catalogue, NoSettingsNoIndex) {
  Docarium_Init();
  EXPECT_STREQ("Docarium.INI", PrivateINIFile);
  EXPECT_TRUE(said("Document Word Index File: NOT FOUND"));
  EXPECT_STREQ("", Root);
  Collect_Documents();
  EXPECT_EQ(0, Documents);
}

/* --- Topics --- */

class Topics : public Catalogue {
 protected:
  WordList words;
  void SetUp() override {
    Catalogue::SetUp();
    put(docs() + "/one.pdf", kPdf);
    put(docs() + "/one.ddf", "[Keywords]\n\\section=sec1#sec2\nsingle=only\n#2eTVX.Help=first\n");
    put(docs() + "/two.pdf", kPdf);
    put(docs() + "/two.ddf", "[Keywords]\n.tvx.help=second\n");
    put(docs() + "/command.Index",
        wx_index({"idx/a.pdf", "idx/b.pdf"}, {{"\\section", pairs({{1, 4}, {2, 7}})},
                                              {"section", pairs({{2, 9}})},
                                              {"single", pairs({{1, 1}})}}));
    docarium_ini("[DOC]\nOne=one.pdf\nTwo=two.pdf\n[Extensions]\npdf=viewer #\n");
    KRVReset();
    Docarium_Init();
    WordList_Init(&words, 12);
    WordList_Fill_WordIndex(&words);
    Docarium_Words = &words;
    Collect_Documents();
    Fill_Tree(0);
  }
  void TearDown() override {
    Docarium_Words = nullptr;
    Catalogue::TearDown();
  }
  std::vector<std::string> locations() { return Docarium_Headless().locations; }
};

TEST_F(Topics, KeywordLocationsThenIndexLocations) {
  std::string one = docs() + "/one.pdf";
  Show_Topic("\\SECTION", 0);
  EXPECT_EQ((std::vector<std::string>{one + "#sec2", one + "#sec1"}), locations());  // no index hit: case
  Show_Topic("\\section", 0);
  EXPECT_EQ((std::vector<std::string>{one + "#sec2", one + "#sec1", "idx/a.pdf#page=4 ",
                                      "idx/b.pdf#page=7 "}),
            locations());
  EXPECT_EQ(0, Docarium_Headless().location_selection);
  EXPECT_TRUE(Docarium_Headless().started.empty());
  Show_Topic("single", 1);  // one target: opened at once
  EXPECT_EQ((std::vector<std::string>{one + "#only", "idx/a.pdf#page=1 "}), locations());
  ASSERT_EQ(1u, Docarium_Headless().started.size());
  EXPECT_EQ((std::vector<std::string>{"viewer", "only"}), Docarium_Headless().started[0]);
  Show_Topic("nothing", 1);
  EXPECT_TRUE(locations().empty());
}

// Typed letters that no word begins with: the word selected for the
// letters before is dropped and the text itself is the topic (a keyword
// such as a package's name); a topic with no location says that nothing
// about it is installed, and the next one found takes that back.
TEST_F(Topics, TypedTextNoWordBeginsWith) {
  DocariumHeadless &h = Docarium_Headless();
  h.entry = "sin";
  OnSearch();
  EXPECT_EQ("single", WordList_GetString(&words, h.word_selection));
  EXPECT_EQ("", h.status);
  h.entry = "singlet";
  OnSearch();
  EXPECT_EQ(-1, h.word_selection);
  EXPECT_TRUE(locations().empty());
  EXPECT_EQ("No documentation of 'singlet' is installed.", h.status);
  h.entry = ".tvx.help";  // no word, a keyword
  OnSearch();
  EXPECT_EQ(-1, h.word_selection);
  EXPECT_EQ((std::vector<std::string>{docs() + "/two.pdf#second", docs() + "/one.pdf#first"}),
            locations());
  EXPECT_EQ("", h.status);
}

TEST_F(Topics, CommandsAndHandlers) {
  DocariumHeadless &h = Docarium_Headless();
  h.locations = {"untouched"};
  EXPECT_EQ(1, Open_Target(".TVX.Help", 1));  // the first-loaded target
  ASSERT_EQ(1u, h.started.size());
  EXPECT_EQ((std::vector<std::string>{"viewer", "first"}), h.started[0]);
  EXPECT_EQ((std::vector<std::string>{"untouched"}), h.locations);
  EXPECT_EQ("", h.entry);
  // "?#name", "?name" and "name" are one topic
  for (const char *command : {"?#section", "?section", "section"}) {
    Open_Target(command, 1);
    EXPECT_EQ("section", h.entry) << command;
    EXPECT_EQ("section", WordList_GetString(&words, h.word_selection)) << command;
    EXPECT_STREQ("section", csbuf);
    EXPECT_EQ(std::vector<std::string>{"idx/b.pdf#page=9 "}, locations()) << command;
  }
  Open_Target(".unknown", 1);  // no such keyword: a topic
  EXPECT_EQ(".unknown", h.entry);
  EXPECT_TRUE(locations().empty());
  EXPECT_EQ(1, Open_Target("", 1));
  // Typing follows every keystroke by prefix.
  h.entry = "\\sec";
  OnSearch();
  EXPECT_EQ("\\section", WordList_GetString(&words, h.word_selection));
  EXPECT_EQ(4u, locations().size());
  // Selecting a location marks its document in the tree; a new topic unmarks it.
  h.location_selection = 0;
  OnTargetChanged();
  EXPECT_TRUE(h.goto_enabled);
  EXPECT_EQ("One*\nTwo\nidx\n  a.pdf\n  b.pdf\n", tree());
  h.location_selection = 3;
  OnTargetChanged();  // "idx/b.pdf" is the index row's path
  EXPECT_EQ("One\nTwo\nidx\n  a.pdf\n  b.pdf*\n", tree());
  // A new topic selects its first location and Go To opens it.
  Show_Topic("nothing", 0);
  EXPECT_EQ("One\nTwo\nidx\n  a.pdf\n  b.pdf\n", tree());
  EXPECT_EQ(-1, h.location_selection);
  EXPECT_FALSE(h.goto_enabled);
  for (const char *topic : {"section", "single"}) {  // index words only; a keyword
    Show_Topic(topic, 0);
    EXPECT_EQ(0, h.location_selection) << topic;
    EXPECT_TRUE(h.goto_enabled) << topic;
  }
  h.location_selection = -1;
  OnGotoTarget();
  OnTargetActivate();
  h.word_selection = -1;
  OnIndexChanged();
  size_t started = h.started.size();
  h.location_selection = 0;
  OnGotoTarget();
  EXPECT_EQ(started + 1, h.started.size());
  OnTreeActivate(InvalidItem);
  OnTreeActivate(Doc[1].TreeItem);
  EXPECT_EQ(started + 2, h.started.size());
  EXPECT_EQ(0, Open_Document_Item(Docarium_Shell->tree_root(), nullptr));  // a level node
}

}  // namespace
