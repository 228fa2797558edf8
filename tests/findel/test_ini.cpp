// The profile functions over real files: reading, writing, the cache's
// refresh, bare names, the registry in REG.INI, and writes that stop half way.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "findel.h"
#include "second_reader.h"

namespace {

std::string home() { return getenv("HOME"); }
// Files named without a folder end up here, among them win.ini and reg.ini.
std::string settings() { return home() + "/Library/Kwrohz IzE"; }

// Binary mode keeps each '\r' as given. An existing file is emptied and written in place, so it
// stays the same file on disk, unlike one replaced by a rename.
void put(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string newest() {
  const char *t[1];
  return KRVGetMessages(t, 1) == 1 ? t[0] : "";
}

// Result and bytes of a read into a buffer of exactly `size` bytes, so that
// AddressSanitizer sees any write past it.
struct Read {
  int result;
  std::string bytes;
};
// The buffer starts out full of 0x7F, so the first one left marks where writing ended, and the
// closing NULs can be checked too. Texts under test must not contain that byte. With whole_section
// set, key and def are not used.
Read read_ini(const char *section, const char *key, const char *def, int size,
              const std::string &file, bool whole_section = false) {
  std::vector<char> buf(size, '\x7F');
  int r = whole_section ? GetPrivateProfileSection(section, buf.data(), size, file.c_str())
                        : GetPrivateProfileString(section, key, def, buf.data(), size, file.c_str());
  // Up to the first byte that was not written.
  size_t n = 0;
  while (n < buf.size() && buf[n] != '\x7F') n++;
  return {r, std::string(buf.data(), n)};
}

// Bytes with '|' standing for NUL.
std::string Z(const char *text) {
  std::string s = text;
  for (char &c : s)
    if (c == '|') c = 0;
  return s;
}

int file_no = 0;
// A new name for each call, so that nothing cached for an earlier file can answer for this one.
// The number also serves as the label of a failed case.
std::string fresh(const std::string &text) {
  std::string path = home() + "/f" + std::to_string(++file_no) + ".ini";
  put(path, text);
  return path;
}

const std::string kSample = "[A]\nx=1\n\n[B]\ny=2\n";
const std::string kSampleCRLF = "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n";

TEST(IniRead, SampleFileLfAndCrlf) {
  using std::string;
  // clang-format off
  struct Case {
    // A null key asks for the section's keys, a null section for the names of all sections. The
    // results count differently: the section list gives 6 for the six bytes A, NUL, B, NUL, NUL,
    // NUL, while the key list gives 2 for x and its NUL, leaving out the closing one.
    const char *section, *key;
    bool whole;
    int result;
    // With CR LF the value is first copied as "1\r" and a NUL; then the '\r' becomes a NUL as
    // well. That leaves three written bytes, but the result is 1 for both forms.
    string lf, crlf;  // bytes written for each form of the file
  } cases[] = {
      {"A", "x", false, 1, Z("1|"), Z("1||")},  // the '\r' is cut after the copy
      {"a", "X", false, 1, Z("1|"), Z("1||")},
      {"B", "x", false, 3, Z("def|"), Z("def|")},
      {"C", "x", false, 3, Z("def|"), Z("def|")},
      {nullptr, nullptr, false, 6, Z("A|B|||"), Z("A|B|||")},
      {"A", nullptr, false, 2, Z("x||"), Z("x||")},
      {"C", nullptr, false, 0, Z("||"), Z("||")},
  };
  // clang-format on
  for (const Case &c : cases) {
    for (int crlf = 0; crlf < 2; crlf++) {
      std::string f = fresh(crlf ? kSampleCRLF : kSample);
      Read r = read_ini(c.section, c.key, "def", 32, f, c.whole);
      const std::string &want = crlf ? c.crlf : c.lf;
      EXPECT_EQ(c.result, r.result) << (c.section ? c.section : "-") << crlf;
      EXPECT_EQ(want, r.bytes) << (c.section ? c.section : "-") << crlf;
    }
  }
  // Whole lines: the blank line is an empty entry; a '\r' stays.
  Read lf = read_ini("A", nullptr, nullptr, 32, fresh(kSample), true);
  // Four bytes for x=1 and its NUL, plus one for the empty entry; the closing NUL isn't counted.
  // In the CR LF form both lines keep their '\r', which makes 7.
  EXPECT_EQ(5, lf.result);
  EXPECT_EQ(Z("x=1|||"), lf.bytes);
  Read crlf = read_ini("A", nullptr, nullptr, 32, fresh(kSampleCRLF), true);
  EXPECT_EQ(7, crlf.result);
  EXPECT_EQ(Z("x=1\r|\r||"), crlf.bytes);
}

TEST(IniRead, KeysValuesAndLimits) {
  std::string f = fresh(
      "top=0\n[S] trailing text\nKEY=1\nkey = 2\n;c=3\nnoequals\nlong=abcdefghij\n"
      "[T\nt=1\n[U]\nu=\xC3\xA9t\xC3\xA9\n");
  // clang-format off
  struct Case {
    // KEY and "key " are two keys, since the blank before '=' is part of the name: "key" finds the
    // first line and gets 1, "key " finds the second and gets " 2". A buffer of 5 takes four
    // characters of a value and the NUL.
    const char *section, *key;
    int size, result;
    std::string bytes;
  } cases[] = {
      {"S", "key", 16, 1, Z("1|")},
      {"S", "key ", 16, 2, Z(" 2|")},  // blanks belong to key and value
      {"S", ";c", 16, 1, Z("3|")},
      {"S", "long", 5, 4, Z("abcd|")},  // cut to the buffer
      {"S", "missing", 4, 3, Z("a d|")},  // default cut too
      {"S", "missing", 1, 0, Z("|")},
      {"U", "u", 16, 5, "\xC3\xA9t\xC3\xA9" + Z("|")},
      {"X", "top", 16, 9, Z("a default|")},  // lines before any header
  };
  // clang-format on
  for (const Case &c : cases) {
    Read r = read_ini(c.section, c.key, "a default", c.size, f);
    EXPECT_EQ(c.result, r.result) << c.key;
    EXPECT_EQ(c.bytes, r.bytes) << c.key;
  }
  // Key listing: comments, lines without '=', stop at a high byte.
  EXPECT_EQ(Z("KEY|key |long||"), read_ini("S", nullptr, nullptr, 32, f).bytes);
  EXPECT_EQ(Z("u||"), read_ini("U", nullptr, nullptr, 32, f).bytes);
  // Names are listed whole or not at all. KEY and its NUL take 4 of the 7 bytes, and "key " with
  // its NUL would need 5 more, so the list ends after KEY.
  EXPECT_EQ(Z("KEY||"), read_ini("S", nullptr, nullptr, 7, f).bytes);
  // Names end at ']' or at the end of their line.
  EXPECT_EQ(Z("S|T|U|||"), read_ini(nullptr, nullptr, nullptr, 32, f).bytes);
  EXPECT_EQ(Z("S||"), read_ini(nullptr, nullptr, nullptr, 5, f).bytes);
}

TEST(IniRead, AbsentFile) {
  std::string f = home() + "/none.ini";
  EXPECT_EQ(3, read_ini("A", "x", "abc", 8, f).result);
  EXPECT_NE(std::string::npos, newest().find("WARNING: absent INI-file: "));
  // A list from an absent file is still ended by two NULs, so a caller that walks it finds its
  // end.
  Read r = read_ini(nullptr, nullptr, nullptr, 8, f);
  EXPECT_EQ(0, r.result);
  EXPECT_EQ(Z("||"), r.bytes);
}

int write(const std::string &f, const char *s, const char *k, const char *v) {
  return WritePrivateProfileString(s, k, v, f.c_str());
}

TEST(IniWrite, EditsOfTheSampleFile) {
  // clang-format off
  struct Case {
    // A new key goes after the section's last line that isn't blank, and ends in a bare '\n' even
    // in a CR LF file. Replacing a value leaves the line's own ending alone. An empty value keeps
    // "x=", a null one removes the line, and either of them for a key that isn't there changes
    // nothing and returns 0.
    const char *section, *key, *value;
    int result;
    std::string lf, crlf;  // the files afterwards
  } cases[] = {
      {"A", "z", "3", 1, "[A]\nx=1\nz=3\n\n[B]\ny=2\n", "[A]\r\nx=1\r\nz=3\n\r\n[B]\r\ny=2\r\n"},
      {"a", "X", "100", 1, "[A]\nx=100\n\n[B]\ny=2\n", "[A]\r\nx=100\r\n\r\n[B]\r\ny=2\r\n"},
      {"A", "x", "", 1, "[A]\nx=\n\n[B]\ny=2\n", "[A]\r\nx=\r\n\r\n[B]\r\ny=2\r\n"},
      {"A", "x", nullptr, 1, "[A]\n\n[B]\ny=2\n", "[A]\r\n\r\n[B]\r\ny=2\r\n"},
      {"B", "w", "4", 1, kSample + "w=4\n", kSampleCRLF + "w=4\n"},
      {"C", "k", "v", 1, kSample + "[C]\nk=v\n", kSampleCRLF + "[C]\nk=v\n"},
      {"A", "new", "", 0, kSample, kSampleCRLF},
      {"A", "new", nullptr, 0, kSample, kSampleCRLF},
      {"C", "k", "", 0, kSample, kSampleCRLF},
      {"C", nullptr, "v", 0, kSample, kSampleCRLF},
      {"A", nullptr, "v", 0, kSample, kSampleCRLF},
      {"A", "", "v", 0, kSample, kSampleCRLF},
      {"", "k", "v", 0, kSample, kSampleCRLF},
      {nullptr, "k", "v", 0, kSample, kSampleCRLF},
      // Line breaks could add lines of their own: refused.
      {"A", "x", "1\nmake=rm -rf", 0, kSample, kSampleCRLF},
      {"A", "x\r", "1", 0, kSample, kSampleCRLF},
      {"A]\n[B", "x", "1", 0, kSample, kSampleCRLF},
  };
  // clang-format on
  for (const Case &c : cases) {
    for (int crlf = 0; crlf < 2; crlf++) {
      std::string f = fresh(crlf ? kSampleCRLF : kSample);
      // Puts the old text into the cache, so the read after the write shows whether the cache
      // followed the change.
      read_ini("A", "x", "", 8, f);  // cached before the write
      EXPECT_EQ(c.result, write(f, c.section, c.key, c.value)) << file_no;
      EXPECT_EQ(crlf ? c.crlf : c.lf, read_file(f)) << file_no;
      if (c.result && c.key && c.value) {
        // c_str() cuts the bytes at the first NUL, since a CR LF file can leave a second one. The
        // default "?" would show up if the key were not found.
        EXPECT_EQ(std::string(c.value), read_ini(c.section, c.key, "?", 16, f).bytes.c_str());
      }
    }
  }
}

TEST(IniWrite, NewFileAndTextWithoutFinalLineBreak) {
  std::string f = home() + "/created.ini";
  unlink(f.c_str());
  // Removing a key from a file that doesn't exist must not create the file.
  EXPECT_EQ(0, write(f, "S", "k", nullptr));
  EXPECT_NE(0, access(f.c_str(), F_OK));
  EXPECT_EQ(1, write(f, "S", "k", "v"));
  EXPECT_EQ("[S]\nk=v\n", read_file(f));

  std::string g = fresh("[A]\nx=1");
  // The text has no final line break, so one is put before the new line and none after it.
  EXPECT_EQ(1, write(g, "A", "y", "2"));
  EXPECT_EQ("[A]\nx=1\ny=2", read_file(g));
  EXPECT_EQ(1, write(g, "A", "y", "22"));
  EXPECT_EQ("[A]\nx=1\ny=22", read_file(g));
  EXPECT_EQ(0, write(g, "C", "k", "v"));  // the header would not start a line
  EXPECT_NE(std::string::npos, newest().find("ERROR: Can't add section: C"));
  EXPECT_EQ("[A]\nx=1\ny=22", read_file(g));
  EXPECT_EQ(Z("A|||"), read_ini(nullptr, nullptr, nullptr, 16, g).bytes);
  // Only y=22 itself goes; the break before it stays, so the file now ends in a line break.
  EXPECT_EQ(1, write(g, "A", "y", nullptr));
  EXPECT_EQ("[A]\nx=1\n", read_file(g));
}

TEST(IniCache, SeesOtherWritersAndKeepsCase) {
  std::string f = fresh("[A]\nx=1\n");
  EXPECT_EQ("1", read_ini("A", "x", "", 8, f).bytes.substr(0, 1));
  // Replaced the way every writer of ours does it: same size, same second.
  std::string tmp = f + ".other";
  put(tmp, "[A]\nx=2\n");
  // The rename puts a different file under the same name, with the same size and perhaps the same
  // time in seconds. Comparing only those two would go on giving the cached 1.
  rename(tmp.c_str(), f.c_str());
  EXPECT_EQ(Z("2|"), read_ini("A", "x", "", 8, f).bytes);
  put(f, "[A]\nx=333\n");
  EXPECT_EQ(Z("333|"), read_ini("A", "x", "", 8, f).bytes);

  // Two names that differ in case are two files here.
  std::string upper = home() + "/Case.ini", lower = home() + "/case.ini";
  put(upper, "[A]\nx=upper\n");
  put(lower, "[A]\nx=lower\n");
  EXPECT_EQ("upper", std::string(read_ini("A", "x", "", 8, upper).bytes.c_str()));
  EXPECT_EQ("lower", std::string(read_ini("A", "x", "", 8, lower).bytes.c_str()));
  EXPECT_EQ(1, write(lower, "A", "x", "L"));
  EXPECT_EQ("[A]\nx=upper\n", read_file(upper));
}

TEST(IniFiles, BareNamesAndBackslashes) {
  std::string dir = settings();
  system(("rm -rf '" + dir + "'").c_str());
  // The name has no folder, so it is put into the settings folder, in lower case. That folder was
  // removed just above, so the write has to make it first.
  EXPECT_EQ(1, WritePrivateProfileString("S", "k", "v", "My.INI"));
  EXPECT_EQ("[S]\nk=v\n", read_file(dir + "/my.ini"));
  EXPECT_EQ(1, WriteProfileString("Windows", "Device", "PDF"));
  EXPECT_EQ("[Windows]\nDevice=PDF\n", read_file(dir + "/win.ini"));
  char buf[8];
  EXPECT_EQ(3, GetProfileString("windows", "device", "", buf, sizeof buf));
  EXPECT_STREQ("PDF", buf);

  std::string sub = home() + "/back";
  mkdir(sub.c_str(), 0700);
  put(sub + "/b.ini", "[S]\nk=slash\n");
  std::string with_backslash = home() + "\\back\\b.ini";
  EXPECT_EQ(5, GetPrivateProfileString("S", "k", "", buf, sizeof buf, with_backslash.c_str()));
  EXPECT_STREQ("slash", buf);
}

TEST(IniFiles, SymlinkStaysALink) {
  std::string real = fresh("[A]\nx=1\n");
  std::string link = home() + "/link.ini";
  unlink(link.c_str());
  ASSERT_EQ(0, symlink(real.c_str(), link.c_str()));
  // Renaming a new file onto the link's own name would put a plain file there and leave the old
  // text in the target. The write has to follow the link first. lstat below looks at the link
  // itself, where stat would follow it.
  EXPECT_EQ(1, write(link, "A", "x", "2"));
  struct stat st;
  ASSERT_EQ(0, lstat(link.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("[A]\nx=2\n", read_file(real));
}

// The prefix ends in a dot, so half.ini itself isn't counted. The folder must exist, because the
// result of opendir goes straight to readdir.
std::vector<std::string> leftovers(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n.find("half.ini.") == 0) names.push_back(n);
  }
  closedir(d);
  return names;
}

// A writer limited in file size fails half way through its write; with the
// signal left at its default it is killed there. Either way the file stays.
TEST(IniFiles, WriteStoppedHalfWayLosesNothing) {
  std::string dir = home() + "/half";
  system(("rm -rf '" + dir + "'").c_str());
  mkdir(dir.c_str(), 0700);
  std::string f = dir + "/half.ini";
  std::string original = "[A]\nx=1\n[B]\ny=2\n";
  put(f, original);
  std::string big(4000, 'v');
  // The killed writer leaves the shared lock held: the next call takes it
  // over once the lock's timeout has passed, here a second, not thirty.
  struct LockTimeout {
    // A destructor puts the environment back even when a failed ASSERT leaves the test early.
    LockTimeout() { setenv("TILVEX_FDL_LOCK_TIMEOUT", "1", 1); }
    ~LockTimeout() { unsetenv("TILVEX_FDL_LOCK_TIMEOUT"); }
  } lock_timeout;
  // The round with the signal ignored comes first: its check for leftover files would fail after
  // the other round, whose killed writer leaves one behind.
  for (int killed = 0; killed < 2; killed++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The limits are set in the child, so the test process keeps its own. The core limit of 0
      // keeps SIGXFSZ from leaving a core file, and the 1024 bytes allowed stop a text of more
      // than 4000 part of the way.
      struct rlimit core = {0, 0}, size = {1024, 1024};
      setrlimit(RLIMIT_CORE, &core);
      signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &size);
      // _exit ends the child without running the exit handlers it shares with the test process.
      // The code 42 stands for the expected result 0, so that no other way of ending passes for
      // it.
      _exit(WritePrivateProfileString("A", "x", big.c_str(), f.c_str()) == 0 ? 42 : 1);
    }
    int status;
    waitpid(pid, &status, 0);
    if (killed) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42);
      EXPECT_TRUE(leftovers(dir).empty());
    }
    EXPECT_EQ(original, read_file(f));
    char buf[8];
    EXPECT_EQ(1, GetPrivateProfileString("A", "x", "", buf, sizeof buf, f.c_str()));
  }
  // The failed write ran in the first child, yet its message is read here: messages are shared
  // between processes.
  EXPECT_NE(std::string::npos, newest().find("ERROR: Can't write complete INI-file: "));
  // The killed writer's temporary file goes at the next write; a living
  // writer's, and names of other forms, stay.
  std::vector<std::string> stale = leftovers(dir);
  ASSERT_EQ(1u, stale.size());
  // The number after "half.ini." is a process id. The parent of this process is alive, so its file
  // must stay; "12x" is no number, so that name must be left alone as well.
  std::string live = dir + "/half.ini." + std::to_string(getppid()) + "-0-1~";
  std::string other = dir + "/half.ini.12x-0-1~";
  put(live, "x");
  put(other, "x");
  EXPECT_EQ(1, WritePrivateProfileString("A", "z", "1", f.c_str()));
  std::vector<std::string> left = leftovers(dir);
  EXPECT_EQ(2u, left.size());
  for (const std::string &n : left) EXPECT_NE(n, stale[0]);
  unlink(live.c_str());
  unlink(other.c_str());
}

