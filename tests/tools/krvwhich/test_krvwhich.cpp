// KRVWhich as users run it: from an installation folder that holds the
// program and its TEXMF.INI. Also checks the search library against
// kpsewhich on Debian's TeX tree, and that automatic make runs nothing but
// the make command whatever the requested name holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fdl_names.h"
#include "run_command.h"

namespace {

using Result = CommandResult;
Result run(const std::string &cmd, bool with_stderr = true) { return run_command(cmd, with_stderr); }
std::string quote(const std::string &s) { return shell_quote(s); }

// A throw-away installation: KRVWhich, its TEXMF.INI, its own shared block.
class Install {
 public:
  std::string dir, sfx;
  // shared_sfx: the block suffix of another installation, as one user's
  // programs of two installations have.
  explicit Install(const std::string &ini, const std::string &shared_sfx = "") {
    char tmpl[] = "/tmp/krvwhich-XXXXXX";
    dir = mkdtemp(tmpl);
    static int serial;
    sfx = "-kw" + std::to_string(++serial) + "-" + std::to_string(getpid());
    if (!shared_sfx.empty()) sfx = shared_sfx;
    std::ofstream(dir + "/TEXMF.INI") << ini;
    run("cp " + std::string(TILVEX_BINARY_DIR) + "/bin/KRVWhich " + dir + "/KRVWhich");
  }
  ~Install() {
    std::string uid = std::to_string(getuid());
    shm_unlink(fdl_name("mem", dir, sfx).c_str());
    shm_unlink(fdl_name("lock", dir, sfx).c_str());
    sem_unlink(("/Kwrohz IzE 9 AutoDownload Mutex-" + uid + sfx).c_str());
    run("rm -rf " + quote(dir));
  }
  // env: words before the program (a "cd", "env -u NAME", assignments).
  Result which(const std::vector<std::string> &requests, bool with_stderr = true,
               const std::string &env = "") {
    std::string cmd = env + " TILVEX_FDL_SUFFIX=" + sfx + " " + dir + "/KRVWhich";
    for (const std::string &r : requests) cmd += " " + quote(r);
    return run(cmd, with_stderr);
  }
};

// The answers of KRVWhich's output lines, in order.
std::vector<std::string> answers(const std::string &out) {
  std::vector<std::string> a;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t rq = line.find("Rq '"), arrow = line.find("' -> '");
    if (rq != 0 || arrow == std::string::npos) continue;
    a.push_back(line.substr(arrow + 6, line.size() - arrow - 7));
  }
  return a;
}

TEST(KRVWhich, UsageAndAnswers) {
  Install inst("[KRV]\n");
  for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"--help"}}) {
    Result usage = inst.which(args);
    EXPECT_EQ(0, usage.status);
    EXPECT_NE(std::string::npos,
              usage.out.find("This is Tilvex KRVWhich, Version 1.0 (19 July 1998)\n\nThis program "
                             "sends direct request to KRV and displays responce\n"));
    EXPECT_NE(std::string::npos,
              usage.out.find("\tto find usrguide.dvi: '<TeX system documentstion>usrguide.dvi'\n"));
    EXPECT_EQ(std::string::npos, usage.out.find("Rq '")) << "--help is no request";
  }
  // Asked for, the usage is on standard output: `KRVWhich --help | less`.
  for (const char *help : {"--help", "-h"})
    EXPECT_NE(std::string::npos, inst.which({help}, false).out.find("Main form of request is:")) << help;
  EXPECT_EQ("", inst.which({}, false).out);

  // A request that found nothing fails the run, as which does.
  Result r = inst.which({"<tfm>surely-absent", "no-brackets", "!nomake", "!Make more"});
  EXPECT_EQ(1, r.status);
  std::vector<std::string> want = {"[file not found]", "[Invalid request format]",
                                   "[AutoMake is disabled]", "[invalid KRV management command]"};
  EXPECT_EQ(want, answers(r.out));
  EXPECT_NE(std::string::npos, r.out.find("Rq 'no-brackets' -> '[Invalid request format]'\n"));
  for (const char *alone : {"<tfm>surely-absent", "no-brackets", "!Make more"})
    EXPECT_EQ(1, inst.which({alone}).status) << alone;
  EXPECT_EQ(0, inst.which({"!nomake"}).status);
  // The lines go to standard error, as the tool has always written them.
  EXPECT_EQ("", inst.which({"<tfm>surely-absent", "!nomake"}, false).out);
}

