// The refloom program run over files: load and check each one. A load
// modifies nothing, so nothing is written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "rfl_test.h"

using rfltest::ReadFile;
using rfltest::TempDir;

namespace {

// Runs the built program through the shell inside a temporary folder, then judges it by its exit
// status, its error output, the folder's listing and the message ring. Each test first writes its
// input files, then calls run or, where file permissions matter, hands the command to an
// unprivileged process.
std::string fixture(const char *name) { return ReadFile(std::string(getenv("REFLOOM_FIXTURES")) + "/" + name); }

// The redirections land in the test folder itself, which is why trace.txt and err.txt appear in
// the expected listings. Arguments reach the shell unquoted, so spaces separate them.
std::string command(const TempDir &dir, const std::string &args) {
  return "cd '" + dir.path + "' && " TILVEX_BINARY_DIR "/bin/refloom " + args +
         " > trace.txt 2> err.txt";
}

// A shell that did not exit normally gives -1, which matches no expected status.
int run(const TempDir &dir, const std::string &args) {
  int rc = system(command(dir, args).c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Program, LoadsAndChecksWithoutWriting) {
  TempDir dir;
  const std::string original = fixture("small.bib");
  rfltest::WriteFile(dir.at("small.bib"), original);
  rfltest::WriteFile(dir.at("notes.txt"), "plain text, no entries");
  // The second round starts from what the first left behind. The shell empties err.txt and
  // trace.txt at each start, so the texts read belong to the current round.
  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(0, run(dir, "-eCP1252 small.bib notes.txt")) << ReadFile(dir.at("err.txt"));
    std::string err = ReadFile(dir.at("err.txt"));
    EXPECT_NE(std::string::npos,
              err.find("small.bib: 3 entries, 1 strings, 0 errors, 0 warnings, unchanged\n"))
        << err;
    EXPECT_NE(std::string::npos, err.find("notes.txt: 0 entries, 0 strings, 0 errors")) << err;
    // A file nobody changed is not written and gets no backup.
    EXPECT_EQ(original, ReadFile(dir.at("small.bib")));
    EXPECT_EQ("plain text, no entries", ReadFile(dir.at("notes.txt")));
    EXPECT_EQ((std::vector<std::string>{"err.txt", "notes.txt", "small.bib", "trace.txt"}),
              dir.names());
    // The trace of each entry goes to the log, not to standard output.
    EXPECT_EQ("", ReadFile(dir.at("trace.txt")));
    // The line was posted by the child process and is looked up from this one, so the ring has to
    // be visible to both.
    EXPECT_TRUE(rfltest::RingHas("Refloom: @book{ knuth84, % 4 author=Donald E. Knuth", 64));
  }
}

TEST(Program, LeavesAFileWithErrorsAlone) {
  TempDir dir;
  const std::string original = fixture("broken.bib");
  rfltest::WriteFile(dir.at("broken.bib"), original);
  EXPECT_EQ(1, run(dir, "broken.bib"));
  EXPECT_EQ(original, ReadFile(dir.at("broken.bib")));
  std::string err = ReadFile(dir.at("err.txt"));
  EXPECT_NE(std::string::npos, err.find("SYNTAX ERROR: line 2: ")) << err;
  EXPECT_NE(std::string::npos, err.find("broken.bib: 3 entries, 0 strings, 1 errors")) << err;
  EXPECT_EQ((std::vector<std::string>{"broken.bib", "err.txt", "trace.txt"}), dir.names());
}

// Each argument that gives no file says why, and fails the run.
TEST(Program, ArgumentsWithoutAFileSayWhy) {
  TempDir dir;
  mkdir(dir.at("folder.bib").c_str(), 0755);
  rfltest::WriteFile(dir.at("locked.bib"), "@misc{a}\n");
  // Mode 0 does not stop root from reading, hence the unprivileged run below.
  chmod(dir.at("locked.bib").c_str(), 0);
  rfltest::WriteFile(dir.at("fine.bib"), "@misc{a}\n");
  // The unprivileged user must be able to create trace.txt and err.txt here.
  chmod(dir.path.c_str(), 0777);
  std::string cmd = command(dir, "missing.bib folder.bib locked.bib fine.bib");
  int status = rfltest::RunUnprivileged([&] {
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 99;
  });
  EXPECT_EQ(1, status);
  std::string err = ReadFile(dir.at("err.txt"));
  EXPECT_NE(std::string::npos, err.find("ERROR: missing.bib: no such file\n")) << err;
  EXPECT_NE(std::string::npos, err.find("ERROR: folder.bib: is a folder, not a file\n")) << err;
  EXPECT_NE(std::string::npos, err.find("ERROR: locked.bib: can't be read: Permission denied\n"))
      << err;
  // The arguments that failed before it do not keep the last file from being loaded, though the
  // status is still 1.
  EXPECT_NE(std::string::npos, err.find("fine.bib: 1 entries, 0 strings, 0 errors")) << err;
}

}  // namespace
