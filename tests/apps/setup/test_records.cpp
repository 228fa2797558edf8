// Archive content records unpacked below a root, hostile names and outputs
// that would follow links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "kit.h"
#include "setup.h"

namespace {

struct Member {
  std::string name, data;
};

// Each member gets a time one second after the one before. The tail is added raw after the last
// record and compressed with it, which lets a test append a damaged or special header.
std::string pack(const std::vector<Member> &members, const std::string &tail = "") {
  std::string content;
  uint32_t time = 1600000000;
  for (const Member &m : members) content += kit::record(time++, m.name, m.data);
  return kit::lzma_alone(content + tail);
}

// Unpacks like the installer does, without mapping: 1 at a clean end, 0 on error.
int unpack(const std::string &archive, const std::string &root, std::vector<std::string> *names) {
  XFILE_Struct *x = xopen(archive.c_str(), 1);
  if (!x) return 0;
  Archive_Record_Struct r;
  int rc;
  // Read_Archive_Record gives 1 for a member and 0 at the end of the archive. Failures inside the
  // loop set rc to -1, so the final comparison with 0 accepts nothing but a clean end.
  while ((rc = Read_Archive_Record(x, &r)) == 1) {
    names->push_back(r.name);
    FILE *out = Setup_Open_Output(root.c_str(), r.name, 0);
    if (!out) {
      rc = -1;
      break;
    }
    // Copies exactly the member's size, which leaves the archive at the next header. The output is
    // closed before the result is looked at, so a failed copy does not leak it.
    int ok = Copy_gz(x, 0, 0, (long)r.size, out);
    fclose(out);
    if (!ok) {
      rc = -1;
      break;
    }
  }
  xclose(x);
  return rc == 0;
}

TEST(Records, UnpackByteForByte) {
  kit::TempDir dir;
  std::vector<Member> members = {
      {"texmf\\tex\\latex\\pkg\\pkg.sty", kit::sample_data(70000, 1)},
      {"texmf\\doc\\README", "read me\n"},
      {"texmf\\empty.txt", ""},
      {"Update\\pkg.ini", "[Update]\n"},
      {"bin\\tool-1.0_x+y=z!", kit::sample_data(200000, 2)},
  };
  kit::write_file(dir / "p.bkz", pack(members));
  std::vector<std::string> names;
  ASSERT_EQ(unpack(dir / "p.bkz", dir.path, &names), 1);
  ASSERT_EQ(names.size(), members.size());
  for (const Member &m : members) {
    std::string path = m.name;
    // Members are stored with backslashes but land on disk in real folders, so the name is
    // translated before reading back.
    for (char &c : path) c = c == '\\' ? '/' : c;
    EXPECT_TRUE(kit::read_file(dir / path) == m.data) << m.name;
  }
}

TEST(Records, FormatEndMarksEndTheArchive) {
  kit::TempDir dir;
  // A header is eight bytes, the last four being the size, then one byte with the length of the
  // name. A name length of 0 ends the archive, and the text behind it is not read as a member.
  std::string zero_name = std::string(8, '\0') + '\0' + "ignored";
  kit::write_file(dir / "p.bkz", pack({{"a\\b", "data"}}, zero_name));
  std::vector<std::string> names;
  EXPECT_EQ(unpack(dir / "p.bkz", dir.path, &names), 1);
  EXPECT_EQ(names.size(), 1u);
}

// A size no member can have is damage: the archive fails instead of ending.
TEST(Records, ImpossibleMemberSizeFails) {
  kit::TempDir dir;
  kit::LogCapture log;
  // The size field is 80 00 00 00, high byte first, which is 2147483648, one more than a signed
  // 32-bit number holds. The explicit 12 is needed because the literal contains zero bytes and
  // would otherwise end at the first.
  std::string huge_size = std::string("\0\0\0\0\x80\0\0\0\x03xyz", 12);
  kit::write_file(dir / "p.bkz", pack({{"a\\b", "data"}}, huge_size));
  std::vector<std::string> names;
  EXPECT_EQ(unpack(dir / "p.bkz", dir.path, &names), 0);
  EXPECT_NE(log.text().find("ERROR: Impossible size 2147483648 of an archive member."),
            std::string::npos);
}

// Another name of an outside file (a hard link) inside the root is replaced,
// never written through.
TEST(Records, HardLinkedDestinationsAreReplaced) {
  kit::TempDir dir;
  std::string root = dir / "root", outside = dir / "outside";
  mkdir(root.c_str(), 0777);
  mkdir(outside.c_str(), 0777);
  kit::write_file(outside + "/victim", "keep");
  // Both names in the root now share the victim's content, so any write through them would show up
  // in the outside file.
  ASSERT_EQ(link((outside + "/victim").c_str(), (root + "/a.txt").c_str()), 0);
  ASSERT_EQ(link((outside + "/victim").c_str(), (root + "/b.txt").c_str()), 0);

  // A plain open has to remove the old name and create a new file. Truncating the existing one
  // would empty the victim too.
  FILE *f = Setup_Open_Output(root.c_str(), "a.txt", 0);
  ASSERT_NE(f, nullptr);
  fputs("new", f);
  fclose(f);
  EXPECT_EQ(kit::read_file(root + "/a.txt"), "new");

  Setup_Output out;
  // This way of writing keeps the new content apart until the commit, so the old file stays
  // complete under its name in the meantime.
  ASSERT_EQ(Setup_Output_Open(&out, root.c_str(), "b.txt"), 1);
  fputs("other", out.file);
  EXPECT_EQ(kit::read_file(root + "/b.txt"), "keep") << "not before the commit";
  ASSERT_EQ(Setup_Output_Commit(&out), 1);
  EXPECT_EQ(kit::read_file(root + "/b.txt"), "other");
  // Checked after both ways of writing, so it covers a.txt as well as b.txt.
  EXPECT_EQ(kit::read_file(outside + "/victim"), "keep");

  ASSERT_EQ(Setup_Output_Open(&out, root.c_str(), "c\\d.txt"), 1);
  fputs("partial", out.file);
  Setup_Output_Abort(&out);
  // The folder c was made for the output and remains, but it must be empty. The -A option lists
  // dot names too, so a leftover working file with a hidden name would be seen.
  EXPECT_EQ(kit::run("ls -A '" + root + "/c'"), "") << "an abort leaves nothing";
}

TEST(Records, HostileAndMalformedArchivesAreRefused) {
  kit::TempDir dir;
  kit::BoxCapture boxes;
  // clang-format off
  struct Case {
    const char *what;
    // The message only has to occur somewhere in the log. The damaged streams are cut at different
    // depths: "data cut short" keeps 12 bytes, which are the 9-byte header, the name "a" and 2 of
    // the 3 data bytes.
    std::string stream, message;
  } cases[] = {
      {"parent folder", pack({{"..\\..\\etc\\passwd", "x"}}),
       "Invalid Destination File: `..\\..\\etc\\passwd'"},
      {"parent inside", pack({{"texmf\\..\\..\\x", "x"}}),
       "Invalid Destination File: `texmf\\..\\..\\x'"},
      {"absolute", pack({{"\\etc\\passwd", "x"}}), "Invalid Destination File: `\\etc\\passwd'"},
      {"drive", pack({{"C:\\x", "x"}}), "Invalid Destination File: `C:\\x'"},
      {"slash", pack({{"a/b", "x"}}), "Invalid Destination File: `a/b'"},
      {"empty component", pack({{"a\\\\b", "x"}}), "Invalid Destination File: `a\\\\b'"},
      {"trailing separator", pack({{"a\\", "x"}}), "Invalid Destination File: `a\\'"},
      {"dot folder", pack({{".\\a", "x"}}), "Invalid Destination File: `.\\a'"},
      {"control character", pack({{"a\nb", "x"}}), "Invalid Destination File: `a\nb'"},
      {"partial header", kit::lzma_alone(kit::record(1, "a", "x") + std::string(3, '\0')),
       "Prematurely End of Archive file."},
      {"partial name",
       kit::lzma_alone(kit::record(1, "a", "x") + std::string("\0\0\0\0\0\0\0\x01\x09xy", 11)),
       "Prematurely End of Archive file."},
      {"data cut short", kit::lzma_alone(kit::record(1, "a", "xyz").substr(0, 12)),
       "Decompression error: 'Prematurely End of Archive file.'"},
      {"truncated stream", pack({{"a", kit::sample_data(100000, 3)}}).substr(0, 20000),
       "Decompression error: 'UNKNOWN ERROR LZMA DECODING ERROR'"},
  };
  // clang-format on
  mkdir((dir / "root").c_str(), 0777);
  for (const Case &c : cases) {
    // A new capture for each case, so that a message logged by an earlier one cannot satisfy the
    // check.
    kit::LogCapture log;
    kit::write_file(dir / "p.bkz", c.stream);
    std::vector<std::string> names;
    EXPECT_EQ(unpack(dir / "p.bkz", dir.path + "/root", &names), 0) << c.what;
    EXPECT_NE(log.text().find(c.message), std::string::npos) << c.what << ": " << log.text();
  }
  EXPECT_FALSE(kit::exists(dir / "etc"));
  // From the root, texmf\..\..\x would resolve to x directly in dir, so this is where an accepted
  // name would have left its file.
  EXPECT_FALSE(kit::exists(dir / "x"));
}

TEST(Records, NameChecks) {
  // clang-format off
  struct Case {
    const char *name;
    int ok;
  } cases[] = {
      {"texmf\\fonts\\a.pfb", 1},
      {"a b\\c_d-e.f!g=h+i", 1},
      {"..a\\b..", 1},
      {"..\\a", 0},
      {"a\\..", 0},
      {"a\\.\\b", 0},
      {"\\a", 0},
      {"a\\\\b", 0},
      {"a\\", 0},
      {"a/b", 0},
      {"a:b", 0},
      {"C:\\a", 0},
      {"a*", 0},
      {"a\"b", 0},
      {"", 0},
  };
  // clang-format on
  for (const Case &c : cases)
    EXPECT_EQ(Check_Dst_File(c.name, (int)strlen(c.name)), c.ok) << c.name;
  // With length 2 only "ab" is judged, and the parent reference behind it does not matter.
  EXPECT_EQ(Check_Dst_File("ab\\..", 2), 1) << "only the given length counts";
  // Here both separators are allowed, while Check_Dst_File refuses a slash. Absolute paths and
  // drive letters fail in either.
  EXPECT_EQ(Safe_Relative_Path("a/b\\c"), 1);
  EXPECT_EQ(Safe_Relative_Path("/a"), 0);
  EXPECT_EQ(Safe_Relative_Path("C:a"), 0);
}

TEST(Records, OutputsNeverFollowLinks) {
  kit::TempDir dir;
  kit::LogCapture log;
  std::string root = dir / "root", outside = dir / "outside";
  mkdir(root.c_str(), 0777);
  mkdir(outside.c_str(), 0777);
  kit::write_file(outside + "/victim", "keep");
  // One link stands for the output file itself and the other for a folder on the way to it, since
  // each needs its own check.
  ASSERT_EQ(symlink((outside + "/victim").c_str(), (root + "/file").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (root + "/folder").c_str()), 0);

  EXPECT_EQ(Setup_Open_Output(root.c_str(), "file", 0), nullptr);
  EXPECT_EQ(Setup_Open_Output(root.c_str(), "folder\\victim", 0), nullptr);
  // The target does not exist yet, so it is the folder that must be refused; looking only at the
  // last component would miss it.
  EXPECT_EQ(Setup_Open_Output(root.c_str(), "folder\\new", 0), nullptr);
  EXPECT_EQ(Setup_Open_Output(root.c_str(), "..\\outside\\victim", 0), nullptr);
  // Also shows that no refused open had already truncated the file behind the link.
  EXPECT_EQ(kit::read_file(outside + "/victim"), "keep");
  EXPECT_FALSE(kit::exists(outside + "/new"));
  EXPECT_NE(log.text().find("ERROR: Output file is a link: 'file'"), std::string::npos);
  EXPECT_NE(log.text().find("ERROR: Output folder is a link or no folder: 'folder\\victim'"),
            std::string::npos);
  EXPECT_NE(log.text().find("ERROR: Output path is not safe: '..\\outside\\victim'"),
            std::string::npos);

  // The folders a and b do not exist yet and are made on the way. The last argument 1 asks for a
  // new file, so the same call fails once the file is there.
  FILE *f = Setup_Open_Output(root.c_str(), "a\\b\\c.txt", 1);
  ASSERT_NE(f, nullptr);
  fputs("new", f);
  fclose(f);
  EXPECT_EQ(kit::read_file(root + "/a/b/c.txt"), "new");
  EXPECT_EQ(Setup_Open_Output(root.c_str(), "a\\b\\c.txt", 1), nullptr) << "exclusive";
  // The same file, now named with slashes and opened without the exclusive flag. Nothing is
  // written, so an empty file proves that the old content is gone.
  f = Setup_Open_Output(root.c_str(), "a/b/c.txt", 0);
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(kit::read_file(root + "/a/b/c.txt"), "") << "replaced";
}

TEST(Records, DownloadFolderIsPrivate) {
  kit::TempDir dir;
  // TempDir here is the program's global buffer, not the kit class of the same name. It decides
  // where the download folder is made.
  snprintf(TempDir, sizeof TempDir, "%s", dir.path.c_str());
  // An empty Src is what makes Make_Download_Folder create a folder. Once Src is filled, further
  // calls keep it, so the test clears it whenever it wants a new one.
  Src[0] = 0;
  // A folder someone made in advance under the old predictable name is not used.
  std::string planted = dir / ("tilvex-" + std::to_string(getuid()));
  mkdir(planted.c_str(), 0777);
  ASSERT_EQ(Make_Download_Folder(), 1);
  std::string first = Src;
  EXPECT_NE(first, planted);
  // rfind with position 0 tests for a prefix: the folder must lie directly under the temporary
  // folder's path and start with "tilvex-".
  EXPECT_EQ(first.rfind(dir.path + "/tilvex-", 0), 0u) << first;
  struct stat st;
  // lstat does not follow links, so a link in place of the folder would show its own mode and fail
  // the check for 0700, access for the owner alone.
  ASSERT_EQ(lstat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(Make_Download_Folder(), 1);
  EXPECT_EQ(first, Src) << "made once per run";
  Src[0] = 0;
  ASSERT_EQ(Make_Download_Folder(), 1);
  EXPECT_NE(first, Src) << "names are not predictable";
  // Both are globals, so they are emptied again to keep later tests in the same process from using
  // this folder.
  Src[0] = 0;
  TempDir[0] = 0;
}

}  // namespace