// Output that cannot be written is a failure, on either channel.
TEST(KRVWhich, AFullOutputDeviceFails) {
  Install inst("[KRV]\n");
  std::string cmd = "TILVEX_FDL_SUFFIX=" + inst.sfx + " " + inst.dir + "/KRVWhich";
  EXPECT_EQ(1, run("(" + cmd + " '!Usage' > /dev/full)", false).status);
  EXPECT_EQ(1, run("(" + cmd + " '!NoMake' 2> /dev/full)", false).status);
  EXPECT_EQ(0, run("(" + cmd + " '!NoMake' 2> /dev/null)", false).status);
}

TEST(KRVWhich, UsageReportListsCache) {
  Install inst("[KRV]\ntfm=/nonexistent//+.tfm\n");
  Result r = inst.which({"<tfm>cmr10", "!Usage"});
  EXPECT_NE(std::string::npos, r.out.find("\t\tThis Report is generated by Tilvex KRV 9\n"));
  EXPECT_NE(std::string::npos, r.out.find("maximum virtual memory 7999868\n"));
  EXPECT_NE(std::string::npos, r.out.find("1.1.1\t      cmr10 -> NONE\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Totally, 1 cached files.\n"));
  EXPECT_NE(std::string::npos, r.out.find("Totally, 0 fonts.\n"));
  EXPECT_NE(std::string::npos, r.out.find("-> '[Usage is printed]'"));
}

TEST(KRVWhich, NetworkIndexEntries) {
  char tmpl[] = "/tmp/krvnet-XXXXXX";
  std::string tree = mkdtemp(tmpl);
  std::ofstream(tree + "/ls-R") << "./fonts:\nlocal.tfm\n";
  run("mkdir -p " + tree + "/fonts && touch " + tree + "/fonts/local.tfm");
  Install inst("[common]\nTEXMF={" + tree + "}\n[KRV]\nls-R=$TEXMF\ntfm=$TEXMF/fonts//+.tfm\n");
  run("mkdir -p " + inst.dir + "/Update");
  std::ofstream(inst.dir + "/Update/ls-R.net") << ":amsfonts:\n./fonts/tfm:\nmsam10.tfm\n";
  Result r = inst.which({"!AutoDownload=INFO", "<tfm>msam10", "<tfm>local", "!AutoDownload=OFF",
                         "<tfm>msam10", "?<$TEXMF>"});
  std::vector<std::string> a = answers(r.out);
  ASSERT_EQ(6u, a.size()) << r.out;
  EXPECT_EQ(":amsfonts:fonts/tfm/msam10.tfm", a[1]);
  EXPECT_EQ(tree + "/fonts/local.tfm", a[2]);
  EXPECT_EQ("[file not found]", a[4]);
  EXPECT_EQ("{" + tree + ",:*:}", a[5]);
  run("rm -rf " + tree);
}

