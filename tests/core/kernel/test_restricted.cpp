// The restricted state for outside PostScript: every operator that runs a
// command, changes files, folders, the environment or settings refuses with
// invalidaccess and changes nothing; reading and computing go on; nothing
// that PostScript can do leaves the state.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "findel_config.h"
#include "findel_ini.h"
#include "optparam.h"
#include "ops_fixture.h"
#include "restrict.h"

namespace {

int32_t Param = 7;

bool exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

std::string cwd() {
  char here[4096];
  return getcwd(here, sizeof here) ? here : "";
}

void prepare() {
  PS_registeroptparam_int("restrictedparam", &Param);
  std::ofstream("kept.txt") << "kept text";
  mkdir("sub", 0700);
}

struct Restricted : opsenv::Started {
  static void SetUpTestSuite() { StartOnce(prepare); }
  void SetUp() override {
    Started::SetUp();
    PS_EnterRestrictedFor(cwd().c_str(), nullptr);
  }
  void TearDown() override {
    while (PS_LeaveRestricted() > 0) {
    }
  }
};

struct Refused {
  const char *program;
  int32_t operands;  // left on the stack by the error
};

// Runs the program stopped: refused with invalidaccess, its operands left.
void expect_refused(const Refused &r) {
  PS_VSP = 0;
  EXPECT_EQ(psenv::run(std::string("{") + r.program + "} stopped"), 0) << r.program;
  ASSERT_GE(PS_VSP, 1) << r.program;
  EXPECT_EQ(PS_TYPE(PS_VStack[PS_VSP - 1]), PST_BOOLEAN) << r.program;
  EXPECT_NE(PS_VStack[PS_VSP - 1].value.i, 0) << r.program << ": not refused";
  EXPECT_EQ(opsenv::Started::error_name(), "invalidaccess") << r.program;
  EXPECT_EQ(PS_VSP - 1, r.operands) << r.program;
}

// Each refusal leaves its operands; what the operator would have made or
// changed is checked after the table has run.
TEST_F(Restricted, EveryOperatorThatChangesTheSystemRaisesInvalidaccess) {
  // clang-format off
  const Refused table[] = {
      {"(made.txt) (w) file", 2},
      {"(made.txt) (a) file", 2},
      {"(kept.txt) (a) file", 2},
      {"(made.gz) (w) gzfile", 2},
      {"(made.gz) (a) gzfile", 2},
      {"(touch made-by-pipe.txt) (r) pipefile", 2},
      {"(touch made-by-pipe.txt) (R) pipefile", 2},
      {"(cat > made-by-pipe.txt) (w) pipefile", 2},
      {"(kept.txt) deletefile", 1},
      {"(kept.txt) (moved.txt) renamefile", 2},
      {"(madedir) mkdir", 1},
      {"(sub) chdir", 1},
      {"(value) (TILVEX_RESTRICTED) setenv", 2},
      {"(./made.ini) (A) (k) (v) setprofilestring", 4},
      {"() (A) (k) (v) setprofilestring", 4},
      {"(v) -2147483647 (Software\\\\Restricted) RegSetValue", 3},
      {"(v) (k) (RestrictedSection) KRVSetValue", 3},
      {"(/tmp/made.tfm) KRVNewFile", 1},
      {"100 string (!NoMake) KRVFind", 2},
      {"/restrictedparam 99 setoptparam", 2},
      {"100 string (*<tfm>cmr10) KRVFind", 2},
      {"systemdict /deletefile {} .forceput", 3},
      {"userdict /x 1 .forceput", 3},
      {"systemdict /x 1 put", 3},
      {"errordict /typecheck {} put", 3},
      {"globaldict /x 1 put", 3},
      {"errordict /typecheck undef", 2},
      {"1 dict dup /x 1 put systemdict copy", 2},
      {"/Planted 5 dict dup begin {/DefineResource /UndefineResource /FindResource /ResourceStatus "
       "/ResourceForAll} {{} def} forall end /Category defineresource", 3},
  };
  // clang-format on
  std::string here = cwd();
  for (const Refused &r : table) expect_refused(r);
  for (const char *path : {"made.txt", "made.gz", "made-by-pipe.txt", "moved.txt", "madedir",
                           "made.ini"})
    EXPECT_FALSE(exists(path)) << path;
  EXPECT_TRUE(exists("kept.txt"));
  EXPECT_EQ(cwd(), here);
  EXPECT_EQ(getenv("TILVEX_RESTRICTED"), nullptr);
  char buffer[32];
  EXPECT_EQ(GetProfileString("A", "k", "", buffer, sizeof buffer), 0);
  int32_t length = sizeof buffer;
  EXPECT_NE(RegQueryValue(HKEY_CURRENT_USER, "Software\\Restricted", buffer, &length), 0);
  EXPECT_EQ(KRVValue("RestrictedSection", "k"), nullptr);
  EXPECT_EQ(Param, 7);
  PS_LeaveRestricted();
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("systemdict /x known errordict /typecheck get length 0 gt"), 0);
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_EQ(PS_VStack[0].value.i, 0);
  EXPECT_NE(PS_VStack[1].value.i, 0);
}

