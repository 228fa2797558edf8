// The user's private folder when its name in the shared temporary folder
// was taken first: the folder under the home instead, or a refusal that
// names the folder and says why.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "plat_shell.h"
#include "run_command.h"

namespace {

// A temporary folder and a home of the test's own, set as TMPDIR and HOME
// while it lives.
struct Places {
  std::string root, tmp, home, taken;
  Places() {
    char tmpl[] = "/tmp/tilvex-private-XXXXXX";
    root = mkdtemp(tmpl);
    tmp = root + "/tmp";
    // Deep enough that a socket name of 30 bytes does not fit below it.
    home = root + "/home-" + std::string(40, 'h');
    taken = tmp + "/tilvex-" + std::to_string(getuid());
    mkdir(tmp.c_str(), 01777);
    chmod(tmp.c_str(), 01777);
    mkdir(home.c_str(), 0700);
    setenv("TMPDIR", tmp.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
  }
  ~Places() {
    unsetenv("TMPDIR");
    run_command("rm -rf " + shell_quote(root));
  }
};

bool private_folder(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0777) == 0700;
}

TEST(PrivateDir, MadeInTheTemporaryFolderWhenItsNameIsFree) {
  Places p;
  char dir[4096];
  ASSERT_EQ(0, plat_private_dir(dir, sizeof dir, 20));
  EXPECT_EQ(p.taken, dir);
  EXPECT_TRUE(private_folder(p.taken));
}

TEST(PrivateDir, ANameTakenFirstLeadsUnderTheHome) {
  // clang-format off
  struct Case {
    const char *what;
    const char *plant;  // a shell command on the taken path ($0)
    const char *why;    // what a refusal says of it
    bool needs_root;
  } cases[] = {
      {"another user's folder", "mkdir -m 0700 \"$0\" && chown 12345 \"$0\"", "belongs to another user (uid 12345)", true},
      {"a folder others may enter", "mkdir -m 0755 \"$0\"", "others may enter the folder", false},
      {"a link to a folder of ours", "mkdir -m 0700 \"$0.real\" && ln -s \"$0.real\" \"$0\"", "is a link", false},
      {"a file", "echo x > \"$0\"", "is not a folder", false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) continue;  // the others show the same
    Places p;
    ASSERT_EQ(0, run_command("sh -c '" + std::string(c.plant) + "' " + shell_quote(p.taken)).status);
    struct stat before;
    ASSERT_EQ(0, lstat(p.taken.c_str(), &before));
    char dir[4096];
    ASSERT_EQ(0, plat_private_dir(dir, sizeof dir, 5)) << plat_private_dir_problem();
    EXPECT_EQ(p.home + "/.cache/tilvex", dir);
    EXPECT_TRUE(private_folder(dir));
    struct stat after;
    ASSERT_EQ(0, lstat(p.taken.c_str(), &after));
    EXPECT_TRUE(before.st_ino == after.st_ino && before.st_mode == after.st_mode && before.st_uid == after.st_uid);

    // A home too deep for a socket's name: refused, saying which folder
    // and why.
    EXPECT_EQ(-1, plat_private_dir(dir, sizeof dir, 30));
    std::string problem = plat_private_dir_problem();
    EXPECT_NE(std::string::npos, problem.find(p.taken)) << problem;
    EXPECT_NE(std::string::npos, problem.find(c.why)) << problem;
    EXPECT_NE(std::string::npos, problem.find("too long for a socket")) << problem;
    // The same home for files alone, where no socket is made.
    EXPECT_EQ(0, plat_private_dir(dir, sizeof dir, 0)) << plat_private_dir_problem();
    EXPECT_EQ(p.home + "/.cache/tilvex", dir);
  }
}

// The folder under the home is used only when no one else can take it
// away: a .cache that is a link, or a home others may write, is refused.
TEST(PrivateDir, TheHomesFolderIsChecked) {
  Places p;
  ASSERT_EQ(0, mkdir(p.taken.c_str(), 0755));
  ASSERT_EQ(0, run_command("mkdir -m 0700 " + shell_quote(p.root + "/elsewhere") + " && ln -s " +
                           shell_quote(p.root + "/elsewhere") + " " + shell_quote(p.home + "/.cache"))
                   .status);
  char dir[4096];
  EXPECT_EQ(-1, plat_private_dir(dir, sizeof dir, 5));
  std::string problem = plat_private_dir_problem();
  EXPECT_NE(std::string::npos, problem.find(p.home + "/.cache is a link")) << problem;
  EXPECT_STREQ("", dir);

  ASSERT_EQ(0, unlink((p.home + "/.cache").c_str()));
  ASSERT_EQ(0, chmod(p.home.c_str(), 0777));
  EXPECT_EQ(-1, plat_private_dir(dir, sizeof dir, 5));
  problem = plat_private_dir_problem();
  EXPECT_NE(std::string::npos, problem.find("others may write into the home folder " + p.home)) << problem;
  EXPECT_NE(0, access((p.home + "/.cache").c_str(), F_OK)) << "nothing made in a home others write";
}

}  // namespace
