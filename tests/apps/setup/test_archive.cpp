// The archive reader: streams read back byte for byte, the end and error
// rules, and hostile archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit.h"
#include "setup.h"

namespace {

// Loops over xread until it returns zero or less and collects the bytes. That final result goes to
// last when a pointer is given: 0 for the end of the data, -1 for an error.
std::string read_all(XFILE_Struct *x, int chunk, int *last = nullptr) {
  std::string out;
  std::vector<char> buf((size_t)chunk);
  int n;
  while ((n = xread(x, buf.data(), chunk)) > 0) out.append(buf.data(), (size_t)n);
  if (last) *last = n;
  return out;
}

// Puts the given stream into a.bkz in a folder of its own. Members are initialised in the order of
// declaration, so dir has to stay before path, which is built from it.
struct Archive {
  kit::TempDir dir;
  std::string path;
  explicit Archive(const std::string &stream) : path(dir / "a.bkz") {
    kit::write_file(path, stream);
  }
};

TEST(Archive, ReadsBackByteForByte) {
  // The sizes sit on both sides of 65536 and go past 1 MiB, so the end of the data falls just
  // before, on and just after a 64 KiB border.
  const size_t sizes[] = {1, 100, 65535, 65536, 65537, 200000, (1 << 20) + 123};
  const int chunks[] = {1, 7, 4096, 65536, 100000};
  for (size_t size : sizes) {
    std::string data = kit::sample_data(size, (uint32_t)size);
    Archive a(kit::lzma_alone(data));
    for (int chunk : chunks) {
      // Reading byte by byte takes one call per byte, so 200000 and the largest size skip it;
      // 65537 still crosses the border in single bytes.
      if (chunk == 1 && size > 70000) continue;
      XFILE_Struct *x = xopen(a.path.c_str(), 1);
      ASSERT_NE(x, nullptr);
      // Starts at 1 so that the 0 expected below must come from the final xread.
      int last = 1;
      EXPECT_TRUE(read_all(x, chunk, &last) == data) << size << " in pieces of " << chunk;
      EXPECT_EQ(last, 0);
      // last merely serves as a one-byte buffer here.
      EXPECT_EQ(xread(x, &last, 1), 0) << "the end stays the end";
      EXPECT_EQ(xclose(x), 1);
    }
  }
}

TEST(Archive, ReadStraddlingTheOutputBufferReturnsTheFullCount) {
  std::string data = kit::sample_data(300000, 3);
  Archive a(kit::lzma_alone(data));
  XFILE_Struct *x = xopen(a.path.c_str(), 1);
  ASSERT_NE(x, nullptr);
  // The second read covers bytes 65000 to 65999 and so crosses 65536; the third runs from 66000 to
  // 216000 and crosses 131072 and 196608. A short count at such a border fails the test.
  std::string head(65000, 0), across(1000, 0), big(150000, 0);
  ASSERT_EQ(xread(x, &head[0], 65000), 65000);
  ASSERT_EQ(xread(x, &across[0], 1000), 1000);
  ASSERT_EQ(xread(x, &big[0], 150000), 150000);
  EXPECT_TRUE(head + across + big == data.substr(0, 216000));
  xclose(x);
}

TEST(Archive, ReadsStreamsOfTheCommandLineEncoder) {
  if (!kit::have_program("lzmp")) GTEST_SKIP() << "lzmp (Debian package lzma) is not installed";
  kit::TempDir dir;
  std::string data = kit::sample_data(500000, 11);
  kit::write_file(dir / "plain", data);
  for (const char *level : {"-1", "-7", "-9"}) {
    int status;
    // The operator / binds tighter than +, so the path is joined before the text around it. -k
    // keeps plain for the next level and -f lets each pass replace the plain.bkz of the one
    // before.
    kit::run("lzmp -k -f " + std::string(level) + " -S .bkz '" + dir / "plain" + "'", &status);
    ASSERT_EQ(status, 0);
    XFILE_Struct *x = xopen((dir / "plain.bkz").c_str(), 1);
    ASSERT_NE(x, nullptr) << level;
    EXPECT_TRUE(read_all(x, 10000) == data) << level;
    xclose(x);
  }
}

TEST(Archive, StatedSizeWithEndMark) {
  std::string data = kit::sample_data(100000, 12);
  Archive a(kit::lzma_alone(data, 5, true));
  XFILE_Struct *x = xopen(a.path.c_str(), 1);
  ASSERT_NE(x, nullptr);
  int last = 1;
  // The size alone would end the data here, so the additional mark must give neither extra bytes
  // nor an error: the last result is 0, not -1.
  EXPECT_TRUE(read_all(x, 30000, &last) == data);
  EXPECT_EQ(last, 0);
  xclose(x);
}

TEST(Archive, EmptyStreamDeliversNothing) {
  Archive a(kit::lzma_alone(""));
  XFILE_Struct *x = xopen(a.path.c_str(), 1);
  // A stated size of zero is valid: opening succeeds and the first read already reports the end.
  ASSERT_NE(x, nullptr);
  char c;
  EXPECT_EQ(xread(x, &c, 1), 0);
  xclose(x);
}

TEST(Archive, PositionGrowsByWholeInputBuffers) {
  std::string data = kit::sample_data(400000, 5);
  for (char &c : data) c = (char)(c * 131 + (&c - &data[0]) * 7);  // barely compressible
  std::string stream = kit::lzma_alone(data, 1);
  Archive a(stream);
  XFILE_Struct *x = xopen(a.path.c_str(), 1);
  ASSERT_NE(x, nullptr);
  // An LZMA header takes 13 bytes: one for the properties, four for the dictionary size and eight
  // for the data size.
  EXPECT_EQ(xtell(x), 13);
  char buf[1000];
  long last = 13;
  while (xread(x, buf, sizeof buf) > 0) {
    long now = xtell(x);
    // Three outcomes are allowed: no move while decoded bytes or buffered input suffice, a step of
    // one 64 KiB input buffer, or the end of the file when the last buffer is a short one.
    EXPECT_TRUE(now == last || now == last + 65536 || now == (long)stream.size()) << now;
    last = now;
  }
  EXPECT_EQ(last, (long)stream.size());
  EXPECT_NE(xfile(x), nullptr);
  xclose(x);
}

TEST(Archive, SizeSmallerThanTheDataIgnoresTheRest) {
  std::string data = kit::sample_data(100000, 9);
  std::string stream = kit::lzma_alone(data);
  // The size field starts at byte 5 with its lowest byte. Turning a0 into 10 lowers the stated
  // size by 0x90, from 100000 to 99856.
  stream[5] = (char)0x10;  // 100000 = 0x0186a0 -> 0x018610
  Archive a(stream);
  XFILE_Struct *x = xopen(a.path.c_str(), 1);
  ASSERT_NE(x, nullptr);
  int last;
  EXPECT_TRUE(read_all(x, 4096, &last) == data.substr(0, 0x018610));
  EXPECT_EQ(last, 0);
  xclose(x);
}

// Streams that must never pass for a (possibly empty) good archive.
TEST(Archive, RefusesBadHeaders) {
  kit::BoxCapture boxes;
  std::string good = kit::lzma_alone(kit::sample_data(5000, 1));
  std::string unknown = good, impossible = good, huge = good, props = good;
  // Eight bytes of ff in the size field are the format's sign for an unknown size.
  for (int i = 5; i < 13; i++) unknown[i] = (char)0xff;
  // Byte 9 is the fifth byte of the size and counts 2^32: 4294967296 + 5000 gives the 4294972296
  // of the message.
  impossible[9] = 1;      // 2^32 and more
  // The top bit of the fourth size byte adds 2147483648 to 5000, one step past what a signed
  // 32-bit number can hold.
  huge[8] = (char)0x80;   // 2^31
  props[0] = (char)0xff;  // lc/lp/pb out of range
  // clang-format off
  struct Case {
    const char *what;
    std::string stream, message;
  } cases[] = {
      {"unknown size", unknown, "ERROR: LZMA stream of unknown size is not supported."},
      {"size of 2^32", impossible, "ERROR: Impossible size in LZMA header: 4294972296"},
      {"size of 2^31", huge, "ERROR: Impossible size in LZMA header: 2147488648"},
      {"bad properties", props, "ERROR: LzmaDec_Allocate error."},
      {"short header", good.substr(0, 12), "ERROR: LZMA header is incomplete."},
      {"no header", "", "ERROR: LZMA header is incomplete."},
  };
  // clang-format on
  for (const Case &c : cases) {
    // A fresh capture for each case, so a message from an earlier case cannot satisfy a later one.
    kit::LogCapture log;
    Archive a(c.stream);
    EXPECT_EQ(xopen(a.path.c_str(), 1), nullptr) << c.what;
    EXPECT_NE(log.text().find(c.message), std::string::npos) << c.what << ": " << log.text();
    EXPECT_NE(log.text().find("ERROR: Can't read archive '" + a.path + "'"), std::string::npos);
  }
}

TEST(Archive, RefusesStreamsOfUnknownSizeFromXz) {
  if (!kit::have_program("xz")) GTEST_SKIP() << "xz is not installed";
  kit::TempDir dir;
  kit::write_file(dir / "plain", kit::sample_data(3000, 2));
  kit::run("xz --format=lzma -k -c '" + dir / "plain" + "' > '" + dir / "a.bkz" + "'");
  kit::LogCapture log;
  EXPECT_EQ(xopen((dir / "a.bkz").c_str(), 1), nullptr);
  EXPECT_NE(log.text().find("unknown size"), std::string::npos);
}

TEST(Archive, TruncatedAndCorruptStreamsFail) {
  std::string data = kit::sample_data(300000, 4);
  std::string good = kit::lzma_alone(data);
  std::string first_byte = good, longer = good;
  first_byte[13] = (char)0xff;        // the range coder's first byte must be 0
  // Byte 7 counts 65536 each: 300000 is 0x0493e0 and becomes 0x0593e0, which is 365536.
  longer[7] = (char)(longer[7] + 1);  // states 64 KiB more than there is
  // clang-format off
  struct Case {
    const char *what;
    std::string stream;
  } cases[] = {
      {"cut after the header", good.substr(0, 13)},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"cut one byte short", good.substr(0, good.size() - 1)},
      {"bad first byte", first_byte},
      {"size beyond the data", longer},
  };
  // clang-format on
  for (const Case &c : cases) {
    kit::LogCapture log;
    Archive a(c.stream);
    XFILE_Struct *x = xopen(a.path.c_str(), 1);
    // All these headers are whole and plausible, so opening must succeed and the fault shows up
    // only while reading.
    ASSERT_NE(x, nullptr) << c.what;
    int last = 0;
    std::string got = read_all(x, 8192, &last);
    EXPECT_EQ(last, -1) << c.what;
    // Bytes decoded before the fault may be delivered, but fewer than 365536, the size that the
    // last case states.
    EXPECT_LT(got.size(), data.size() + 65536) << c.what;
    EXPECT_EQ(xread(x, &last, 1), -1) << c.what << ": an error stays an error";
    EXPECT_NE(log.text().find("ERROR: LZMA decompression error."), std::string::npos) << c.what;
    EXPECT_STREQ(xerror(x), "UNKNOWN ERROR LZMA DECODING ERROR");
    xclose(x);
  }
}

