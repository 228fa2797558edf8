// Several processes sharing one block: creation and reuse, refusal of
// blocks and locks that are not ours, a missing TEXMF.INI, a lock whose
// holder ended or stopped, messages and frames across processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "fdl_names.h"
#include "file_text.h"
#include "findel.h"
#include "run_command.h"
#include "wait_until.h"

namespace {

using Result = CommandResult;
Result run(const std::string &cmd) { return run_command(cmd); }

std::string probe() { return std::string(TILVEX_BINARY_DIR) + "/bin/fdl_probe"; }

// A fresh block and lock per test, removed afterwards.
class Block : public ::testing::Test {
 protected:
  std::string sfx, mem, lock;
  void SetUp() override {
    static int serial;
    sfx = "-b" + std::to_string(++serial) + "-" + std::to_string(getpid());
    std::string bin = std::string(TILVEX_BINARY_DIR) + "/bin";
    mem = fdl_name("mem", bin, sfx);
    lock = fdl_name("lock", bin, sfx);
    shm_unlink(mem.c_str());
    shm_unlink(lock.c_str());
  }
  void TearDown() override {
    shm_unlink(mem.c_str());
    shm_unlink(lock.c_str());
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
  Result a = with(probe() + " post 'hello from one'", "TILVEX_TRACE=1");
  EXPECT_EQ(0, a.status) << a.out;
  EXPECT_NE(std::string::npos, a.out.find("Opened Memory is 'NEW', size=0")) << a.out;
  Result quiet = with(probe() + " read");
  EXPECT_EQ(std::string::npos, quiet.out.find("Opened Memory")) << "traced only when asked";
  Result b = with(probe() + " read", "TILVEX_TRACE=1");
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
  EXPECT_NE(std::string::npos, ("\n" + f.out).find("\n0\n")) << f.out;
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
  // clang-format off
  struct Case {
    const char *what;
    off_t size;
    uint32_t version;
    const char *expect;
  } cases[] = {
      {"old version", 8000000, 8, "There is already running incompatible version of KRV"},
      {"wrong size", 4096, 9, "has size 4096 instead of 8000000"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    shm_unlink(mem.c_str());
    plant(c.size, c.version);
    Result r = with(probe() + " post x");
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.expect)) << r.out;
  }
}

// A program of the suite in the background (exec'd by the shell, so that
// its pid is the one waited for), its output in a file.
struct Background {
  pid_t pid = -1;
  std::string out;
  int status = -1;
  Background(const std::string &cmd, const std::string &out_path) : out(out_path) {
    pid = fork();
    if (pid == 0) {
      std::string line = "exec env " + cmd + " > '" + out + "' 2>&1";
      execl("/bin/sh", "sh", "-c", line.c_str(), (char *)nullptr);
      _exit(127);
    }
  }
  // Whether it ended within ms on the monotonic clock (its status is
  // then kept).
  bool ended(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int st;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
        return true;
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      usleep(10000);
    }
  }
  std::string text() const { return read_file(out); }
  ~Background() {
    if (pid > 0 && status < 0) {
      kill(pid, SIGKILL);
      kill(pid, SIGCONT);
      waitpid(pid, nullptr, 0);
    }
  }
};

// A holder that ends while it holds the lock (a page process killed in its
// first milliseconds) costs the next program no wait: with the lock's
// timeout an hour, the next program takes the lock over at once and says
// so, and the lock then works as before.
TEST_F(Block, LockOfAHolderThatEndedIsTakenOverAtOnce) {
  ASSERT_EQ(0, with(probe() + " post first").status);
  std::string dir = getenv("HOME"), env = "TILVEX_FDL_SUFFIX=" + sfx + " TILVEX_FDL_LOCK_TIMEOUT=3600 ";
  Background holder(env + std::string(TILVEX_BINARY_DIR) + "/bin/fdl_holder", dir + "/holder" + sfx);
  int st;
  ASSERT_EQ(holder.pid, waitpid(holder.pid, &st, WUNTRACED));
  ASSERT_TRUE(WIFSTOPPED(st)) << holder.text();
  ASSERT_EQ(0, kill(holder.pid, SIGKILL));
  ASSERT_TRUE(holder.ended(60000));

  Background next(env + probe() + " post second", dir + "/next" + sfx);
  ASSERT_TRUE(next.ended(60000)) << "the next program waits for a holder that ended: " << next.text();
  EXPECT_EQ(0, next.status) << next.text();
  EXPECT_NE(std::string::npos, next.text().find("taking it over")) << next.text();
  Result again = with(probe() + " read", "TILVEX_FDL_LOCK_TIMEOUT=3600");
  EXPECT_EQ(std::string::npos, again.out.find("taking it over")) << again.out;
  EXPECT_NE(std::string::npos, again.out.find("probe: second")) << again.out;
}

