// The word index reader, the arena, keyword files and the word list, on
// index files built from tables and small keyword files.
#include <gtest/gtest.h>

#include "dc_test.h"

using namespace dc;

namespace {

std::string index_path() { return home() + "/command.Index"; }

// A failed ASSERT here leaves only this helper, not the calling test, which then goes on with no
// index open.
void open_fixture(const std::vector<std::string> &files,
                  const std::map<std::string, std::string> &words) {
  write_file(index_path(), wx_index(files, words));
  ASSERT_EQ(1, open_index(index_path().c_str()));
}

// An unknown word (offset 0) and a word with empty postings both give an empty list, so a test
// that must tell them apart has to call find_word itself.
std::vector<std::string> refs(const char *word) {
  std::vector<std::string> out;
  uint32_t at = find_word(word);
  if (at) show_references(at, word, &out);
  return out;
}

// The organizer keeps its state in globals, so it is reset on both sides of each test; captured
// messages from one test would otherwise satisfy said() in the next.
class Index : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

TEST_F(Index, PostingsFormsGiveLocations) {
  std::string many;
  std::vector<int> run = {mark(1)};
  // "doc/a.pdf#page=" is 15 characters, pages 1 to 9 add 18 and each later page adds 3. Page 65
  // brings the text to 201, inside the range checked below, whereas all 80 pages would make 246.
  for (int p = 1; p <= 80; p++) run.push_back(p);
  open_fixture({"doc/a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"},
               {{"pair", pairs({{3, 10}, {3, 12}, {5, 1}})},
                {"run", runs({mark(2), 4, 5, mark(1), 9})},
                {"many", runs(run)},
                {"none", ""}});
  // clang-format off
  struct Case {
    // In "pair", neighbouring entries of one file share a location: {3, 10} and {3, 12} become one
    // text with two pages. In "run", file 2 precedes file 1, so locations follow the postings'
    // order and not the file numbers.
    const char *word;
    std::vector<std::string> want;
  } cases[] = {
      {"pair", {"c.pdf#page=10 12 ", "e.pdf#page=1 "}},
      {"run", {"b.pdf#page=4 5 ", "doc/a.pdf#page=9 "}},
      {"none", {}},
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(c.want, refs(c.word)) << c.word;
  std::vector<std::string> m = refs("many");
  ASSERT_EQ(1u, m.size());
  EXPECT_GE(m[0].size(), 200u);
  EXPECT_LT(m[0].size(), 205u);  // stops growing once 200 characters are reached
  std::vector<std::string> list = {"kept"};
  // The label is compared without regard to case, so "PAIR" accepts the record of "pair". The
  // result counts the locations added, not the length of the list.
  EXPECT_EQ(2, show_references(find_word("pair"), "PAIR", &list));
  EXPECT_EQ(3u, list.size());  // appended after what the list holds
}

TEST_F(Index, FindWordIsExactAndBounded) {
  // Word lengths run from 2 to 11, with no words of length 3 or 7 to 10, so the index also holds
  // empty blocks. "\\End" and "\\ite" have the length of "\\end" and are refused by comparison;
  // "a" and "{enumerate}x" fall outside the range of lengths.
  open_fixture({"a.pdf"}, {{"\\end", pairs({{1, 1}})},
                           {"\\item", pairs({{1, 2}})},
                           {"\\label", pairs({{1, 3}})},
                           {"{enumerate}", pairs({{1, 4}})},
                           {"ab", pairs({{1, 5}})}});
  EXPECT_NE(0u, find_word("\\end"));
  EXPECT_NE(0u, find_word("\\item"));
  EXPECT_NE(0u, find_word("\\label"));
  EXPECT_NE(0u, find_word("ab"));           // a block with one record
  EXPECT_NE(0u, find_word("{enumerate}"));  // the longest length
  EXPECT_EQ(0u, find_word("\\End"));        // letter case counts
  EXPECT_EQ(0u, find_word("a"));            // shorter than the shortest
  EXPECT_EQ(0u, find_word("{enumerate}x"));
  EXPECT_EQ(0u, find_word("\\ite"));
  EXPECT_EQ("a.pdf", GetFileName(1));
  EXPECT_EQ("", GetFileName(0));
  EXPECT_EQ("", GetFileName(2));
}

TEST_F(Index, MismatchedLabelListsNothing) {
  std::string s = wx_index({"a.pdf"}, {{"word", pairs({{1, 1}})}});
  // The word is stored twice, in the length block and in front of its postings. rfind takes the
  // second, so find_word still succeeds and only show_references can notice the difference.
  size_t at = s.rfind("word");
  s[at] = 'x';  // the postings record names another word
  write_file(index_path(), s);
  ASSERT_EQ(1, open_index(index_path().c_str()));
  std::vector<std::string> out;
  EXPECT_EQ(0, show_references(find_word("word"), "word", &out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(said("ERROR: Mismatched References label: xord"));
}

// Every cut of a real index, and bytes changed in its tables, end with a
// message or read only what the file holds.
TEST_F(Index, DamagedFilesEndWithAMessage) {
  // The header holds the shortest length 2 at byte 2 and the longest, 4, at byte 3. The big-endian
  // block offsets start at byte 4. The damaged bytes below rely on these positions.
  std::string good = wx_index({"a.pdf", "b/c.pdf"}, {{"\\x", pairs({{1, 1}, {2, 3}})},
                                                     {"word", runs({mark(2), 7})}});
  for (size_t cut = 0; cut < good.size(); cut++) {
    write_file(index_path(), good.substr(0, cut));
    lines().clear();
    // A cut file may still open, when its tables are whole and only postings are lost. Look-ups
    // then need only finish without reading outside the file; what they return is not checked.
    if (open_index(index_path().c_str())) {
      std::vector<std::string> out;
      for (const char *w : {"\\x", "word"})
        if (uint32_t at = find_word(w)) show_references(at, w, &out);
    } else {
      EXPECT_FALSE(lines().empty()) << "cut at " << cut;
    }
  }
  // clang-format off
  struct Case {
    size_t at;
    // At byte 2, 5 exceeds the longest length 4, and 0 is no valid length. At byte 4, 0x7f is the
    // high byte of the first block offset, which makes it at least 0x7f000000.
    char byte;
    const char *said;
  } cases[] = {
      {0, 'w', "Invalid signature"},
      {2, 5, "word lengths"},         // shortest above longest
      {2, 0, "word lengths"},
      {4, 0x7f, "block offsets"},     // beyond the file
  };
  // clang-format on
  for (const Case &c : cases) {
    std::string bad = good;
    bad[c.at] = c.byte;
    write_file(index_path(), bad);
    lines().clear();
    EXPECT_EQ(0, open_index(index_path().c_str())) << c.said;
    EXPECT_TRUE(said(c.said)) << c.said;
    // A refused index must leave no file behind, or later look-ups would read tables that failed
    // their checks.
    EXPECT_EQ(nullptr, WXFile);
  }
  EXPECT_EQ(0, open_index((home() + "/absent.Index").c_str()));
  EXPECT_TRUE(said("ERROR: Can't open Word Index file: "));
}

TEST_F(Index, OversizedTables) {
  std::vector<std::string> files;
  // One file above the limit is refused outright rather than shortened. Dropping the last name
  // gives exactly 4094, and the highest file number must then still resolve.
  for (int k = 1; k <= 4095; k++) files.push_back("f" + std::to_string(k) + ".pdf");
  write_file(index_path(), wx_index(files, {{"w", pairs({{4095, 1}})}}));
  EXPECT_EQ(0, open_index(index_path().c_str()));
  EXPECT_TRUE(said("more than 4094 files"));
  files.pop_back();
  write_file(index_path(), wx_index(files, {{"w", pairs({{4094, 1}})}}));
  ASSERT_EQ(1, open_index(index_path().c_str()));
  EXPECT_EQ(std::vector<std::string>{"f4094.pdf#page=1 "}, refs("w"));
  std::string long_name = std::string(400, 'n') + ".pdf";
  write_file(index_path(), wx_index({long_name}, {{"w", pairs({{1, 1}, {1, 2}})}}));
  ASSERT_EQ(1, open_index(index_path().c_str()));
  // Handled whole: the text is past 200 characters, so no pages follow.
  EXPECT_EQ(std::vector<std::string>{long_name + "#page="}, refs("w"));
}

TEST_F(Index, WordOrderIgnoresCaseAndOneMark) {
  // One leading mark is skipped before comparing: "end" is a prefix of "endfloat" and sorts first,
  // and "endfloat" precedes "enumerate}" because 'd' comes before 'u'.
  EXPECT_LT(xstricmp("\\end", "endfloat"), 0);
  EXPECT_LT(xstricmp("endfloat", "{enumerate}"), 0);
  EXPECT_EQ(0, xstricmp("\\Section", "section"));
  EXPECT_NE(0, xstricmp("\\\\b", "\\b"));  // only one mark is skipped
  const char *w[] = {"{enumerate}", "endfloat", "\\end"};
  // The array holds pointers, so word_sort receives the address of each pointer and not the string
  // itself.
  qsort(w, 3, sizeof w[0], word_sort);
  EXPECT_STREQ("\\end", w[0]);
  EXPECT_STREQ("{enumerate}", w[2]);
}

TEST_F(Index, ArenaChunks) {
  // A request is refused with null when its product is zero or above one chunk's 64000 bytes. In
  // 64 bits, 2^40 x 2^40 wraps to 0, so the product alone can't be trusted.
  EXPECT_EQ(nullptr, VMAlloc(0, 5));
  EXPECT_TRUE(said("PS ERROR: VM Range check in allocation 0 x 5 = 0"));
  EXPECT_EQ(nullptr, VMAlloc(1, 64001));
  EXPECT_EQ(nullptr, VMAlloc((size_t)1 << 40, (size_t)1 << 40));  // no wrap-around
  void *whole = VMAlloc(1, 64000);
  ASSERT_NE(nullptr, whole);
  EXPECT_EQ(1, VM_ChunkCount());
  // The 3 bytes occupy 8 once the next block is aligned, leaving 63992 in the second chunk. The
  // request for 63995 therefore opens a third, while the 500 bytes go back to the second at offset
  // 8.
  char *a = (char *)VMAlloc(3, 1);  // a new chunk
  EXPECT_EQ(2, VM_ChunkCount());
  ASSERT_NE(nullptr, VMAlloc(1, 63995));  // fits no chunk: a third one
  EXPECT_EQ(3, VM_ChunkCount());
  char *b = (char *)VMAlloc(1, 500);  // the second chunk still has room
  EXPECT_EQ(3, VM_ChunkCount());
  EXPECT_EQ(a + 8, b);  // aligned to 8 bytes
  EXPECT_EQ((uintptr_t)0, (uintptr_t)b % 8);
  // Padding counts only where a later block follows it: 3 becomes 8, but 500 and 63995 stay
  // unrounded.
  EXPECT_EQ(64000u + 8 + 500 + 63995, VM_Used());
  // 16384000 is 256 chunks of 64000 bytes, so the 300 rounds below are enough to run out; the loop
  // ends at the first null.
  EXPECT_EQ(16384000u, VM_Maximum());
  for (int i = 0; i < 300 && VMAlloc(1, 64000); i++) {
  }
  EXPECT_TRUE(said("PS ERROR: VM Memory allocation out VM chunk limit"));
  VMReset();
  EXPECT_EQ(0, VM_ChunkCount());
}

/* --- Keyword files --- */

std::vector<std::string> targets_of(const char *keyword) {
  // Each entry reads "document:target", in list order, which puts the target added last first.
  std::vector<std::string> out;
  if (KeywordNode *k = Find_Keyword(keyword))
    for (TargetNode *t = k->Targets; t; t = t->Next)
      out.push_back(std::to_string(t->Document) + ":" + t->Target);
  return out;
}

TEST_F(Index, KeywordEscapes) {
  // clang-format off
  struct Case {
    // '#' takes up to two hex digits, and "#4" at the end is accepted with one. Where no hex digit
    // follows, as in "abc#" or "ab#zzcd", the keyword ends at the '#'.
    const char *key, *want;
  } cases[] = {
      {"a#3Db", "a=b"}, {"abc#", "abc"}, {"ab#4", "ab\x04"}, {"ab#zzcd", "ab"},
      {"#41#62c", "Abc"}, {"#5c#7b", "\\{"}, {"plain", "plain"},
  };
  // clang-format on
  for (const Case &c : cases) {
    char out[KEYWORD_MAX + 1];
    EXPECT_EQ(1, Decode_Keyword(c.key, out));
    EXPECT_STREQ(c.want, out) << c.key;
  }
  char out[KEYWORD_MAX + 1];
  // 75 characters is the longest keyword accepted. A longer one returns 0 with a message, and an
  // escape behind the excess changes nothing.
  EXPECT_EQ(1, Decode_Keyword(std::string(75, 'k').c_str(), out));
  EXPECT_EQ(0, Decode_Keyword(std::string(76, 'k').c_str(), out));
  EXPECT_EQ(0, Decode_Keyword((std::string(200, 'k') + "#3D").c_str(), out));
  EXPECT_TRUE(said("ERROR: Too long keyword"));
}

TEST_F(Index, KeywordFilesMergeAndOrder) {
  std::string one = home() + "/one.ddf", two = home() + "/two.ddf";
  // In a value '#' separates targets, while in a key it starts an escape. An empty value takes the
  // keyword itself as target, and "t#" gives "t" and an empty target.
  write_file(one, "[Keywords]\nTopic=s1#s2\nempty=\ntrail=t#\n#2e#54VX.Help=help\n" +
                      std::string(200, 'k') + "=long\nafter=ok\n");
  write_file(two, "[Keywords]\ntopic=s3\n");
  // The second argument is the document number that each target carries. Targets go in front: s1,
  // then s2, then s3 from the second file, so "9:s3" comes out first.
  Load_DDF_Index(one.c_str(), 4);
  Load_DDF_Index(two.c_str(), 9);
  EXPECT_EQ((std::vector<std::string>{"9:s3", "4:s2", "4:s1"}), targets_of("TOPIC"));
  EXPECT_STREQ("Topic", Find_Keyword("topic")->Keyword);  // the first spelling stays
  EXPECT_EQ(std::vector<std::string>{"4:empty"}, targets_of("empty"));
  EXPECT_EQ((std::vector<std::string>{"4:", "4:t"}), targets_of("trail"));
  EXPECT_EQ(std::vector<std::string>{"4:help"}, targets_of(".TVX.Help"));
  EXPECT_EQ(std::vector<std::string>{"4:ok"}, targets_of("after"));  // past the long key
  EXPECT_TRUE(said("ERROR: Too long keyword"));
  // The list stays sorted without regard to case.
  std::string previous;
  for (KeywordNode *k = KeywordRoot.Next; k != &KeywordTerm; k = k->Next) {
    // Strictly less also rules out duplicates: "Topic" and "topic" must have merged into one node.
    // The walk stops at KeywordTerm, the closing node, and not at null.
    EXPECT_LT(strcasecmp(previous.c_str(), k->Keyword), 0);
    previous = k->Keyword;
  }
  // An empty decoded keyword lands on the head, where no lookup looks.
  Add_Index_Entry("", "lost", 1);
  EXPECT_NE(nullptr, KeywordRoot.Targets);
  EXPECT_EQ(nullptr, Find_Keyword(""));
}

/* --- Word list --- */

TEST_F(Index, WordListOrderAndSearch) {
  open_fixture({"a.pdf"}, {{"\\end", "x"},
                           {"endfloat", "x"},
                           {"{enumerate}", "x"},
                           {"\\section", "x"},
                           {"section", "x"},
                           {"Sectional", "x"},
                           {"\\@tempa", "x"},
                           {"\\Z", "x"}});
  // The counters are globals that filling adds to, so the checks compare with their values from
  // before. The three commands are "\\end", "\\section" and "\\Z"; "\\@tempa" is skipped, which
  // leaves 7 of the 8 words.
  int32_t tex = TeXcommandCount, env = LaTeXEnvironemntCount;
  WordList list;
  WordList_Init(&list, 14);
  ASSERT_EQ(1, WordList_Fill_WordIndex(&list));
  EXPECT_TRUE(said("WARNING: Skipped index word: \\@tempa"));
  EXPECT_TRUE(said("QListBox::Fill_WordIndex Time: "));
  EXPECT_EQ(7u, list.Words.size());
  EXPECT_EQ(tex + 3, TeXcommandCount);
  EXPECT_EQ(env + 1, LaTeXEnvironemntCount);
  EXPECT_EQ("\\end", WordList_GetString(&list, 0));
  EXPECT_EQ("endfloat", WordList_GetString(&list, 1));
  EXPECT_EQ("{enumerate}", WordList_GetString(&list, 2));
  EXPECT_EQ("", WordList_GetString(&list, -1));
  EXPECT_EQ("", WordList_GetString(&list, 7));
  auto at = [&](const char *text, int exact) {
    int32_t p = WordList_Search(&list, text, exact);
    return p < 0 ? std::string("-") : WordList_GetString(&list, p);
  };
  // "\\section" and "section" compare equal in the list's order, so either may come first and the
  // test must accept both.
  std::string first = at("sec", 0);
  EXPECT_TRUE(first == "\\section" || first == "section") << first;
  // A mark in the text searched for does count, so "\\sec" must not stop at "section" although the
  // two words sort as equals.
  EXPECT_EQ("\\section", at("\\sec", 0));
  EXPECT_EQ("section", at("section", 1));
  EXPECT_EQ("Sectional", at("Sectional", 1));
  EXPECT_EQ(at("SECTION", 0), at("SECTION", 1));  // case only: the first prefix match
  EXPECT_EQ("{enumerate}", at("{en", 0));
  EXPECT_EQ("-", at("zz", 0));
  EXPECT_EQ("-", at("\\endx", 0));
  WordList empty;
  WordList_Init(&empty, 0);
  // A height of 0 selects the default of 32.
  EXPECT_EQ(32, empty.ItemHeight);
  EXPECT_EQ(-1, WordList_Search(&empty, "a", 0));
  close_index();
  // Filling needs an open index and returns 0 without one.
  EXPECT_EQ(0, WordList_Fill_WordIndex(&empty));
}

}  // namespace

namespace {

TEST(Messages, GradedByTheirText) {
  // clang-format off
  struct Case {
    // The start of the text decides: "Launch ERROR" is graded by its first word and "WARNING: a
    // ERROR" stays a warning, while "Run" after "INFO: " has no effect.
    const char *text;
    int type;
  } cases[] = {
      {"Run: viewer", 2},          {"Openning document file: x", 2}, {"Launch ERROR", 2},
      {"WARNING: a ERROR", 3},     {"ERROR: Not accessible", 4},     {"Docarium_Init --- Start", 1},
      {"INFO: Run later", 1},
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(c.type, Docarium_MessageType(c.text)) << c.text;
  // Messages now go to the library's own store, where the two parts are joined behind "Docarium:
  // ".
  Docarium_InitMessages();
  message("ERROR: Not accessible the document: ", "x.pdf");
  // This test has no fixture to reset it, so the message function is removed here.
  SetMessageFunction(nullptr);
  const char *texts[4];
  ASSERT_GE(KRVGetMessages(texts, 4), 1);
  EXPECT_STREQ("Docarium: ERROR: Not accessible the document: x.pdf", texts[0]);
}

}  // namespace
