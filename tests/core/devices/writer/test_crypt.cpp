// Encrypted PDF output: the digest and cipher against their published
// vectors, the O and U values and identifiers, and whole documents read
// back by qpdf, poppler and mutool with the passwords.
#include <gtest/gtest.h>

#include "content_env.h"
#include "font.h"
#include "pdfw_crypt.h"
#include "pdfw_hyper.h"

namespace {

using wenv::count;
using wenv::has;

// Two lowercase digits for each byte without separators, so 16 bytes give 32 characters in the
// form the tables use. The buffer t holds the two digits and the terminating zero; n of 0 gives an
// empty string.
std::string hex(const uint8_t *b, size_t n) {
  std::string s;
  char t[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(t, sizeof t, "%02x", b[i]);
    s += t;
  }
  return s;
}

TEST(WriterCipher, DigestAndCipherMatchTheirPublishedVectors) {
  // clang-format off
  const struct {
    std::string in, digest;
  } md5_rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},  // padding takes a second block
  };
  // clang-format on
  for (const auto &r : md5_rows) {
    uint8_t d[16];
    // MD5 appends one marker byte and an eight-byte length: 56 + 1 + 8 = 65 bytes, one more than a
    // 64-byte block holds, hence the row of 56 letters. The row of 80 digits fills more than one
    // block with its data alone.
    md5((const uint8_t *)r.in.data(), r.in.size(), d);
    EXPECT_EQ(hex(d, 16), r.digest) << r.in;
  }
  // clang-format off
  const struct {
    const char *key, *plain, *cipher;
  } rc4_rows[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  // clang-format on
  for (const auto &r : rc4_rows) {
    // The state carries the position in the keystream, so each row needs a freshly keyed one; a
    // state left over from the row before would give other bytes.
    RC4_State s;
    rc4InitKey(&s, (const uint8_t *)r.key, (int)strlen(r.key));
    std::string out;
    // RC4 combines each byte with a keystream byte by exclusive or, so the decrypting function
    // encrypts as well. The output is as long as the input: the 9 bytes of "Plaintext" become 18
    // hex digits. The loop ends at a zero byte, so a plain text in the table can't contain one.
    for (const char *p = r.plain; *p; p++) out += (char)rc4DecryptByte(&s, (uint8_t)*p);
    EXPECT_EQ(hex((const uint8_t *)out.data(), out.size()), r.cipher) << r.key;
  }
}