// A holder that runs but is stopped keeps its lock: a waiter says so and
// waits, a settings write gives up with a failure, and once the holder
// goes on, everything written is in the file and the lock counts one.
TEST_F(Block, LockOfStoppedHolderIsNeverTakenOver) {
  ASSERT_EQ(0, with(probe() + " post first").status);
  std::string ini = run_command("TILVEX_FDL_SUFFIX=" + sfx + " " + probe() + " inifile", false).out;
  ini = ini.substr(0, ini.find('\n'));
  ASSERT_EQ(ini[0], '/') << ini;
  unlink(ini.c_str());
  std::string dir = getenv("HOME"), go = dir + "/go" + sfx;
  unlink(go.c_str());
  std::string env = "TILVEX_FDL_SUFFIX=" + sfx + " TILVEX_FDL_LOCK_TIMEOUT=1 ";
  Background writer(env + probe() + " set-when '" + go + "' 3", dir + "/writer" + sfx);
  // Loaded before the lock is taken.
  ASSERT_TRUE(wait_until([&] { return writer.text().find("loaded\n") != std::string::npos; }, 60))
      << writer.text();
  Background holder(env + std::string(TILVEX_BINARY_DIR) + "/bin/fdl_holder", dir + "/holder" + sfx);
  int st;
  ASSERT_EQ(holder.pid, waitpid(holder.pid, &st, WUNTRACED));
  ASSERT_TRUE(WIFSTOPPED(st)) << holder.text();

  FILE *f = fopen(go.c_str(), "w");
  ASSERT_TRUE(f);
  fclose(f);
  ASSERT_TRUE(writer.ended(20000)) << "a settings write must not wait for ever: " << writer.text();
  EXPECT_EQ(1, writer.status) << writer.text();
  EXPECT_NE(std::string::npos, writer.text().find("failed 0 -1")) << writer.text();
  EXPECT_NE(std::string::npos, writer.text().find("giving up")) << writer.text();

  Background reader(env + probe() + " post waited", dir + "/reader" + sfx);
  // Once it said so it looks at the holder every second: it waits on.
  EXPECT_TRUE(wait_until([&] { return reader.text().find("waiting for it") != std::string::npos; }, 60))
      << reader.text();
  EXPECT_FALSE(reader.ended(2500)) << reader.text();
  EXPECT_EQ(std::string::npos, reader.text().find("taking it over")) << reader.text();

  kill(holder.pid, SIGCONT);
  ASSERT_TRUE(holder.ended(10000));
  EXPECT_EQ(0, holder.status) << holder.text();
  ASSERT_TRUE(reader.ended(10000));
  EXPECT_EQ(0, reader.status) << reader.text();

  Result set = with(probe() + " set-when '" + go + "' 100");
  EXPECT_EQ(0, set.status) << set.out;
  std::string text = read_file(ini);
  for (int i = 0; i < 100; i++)
    EXPECT_NE(std::string::npos, text.find("k" + std::to_string(i) + "=v" + std::to_string(i) + "\n"))
        << i;
  // One lock, free: the next program neither waits nor takes it over.
  Result free_lock = with(probe() + " post free", "TILVEX_FDL_LOCK_TIMEOUT=1");
  EXPECT_EQ(0, free_lock.status) << free_lock.out;
  EXPECT_EQ(std::string::npos, free_lock.out.find("the shared lock")) << free_lock.out;
  unlink(go.c_str());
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

// The lock is checked as the block: others may not write it, and one that
// is empty, cut or never set up is made again instead of killing the
// program.
TEST_F(Block, DamagedOrOpenLocksAreNotUsed) {
  std::string path = "/dev/shm" + lock;
  for (const std::string &content : {std::string(), std::string("garbage-garbage-garbage-garbage!"),
                                     std::string(48, '\0')}) {
    SCOPED_TRACE(content.size());
    shm_unlink(lock.c_str());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ((ssize_t)content.size(), write(fd, content.data(), content.size()));
    close(fd);
    Result r = with(probe() + " post x", "TILVEX_FDL_LOCK_TIMEOUT=2");
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("is damaged; making it again")) << r.out;
  }
}

