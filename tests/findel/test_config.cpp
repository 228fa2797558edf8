// Configuration values, variables, their expansion, folders, search path
// elements and format records, on a private block with our own INI files.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "findel.h"
#include "run_command.h"
#include "shared.h"

using namespace fdl;

namespace {

std::string home() { return getenv("HOME"); }
std::string common_dir() { return home() + "/common"; }

// Written beside and renamed over, so the INI cache always sees a new file.
void put(const std::string &path, const std::string &text) {
  std::string tmp = path + ".new";
  std::ofstream(tmp, std::ios::binary) << text;
  rename(tmp.c_str(), path.c_str());
}

class BlockEnv : public ::testing::Environment {
 public:
  std::string sfx;
  void SetUp() override {
    sfx = "-config-" + std::to_string(getpid());
    setenv("TILVEX_FDL_SUFFIX", sfx.c_str(), 1);
    ASSERT_EQ(1, DllEntryPoint(nullptr, 1));
    // Our own common TEXMF.INI instead of the one beside the binaries.
    mkdir(common_dir().c_str(), 0700);
    put(common_dir() + "/TEXMF.INI", "");
    WaitForSingleObject(Lock);
    hw(HW_INIFILE) = (uint32_t)stradd((common_dir() + "/TEXMF.INI").c_str());
    hw(HW_INIT_USED) = hw(HW_USED);
    KRVReset();
    ReleaseMutex(Lock);
  }
  void TearDown() override {
    std::string mem = SharedMemoryName(), lock = LockName();
    DllEntryPoint(nullptr, 2);
    shm_unlink(mem.c_str());
    shm_unlink(lock.c_str());
  }
};
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new BlockEnv);

std::string user_ini() { return KRVINIFile(1); }

// New contents for both INI files and a rebuilt cache.
void settings(const std::string &user, const std::string &common) {
  put(user_ini(), user);
  put(KRVINIFile(0), common);
  WaitForSingleObject(Lock);
  KRVReset();
  ReleaseMutex(Lock);
}

std::string str(const char *v) { return v ? v : "(null)"; }

std::vector<std::string> posted_since(uint32_t total) {
  const char *t[64];
  int n = KRVGetMessages(t, 64);
  int fresh = (int)(KRVMsgInfo()[1] - total);
  std::vector<std::string> out;
  for (int i = (fresh < n ? fresh : n) - 1; i >= 0; i--) {
    std::string m = t[i];
    size_t colon = m.find(": ");
    out.push_back(m.substr(colon + 2));  // without the "KRV-<prog>: " origin
  }
  return out;
}
uint32_t total() { return KRVMsgInfo()[1]; }

// Lines as the ring keeps them: cut to 100 characters with the origin.
std::vector<std::string> as_posted(std::vector<std::string> lines) {
  size_t room = 100 - (strlen("KRV-: ") + strlen(ProgName));
  for (std::string &l : lines) l = l.substr(0, room);
  return lines;
}

TEST(Files, Paths) {
  EXPECT_EQ(common_dir() + "/TEXMF.INI", KRVINIFile(0));
  EXPECT_EQ(home() + "/Library/Kwrohz IzE/TEXMF.INI", user_ini());
  EXPECT_EQ(nullptr, KRVINIFile(2));
  EXPECT_EQ(nullptr, KRVINIFile(-1));
}

TEST(Values, UserFileBeforeCommonFile) {
  // clang-format off
  struct Case {
    const char *user, *common, *section, *key, *want;
  } cases[] = {
      {"[S]\nX=1\n", "[S]\nX=2\n", "S", "X", "1"},
      {"[S]\nX=\n", "[S]\nX=2\n", "s", "x", "2"},
      {"", "[S]\nX=#28\n", "S", "X", "/tmp"},
      {"[S]\nX=#28\n", "[S]\nX=2\n", "S", "X", "#28"},  // only the common file's '#'
      {"", "[S]\nX=#5\n", "S", "X", "HOME/Documents"},
      {"", "[S]\nX=#\n", "S", "X", "HOME"},
      {"", "[S]\nX=#99999999999999999999\n", "S", "X", "HOME"},  // saturates
      {"", "[S]\nX=#-4294967268\n", "S", "X", "HOME"},  // not 28 modulo 2^32
      {"", "", "S", "X", "(null)"},
      {"", "[common]\nSELFAUTOPARENT=x\n", "CoMmOn", "SELFAUTOPARENT", "COMMON"},
      {"", "", "common", "APPDATA", "HOME/Library"},
  };
  // clang-format on
  for (const Case &c : cases) {
    settings(c.user, c.common);
    std::string want = c.want;
    if (want.compare(0, 4, "HOME") == 0) want = home() + want.substr(4);
    if (want == "COMMON") want = common_dir();
    EXPECT_EQ(want, str(KRVValue(c.section, c.key))) << c.user << "|" << c.common;
  }
}

