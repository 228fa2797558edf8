// File search and the request language over a small tree with an ls-R,
// configured through the user's TEXMF.INI of this test's own HOME.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "file_text.h"
#include "findel.h"
#include "findel_make.h"
#include "private_block.h"
#include "search.h"
#include "shared.h"

using namespace fdl;

namespace {

std::string tree;

void write(const std::string &path, const std::string &text) {
  std::string dir = path.substr(0, path.rfind('/'));
  ASSERT_EQ(0, system(("mkdir -p '" + dir + "'").c_str()));
  std::ofstream(path) << text;
}

std::string settings_file() {
  const char *home = getenv("HOME");
  return std::string(home ? home : "") + "/Library/Kwrohz IzE/TEXMF.INI";
}

// The settings, with more folders before the glyph files' own.
std::string settings_text(const std::string &more_pk) {
  return "[common]\nROOT=" + tree +
         "\n"
         "TEXFONTCACHES={$ROOT/caches/own,$ROOT/caches/open,$ROOT/caches/sticky,"
         "$ROOT/caches/given,$ROOT/caches/wide/own,$ROOT/caches/link,$ROOT/caches/late,$ROOT/caches/held}\n"
         "[KRV]\nls-R=$ROOT/db\n"
         "tfm=$ROOT/db/fonts//+.tfm\n"
         "type1=$ROOT/plain;$ROOT/db+.pfb.pfa\n"
         "tex=$ROOT/deep//\n"
         "Program=$ROOT/bin\n"
         "Fonts=$ROOT/defs.ini\n"
         "pk=" +
         more_pk + "$TEXFONTCACHES//+.600pk*!mktexpk --dpi 600\n"
                   "mfx=$ROOT/db//+.mfx*!/bin/sh " +
         tree + "/bin/where\n";
}

// Builds the tree and the user's settings before the library loads.
class SearchEnv : public PrivateBlock {
 public:
  SearchEnv() : PrivateBlock("search") {}
  void SetUp() override {
    char tmpl[] = "/tmp/fdl-search-XXXXXX";
    tree = mkdtemp(tmpl);
    for (const char *f : {"db/fonts/tfm/cmr10.tfm", "db/fonts/tfm/public/cmbx10.tfm",
                          "plain/ptmr.pfb", "deep/a/b/c/deep.sty", "bin/tool", "bin/tool.lnk",
                          "real/tool2", "defs.ini"})
      write(tree + "/" + f, "x");
    write(tree + "/db/ls-R", "./fonts/tfm:\ncmr10.tfm\npublic\n\n./fonts/tfm/public:\ncmbx10.tfm\n");
    write(tree + "/bin/tool.lnk", "../real/tool2\n");
    write(tree + "/defs.ini", "[Fonts]\nptm*=ptm is *\nptmr=exact\n*=fallback *\n");
    write(settings_file(), settings_text(""));
    // A maker that tells the folder it runs in.
    write(tree + "/bin/where", "pwd > \"$(dirname \"$0\")/made-in-$1\"\necho\n");
    PrivateBlock::SetUp();
  }
  void TearDown() override {
    PrivateBlock::TearDown();
    system(("rm -rf '" + tree + "'").c_str());
  }
};
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new SearchEnv);

std::string find(const std::string &request) { return KRVFind(request.c_str()); }
std::string search(const char *type, const char *name) {
  const char *r = KRVSearch(type, name);
  return r ? r : "(null)";
}

