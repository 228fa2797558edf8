// What a run of the installer leaves and tells: its exit status and its
// messages without a window, transfers that trickle, the log while a run
// hangs, updates whatever the revisions, and nothing left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "fdl_names.h"
#include "findel.h"
#include "kit.h"
#include "loopback_server.h"
#include "run_command.h"
#include "setup.h"
#include "wait_until.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// A copy of the program in bin/ of an installation root, with its index
// served from 127.0.0.1; runs without a display, its temporary folder below
// the root.
struct Program {
  kit::TempDir root, served;
  std::string requests = served / "requests.log";
  LoopbackServer server{served.path, "", "", requests};
  std::string index;

  Program() {
    kit::run("mkdir -p '" + root.path + "/bin' '" + root.path + "/tmp' '" + root.path +
             "/Update' && cp '" TILVEX_BINARY_DIR "/bin/setup' '" + root.path + "/bin/'");
    kit::write_file(root / "SETUP.INI", "[Info]\n");
  }
  void add(const std::string &name, const std::string &archive, long bytes = -1,
           uint32_t crc_xor = 0, int revision = 1, const std::string &part = "") {
    mkdir((served / "d").c_str(), 0777);
    kit::write_file(served / ("d/" + name + ".bkz"), archive);
    uint32_t crc = kit::crc32_of(archive) ^ crc_xor;
    char line[200];
    snprintf(line, sizeof line, ":%s:d:0.1:%d:%ld:%x-%x:\n", name.c_str(), revision,
             bytes < 0 ? (long)archive.size() : bytes, crc >> 16, crc & 0xffff);
    index += line + part;
  }
  void publish(const std::string &base) {
    kit::write_file(root / "Update/ls-R.net", "%base=" + base + "\n" + index);
  }
  CommandResult run(const std::string &args) {
    return run_command("env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR=" + shell_quote(root / "tmp") +
                       " " + shell_quote(root / "bin/setup") + " " + args);
  }
  std::string log() { return kit::read_file(root / "SETUP.LOG"); }
  std::string temp_entries() { return kit::run("ls -A '" + root.path + "/tmp'"); }
};

// Every failure ends the run with a non-zero status and says on standard
// error what failed; the functions themselves return as they always did.
TEST(Status, EveryFailureExitsNonZeroAndSaysWhat) {
  // clang-format off
  struct Row {
    const char *what, *args;
    int status;
    std::vector<std::string> said;
  } rows[] = {
      {"installed", "-d good", 0, {}},
      {"checksum", "-d crc", 1, {"Incorrect checksum of file"}},
      {"size", "-d short", 1, {"Invalid size of file"}},
      {"unpacking", "-d badname", 1, {"Invalid Destination File Name."}},
      {"unwritable member", "-d blocked", 1,
       {"Error in writing file", "texmf/blocked/x.tex': Is a directory"}},
      {"unknown option", "-x", 1,
       {"Unsupported command line option\n'-x'", "Usage: setup -d|-i|-t", "-s<folder>"}},
      {"help", "--help", 0, {"Usage: setup", "--help      this text"}},
      {"no such section", "-i NoSuchSection", 1, {"SETUP.INI has no section 'NoSuchSection'"}},
      {"no distribution", "-s/nowhere -d good", 1, {"The folder '/nowhere' holds no distribution"}},
      {"no operation", "-a", 1, {"No Supported operation"}},
      {"unknown package", "-d nosuch", 1, {"Can't find the module 'nosuch.bkz'"}},
      {"not at any base", "-d gone", 1, {"can't download 'gone.bkz' from any base address"}},
  };
  // clang-format on
  Program p;
  ASSERT_TRUE(p.server.ok());
  std::string good = kit::package({{"texmf\\good.tex", "good"}});
  p.add("good", good);
  p.add("crc", kit::package({{"texmf\\crc.tex", "c"}}), -1, 1);
  std::string shortened = kit::package({{"texmf\\short.tex", "s"}});
  p.add("short", shortened, (long)shortened.size() + 5);
  p.add("badname", kit::package({{"texmf\\ok.tex", "x"}, {"texmf/slash.tex", "x"}}));
  p.add("blocked", kit::package({{"texmf\\blocked\\x.tex", "x"}}));
  kit::run("mkdir -p '" + p.root.path + "/texmf/blocked/x.tex/in'");
  p.add("gone", good);
  unlink((p.served / "d/gone.bkz").c_str());
  p.publish(p.server.url(""));
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    CommandResult r = p.run(row.args);
    EXPECT_EQ(r.status, row.status) << r.out;
    for (const std::string &text : row.said) EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
  }
  EXPECT_EQ(kit::read_file(p.root / "texmf/good.tex"), "good");

  // Without a control file the status stays 1, as it was.
  unlink((p.root / "SETUP.INI").c_str());
  CommandResult r = p.run("-d good");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("I Can't find SETUP.INI file"), std::string::npos) << r.out;
}