TEST(Values, CacheKnowsAbsenceAndSetValueShadows) {
  settings("[S]\nold=1\n", "");
  EXPECT_EQ(nullptr, KRVValue("S", "K"));
  uint32_t table = hash_lookup(hw(HW_SECTDIR), "s");
  ASSERT_NE(0u, table);
  EXPECT_EQ(1u, hash_lookup(table, "K"));

  // A file written anew is read again at the next look-up.
  put(user_ini(), "[S]\nK=from file\nold=1\n");
  EXPECT_EQ("from file", str(KRVValue("S", "K")));
  EXPECT_EQ(0, KRVSetValue("S", "K", "set"));
  EXPECT_EQ("set", str(KRVValue("S", "K")));
  EXPECT_EQ("[S]\nK=set\nold=1\n", read_file(user_ini()));

  // Empty: known absent, and the key is emptied in the user's file.
  KRVSetValue("S", "old", "");
  EXPECT_EQ(nullptr, KRVValue("S", "old"));
  KRVSetValue("S", "never", "");
  EXPECT_EQ("[S]\nK=set\nold=\n", read_file(user_ini()));

  // Null forgets without writing: every look-up reads the files again.
  KRVSetValue("S", "K", nullptr);
  EXPECT_EQ("[S]\nK=set\nold=\n", read_file(user_ini()));
  put(user_ini(), "[S]\nK=edited\n");
  EXPECT_EQ("edited", str(KRVValue("S", "K")));
  put(user_ini(), "[S]\nK=edited again\n");
  EXPECT_EQ("edited again", str(KRVValue("S", "K")));

  // A reset drops the cache; persisted values come back from the file.
  KRVSetValue("S", "P", "persisted");
  WaitForSingleObject(Lock);
  _KRVSetValue("S", "T", "transient", 0);
  ReleaseMutex(Lock);
  EXPECT_EQ("transient", str(KRVValue("S", "T")));
  WaitForSingleObject(Lock);
  KRVReset();
  ReleaseMutex(Lock);
  EXPECT_EQ("persisted", str(KRVValue("S", "P")));
  EXPECT_EQ(nullptr, KRVValue("S", "T"));
}