TEST(Search, SuffixesDatabaseAndCache) {
  EXPECT_EQ(tree + "/db/fonts/tfm/cmr10.tfm", search("tfm", "cmr10"));
  EXPECT_EQ(tree + "/db/fonts/tfm/public/cmbx10.tfm", search("tfm", "cmbx10.tfm"));
  EXPECT_EQ(tree + "/plain/ptmr.pfb", search("type1", "ptmr"));
  EXPECT_EQ(tree + "/deep/a/b/c/deep.sty", search("tex", "deep.sty"));  // disk, recursive
  EXPECT_EQ(tree + "/db/fonts/tfm/cmr10.tfm", search("tfm", "\"cmr10\""));

  // The answer stays cached after the file went, until it is recycled.
  write(tree + "/db/fonts/tfm/gone.tfm", "x");
  KRVNewFile((tree + "/db/fonts/tfm/gone.tfm").c_str());
  EXPECT_EQ(tree + "/db/fonts/tfm/gone.tfm", search("tfm", "gone"));
  unlink((tree + "/db/fonts/tfm/gone.tfm").c_str());
  EXPECT_EQ(tree + "/db/fonts/tfm/gone.tfm", search("tfm", "gone"));
  EXPECT_EQ(1, KRVRecycle("tfm", "gone"));
  EXPECT_EQ("(null)", search("tfm", "gone"));
}

TEST(Search, AbsentIsCachedUntilAskedWithStar) {
  EXPECT_EQ("(null)", search("tex", "late.sty"));
  write(tree + "/deep/late.sty", "x");
  EXPECT_EQ("(null)", search("tex", "late.sty"));
  EXPECT_EQ(tree + "/deep/late.sty", search("*tex", "late.sty"));
  EXPECT_EQ(tree + "/deep/late.sty", search("tex", "late.sty"));
}

TEST(Search, NewFileUpdatesDatabaseAndClearsAbsence) {
  EXPECT_EQ("(null)", search("tfm", "fresh"));
  write(tree + "/db/fonts/tfm/new/fresh.tfm", "x");
  EXPECT_EQ("(null)", search("tfm", "fresh"));  // database covers it: no disk search
  EXPECT_GE(KRVNewFile((tree + "/db/fonts/tfm/new/fresh.tfm").c_str()), 1);
  EXPECT_NE(std::string::npos, read_file(tree + "/db/ls-R").find("\n./fonts/tfm/new:\nfresh.tfm\n"));
  EXPECT_EQ(tree + "/db/fonts/tfm/new/fresh.tfm", search("tfm", "fresh"));
  EXPECT_EQ(0, KRVNewFile("no-slash"));
}

// Whether one of the newest messages of the ring holds the text.
bool posted(const std::string &text) {
  const char *texts[64];
  int n = KRVGetMessages(texts, 64);
  for (int i = 0; i < n; i++)
    if (strstr(texts[i], text.c_str())) return true;
  return false;
}