// A download that trickles ends as a failed download, with its reason in
// the log and, without a window, on standard error.
TEST(Status, TricklingDownloadsEnd) {
  kit::Installation inst;
  kit::TempDir served;
  kit::BoxCapture boxes;
  LoopbackServer server(served.path);
  ASSERT_TRUE(server.ok());
  snprintf(TempDir, sizeof TempDir, "%s", inst.dir.path.c_str());
  std::string archive = kit::package({{"texmf\\a.tex", kit::sample_data(2000, 5)}});
  mkdir((served / "d").c_str(), 0777);
  kit::write_file(served / "d/a.bkz", archive);
  kit::write_index("%base=" + server.url("/trickle") + "\n" + kit::index_line("a", "d", archive));
  // The limits shortened: a byte every 0.2 s is below any real link.
  Setup_Slow_Seconds = 1;
  Setup_Deadline_Floor = 2;
  fflush(stderr);
  int saved = dup(2);
  std::string err_path = inst / "stderr.txt";
  int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(err, 2);
  time_t start = time(nullptr);
  int got = Auto_Download(nullptr, "a");
  time_t took = time(nullptr) - start;
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(err);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(Error_Count, 1);
  EXPECT_LT(took, 20) << "ended by the slow-rate rule";
  std::string log = inst.log();
  EXPECT_NE(log.find("ERROR: download of '" + server.url("/trickle/d/a.bkz") + "' failed: "),
            std::string::npos)
      << log;
  EXPECT_NE(kit::read_file(err_path).find("setup: ERROR: download of"), std::string::npos);
  EXPECT_FALSE(kit::exists(std::string(Src) + "/a.bkz"));
}