// The cache follows the files: one written anew or removed by another
// program is read again at the next look-up, a value, a variable or a
// search path alike; values set in this process are not lost to the
// rewrite of the file that took them.
TEST(Values, AChangedOrRemovedFileIsReadAgain) {
  // clang-format off
  struct Case {
    const char *what, *user, *common, *want;
  } cases[] = {
      {"user's file rewritten", "[S]\nX=new\n", nullptr, "new"},
      {"user's file removed", "", nullptr, "common"},
      {"common file rewritten", "", "[S]\nX=common 2\n", "common 2"},
      {"common file removed", "", "", "(null)"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    settings("[S]\nX=old\n", "[S]\nX=common\n[Common]\nV=old\n");
    EXPECT_EQ("old", str(KRVValue("S", "X")));
    EXPECT_EQ("old", str(KRVVar("V")));
    if (*c.user) put(user_ini(), c.user);
    else unlink(user_ini().c_str());
    if (c.common && *c.common) put(KRVINIFile(0), c.common);
    else if (c.common) unlink(KRVINIFile(0));
    EXPECT_EQ(c.want, str(KRVValue("S", "X")));
    EXPECT_EQ(c.common ? "(null)" : "old", str(KRVVar("V")));
  }
  // Our own write is in the cache already; a value set only here stays.
  settings("[S]\nX=old\n", "");
  WaitForSingleObject(Lock);
  _KRVSetValue("S", "T", "transient", 0);
  ReleaseMutex(Lock);
  EXPECT_EQ(0, KRVSetValue("S", "X", "written"));
  EXPECT_EQ("written", str(KRVValue("S", "X")));
  EXPECT_EQ("transient", str(KRVValue("S", "T")));
  put(KRVINIFile(0), "");
}

// Within a hold of the checks (a page of the page process) a settings file
// changed after the first look is seen at the next hold; outside one, at
// the next look, as before.
TEST(Values, AHoldOfTheChecksSeesAChangeAtItsNextHold) {
  settings("[S]\nX=old\n", "");
  KRVHoldChecks(1);
  EXPECT_EQ("old", str(KRVValue("S", "X")));
  put(user_ini(), "[S]\nX=held\n");
  EXPECT_EQ("old", str(KRVValue("S", "X"))) << "looked at once in the hold";
  KRVHoldChecks(0);
  KRVHoldChecks(1);
  EXPECT_EQ("held", str(KRVValue("S", "X"))) << "the next hold looks again";
  KRVHoldChecks(0);
  put(user_ini(), "[S]\nX=free\n");
  EXPECT_EQ("free", str(KRVValue("S", "X")));
  put(user_ini(), "[S]\nX=again\n");
  EXPECT_EQ("again", str(KRVValue("S", "X"))) << "no hold: every look";
  put(KRVINIFile(0), "");
}

// A user who removes the settings folder gets it back, with only the new
// value: nothing the process read before comes back with it.
TEST(Values, ARemovedSettingsFolderStartsAgainEmpty) {
  settings("", "");
  std::string ini = user_ini();
  std::string folder = ini.substr(0, ini.rfind('/'));
  unlink(ini.c_str());
  ASSERT_EQ(0, rmdir(folder.c_str()));
  EXPECT_EQ(0, KRVSetValue("S", "K", "kept"));
  EXPECT_EQ("[S]\nK=kept\n", read_file(user_ini()));
}

TEST(Variables, EnvironmentModeration) {
  setenv("TEXMF", "/from/env", 1);
  setenv("MY_TEXMF", "/from/import", 1);
  settings("", "[memory]\nTEXMF=/from/memory\n");
  uint32_t before = total();
  EXPECT_EQ("/from/env", str(KRVVar("TEXMF")));
  EXPECT_EQ(std::vector<std::string>{"WARNING: There is inherited environment variable: TEXMF"},
            posted_since(before));

  settings("", "[ImportEnvironment]\nTEXMF=MY_TEXMF\n[memory]\nTEXMF=/from/memory\nV=m\n");
  EXPECT_EQ(1u, hw(HW_MODERATION));
  EXPECT_EQ("/from/import", str(KRVVar("TEXMF")));
  unsetenv("MY_TEXMF");
  settings("", "[ImportEnvironment]\nTEXMF=MY_TEXMF\n[memory]\nTEXMF=/from/memory\n");
  EXPECT_EQ("/from/memory", str(KRVVar("TEXMF")));  // TEXMF itself is not imported
  unsetenv("TEXMF");
  settings("", "");
  EXPECT_EQ(0u, hw(HW_MODERATION));
}

TEST(Variables, ProgramSectionsThenMemoryThenCommon) {
  char saved[sizeof ProgName];
  memcpy(saved, ProgName, sizeof saved);
  KRVReady("first,second");
  settings("[second]\nW=second-user\n",
           "[first]\nV=first\n[second]\nV=second\nW=second\n[memory]\nV=memory\nM=memory\n"
           "C=memory\n[common]\nC=common\nZ=common\n");
  // clang-format off
  struct Case {
    const char *name, *want;
  } cases[] = {{"V", "first"}, {"W", "second-user"}, {"M", "memory"},
               {"C", "memory"}, {"Z", "common"},     {"none", "(null)"}};
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(c.want, str(KRVVar(c.name))) << c.name;
  EXPECT_STREQ("first,second", ProgName);
  KRVReady(saved);
}

struct Expansion {
  std::string out;
  int left;
  std::vector<std::string> posted;
};

Expansion expand(const char *text, int size = 256, const char *self = nullptr) {
  std::vector<char> out(size, 'Z');
  uint32_t before = total();
  VarChain chain = {nullptr, self};
  WaitForSingleObject(Lock);
  int left = var_expand(text, out.data(), size, self ? &chain : nullptr);
  ReleaseMutex(Lock);
  return {out.data(), left, posted_since(before)};
}

TEST(Variables, Expansion) {
  settings("",
           "[memory]\nA=$B\nB=$A\nV=val\nV_2=under\nY=y\nN=$V/$Y\nD=${E\nL=0123456789\n"
           "SELF=$SELF\n");
  using V = std::vector<std::string>;
  // clang-format off
  struct Case {
    const char *text;
    int size;
    std::string out;
    V posted;
  } cases[] = {
      {"$A", 256, "", {"ERROR: Variable Recursion: A <- B <- A"}},
      {"${X,Y}", 256, "y", {}},
      {"a$.b", 256, "a$.b", {"ERROR: Bad variable expression: $.b"}},
      {"end$", 256, "end$", {"ERROR: Bad variable expression: $"}},
      {"${ABC", 256, "ABC", {"ERROR: Missed variable terminator ('}') in string: ${ABC"}},
      {"01234567890123456789", 10, "012345678", {"Truncated expansion of: 01234567890123456789"}},
      {"x$V/y", 256, "xval/y", {}},
      {"$V_2 ${V}_2", 256, "under val_2", {}},
      {"<$N>", 256, "<val/y>", {}},
      {"[$unknown]", 256, "[]", {}},
      {"$D", 256, "E",
       {"ERROR: Missed variable terminator ('}') in definition of: D", "ERROR: D=${E"}},
      {"ab$L", 6, "ab012", {"Truncated expansion of: 0123456789"}},
      {"$$V", 256, "$val", {"ERROR: Bad variable expression: $$V"}},
  };
  // clang-format on
  for (const Case &c : cases) {
    Expansion e = expand(c.text, c.size);
    EXPECT_EQ(c.out, e.out) << c.text;
    EXPECT_EQ(c.posted, e.posted) << c.text;
    if (e.left != 1) {
      EXPECT_EQ(c.size - (int)c.out.size(), e.left) << c.text;
    }
  }
  EXPECT_EQ(1, expand("01234567890123456789", 10).left);
  EXPECT_EQ(1, expand("ab$L", 6).left);
  // A variable named like the chain's first entry recurses at once.
  EXPECT_EQ(V{"ERROR: Variable Recursion: SELF <- SELF"}, expand("$SELF", 256, "SELF").posted);
  // cnf_get leaves its list as it was.
  char list[] = "X,Y";
  WaitForSingleObject(Lock);
  EXPECT_EQ("y", str(cnf_get(list)));
  ReleaseMutex(Lock);
  EXPECT_STREQ("X,Y", list);
}

// Variables that each name the next one twice would take 2^40 look-ups to
// expand to nothing: the expansion stops, says so and gives nothing.
TEST(Variables, DoublingChainsStop) {
  std::string defs = "[memory]\n";
  for (int i = 0; i < 40; i++)
    defs += "D" + std::to_string(i) + "=$D" + std::to_string(i + 1) + "${D" + std::to_string(i + 1) + "}\n";
  settings("", defs + "D40=\nW=x$D0\n");
  using V = std::vector<std::string>;
  Expansion e = expand("<$W>");
  EXPECT_EQ("", e.out);
  EXPECT_EQ(256, e.left);
  EXPECT_EQ(as_posted({"ERROR: Too many variables in expansion of: <$W>"}), e.posted);
  std::string whole = "unchanged";
  WaitForSingleObject(Lock);
  EXPECT_FALSE(var_expand("$D0", &whole, nullptr));
  ReleaseMutex(Lock);
  EXPECT_EQ("", whole);
  // Wide but shallow definitions stay whole.
  settings("", "[memory]\nR=/r\nP=$R/a;$R/b;$R/c;$R/d\nQ=$P;$P;$P;$P\n");
  e = expand("$Q", 4096);
  EXPECT_EQ(V{}, e.posted);
  const std::string p = "/r/a;/r/b;/r/c;/r/d";
  EXPECT_EQ(p + ";" + p + ";" + p + ";" + p, e.out);
}

TEST(Folders, SystemFolderNumbers) {
  // clang-format off
  struct Case {
    int n;
    std::string want;
  } cases[] = {
      {3, "~"},          {4, "~"},     {40, "~"},          {-1, "~"},
      {5, "~/Documents"}, {10, "~"},   {20, "/Library/Fonts"}, {35, "/Library/Fonts"},
      {26, "~/Library"}, {28, "/tmp"}, {38, "/Applications"}, {39, "~/Pictures"},
  };
  // clang-format on
  for (const Case &c : cases) {
    std::string want = c.want[0] == '~' ? home() + c.want.substr(1) : c.want;
    EXPECT_EQ(want, GetSystemFolder(c.n)) << c.n;
  }
  // Without HOME the password database names the home folder.
  std::string saved = home();
  unsetenv("HOME");
  struct passwd *pw = getpwuid(getuid());
  ASSERT_NE(nullptr, pw);
  EXPECT_EQ(std::string(pw->pw_dir) + "/Library", GetSystemFolder(26));
  setenv("HOME", saved.c_str(), 1);
}

void mkdirs(const std::string &p) {
  std::string cmd = "mkdir -p '" + p + "'";
  ASSERT_EQ(0, system(cmd.c_str()));
}

std::vector<std::string> elements(const std::string &path) {
  std::vector<std::string> out;
  char **array = expand_braces(path.c_str());
  for (char **e = array; e && *e; e++) out.push_back(*e);
  free(array);
  return out;
}

std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, sep)) out.push_back(item);
  return out;
}