TEST(Archive, GzipIsRefused) {
  kit::LogCapture log;
  Archive a("\x1f\x8b\x08\x00");
  EXPECT_EQ(xopen(a.path.c_str(), 0), nullptr);
  EXPECT_NE(
      log.text().find("INTERNAL ERROR: This build of SETUP don't support GZIP compression.\n"),
      std::string::npos);
  EXPECT_EQ(xopen((a.dir / "missing").c_str(), 1), nullptr);
  // The null handle has a fixed text of its own, even though the failure just before was a missing
  // file.
  EXPECT_STREQ(xerror(nullptr), "GZIP compression isn't supported by this build of SETUP.");
  EXPECT_EQ(xclose(nullptr), 0);
  EXPECT_EQ(xtell(nullptr), 0);
}

TEST(Archive, CallerSuppliedFileStaysOpen) {
  std::string data = kit::sample_data(1000, 8);
  Archive a(kit::lzma_alone(data));
  FILE *f = fopen(a.path.c_str(), "rb");
  XFILE_Struct *x = xfopen(f, (long)kit::read_file(a.path).size(), 1);
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(read_all(x, 100) == data);
  EXPECT_EQ(xclose(x), 1);
  // Seeking works only if xclose left the caller's file open; closing it stays the caller's job.
  EXPECT_EQ(fseek(f, 0, SEEK_SET), 0);
  fclose(f);
}

TEST(Archive, Otol) {
  // Octal digits: 1750 is 512 + 448 + 40 = 1000. The length of 12 takes in the closing zero byte.
  EXPECT_EQ(otol("00000001750\0", 12), 1000);
  // Blanks around the digits are skipped, and 1 * 8 + 7 gives 15.
  EXPECT_EQ(otol(" 17 ", 4), 15);
  // The length limits the digits read: 77 is 63, and the third 7 is not looked at.
  EXPECT_EQ(otol("777", 2), 63);
  EXPECT_EQ(otol("123", 0), 0);
  EXPECT_EQ(otol("89x", 3), 0);
}

TEST(Archive, PfbSizeIsLittleEndian) {
  Archive a(kit::lzma_alone(std::string("\x01\x02\x03\x04\x05", 5)));
  XFILE_Struct *x = xopen(a.path.c_str(), 1);
  // Takes four bytes, the lowest first, and leaves just the fifth in the archive.
  EXPECT_EQ(read_pfb_size(x), 0x04030201u);
  testing::internal::CaptureStderr();
  // One byte is too few for a size, so the result is 0 and the complaint goes to stderr.
  EXPECT_EQ(read_pfb_size(x), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Prematurely end of archive\n");
  xclose(x);
}

}  // namespace
