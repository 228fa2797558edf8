// The file check before every reading of a DVI file: a rewrite is seen by
// its time with nanoseconds, its size and its inode, so a file that latex
// rewrites within one second (or that keeps its time) is prepared again
// before a page is read; a damaged special's text; the file-only switch.
#include <fcntl.h>
#include <stdio.h>

#include "dvi_env.h"
#include "fifo_guard.h"
#include "navigation.h"

namespace {

using denv::Dvi;

std::string pages(int n) {
  denv::Writer w;
  for (int i = 0; i < n; i++) {
    w.bop(i + 1);
    w.special("page");
    w.eop();
  }
  return w.finish();
}

// Sets the file's times back to those of an earlier stat, nanoseconds too.
void keep_times(const std::string &path, const struct stat &before) {
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(Dvi, ARewriteThatKeepsTheTimeIsSeenBySizeOrInode) {
  std::string path = denv::save("rewritten.dvi", pages(1));
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->pages, 1);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  // Another page count in place (same inode, another size), same time.
  denv::write(path, pages(3));
  keep_times(path, before);
  denv::draw(d, 0);
  EXPECT_EQ(d->pages, 3) << "the old page table was used on the new file";

  // The same size under a new inode (written beside and renamed), same time.
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  std::string beside = path + ".new";
  denv::write(beside, pages(3));
  keep_times(beside, before);
  ASSERT_EQ(rename(beside.c_str(), path.c_str()), 0);
  EXPECT_EQ(dvi_reload(d), 1);
  EXPECT_EQ(dvi_reload(d), 0);  // nothing changed since

  // A rewrite within one second: only the nanoseconds differ.
  denv::write(path, pages(4));
  struct timespec same_second[2] = {before.st_atim, before.st_mtim};
  same_second[1].tv_nsec = (same_second[1].tv_nsec + 1) % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), same_second, 0), 0);
  char out[32];
  DVI_Special_Text(d, nullptr, 0, out, sizeof out);
  EXPECT_EQ(d->pages, 4);
}

// A document's file replaced by a FIFO while it is shown: every reading by
// its name (reload, page, paper, search, special text) passes it over at
// once instead of waiting for a writer.
TEST_F(Dvi, AFileReplacedByAFifoIsNeverWaitedFor) {
  std::string path = denv::save("shown.dvi", pages(2));
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(unlink(path.c_str()), 0);
  FifoGuard fifo(path);
  ASSERT_TRUE(fifo.made());
  EXPECT_EQ(dvi_reload(d), 0);
  denv::draw(d, 1);
  float w = 0, h = 0;
  DVI_PagePaper(d, 0, &w, &h);
  DVI_Collect_Labels(d);
  char out[32];
  DVI_Special_Text(d, nullptr, 0, out, sizeof out);
  EXPECT_FALSE(fifo.held());
  EXPECT_TRUE(genv::posted("Not a regular file, not read: " + path));
}

// Until a preparation succeeds no page is read: a cut file keeps none.
TEST_F(Dvi, AFailedPreparationLeavesNoPageToRead) {
  std::string path = denv::save("cut.dvi", pages(2));
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(d, nullptr);
  std::string whole = pages(5);
  denv::write(path, whole.substr(0, whole.size() / 2));
  EXPECT_EQ(dvi_reload(d), 1);
  EXPECT_EQ(d->pages, 0);
  for (int32_t page : {0, 1, 4}) denv::draw(d, page);
  denv::write(path, whole);
  EXPECT_EQ(dvi_reload(d), 1);
  EXPECT_EQ(d->pages, 5);
}

// A special whose length reads negative, or runs past the file, gives no
// text; one that is merely longer than the buffer is cut.
TEST_F(Dvi, DamagedSpecialLengthsGiveNoText) {
  // clang-format off
  struct Case {
    const char *why;
    std::string bytes;
    int answer;
    const char *text;
  } cases[] = {
      {"xxx4 with a negative length", std::string("\xf2\xff\xff\xff\xf0" "abc", 8), 0, ""},
      {"xxx1 longer than the file", std::string("\xef\x40" "abc", 5), 0, ""},
      {"xxx4 longer than the file", std::string("\xf2\x00\x01\x00\x00" "abc", 8), 0, ""},
      {"a whole special", std::string("\xef\x03" "abc", 5), 1, "abc"},
  };
  // clang-format on
  for (const Case &c : cases) {
    denv::Writer w;
    w.bop();
    int32_t at = (int32_t)w.bytes.size();
    w.eop();
    std::string file = w.finish();
    std::string path = denv::save("special-len.dvi", file);
    DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
    ASSERT_NE(d, nullptr) << c.why;
    // The special sits at the end of the file, where its length may run out.
    at = (int32_t)file.size();
    std::string grown = file + c.bytes;
    denv::write(path, grown);
    dvi_reload(d);  // the grown file is the one prepared
    char out[16] = "unchanged";
    EXPECT_EQ(DVI_Special_Text(d, nullptr, at, out, sizeof out), c.answer) << c.why;
    EXPECT_STREQ(out, c.text) << c.why;
  }
}

TEST_F(Dvi, TheViewerOpensFilesOnly) {
  std::string path = denv::save("fileonly.dvi", pages(1));
  DVI_FileOnly = 1;
  EXPECT_EQ(dvi_open(("*" + path).c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(dvi_open(path.c_str(), nullptr, 1), nullptr);
  DVIFile_Struct *d = dvi_open(path.c_str(), nullptr, 0);
  DVI_FileOnly = 0;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->engine, nullptr);
}

}  // namespace
