// Writing files back: the layout, values, backups, and saves that fail.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "refloom_bib.h"
#include "rfl_test.h"

using rfltest::LoadText;
using rfltest::ReadFile;
using rfltest::TempDir;

namespace {

// Saves small models and checks the exact bytes, the backup's name and content, the file mode and
// the folder's listing. The clock is replaced by a fixed one, so the name of a backup can be
// computed in advance, and the write function can be replaced to imitate a disk that fails. For a
// refused save the tests look at both sides: the file on disk keeps its text, and the model keeps
// its Modified count, so the changes can still be saved later.
time_t fixed_now = 1704164645;  // 2024-01-02 03:04:05 UTC
time_t fixed_clock(time_t *t) {
  if (t) *t = fixed_now;
  return fixed_now;
}

// Builds the expected suffix in local time, so it follows the time zone of the machine. In UTC the
// fixed clock gives ".Backup-20240102-030405".
std::string stamp(time_t when) {
  struct tm t;
  localtime_r(&when, &t);
  char buf[64];
  snprintf(buf, sizeof buf, ".Backup-%4d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string write_string(const char *value) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buf, &size);
  Write_String(value, out);
  // The stream sets buf and size when it is flushed or closed, so the close must come before they
  // are read. The buffer then belongs to the caller, who frees it.
  fclose(out);
  std::string text(buf, size);
  free(buf);
  return text;
}

class Save : public ::testing::Test {
 protected:
  void SetUp() override { Bib_SetClock(fixed_clock); }
  void TearDown() override {
    // Both hooks are global to the process; left in place, they would act on the tests that run
    // afterwards.
    Bib_SetClock(nullptr);
    Bib_SetWriteFunc(nullptr);
  }
  TempDir dir;
};

TEST(WriteString, Cases) {
  // clang-format off
  struct {
    // In a value, \x02 opens a macro name and \x05 closes it; everything else is literal text. So
    // "Title\x02jan\x05" is written as {Title} # jan. Literals such as "\x02" "a" are split
    // because the compiler would read \x02a as the single byte 0x2a. A null in the last column
    // means that the log is not checked.
    const char *value, *written, *logged;
  } cases[] = {
      {"", "{}", nullptr},
      {"1999", "1999", nullptr},
      {"\x02jan\x05", "jan", nullptr},
      {"Title\x02jan\x05", "{Title} # jan", nullptr},
      {"\x02" "a\x05x\x02" "b\x05", "a # {x} # b", nullptr},
      {"a}b", "{a{}b}", "WARNING: not opened extra braces, prepended by brace."},
      {"{a", "{{a}}", "WARNING: unclosed braces in saved string, close them"},
      {"x \x02y", "{x } # y", nullptr},
      {"\x02" "a\x02" "b\x05\x05", "a # b", "ERROR: Recursive Abbreviation: "},
      {"stray\x05 end", "{stray end}", nullptr},
  };
  // clang-format on
  for (const auto &c : cases) {
    EXPECT_EQ(c.written, write_string(c.value)) << c.value;
    if (c.logged) {
      EXPECT_TRUE(rfltest::RingHas(std::string("Refloom: ") + c.logged, 4)) << c.value;
    }
  }
}

TEST_F(Save, LayoutOfAWholeFile) {
  BibFile_Struct *f = LoadText(dir, "l.bib",
                               "@article{ref1, author = {A. B}, year = \"1999\", month = jan}\n"
                               "@string{jan = \"January\"}\n@preamble{\"\\relax\"}\n@comment{note}\n");
  ASSERT_NE(nullptr, f);
  // The order written is comments, preamble, strings, entries, whatever the order in the source.
  // The quoted year comes out bare because it is all digits.
  EXPECT_EQ("@COMMENT{note}\n\n@PREAMBLE{{\\relax} }\n\n@STRING{jan = {January}}\n\n"
            "@article{ref1,\n\tauthor = {A. B},\n\tyear = 1999,\n\tmonth = jan\n}\n",
            rfltest::SavedText(f));
  Free_BibFile(f);
  f = LoadText(dir, "e.bib", "@misc{k}\n@misc{k2, note = {}}\n");
  // An entry without fields gets no comma after its key.
  EXPECT_EQ("@misc{k\n}\n@misc{k2,\n\tnote = {}\n}\n", rfltest::SavedText(f));
  Free_BibFile(f);
  f = LoadText(dir, "n.bib", "  \n");
  EXPECT_EQ("", rfltest::SavedText(f));
  Free_BibFile(f);
}

TEST_F(Save, PreambleNamingTheFilesMacrosFollowsThem) {
  BibFile_Struct *f = LoadText(dir, "p.bib",
                               "@string{pre = \"\\relax\"}\n@preamble{pre # \" \" # jan # 7}\n");
  ASSERT_NE(nullptr, f);
  // The preamble uses pre, which this file defines, so it has to stand below that @STRING for
  // BibTeX to know the name. The macro jan is not defined here and stays a bare name.
  EXPECT_EQ("@STRING{pre = {\\relax}}\n\n@PREAMBLE{pre\n\t# { }\n\t# jan\n\t# 7 }\n\n",
            rfltest::SavedText(f));
  Free_BibFile(f);
}

TEST_F(Save, CommentWithUnbalancedBracesKeepsParentheses) {
  BibFile_Struct *f = LoadText(dir, "c.bib", "@comment(one } two)\n@comment{three}\n");
  ASSERT_NE(nullptr, f);
  std::string text = rfltest::SavedText(f);
  // Inside braces the lone '}' would end the comment after "one", so this comment keeps its
  // parentheses while the balanced one is written with braces.
  EXPECT_EQ("@COMMENT(one } two)\n@COMMENT{three}\n\n", text);
  rfltest::ExpectReloadsEqual(f, text);
  Free_BibFile(f);
}

TEST_F(Save, BackupNames) {
  BibFile_Struct f;
  // Only Path is set, and it points at a literal, so this struct must not go to Free_BibFile.
  memset(&f, 0, sizeof f);
  f.Path = const_cast<char *>("/x/refs.bib");
  EXPECT_EQ("/x/refs.bib" + stamp(fixed_now), Backup_FileName(&f, 0));
  // Number 0 adds no letter and the others add 'A' plus the number, so 1 gives B, 25 gives Z and A
  // is never used.
  EXPECT_EQ("/x/refs.bib" + stamp(fixed_now) + "B", Backup_FileName(&f, 1));
  EXPECT_EQ("/x/refs.bib" + stamp(fixed_now) + "Z", Backup_FileName(&f, 25));
}

TEST_F(Save, OneBackupPerLoadWithTheOldText) {
  const std::string old = "@misc{a, title = {old}}\n";
  BibFile_Struct *f = LoadText(dir, "r.bib", old);
  ASSERT_NE(nullptr, f);
  chmod(dir.at("r.bib").c_str(), 0600);
  f->Modified = 2;
  ASSERT_EQ(1, Save_BibFile(f));
  EXPECT_EQ(0, f->Modified);
  EXPECT_EQ(1, f->BackupDone);
  // With the clock 7 seconds on, a second backup would get a name of its own and show up in the
  // listing. The clock is turned back before stamp computes the name of the first one.
  fixed_now += 7;
  // Changes "old" to "nld" in place, which keeps the length and so needs no new allocation.
  f->Entries->Fields[0].Value[0] = 'n';
  ASSERT_EQ(1, Save_BibFile(f));
  fixed_now -= 7;
  EXPECT_EQ((std::vector<std::string>{"r.bib", "r.bib" + stamp(fixed_now)}), dir.names());
  EXPECT_EQ(old, ReadFile(dir.at("r.bib" + stamp(fixed_now))));
  EXPECT_EQ("@misc{a,\n\ttitle = {nld}\n}\n", ReadFile(dir.at("r.bib")));
  struct stat st;
  ASSERT_EQ(0, stat(dir.at("r.bib").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  Free_BibFile(f);
}

TEST_F(Save, NoBackupOfAFileThatIsGone) {
  BibFile_Struct *f = LoadText(dir, "g.bib", "@misc{a}\n");
  ASSERT_NE(nullptr, f);
  unlink(dir.at("g.bib").c_str());
  ASSERT_EQ(1, Save_BibFile(f));
  // The file exists again by now, but the first save has used up this load's chance of a backup.
  ASSERT_EQ(1, Save_BibFile(f));
  EXPECT_EQ((std::vector<std::string>{"g.bib"}), dir.names());
  Free_BibFile(f);
}

TEST_F(Save, TakenBackupNamesAreNeverReplaced) {
  const std::string old = "@misc{a}\n";
  BibFile_Struct *f = LoadText(dir, "t.bib", old);
  ASSERT_NE(nullptr, f);
  std::string base = dir.at("t.bib") + stamp(fixed_now);
  rfltest::WriteFile(base, "earlier backup");
  ASSERT_EQ(1, Save_BibFile(f));
  EXPECT_EQ(old, ReadFile(base + "B"));
  EXPECT_EQ("earlier backup", ReadFile(base));
  Free_BibFile(f);

  // Every name of this second taken: the save is refused, nothing changes.
  f = LoadText(dir, "t.bib", old);
  // The plain name and B are taken from the first half, so C to Z fill the last of the 26 names.
  for (char c = 'C'; c <= 'Z'; c++) rfltest::WriteFile(base + c, std::string("backup ") + c);
  std::vector<std::string> before = dir.names();
  f->Modified = 1;
  EXPECT_EQ(0, Save_BibFile(f));
  EXPECT_EQ(1, f->Modified);
  EXPECT_EQ(0, f->BackupDone);
  EXPECT_TRUE(rfltest::RingHas("Every backup name is taken", 4));
  // An unchanged listing also shows that no temporary file stays behind.
  EXPECT_EQ(before, dir.names());
  EXPECT_EQ(old, ReadFile(dir.at("t.bib")));
  EXPECT_EQ("backup Z", ReadFile(base + "Z"));
  Free_BibFile(f);
}

// The link stays a link; the file it names gets the text, keeps its mode,
// and its backup stands beside it.
TEST_F(Save, SymlinkStaysALink) {
  mkdir(dir.at("real").c_str(), 0755);
  rfltest::WriteFile(dir.at("real/refs.bib"), "@misc{a}\n");
  chmod(dir.at("real/refs.bib").c_str(), 0640);
  ASSERT_EQ(0, symlink("real/refs.bib", dir.at("link.bib").c_str()));
  BibFile_Struct *f = Load_BibFile(dir.at("link.bib").c_str());
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(1, Save_BibFile(f));
  struct stat st;
  // lstat looks at the link itself, while the stat below follows a link to its target.
  ASSERT_EQ(0, lstat(dir.at("link.bib").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(0, stat(dir.at("real/refs.bib").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ("@misc{a\n}\n", ReadFile(dir.at("link.bib")));
  EXPECT_EQ("@misc{a}\n", ReadFile(dir.at("real/refs.bib" + stamp(fixed_now))));
  EXPECT_EQ((std::vector<std::string>{"link.bib", "real"}), dir.names());
  Free_BibFile(f);
}

// A device is not read as a .bib (only regular files are), and one put in
// the file's place after its load is never written over.
TEST_F(Save, NeverWritesOverSomethingThatIsNotAFile) {
  ASSERT_EQ(0, symlink("/dev/null", dir.at("null.bib").c_str()));
  EXPECT_EQ(nullptr, Load_BibFile(dir.at("null.bib").c_str()));
  ASSERT_EQ(0, unlink(dir.at("null.bib").c_str()));
  BibFile_Struct *f = LoadText(dir, "null.bib", "@misc{a}\n");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(0, unlink(dir.at("null.bib").c_str()));
  ASSERT_EQ(0, symlink("/dev/null", dir.at("null.bib").c_str()));
  EXPECT_EQ(0, Save_BibFile(f));
  struct stat st;
  // Had the save replaced the link's target, this would now be a regular file instead of a
  // character device.
  ASSERT_EQ(0, stat("/dev/null", &st));
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ((std::vector<std::string>{"null.bib"}), dir.names());
  Free_BibFile(f);
}

// A file that another program wrote since it was loaded or saved here is
// not replaced: the save fails, saying why, and both texts stay.
TEST_F(Save, AFileChangedOnDiskIsNotReplaced) {
  BibFile_Struct *f = LoadText(dir, "c.bib", "@misc{a, title = {old}}\n");
  ASSERT_NE(nullptr, f);
  f->Modified = 1;
  ASSERT_EQ(1, Save_BibFile(f));
  const std::string theirs = "@misc{b, title = {theirs}}\n";
  rfltest::WriteFile(dir.at("c.bib"), theirs);
  // The write above may fall in the same second as the save, so the modification time is moved 5
  // seconds past the recorded DiskTime to make the change visible. UTIME_OMIT leaves the access
  // time alone.
  struct timespec later[2] = {{0, UTIME_OMIT}, {f->DiskTime + 5, 0}};
  utimensat(AT_FDCWD, dir.at("c.bib").c_str(), later, 0);
  f->Entries->Fields[0].Value[0] = 'n';
  f->Modified = 1;
  EXPECT_EQ(0, Save_BibFile(f));
  EXPECT_EQ(theirs, ReadFile(dir.at("c.bib")));
  EXPECT_EQ(1, f->Modified);
  EXPECT_STREQ("changed on disk by another program", Bib_Save_Error());
  // Gone from disk, it is written again.
  unlink(dir.at("c.bib").c_str());
  EXPECT_EQ(1, Save_BibFile(f));
  EXPECT_EQ("@misc{a,\n\ttitle = {nld}\n}\n", ReadFile(dir.at("c.bib")));
  Free_BibFile(f);
}

TEST_F(Save, ReadOnlyFileIsRefused) {
  BibFile_Struct *f = LoadText(dir, "ro.bib", "@misc{a}\n");
  f->ReadOnly = 1;
  f->Modified = 1;
  EXPECT_EQ(0, Save_BibFile(f));
  EXPECT_EQ(1, f->Modified);
  EXPECT_TRUE(rfltest::RingHas("Refloom: ERROR: ReadOnly Bib-file: " + dir.at("ro.bib"), 4));
  Free_BibFile(f);
}

// A full disk: the writes go to /dev/full, which refuses them as a full
// disk does; `room` bytes are taken first.
size_t room;
// Bytes covered by room are only counted and reported as written; they are stored nowhere. With
// room at 100, a first call with more data returns 100 and the next one fails. The descriptor is
// opened once and kept for the life of the process.
ssize_t full_disk(int, const void *data, size_t size) {
  static int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (room > 0) {
    size_t n = size < room ? size : room;
    room -= n;
    return (ssize_t)n;
  }
  return write(full, data, size);
}

// Takes at most 7 bytes a call, so a save succeeds only if its caller goes on with the remainder.
ssize_t trickle(int fd, const void *data, size_t size) { return write(fd, data, size < 7 ? size : 7); }

TEST_F(Save, FullDiskLosesNothing) {
  std::string old;
  for (int i = 0; i < 200; i++) old += "@misc{k" + std::to_string(i) + ", title = {t}}\n";
  BibFile_Struct *f = LoadText(dir, "full.bib", old);
  ASSERT_NE(nullptr, f);
  Bib_SetWriteFunc(full_disk);
  // In the saved layout an entry takes 24 bytes plus the digits of its number, 5290 for all 200.
  // Even 5000 accepted bytes therefore end in the middle of the text.
  for (size_t taken : {0, 100, 5000}) {
    room = taken;
    f->Modified = 4;
    EXPECT_EQ(0, Save_BibFile(f)) << taken;
    EXPECT_EQ(4, f->Modified);
    EXPECT_EQ(0, f->BackupDone);
    EXPECT_EQ(old, ReadFile(dir.at("full.bib")));
    EXPECT_EQ((std::vector<std::string>{"full.bib"}), dir.names());  // no temporary, no backup
    EXPECT_TRUE(rfltest::RingHas("ERROR: Can't write the Bib-file: " + dir.at("full.bib"), 4));
  }
  // Short writes are fine, and once there is room the save goes through.
  Bib_SetWriteFunc(trickle);
  ASSERT_EQ(1, Save_BibFile(f));
  std::string trickled = ReadFile(dir.at("full.bib"));
  Bib_SetWriteFunc(nullptr);
  // The same model goes out once more through the normal write, and the result must equal the text
  // written in pieces of 7 bytes.
  ASSERT_EQ(1, Save_BibFile(f));
  EXPECT_EQ(trickled, ReadFile(dir.at("full.bib")));
  EXPECT_EQ(0, f->Modified);
  EXPECT_EQ(old, ReadFile(dir.at("full.bib" + stamp(fixed_now))));
  Free_BibFile(f);
}

TEST_F(Save, ReadOnlyFolderLosesNothing) {
  const std::string old = "@misc{a}\n";
  rfltest::WriteFile(dir.at("ro.bib"), old);
  // Without write permission on the folder, no new file can be created beside ro.bib, neither a
  // temporary one nor a backup.
  chmod(dir.path.c_str(), 0555);
  std::string path = dir.at("ro.bib");
  int status = rfltest::RunUnprivileged([&] {
    BibFile_Struct *f = Load_BibFile(path.c_str());
    if (!f) return 1;
    f->ReadOnly = 0;  // the file may be writable while its folder is not
    f->Modified = 1;
    int saved = Save_BibFile(f);
    // Each outcome has its own number, so the status tells which check failed: 2 for a save that
    // went through, 3 for a changed Modified, 4 for a backup marked as done. A failed load gives
    // 1.
    return saved ? 2 : (f->Modified != 1 ? 3 : (f->BackupDone ? 4 : 0));
  });
  // Write permission comes back so that the folder's content can be removed again.
  chmod(dir.path.c_str(), 0755);
  EXPECT_EQ(0, status);
  EXPECT_EQ(old, ReadFile(path));
  EXPECT_EQ((std::vector<std::string>{"ro.bib"}), dir.names());
}

TEST(MkDirsForFile, MakesTheMissingFolders) {
  TempDir dir;
  // A backslash separates folders just as a slash does, so this path needs a, a/b and a/b/c. The
  // last part is the file's name and is not made a folder.
  std::string path = dir.at("a\\b/c/file.txt");
  MkDirsForFile(path.c_str());
  struct stat st;
  EXPECT_EQ(0, stat(dir.at("a/b/c").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A name without a folder part leaves nothing to make; the call only has to return.
  MkDirsForFile("nofolder.txt");
}

}  // namespace