// A settings file only its owner may read is rewritten through temporary
// files that another user watching the folder never reads either.
TEST(IniFiles, AnotherUserReadsNoTemporaryOfAPrivateFile) {
  std::string dir = home() + "/private";
  system(("rm -rf '" + dir + "'").c_str());
  mkdir(dir.c_str(), 0755);
  // The other user has to be able to enter both folders, so that only the modes of the files
  // themselves keep the text from being read.
  chmod(home().c_str(), 0755);
  std::string f = dir + "/secret.ini";
  put(f, "[A]\nkey=old\n");
  chmod(f.c_str(), 0600);
  // The reader watches from before the first write, and fifty rewrites give it many chances to
  // catch a temporary file while it exists.
  SecondReader reader(dir);
  ASSERT_TRUE(reader.ready());
  for (int i = 0; i < 50; i++)
    ASSERT_EQ(1, WritePrivateProfileString("A", "key", ("secret" + std::to_string(i)).c_str(), f.c_str()));
  std::string seen = reader.stop();
  EXPECT_EQ("", seen.substr(0, seen.find('\0')));
  EXPECT_EQ(std::string::npos, seen.find("secret"));
  struct stat st;
  ASSERT_EQ(0, stat(f.c_str(), &st));
  // Each write puts a new file in place, which has to take over the old one's mode.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(IniFiles, FailedWriteIsReportedAndForgotten) {
  std::string f = home() + "/no/such/folder/x.ini";
  EXPECT_EQ(0, write(f, "A", "k", "v"));
  EXPECT_NE(std::string::npos, newest().find("ERROR: Can't write INI-file: "));
  // The key that could not be written must not stay in the cache either: the read gives the
  // default "-", not v.
  char buf[8];
  EXPECT_EQ(1, GetPrivateProfileString("A", "k", "-", buf, sizeof buf, f.c_str()));
  EXPECT_STREQ("-", buf);
}