// kpathsea expands braces as we do where the text holds no variables, no
// top-level commas and no unmatched braces: it serves as the oracle there,
// with every folder it names made, so that all of them are kept.
TEST(Paths, BraceExpansionAgreesWithKpathsea) {
  if (system("kpsewhich --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "kpsewhich is absent";
  std::string r = home() + "/braces";
  // clang-format off
  const char *patterns[] = {
      "/{a,b}{c,d}",        "/x{a,b}y{c,d}z",          "/{a,{b,c}d}e",
      "/a{b{c,d}e,f}g{h,i}", "/{{a,b},{c,d}}{1,2}",     "/p{a,b}q;R/s{1,2}/t",
      "/a{b,c}{}d",         "/{a,b}{c,d}{e,f}",        "/n{o,p}//;R/plain",
  };
  // clang-format on
  for (const char *pattern : patterns) {
    std::string text = r + pattern;
    for (size_t at; (at = text.find("R/")) != std::string::npos;) text.replace(at, 1, r);
    std::string answer = trimmed_output("kpsewhich -expand-braces='" + text + "'");
    std::vector<std::string> want = split(answer, ':');
    ASSERT_FALSE(want.empty()) << pattern;
    for (const std::string &dir : want) mkdirs(dir);
    EXPECT_EQ(want, elements(text)) << pattern;
  }
}

TEST(Paths, ElementsAreFilteredAndCapped) {
  std::string r = home() + "/elems";
  mkdirs(r + "/yes");
  mkdirs(r + "/semi;colon");
  fclose(fopen((r + "/file").c_str(), "w"));
  using V = std::vector<std::string>;
  // clang-format off
  struct Case {
    std::string path;
    V want;
  } cases[] = {
      // A readable file stays: definition searches list INI files.
      {"R/{yes,no};./yes;.hidden;:net;!!R/yes;R/yes//;R/file",
       {"R/yes", ":net", "!!R/yes", "R/yes//", "R/file"}},
      {"R/{semi;colon}", {"R/semi;colon"}},  // ';' inside braces does not cut
      {"R/{yes", {}},                        // an unmatched brace is text
      {"R/yes};R/yes", {"R/yes"}},
      {";;", {}},
      {"", {}},
  };
  // clang-format on
  for (Case &c : cases) {
    for (size_t at; (at = c.path.find("R/")) != std::string::npos;) c.path.replace(at, 1, r);
    for (std::string &w : c.want)
      for (size_t at; (at = w.find("R/")) != std::string::npos;) w.replace(at, 1, r);
    EXPECT_EQ(c.want, elements(c.path)) << c.path;
  }
  // At most 64 elements; far too many alternatives are refused whole.
  std::string many = r + "/yes";
  for (int i = 0; i < 70; i++) many += ";" + r + "/yes";
  EXPECT_EQ(64u, elements(many).size());
  std::string bomb = r;
  for (int i = 0; i < 40; i++) bomb += "{a,b}";
  uint32_t before = total();
  EXPECT_TRUE(elements(bomb).empty());
  EXPECT_EQ(as_posted({"WARNING: Too many alternatives in search path: " + bomb}),
            posted_since(before));
  // A settings value of a mebibyte: a run of unmatched braces is text, and
  // groups nested past any real path are refused without using up the stack.
  const size_t n = 1 << 20;
  EXPECT_EQ(V{r + "/yes"}, elements(r + "/yes;" + r + "/" + std::string(n, '{')));
  std::string nested = r + "/" + std::string(n / 2, '{') + std::string(n / 2, '}');
  before = total();
  EXPECT_EQ(V{r + "/yes"}, elements(r + "/yes;" + nested));
  EXPECT_EQ(as_posted({"WARNING: Too many alternatives in search path: " + r + "/yes;" + nested}),
            posted_since(before));
}

TEST(Paths, OKDirRules) {
  std::string r = home() + "/ok";
  mkdirs(r);
  // clang-format off
  struct Case {
    std::string element;
    int ok;
  } cases[] = {{r, 1},           {r + "//", 1},   {"!!" + r, 1}, {":anything", 1},
               {"!!:x", 1},      {"./x", 0},      {".", 0},      {r + "/missing", 0},
               {"//", 1},        {"", 0}};
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(c.ok, OKDir(c.element.c_str())) << c.element;

  Trace = 1;
  uint32_t before = total();
  OKDir(".rel");
  OKDir(r.c_str());
  OKDir("/no/such/dir");
  Trace = 0;
  EXPECT_EQ(as_posted({"WARNING: pass relative directory: .rel", "Accept directory: " + r,
                       "Pass absent directory: /no/such/dir"}),
            posted_since(before));
}

struct Format {
  std::vector<std::string> elements;
  std::string suffixes, make;
};

Format format(const char *program, const char *type, uint32_t *rec_out = nullptr) {
  WaitForSingleObject(Lock);
  uint32_t rec = FormatPath(program, type);
  ReleaseMutex(Lock);
  if (rec_out) *rec_out = rec;
  Format f;
  FormatRec r;
  if (!format_get(rec, &r)) return f;
  const char *text;
  for (uint32_t n = r.elements; n;) {
    n = next_key(n, &text, nullptr);
    f.elements.push_back(text ? text : "?");
  }
  f.suffixes = r.suffixes ? text_at(r.suffixes) : "";
  f.make = r.make ? text_at(r.make) : "";
  return f;
}

TEST(Formats, DefinitionsBecomeRecords) {
  std::string c = common_dir();
  mkdirs(c + "/fonts");
  mkdirs(c + "/misc");
  mkdirs(home() + "/nodef2");
  settings("[KRV]\nuser=$SELFAUTOPARENT/misc\n",
           "[KRV]\n"
           "FT=$SELFAUTOPARENT/{fonts,absent};{./rel,$SELFAUTOPARENT/misc//};:net+.pfb.pfa*make %s\n"
           "star=$SELFAUTOPARENT/misc*x\n"
           "nomake=$SELFAUTOPARENT/fonts+.tfm\n"
           "self=$self/x\n");
  // clang-format off
  struct Case {
    const char *type;
    std::vector<std::string> elements;
    std::string suffixes, make;
  } cases[] = {
      {"FT", {c + "/fonts", c + "/misc//", ":net"}, ".pfb.pfa", "make %s"},
      {"star", {}, "", ""},  // no '+': the '*' is part of the path
      {"nomake", {c + "/fonts"}, ".tfm", ""},
      {"user", {c + "/misc"}, "", ""},
      {"nodef", {}, "", ""},
      {"nodef2", {"nodef2"}, "", ""},  // its own name, found in the working folder
      {"self", {}, "", ""},
  };
  // clang-format on
  for (const Case &k : cases) {
    Format f = format("prog", k.type);
    EXPECT_EQ(k.elements, f.elements) << k.type;
    EXPECT_EQ(k.suffixes, f.suffixes) << k.type;
    EXPECT_EQ(k.make, f.make) << k.type;
  }
  uint32_t first, again, other, empty, krv;
  format("prog", "FT", &first);
  format("PROG", "ft", &again);
  format("other", "FT", &other);
  format("", "FT", &empty);
  format("KRV", "FT", &krv);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_EQ(empty, krv);
  FormatRec r;
  ASSERT_TRUE(format_get(first, &r));
  ASSERT_NE(0u, r.names);
  EXPECT_STREQ("FT", text_at(r.names + 8));  // the name cache is named after the type
}

TEST(Formats, TraceTellsEachStep) {
  settings("", "[KRV]\ntr=$SELFAUTOPARENT+.x\n");
  Trace = 1;
  uint32_t before = total();
  format("traced", "tr");
  Trace = 0;
  std::string c = common_dir();
  std::vector<std::string> want = {
      "Look for a Format: tr",
      "Use the path: $SELFAUTOPARENT+.x",
      "RAW Search Path: $SELFAUTOPARENT",
      "Expanded variables: " + c,
      "Accept directory: " + c,
      "Chunk= " + c,
  };
  std::vector<std::string> got;
  for (const std::string &m : posted_since(before))
    if (m.find("absent INI-file") == std::string::npos) got.push_back(m);
  EXPECT_EQ(as_posted(want), got);
}

}  // namespace