class WriterCrypt : public wenv::ContentPage {
 protected:
  std::string pdf(const std::string &name) { return dir + "/" + name; }
  // A one-page document with text, an image, shadings, an outline and a
  // URI link; encrypted when the passwords are given.
  void write(const std::string &name, const char *owner, const char *user, bool compress) {
    // Level 0 leaves the streams uncompressed, so that a search of the raw file can find text that
    // was not encrypted; level 9 sends them through Flate and the cipher together.
    PDFWrite_SetParam("PDF_Compression", compress ? 9 : 0);
    // Without passwords the entry is removed, so settings from an earlier document can't encrypt
    // this one. The passwords are pasted into PostScript string literals, so one with a backslash
    // or an unbalanced parenthesis would change the program.
    std::string request = "statusdict /Encrypt undef";
    if (owner)
      request = std::string("statusdict /Encrypt 3 dict dup /O (") + owner + ") put dup /U (" + user +
                ") put dup /P -44 put put";
    ASSERT_EQ(wenv::run(request), 0);
    // The replacement procedure takes a file from the stack and writes the whole Info dictionary
    // to it: the delimiters as raw text through writestring, the title as a string object through
    // writeobject. After the C++ and PostScript escapes are resolved the title reads Quarterly
    // (draft).
    ASSERT_EQ(wenv::run("1183615869 internaldict /PDFWrite_DocInfo { dup (<<\\n/Title ) writestring "
                        "dup (Quarterly \\(draft\\)) 0 writeobject (\\n>>) writestring } bind put"),
              0);
    // Outline entries are kept outside the document, and the tests call this function several
    // times in one process, so the list is emptied before and after each document.
    Reset_Outline();
    // FE FF is the byte order mark of big-endian UTF-16, and 04 10 is U+0410. The length is 2 +
    // 549 * 2 = 1100 bytes.
    std::string title = "\xFE\xFF";
    for (int i = 0; i < 549; i++) title += std::string("\x04\x10", 2);  // 1,100 bytes of Cyrillic
    ASSERT_EQ(Add_Outline(0, (const uint8_t *)title.data(), (uint32_t)title.size(), "intro", 0), 1);
    std::string path = pdf(name);
    PDF.first_page = PDF.last_page = 0;
    ASSERT_EQ(PDFWrite_StartDoc(&path[0], 1), 1);
    ASSERT_EQ(PDFWrite_BeginPage(0, 1.0f, nullptr), 1);
    // From here the painting operators of the interpreted PostScript go to the PDF writer. The
    // pointer is cleared again after PDFWrite_EndDoc, so that later PostScript doesn't draw into a
    // closed document.
    GC.driver = &PDFWrite_Driver;
    ASSERT_EQ(wenv::run("initgraphics " + std::string(wenv::kPageMatrix)), 0);
    ASSERT_EQ(wenv::run(font()), 0);
    ASSERT_EQ(wenv::run("72 700 moveto"), 0);
    PDFWrite_Text((const uint8_t *)"Sealed words", 12, 0, 0);
    // This is the destination that the outline entry above names, so both spellings of intro must
    // stay the same.
    PDFWrite_RegisterDestination("intro", 0, 1000);
    PDFWrite_HyperLink(1000, -2000, 3000, -1500, "https://example.org/a?b=1", nullptr);
    ASSERT_EQ(wenv::run("0 0.5 1 setrgbcolor 100 100 200 200 rectfill"), 0);
    // Streams through the encrypting filter: an image, a mesh shading and
    // a sampled function.
    ASSERT_EQ(wenv::run("gsave 300 300 translate 60 40 scale 3 2 8 [3 0 0 -2 0 2] {(abcdef)} image grestore "
                        "<< /ShadingType 4 /ColorSpace /DeviceRGB /DataSource [0 100 500 1 0 0 0 300 500 0 1 0 "
                        "0 200 700 0 0 1] >> shfill "
                        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Function << /FunctionType 0 "
                        "/Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8 /DataSource <00FF40C0> >> >> shfill"),
              0);
    ASSERT_EQ(PDFWrite_EndPage(), 1);
    ASSERT_EQ(PDFWrite_EndDoc(), 1);
    GC.driver = nullptr;
    Reset_Outline();
    ASSERT_EQ(wenv::run("statusdict /Encrypt undef"), 0);
  }
  static std::string font() {
    // E is a writable copy of StandardEncoding, filled with .notdef first so that no slot is left
    // null. The last matrix is the FontMatrix scaled by 24: 24 * 0.001 = 0.024.
    return "/E 256 array def 0 1 255 { E exch /.notdef put } for StandardEncoding E copy pop mark 0 400 12 "
           "(Times) 2 << /FontName /Times-Roman /FontType 42 /FontMatrix [0.001 0 0 0.001 0 0] /Encoding E "
           "/FontInfo << >> >> makefontID [0.024 0 0 0.024 0 0] .app.setfont";
  }
  // The content streams and strings of qpdf's normalised form.
  std::string qdf(const std::string &name, const std::string &password) {
    std::string out = pdf(name + ".qdf");
    // An empty password stands for an unencrypted file and adds no options. Any other is put into
    // the command unquoted, so it must hold no characters special to the shell.
    std::string pw = password.empty() ? "" : " --password=" + password + " --decrypt";
    CommandResult r = run_command("qpdf --qdf --object-streams=disable" + pw + " " + shell_quote(pdf(name)) + " " +
                                  shell_quote(out));
    EXPECT_EQ(r.status, 0) << r.out;
    return read_file(out);
  }
};

