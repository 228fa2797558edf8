// Set-up: the upward search for the control file, the index path, the log,
// the remembered distribution and the command-line options.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit.h"
#include "setup.h"

namespace {

// Moves on by one character after each hit, so overlapping matches count as well: "aa" is found
// twice in "aaa".
size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Builds the smallest folder that is accepted as a distribution: the three marker files may be
// empty, as their presence is what counts. mkdir makes one level only, so the parent folder must
// exist.
void make_dist(const std::string &folder) {
  mkdir(folder.c_str(), 0777);
  mkdir((folder + "/update").c_str(), 0777);
  mkdir((folder + "/auto").c_str(), 0777);
  kit::write_file(folder + "/autorun.inf", "");
  kit::write_file(folder + "/update/Ls-R.net", "");
  kit::write_file(folder + "/auto/setupall.ini", "");
}

// Creates and drops a kit::Installation when the scope ends. Tests that call Setup_Init_From
// themselves declare it after their TempDir, so it runs while that folder still exists.
struct Reset {
  ~Reset() { kit::Installation none_left; }
};

TEST(SetupInit, NearestControlFileWins) {
  kit::TempDir dir;
  // No file is ever written at prog; the search needs just the path and starts in its folder.
  std::string a = dir / "a", b = dir / "a/b", prog = dir / "a/b/c/setup";
  mkdir(a.c_str(), 0777);
  mkdir(b.c_str(), 0777);
  mkdir((b + "/c").c_str(), 0777);
  mkdir((b + "/c/.tilvex").c_str(), 0777);
  mkdir((b + "/.tilvex").c_str(), 0777);
  // clang-format off
  struct Step {
    // The files of earlier steps stay in place, so each step must beat all those before it. Within
    // one folder SETUP.INI wins over .tilvex/SETUP.INI, and a .tilvex folder nearer to the program
    // wins over a plain file farther up.
    std::string add, root;
  } steps[] = {
      // Each step adds a control file nearer to the program.
      {a + "/SETUP.INI", a},          {b + "/.tilvex/SETUP.INI", b + "/.tilvex"},
      {b + "/SETUP.INI", b},          {b + "/c/.tilvex/SETUP.INI", b + "/c/.tilvex"},
      {b + "/c/SETUP.INI", b + "/c"},
  };
  // clang-format on
  for (const Step &s : steps) {
    kit::write_file(s.add, "[Info]\n");
    // Declared inside the loop so that it runs before the next step sets up again.
    Reset reset;
    ASSERT_EQ(Setup_Init_From(prog.c_str()), 1) << s.add;
    EXPECT_EQ(std::string(Dst), s.root);
    EXPECT_EQ(std::string(INIFile), s.add);
    EXPECT_EQ(std::string(Setup_INI), s.add);
    EXPECT_EQ(std::string(TEXMF_INI), s.root + "/TEXMF.INI");
    EXPECT_EQ(std::string(texmfnetmap), s.root + "/Update/ls-R.net");
    EXPECT_EQ(std::string(Src), "");
    EXPECT_TRUE(kit::exists(s.root + "/SETUP.LOG")) << "the log lies in the root";
  }
}

TEST(SetupInit, NoControlFileIsFatal) {
  kit::TempDir dir;
  kit::BoxCapture boxes;
  Reset reset;
  // The search climbs beyond the temporary folder, so the test needs a machine with no control
  // file in the folders above it.
  EXPECT_EQ(Setup_Init_From((dir / "bin/setup").c_str()), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "I Can't find SETUP.INI file:\nIt is very strange trouble.");
  EXPECT_EQ(boxes.boxes[0].caption, "Kwrohz IzE Setup Fatal Error");
  EXPECT_EQ(Log, nullptr);
  EXPECT_EQ(INIFile, nullptr);
  EXPECT_EQ(Setup_Init_From(nullptr), 0);
}

TEST(SetupInit, IndexPathFromTheControlFile) {
  // clang-format off
  struct Case {
    // Backslashes become slashes, %s becomes the root and %% a single percent sign. Other
    // conversions stay as text, so the last value ends in "/100%/%d%n%x" and %n is not carried
    // out.
    std::string value, expected;  // "@" stands for the root
  } cases[] = {
      {"%s\\Idx\\net.map", "@/Idx/net.map"},
      {"/srv/index/ls-R.net", "/srv/index/ls-R.net"},
      {"%s/%s", "@/@"},
      {"%s\\100%%\\%d%n%x", "@/100%/%d%n%x"},
  };
  // clang-format on
  for (const Case &c : cases) {
    kit::Installation inst("[Info]\nTEXMFNETMAP=" + c.value + "\n");
    ASSERT_EQ(inst.init, 1);
    std::string expected = c.expected;
    // Puts the root in for one "@" after another. The loop ends only if the root itself contains
    // no "@".
    for (size_t at; (at = expected.find('@')) != std::string::npos;)
      expected.replace(at, 1, inst.dir.path);
    EXPECT_EQ(std::string(texmfnetmap), expected) << c.value;
  }
}

TEST(SetupInit, LogStartBlockAndMessages) {
  kit::Installation inst;
  std::string root = inst.dir.path;
  Open_Log();  // a second call writes no second block
  std::string log = inst.log();
  EXPECT_NE(log.find("\nTilvex Setup "), std::string::npos);
  EXPECT_NE(log.find(" ++ "), std::string::npos);
  EXPECT_NE(log.find("Installation Source: ''\n"), std::string::npos);
  // Counted rather than just found, because the second Open_Log above must not repeat the block.
  EXPECT_EQ(count(log, "Installation Directory: '" + root + "'\n"), 1u);
  EXPECT_NE(log.find("Control INI File is: '" + root + "/SETUP.INI'\n"), std::string::npos);
  EXPECT_NE(log.find("TEXMF.INI File is: '" + root + "/TEXMF.INI'\n"), std::string::npos);
  EXPECT_NE(log.find("TEXMF NET MAP = '" + root + "/Update/ls-R.net'\n"), std::string::npos);
  // The INI emulation reports through `message`: prefix, blank, text.
  EXPECT_NE(log.find("WARNING: absent INI-file:  " + root + "/TEXMF.INI\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("WARNING: Distribution is currently not available at ''\n"),
            std::string::npos);
  EXPECT_EQ(Dist_Root[0], 0);
}

// A log that cannot be opened (here a folder in its place, which stops the
// super-user as well as a read-only root) leaves the run without any log.
TEST(SetupInit, UnwritableLogRunsWithoutLog) {
  kit::TempDir dir;
  kit::write_file(dir / "SETUP.INI", "[Info]\n");
  mkdir((dir / "SETUP.LOG").c_str(), 0777);
  testing::internal::CaptureStderr();
  {
    // The inner block makes Reset run while stderr is still captured, so its clean-up is held to
    // the same silence.
    Reset reset;
    EXPECT_EQ(Setup_Init_From((dir / "setup").c_str()), 1);
    EXPECT_EQ(Log, nullptr);
    // The parser normally logs its text; with Log null it must still set the flags.
    Parse_Command_Line("-d x", "test");
    EXPECT_EQ(AutoDownload, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SetupInit, LogIsNeverALink) {
  kit::TempDir dir;
  kit::write_file(dir / "SETUP.INI", "[Info]\n");
  kit::write_file(dir / "elsewhere", "keep");
  // Opening the log by name would follow this link and write into elsewhere. Set-up has to go on
  // without a log and leave the target's text as it was.
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "SETUP.LOG").c_str()), 0);
  Reset reset;
  EXPECT_EQ(Setup_Init_From((dir / "setup").c_str()), 1);
  EXPECT_EQ(Log, nullptr);
  EXPECT_EQ(kit::read_file(dir / "elsewhere"), "keep");
}

TEST(SetupInit, RememberedDistribution) {
  kit::TempDir dist;
  make_dist(dist / "cd");
  kit::TempDir root;
  kit::write_file(root / "SETUP.INI", "[Info]\n");
  // The source is remembered without a slash at its end; Dist_Root gets one added, as file names
  // are appended to it.
  kit::write_file(root / "TEXMF.INI", "[Setup]\nSource=" + dist / "cd" + "\n");
  Reset reset;
  ASSERT_EQ(Setup_Init_From((root / "setup").c_str()), 1);
  EXPECT_EQ(std::string(Dist_Root), dist / "cd/");
  EXPECT_STREQ(Find_Dist_Root(), Dist_Root);
  // Log is still open, so its buffered lines must be written out before the file is read by name.
  fflush(Log);
  std::string log = kit::read_file(root / "SETUP.LOG");
  EXPECT_NE(log.find("INFO: Using Distribution mounted at '" + dist / "cd/'\n"), std::string::npos);
}

TEST(CommandLine, WordsQuotesAndFlags) {
  kit::Installation inst;
  kit::BoxCapture boxes;
  // clang-format off
  struct Case {
    const char *text;
    const char *target;
    // The expected flags and the number of message boxes. The last word that is no option becomes
    // the target, an open quote runs to the end of the text, and "-q", "-x3" and the lone "-"
    // bring one box each without stopping the "-d" after them.
    int d, i, t, boxes;
  } cases[] = {
      {"", "", 0, 0, 0, 0},
      {"-d \"/a b/ls-R.net+pkg\"", "/a b/ls-R.net+pkg", 1, 0, 0, 0},
      {"one 'two three'\tfour", "four", 0, 0, 0, 0},
      {"-i 'unterminated rest", "unterminated rest", 0, 1, 0, 0},
      {"-t -i -a -n -r -u -w123", "", 0, 1, 1, 0},
      {"-q -x3 - -d target", "target", 1, 0, 0, 3},
  };
  // clang-format on
  for (const Case &c : cases) {
    // The parser sets these flags but does not clear them, so a "-d" would carry over into the
    // next case. Target needs no reset: the case without a target expects it empty after one that
    // filled it.
    AutoDownload = ListDownload = TestDownload = 0;
    boxes.boxes.clear();
    EXPECT_EQ(Parse_Command_Line(c.text, "test"), 0);
    EXPECT_STREQ(Target, c.target) << c.text;
    EXPECT_EQ(AutoDownload, c.d) << c.text;
    EXPECT_EQ(ListDownload, c.i) << c.text;
    EXPECT_EQ(TestDownload, c.t) << c.text;
    EXPECT_EQ((int)boxes.boxes.size(), c.boxes) << c.text;
  }
  ASSERT_EQ(boxes.boxes.size(), 3u);
  EXPECT_EQ(boxes.boxes[0].text, "Unsupported command line option\n'-q'");
  EXPECT_EQ(boxes.boxes[1].text, "Unsupported command line option\n'-x3'");
  EXPECT_EQ(boxes.boxes[0].caption, "Kwrohz IzE Setup Error");
  EXPECT_NE(inst.log().find("Command(test): '-d \"/a b/ls-R.net+pkg\"'\n"), std::string::npos);

  // PATH_MAX characters leave no room for the closing zero, while 400 fit easily.
  std::string long_word(400, 'x'), too_long(PATH_MAX, 'x');
  Parse_Command_Line(("-d " + long_word).c_str(), "test");
  EXPECT_EQ(long_word, Target) << "a target as long as a path is kept whole";
  Parse_Command_Line(("-d " + too_long).c_str(), "test");
  EXPECT_STREQ(Target, "") << "a target that does not fit is refused, not cut";
  // Texts of the command line are data, never formats.
  Parse_Command_Line("%s%n%d", "%n");
  EXPECT_STREQ(Target, "%s%n%d");
  // Both the origin and the text contain conversions and must appear in the log letter for letter.
  EXPECT_NE(inst.log().find("Command(%n): '%s%n%d'\n"), std::string::npos);
}

TEST(CommandLine, HomeOptionMovesOnlyTheRoot) {
  kit::Installation inst;
  // Copies, to be compared with the globals after the option has been handled.
  std::string ini = Setup_INI, texmf = TEXMF_INI, map = texmfnetmap;
  std::string home = getenv("HOME");
  Parse_Command_Line("-h", "test");
  EXPECT_EQ(std::string(Dst), home + "/Library/Kwrohz IzE");
  struct stat st;
  // The option also creates the folder, so the new root can be used at once.
  EXPECT_EQ(stat(Dst, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(std::string(Setup_INI), ini);
  EXPECT_EQ(std::string(TEXMF_INI), texmf);
  EXPECT_EQ(std::string(texmfnetmap), map);
  EXPECT_NE(inst.log().find("Changed Installation Directory: '" + home + "/Library/Kwrohz IzE'\n"),
            std::string::npos);
}

TEST(CommandLine, SourceOption) {
  kit::Installation inst;
  kit::TempDir dist;
  make_dist(dist / "ok");
  mkdir((dist / "bad").c_str(), 0777);
  // The path follows -s without a blank. This folder exists but lacks the marker files, so it is
  // refused and no TEXMF.INI is written.
  Parse_Command_Line(("-s" + dist / "bad").c_str(), "test");
  EXPECT_EQ(Dist_Root[0], 0);
  EXPECT_NE(inst.log().find("ERROR: not acceptable Dist Root ='" + dist / "bad'\n"),
            std::string::npos);
  EXPECT_FALSE(kit::exists(inst / "TEXMF.INI")) << "nothing remembered";

  Parse_Command_Line(("-s" + dist / "ok").c_str(), "test");
  EXPECT_EQ(std::string(Dist_Root), dist / "ok/");
  char saved[PATH_MAX];
  Restore_Dist_Root(saved, sizeof saved);
  // The stored text has no slash at its end, though Dist_Root has one.
  EXPECT_EQ(std::string(saved), dist / "ok") << "remembered as written";
}

TEST(SetupProgram, RunsFromItsOwnFolder) {
  std::string self = std::string(TILVEX_BINARY_DIR) + "/bin/setup";
  ASSERT_TRUE(kit::exists(self)) << self << " was not built";
  kit::TempDir dir;
  mkdir((dir / "bin").c_str(), 0777);
  // The copy makes the upward search start in the temporary folder rather than in the build tree.
  kit::run("cp '" + self + "' '" + dir / "bin/setup" + "'");
  int status = 0;
  // Without a display the program answers its boxes on the console.
  const std::string setup = "env -u DISPLAY -u WAYLAND_DISPLAY '" + dir / "bin/setup" + "'";
  kit::run(setup + " 2>&1", &status);
  EXPECT_NE(status, 0) << "no control file anywhere above";
  // Without a control file there is no root, and so no place for a log.
  EXPECT_FALSE(kit::exists(dir / "SETUP.LOG"));

  kit::write_file(dir / "SETUP.INI", "[Info]\n");
  // The shell passes "a b" as one argument; the program has to quote it again when it joins its
  // arguments into one command text, as the log line below shows.
  kit::run(setup + " -d 'a b' 2>&1", &status);
  EXPECT_NE(status, 0) << "there is no index, so no package 'a b'";
  std::string log = kit::read_file(dir / "SETUP.LOG");
  EXPECT_NE(log.find("Installation Directory: '" + dir.path + "'\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Command(OnInit): '-d \"a b\"'\n"), std::string::npos) << log;
}

}  // namespace
