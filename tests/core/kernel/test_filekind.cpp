// The file kinds of the file table: disk, pipe, gzip, string and
// string-array files, the byte protocol on them, repositioning and the
// hand-out of slots.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "file_text.h"
#include "filekind.h"
#include "kernel_env.h"

namespace {

// Collects bytes until PS_getbyte returns a negative value, so an error and the end look alike
// here. The file is left open at its end; the caller seeks back or closes the slot. `c` stays an
// int so the end value can be told apart before the cast to char.
std::string read_all(PS_FILE_Struct *f) {
  std::string s;
  for (int c; (c = PS_getbyte(f)) >= 0;) s += (char)c;
  return s;
}

// Replaces the file's contents. The temporary stream is destroyed at the end of the statement,
// which flushes and closes it, so the bytes are on disk before the slot under test opens the same
// path.
void write_file(const char *path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

using FileKinds = kenv::Kernel;

TEST_F(FileKinds, DiskFileWritesThroughItsWindowAndReadsBack) {
  int32_t slot;
  ASSERT_EQ(PS_file("disk.txt", "wb", &slot), 0);
  PS_FILE_Struct *f = PS_fileptr(slot);
  EXPECT_EQ(f->flags, PSF_NOREAD);
  EXPECT_EQ(f->count, 256);  // the first flush opens a window without writing
  std::string text(700, 'x');
  // The 26-letter period does not divide the 256-byte window: byte 256 is 'w' (256 % 26 = 22), not
  // 'a' again. Windows written twice, lost or swapped therefore change the text.
  for (size_t i = 0; i < text.size(); i++) text[i] = (char)('a' + i % 26);
  pswrite(f, text.data(), (int32_t)text.size());
  // Asked before the close, so the position has to count bytes that may still sit in the window.
  // 700 bytes are two full windows and 188 more, and the close must deliver that rest.
  EXPECT_EQ(PS_fileposition(f), 700);
  ASSERT_EQ(PS_closefile(slot), 0);
  EXPECT_EQ(read_file("disk.txt"), text);

  ASSERT_EQ(PS_file("disk.txt", "rb", &slot), 0);
  f = PS_fileptr(slot);
  EXPECT_EQ(f->flags, PSF_NOWRITE);
  char buf[1000];
  EXPECT_EQ(psread(f, buf, 300), 300);
  EXPECT_EQ(PS_fileposition(f), 300);
  EXPECT_EQ(psread(f, buf + 300, 1000), 400);  // short at the end
  EXPECT_EQ(std::string(buf, 700), text);
  EXPECT_EQ(_psgetc(f), -1);
  PS_closefile(slot);
}

TEST_F(FileKinds, OpensFailAndLeaveTheSlotFree) {
  // A value that no slot has, so that a failed open which stored something in `slot` shows up
  // below.
  int32_t slot = -7;
  EXPECT_EQ(PS_file("no/such/dir/file", "rb", &slot), undefinedfilename);
  EXPECT_EQ(GZ_file("no/such/dir/file.gz", "rb", &slot), undefinedfilename);
  EXPECT_EQ(slot, -7);
  // A negative save_level marks a free slot. The whole table is checked because a failed open
  // could have claimed any entry.
  for (int32_t i = 0; i < PS_FILESLOTS; i++) EXPECT_LT(PS_fileptr(i)->save_level, 0) << i;
}

TEST_F(FileKinds, BackslashesInNamesBecomeSlashes) {
  mkdir("sub", 0755);
  int32_t slot;
  ASSERT_EQ(PS_file("sub\\b.txt", "wb", &slot), 0);
  // The name kept in the slot is the converted one. The literal above holds a single backslash,
  // written twice for C++.
  EXPECT_STREQ(PS_fileptr(slot)->name, "sub/b.txt");
  PS_closefile(slot);
  // A backslash is an ordinary file name character on Linux, so an unconverted name would also
  // open, as a file in the current directory. Looking under `sub` proves where the file went.
  EXPECT_EQ(access("sub/b.txt", F_OK), 0);
}

TEST_F(FileKinds, AppendModeIsWriteOnly) {
  write_file("append.txt", "ab");
  int32_t slot;
  ASSERT_EQ(PS_file("append.txt", "ab", &slot), 0);
  EXPECT_EQ(PS_fileptr(slot)->flags, PSF_NOREAD);
  // The refused read gives -1 and must not disturb the write that follows, which still lands
  // behind "ab".
  EXPECT_EQ(_psgetc(PS_fileptr(slot)), -1);
  pswrite(PS_fileptr(slot), "cd", 2);
  PS_closefile(slot);
  EXPECT_EQ(read_file("append.txt"), "abcd");
}

TEST_F(FileKinds, DiskSeekRewindsAndFlushesPendingBytes) {
  write_file("seek.txt", "0123456789");
  int32_t slot;
  ASSERT_EQ(PS_file("seek.txt", "rb", &slot), 0);
  PS_FILE_Struct *f = PS_fileptr(slot);
  EXPECT_EQ(read_all(f), "0123456789");
  // The previous read ran into the end, so the seek also has to clear that state before bytes can
  // flow again.
  EXPECT_EQ(psseek(f, 4), 1);
  EXPECT_EQ(PS_fileposition(f), 4);
  EXPECT_EQ(read_all(f), "456789");
  // A disk file refuses a negative position with 0, where a string file moves to its start and
  // reports success.
  EXPECT_EQ(psseek(f, -1), 0);
  PS_closefile(slot);

  // Bytes still in a writing window go out before the move, and the
  // position stays right for the next writes.
  ASSERT_EQ(PS_file("seek.txt", "wb", &slot), 0);
  f = PS_fileptr(slot);
  pswrite(f, "abcdef", 6);
  EXPECT_EQ(psseek(f, 2), 1);
  EXPECT_EQ(PS_fileposition(f), 2);
  pswrite(f, "XY", 2);
  EXPECT_EQ(PS_fileposition(f), 4);
  PS_closefile(slot);
  // "XY" replaces the bytes at offsets 2 and 3, which brings the position to 4. The tail "ef"
  // survives because seeking back does not cut the file.
  EXPECT_EQ(read_file("seek.txt"), "abXYef");
}

TEST_F(FileKinds, PipeReadsOutputAndReportsTheExitStatus) {
  int32_t slot;
  ASSERT_EQ(PS_pipefile("echo one; echo two; exit 3", "r", &slot), 0);
  PS_FILE_Struct *f = PS_fileptr(slot);
  EXPECT_EQ(f->flags, PSF_NOWRITE);
  EXPECT_EQ(read_all(f), "one\ntwo\n");
  PS_closefile(slot);
  // This is the raw wait status, not the plain exit code: the code sits in the second byte, so
  // `exit 3` reads as 768. It is looked at after the close, when the command has ended.
  EXPECT_EQ(pipefile_exitcode, 3 * 256);

  ASSERT_EQ(PS_pipefile("cat > piped.txt", "w", &slot), 0);
  pswrite(PS_fileptr(slot), "through the pipe", 16);
  // The close ends the input of `cat` and waits for it, so piped.txt is complete when it is read
  // below.
  PS_closefile(slot);
  EXPECT_EQ(pipefile_exitcode, 0);
  EXPECT_EQ(read_file("piped.txt"), "through the pipe");
}

// By default a write to a pipe without a reader raises SIGPIPE and ends the process, so reaching
// the last check is itself part of the result. The failure has to arrive as a posted message
// instead.
TEST_F(FileKinds, WritingToAPipeWhoseReaderHasGoneDoesNotEndTheProcess) {
  int32_t slot;
  ASSERT_EQ(PS_pipefile("exit 0", "w", &slot), 0);
  // More than a pipe holds: the write waits for the reader, whatever the
  // load, and fails once it has gone.
  std::string big(1024 * 1024, 'z');
  pswrite(PS_fileptr(slot), big.data(), (int32_t)big.size());
  PS_closefile(slot);
  EXPECT_TRUE(kenv::posted("ERROR in writing of PS file"));
}

TEST_F(FileKinds, PipeSeeksOnlyWithinItsWindow) {
  int32_t slot;
  // The output is 692 bytes long (9 lines of 2, 90 of 3 and 101 of 4), so position 300 lies inside
  // it and 100000 far behind its end.
  ASSERT_EQ(PS_pipefile("seq 1 200", "r", &slot), 0);
  PS_FILE_Struct *f = PS_fileptr(slot);
  char buf[10];
  psread(f, buf, 10);
  EXPECT_EQ(psseek(f, 4), 1);
  EXPECT_EQ(PS_getbyte(f), '3');  // "1\n2\n3"
  // A pipe cannot be rewound, so going forward means reading on. That replaces the window, and the
  // start of the output can no longer be reached.
  EXPECT_EQ(psseek(f, 300), 1);
  EXPECT_EQ(PS_fileposition(f), 300);
  EXPECT_EQ(psseek(f, 0), 0);       // behind the window now
  EXPECT_EQ(psseek(f, 100000), 1);  // forward past the end: at the end
  EXPECT_EQ(PS_getbyte(f), -1);
  PS_closefile(slot);
}

TEST_F(FileKinds, GzipFilesRoundTripAndAreRealGzip) {
  int32_t slot;
  ASSERT_EQ(GZ_file("data.gz", "wb", &slot), 0);
  std::string text;
  for (int i = 0; i < 2000; i++) text += "line " + std::to_string(i) + "\n";
  pswrite(PS_fileptr(slot), text.data(), (int32_t)text.size());
  PS_closefile(slot);
  // The system's gzip is an independent reader: a mistake shared by the writing and reading sides
  // of GZ_file would still pass the round trip below.
  ASSERT_EQ(system("gzip -dc data.gz > data.txt"), 0);
  EXPECT_EQ(read_file("data.txt"), text);

  ASSERT_EQ(GZ_file("data.gz", "rb", &slot), 0);
  EXPECT_EQ(read_all(PS_fileptr(slot)), text);
  PS_closefile(slot);
}

// F_GETFD fails with EBADF on a closed descriptor; any other failure counts as open. errno is
// consulted just after a failed call, since it is not reset by a successful one.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Slots over descriptors the host opened: a memory file and a gzip file
// written through the window and read back from the descriptor's bytes,
// each closed with its slot; refused opens leave the descriptor open.
TEST_F(FileKinds, DescriptorSlotsOwnTheirDescriptor) {
  std::string text;
  for (int i = 0; i < 2000; i++) text += "line " + std::to_string(i) + "\n";
  for (bool gz : {false, true}) {
    SCOPED_TRACE(gz ? "gzip" : "plain");
    int fd = memfd_create("slot", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The duplicate keeps the memory file alive once the slot has closed `fd`, so its bytes can be
    // examined. It shares the file offset with `fd`.
    int keep = dup(fd);
    int32_t slot = -1;
    ASSERT_EQ(gz ? GZ_fdfile(fd, "wb", &slot) : PS_fdfile(fd, "wb", &slot), 0);
    PS_FILE_Struct *f = PS_fileptr(slot);
    EXPECT_EQ(f->flags, PSF_NOREAD);
    EXPECT_EQ(f->name, nullptr);
    pswrite(f, text.data(), (int32_t)text.size());
    EXPECT_EQ(PS_fileposition(f), (int64_t)text.size());
    ASSERT_EQ(PS_closefile(slot), 0);
    EXPECT_FALSE(is_open(fd));
    struct stat st;
    ASSERT_EQ(fstat(keep, &st), 0);
    std::string bytes((size_t)st.st_size, '\0');
    ASSERT_EQ(pread(keep, &bytes[0], bytes.size(), 0), (ssize_t)bytes.size());
    if (gz) {
      ASSERT_GE(bytes.size(), 2u);
      EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
      // /proc/self is the gzip process here, so the command works because gzip inherits `keep`. A
      // descriptor made by dup does not carry the close-on-exec flag that `fd` has.
      std::string command = "gzip -dc /proc/self/fd/" + std::to_string(keep) + " > fd.txt";
      ASSERT_EQ(system(command.c_str()), 0);
      EXPECT_EQ(read_file("fd.txt"), text);
    } else {
      EXPECT_EQ(bytes, text);
    }
    // Writing through `fd` moved the shared offset to the end, and pread leaves it alone. Without
    // the rewind the reading slot would start at the end and find nothing.
    ASSERT_EQ(lseek(keep, 0, SEEK_SET), 0);
    ASSERT_EQ(gz ? GZ_fdfile(keep, "rb", &slot) : PS_fdfile(keep, "rb", &slot), 0);
    EXPECT_EQ(PS_fileptr(slot)->flags, PSF_NOWRITE);
    EXPECT_EQ(read_all(PS_fileptr(slot)), text);
    PS_closefile(slot);
    EXPECT_FALSE(is_open(keep));
  }

  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int32_t slot = -7;
  EXPECT_EQ(PS_fdfile(fd, "wb", &slot), undefinedfilename);  // read-only descriptor
  EXPECT_EQ(PS_fdfile(-1, "rb", &slot), typecheck);
  EXPECT_EQ(GZ_fdfile(-1, "rb", &slot), typecheck);
  EXPECT_EQ(PS_fdfile(fd, nullptr, &slot), typecheck);
  EXPECT_EQ(slot, -7);
  for (int32_t i = 0; i < PS_FILESLOTS; i++) EXPECT_LT(PS_fileptr(i)->save_level, 0) << i;
  // Static because string slots point at these bytes instead of copying them, and the slots opened
  // below are still open when the test body returns.
  static const uint8_t bytes[] = "x";
  for (int i = 0; i < PS_FILESLOTS; i++) ASSERT_EQ(PS_stringfile(bytes, 1, &slot), 0) << i;
  EXPECT_EQ(PS_fdfile(fd, "rb", &slot), limitcheck);
  EXPECT_EQ(GZ_fdfile(fd, "rb", &slot), limitcheck);
  EXPECT_TRUE(is_open(fd));
  close(fd);
}

TEST_F(FileKinds, StringFileReadsInPlaceAndClampsSeeks) {
  static const uint8_t bytes[] = "abcdef";
  int32_t slot;
  ASSERT_EQ(PS_stringfile(bytes, 6, &slot), 0);
  PS_FILE_Struct *f = PS_fileptr(slot);
  // The same address, not merely equal bytes: whoever opens a string file must keep the bytes
  // alive until the slot is closed.
  EXPECT_EQ(f->current, bytes);
  EXPECT_STREQ(f->name, "StringDecode");
  EXPECT_EQ(read_all(f), "abcdef");
  EXPECT_EQ(psseek(f, -5), 1);
  EXPECT_EQ(PS_fileposition(f), 0);
  EXPECT_EQ(psseek(f, 16), 1);
  EXPECT_EQ(PS_fileposition(f), 6);
  EXPECT_EQ(PS_getbyte(f), -1);
  psseek(f, 2);
  EXPECT_EQ(read_all(f), "cdef");
  // Not writable: a write is refused and the bytes stay.
  EXPECT_EQ(_psputc(f, 'X'), -1);
  PS_closefile(slot);
}

TEST_F(FileKinds, StringArrayFileDropsOddBytesAndSeeks) {
  PSOBJ_Struct a = PS_array(3);
  a.value.a[0] = kenv::string("abc");
  a.value.a[1] = kenv::string("");
  a.value.a[2] = kenv::string("defg");
  int32_t slot;
  // With 1 the odd last byte of an element is dropped, so "abc" gives "ab" while "defg" stays
  // whole. The empty element between them adds nothing and does not end the data.
  ASSERT_EQ(PS_StringArrayFile(a, 1, &slot), 0);
  PS_FILE_Struct *f = PS_fileptr(slot);
  EXPECT_STREQ(f->name, "StringArrayDecode");
  EXPECT_EQ(read_all(f), "abdefg");
  EXPECT_TRUE(f->eod);
  // Positions count the bytes delivered, not those stored: offset 3 of "abdefg" is 'e', although
  // 'd' is at offset 3 of the stored strings.
  EXPECT_EQ(psseek(f, 3), 1);
  EXPECT_EQ(read_all(f), "efg");
  EXPECT_EQ(psseek(f, 0), 1);
  EXPECT_EQ(read_all(f), "abdefg");
  PS_closefile(slot);

  ASSERT_EQ(PS_StringArrayFile(a, 0, &slot), 0);
  EXPECT_EQ(read_all(PS_fileptr(slot)), "abcdefg");
  PS_closefile(slot);

  // An element that stopped being a string is reported and passed over.
  ASSERT_EQ(PS_StringArrayFile(a, 0, &slot), 0);
  // The assignment changes the storage that the open file also refers to. Elements are fetched
  // when reading reaches them, so the change is seen after the open.
  a.value.a[0] = PS_MakeInt(12345);
  EXPECT_EQ(read_all(PS_fileptr(slot)), "defg");
  EXPECT_TRUE(kenv::posted("wrong type of string"));
  PS_closefile(slot);

  a.value.a[0] = PS_MakeInt(1);
  EXPECT_EQ(PS_StringArrayFile(a, 0, &slot), typecheck);
  EXPECT_EQ(PS_StringArrayFile(PS_MakeInt(1), 0, &slot), typecheck);
  EXPECT_EQ(PS_StringArrayFile(kenv::string("xy"), 0, &slot), 0);
  EXPECT_STREQ(PS_fileptr(slot)->name, "StringDecode");
  PS_closefile(slot);
}

TEST_F(FileKinds, HexWritingAndTheByteHelpers) {
  int32_t slot;
  ASSERT_EQ(PS_file("hex.txt", "wb", &slot), 0);
  // Chosen for the digits: a leading zero must be kept, letters come out in upper case, and bytes
  // with the top bit set must not be widened as negative numbers.
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F, 0xFF};
  pswritehex(PS_fileptr(slot), bytes, 4);
  PS_closefile(slot);
  EXPECT_EQ(read_file("hex.txt"), "00AB7FFF");
}

TEST_F(FileKinds, AFullTableListsItsSlotsThenReclaimsFinishedStreams) {
  static const uint8_t bytes[] = "x";
  int32_t slot;
  for (int i = 0; i < PS_FILESLOTS; i++) ASSERT_EQ(PS_stringfile(bytes, 1, &slot), 0) << i;
  kenv::messages().clear();
  EXPECT_EQ(PS_file("more.txt", "wb", &slot), limitcheck);
  // One heading, one line for each slot and the closing line: 256 + 2. The number follows
  // PS_FILESLOTS, and the messages are cleared above so that nothing else is counted.
  EXPECT_EQ(kenv::messages().size(), 258u);
  EXPECT_EQ(kenv::messages().front(), "WARNING: No more files for: PS_file");
  EXPECT_EQ(kenv::messages()[1], "Info: 0: SL=0, Name=StringDecode Count=1");
  EXPECT_EQ(kenv::messages().back(), "Info: End of List");

  // A stream at its end that nobody closed is taken back.
  PS_FILE_Struct *f = PS_fileptr(17);
  // Slot 17 becomes reclaimable by having its single byte read and its end marked. The other slots
  // still hold their unread byte, so the next open has one candidate.
  PS_getbyte(f);
  f->eod = 1;
  uint16_t generation = f->generation;
  ASSERT_EQ(PS_stringfile(bytes, 1, &slot), 0);
  EXPECT_EQ(slot, 17);
  // Reuse raises the generation, which is how a holder of the old slot number can tell that
  // another file lives there now.
  EXPECT_EQ(f->generation, generation + 1);
}

}  // namespace