// Answers are cached under the exact name: a wrong spelling neither hides
// the file from a later process nor gets it back.
TEST(KRVWhich, CachedAnswersKeepTheCaseOfNames) {
  char tmpl[] = "/tmp/krvcase-XXXXXX";
  std::string tree = mkdtemp(tmpl), found = tree + "/tex/OnlyUpper.sty";
  run("mkdir -p " + tree + "/tex && touch " + found);
  std::ofstream(tree + "/ls-R") << "./tex:\nOnlyUpper.sty\n";
  // clang-format off
  struct Case {
    const char *first, *second;
    std::string first_answer, second_answer;
  } cases[] = {
      {"<tex>onlyupper.sty", "<tex>OnlyUpper.sty", "[file not found]", found},
      {"<tex>OnlyUpper.sty", "<tex>onlyupper.sty", found, "[file not found]"},
      {"<tex>OnlyUpper.sty", "<*tex>onlyupper.sty", found, "[file not found]"},
  };
  // clang-format on
  for (const Case &c : cases) {
    Install inst("[common]\nR=" + tree + "\n[KRV]\nls-R=$R\ntex=$R/tex//\n");
    std::vector<std::string> one = answers(inst.which({c.first}).out);
    std::vector<std::string> two = answers(inst.which({c.second}).out);
    EXPECT_EQ(std::vector<std::string>{c.first_answer}, one) << c.first;
    EXPECT_EQ(std::vector<std::string>{c.second_answer}, two) << c.first << " then " << c.second;
  }
  run("rm -rf " + tree);
}

// The user's settings never come from the folder a program starts in, and
// two installations of one user answer each from their own settings.
TEST(KRVWhich, SettingsBelongToTheUserAndTheInstallation) {
  Install first("[common]\nWHO=first\n");
  Install second("[common]\nWHO=second\n", first.sfx);
  std::string cwd = first.dir + "/work", profile = first.dir + "/profile";
  run("mkdir -p " + quote(cwd + "/rel/Kwrohz IzE") + " " + quote(profile));
  std::ofstream(cwd + "/Tilvex.INI") << "[common]\nWHO=planted\n";
  std::ofstream(cwd + "/rel/Kwrohz IzE/TEXMF.INI") << "[common]\nWHO=planted\n";
  Result r = first.which({"?<$WHO>", "!Usage"}, true,
                         "cd " + quote(cwd) + " && env -u HOME APPDATA=rel USERPROFILE=" +
                             quote(profile));
  std::vector<std::string> a = answers(r.out);
  ASSERT_FALSE(a.empty()) << r.out;  // the report breaks the second answer's line
  EXPECT_EQ("first", a[0]);
  EXPECT_NE(std::string::npos, r.out.find("Local=`" + profile + "/Kwrohz IzE/TEXMF.INI'")) << r.out;

  EXPECT_EQ(std::vector<std::string>{"second"}, answers(second.which({"?<$WHO>"}).out));
  EXPECT_EQ(std::vector<std::string>{"first"}, answers(first.which({"?<$WHO>"}).out));
}

