// File databases: reading ls-R and alias files, path matching, look-ups.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "findel.h"
#include "private_block.h"
#include "search.h"
#include "shared.h"

using namespace fdl;

namespace {

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new PrivateBlock("db"));

// The path must contain a '/': without one, substr returns the whole path and mkdir makes a folder
// under the file's own name.
void write(const std::string &path, const std::string &text) {
  std::string dir = path.substr(0, path.rfind('/'));
  std::string cmd = "mkdir -p '" + dir + "'";
  ASSERT_EQ(0, system(cmd.c_str()));
  std::ofstream(path) << text;
}

// A tree /…/t/ with an ls-R that names most, but not all, of its files.
class Db : public ::testing::Test {
 protected:
  static std::string root;
  static uint32_t table;
  // Runs once for the suite, so its tests share one tree and one pair of tables. HW_DBDIRS is
  // emptied before db_build because a test expects root to be the first folder there.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/fdl-db-XXXXXX";
    root = std::string(mkdtemp(tmpl)) + "/t/";
    for (const char *f : {"fonts/tfm/cmr10.tfm", "fonts/tfm/public/cmbx10.tfm", "fonts/cmr5.tfm",
                          "root.tex", ".0abc", "fonts/tfm/cmr10x.tfm", "tex/a/b.sty",
                          "tex/a/caf\xc3\xa9"})
      write(root + f, "x");
    write(root + "ls-R",
          "% ls-R -- filename database\n"
          "./:\nroot.tex\n.\n..\n.0abc\nfonts\n\n"
          "./fonts:\ncmr5.tfm\ntfm\n\n"
          "./fonts/tfm:\ncmr10.tfm\ncmr10x.tfm\npublic\n\n"
          "./fonts/tfm/public:\ncmbx10.tfm\r\n\n"
          "./.git:\nconfig\n\n"
          "./tex/a:\nb.sty\ncaf\xc3\xa9\r\n");
    // A usable line gives the actual file first and its alias second, so cmr11.tfm leads to
    // cmr10x.tfm. The comment, the blank line and the single word must not make alias_build fail.
    write(root + "aliases", "% comment\n\ncmr10x.tfm   cmr11.tfm\nlonely\nb.sty \xc3\xa9t\xc3\xa9\n");
    hw(HW_DBDIRS) = 0;
    table = hash_create(15991);
    hw(HW_FILEDB) = table;
    ASSERT_EQ(1, db_build(table, (root + "ls-R").c_str()));
    uint32_t aliases = hash_create(1009);
    hw(HW_ALIASES) = aliases;
    ASSERT_EQ(1, alias_build(aliases, (root + "aliases").c_str()));
  }
  std::string folder_of(const char *name) {
    const char *t = text_at(hash_lookup(table, name));
    return t ? t : "(none)";
  }
  // Keeps three answers apart: a path when the file is found, an empty text when the database
  // covers the element but has no usable file there, and null when the element lies outside its
  // tree.
  std::string search(const char *name, const std::string &elt) {
    char buf[512];
    const char *r = db_search(name, elt.c_str(), buf, sizeof buf);
    return r ? r : "(null)";
  }
};
std::string Db::root;
uint32_t Db::table;

TEST_F(Db, ReadsFoldersAndSkipsHiddenOnes) {
  EXPECT_EQ(root + "fonts/tfm/", folder_of("cmr10.tfm"));
  EXPECT_EQ(root, folder_of("root.tex"));
  EXPECT_EQ(root, folder_of(".0abc"));
  EXPECT_EQ(root + "fonts/tfm/public/", folder_of("cmbx10.tfm"));  // CR LF line
  EXPECT_EQ("(none)", folder_of("config"));
  // A name that ends in a UTF-8 letter keeps its last byte.
  EXPECT_EQ(root + "tex/a/", folder_of("caf\xc3\xa9"));
  const char *actual = text_at(hash_lookup(hw(HW_ALIASES), "\xc3\xa9t\xc3\xa9"));
  EXPECT_STREQ("b.sty", actual ? actual : "(none)");
  EXPECT_EQ("(none)", folder_of("."));
  const char *dir;
  next_key(hw(HW_DBDIRS), &dir, nullptr);
  EXPECT_EQ(root, dir);
}