// Only the parts that carry document data: streams and strings, without
// the identifiers that differ from run to run.
std::string streams_and_strings(const std::string &q) {
  std::string kept;
  // Each piece runs from the line before the data up to the newline ahead of endstream, and the
  // search resumes behind it. A stream without an end stops the loop, and what was kept so far is
  // returned.
  for (size_t at = 0; (at = q.find("\nstream\n", at)) != std::string::npos;) {
    size_t end = q.find("\nendstream", at);
    if (end == std::string::npos) break;
    kept += q.substr(at, end - at);
    at = end + 1;
  }
  // Forty characters from each key are enough to compare: a short value brings some of the text
  // after it along, a long one such as the outline title is cut. Stepping on by one character
  // keeps the search from finding the same key again.
  for (size_t at = 0; (at = q.find("/Title", at)) != std::string::npos; at++) kept += q.substr(at, 40);
  for (size_t at = 0; (at = q.find("/URI (", at)) != std::string::npos; at++) kept += q.substr(at, 40);
  return kept;
}

TEST_F(WriterCrypt, EncryptedDocumentsReadBackWithTheirPasswords) {
  REQUIRE_TOOL("qpdf");
  for (bool compress : {false, true}) {
    // A failed ASSERT inside write returns from write alone; the wrapper ends the test too, before
    // it reads a file that is missing or half written.
    ASSERT_NO_FATAL_FAILURE(write("plain.pdf", nullptr, nullptr, compress));
    ASSERT_NO_FATAL_FAILURE(write("sealed.pdf", "boss", "reader", compress));
    std::string sealed = read_file(pdf("sealed.pdf"));
    // The uncompressed pass gives this check its weight, because Flate by itself would already
    // hide the page text.
    EXPECT_FALSE(has(sealed, "Sealed words")) << "text left in the clear";
    EXPECT_FALSE(has(sealed, "example.org")) << "link left in the clear";
    EXPECT_FALSE(has(sealed, "Quarterly")) << "title left in the clear";
    CommandResult show = run_command("qpdf --show-encryption --password=reader " + shell_quote(pdf("sealed.pdf")));
    EXPECT_EQ(show.status, 0) << show.out;
    EXPECT_TRUE(has(show.out, "R = 2")) << show.out;
    // The low byte of -44 is 0xD4, or 128 + 64 + 16 + 4. The bits worth 4 (print) and 16 (extract)
    // are set, the bit worth 8 (modify) is clear, which gives the three answers expected below.
    EXPECT_TRUE(has(show.out, "P = -44")) << show.out;
    EXPECT_TRUE(has(show.out, "print high resolution: allowed")) << show.out;
    EXPECT_TRUE(has(show.out, "modify anything: not allowed")) << show.out;
    EXPECT_TRUE(has(show.out, "extract for any purpose: allowed")) << show.out;
    EXPECT_TRUE(has(sealed, "/Length 40")) << "a 40-bit key";
    for (const char *pw : {"reader", "boss"}) {
      CommandResult check = run_command(std::string("qpdf --check --password=") + pw + " " + shell_quote(pdf("sealed.pdf")));
      EXPECT_EQ(check.status, 0) << pw << check.out;
    }
    // A file without encryption would pass the checks above with whatever password is given; the
    // refusal here shows that the password matters.
    CommandResult wrong = run_command("qpdf --check --password=nobody " + shell_quote(pdf("sealed.pdf")));
    EXPECT_NE(wrong.status, 0);
    // Both files were written with the same compression setting, so once qpdf has expanded and
    // decrypted them, a difference in the kept parts points to the encryption.
    EXPECT_EQ(streams_and_strings(qdf("sealed.pdf", "reader")), streams_and_strings(qdf("plain.pdf", "")));
    if (wenv::have("pdftotext")) {
      CommandResult text = run_command("pdftotext -upw reader " + shell_quote(pdf("sealed.pdf")) + " -");
      EXPECT_TRUE(has(text.out, "Sealed words")) << text.out;
    }
    if (wenv::have("pdfinfo")) {
      CommandResult info = run_command("pdfinfo -upw reader " + shell_quote(pdf("sealed.pdf")));
      EXPECT_TRUE(has(info.out, "Quarterly (draft)")) << info.out;
    }
    if (wenv::have("mutool")) {
      // The document has one page with one link; the path counts array elements from 1, so it
      // leads to that link's address.
      CommandResult links = run_command("mutool show -p reader " + shell_quote(pdf("sealed.pdf")) + " trailer/Root/Pages/Kids/1/Annots/1/A/URI");
      EXPECT_TRUE(has(links.out, "https://example.org/a?b=1")) << links.out;
      CommandResult outline = run_command("mutool show -p reader " + shell_quote(pdf("sealed.pdf")) + " outline");
      // D0 90 is U+0410 in UTF-8, the letter the outline title repeats.
      EXPECT_TRUE(has(outline.out, "\xD0\x90")) << outline.out;  // the title's Cyrillic survives
    }
  }
}

