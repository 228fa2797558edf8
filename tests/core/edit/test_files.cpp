// Buffers and their files: loading, saving and backups, autosave files,
// reloading, renaming, writing ranges, and saves that fail.
#include "edit_test.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

using namespace etest;

namespace {

int64_t fixed_now = 1704164645;  // 2024-01-02 03:04:05 UTC
int64_t fixed_clock(void) { return fixed_now; }

std::string stamp() {
  time_t when = (time_t)fixed_now;
  struct tm t;
  localtime_r(&when, &t);
  char buf[64];
  snprintf(buf, sizeof buf, ".Backup-%4d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

class Files : public Edit {
 protected:
  void SetUp() override {
    Edit::SetUp();
    Backup_SetClock(fixed_clock);
  }
  // Writes the file and loads it.
  _BUFFER *Load(const std::string &name, const std::string &bytes) {
    WriteFile(dir.at(name), bytes);
    return Load_File(dir.at(name).c_str());
  }
  // Marks the buffer changed and saves it.
  int Resave(_BUFFER *b) {
    b->flags |= BF_MODIFIED;
    return Save_File(b, 1, 1);
  }
  void Type(_BUFFER *b, int32_t line, int32_t col, const std::string &s) {
    ASSERT_EQ(0, buf_insert(b, line, col, (const uint8_t *)s.data(), (int32_t)s.size(), nullptr,
                            nullptr));
  }
  TempDir dir;
};

// What loading makes of a file, and what a save writes back: the bytes
// the file had, line ends and a missing last line end included. A file
// that is UTF-8 is edited as UTF-8, any other in the display map's code
// page.
TEST_F(Files, LoadAndSaveBack) {
  // clang-format off
  struct {
    std::string bytes;
    std::vector<std::string> lines;
    int eol;
    bool utf8;
  } cases[] = {
      {"a\nb\n", {"a", "b"}, EOL_LF, true},
      {"a\nb", {"a", "b"}, EOL_LF, true},
      {"", {}, EOL_UNKNOWN, true},
      {"\n", {""}, EOL_LF, true},
      {"a\n\n", {"a", ""}, EOL_LF, true},
      {"a\r\nb\r\n", {"a", "b"}, EOL_CRLF, true},
      {"a\rb\rc", {"a", "b", "c"}, EOL_CR, true},
      {"one\ttab\n", {"one\ttab"}, EOL_LF, true},
      {"caf\xE9\n\xC3\xA9t\xC3\xA9\n", {"caf\xE9", "\xC3\xA9t\xC3\xA9"}, EOL_LF, false},
      {"Gr\xC3\xBC\xC3\x9F""e \xCE\xB1\xCE\xB2 \xE6\x97\xA5 \xF0\x9F\x98\x80\n", {"Gr\xC3\xBC\xC3\x9F""e \xCE\xB1\xCE\xB2 \xE6\x97\xA5 \xF0\x9F\x98\x80"}, EOL_LF, true},
      {"overlong \xC0\xAF\n", {"overlong \xC0\xAF"}, EOL_LF, false},
      {"surrogate \xED\xA0\x80\n", {"surrogate \xED\xA0\x80"}, EOL_LF, false},
      {"cut \xE6\x97\n", {"cut \xE6\x97"}, EOL_LF, false},
      {"past \xF4\x90\x80\x80\n", {"past \xF4\x90\x80\x80"}, EOL_LF, false},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}, EOL_LF, true},
  };
  // clang-format on
  int n = 0;
  for (auto &c : cases) {
    const std::string &bytes = c.bytes;
    std::string name = "load" + std::to_string(n++) + ".tex";
    _BUFFER *b = Load(name, bytes);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(c.lines, Lines(b)) << name;
    EXPECT_EQ(c.eol, b->eol) << name;
    EXPECT_EQ((uint32_t)(BF_SOFTWRAP | BF_UNDO | (c.utf8 ? BF_UTF8 : 0)), b->flags) << name;
    EXPECT_EQ(0, b->changes);
    EXPECT_EQ(b->lines, b->minline);
    EXPECT_EQ(0, Resave(b)) << name;
    EXPECT_EQ(bytes, ReadFile(dir.at(name))) << name;
    EXPECT_EQ(0u, b->flags & BF_MODIFIED);
    EXPECT_TRUE(Posted("Load file: " + dir.at(name)));
  }
  // A file that does not exist yet gets CR LF line ends when saved, and
  // UTF-8, the text today's LaTeX reads.
  _BUFFER *b = Load_File(dir.at("new.tex").c_str());
  EXPECT_EQ((uint32_t)(BF_SOFTWRAP | BF_UNDO | BF_BACKUPDONE | BF_NEW | BF_UTF8), b->flags);
  EXPECT_EQ(0, b->filetime);
  Type(b, 0, 0, "a\nb");
  EXPECT_EQ(0, Save_File(b, 1, 1));
  EXPECT_EQ("a\r\nb\r\n", ReadFile(dir.at("new.tex")));
  for (const std::string &name : dir.names()) EXPECT_NE(0u, name.rfind("new.tex.", 0)) << name;
  // The same name again is the same buffer, moved to the front.
  Load_File(dir.at("load0.tex").c_str());
  EXPECT_EQ(b, Load_File(dir.at("NEW.tex").c_str()));
  EXPECT_EQ(b, BufList);
}

TEST_F(Files, EditedTextKeepsTheFilesLineEnds) {
  _BUFFER *b = Load("crlf.tex", "first\r\nsecond");
  Type(b, 1, 6, " line\nthird");
  EXPECT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ("first\r\nsecond line\r\nthird", ReadFile(dir.at("crlf.tex")));
  _BUFFER *m = Load("mixed.tex", "a\r\nb\nc\r\n");
  EXPECT_TRUE(Posted("WARNING: Mixed line ends, a save writes them alike: " + dir.at("mixed.tex")));
  EXPECT_EQ(0, Resave(m));
  EXPECT_EQ("a\r\nb\r\nc\r\n", ReadFile(dir.at("mixed.tex")));
}

TEST_F(Files, ScratchBuffers) {
  _BUFFER *b = Load_File("*scratch*");
  ASSERT_NE(nullptr, b);
  EXPECT_EQ((uint32_t)(BF_SOFTWRAP | BF_BACKUPDONE | BF_NEW), b->flags);
  EXPECT_EQ(0, b->lines);
  Type(b, 0, 0, "x");
  b->flags |= BF_NOSAVE;
  EXPECT_EQ(invalidaccess, Save_File(b, 1, 1));
}

TEST_F(Files, SoftBreaksSaveAsBlanks) {
  _BUFFER *b = Load("para.tex", "");
  b->wrap = 10;
  Type(b, 0, 0, "aaaa bbbb cccc dddd eeee");
  EXPECT_EQ((std::vector<std::string>{"aaaa bbbb cccc~", "dddd eeee"}), Lines(b));
  EXPECT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ("aaaa bbbb cccc dddd eeee\n", ReadFile(dir.at("para.tex")));
}

TEST_F(Files, Backups) {
  // Two saves after one load make one backup, named by the time stamp.
  _BUFFER *b = Load("p.tex", "v1\n");
  Type(b, 0, 0, "2");
  ASSERT_EQ(0, Save_File(b, 1, 0));
  Type(b, 0, 0, "3");
  ASSERT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ((std::vector<std::string>{"p.tex", "p.tex" + stamp()}), dir.names());
  EXPECT_EQ("v1\n", ReadFile(dir.at("p.tex" + stamp())));
  EXPECT_EQ("32v1\n", ReadFile(dir.at("p.tex")));
  // Another buffer of a file with a backup of that second takes letter B.
  WriteFile(dir.at("q.tex"), "q\n");
  WriteFile(dir.at("q.tex" + stamp()), "older\n");
  _BUFFER *q = Load_File(dir.at("q.tex").c_str());
  ASSERT_EQ(0, Resave(q));
  EXPECT_EQ("q\n", ReadFile(dir.at("q.tex" + stamp() + "B")));
  EXPECT_EQ("older\n", ReadFile(dir.at("q.tex" + stamp())));
  // "BackupCopies" 1: one ".Backup", replaced at the next load's first save.
  Number_Of_Backups = 1;
  _BUFFER *r = Load("r.tex", "r1\n");
  WriteFile(dir.at("r.tex.Backup"), "stale\n");
  ASSERT_EQ(0, Resave(r));
  EXPECT_EQ("r1\n", ReadFile(dir.at("r.tex.Backup")));
  // "BackupCopies" -1: no backup at all.
  Number_Of_Backups = -1;
  _BUFFER *s = Load("s.tex", "s\n");
  Type(s, 0, 0, "new ");
  ASSERT_EQ(0, Save_File(s, 1, 0));
  EXPECT_EQ("new s\n", ReadFile(dir.at("s.tex")));
  EXPECT_FALSE(ReadFile(dir.at("s.tex.Backup")).size());
  EXPECT_EQ(BF_BACKUPDONE, s->flags & BF_BACKUPDONE);
  EXPECT_EQ(std::string(dir.at("r.tex")) + ".Backup", Backup_FileName(r, -1));
  EXPECT_EQ(std::string(dir.at("r.tex")) + stamp() + "C", Backup_FileName(r, 2));
}

// The backup is a link to (or a copy of) the old file, made only once the
// new text is safely written; the file is replaced by a rename, keeps its
// mode, and a symbolic link stays a link to it.
TEST_F(Files, SafeSaveKeepsLinksAndModes) {
  WriteFile(dir.at("real.tex"), "old text\n");
  chmod(dir.at("real.tex").c_str(), 0640);
  ASSERT_EQ(0, symlink("real.tex", dir.at("link.tex").c_str()));
  _BUFFER *b = Load_File(dir.at("link.tex").c_str());
  Type(b, 0, 0, "new ");
  ASSERT_EQ(0, Save_File(b, 1, 0));
  struct stat st;
  ASSERT_EQ(0, lstat(dir.at("link.tex").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("new old text\n", ReadFile(dir.at("link.tex")));
  ASSERT_EQ(0, stat(dir.at("real.tex").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ(st.st_mtim.tv_sec, (time_t)b->filetime);
  EXPECT_EQ(st.st_size, (off_t)b->filesize);
  EXPECT_EQ((std::vector<std::string>{"link.tex", "real.tex", "real.tex" + stamp()}), dir.names());
  EXPECT_EQ("old text\n", ReadFile(dir.at("real.tex" + stamp())));
  ASSERT_EQ(0, stat(dir.at("real.tex" + stamp()).c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  // A file with other hard links: they keep the old text, as the backup.
  ASSERT_EQ(0, link(dir.at("real.tex").c_str(), dir.at("hard.tex").c_str()));
  Type(b, 0, 0, "newer ");
  ASSERT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ("newer new old text\n", ReadFile(dir.at("real.tex")));
}

// A full disk: the writes go to /dev/full, which refuses them as a full
// disk does, after `room` bytes.
size_t room;
long full_disk(int, const void *data, size_t size) {
  static int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (room > 0) {
    size_t n = size < room ? size : room;
    room -= n;
    return (long)n;
  }
  return (long)write(full, data, size);
}
long trickle(int fd, const void *data, size_t size) {
  return (long)write(fd, data, size < 7 ? size : 7);
}

TEST_F(Files, FullDiskLosesNothing) {
  std::string old;
  for (int i = 0; i < 5000; i++) old += "line " + std::to_string(i) + " of the old text\n";
  _BUFFER *b = Load("full.tex", old);
  Type(b, 0, 0, "edit ");
  SafeSave_SetWriteFunc(full_disk);
  for (size_t taken : {0, 100, 70000}) {
    room = taken;
    Messages().clear();
    EXPECT_EQ(ioerror, Save_File(b, 1, 0)) << taken;
    EXPECT_EQ(BF_MODIFIED, b->flags & BF_MODIFIED);
    EXPECT_EQ(0u, b->flags & BF_BACKUPDONE);
    EXPECT_EQ(old, ReadFile(dir.at("full.tex")));
    EXPECT_EQ((std::vector<std::string>{"full.tex"}), dir.names());  // no temporary, no backup
    EXPECT_TRUE(Posted("ERROR: Can't write file: " + dir.at("full.tex") + ": " + strerror(ENOSPC)));
  }
  // All of it failing is an error for each buffer in a save of everything.
  _BUFFER *other = Load("other.tex", "x\n");
  Type(other, 0, 0, "y");
  room = 0;
  Messages().clear();
  EXPECT_EQ(0, SaveAll(1, 0));
  EXPECT_TRUE(Posted("ERROR: Can't save file: " + dir.at("full.tex")));
  EXPECT_TRUE(Posted("ERROR: Can't save file: " + dir.at("other.tex")));
  // Short writes are fine; once there is room the save goes through.
  SafeSave_SetWriteFunc(trickle);
  EXPECT_EQ(2, SaveAll(1, 0));
  SafeSave_SetWriteFunc(nullptr);
  EXPECT_EQ("edit " + old, ReadFile(dir.at("full.tex")));
  EXPECT_EQ(old, ReadFile(dir.at("full.tex" + stamp())));
  EXPECT_EQ("yx\n", ReadFile(dir.at("other.tex")));
  EXPECT_EQ(0u, b->flags & BF_MODIFIED);
}

// A backup that cannot be made never blocks the save: said once, as the
// backup is tried once a buffer.
TEST_F(Files, FailedBackupDoesNotStopTheSave) {
  _BUFFER *b = Load("b.tex", "keep\n");
  Number_Of_Backups = 1;
  // A folder in the backup's place: the backup cannot take its name.
  ASSERT_EQ(0, mkdir(dir.at("b.tex.Backup").c_str(), 0700));
  WriteFile(dir.at("b.tex.Backup/inside"), "x");
  Type(b, 0, 0, "a");
  EXPECT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ("akeep\n", ReadFile(dir.at("b.tex")));
  EXPECT_EQ(BF_BACKUPDONE, b->flags & BF_BACKUPDONE);
  EXPECT_EQ(0u, b->flags & BF_MODIFIED);
  EXPECT_EQ((std::vector<std::string>{"b.tex", "b.tex.Backup"}), dir.names());
  const std::string said = "WARNING: Can't make the backup, saved without it: " + dir.at("b.tex");
  EXPECT_TRUE(Posted(said));
  Messages().clear();
  Type(b, 0, 0, "b");
  EXPECT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ("bakeep\n", ReadFile(dir.at("b.tex")));
  EXPECT_FALSE(Posted(said));
  // Not a plain file, and a folder that does not exist.
  _BUFFER *d = Load_File(dir.at("b.tex.Backup").c_str());
  d->flags &= ~(uint32_t)BF_READONLY;
  EXPECT_EQ(invalidaccess, Resave(d));
  _BUFFER *m = Load_File(dir.at("no/such/file.tex").c_str());
  Type(m, 0, 0, "x");
  EXPECT_EQ(undefinedfilename, Save_File(m, 1, 0));
  EXPECT_TRUE(Posted("ERROR: Can't open file: " + dir.at("no/such/file.tex")));
}

// A buffer whose file did not come in whole can be read but never saved,
// which would cut the file short or change its lines.
TEST_F(Files, PartLoadsAreReadOnly) {
  Buffer_Defaults[3] = BF_UNDO;  // no soft wrap: a long line has no blank to break at
  std::string longline = std::string(40000, 'x') + "\n";
  _BUFFER *b = Load("long.tex", "start\n" + longline);
  EXPECT_EQ(BF_READONLY, b->flags & BF_READONLY);
  EXPECT_TRUE(Posted("WARNING: File not loaded whole, read-only: " + dir.at("long.tex")));
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ("I can't load entire file|" + dir.at("long.tex"), Boxes().back());
  b->flags |= BF_MODIFIED;
  EXPECT_EQ(invalidaccess, Save_File(b, 1, 0));
  EXPECT_EQ("start\n" + longline, ReadFile(dir.at("long.tex")));
  // Too many lines: the log says so.
  _BUFFER *many = Load("many.tex", std::string(BUF_MAXLINES + 10, '\n'));
  EXPECT_EQ(BF_READONLY, many->flags & BF_READONLY);
  EXPECT_TRUE(Posted("Error: You try insert too many lines in file"));
  EXPECT_TRUE(Posted("ERROR-Insert: Too many lines, the limit is 261888 lines"));
  // A folder cannot be read.
  mkdir(dir.at("folder.tex").c_str(), 0700);
  _BUFFER *f = Load_File(dir.at("folder.tex").c_str());
  EXPECT_EQ(BF_READONLY, f->flags & BF_READONLY);
  // Without the owner's write permission: read-only, no undo.
  WriteFile(dir.at("ro.tex"), "ro\n");
  chmod(dir.at("ro.tex").c_str(), 0444);
  _BUFFER *r = Load_File(dir.at("ro.tex").c_str());
  EXPECT_EQ(BF_READONLY, r->flags & (BF_READONLY | BF_UNDO));
  EXPECT_TRUE(Posted("WARNING: Readonly file: " + dir.at("ro.tex")));
}

// Near the line limit the spare slots of the loader shrink: every file that
// fits the buffer loads whole. A final line end takes one slot of its own.
TEST_F(Files, FilesUpToTheLineLimitLoadWhole) {
  struct {
    int32_t lines;
    bool final_eol;
  } cases[] = {{BUF_MAXLINES - 255, true}, {BUF_MAXLINES - 1, true}, {BUF_MAXLINES, false}};
  for (const auto &c : cases) {
    std::string text(c.lines - (c.final_eol ? 0 : 1), '\n');
    if (!c.final_eol) text += "last";
    _BUFFER *b = Load("near" + std::to_string(c.lines) + ".tex", text);
    EXPECT_EQ(0u, b->flags & BF_READONLY) << c.lines;
    EXPECT_EQ(c.lines, b->lines) << c.lines;
    EXPECT_FALSE(Posted("ERROR-Insert:")) << c.lines;
  }
}

TEST_F(Files, CopyRanges) {
  _BUFFER *b = Make({"abcd", "ef~", "gh"});
  // clang-format off
  struct {
    int32_t l1, c1, l2, c2;
    int cr;
    std::string out;
  } cases[] = {
      {0, 1, 0, 3, 0, "bc"},       {0, 1, 1, 1, 0, "bcd\ne"},     {0, 1, 1, 1, 1, "bcd\r\ne"},
      {0, 0, 3, 0, 0, "abcd\nef gh\n"}, {1, 0, 2, 1, 0, "ef g"},   {0, 3, 0, 1, 0, ""},
      {-5, 0, 0, 2, 0, "ab"},
  };
  // clang-format on
  for (auto &c : cases) {
    std::string path = dir.at("copy.txt");
    {
      SafeSave_Struct s;
      ASSERT_EQ(0, SafeSave_Open(&s, path.c_str()));
      // A record whose window empties into the safe save.
      struct Out {
        PS_FILE_Struct f;
        SafeSave_Struct *s;
        uint8_t buf[4];
      } out = {};
      out.s = &s;
      out.f.buffer = out.f.current = out.f.end = out.buf;
      out.f.flags = PSF_NOREAD;
      out.f.handle = &out;
      out.f.flush = [](PS_FILE_Struct *f) {
        Out *o = (Out *)f->handle;
        int r = SafeSave_Write(o->s, f->buffer, (size_t)(f->current - f->buffer));
        f->current = f->buffer;
        f->end = f->buffer + sizeof o->buf;
        return r;
      };
      EXPECT_EQ((int32_t)c.out.size(), CopyToFile(b, c.l1, c.c1, c.l2, c.c2, &out.f, c.cr));
      out.f.flush(&out.f);
      ASSERT_EQ(0, SafeSave_Commit(&s));
    }
    EXPECT_EQ(c.out, ReadFile(path)) << c.l1 << "," << c.c1 << "-" << c.l2 << "," << c.c2;
  }
}

TEST_F(Files, AutosaveRecovery) {
  WriteFile(dir.at("a.tex"), "saved text\n");
  WriteFile(dir.at("a.tex-AutoSave"), "unsaved work\n");
  struct stat st;
  stat(dir.at("a.tex").c_str(), &st);
  Answers() = {1};
  _BUFFER *b = Load_File(dir.at("a.tex").c_str());
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_EQ(Boxes()[0], "AutoRecovery Save|The editor ended before saving `" + dir.at("a.tex") +
                            "'.\n\nRecover the text it kept? No opens the file as it was last saved.");
  EXPECT_EQ((std::vector<std::string>{"unsaved work"}), Lines(b));
  EXPECT_EQ(BF_MODIFIED, b->flags & BF_MODIFIED);
  EXPECT_STREQ(dir.at("a.tex").c_str(), b->name);
  // Its identity is the real file's, so a reload leaves the recovered text.
  EXPECT_EQ((int32_t)st.st_size, b->filesize);
  EXPECT_EQ(0, ReloadAll());
  EXPECT_EQ((std::vector<std::string>{"unsaved work"}), Lines(b));
  ASSERT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ("unsaved work\n", ReadFile(dir.at("a.tex")));
  EXPECT_TRUE(Posted("INFO: Cleaning autosave file: " + dir.at("a.tex-AutoSave")));
  EXPECT_EQ((std::vector<std::string>{"a.tex", "a.tex" + stamp()}), dir.names());
  EXPECT_EQ(1u, Boxes().size());  // asked once
}

// Declining recovery keeps the autosave file: closing the buffer does not
// remove it; a save or an explicit discard does.
TEST_F(Files, DeclinedRecoveryKeepsTheAutosave) {
  WriteFile(dir.at("d.tex"), "file\n");
  WriteFile(dir.at("d.tex-AutoSave"), "work\n");
  Answers() = {0};
  _BUFFER *b = Load_File(dir.at("d.tex").c_str());
  EXPECT_EQ((std::vector<std::string>{"file"}), Lines(b));
  EXPECT_EQ(0u, b->flags & BF_MODIFIED);
  EXPECT_EQ(0, DestroyBuffer(b));
  EXPECT_EQ("work\n", ReadFile(dir.at("d.tex-AutoSave")));
  Answers() = {0};
  b = Load_File(dir.at("d.tex").c_str());
  Type(b, 0, 0, "x");
  ASSERT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ((std::vector<std::string>{"d.tex", "d.tex" + stamp()}), dir.names());
  // A buffer closed after this session's own autosave file was written
  // takes it along; so does an explicit discard.
  WriteFile(dir.at("d.tex-AutoSave"), "later\n");
  EXPECT_EQ(0, DestroyBuffer(b));
  EXPECT_EQ((std::vector<std::string>{"d.tex", "d.tex" + stamp()}), dir.names());
  WriteFile(dir.at("e.tex-AutoSave"), "work\n");
  Answers() = {0};
  _BUFFER *e = Load_File(dir.at("e.tex").c_str());  // a new file, with an autosave
  EXPECT_EQ(BF_NEW, e->flags & BF_NEW);
  EXPECT_EQ(0, Clean_AutoSave_File(e));
  EXPECT_EQ((std::vector<std::string>{"d.tex", "d.tex" + stamp()}), dir.names());
  EXPECT_STREQ((dir.at("e.tex") + "-AutoSave").c_str(), AutoSave_FileName(e));
}

// A program told to end keeps each unsaved text beside its file, where
// the next load offers it; the files themselves stay as they were.
TEST_F(Files, RecoveryCopiesOfUnsavedTexts) {
  _BUFFER *a = Load("a.tex", "one\r\ntwo\r\n");
  chmod(dir.at("a.tex").c_str(), 0600);
  Load("b.tex", "same\n");
  Load_File("*scratch*")->flags |= BF_MODIFIED;
  Type(a, 1, 3, " more");
  EXPECT_EQ(1, Write_Recovery_Copies(1));
  EXPECT_EQ((std::vector<std::string>{"a.tex", "a.tex-AutoSave", "b.tex"}), dir.names());
  EXPECT_EQ("one\r\ntwo more\r\n", ReadFile(dir.at("a.tex-AutoSave")));
  EXPECT_EQ("one\r\ntwo\r\n", ReadFile(dir.at("a.tex")));
  struct stat st;
  ASSERT_EQ(0, stat(dir.at("a.tex-AutoSave").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);  // as private as the file
  // A buffer destroyed on the way out leaves the copy.
  EXPECT_EQ(0, DestroyBuffer(a));
  EXPECT_EQ("one\r\ntwo more\r\n", ReadFile(dir.at("a.tex-AutoSave")));
  Answers() = {1};
  a = Load_File(dir.at("a.tex").c_str());
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_EQ(0u, Boxes()[0].rfind("AutoRecovery Save|", 0));
  EXPECT_EQ((std::vector<std::string>{"one", "two more"}), Lines(a));
  EXPECT_EQ(BF_MODIFIED, a->flags & BF_MODIFIED);
}

// While the user edits, each changed text is kept in its recovery copy once
// a change: not again until the next edit (a copy removed meanwhile stays
// away, a failed one is not tried on every tick), removed by a save, taken
// along by a rename; a crash's copy is the newest text.
TEST_F(Files, RecoveryCopiesWhileEditing) {
  _BUFFER *a = Load("a.tex", "one\n");
  std::string copy = dir.at("a.tex-AutoSave");
  EXPECT_EQ(0, Keep_Recovery_Copies(0));  // nothing changed
  Type(a, 0, 3, " two");
  EXPECT_EQ(1, Keep_Recovery_Copies(0));
  EXPECT_EQ("one two\n", ReadFile(copy));
  unlink(copy.c_str());
  EXPECT_EQ(0, Keep_Recovery_Copies(0));
  EXPECT_NE(0, access(copy.c_str(), F_OK));
  Type(a, 0, 7, " three");
  EXPECT_EQ(1, Keep_Recovery_Copies(0));
  EXPECT_EQ("one two three\n", ReadFile(copy));
  // A folder that takes no file: said once, tried again after an edit.
  chmod(dir.path.c_str(), 0500);
  bool refused = access(dir.path.c_str(), W_OK) != 0;  // root writes anyway
  Type(a, 0, 0, ">");
  if (refused) {
    EXPECT_EQ(0, Keep_Recovery_Copies(0));
    EXPECT_EQ(0, Keep_Recovery_Copies(0));
  }
  chmod(dir.path.c_str(), 0700);
  Type(a, 0, 0, ">");
  EXPECT_EQ(1, Keep_Recovery_Copies(0));
  EXPECT_EQ(">>one two three\n", ReadFile(copy));
  // Saved: the copy goes, and none comes while nothing changes.
  ASSERT_EQ(0, Save_File(a, 1, 0));
  EXPECT_NE(0, access(copy.c_str(), F_OK));
  EXPECT_EQ(0, Keep_Recovery_Copies(0));
  // Renamed with a copy: it does not stay under the old name.
  Type(a, 0, 0, "+");
  EXPECT_EQ(1, Keep_Recovery_Copies(0));
  ASSERT_EQ(0, Rename_Buffer(a, dir.at("b.tex").c_str()));
  EXPECT_NE(0, access(copy.c_str(), F_OK));
  EXPECT_EQ(1, Keep_Recovery_Copies(0));
  EXPECT_EQ("+>>one two three\n", ReadFile(dir.at("b.tex-AutoSave")));
  // Closed unsaved (the user gave the text up): the copy goes with it.
  EXPECT_EQ(0, DestroyBuffer(a));
  EXPECT_NE(0, access(dir.at("b.tex-AutoSave").c_str(), F_OK));
}

// A byte order mark stays out of the text and before it on disk; a new
// file's last line end typed (an empty last line) adds no line.
TEST_F(Files, ByteOrderMarksAndTypedLastLineEnds) {
  _BUFFER *a = Load("a.tex", "\xEF\xBB\xBFone\n");
  EXPECT_EQ((std::vector<std::string>{"one"}), Lines(a));
  EXPECT_EQ(BF_UTF8, a->flags & BF_UTF8);
  Type(a, 0, 0, "X");
  ASSERT_EQ(0, Save_File(a, 1, 0));
  EXPECT_EQ("\xEF\xBB\xBFXone\n", ReadFile(dir.at("a.tex")));
  _BUFFER *n = Load_File(dir.at("new.tex").c_str());
  Type(n, 0, 0, "a\nb\n");
  ASSERT_EQ(3, n->lines);
  ASSERT_EQ(0, Save_File(n, 1, 0));
  EXPECT_EQ("a\nb\n", ReadFile(dir.at("new.tex")));
  Type(n, 2, 0, "\n");  // a line end more: one empty line more
  ASSERT_EQ(0, Save_File(n, 1, 0));
  EXPECT_EQ("a\nb\n\n", ReadFile(dir.at("new.tex")));
}

// A recovery copy is the editor's own file: a link planted at its name is
// replaced, never written through (its target keeps its text and mode, a
// dangling one makes no file where it points), and a copy that is a link,
// no plain file or another user's is never offered.
TEST_F(Files, RecoveryCopiesNeverFollowLinks) {
  WriteFile(dir.at("secret"), "private\n");
  chmod(dir.at("secret").c_str(), 0600);
  mkdir(dir.at("autostart").c_str(), 0700);
  _BUFFER *a = Load("a.tex", "one\n");
  _BUFFER *b = Load("b.tex", "two\n");
  chmod(dir.at("a.tex").c_str(), 0644);
  ASSERT_EQ(0, symlink(dir.at("secret").c_str(), dir.at("a.tex-AutoSave").c_str()));
  ASSERT_EQ(0, symlink(dir.at("autostart/evil.desktop").c_str(), dir.at("b.tex-AutoSave").c_str()));
  Type(a, 0, 3, " more");
  Type(b, 0, 3, " more");
  EXPECT_EQ(2, Write_Recovery_Copies(0));
  EXPECT_EQ("private\n", ReadFile(dir.at("secret")));
  struct stat st;
  ASSERT_EQ(0, stat(dir.at("secret").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_NE(0, access(dir.at("autostart/evil.desktop").c_str(), F_OK));
  for (const char *name : {"a.tex-AutoSave", "b.tex-AutoSave"}) {
    ASSERT_EQ(0, lstat(dir.at(name).c_str(), &st)) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
  }
  EXPECT_EQ("one more\n", ReadFile(dir.at("a.tex-AutoSave")));
  // A backup never writes through a link at its name: the name is taken,
  // the next one is used.
  ASSERT_EQ(0, symlink(dir.at("secret").c_str(), dir.at("a.tex" + stamp()).c_str()));
  ASSERT_EQ(0, Save_File(a, 1, 0));
  EXPECT_EQ("private\n", ReadFile(dir.at("secret")));
  EXPECT_EQ("one\n", ReadFile(dir.at("a.tex" + stamp() + "B")));
  // The single backup's name, a link: replaced, its target left alone.
  Number_Of_Backups = 1;
  ASSERT_EQ(0, symlink(dir.at("secret").c_str(), dir.at("b.tex.Backup").c_str()));
  ASSERT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ("private\n", ReadFile(dir.at("secret")));
  ASSERT_EQ(0, lstat(dir.at("b.tex.Backup").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("two\n", ReadFile(dir.at("b.tex.Backup")));
  DestroyBuffer(a);
  DestroyBuffer(b);

  // Planted copies: none is offered, and the file itself loads.
  WriteFile(dir.at("c.tex"), "mine\n");
  WriteFile(dir.at("d.tex"), "mine\n");
  WriteFile(dir.at("e.tex"), "mine\n");
  ASSERT_EQ(0, symlink(dir.at("secret").c_str(), dir.at("c.tex-AutoSave").c_str()));
  ASSERT_EQ(0, mkfifo(dir.at("d.tex-AutoSave").c_str(), 0600));
  WriteFile(dir.at("e.tex-AutoSave"), "planted\n");
  bool other_user = geteuid() == 0;  // only root can give a file away
  if (other_user) {
    ASSERT_EQ(0, chown(dir.at("e.tex-AutoSave").c_str(), 65534, 65534));
  }
  Answers() = {1, 1, 1};
  for (const char *name : {"c.tex", "d.tex", "e.tex"}) {
    if (!other_user && std::string(name) == "e.tex") continue;
    _BUFFER *loaded = Load_File(dir.at(name).c_str());
    ASSERT_NE(nullptr, loaded) << name;
    EXPECT_EQ((std::vector<std::string>{"mine"}), Lines(loaded)) << name;
    EXPECT_EQ(0u, loaded->flags & BF_MODIFIED) << name;
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(Posted("WARNING: Recovery copy is a link, ignored: " + dir.at("c.tex-AutoSave")));
  EXPECT_TRUE(Posted("WARNING: Recovery copy is not a plain file, ignored: " + dir.at("d.tex-AutoSave")));
  if (other_user) {
    EXPECT_TRUE(Posted("WARNING: Recovery copy of another user, ignored: " + dir.at("e.tex-AutoSave")));
  }
}

// Every file a buffer reads is refused by its size before it is read: a
// sparse file of gigabytes costs nothing, and the buffer cannot be saved
// over it.
TEST_F(Files, FilesPastTheSizeLimitAreRefusedUnread) {
  int fd = open(dir.at("huge.tex").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, (off_t)2 << 30));
  close(fd);
  _BUFFER *b = Load_File(dir.at("huge.tex").c_str());
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(0, b->lines);
  EXPECT_EQ(BF_READONLY, b->flags & BF_READONLY);
  EXPECT_TRUE(Posted("ERROR: File too large to edit (the limit is 64 MiB): " + dir.at("huge.tex")));
  _BUFFER *c = Load("c.tex", "one\n");
  int32_t line, col;
  EXPECT_EQ(undefinedfilename, InsertFile(c, 0, 0, dir.at("huge.tex").c_str(), &line, &col));
  EXPECT_EQ("one\n", Text(c).substr(0, 16));  // a short text: a failure prints no gigabyte
  // A file that grows past the limit on disk is not reloaded.
  fd = open(dir.at("c.tex").c_str(), O_WRONLY);
  ASSERT_EQ(0, ftruncate(fd, BUF_MAXFILE + 1));
  close(fd);
  EXPECT_EQ(0, ReloadAll());
  EXPECT_EQ("one\n", Text(c).substr(0, 16));
}

// Reloading from the first difference, without dropping what the file
// gained, as one step of undo.
TEST_F(Files, Reload) {
  _BUFFER *b = Load("r.tex", "one\rtwo\rthree\r");
  WriteFile(dir.at("r.tex"), "one\rTWO\rthree\r");
  EXPECT_EQ(1, Reload_Buffer(b));
  EXPECT_EQ((std::vector<std::string>{"one", "TWO", "three"}), Lines(b));
  EXPECT_EQ(0u, b->flags & BF_MODIFIED);
  EXPECT_EQ(0, Resave(b));
  EXPECT_EQ("one\rTWO\rthree\r", ReadFile(dir.at("r.tex")));
  // Unchanged: nothing to do.
  EXPECT_EQ(0, Reload_Buffer(b));
  // The file grew at its end: the new text comes in.
  WriteFile(dir.at("r.tex"), "one\rTWO\rthree\rfour\r");
  EXPECT_EQ(1, Reload_Buffer(b));
  EXPECT_EQ((std::vector<std::string>{"one", "TWO", "three", "four"}), Lines(b));
  // It shrank, and lost its last line end.
  WriteFile(dir.at("r.tex"), "one\rTW");
  EXPECT_EQ(1, Reload_Buffer(b));
  EXPECT_EQ((std::vector<std::string>{"one", "TW"}), Lines(b));
  EXPECT_EQ(1, b->no_final_eol);
  // The whole reload is one undo step.
  int32_t l, c;
  ASSERT_EQ(1, buf_Undo(b, &l, &c));
  EXPECT_EQ((std::vector<std::string>{"one", "TWO", "three", "four"}), Lines(b));
  unlink(dir.at("r.tex").c_str());
  b->flags &= ~(uint32_t)BF_MODIFIED;
  EXPECT_EQ(undefinedfilename, Reload_Buffer(b));
}

// A reloaded text is taken in the encoding its file has now.
TEST_F(Files, AReloadTakesTheFilesEncoding) {
  _BUFFER *b = Load("enc.tex", "K\xC3\xB6ln\n");
  EXPECT_EQ((uint32_t)BF_UTF8, b->flags & BF_UTF8);
  WriteFile(dir.at("enc.tex"), "K\xC3\xB6ln\nK\xF6ln\n");
  EXPECT_EQ(1, Reload_Buffer(b));
  EXPECT_EQ(0u, b->flags & BF_UTF8);
  WriteFile(dir.at("enc.tex"), "K\xC3\xB6ln\n");
  EXPECT_EQ(1, Reload_Buffer(b));
  EXPECT_EQ((uint32_t)BF_UTF8, b->flags & BF_UTF8);
}

TEST_F(Files, ReloadOfAPartIsReadOnly) {
  Buffer_Defaults[3] = BF_UNDO;
  _BUFFER *b = Load("grow.tex", "short\n");
  WriteFile(dir.at("grow.tex"), "short\n" + std::string(33000, 'w') + "\n");
  EXPECT_EQ(1, Reload_Buffer(b));
  EXPECT_EQ(BF_READONLY, b->flags & BF_READONLY);
  EXPECT_TRUE(Posted("WARNING: File not loaded whole, read-only: " + dir.at("grow.tex")));
}

TEST_F(Files, ReloadAfterLoadWithoutLastLineEnd) {
  _BUFFER *b = Load("n.tex", "alpha\nbeta");
  WriteFile(dir.at("n.tex"), "alpha\nbeta\ngamma\n");
  EXPECT_EQ(1, Reload_Buffer(b));
  EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "gamma"}), Lines(b));
  EXPECT_EQ(0, b->no_final_eol);
  EXPECT_EQ(0, Resave(b));
  EXPECT_EQ("alpha\nbeta\ngamma\n", ReadFile(dir.at("n.tex")));
}

// Unsaved edits are not reloaded over without asking; declined once, the
// same change on disk is not asked about again.
TEST_F(Files, ReloadAsksBeforeDroppingEdits) {
  _BUFFER *b = Load("u.tex", "base\n");
  _VIEW *v = AttachView(b, 0, 0);
  Type(b, 0, 4, " edit");
  Group_Undo(b);
  v->cursor = {0, 9};
  WriteFile(dir.at("u.tex"), "disk\n");
  struct timespec later[2] = {{0, UTIME_OMIT}, {b->filetime + 5, 0}};
  utimensat(AT_FDCWD, dir.at("u.tex").c_str(), later, 0);
  Answers() = {0};
  EXPECT_EQ(0, ReloadAll());
  EXPECT_EQ((std::vector<std::string>{"base edit"}), Lines(b));
  EXPECT_EQ(1u, Boxes().size());
  EXPECT_EQ(0u, Boxes()[0].rfind("Reload changed file|", 0));
  EXPECT_EQ(0, ReloadAll());
  EXPECT_EQ(1u, Boxes().size());
  // Asked again after another change, and answered Yes: the edits can be
  // had back with undo.
  struct timespec again[2] = {{0, UTIME_OMIT}, {b->filetime + 9, 0}};
  utimensat(AT_FDCWD, dir.at("u.tex").c_str(), again, 0);
  Answers() = {1};
  EXPECT_EQ(1, ReloadAll());
  EXPECT_EQ((std::vector<std::string>{"disk"}), Lines(b));
  EXPECT_EQ(0, v->cursor.col);
  EXPECT_EQ(BF_MODIFIED, b->flags & BF_MODIFIED);
  int32_t l, c;
  ASSERT_EQ(1, buf_Undo(b, &l, &c));
  EXPECT_EQ((std::vector<std::string>{"base edit"}), Lines(b));
  // A file that vanished is reported.
  unlink(dir.at("u.tex").c_str());
  EXPECT_EQ(0, ReloadAll());
  EXPECT_TRUE(Posted("ERROR: Can't access the file: " + dir.at("u.tex")));
}

// A file another program wrote since it was loaded or saved is not
// replaced without asking; No keeps that program's text and the editor's,
// and the timer's saves do not ask again about the same file.
TEST_F(Files, SavingOverAFileChangedOnDiskAsks) {
  auto later = [&](const std::string &name, _BUFFER *b, int by) {
    struct timespec t[2] = {{0, UTIME_OMIT}, {b->filetime + by, 0}};
    utimensat(AT_FDCWD, dir.at(name).c_str(), t, 0);
  };
  _BUFFER *b = Load("c.tex", "base\n");
  Type(b, 0, 4, " edit");
  WriteFile(dir.at("c.tex"), "other\n");
  later("c.tex", b, 5);
  Answers() = {0};
  EXPECT_EQ(invalidaccess, Save_File(b, 1, 0));
  EXPECT_EQ("other\n", ReadFile(dir.at("c.tex")));
  EXPECT_EQ(BF_MODIFIED, b->flags & BF_MODIFIED);
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_EQ(0u, Boxes()[0].rfind("Save changed file|The file `" + dir.at("c.tex") + "'", 0));
  EXPECT_EQ(0, SaveAll(1, 0));
  EXPECT_EQ(1u, Boxes().size());
  // Asked by name again, Yes replaces the file; the next save asks nothing.
  Answers() = {1};
  EXPECT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ("base edit\n", ReadFile(dir.at("c.tex")));
  EXPECT_EQ(2u, Boxes().size());
  Type(b, 0, 0, ">");
  EXPECT_EQ(1, SaveAll(1, 0));
  EXPECT_EQ(">base edit\n", ReadFile(dir.at("c.tex")));
  EXPECT_EQ(2u, Boxes().size());

  // Saves that ask nothing: the user kept the editor's text over the
  // change, the file went away, Save As to a name the chooser asked about.
  Type(b, 0, 0, "1");
  WriteFile(dir.at("c.tex"), "third\n");
  later("c.tex", b, 9);
  Answers() = {0};
  EXPECT_EQ(0, ReloadAll());
  EXPECT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ("1>base edit\n", ReadFile(dir.at("c.tex")));
  Type(b, 0, 0, "2");
  unlink(dir.at("c.tex").c_str());
  EXPECT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ("21>base edit\n", ReadFile(dir.at("c.tex")));
  WriteFile(dir.at("d.tex"), "old d\n");
  ASSERT_EQ(0, Rename_Buffer(b, dir.at("d.tex").c_str()));
  b->flags |= BF_MODIFIED;
  EXPECT_EQ(0, Save_File(b, 1, 0));
  EXPECT_EQ("21>base edit\n", ReadFile(dir.at("d.tex")));
  EXPECT_EQ(3u, Boxes().size());

  // A new file that another program made meanwhile.
  _BUFFER *n = Load_File(dir.at("new.tex").c_str());
  Type(n, 0, 0, "mine");
  WriteFile(dir.at("new.tex"), "theirs\n");
  Answers() = {0};
  EXPECT_EQ(invalidaccess, Save_File(n, 1, 0));
  EXPECT_EQ("theirs\n", ReadFile(dir.at("new.tex")));
  EXPECT_EQ(4u, Boxes().size());
}

// A file is known by its device and inode: another file put in its place,
// or a link to one, with its time and size is asked about, the question
// saying which and where the link leads; No leaves that file alone, Yes
// writes it (a link the user made is the user's to follow).
TEST_F(Files, AnotherFileUnderTheNameWithItsTimeIsAskedAbout) {
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "another file");
    std::string name = link ? "f.tex" : "e.tex", path = dir.at(name), other = path + "-other";
    _BUFFER *b = Load(name, "mine\n");
    Type(b, 0, 0, "x");
    WriteFile(other, "them\n");
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    struct timespec t[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(0, utimensat(AT_FDCWD, other.c_str(), t, 0));
    if (link) {
      ASSERT_EQ(0, unlink(path.c_str()));
      ASSERT_EQ(0, symlink(other.c_str(), path.c_str()));
    } else {
      ASSERT_EQ(0, rename(other.c_str(), path.c_str()));
    }
    Boxes().clear();
    EXPECT_EQ(invalidaccess, Save_File(b, 1, 0));
    EXPECT_EQ("them\n", ReadFile(path));
    ASSERT_EQ(1u, Boxes().size());
    std::string said = link ? "The name `" + path + "' is now a link to\n`" + other + "',"
                            : "The file `" + path + "' is no longer the file that was loaded or saved";
    EXPECT_EQ(0u, Boxes()[0].rfind("Save changed file|" + said, 0)) << Boxes()[0];
    Answers() = {1};
    EXPECT_EQ(0, Save_File(b, 1, 0));
    EXPECT_EQ("xmine\n", ReadFile(path));
  }
}

std::vector<_BUFFER *> invalidated;
void note_invalidate(_BUFFER *b) { invalidated.push_back(b); }

TEST_F(Files, ReloadAllTellsTheUpdateCycle) {
  EditShell_Struct shell = {};
  shell.InvalidateBuffer = note_invalidate;
  Edit_SetShell(&shell);
  invalidated.clear();
  _BUFFER *a = Load("x.tex", "x\n");
  _BUFFER *b = Load("y.tex", "y\n");
  Load_File("*scratch*");
  WriteFile(dir.at("y.tex"), "y\nmore\n");
  EXPECT_EQ(1, ReloadAll());
  EXPECT_EQ(std::vector<_BUFFER *>{b}, invalidated);
  EXPECT_EQ(0, ReloadAll());
  EXPECT_EQ((std::vector<std::string>{"x"}), Lines(a));
  // Synchronising takes over the file's identity without reading it.
  WriteFile(dir.at("x.tex"), "changed\n");
  EXPECT_EQ(1, Sync_FileTimeSize(a));
  EXPECT_EQ(0, ReloadAll());
  EXPECT_EQ(0, Sync_FileTimeSize(Load_File(dir.at("none.tex").c_str())));
}

int titles;
void count_titles() { titles++; }

TEST_F(Files, Rename) {
  EditShell_Struct shell = {};
  shell.MakeWindowTitles = count_titles;
  Edit_SetShell(&shell);
  titles = 0;
  _BUFFER *a = Load("a.tex", "a\n");
  _BUFFER *b = Load("b.tex", "b\n");
  EXPECT_EQ(ioerror, Rename_Buffer(a, dir.at("a.tex").c_str()));
  EXPECT_EQ(ioerror, Rename_Buffer(b, dir.at("A.TEX").c_str()));
  EXPECT_EQ(a, BufList);
  EXPECT_EQ(0, titles);
  EXPECT_EQ(0, Rename_Buffer(a, dir.at("c.tex").c_str()));
  EXPECT_STREQ(dir.at("c.tex").c_str(), a->name);
  EXPECT_EQ(1, titles);
  EXPECT_EQ(nullptr, Find_Buffer(dir.at("a.tex").c_str()));
}

TEST_F(Files, InsertAFile) {
  WriteFile(dir.at("part.tex"), "x\ty\nz");
  _BUFFER *b = Make({"ab"});
  int32_t l, c;
  ASSERT_EQ(0, InsertFile(b, 0, 1, dir.at("part.tex").c_str(), &l, &c));
  EXPECT_EQ((std::vector<std::string>{"ax      y", "zb"}), Lines(b));
  EXPECT_EQ(1, l);
  EXPECT_EQ(1, c);
  EXPECT_EQ(undefinedfilename, InsertFile(b, 0, 0, dir.at("none").c_str(), &l, &c));
}

}  // namespace
