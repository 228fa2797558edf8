// Type 1 fonts stored with a plain private part come out as standard PFB.
#include <ctype.h>
#include <gtest/gtest.h>

#include "kit.h"
#include "setup.h"

namespace {

const char kFontDir[] = "/usr/share/fonts/type1/urw-base35";

// Builds one PFB segment: the byte 128, the type, then the length in four bytes, lowest first. 300
// bytes of data give 2C 01 00 00.
std::string segment(int type, const std::string &data) {
  std::string s = {(char)128, (char)type};
  uint32_t n = (uint32_t)data.size();
  for (int i = 0; i < 4; i++) s += (char)(n >> (8 * i));
  return s + data;
}

// Reverse of segment() for a whole file. It stops at the first byte that is not 128, so trailing
// data that is no segment is left out, and a length beyond the end yields just the bytes present.
std::vector<std::pair<int, std::string>> segments(const std::string &pfb) {
  std::vector<std::pair<int, std::string>> out;
  size_t i = 0;
  while (i + 2 <= pfb.size() && (unsigned char)pfb[i] == 128) {
    int type = pfb[i + 1];
    // The end marker, type 3, has no length field. A header cut short is recorded the same way,
    // with empty data.
    if (type == 3 || i + 6 > pfb.size()) {
      out.push_back({type, ""});
      break;
    }
    uint32_t n = 0;
    // Without the cast to unsigned char, a byte of 128 or more could be sign-extended and set all
    // the higher bits of n.
    for (int k = 0; k < 4; k++) n |= (uint32_t)(unsigned char)pfb[i + 2 + k] << (8 * k);
    out.push_back({type, pfb.substr(i + 6, n)});
    i += 6 + n;
  }
  return out;
}

// Type 1 decryption: each byte is XORed with the high byte of r, and r then moves on from the
// cipher byte. Callers start it at 55665 for an eexec part and at 4330 for a charstring. The
// leading random bytes are kept, so the length does not change.
std::string decrypt(const std::string &cipher, uint16_t r) {
  std::string plain;
  for (unsigned char c : cipher) {
    plain += (char)(c ^ (r >> 8));
    // The unsigned factors matter: (255 + 65535) * 52845 is about 3.48e9, which fits 32 unsigned
    // bits but would overflow an int. The cast then keeps the low 16 bits.
    r = (uint16_t)((c + r) * 52845u + 22719u);
  }
  return plain;
}

// Length of a " n RD " lead at i, with n; 0 when there is none.
size_t charstring_lead(const std::string &text, size_t i, const std::string &mark, size_t *n) {
  if (text[i] != ' ') return 0;
  size_t j = i + 1, k = j;
  while (k < text.size() && k - j < 6 && isdigit((unsigned char)text[k])) k++;
  std::string tail = " " + mark + " ";
  // At least one digit is required, and n is written only on a match. A seventh digit also fails
  // here, since the scan stops after six.
  if (k == j || text.compare(k, tail.size(), tail) != 0) return 0;
  *n = std::stoul(text.substr(j, k - j));
  // The length runs from the first space through the last, so " 300 RD " gives 8 and the
  // charstring starts right after it.
  return k + tail.size() - i;
}

// The stored form of an eexec plain text: every " n RD " and its encrypted
// charstring become ESC, the length and the decrypted charstring.
std::string plain_part(const std::string &eexec, const std::string &mark) {
  // The four leading bytes of an eexec part are random filler and could look like anything, so
  // they are copied without a search for charstrings.
  std::string out = eexec.substr(0, 4);
  size_t i = 4, n = 0;
  while (i < eexec.size()) {
    size_t lead = charstring_lead(eexec, i, mark, &n);
    if (!lead) {
      out += eexec[i++];
      continue;
    }
    size_t start = i + lead;
    out += (char)27;
    // Lengths up to 254 take one byte. From 255 on, the byte 255 announces two more, high byte
    // first: 300 becomes FF 01 2C.
    if (n < 255) {
      out += (char)n;
    } else {
      out += (char)255;
      out += (char)(n >> 8);
      out += (char)n;
    }
    out += decrypt(eexec.substr(start, n), 4330);
    // Continues after the charstring, so binary bytes inside it that happen to look like a lead
    // are not converted.
    i = start + n;
  }
  return out;
}

// Runs Encrypt_PFB over data stored in an archive, followed by a second
// member that must still be read from its own start.
std::string encrypt(const std::string &stored, int *result = nullptr, bool *aligned = nullptr) {
  kit::TempDir dir;
  kit::write_file(dir / "f.bkz", kit::lzma_alone(kit::record(1, "a.pfb", stored) +
                                                 kit::record(2, "next", "NEXT")));
  XFILE_Struct *x = xopen((dir / "f.bkz").c_str(), 1);
  Archive_Record_Struct r;
  EXPECT_EQ(Read_Archive_Record(x, &r), 1);
  char *buf = nullptr;
  size_t len = 0;
  FILE *out = open_memstream(&buf, &len);
  int rc = Encrypt_PFB(x, 0, 0, (long)r.size, out);
  // The stream must be closed before buf and len are read, as open_memstream brings them up to
  // date only on a flush or close.
  fclose(out);
  if (result) *result = rc;
  // The four bytes have no terminating zero, so the comparison below gives the length explicitly.
  char next[4] = {};
  bool ok = Read_Archive_Record(x, &r) == 1 && std::string(r.name) == "next" &&
            xread(x, next, 4) == 4 && std::string(next, 4) == "NEXT";
  if (aligned) *aligned = ok;
  xclose(x);
  std::string s(buf, len);
  // The buffer of open_memstream belongs to the caller.
  free(buf);
  return s;
}

TEST(Pfb, UrwFontComesBackAsTheSameFont) {
  std::string t1 = std::string(kFontDir) + "/NimbusSans-Regular.t1";
  if (!kit::exists(t1)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  if (!kit::have_program("t1disasm")) GTEST_SKIP() << "t1utils is not installed";
  // The font file holds its eexec part in binary, ended by the zeros.
  std::string font = kit::read_file(t1);
  size_t start = font.find("eexec");
  ASSERT_NE(start, std::string::npos);
  // Skips the five letters of "eexec" and the single line end after them; the cipher starts at the
  // next byte.
  start += 6;
  size_t zeros = font.find(std::string(64, '0'), start);
  ASSERT_NE(zeros, std::string::npos);
  std::string clear = font.substr(0, start), cipher = font.substr(start, zeros - start),
              trailer = font.substr(zeros);
  std::string eexec = decrypt(cipher, 55665);
  // Without an RD definition plain_part() would find no charstrings, and the test would compare
  // little.
  ASSERT_NE(eexec.find("/RD"), std::string::npos);
  std::string plain = plain_part(eexec, "RD");
  // Proves that charstrings were converted: a lead takes at least 6 bytes, as in " 9 RD ", and its
  // stored form 2, or 4 for long ones.
  ASSERT_LT(plain.size(), eexec.size());
  std::string stored = segment(1, clear) + segment(4, plain) + segment(1, trailer) + "\x80\x03";

  int rc = 0;
  bool aligned = false;
  std::string pfb = encrypt(stored, &rc, &aligned);
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(aligned);
  auto got = segments(pfb);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].first, 1);
  EXPECT_EQ(got[1].first, 2);
  EXPECT_EQ(got[2].first, 1);
  EXPECT_EQ(got[3].first, 3);
  EXPECT_TRUE(got[0].second == clear);
  EXPECT_TRUE(got[1].second == cipher) << "the same eexec bytes as the source";
  EXPECT_TRUE(got[2].second == trailer);