// A database larger than the shared memory loads in part and says so; the
// entries that loaded are found, also after cached answers filled the rest
// of the block.
TEST(KRVWhich, FullSharedMemoryKeepsSearching) {
  char tmpl[] = "/tmp/krvfull-XXXXXX";
  std::string tree = mkdtemp(tmpl);
  run("mkdir -p " + tree + "/tex && touch " + tree + "/tex/entry-000001.sty " + tree +
      "/tex/entry-000002.sty");
  {
    std::ofstream lsr(tree + "/ls-R");
    lsr << "./tex:\n";
    char name[32];
    for (int i = 0; i < 300000; i++) {
      snprintf(name, sizeof name, "entry-%06d.sty\n", i);
      lsr << name;
    }
  }
  Install inst("[common]\nR=" + tree + "\n[KRV]\nls-R=$R\ntex=$R/tex//\n");
  Result r = inst.which({"<tex>entry-000001.sty"});
  EXPECT_EQ(std::vector<std::string>{tree + "/tex/entry-000001.sty"}, answers(r.out)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("is full; ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" entries loaded, the rest is left out")) << r.out;

  // Enough absent names to fill what the database left free, in as many
  // processes as xargs needs.
  {
    std::ofstream list(inst.dir + "/requests");
    for (int i = 0; i < 3000; i++) list << "<tex>" << std::string(200, 'z') << i << "\n";
  }
  Result fill = run("xargs -d '\\n' -a " + inst.dir + "/requests env TILVEX_FDL_SUFFIX=" + inst.sfx +
                    " " + inst.dir + "/KRVWhich");
  // A warning may break a line of the output: count the answers.
  size_t absent = 0;
  for (size_t at = 0; (at = fill.out.find("-> '[file not found]'", at)) != std::string::npos; at++)
    absent++;
  EXPECT_EQ(3000u, absent);
  EXPECT_NE(std::string::npos, fill.out.find("is full")) << fill.out.substr(0, 2000);
  r = inst.which({"<tex>entry-000002.sty"});
  EXPECT_EQ(std::vector<std::string>{tree + "/tex/entry-000002.sty"}, answers(r.out)) << r.out;
  run("rm -rf " + tree);
}

TEST(KRVWhich, AutomaticMakeRunsNothingElse) {
  char tmpl[] = "/tmp/krvmake-XXXXXX";
  std::string work = mkdtemp(tmpl);
  Install inst("[KRV]\ntfm=" + work + "/fonts//+.tfm*mkfont --quiet\n");
  // A stand-in runner that records what it was given.
  std::string runner = inst.dir + "/Inkrun";
  std::ofstream(runner) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> "
                        << work << "/args\necho made it\n";
  chmod(runner.c_str(), 0755);
  run("mkdir -p " + work + "/fonts");
  const std::string hostile[] = {"a;touch " + work + "/pwned", "$(touch " + work + "/pwned)",
                                 "b`touch " + work + "/pwned`", "c\" ; touch " + work + "/pwned",
                                 "d' e"};
  std::vector<std::string> req = {"!MakeAlways"};
  for (const std::string &h : hostile) req.push_back("<tfm>" + h);
  Result r = inst.which(req);
  struct stat st;
  EXPECT_NE(0, stat((work + "/pwned").c_str(), &st)) << "a requested name ran a command";
  std::ifstream in(work + "/args");
  std::stringstream got;
  got << in.rdbuf();
  // Each make passes the make command's own words and then the name, whole.
  std::string want;
  for (const std::string &h : hostile) want += "mkfont\n--quiet\n" + h + "\n";
  EXPECT_EQ(want, got.str());
  run("rm -rf " + work);
}

// A make command that names a program of its own ('!') starts it with its
// words and the name, no shell between; the file it made and printed is
// found at once, also in a folder an ls-R covers; a name that would be an
// option is never made.
TEST(KRVWhich, AutomaticMakeOfAProgramFindsTheFileItMade) {
  char tmpl[] = "/tmp/krvmkpk-XXXXXX";
  std::string work = mkdtemp(tmpl);
  std::string tool = work + "/mkpk";
  std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " << work
                      << "/args\nfor a; do :; done\nmkdir -p " << work << "/fonts/pk/made\n"
                      << "f=" << work << "/fonts/pk/made/\"$a\".600pk\necho >\"$f\"\necho \"made:\"\necho \"$f\"\n";
  chmod(tool.c_str(), 0755);
  run("mkdir -p " + work + "/fonts/pk && touch " + work + "/ls-R");
  Install inst("[KRV]\nls-R=" + work + "\npk=" + work + "/fonts/pk//+.600pk*!" + tool + " --mode ljfour\n");
  const std::string hostile = "a;b`c`$(d) e";
  Result r = inst.which({"!MakeAlways", "<pk>ecrm1000", "<pk>" + hostile, "<pk>-rf"});
  std::vector<std::string> got = answers(r.out);
  ASSERT_EQ(got.size(), 4u) << r.out;
  EXPECT_EQ(got[1], work + "/fonts/pk/made/ecrm1000.600pk") << r.out;
  EXPECT_EQ(got[2], work + "/fonts/pk/made/" + hostile + ".600pk") << r.out;
  EXPECT_EQ(got[3], "[file not found]") << r.out;
  std::ifstream in(work + "/args");
  std::stringstream args;
  args << in.rdbuf();
  EXPECT_EQ(args.str(), "--mode\nljfour\necrm1000\n--mode\nljfour\n" + hostile + "\n");
  run("rm -rf " + work);
}

// A program that ended during its make left the makes' lock taken: the
// next make goes on once the lock's limit has passed, says so, and gives
// the lock back.
TEST(KRVWhich, AutomaticMakeGoesOnPastALockNobodyGivesBack) {
  char tmpl[] = "/tmp/krvmklock-XXXXXX";
  std::string work = mkdtemp(tmpl);
  std::string tool = work + "/mkpk";
  std::ofstream(tool) << "#!/bin/sh\nfor a; do :; done\nf=" << work << "/fonts/pk/\"$a\".600pk\n"
                      << "echo >\"$f\"\necho \"$f\"\n";
  chmod(tool.c_str(), 0755);
  run("mkdir -p " + work + "/fonts/pk");
  Install inst("[KRV]\npk=" + work + "/fonts/pk//+.600pk*!" + tool + "\n");
  std::string name = "/Kwrohz IzE 9 AutoDownload Mutex-" + std::to_string(getuid()) + inst.sfx;
  sem_t *taken = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
  ASSERT_NE(taken, SEM_FAILED);
  Result r = inst.which({"!MakeAlways", "<pk>ecrm1000"}, true, "timeout 60 env TILVEX_FDL_LOCK_TIMEOUT=1");
  std::vector<std::string> got = answers(r.out);
  ASSERT_EQ(got.size(), 2u) << r.out;
  EXPECT_EQ(got[1], work + "/fonts/pk/ecrm1000.600pk") << r.out;
  int value = -1;
  EXPECT_EQ(sem_getvalue(taken, &value), 0);
  EXPECT_EQ(value, 1);
  sem_close(taken);
  run("rm -rf " + work);
}

// A user made for a test, with a home of its own, removed with it.
struct LocalUser {
  std::string name, home;
  uid_t uid = 0;
  bool made = false;
  explicit LocalUser(const std::string &n) : name(n), home("/home/" + n) {
    made = run("useradd -m -d " + home + " -s /bin/sh " + name).status == 0;
    std::string id = run("id -u " + name, false).out;
    uid = made ? (uid_t)strtoul(id.c_str(), nullptr, 10) : 0;
  }
  ~LocalUser() {
    if (made) run("userdel -r " + name + " 2>/dev/null");
  }
};

// Another user who makes every name of ours in /dev/shm and /tmp first
// (the block, its lock, the makes' lock, the private folder) stops no
// program of ours, and nothing of what was planted is used.
TEST(KRVWhich, NamesAnotherUserTookFirstStopNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "two more users can be made only as root";
  if (!have_tool("useradd") || !have_tool("runuser")) GTEST_SKIP() << "useradd or runuser is not installed";
  std::string tag = std::to_string(getpid() % 100000);
  LocalUser taker("tvxt" + tag), victim("tvxv" + tag);
  ASSERT_TRUE(taker.made && victim.made) << "useradd failed";
  Install inst("[KRV]\n");
  chmod(inst.dir.c_str(), 0755);
  const std::string uid = std::to_string(victim.uid);
  const std::vector<std::string> planted = {
      "/dev/shm" + fdl_name("mem", inst.dir, inst.sfx, victim.uid),
      "/dev/shm" + fdl_name("lock", inst.dir, inst.sfx, victim.uid),
      "/dev/shm/sem.Kwrohz IzE 9 AutoDownload Mutex-" + uid + inst.sfx,
  };
  std::string plant;
  for (const std::string &p : planted) plant += "printf planted > " + quote(p) + "; chmod 0600 " + quote(p) + "; ";
  plant += "mkdir -m 0700 /tmp/tilvex-" + uid;
  ASSERT_EQ(0, run("runuser -u " + taker.name + " -- sh -c " + quote(plant)).status);
  Result r = run("runuser -u " + victim.name + " -- env HOME=" + victim.home + " TILVEX_FDL_SUFFIX=" + inst.sfx + " " +
                 inst.dir + "/KRVWhich '!Usage' '!nomake'");
  EXPECT_EQ(0, r.status) << r.out;
  std::string own = victim.home + "/.cache/tilvex/fdl" + fdl_name("mem", inst.dir, inst.sfx, victim.uid).substr(11);
  EXPECT_NE(std::string::npos, r.out.find("Cache Shared Memory=`" + own + "'")) << r.out;
  for (const std::string &p : planted) {
    struct stat st;
    ASSERT_EQ(0, stat(p.c_str(), &st)) << p;
    EXPECT_EQ(taker.uid, st.st_uid) << p;
    EXPECT_EQ(7, st.st_size) << p << " was written";
    unlink(p.c_str());
  }
  run("rm -rf /tmp/tilvex-" + uid);
}

// The shared font folder (kpathsea's VARTEXFONTS, /tmp/texfonts on Debian)
// is on the paths of TFM and virtual fonts too: while others may write into
// it, none of its fonts is found, as none of its bitmaps is. A planted
// virtual font would stand in for that font in every document.
TEST(KRVWhich, FontsOfASharedFolderOthersMayWriteAreNotFound) {
  if (!have_tool("kpsewhich")) GTEST_SKIP() << "kpsewhich is not installed";
  auto value = [](const std::string &var) {
    std::string v = run("kpsewhich -progname=latex -var-value " + var, false).out;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  };
  std::string var = value("VARTEXFONTS");
  std::ifstream shipped(std::string(TILVEX_BINARY_DIR) + "/bin/TEXMF.INI");
  std::stringstream text;
  text << shipped.rdbuf();
  std::string ini = text.str();
  char tmpl[] = "/tmp/krvshared-XXXXXX";
  std::string shared = mkdtemp(tmpl);
  if (var.size() > 1 && var[0] == '/' && value("TFMFONTS").find(var) != std::string::npos) {
    // kpathsea searches the shared folder: so do the settings the build
    // takes from it, and the test's folder stands in for it.
    size_t tfm = ini.find("\ntfm=");
    ASSERT_NE(tfm, std::string::npos) << ini;
    ASSERT_NE(ini.substr(tfm, ini.find('\n', tfm + 1) - tfm).find(var), std::string::npos)
        << "kpathsea searches " << var << " for TFM files, the shipped settings do not";
    for (size_t at = ini.find(var); at != std::string::npos; at = ini.find(var, at + shared.size()))
      ini.replace(at, var.size(), shared);
  } else {
    // A TeX tree without a shared folder on its font paths: the test's
    // folder is put on them, and among the font caches.
    for (const std::string key : {"tfm", "ovf", "TEXFONTCACHES"}) {
      size_t at = ini.find("\n" + key + "=");
      ASSERT_NE(at, std::string::npos) << key << " in\n"
                                       << ini;
      at += key.size() + 2;
      ini.insert(at, key == "TEXFONTCACHES" ? shared + ";" : shared + "/" + key + "//;");
    }
  }
  for (const char *kind : {"tfm", "ovf"}) {
    mkdir((shared + "/" + kind).c_str(), 0755);
    std::ofstream(shared + "/" + kind + "/tvxplanted." + kind) << "x";
  }
  const struct {
    mode_t mode;
    bool found;
  } cases[] = {{0777, false}, {0755, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.found ? "a folder others cannot write" : "a folder others may write");
    ASSERT_EQ(0, chmod(shared.c_str(), c.mode));
    Install inst(ini);  // a block of its own: a miss of the first case is remembered
    std::vector<std::string> want = {"[file not found]", "[file not found]"};
    if (c.found) want = {shared + "/tfm/tvxplanted.tfm", shared + "/ovf/tvxplanted.ovf"};
    EXPECT_EQ(want, answers(inst.which({"<tfm>tvxplanted", "<ovf>tvxplanted"}).out));
  }
  run("rm -rf " + quote(shared));
}

// With the TEXMF.INI the build ships, the library and kpsewhich agree on
// every name of these kinds in the tree's ls-R files and under the system's
// font folder.
TEST(KRVWhich, AgreesWithKpsewhichOnDebianTree) {
  if (!have_tool("kpsewhich")) GTEST_SKIP() << "kpsewhich is not installed";
  std::ifstream shipped(std::string(TILVEX_BINARY_DIR) + "/bin/TEXMF.INI");
  std::stringstream ini;
  ini << shipped.rdbuf();
  Install inst(ini.str());

  // Suffix, our file type, kpsewhich's format.
  // clang-format off
  const struct {
    const char *suffix, *type, *format;
  } kinds[] = {
      {".tfm", "tfm", "tfm"},           {".sty", "tex", "tex"},
      {".cls", "tex", "tex"},           {".cfg", "tex", "tex"},
      {".def", "tex", "tex"},           {".fd", "tex", "tex"},
      {".clo", "tex", "tex"},           {".tex", "tex", "tex"},
      {".enc", "enc", "enc files"},     {".map", "map", "map"},
      {".pfb", "type1", "type1 fonts"}, {".afm", "afm", "afm"},
      {".vf", "vf", "vf"},              {".bst", "bst", "bst"},
      {".bib", "bib", "bib"},           {".otf", "opentype", "opentype fonts"},
      {".ttf", "truetype", "truetype fonts"}, {".ist", "ist", "ist"},
      {".lua", "lua", "lua"},
  };
  // clang-format on
  // Every name of those kinds listed in the tree's ls-R files or lying
  // below the system's font folder.
  std::map<std::string, std::set<std::string>> names;  // kind index -> names
  std::string list = run("for f in $(kpsewhich -var-value TEXMFDBS | tr -d '{}!' | tr ',' ' '); do "
                         "[ -r \"$f/ls-R\" ] && cat \"$f/ls-R\"; done; "
                         "find /usr/share/fonts -type f -printf '%f\\n' 2>/dev/null",
                         false)
                         .out;
  std::istringstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    for (size_t k = 0; k < sizeof kinds / sizeof kinds[0]; k++) {
      size_t n = strlen(kinds[k].suffix);
      if (line.size() > n && line.compare(line.size() - n, n, kinds[k].suffix) == 0)
        names[std::to_string(k)].insert(line);
    }
  }
  ASSERT_GT(names["0"].size(), 100u);
  ASSERT_GT(names["1"].size(), 100u);

  // Names that differ only in case: our databases compare names without
  // regard to case, kpathsea does not. Each such group is left out.
  std::set<std::string> folded_seen, case_clash;
  for (auto &kv : names)
    for (const std::string &n : kv.second) {
      std::string f = n;
      for (char &c : f) c = (char)tolower((unsigned char)c);
      if (!folded_seen.insert(kv.first + f).second) case_clash.insert(kv.first + f);
    }

  int compared = 0, differ = 0;
  std::string report;
  for (auto &kv : names) {
    const auto &kind = kinds[std::stoi(kv.first)];
    std::vector<std::string> todo;
    for (const std::string &n : kv.second) {
      std::string f = n;
      for (char &c : f) c = (char)tolower((unsigned char)c);
      if (!case_clash.count(kv.first + f)) todo.push_back(n);
    }
    for (size_t from = 0; from < todo.size(); from += 500) {
      size_t to = std::min(todo.size(), from + 500);
      std::string kps = "kpsewhich -progname=latex -format=" + quote(kind.format);
      std::vector<std::string> req;
      for (size_t i = from; i < to; i++) {
        kps += " " + quote(todo[i]);
        req.push_back("<" + std::string(kind.type) + ">" + todo[i]);
      }
      std::map<std::string, std::string> theirs;
      std::istringstream ks(run(kps, false).out);
      while (std::getline(ks, line)) theirs[line.substr(line.rfind('/') + 1)] = line;
      std::vector<std::string> ours = answers(inst.which(req, true).out);
      ASSERT_EQ(req.size(), ours.size());
      for (size_t i = from; i < to; i++) {
        std::string want = theirs.count(todo[i]) ? theirs[todo[i]] : "[file not found]";
        compared++;
        if (ours[i - from] != want) {
          if (++differ <= 10)
            report += todo[i] + ": ours " + ours[i - from] + ", kpsewhich " + want + "\n";
        }
      }
    }
  }
  EXPECT_EQ(0, differ) << compared << " names compared; first differences:\n"
                       << report;
  RecordProperty("compared", compared);
}

}  // namespace