// The log holds each line at once: a run that hangs in a transfer shows
// what it is fetching. A killed run's download folder goes at the next start.
TEST(Status, TheLogShowsAHangingRunAndTheNextRunCleansUp) {
  Program p;
  ASSERT_TRUE(p.server.ok());
  p.add("slow", kit::package({{"texmf\\slow.tex", kit::sample_data(4000, 2)}}));
  p.publish(p.server.url("/trickle"));
  std::string setup = p.root / "bin/setup";
  std::string tmp = "TMPDIR=" + p.root / "tmp";
  std::vector<std::string> args = {setup, "-d", "slow"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const char *suffix = getenv("TILVEX_FDL_SUFFIX");
  std::vector<std::string> env = {tmp, "HOME=" + std::string(getenv("HOME")),
                                  "TILVEX_FDL_SUFFIX=" + std::string(suffix ? suffix : "")};
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  pid_t pid;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(posix_spawn(&pid, setup.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  bool seen = wait_until(
      [&] { return p.log().find("WGet '" + p.server.url("/trickle/d/slow.bkz") + "'") != std::string::npos; }, 60);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "still fetching";
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(seen) << p.log();
  EXPECT_NE(p.temp_entries(), "") << "the killed run's download folder";

  // The next run, whatever it does, removes it.
  CommandResult r = p.run("-a");
  EXPECT_EQ(p.temp_entries(), "") << r.out;
  EXPECT_NE(p.log().find("Removed the download folder of an earlier run"), std::string::npos);
}

// Every run that changes the tree leaves its ls-R listing what is on disk,
// which the search reads: a second installation of a package whose index
// part names fewer files than it brings, and a run after one whose ls-R
// could not be written, though it has nothing to install.
TEST(Status, EveryRunThatChangesTheTreeLeavesItsLsRListingIt) {
  Program p;
  ASSERT_TRUE(p.server.ok());
  p.add("first", kit::package({{"texmf\\tex\\latex\\first\\first.sty", "1"}}), -1, 0, 1,
        "./tex/latex/first:\nfirst.sty\n");
  p.add("second", kit::package({{"texmf\\tex\\latex\\second\\second.sty", "2"}, {"texmf\\tex\\latex\\second\\extra.sty", "3"}}),
        -1, 0, 1, "./tex/latex/second:\nsecond.sty\n");
  p.add("third", kit::package({{"texmf\\tex\\latex\\third\\third.sty", "4"}}), -1, 0, 1,
        "./tex/latex/third:\nthird.sty\n");
  p.publish(p.server.url(""));
  std::string texmf = p.root / "texmf";
  auto lsr = [&] { return kit::read_file(texmf + "/ls-R"); };
  // kpathsea with the database alone ("!!"), as TeX searches the tree.
  auto found = [&](const std::string &name) {
    return kit::run("TEXMFDBS=" + shell_quote(texmf) + " TEXINPUTS=" + shell_quote("!!" + texmf + "//") +
                    " kpsewhich " + name);
  };

  CommandResult r = p.run("-d first");
  ASSERT_EQ(r.status, 0) << r.out << p.log();
  r = p.run("-d second");
  ASSERT_EQ(r.status, 0) << r.out << p.log();
  EXPECT_NE(lsr().find("./tex/latex/first:\nfirst.sty\n"), std::string::npos) << lsr();
  EXPECT_NE(lsr().find("./tex/latex/second:\nextra.sty\nsecond.sty\n"), std::string::npos) << lsr();
  if (kit::have_program("kpsewhich")) {
    EXPECT_EQ(found("extra.sty"), texmf + "/tex/latex/second/extra.sty\n");
  }

  // A folder where the database goes: the run installs, cannot list, fails.
  unlink((texmf + "/ls-R").c_str());
  mkdir((texmf + "/ls-R").c_str(), 0755);
  r = p.run("-d third");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("can't write the ls-R file"), std::string::npos) << r.out;
  EXPECT_EQ(kit::read_file(texmf + "/tex/latex/third/third.sty"), "4");
  // Once it can be written, the next run makes it, with nothing to install
  // (an update to what is installed; -d would install its package again).
  rmdir((texmf + "/ls-R").c_str());
  kit::write_file(p.root / "SETUP.INI", "[Info]\n[Wanted]\nfirst=1\nsecond=1\nthird=1\n");
  r = p.run("-i Wanted");
  EXPECT_EQ(r.status, 0) << r.out << p.log();
  EXPECT_NE(lsr().find("./tex/latex/third:\nthird.sty\n"), std::string::npos) << lsr();
  EXPECT_NE(lsr().find("./tex/latex/second:\nextra.sty\nsecond.sty\n"), std::string::npos) << lsr();
  if (kit::have_program("kpsewhich")) {
    EXPECT_EQ(found("third.sty"), texmf + "/tex/latex/third/third.sty\n");
  }
  EXPECT_FALSE(kit::exists(p.root / "Update/ls-R.pending"));
}

// What a run installs is found by the next lookup of the installation's
// programs: the search library's shared block, built from the ls-R before
// the run (and remembering a miss), reads the new one.
TEST(Status, TheProgramsFindWhatARunInstalled) {
  Program p;
  ASSERT_TRUE(p.server.ok());
  p.add("first", kit::package({{"texmf\\tex\\latex\\first\\first.sty", "1"}}), -1, 0, 1,
        "./tex/latex/first:\nfirst.sty\n");
  p.add("second", kit::package({{"texmf\\bibtex\\bib\\second\\xampl.bib", "2"}}), -1, 0, 1,
        "./bibtex/bib/second:\nxampl.bib\n");
  p.publish(p.server.url(""));
  std::string texmf = p.root / "texmf";
  kit::TempDir krv;
  kit::write_file(krv / "TEXMF.INI", "[common]\nTEXMF={" + texmf +
                                         "}\n[KRV]\nls-R=$TEXMF\ntex=$TEXMF/tex//\nbib=$TEXMF/bibtex/bib//+.bib\n");
  kit::run("cp '" TILVEX_BINARY_DIR "/bin/KRVWhich' '" + krv.path + "/'");
  std::string suffix = "-setup-seen-" + std::to_string(getpid());
  auto which = [&](const std::string &request) {
    return run_command("TILVEX_FDL_SUFFIX=" + suffix + " " + shell_quote(krv / "KRVWhich") + " " +
                       shell_quote(request));
  };

  CommandResult r = p.run("-d first");
  ASSERT_EQ(r.status, 0) << r.out << p.log();
  r = which("<tex>first.sty");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(which("<bib>xampl").status, 1);
  kit::write_file(p.root / "SETUP.INI", "[Info]\n[Wanted]\nfirst=1\nsecond=1\n");
  r = p.run("-i Wanted");
  ASSERT_EQ(r.status, 0) << r.out << p.log();
  r = which("<bib>xampl");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("-> '" + texmf + "/bibtex/bib/second/xampl.bib'"), std::string::npos) << r.out;
  // Any writer of the database is seen, mktexlsr as well.
  kit::write_file(texmf + "/ls-R", "% ls-R -- filename database for kpathsea; do not change this line.\n"
                                   "./tex/latex/first:\nfirst.sty\n");
  EXPECT_EQ(which("<bib>xampl").status, 1);
  shm_unlink(fdl_name("mem", krv.path, suffix).c_str());
  shm_unlink(fdl_name("lock", krv.path, suffix).c_str());
}

// A run removes its own download folder; a package that fails part way is
// removed with its vestiges, so the next run starts clean; the partial file
// of a killed run goes at the next start.
TEST(Status, NothingIsLeftBehind) {
  Program p;
  ASSERT_TRUE(p.server.ok());
  std::string broken = kit::package({{"texmf\\p\\one.tex", "1"}, {"texmf\\p\\two.tex", "2"}, {"texmf/p/bad.tex", "3"}});
  p.add("p", broken);
  p.publish(p.server.url(""));
  CommandResult r = p.run("-d p");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_FALSE(kit::exists(p.root / "texmf/p/one.tex")) << "members before the failure go";
  EXPECT_FALSE(kit::exists(p.root / "texmf/p/two.tex"));
  EXPECT_FALSE(kit::exists(p.root / "Update/Vestiges/p.bkz.Vestiges"));
  EXPECT_EQ(p.temp_entries(), "");
  // The run's own download is no leftover of another run.
  EXPECT_NE(p.log().find("Removed this run's download: 'p.bkz'\n"), std::string::npos) << p.log();
  EXPECT_EQ(p.log().find("earlier run"), std::string::npos) << p.log();

  p.index.clear();
  std::string fixed = kit::package({{"texmf\\p\\one.tex", "1"}, {"texmf\\p\\two.tex", "2"}});
  p.add("p", fixed);
  p.publish(p.server.url(""));
  // A partial file a killed run left in a folder its journal lists.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  std::string partial = ".setup-" + std::to_string(gone) + "-1234abcd";
  kit::run("mkdir -p '" + p.root.path + "/texmf/p'");
  kit::write_file(p.root / ("texmf/p/" + partial), "half");
  kit::write_file(p.root / ("Update/.setup-run-" + std::to_string(gone)), p.root / "texmf/p\n");
  r = p.run("-d p");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(kit::read_file(p.root / "texmf/p/two.tex"), "2");
  std::string vest = kit::read_file(p.root / "Update/Vestiges/p.bkz.Vestiges");
  EXPECT_EQ(vest.find("one.tex"), vest.rfind("one.tex")) << "one line a member:\n"
                                                         << vest;
  EXPECT_FALSE(kit::exists(p.root / ("texmf/p/" + partial)));
  EXPECT_EQ(kit::run("ls -A '" + p.root.path + "/Update' | grep setup-run"), "");
  EXPECT_EQ(p.temp_entries(), "");
}

// An update removes the old revision's files and takes the INI values
// back to the user's, whatever the revision numbers; the forced reinstall
// of "-d" lowers the installed revision, also to 0.
TEST(Status, UpdatesRemoveTheOldRevisionWhateverItsNumber) {
  Program p;
  ASSERT_TRUE(p.server.ok());
  kit::run("mkdir -p '" + p.root.path + "/texmf'");
  kit::write_file(p.root / "texmf/ls-R", "% ls-R -- filename database for kpathsea; do not change this line.\n");
  kit::write_file(p.root / "user.ini", "[S]\nk=mine\n");
  auto revision = [&](int rev, const Members &files, const std::string &value) {
    Members members = files;
    members.push_back({"Update\\u.ini", "[Update]\ng=%s/user.ini,S\n[g]\nk=" + value + "\n"});
    p.index.clear();
    p.add("a", kit::package(members), -1, 0, rev, "./a:\nkept.tex\n");
    p.publish(p.server.url(""));
  };
  revision(1, {{"texmf\\a\\kept.tex", "1"}, {"texmf\\a\\dropped.tex", "1"}}, "one");
  ASSERT_EQ(p.run("-d a").status, 0) << p.log();
  EXPECT_EQ(kit::read_file(p.root / "user.ini"), "[S]\nk=one\n");
  for (int rev : {2, 3}) {
    SCOPED_TRACE(rev);
    revision(rev, {{"texmf\\a\\kept.tex", std::to_string(rev)}}, "v" + std::to_string(rev));
    CommandResult r = p.run("-d a");
    ASSERT_EQ(r.status, 0) << r.out << p.log();
    EXPECT_EQ(kit::read_file(p.root / "texmf/a/kept.tex"), std::to_string(rev));
    EXPECT_FALSE(kit::exists(p.root / "texmf/a/dropped.tex"));
    std::string lsr = kit::read_file(p.root / "texmf/ls-R");
    EXPECT_EQ(lsr.find("kept.tex"), lsr.rfind("kept.tex")) << lsr;
    std::string vest = kit::read_file(p.root / "Update/Vestiges/a.bkz.Vestiges");
    EXPECT_NE(vest.find("[g]\nk==mine\n"), std::string::npos) << "the user's value:\n"
                                                              << vest;
  }
  // Removing the package puts the user's value back.
  ASSERT_EQ(Setup_Init_From((p.root / "bin/setup").c_str()), 1);
  Load_NET_Files();
  Reset_Files();
  {
    kit::BoxCapture boxes;
    EXPECT_EQ(Install_Files(nullptr, 0), 1);
  }
  EXPECT_EQ(kit::read_file(p.root / "user.ini"), "[S]\nk=mine\n");
  kit::reset_globals();
}

// An index may name one base twice: each base is tried once per file.
TEST(Status, ABaseNamedTwiceIsTriedOnce) {
  // clang-format off
  struct Row {
    std::vector<std::string> bases;  // as the index lists them
    std::string fetched;
  } rows[] = {
      {{"/x", "/x"}, "/x/d/a.bkz\n"},
      {{"/x", "/y", "/x"}, "/x/d/a.bkz\n/y/d/a.bkz\n"},
      {{"/y", "/x", "/y", "/x"}, "/x/d/a.bkz\n/y/d/a.bkz\n"},
  };
  // clang-format on
  for (const Row &row : rows) {
    kit::Installation inst;
    kit::TempDir served;
    kit::BoxCapture boxes;
    std::string requests = served / "requests.log";
    LoopbackServer server(served.path, "", "", requests);
    ASSERT_TRUE(server.ok());
    snprintf(TempDir, sizeof TempDir, "%s", inst.dir.path.c_str());
    std::string index;
    for (const std::string &b : row.bases) index += "%base=" + server.url(b) + "\n";
    kit::write_index(index + kit::index_line("a", "d", kit::package({{"texmf\\a.tex", "a"}})));
    EXPECT_EQ(Auto_Download(nullptr, "a"), 0);
    EXPECT_EQ(kit::read_file(requests), row.fetched);
  }
}

}  // namespace