TEST_F(WriterCrypt, KeysIdentifiersAndStrings) {
  REQUIRE_TOOL("qpdf");
  // An empty owner password computes O as if it were the user password;
  // only the 32 first bytes of a longer password count.
  // clang-format off
  struct Row {
    // The password in opens_with is the one handed to qpdf: the user password in the first row,
    // the first 32 of the owner's 40 characters in the second.
    const char *owner, *user, *opens_with;
  } rows[] = {
      {"", "same", "same"},
      {"0123456789012345678901234567890123456789", "u", "01234567890123456789012345678901"},
      {"", "", ""},
  };
  // clang-format on
  for (const Row &r : rows) {
    ASSERT_NO_FATAL_FAILURE(write("keys.pdf", r.owner, r.user, true));
    std::string f = read_file(pdf("keys.pdf"));
    size_t id = f.find("/ID [<");
    ASSERT_NE(id, std::string::npos);
    // The key and its opening bracket take 6 characters, an identifier of 16 bytes takes 32 hex
    // digits, and the two characters between them close one string and open the next.
    std::string first = f.substr(id + 6, 32), second = f.substr(id + 6 + 32 + 2, 32);
    // A newly written file has equal identifiers; PDF changes the second one when a file is
    // updated later.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    size_t o = f.find("/O <"), u = f.find("/U <");
    ASSERT_NE(o, std::string::npos);
    // O and U are 32 bytes each, so 64 digits follow the four characters of the key. The closing
    // bracket at exactly that place proves the length.
    EXPECT_EQ(f[o + 4 + 64], '>');
    EXPECT_EQ(f[u + 4 + 64], '>');
    EXPECT_EQ(f.substr(o + 4, 64).find_first_not_of("0123456789abcdef"), std::string::npos);
    std::string pw = std::string(" --password=") + r.opens_with;
    CommandResult check = run_command("qpdf --check" + pw + " " + shell_quote(pdf("keys.pdf")));
    EXPECT_EQ(check.status, 0) << r.owner << check.out;
  }
  // Both passwords empty: opens without one.
  CommandResult open = run_command("qpdf --check " + shell_quote(pdf("keys.pdf")));
  // This reads the file the loop's last row left behind, so the row with two empty passwords must
  // stay last.
  EXPECT_EQ(open.status, 0) << open.out;

  // Each string restarts the keystream: the same bytes twice.
  std::string path = pdf("strings.pdf");
  // A permission value of -4 has the bits worth 4, 8, 16 and 32 all set, so nothing is forbidden
  // here.
  ASSERT_EQ(wenv::run("statusdict /Encrypt 3 dict dup /O (a) put dup /U (b) put dup /P -4 put put"), 0);
  PDF.first_page = PDF.last_page = 0;
  ASSERT_EQ(PDFWrite_StartDoc(&path[0], 1), 1);
  uint8_t one[6] = {'s', 'e', 'c', 'r', 'e', 't'}, two[6];
  memcpy(two, one, 6);
  pdfcrypt_string(12, one, 6);
  // The same object number and the same bytes must give the same result. A keystream that ran on
  // from the first call would make the two differ, and a reader, which starts afresh at each
  // string, could not decrypt the second.
  pdfcrypt_string(12, two, 6);
  EXPECT_EQ(memcmp(one, two, 6), 0);
  // Without this line a function that left its input alone would pass the comparisons around it.
  EXPECT_NE(memcmp(one, "secret", 6), 0);
  pdfcrypt_string(13, two, 6);
  // The buffer two still holds the bytes encrypted for object 12, so two passes for object 13 must
  // bring back exactly those, not the plain word.
  pdfcrypt_string(13, two, 6);  // RC4 is its own inverse under one key
  EXPECT_EQ(memcmp(two, one, 6), 0);
  ASSERT_EQ(PDFWrite_EndDoc(), 1);
  ASSERT_EQ(wenv::run("statusdict /Encrypt undef"), 0);
}

}  // namespace