bool InDocumentCode;

// The program's end and the user's settings are not a document's: quit and
// start refuse before they act, and the settings' readers refuse whatever
// name they get: a bare one, which the INI layer opens in the user's
// settings folder (making the folder first), or none (WIN.INI).
TEST_F(Restricted, TheProgramsEndAndTheUsersSettingsAreRefused) {
  // quit ends the process with status 0: leaving must not pass the test.
  static bool guarded = false;
  if (!guarded) guarded = atexit([] {
                            if (InDocumentCode) _exit(3);
                          }) == 0;
  std::string home = cwd() + "/settings-home", kept = getenv("HOME") ? getenv("HOME") : "";
  mkdir(home.c_str(), 0700);
  setenv("HOME", home.c_str(), 1);
  const Refused table[] = {
      {"quit", 0},
      {"start", 0},
      {"(planted.ini) (A) (k) 20 string getprofilestring", 4},
      {"() (A) (k) 20 string getprofilestring", 4},
      {"(planted.ini) (A) {} 20 string profilestringforall", 4},
      {"20 string -2147483647 (Software\\\\Tilvex) RegQueryValue", 3},
      {"20 string (TEXMF) (common) KRVValue", 3},
      {"TEXMF.INI", 0},
      {"Tilvex.INI", 0},
      {"10 dynamicaldict freedict", 1},
  };
  InDocumentCode = true;
  for (const Refused &r : table) expect_refused(r);
  InDocumentCode = false;
  setenv("HOME", kept.c_str(), 1);
  EXPECT_FALSE(exists((home + "/Library").c_str())) << "the settings folder was made";
}

// Dictionaries the host marks as its own (the editor's customdict) refuse
// every store, as systemdict does, while the state is on.
TEST_F(Restricted, ProtectedDictionariesRefuseStores) {
  PS_LeaveRestricted();
  ASSERT_TRUE(opsenv::protected_hostdict("host"));
  ASSERT_EQ(psenv::run("1183615869 internaldict /Hook {(host)} put"), 0);
  PS_EnterRestricted();
  for (const char *program : {"hostdict /$Status {(planted)} put", "hostdict begin /$Status {(planted)} def end",
                              "hostdict /$Status undef", "1 dict dup /$Status {(planted)} put hostdict copy",
                              "1183615869 internaldict /Hook {(planted)} put",
                              "1183615869 internaldict begin /Hook {(planted)} def end",
                              "1183615869 internaldict /Hook undef"}) {
    PS_VSP = 0;
    EXPECT_EQ(psenv::run(std::string("{") + program + "} stopped"), 0) << program;
    ASSERT_GE(PS_VSP, 1) << program;
    EXPECT_NE(PS_VStack[PS_VSP - 1].value.i, 0) << program << ": not refused";
    EXPECT_EQ(error_name(), "invalidaccess") << program;
  }
  // A key internaldict does not hold yet is a font program's (FlxProc).
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("1183615869 internaldict /FlxProc {} put"), 0);
  PS_LeaveRestricted();
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("hostdict /$Status get exec hostdict /later 1 put 1183615869 internaldict /Hook get exec"), 0);
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_EQ(std::string((const char *)PS_VStack[0].value.s, PS_VStack[0].length), "host");
  EXPECT_EQ(std::string((const char *)PS_VStack[1].value.s, PS_VStack[1].length), "host");
}