  kit::TempDir dir;
  kit::write_file(dir / "out.pfb", pfb);
  std::string a = kit::run("t1disasm '" + t1 + "'");
  // The slash binds tighter than the plus signs, so the path is joined first and then quoted.
  std::string b = kit::run("t1disasm '" + dir / "out.pfb" + "'");
  ASSERT_NE(a.find("/CharStrings"), std::string::npos);
  EXPECT_TRUE(a == b) << "t1disasm reads the same charstrings";
}

TEST(Pfb, MarkFollowsThePrivateDefinitions) {
  // clang-format off
  struct Case {
    std::string definitions, mark;
  } cases[] = {
      {"/-|{string currentfile exch readstring pop}def /RD{}def /A", " 3 -| "},
      {"/RD{string currentfile exch readstring pop}def /A", " 3 RD "},
      {"/Nothing /A", " 3 QQ "},
  };
  // clang-format on
  for (const Case &c : cases) {
    // "abcd" stands for the four leading bytes. After the definitions come ESC, the length 3 and
    // the plain charstring "xyz".
    std::string plain = "abcd" + c.definitions + "\x1b\x03xyz ND";
    auto got = segments(encrypt(segment(4, plain)));
    ASSERT_EQ(got.size(), 1u);
    std::string text = decrypt(got[0].second, 55665);
    size_t at = text.find(c.mark);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(decrypt(text.substr(at + c.mark.size(), 3), 4330), "xyz");
    EXPECT_EQ(text.substr(at + c.mark.size() + 3), " ND");
    // For " 3 RD " the six bytes of the lead replace the two bytes of ESC and length, so the
    // output is 4 bytes longer than the input.
    EXPECT_EQ(got[0].second.size(), plain.size() + c.mark.size() - 2) << "ESC and length out";
  }
}