// In an element, '//' lets folders come between, as tfm does for /t/fonts//public/, while a single
// closing '/' wants the file right there: /t/fonts/ refuses /t/fonts/tfm/cmr10.tfm. Letter case
// and the kind of slash don't count, and ':*:' takes in ':pkg:'.
TEST(Match, PathElements) {
  // clang-format off
  struct Case {
    const char *full, *elt;
    int expect;
  } cases[] = {
      {"/t/fonts/tfm/public/cmr10.tfm", "/t/fonts//", 1},
      {"/t/fonts/cmr10.tfm", "/t/fonts/", 1},
      {"/t/fonts/tfm/cmr10.tfm", "/t/fonts/", 0},
      {"/T/Fonts\\tfm/cmr10.tfm", "/t/fonts/tfm/", 1},
      {"/t/fonts/tfm/public/cm/cmr10.tfm", "/t/fonts//public//", 1},
      {"/t/fonts/tfm/public/cmr10.tfm", "/t/fonts//public/", 1},
      {"/t/fonts/tfm/other/cmr10.tfm", "/t/fonts//public/", 0},
      {"/t/fonts/a/b/tfm/cmr10.tfm", "/t/fonts//tfm/", 1},
      {"/t/fontsx/cmr10.tfm", "/t/fonts/", 0},
      {":pkg:fonts/tfm/cmr10.tfm", ":*:/fonts//", 1},
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(c.expect, match(c.full, c.elt)) << c.full << " in " << c.elt;
}

TEST_F(Db, SearchesCoveredElementsOnly) {
  EXPECT_EQ(root + "fonts/tfm/public/cmbx10.tfm", search("cmbx10.tfm", root + "fonts//"));
  EXPECT_EQ(root + "fonts/cmr5.tfm", search("cmr5.tfm", root + "fonts"));
  EXPECT_EQ("", search("cmr10.tfm", root + "fonts"));  // deeper: not in this element
  // The folder in the name is joined to the element, so the file is looked for in fonts/tfm/.
  EXPECT_EQ(root + "fonts/tfm/cmr10.tfm", search("tfm/cmr10.tfm", root + "fonts"));
  EXPECT_EQ("", search("absent.tfm", root + "fonts//"));
  EXPECT_EQ("(null)", search("cmr10.tfm", "/elsewhere/fonts//"));
  // An alias names the actual file when the name itself is not there.
  EXPECT_EQ(root + "fonts/tfm/cmr10x.tfm", search("cmr11.tfm", root + "fonts//"));
}

// The database still lists b.sty, so the search has to check the disk before it answers. The file
// isn't put back: a test added below can't rely on finding it in the shared tree.
TEST_F(Db, UnreadableEntriesAreSkipped) {
  ASSERT_EQ(0, remove((root + "tex/a/b.sty").c_str()));
  EXPECT_EQ("", search("b.sty", root + "tex//"));
}

TEST(DbBuild, EmptyDatabaseWarns) {
  char tmpl[] = "/tmp/fdl-db-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // The only entry, x, stands under a folder whose name starts with a dot, so nothing is left to
  // enter and db_build returns 0, as it does for a missing file.
  write(dir + "/ls-R", "% nothing\n./.hidden:\nx\n");
  uint32_t t = hash_create(7);
  EXPECT_EQ(0, db_build(t, (dir + "/ls-R").c_str()));
  const char *texts[2];
  ASSERT_EQ(2, KRVGetMessages(texts, 2));
  EXPECT_NE(nullptr, strstr(texts[1], "WARNING: No usable entries in "));
  EXPECT_EQ(0, db_build(t, (dir + "/missing").c_str()));
}

TEST(Mirror, CopiesFoundFileBelowTarget) {
  char tmpl[] = "/tmp/fdl-mirror-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  write(dir + "/cd/texmf/fonts/a.tfm", "font");
  hw(HW_MIRRORS) = 0;
  int64_t target = stradd((dir + "/home/cache").c_str());
  ASSERT_GT(target, 0);
  hw(HW_MIRRORS) = list_append(0, (dir + "/cd/texmf").c_str(), (uint32_t)target);
  char path[512];
  snprintf(path, sizeof path, "%s/cd/texmf/fonts/a.tfm", dir.c_str());
  // Rewrites the path in the caller's buffer and keeps the part after the source folder:
  // /cd/texmf/fonts/a.tfm becomes /home/cache/fonts/a.tfm below dir. The target folders don't
  // exist before the call.
  Process_Mirror(path, sizeof path);
  EXPECT_EQ(dir + "/home/cache/fonts/a.tfm", path);
  std::ifstream in(path);
  std::string text;
  in >> text;
  EXPECT_EQ("font", text);

  int64_t off = stradd("-disabled");
  // This list replaces the first one, so the '-disabled' entry alone decides, and the path stays
  // as it was.
  hw(HW_MIRRORS) = list_append(0, (dir + "/cd/texmf").c_str(), (uint32_t)off);
  snprintf(path, sizeof path, "%s/cd/texmf/fonts/a.tfm", dir.c_str());
  Process_Mirror(path, sizeof path);
  EXPECT_EQ(dir + "/cd/texmf/fonts/a.tfm", path);
}

}  // namespace