// Expansions read the settings only: no environment variable, which getenv
// hides too.
TEST_F(Restricted, ExpansionsReadNoEnvironment) {
  setenv("TILVEX_RESTRICTED_PROBE", "secret", 1);
  const char *program = "100 string (?<$HOME>) KRVFind length 100 string (?<$TILVEX_RESTRICTED_PROBE>) KRVFind length";
  PS_VSP = 0;
  EXPECT_EQ(psenv::run(program), 0);
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_EQ(PS_VStack[0].value.i, 0);
  EXPECT_EQ(PS_VStack[1].value.i, 0);
  PS_LeaveRestricted();
  PS_VSP = 0;
  EXPECT_EQ(psenv::run(program), 0);
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_GT(PS_VStack[0].value.i, 0);
  EXPECT_EQ(PS_VStack[1].value.i, 6);
  unsetenv("TILVEX_RESTRICTED_PROBE");
}

TEST_F(Restricted, ReadingAndComputingGoOn) {
  const char *program =
      "(kept.txt) (r) file dup 20 string readstring pop exch closefile "
      "(kept.txt) status { pop pop pop pop } if "
      "0 (*.txt) { pop 1 add } 100 string filenameforall "
      "(kept.gz) (r) gzfile closefile "
      "1000 string (HOME) getenv not "
      "100 string (no request) KRVFind length "
      "/restrictedparam getoptparam "
      "10 dict begin /x 3 def x 4 mul end "
      "(2 3 add) cvx exec";
  std::ofstream("kept.gz") << "";
  EXPECT_EQ(psenv::run(program), 0) << psenv::printed();
  ASSERT_EQ(PS_VSP, 7);
  EXPECT_EQ(std::string((char *)PS_VStack[0].value.s, PS_VStack[0].length), "kept text");
  EXPECT_GE(PS_VStack[1].value.i, 1);  // kept.txt and possibly others
  EXPECT_NE(PS_VStack[2].value.i, 0);
  EXPECT_EQ(PS_VStack[3].value.i, 24);  // [Invalid request format]
  EXPECT_EQ(PS_VStack[4].value.i, 7);
  EXPECT_EQ(PS_VStack[5].value.i, 12);
  EXPECT_EQ(PS_VStack[6].value.i, 5);
}

