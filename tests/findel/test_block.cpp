// Several processes sharing one block: creation and reuse, refusal of
// blocks that are not ours, a missing TEXMF.INI, lock recovery, messages and
// frames across processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fdl_names.h"
#include "findel.h"
#include "run_command.h"

namespace {

using Result = CommandResult;
Result run(const std::string &cmd) { return run_command(cmd); }

std::string probe() { return std::string(TILVEX_BINARY_DIR) + "/bin/fdl_probe"; }

// A fresh block and semaphore per test, removed afterwards.
class Block : public ::testing::Test {
 protected:
  std::string sfx, mem, sem;
  void SetUp() override {
    static int serial;
    sfx = "-b" + std::to_string(++serial) + "-" + std::to_string(getpid());
    std::string bin = std::string(TILVEX_BINARY_DIR) + "/bin";
    mem = fdl_name("mem", bin, sfx);
    sem = fdl_name("cache", bin, sfx);
    shm_unlink(mem.c_str());
    sem_unlink(sem.c_str());
  }
  void TearDown() override {
    shm_unlink(mem.c_str());
    sem_unlink(sem.c_str());
  }
  Result with(const std::string &cmd, const std::string &env = "") {
    return run("TILVEX_FDL_SUFFIX=" + sfx + " " + env + " " + cmd);
  }
  // Makes the block by hand, as another program or user might have.
  void plant(off_t size, uint32_t version, uid_t owner = (uid_t)-1) {
    int fd = shm_open(mem.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, size));
    if (size >= 4) { ASSERT_EQ(4, pwrite(fd, &version, 4, 0)); }
    if (owner != (uid_t)-1) { ASSERT_EQ(0, fchown(fd, owner, owner)); }
    close(fd);
  }
};

TEST_F(Block, NewThenReusedAndMessagesCrossProcesses) {
  Result a = with(probe() + " post 'hello from one'");
  EXPECT_EQ(0, a.status) << a.out;
  EXPECT_NE(std::string::npos, a.out.find("Opened Memory is 'NEW', size=0")) << a.out;
  Result b = with(probe() + " read");
  EXPECT_EQ(0, b.status) << b.out;
  EXPECT_NE(std::string::npos, b.out.find("Opened Memory is 'REUSED', size=8000000")) << b.out;
  EXPECT_NE(std::string::npos, b.out.find("probe: hello from one")) << b.out;
  struct stat st;
  std::string path = "/dev/shm" + mem;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(Block, FrameOfDeadProcessIsNotFound) {
  EXPECT_EQ(0, with(probe() + " register-and-die Editor").status);
  Result f = with(probe() + " find editor");
  EXPECT_NE(std::string::npos, f.out.find("\n0\n")) << f.out;
}

TEST_F(Block, MissingIniFailsAndLeavesLockFree) {
  char dir[] = "/tmp/fdl-noini-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string copy = std::string(dir) + "/fdl_probe";
  ASSERT_EQ(0, run("cp " + probe() + " " + copy).status);
  Result r = with(copy + " post x");
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("ERROR: Tilvex Findel Initialization Error\nERROR: Can't locate TEXMF.INI "
                       "file.\n"))
      << r.out;
  // The lock is free: the next program starts at once, and the half-made
  // block is set up again rather than trusted.
  Result ok = with(probe() + " post y", "TILVEX_FDL_LOCK_TIMEOUT=1");
  EXPECT_EQ(0, ok.status) << ok.out;
  EXPECT_EQ(std::string::npos, ok.out.find("taking it over")) << ok.out;
  run(std::string("rm -rf ") + dir);
}

TEST_F(Block, RefusesForeignBlocks) {
  struct Case {
    const char *what;
    off_t size;
    uint32_t version;
    bool other_user;
    const char *expect;
  } cases[] = {
      {"old version", 8000000, 8, false, "There is already running incompatible version of KRV"},
      {"wrong size", 4096, 9, false, "has size 4096 instead of 8000000"},
      {"other user", 8000000, 9, true, "belongs to another user"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other_user && geteuid() != 0) {
      GTEST_SKIP() << "creating a block as another user needs root";
    }
    shm_unlink(mem.c_str());
    plant(c.size, c.version, c.other_user ? 12345 : (uid_t)-1);
    Result r = with(probe() + " post x");
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.expect)) << r.out;
  }
}

TEST_F(Block, LockOfDeadHolderIsRecovered) {
  ASSERT_EQ(0, with(probe() + " post first").status);
  pid_t pid = fork();
  if (pid == 0) {
    sem_t *s = sem_open(sem.c_str(), 0);
    if (s == SEM_FAILED || sem_wait(s) != 0) _exit(2);
    _exit(0);  // dies holding the lock
  }
  int st;
  waitpid(pid, &st, 0);
  ASSERT_EQ(0, WEXITSTATUS(st));
  Result r = with(probe() + " post second", "TILVEX_FDL_LOCK_TIMEOUT=1");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("taking it over")) << r.out;
  // After the take-over the lock works normally again.
  Result again = with(probe() + " read", "TILVEX_FDL_LOCK_TIMEOUT=1");
  EXPECT_EQ(std::string::npos, again.out.find("taking it over")) << again.out;
  EXPECT_NE(std::string::npos, again.out.find("probe: second")) << again.out;
}

// Header words that would send the allocators past the arena: the block
// is set up again, never written out of bounds.
TEST_F(Block, GarbageHeaderWordsAreSetUpAgain) {
  ASSERT_EQ(0, with(probe() + " post first").status);
  int fd = shm_open(mem.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  const struct {
    int word;
    uint32_t value;
  } garbage[] = {{1, 0xFFFFFF00u}, {2, 0}, {26, 0xFFFFFFF0u}};  // used, initial used, pool start
  for (const auto &g : garbage) ASSERT_EQ(4, pwrite(fd, &g.value, 4, 4 * g.word));
  close(fd);
  Result r = with(probe() + " pool fontname.ttf");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("damaged header; setting it up again")) << r.out;
  EXPECT_EQ(0, with(probe() + " post second").status);
}

// The lock is checked as the block: others may not write it, and an
// empty or garbage semaphore is made again instead of killing the program.
TEST_F(Block, DamagedOrOpenLocksAreNotUsed) {
  std::string path = "/dev/shm/sem." + sem.substr(1);
  for (const char *content : {"", "garbage-garbage-garbage-garbage!"}) {
    SCOPED_TRACE(content);
    sem_unlink(sem.c_str());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ((ssize_t)strlen(content), write(fd, content, strlen(content)));
    close(fd);
    Result r = with(probe() + " post x", "TILVEX_FDL_LOCK_TIMEOUT=2");
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("is damaged; making it again")) << r.out;
  }
  ASSERT_EQ(0, chmod(path.c_str(), 0666));
  Result open_lock = with(probe() + " post x");
  EXPECT_EQ(1, open_lock.status) << open_lock.out;
}

TEST(Library, LoadedInThisProcess) {
  // This binary links the library, so its load hook ran before main.
  ASSERT_NE(nullptr, KRVMsgInfo());
  ASSERT_TRUE(RegisterFrame("Self", 5));
  EXPECT_EQ(5u, FindFrame("SELF"));
}

}  // namespace
