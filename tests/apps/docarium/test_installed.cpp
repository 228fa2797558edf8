// The organizer on Debian's installed TeX documentation: the generator's
// catalogue, keyword files and word index for the 50 packages of
// data/texdoc-50.tsv, topic lookup by package name against the recorded
// main documents, and texdoc's answers against the recorded ones.
#include <gtest/gtest.h>
#include <limits.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dc_test.h"
#include "run_command.h"

using namespace dc;

namespace {

// The paths recorded in the table are relative to this root: below_root() strips it from real
// paths, and TEXMF.INI names it as a documentation folder.
const char *kDocRoot = "/usr/share/texlive/texmf-dist/doc";
const char *kTlpdb = "/usr/share/texlive/texmf-dist/scripts/texdoc/Data.tlpdb.lua";

// One line of the table: the package, the path Show_Topic() must find first, the path texdoc must
// answer first, and "same" or "differs" for how those two compare. A "-" in a path column means no
// document.
struct Row {
  std::string package, ours, texdoc, verdict;
};

// Rows keep the order of the file, since the first test opens the document of rows[0].
// DOCARIUM_DATA must be set, because a std::string cannot be built from a null getenv() result. A
// file that cannot be opened gives an empty table, which the callers' check for 50 rows catches.
std::vector<Row> table() {
  std::vector<Row> rows;
  std::ifstream in(std::string(getenv("DOCARIUM_DATA")) + "/texdoc-50.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    Row r;
    // A line with too few tabs leaves the remaining fields empty instead of stopping the read; the
    // comparisons then report the row.
    std::getline(f, r.package, '\t');
    std::getline(f, r.ours, '\t');
    std::getline(f, r.texdoc, '\t');
    std::getline(f, r.verdict, '\t');
    rows.push_back(r);
  }
  return rows;
}

// A path relative to the real documentation root, "" outside it.
std::string below_root(const std::string &path) {
  char real[PATH_MAX], root[PATH_MAX];
  // Both sides are resolved, so a symbolic link on either does not spoil the comparison.
  // realpath() fails for a missing file, so a result other than "" also proves that the file
  // exists.
  if (!realpath(path.c_str(), real) || !realpath(kDocRoot, root)) return "";
  // The added slash keeps a sibling such as ".../doc-old/x.pdf" from passing as a file below
  // ".../doc", while ".../doc/latex/a/a.pdf" becomes "latex/a/a.pdf".
  std::string r = real, base = std::string(root) + "/";
  return r.compare(0, base.size(), base) == 0 ? r.substr(base.size()) : "";
}

TEST(Installed, TopicLookupFindsTheMainDocuments) {
  if (access(kTlpdb, R_OK) != 0 || access(kDocRoot, R_OK) != 0)
    GTEST_SKIP() << "texdoc's catalogue data or texmf-dist's doc folder is not installed";
  if (!have_tool("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
  std::vector<Row> rows = table();
  ASSERT_EQ(50u, rows.size());
  reset();
  std::string gen = home() + "/gen";
  std::filesystem::remove_all(gen);
  std::string names;
  // The names are joined as "a,b,c" and go to the shell unquoted, so the table may hold only names
  // without blanks or shell characters.
  for (const Row &r : rows) names += (names.empty() ? "" : ",") + r.package;
  CommandResult made = run_command("/usr/bin/python3 " TILVEX_SOURCE_DIR
                                   "/tools/mkdocindex/mkdocindex.py " +
                                   shell_quote(gen) +
                                   " --packages " + names + " --index-sample 6 --max-pages 8");
  ASSERT_EQ(0, made.status) << made.out;
  // Both settings files have to be on disk before KRVReset() and Docarium_Init(), which start the
  // organizer from them. The generated folder comes before the installed one in the search list.
  put(user_dir() + "/TEXMF.INI",
      "[common]\nTEXMF=" + home() + "/texmf\nTEXDIR=" + home() + "/texmf\n"
                                                                 "[KRV]\nTeX system documentation=" +
          gen + ";" + kDocRoot + "\n");
  put(user_dir() + "/docarium.ini", read_file(gen + "/Docarium.ini"));
  KRVReset();
  Docarium_Init();
  ASSERT_NE(nullptr, WXFile) << "no word index from the generator";
  Collect_Documents();
  Fill_Tree(0);
  for (const Row &r : rows) {
    // With 0 the topic is only looked up and its hits are left in locations; the call with 1
    // further down also starts the viewer.
    Show_Topic(r.package.c_str(), 0);
    const std::vector<std::string> &found = Docarium_Headless().locations;
    // Without a '#', find() gives npos and substr() keeps the whole location; with one,
    // "a.pdf#page=3" becomes "a.pdf".
    std::string first = found.empty() ? "" : found[0].substr(0, found[0].find('#'));
    EXPECT_EQ(r.ours, first.empty() ? "-" : below_root(first)) << r.package;
  }
  // Word index locations name installed documents and pages.
  WordList words;
  WordList_Init(&words, 12);
  ASSERT_EQ(1, WordList_Fill_WordIndex(&words));
  ASSERT_FALSE(words.Words.empty());
  int32_t at = WordList_Search(&words, "\\begin", 1);
  // The sampled pages need not contain "\begin". A negative search result falls back to entry 0,
  // which exists because the list was just checked not to be empty.
  std::string word = WordList_GetString(&words, at >= 0 ? at : 0);
  Show_Topic(word.c_str(), 0);
  ASSERT_FALSE(Docarium_Headless().locations.empty()) << word;
  for (const std::string &l : Docarium_Headless().locations) {
    size_t hash = l.find("#page=");
    ASSERT_NE(std::string::npos, hash) << l;
    // Word index locations are relative, unlike the catalogue's, so the root is put in front
    // before below_root() resolves them.
    EXPECT_NE("", below_root(std::string(kDocRoot) + "/" + l.substr(0, hash))) << l;
  }
  // Opening a catalogued location starts its viewer on the installed file.
  const Row &r = rows[0];
  Show_Topic(r.package.c_str(), 1);
  ASSERT_FALSE(Docarium_Headless().started.empty());
  // The last argument of the last vector started is the document's path, so the table's first row
  // needs a real document and not "-".
  EXPECT_EQ(r.ours, below_root(Docarium_Headless().started.back().back()));
  reset();
}

// The whole generated catalogue: packages named as texdoc names them (etex's
// manual lies in etex/base, lm's in Debian's /usr/share/texmf/doc), found
// by topic as `texdoc -l` finds them, and every node of the tree's first
// level unique, index files included.
TEST(Installed, WholeCatalogueNamesPackagesAsTexdoc) {
  if (access(kTlpdb, R_OK) != 0 || access(kDocRoot, R_OK) != 0)
    GTEST_SKIP() << "texdoc's catalogue data or texmf-dist's doc folder is not installed";
  // clang-format off
  struct Expect {
    const char *package, *path;
  } expect[] = {{"etex", "/usr/share/texlive/texmf-dist/doc/etex/base/etex_man.pdf"},
                {"lm", "/usr/share/texmf/doc/fonts/lm/lm-info.pdf"}};
  // clang-format on
  for (const Expect &e : expect)
    if (access(e.path, R_OK) != 0) GTEST_SKIP() << e.path << " is not installed";
  reset();
  std::string gen = home() + "/gen-all";
  std::filesystem::remove_all(gen);
  // The word index is not checked here, so a missing pdftotext only lowers the sample to 0 and
  // does not skip the test.
  int sample = have_tool("pdftotext") ? 6 : 0;
  // No --packages is passed, unlike in the first test, so the generator is not limited to the
  // table's packages.
  CommandResult made = run_command("/usr/bin/python3 " TILVEX_SOURCE_DIR
                                   "/tools/mkdocindex/mkdocindex.py " +
                                   shell_quote(gen) +
                                   " --index-sample " + std::to_string(sample) + " --max-pages 2");
  ASSERT_EQ(0, made.status) << made.out;
  std::string ini = read_file(gen + "/Docarium.ini");
  EXPECT_EQ(std::string::npos, ini.find(">base>")) << "a package named by its folder";
  put(user_dir() + "/TEXMF.INI",
      "[common]\nTEXMF=" + home() + "/texmf\nTEXDIR=" + home() + "/texmf\n"
                                                                 "[KRV]\nTeX system documentation=" +
          gen + ";" + kDocRoot + "//;/usr/share/texmf/doc//\n");
  put(user_dir() + "/docarium.ini", ini);
  KRVReset();
  Docarium_Init();
  Collect_Documents();
  Fill_Tree(0);
  std::vector<std::string> top;
  DocTreeItem root = Docarium_Shell->tree_root();
  ASSERT_NE(InvalidItem, root);
  for (DocTreeItem c = Docarium_Shell->tree_first_child(root); c; c = Docarium_Shell->tree_next_sibling(c)) {
    std::string t = Docarium_Shell->tree_text(c);
    // Names that differ only in case count as repeats. The cast is needed because tolower() is
    // undefined for negative char values, which bytes above 127 can be.
    for (char &ch : t) ch = (char)tolower((unsigned char)ch);
    top.push_back(t);
  }
  std::vector<std::string> unique = top;
  // std::unique() drops only adjacent repeats, hence the sort: {b, a, b} becomes {a, b, b} and
  // then {a, b}, and 2 against 3 shows the repeat.
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  EXPECT_EQ(unique.size(), top.size()) << "first-level nodes repeat";
  // An empty tree would pass the comparison above with 0 equal to 0.
  EXPECT_GT(top.size(), 3u);
  for (const Expect &e : expect) {
    Show_Topic(e.package, 0);
    const std::vector<std::string> &found = Docarium_Headless().locations;
    ASSERT_FALSE(found.empty()) << e.package;
    // Full real paths are compared here because lm's manual lies outside kDocRoot, where
    // below_root() would give "".
    char real[PATH_MAX], want[PATH_MAX];
    std::string first = found[0].substr(0, found[0].find('#'));
    ASSERT_NE(nullptr, realpath(first.c_str(), real)) << first;
    ASSERT_NE(nullptr, realpath(e.path, want));
    EXPECT_STREQ(want, real) << e.package;
    if (!have_tool("texdoc")) continue;  // the recorded answer stands for texdoc's
    CommandResult out = run_command("texdoc -l -M " + shell_quote(e.package) + " </dev/null", false);
    // The first line is texdoc's best answer. With -M its fields are separated by tabs, and the
    // third is the path.
    std::string line = out.out.substr(0, out.out.find('\n'));
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    ASSERT_GE(f.size(), 3u) << out.out;
    // The buffer now takes texdoc's path, so the organizer's document is checked against the live
    // answer as well as the fixed one.
    ASSERT_NE(nullptr, realpath(f[2].c_str(), want)) << f[2];
    EXPECT_STREQ(want, real) << "texdoc -l " << e.package;
  }
  reset();
}

TEST(Installed, TexdocAnswersAsRecorded) {
  if (!have_tool("texdoc")) GTEST_SKIP() << "texdoc is not installed";
  char root[PATH_MAX];
  // If the root did not resolve, below_root() would turn every answer into "", so the test stops
  // here with the real cause.
  ASSERT_NE(nullptr, realpath(kDocRoot, root));
  std::vector<Row> rows = table();
  ASSERT_EQ(50u, rows.size());
  for (const Row &r : rows) {
    CommandResult out = run_command("texdoc -l -M " + shell_quote(r.package) + " </dev/null", false);
    // This stays "-" if no line has three fields, which is the table's own mark for no document.
    std::string first = "-";
    std::istringstream in(out.out);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
      if (f.size() >= 3) {
        first = below_root(f[2]);
        break;
      }
    }
    EXPECT_EQ(r.texdoc, first) << r.package;
    // This checks the table against itself: equal path columns, two "-" included, must carry
    // "same", so an edit to one column cannot leave a stale verdict.
    EXPECT_EQ(r.ours == r.texdoc ? "same" : "differs", r.verdict) << r.package;
  }
}

}  // namespace