TEST(Pfb, LongCharstringAndRegisterRestarts) {
  std::string cs(300, 'c');
  std::string plain =
      std::string("\x1b\x1b\x1b\x1b", 4) + "/RD /A" + "\x1b\xff\x01\x2c" + cs + " /B\x1b\x02pq";
  // Two equal private parts in a row: if the register ran on from the first into the second, their
  // encrypted bytes would differ.
  auto got = segments(encrypt(segment(4, plain) + segment(4, plain) + "\x80\x03"));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[0].second == got[1].second) << "each private part starts at 55665";
  std::string text = decrypt(got[0].second, 55665);
  EXPECT_EQ(text.substr(0, 4), std::string(4, '\x1b')) << "leading bytes are never charstrings";
  size_t at = text.find(" 300 RD ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(decrypt(text.substr(at + 8, 300), 4330), cs);
  at = text.find(" 2 RD ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(decrypt(text.substr(at + 6, 2), 4330), "pq") << "each charstring starts at 4330";
}

TEST(Pfb, PlainPartLargerThanTheFirstBuffer) {
  std::string plain = "rand/RD ";
  std::string cs(200, 'z');
  while (plain.size() < 1500000) plain += "/g\x1b\xc8" + cs + " ND\n";
  auto got = segments(encrypt(segment(4, plain)));
  ASSERT_EQ(got.size(), 1u);
  std::string text = decrypt(got[0].second, 55665);
  EXPECT_GT(text.size(), 1000000u);
  // One glyph entry is 214 bytes: 10 for "/g 200 RD ", 200 of charstring and 4 for " ND" with its
  // line end. A correct last entry shows that nothing shifted on the way.
  std::string tail = text.substr(text.size() - 214);
  EXPECT_EQ(tail.substr(0, 10), "/g 200 RD ");
  EXPECT_EQ(decrypt(tail.substr(10, 200), 4330), cs);
  EXPECT_EQ(tail.substr(210), " ND\n");
}

TEST(Pfb, DataThatIsNoSegmentIsCopied) {
  std::string data = "%!PS-AdobeFont-1.0: not a pfb\n" + kit::sample_data(10000, 6);
  int rc = 0;
  EXPECT_TRUE(encrypt(data, &rc) == data);
  EXPECT_EQ(rc, 1);
  // A single byte is too short for a segment header and must still come through.
  EXPECT_EQ(encrypt("x", &rc), "x");
  // After a valid segment, an unknown type is copied together with its two header bytes and
  // everything behind it.
  EXPECT_EQ(encrypt(segment(1, "clear") + "\x80\x05tail"), segment(1, "clear") + "\x80\x05tail");
}

TEST(Pfb, MalformedFontsStopWithoutLosingTheNextMember) {
  std::string bad_length = segment(1, "clear");
  bad_length[2] = (char)0xff;  // longer than the data
  // The charstring claims 9 bytes but only 2 follow inside the segment.
  std::string bad_charstring = segment(4, "abcd/A\x1b\x09xy");
  // Three of the six header bytes: the length field ends after its first byte.
  std::string short_header = "\x80\x01\x05";
  for (const std::string &stored : {bad_length, bad_charstring, short_header}) {
    // Both values start as the opposite of what is expected, so the checks below pass only if
    // encrypt() really sets them.
    int rc = 1;
    bool aligned = false;
    testing::internal::CaptureStderr();
    encrypt(stored, &rc, &aligned);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(aligned);
    EXPECT_FALSE(err.empty());
  }
}

}  // namespace
