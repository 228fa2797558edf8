// The refloom program run over files: load, check and save each one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "rfl_test.h"

using rfltest::ReadFile;
using rfltest::TempDir;

namespace {

std::string fixture(const char *name) { return ReadFile(std::string(getenv("REFLOOM_FIXTURES")) + "/" + name); }

int run(const TempDir &dir, const std::string &args) {
  std::string cmd = "cd '" + dir.path + "' && " TILVEX_BINARY_DIR "/bin/refloom " + args +
                    " > trace.txt 2> err.txt";
  int rc = system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(Program, LoadsChecksAndSaves) {
  TempDir dir;
  const std::string original = fixture("small.bib");
  rfltest::WriteFile(dir.at("small.bib"), original);
  EXPECT_EQ(0, run(dir, "-eCP1252 small.bib")) << ReadFile(dir.at("err.txt"));
  std::string saved = ReadFile(dir.at("small.bib"));
  EXPECT_NE(original, saved);
  EXPECT_EQ(0u, saved.find("% A small bibliography for the program test.\n\n@PREAMBLE{"));
  EXPECT_NE(std::string::npos, saved.find("\tauthor = {J. M\xfcller},\n"));
  EXPECT_NE(std::string::npos, ReadFile(dir.at("err.txt")).find("3 entries, 1 strings, 0 errors"));
  int backups = 0;
  for (const std::string &name : dir.names()) backups += name.rfind("small.bib.Backup-", 0) == 0;
  EXPECT_EQ(1, backups);
  // The saved file is read the same way, and saving it again changes nothing.
  EXPECT_EQ(0, run(dir, "small.bib"));
  EXPECT_EQ(saved, ReadFile(dir.at("small.bib")));
}

TEST(Program, LeavesAFileWithErrorsAlone) {
  TempDir dir;
  const std::string original = fixture("broken.bib");
  rfltest::WriteFile(dir.at("broken.bib"), original);
  EXPECT_EQ(1, run(dir, "broken.bib missing.bib"));
  EXPECT_EQ(original, ReadFile(dir.at("broken.bib")));
  std::string err = ReadFile(dir.at("err.txt"));
  EXPECT_NE(std::string::npos, err.find("SYNTAX ERROR: line 2: ")) << err;
  EXPECT_NE(std::string::npos, err.find("broken.bib: 3 entries, 0 strings, 1 errors")) << err;
  EXPECT_NE(std::string::npos, err.find("missing.bib: not loaded")) << err;
  EXPECT_EQ((std::vector<std::string>{"broken.bib", "err.txt", "trace.txt"}), dir.names());
}

}  // namespace