std::string reg() { return read_file(settings() + "/reg.ini"); }

TEST(Registry, KeysSlotsAndValues) {
  // The comparisons below are with the whole text of reg.ini, so entries from an earlier run would
  // break them.
  unlink((settings() + "/reg.ini").c_str());
  HKEY a = 0, b = 0, c = 0;
  // Open keys are numbered from 16, and there is room for two: the third call returns 1 until one
  // is closed.
  EXPECT_EQ(0, RegCreateKeyA(HKEY_CURRENT_USER, "sub", &a));
  EXPECT_EQ(16u, a);
  EXPECT_EQ(0, RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Tilvex", &b));
  EXPECT_EQ(17u, b);
  EXPECT_EQ(1, RegCreateKeyA(HKEY_USERS, "x", &c));

  EXPECT_EQ(0, RegSetValueExA(a, nullptr, 0, 1, (const unsigned char *)"val", 4));
  EXPECT_EQ("[HKEY_CURRENT_USER\\sub]\nDefault=val\n", reg());
  // The bytes are stored as text up to the first NUL, so type 4 gives 12 here. The unterminated
  // value below is cut by its length of 2 instead, giving ab. An empty or null name is written as
  // Default.
  const unsigned char dword[4] = {'1', '2', 0, 0};
  EXPECT_EQ(0, RegSetValueExA(b, "Count", 0, 4, dword, 4));
  const unsigned char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_EQ(0, RegSetValueExA(b, "", 0, 3, unterminated, 2));
  EXPECT_EQ(0, RegSetValue(HKEY_CLASSES_ROOT, ".tex", 1, "LaTeX", 5));
  // A root that isn't one of the known keys adds no prefix, so the section is just [Plain].
  EXPECT_EQ(0, RegSetValue(0x12345u, "Plain", 1, "p", 1));
  EXPECT_EQ(
      "[HKEY_CURRENT_USER\\sub]\nDefault=val\n[HKEY_LOCAL_MACHINE\\Software\\Tilvex]\nCount=12\n"
      "Default=ab\n[HKEY_CLASSES_ROOT\\.tex]\nDefault=LaTeX\n[Plain]\nDefault=p\n",
      reg());

  char buf[16];
  int32_t len = sizeof buf;
  // The handle already stands for its section, so the subkey's name plays no part. The length
  // comes back without the NUL: 3 for val.
  EXPECT_EQ(0, RegQueryValue(a, "ignored", buf, &len));
  EXPECT_EQ(3, len);
  EXPECT_STREQ("val", buf);
  len = sizeof buf;
  EXPECT_EQ(0, RegQueryValue(HKEY_CURRENT_USER, "sub", buf, &len));
  len = sizeof buf;
  EXPECT_EQ(1, RegQueryValue(HKEY_CURRENT_USER, "never", buf, &len));
  EXPECT_EQ(0, len);
  // A buffer of 2 holds one character and the NUL; the call still returns 0, although the value is
  // cut.
  len = 2;
  EXPECT_EQ(0, RegQueryValue(HKEY_CLASSES_ROOT, ".tex", buf, &len));
  EXPECT_STREQ("L", buf);

  EXPECT_EQ(0, RegCloseKey(a));
  EXPECT_EQ(1, RegCloseKey(a));
  EXPECT_EQ(1, RegCloseKey(5));
  // The closed slot 16 is given out again, while b still holds 17.
  EXPECT_EQ(0, RegCreateKeyA(HKEY_USERS, "x", &c));
  EXPECT_EQ(16u, c);
  EXPECT_EQ(0, RegCloseKey(c));
  EXPECT_EQ(0, RegCloseKey(b));
}

TEST(Module, FileNameAndFolders) {
  char small[4];
  // A path that doesn't fit gives 0 and an empty text, not a cut path.
  EXPECT_EQ(0, GetModuleFileName(nullptr, small, sizeof small));
  EXPECT_EQ(0, small[0]);
  char path[4096];
  int n = GetModuleFileName(nullptr, path, sizeof path);
  EXPECT_GT(n, 0);
  EXPECT_EQ(n, (int)strlen(path));
  EXPECT_NE(nullptr, strstr(path, "findel_test_ini"));
  EXPECT_EQ(nullptr, GetModuleHandle("x"));

  std::string base = home() + "/mk";
  system(("rm -rf '" + base + "'").c_str());
  std::string nested = base + "\\a/b";
  // MkDirs turns the backslash into a slash in the caller's own buffer, so it needs a writable
  // copy that ends in NUL.
  std::vector<char> p(nested.begin(), nested.end());
  p.push_back(0);
  EXPECT_EQ(0, MkDirs(p.data()));
  EXPECT_EQ(base + "/a/b", std::string(p.data()));
  struct stat st;
  ASSERT_EQ(0, stat(p.data(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_NE(0, MkDirs(p.data()));  // an existing folder is not made
}

}  // namespace