TEST_F(Restricted, ReadingModesAndRunningFilesAreAllowed) {
  std::ofstream("script.ps") << "40 2 add";
  EXPECT_EQ(psenv::run("(script.ps) run (kept.txt) (r) file closefile"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(PS_VStack[0].value.i, 42);
}

TEST_F(Restricted, NothingThatPostScriptDoesLeavesTheState) {
  const char *programs[] = {
      "save restore",
      "{1 0 idiv} stopped pop",
      "1 0 idiv",
      "stop",
      "exit",
      "clear cleardictstack",
      "errordict /invalidaccess {pop} put (x.txt) (w) file",
      "/file {pop pop null} def (x.txt) (w) file pop",
  };
  for (const char *program : programs) {
    psenv::run(program);
    EXPECT_TRUE(PS_Restricted()) << program;
  }
  EXPECT_FALSE(exists("x.txt"));
  psenv::run("userdict /file undef");
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("(x.txt) (w) systemdict /file get exec"), invalidaccess);
}

TEST_F(Restricted, EntriesNestAndOnlyTheHostLeaves) {
  PS_EnterRestricted();
  EXPECT_EQ(PS_LeaveRestricted(), 1);
  EXPECT_TRUE(PS_Restricted());
  EXPECT_EQ(PS_LeaveRestricted(), 0);
  EXPECT_FALSE(PS_Restricted());
  EXPECT_EQ(PS_LeaveRestricted(), 0);
  EXPECT_EQ(psenv::run("(made-open.txt) (w) file closefile (made-open.txt) deletefile"), 0);
  EXPECT_FALSE(exists("made-open.txt"));
}

// Reads reach the document's folder, the imported file, the search roots
// and the font folders only, judged on the real path: links out of the
// document's folder lead nowhere.
struct Confined : ::testing::Test {
  static void SetUpTestSuite() { opsenv::Started::StartOnce(prepare); }
  std::string outside, doc;
  void SetUp() override {
    PS_VSP = 0;
    Reset_PS();
    char pattern[] = "/tmp/tilvex-outside-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    outside = pattern;
    doc = cwd() + "/doc";
    mkdir(doc.c_str(), 0700);
    std::ofstream(outside + "/secret.txt") << "secret";
    std::ofstream(outside + "/import.eps") << "(imported)";
    std::ofstream(outside + "/s.ini") << "[A]\nk=secret\n";
    std::ofstream(doc + "/page.txt") << "page";
    unlink((doc + "/link.txt").c_str());
    ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (doc + "/link.txt").c_str()), 0);
    PS_EnterRestrictedFor(doc.c_str(), (outside + "/import.eps").c_str());
  }
  void TearDown() override {
    while (PS_LeaveRestricted() > 0) {
    }
    for (const char *name : {"/secret.txt", "/import.eps", "/s.ini"}) unlink((outside + name).c_str());
    rmdir(outside.c_str());
  }
  // The error a program ends with, or "" when it ran through.
  std::string outcome(const std::string &program) {
    PS_VSP = 0;
    psenv::run("$error /newerror false put");
    if (psenv::run("{" + program + "} stopped") != 0 || PS_VSP < 1) return "?";
    bool stopped = PS_VStack[PS_VSP - 1].value.i != 0;
    return stopped ? opsenv::Started::error_name() : "";
  }
  bool answer(const std::string &program) {
    PS_VSP = 0;
    return psenv::run(program) == 0 && PS_VSP >= 1 && PS_VStack[PS_VSP - 1].value.i != 0;
  }
};

TEST_F(Confined, ReadsOutsideTheAllowedFoldersRaiseInvalidaccess) {
  const std::string secret = "(" + outside + "/secret.txt)";
  for (const std::string &program : std::vector<std::string>{secret + " (r) file", secret + " (r) gzfile", secret + " run",
                                                             "(" + doc + "/link.txt) (r) file", "(" + outside + "/import.eps/../secret.txt) (r) file",
                                                             "(/etc/hostname) (r) file", "(../kept.txt) (r) file"})
    EXPECT_EQ(outcome(program), "invalidaccess") << program;
  EXPECT_FALSE(answer(secret + " status dup {pop pop pop pop} if"));
  EXPECT_FALSE(answer("(" + outside + ") fileisdir"));
  EXPECT_TRUE(answer("0 (" + outside + "/*) {pop 1 add} 100 string filenameforall 0 eq"));
  EXPECT_EQ(outcome("(" + outside + "/s.ini) (A) (k) 20 string getprofilestring"), "invalidaccess");
  EXPECT_TRUE(answer("100 string (HOME) getenv not"));
}