// Names and found paths on both sides of each limit: answered whole or
// refused, never answered with another file.
TEST(Search, LongNamesAndFoundPaths) {
  std::string n127 = std::string(123, 'a') + ".sty", n255 = std::string(251, 'b') + ".sty";
  std::string far = tree + "/deep/" + std::string(200, 'c') + "/" + std::string(200, 'd');
  write(tree + "/deep/" + n127, "x");
  write(far + "/" + n255, "x");
  write(far + "/far.sty", "x");
  // clang-format off
  struct Case {
    std::string name, want;
  } cases[] = {
      {n127, tree + "/deep/" + n127},
      {n127 + "xx", "(null)"},  // cut to 127 bytes it would name the file above
      {n255, far + "/" + n255},
      {n255 + "x", "(null)"},
      {"far.sty", far + "/far.sty"},  // a found path of over 400 bytes
      {"far.sty", far + "/far.sty"},  // and its cached answer
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(c.want, search("tex", c.name.c_str())) << c.name.size();

  std::string longest(PATH_MAX - 1, 'n'), too_long(PATH_MAX, 'n');
  EXPECT_EQ("(null)", search("tex", longest.c_str()));
  EXPECT_FALSE(posted("File name longer than"));
  EXPECT_EQ("(null)", search("tex", too_long.c_str()));
  EXPECT_TRUE(posted("File name longer than"));

  // A request holds a program, a type and a name as long as a path.
  std::string request = "<tex>" + std::string(PATH_MAX + 250, 'r');
  EXPECT_EQ("[file not found]", find(request));
  EXPECT_EQ("[Invalid request format]", find(request + "r"));
}

// The search stays inside its folders: a name that climbs out of them, or
// an absolute one, finds nothing, whether the file exists or not; a name
// with a folder below a search folder is still found.
TEST(Search, NamesThatLeaveTheFoldersAreNotSearched) {
  write(tree + "/outside/secret.pfb", "x");
  write(tree + "/plain/sub/inner.pfb", "x");
  write(tree + "/plain/..dots.pfb", "x");
  // clang-format off
  struct Case {
    std::string name, want;
  } cases[] = {
      {"../outside/secret.pfb", "(null)"},
      {"sub/../../outside/secret", "(null)"},
      {"..\\outside\\secret.pfb", "(null)"},
      {"../../../../../../etc/passwd", "(null)"},
      {tree + "/outside/secret.pfb", "(null)"},
      {"/etc/passwd", "(null)"},
      {"sub/inner.pfb", tree + "/plain/sub/inner.pfb"},
      {"..dots.pfb", tree + "/plain/..dots.pfb"},  // dots in a part are the name's own
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(c.want, search("type1", c.name.c_str())) << c.name;
  EXPECT_TRUE(posted("Name leaves the search folders, not searched: ../outside/secret.pfb"));
  EXPECT_EQ("[file not found]", find("<type1>../../../../etc/shadow"));
  EXPECT_EQ("[file not found]", find("<type1>../outside/secret.pfb"));
}

// A folder with two links to itself: a search that follows both at every
// level takes 2^40 steps before the paths grow too long. Links to folders
// elsewhere are still searched.
TEST(Search, FoldersReachedByLinksAreScannedOnce) {
  std::string loops = tree + "/deep/loops";
  write(loops + "/keep", "x");
  write(tree + "/elsewhere/linked.sty", "x");
  ASSERT_EQ(0, symlink(".", (loops + "/self").c_str()));
  ASSERT_EQ(0, symlink(".", (loops + "/again").c_str()));
  ASSERT_EQ(0, symlink("..", (loops + "/up").c_str()));
  ASSERT_EQ(0, symlink("../../elsewhere", (loops + "/via").c_str()));
  EXPECT_EQ("(null)", search("tex", "nowhere-in-loops.sty"));
  EXPECT_EQ(loops + "/via/linked.sty", search("tex", "linked.sty"));
}

TEST(Search, ProgramLinkAndDefinitions) {
  EXPECT_EQ(tree + "/real/tool2", search("Program", "tool"));
  EXPECT_EQ("ptm is r8", find("[Fonts]<Fonts>ptmr8"));  // longest key prefix wins
  EXPECT_EQ("exact", find("[Fonts]<Fonts>ptmr"));
  EXPECT_EQ("fallback zz", find("[Fonts]<Fonts>zz"));
  EXPECT_EQ("[file not found]", find("<nodefinition>x"));
}

// Glyph files are taken only from font caches that nobody but the user
// (or root) can write into: another user could plant them in the others.
TEST(Search, FontCachesOthersCanWriteAreSkipped) {
  // clang-format off
  struct Case {
    const char *folder;
    mode_t mode;
    bool found;
  } cases[] = {
      {"own", 0755, true},
      {"open", 0777, false},
      {"sticky", 01777, false},
      {"given", 0755, false},       // given to another user below
      {"wide/own", 0755, false},    // its parent is writable by all, not sticky
      {"link", 0755, false},        // a link of another user's
  };
  // clang-format on
  auto name = [&](const Case &c) { return "font" + std::to_string(&c - cases); };
  for (const Case &c : cases) {
    std::string folder = tree + "/caches/" + c.folder;
    write(folder + "/public/" + name(c) + ".600pk", "x");
    ASSERT_EQ(0, chmod(folder.c_str(), c.mode));
  }
  ASSERT_EQ(0, chmod((tree + "/caches/wide").c_str(), 0777));
  bool root = getuid() == 0;
  if (root) {
    ASSERT_EQ(0, chown((tree + "/caches/given").c_str(), 65534, 65534));
    ASSERT_EQ(0, rename((tree + "/caches/link").c_str(), (tree + "/caches/planted").c_str()));
    ASSERT_EQ(0, symlink("planted", (tree + "/caches/link").c_str()));
    ASSERT_EQ(0, lchown((tree + "/caches/link").c_str(), 65534, 65534));
  }
  for (const Case &c : cases) {
    if (!root && (!strcmp(c.folder, "given") || !strcmp(c.folder, "link"))) continue;  // only root gives away
    std::string want = c.found ? tree + "/caches/" + c.folder + "/public/" + name(c) + ".600pk" : "(null)";
    EXPECT_EQ(want, search("pk", name(c).c_str())) << c.folder;
  }
  EXPECT_EQ(tree + "/caches/own", find("?"
                                       "?<$TEXFONTCACHES>"));
  EXPECT_TRUE(posted("font cache not searched"));
  // A verdict holds only while the cache stays as judged: opened to all
  // since, it is passed over, and taken again once closed.
  ASSERT_EQ(0, chmod((tree + "/caches/own").c_str(), 0777));
  EXPECT_EQ("", find("?"
                     "?<$TEXFONTCACHES>"));
  ASSERT_EQ(0, chmod((tree + "/caches/own").c_str(), 0755));
  EXPECT_EQ(tree + "/caches/own", find("?"
                                       "?<$TEXFONTCACHES>"));
}

// Glyph files appear while the block lives, made by programs that are not
// ours (dvips, xdvi, mktexpk by hand), also into a font cache that did not
// exist when the type's path was read, and go when the user empties the
// cache: a miss of a type that has a make command is never remembered, its
// path is read again after a miss, and a file found before that is gone
// is searched for again.
TEST(Search, MadeFilesAreFoundOnceTheyAppear) {
  const char *names[] = {"tvxlater", "tvxagain"};  // the second in a folder the path holds by then
  for (const char *name : names) {
    SCOPED_TRACE(name);
    std::string file = tree + "/caches/late/ljfour/" + name + ".600pk";
    EXPECT_EQ("(null)", search("pk", name));
    EXPECT_EQ("[file not found]", find(std::string("<pk>") + name));
    write(file, "x");
    EXPECT_EQ(file, search("pk", name));
    unlink(file.c_str());
    EXPECT_EQ("(null)", search("pk", name));
    write(file, "x");
    EXPECT_EQ(file, search("pk", name));
  }
}

// In a hold of the checks (a page of the page process) a type's path is
// read once for all its misses: a font cache made meanwhile, or the path
// changed in the settings, is searched from the next hold on.
TEST(Search, AHoldReadsATypesPathOnce) {
  const std::string made = tree + "/caches/held/ljfour/tvxheld.600pk", moved = tree + "/moved/tvxmoved.600pk";
  const std::string caches = find("?\?<$TEXFONTCACHES>");
  KRVHoldChecks(1);
  EXPECT_EQ("(null)", search("pk", "tvxheld"));
  EXPECT_EQ(caches, find("?\?<$TEXFONTCACHES>"));
  write(made, "x");
  EXPECT_EQ("(null)", search("pk", "tvxheld")) << "the path as the hold read it";
  EXPECT_EQ(caches, find("?\?<$TEXFONTCACHES>")) << "the folders as the hold found them";
  KRVHoldChecks(0);
  KRVHoldChecks(1);
  EXPECT_EQ(made, search("pk", "tvxheld")) << "the next hold reads it again";
  EXPECT_EQ((caches.empty() ? "" : caches + ";") + tree + "/caches/held", find("?\?<$TEXFONTCACHES>"));
  write(moved, "x");
  EXPECT_EQ("(null)", search("pk", "tvxmoved"));
  write(settings_file(), settings_text("$ROOT/moved;"));
  EXPECT_EQ("(null)", search("pk", "tvxmoved")) << "the settings as the hold read them";
  KRVHoldChecks(0);
  KRVHoldChecks(1);
  EXPECT_EQ(moved, search("pk", "tvxmoved")) << "the next hold reads the settings and the path again";
  KRVHoldChecks(0);
  write(settings_file(), settings_text(""));
  unlink(moved.c_str());
  EXPECT_EQ("(null)", search("pk", "tvxmoved")) << "no hold: every search";
  ASSERT_EQ(0, system(("rm -rf '" + tree + "/caches/held'").c_str()));
  EXPECT_EQ(caches, find("?\?<$TEXFONTCACHES>")) << "no hold: every request";
}

// A viewer works in its document's folder; the makers read sources from
// their current folder and write there when the cache is closed to them,
// so a make never runs in the folder it was asked from.
TEST(Search, MakesRunOutsideTheCallersFolder) {
  char was[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(was, sizeof was));
  std::string doc = tree + "/doc";
  mkdir(doc.c_str(), 0700);
  ASSERT_EQ(0, chdir(doc.c_str()));
  KRVMake_Struct *make = KRVMakeBegin("mfx", "tvxfont");
  ASSERT_NE(nullptr, make);
  KRVMakeRun(make);
  KRVMakeEnd(make);
  ASSERT_EQ(0, chdir(was));
  EXPECT_EQ("/\n", read_file(tree + "/bin/made-in-tvxfont"));
}

TEST(Request, GrammarAndProgramNames) {
  KRVReady("quillet");
  EXPECT_EQ(tree + "/db/fonts/tfm/cmr10.tfm", find("other<tfm>cmr10"));
  EXPECT_STREQ("quillet", ProgName);
  EXPECT_EQ(tree + "/db/fonts/tfm/cmr10.tfm", find("<tfm>cmr10"));
  EXPECT_EQ("[KRV Cache has been recycled]", find("*<tfm>cmr10"));
  EXPECT_EQ("[Invalid request format]", find("tfm cmr10"));
  EXPECT_EQ("[Invalid request format]", find("x<tfm"));
  EXPECT_EQ("[Invalid request format]", find("?<$ROOT"));
  EXPECT_EQ(tree, find("?<$ROOT>"));
  EXPECT_EQ(tree + "/plain;" + tree + "/db", find("?"
                                                  "?<$ROOT/plain;$ROOT/missing;$ROOT/db>"));
}

TEST(Request, ManagementCommands) {
  // clang-format off
  struct Case {
    const char *request, *answer;
  } cases[] = {
      {"!nomake", "[AutoMake is disabled]"},
      {"!MAKEALWAYS+", "[AutoMake is always enabled with output to MW]"},
      {"!Make now", "[invalid KRV management command]"},
      {"!AutoDownload=OFF", "[AutoDownload is disabled]"},
      {"!*AutoDownload=INFO", "[AutoDownload for internal search is in INFO mode.]"},
      {"!WaitPassMSG=7", "[Wait will pass selected set of GUI messages]"},
      {"!WaitPassMSG=on", "[Wait will automatically determine when pass GUI messages (COMPAT)]"},
      {"!Finish", "[KRV is Finished NOW]"},
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(c.answer, find(c.request)) << c.request;
  EXPECT_EQ(0, AutoDownload[0]);  // '*' form: internal searches only
  EXPECT_EQ(-1, AutoDownload[1]);
  EXPECT_EQ(-2, MakeLocked[0]);
  EXPECT_EQ(0, WaitPassMSG);
  find("!WaitPassMSG=7");
  EXPECT_EQ(7, WaitPassMSG);
  MakeLocked[0] = MakeLocked[1] = 0;
  AutoDownload[0] = 1;
  AutoDownload[1] = 0;
}

}  // namespace