// A name of ours in /dev/shm that someone else took first (another user's
// object, one others may write, a link, a folder) stops no program: the
// block and its lock move to the user's own folder, where every program
// of the user finds them, and nothing is read from or written to what was
// planted.
TEST_F(Block, TakenNamesMoveToTheUsersOwnFolder) {
  const std::string home = getenv("HOME"), own = home + "/.cache/tilvex";
  const std::string moved_mem = own + "/fdl" + mem.substr(strlen("/tilvex-fdl"));
  const std::string moved_lock = own + "/fdl" + lock.substr(strlen("/tilvex-fdl"));
  // clang-format off
  struct Case {
    const char *what;
    const std::string &name;  // the object planted
    const char *how;          // a shell command on its path
    bool needs_root;
  } cases[] = {
      {"the block another user's", mem, "printf planted > \"$0\"; chmod 0644 \"$0\"; chown 12345 \"$0\"", true},
      {"the lock another user's", lock, "printf planted > \"$0\"; chmod 0600 \"$0\"; chown 12345 \"$0\"", true},
      {"the block open to others", mem, "printf planted > \"$0\"; chmod 0666 \"$0\"", false},
      {"the lock open to others", lock, "printf planted > \"$0\"; chmod 0666 \"$0\"", false},
      {"the block a link", mem, "ln -s /etc/passwd \"$0\"", false},
      {"the lock a folder", lock, "mkdir \"$0\"", false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) continue;  // the other cases show the move
    std::string planted = "/dev/shm" + c.name;
    run("rm -rf '/dev/shm" + mem + "' '/dev/shm" + lock + "' '" + own + "'");
    ASSERT_EQ(0, run("sh -c '" + std::string(c.how) + "' '" + planted + "'").status);
    struct stat before;
    ASSERT_EQ(0, lstat(planted.c_str(), &before));
    Result a = with(probe() + " post 'kept apart'");
    EXPECT_EQ(0, a.status) << a.out;
    EXPECT_NE(std::string::npos, a.out.find("is not ours alone; using `" + moved_mem + "'")) << a.out;
    Result b = with(probe() + " read");
    EXPECT_EQ(0, b.status) << b.out;
    EXPECT_NE(std::string::npos, b.out.find("probe: kept apart")) << b.out;
    struct stat st, after;
    ASSERT_EQ(0, lstat(own.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 && st.st_uid == geteuid());
    for (const std::string &file : {moved_mem, moved_lock}) {
      ASSERT_EQ(0, lstat(file.c_str(), &st)) << file;
      EXPECT_EQ(0600u, st.st_mode & 0777) << file;
    }
    ASSERT_EQ(0, lstat(planted.c_str(), &after));
    EXPECT_TRUE(after.st_ino == before.st_ino && after.st_size == before.st_size &&
                after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec);
  }
  run("rm -rf '/dev/shm" + mem + "' '/dev/shm" + lock + "' '" + own + "'");
}

// A process about to run a document's code makes its block private: its
// searches go on, but nothing it does afterwards reaches the shared block,
// the other programs or the user's settings, and it keeps no mapping or
// descriptor of the block or its lock.
TEST_F(Block, PrivateCopyFindsButChangesNothingShared) {
  const std::string base = "/usr/share/texlive/texmf-dist/tex/latex/base/";
  if (access((base + "article.cls").c_str(), R_OK) != 0 || access((base + "book.cls").c_str(), R_OK) != 0)
    GTEST_SKIP() << "Debian's texlive-latex-base is not installed";
  std::string ini = run_command("TILVEX_FDL_SUFFIX=" + sfx + " " + probe() + " inifile", false).out;
  ini = ini.substr(0, ini.find('\n'));
  ASSERT_EQ(ini[0], '/') << ini;
  const std::string settings = "[Probe]\nk=user\n";
  ASSERT_TRUE(write_file(ini, settings));
  std::string dir = getenv("HOME"), go = dir + "/go" + sfx, shm = "/dev/shm" + mem;
  unlink(go.c_str());
  Background page("TILVEX_FDL_SUFFIX=" + sfx + " " + probe() + " private '" + go + "' article.cls book.cls",
                  dir + "/private" + sfx);
  ASSERT_TRUE(wait_until([&] { return page.text().find("snapshot ") != std::string::npos; }, 60))
      << page.text();
  std::string shared = read_file(shm);
  ASSERT_EQ(8000000u, shared.size());
  ASSERT_TRUE(write_file(go, ""));
  ASSERT_TRUE(page.ended(60000)) << page.text();
  std::string out = page.text();
  EXPECT_EQ(0, page.status) << out;

  for (const char *line : {"snapshot 0\n", "frame 99\n", "set -1\n", "write 0\n", "value user\n"})
    EXPECT_NE(std::string::npos, out.find(line)) << line << " in " << out;
  for (const char *line : {"warm ", "found "})
    EXPECT_NE(std::string::npos, out.find(line + base + "article.cls\n")) << line << " in " << out;
  EXPECT_NE(std::string::npos, out.find("later " + base + "book.cls\n")) << out;
  EXPECT_NE(std::string::npos, out.find("settings are read-only in this process")) << out;
  EXPECT_NE(std::string::npos, out.find("before held map " + shm)) << out;
  EXPECT_EQ(std::string::npos, out.find("after held")) << out;

  EXPECT_TRUE(read_file(shm) == shared) << "the shared block was written after the copy";
  EXPECT_EQ(settings, read_file(ini));
  Result others = with(probe() + " read");
  EXPECT_EQ(std::string::npos, others.out.find("private line")) << others.out;
  Result frame = with(probe() + " find PrivateFrame");
  EXPECT_NE(std::string::npos, ("\n" + frame.out).find("\n0\n")) << frame.out;
  unlink(go.c_str());
}

TEST(Library, LoadedInThisProcess) {
  // This binary links the library, so its load hook ran before main.
  ASSERT_NE(nullptr, KRVMsgInfo());
  ASSERT_TRUE(RegisterFrame("Self", 5));
  EXPECT_EQ(5u, FindFrame("SELF"));
}

}  // namespace