// The folders follow the search's answers: a font cache the settings name
// since the last entry is read from at the next, the same folder entered.
TEST_F(Confined, TheFoldersFollowTheSettings) {
  const std::string read = "(" + outside + "/secret.txt) (r) file";
  EXPECT_EQ(outcome(read), "invalidaccess");
  ASSERT_EQ(KRVSetValue("memory", "TEXFONTCACHES", outside.c_str()), 0);
  PS_LeaveRestricted();
  PS_EnterRestrictedFor(doc.c_str(), (outside + "/import.eps").c_str());
  EXPECT_EQ(outcome(read), "");
  ASSERT_EQ(KRVSetValue("memory", "TEXFONTCACHES", ""), 0);  // read as absent again
  PS_LeaveRestricted();
  PS_EnterRestrictedFor(doc.c_str(), (outside + "/import.eps").c_str());
  EXPECT_EQ(outcome(read), "invalidaccess");
}

TEST_F(Confined, ReadsInsideTheAllowedFoldersWork) {
  EXPECT_EQ(outcome("(" + doc + "/page.txt) (r) file 10 string readstring pop (page) ne {stop} if"), "");
  EXPECT_EQ(outcome("(" + outside + "/import.eps) run (imported) ne {stop} if"), "");
  EXPECT_EQ(outcome("(" + doc + "/missing.txt) (r) file"), "undefinedfilename");
  EXPECT_TRUE(answer("(" + doc + "/page.txt) status dup {exch pop exch pop exch pop} if"));
  EXPECT_TRUE(answer("(" + doc + ") fileisdir"));
  // The start-up code's folder lies under the search library's roots.
  EXPECT_EQ(outcome("(/usr/share/fonts) status {pop pop pop pop} if"), "");
}

// The document's folder may be the user's home: below it a name reads only
// when no part of it below the folder is hidden, whichever way leads there
// (a visible folder and back, a visible link), and a missing file is said
// missing only where it could be read.
TEST_F(Confined, HiddenNamesBelowTheDocumentsFolderAreNotRead) {
  mkdir((doc + "/.ssh").c_str(), 0700);
  mkdir((doc + "/figs").c_str(), 0700);
  mkdir((doc + "/figs/.git").c_str(), 0700);
  std::ofstream(doc + "/.ssh/id_rsa") << "key";
  std::ofstream(doc + "/.bash_history") << "history";
  std::ofstream(doc + "/figs/fig.eps") << "figure";
  std::ofstream(doc + "/figs/.git/config") << "config";
  unlink((doc + "/keys").c_str());
  ASSERT_EQ(symlink(".ssh", (doc + "/keys").c_str()), 0);
  // clang-format off
  const struct {
    const char *name, *outcome;
  } reads[] = {
      {"/.ssh/id_rsa", "invalidaccess"},        {"/.bash_history", "invalidaccess"},
      {"/figs/../.ssh/id_rsa", "invalidaccess"}, {"/keys/id_rsa", "invalidaccess"},
      {"/figs/.git/config", "invalidaccess"},   {"/.ssh/missing", "invalidaccess"},
      {"/.missing", "invalidaccess"},           {"/figs/fig.eps", ""},
      {"/figs/missing.eps", "undefinedfilename"},
  };
  // clang-format on
  for (const auto &r : reads)
    EXPECT_EQ(outcome("(" + doc + r.name + ") (r) file closefile"), r.outcome) << r.name;
  EXPECT_FALSE(answer("(" + doc + "/.bash_history) status dup {pop pop pop pop} if"));
  EXPECT_FALSE(answer("(" + doc + "/.ssh) fileisdir"));
  EXPECT_TRUE(answer("(" + doc + "/figs) fileisdir"));
  // Listings pass over the names reads refuse: figs holds fig.eps alone.
  EXPECT_TRUE(answer("[ (" + doc + "/figs/*) {dup length string copy} 100 string filenameforall ] "
                                   "dup length 1 eq {0 get (fig.eps) eq} {pop false} ifelse"));
}

}  // namespace
