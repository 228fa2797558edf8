// The program's reader of what a page process sends: records of the wrong
// length, type or text are refused before anything acts on them, a
// descriptor comes only where the program asked for none, every value
// and stop point within its bounds, and the files the writer may ask for
// are those its device makes from the user's file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "page_seams.h"
#include "pagewire.h"

namespace {

// Lays out a packet as a page process would send it: the record, then the text straight after it.
// A length of -1 stands for the text's real size, so a row gives a length when the header is to
// disagree with the bytes: "abc" with length 4 makes a header that claims one byte more than
// follows.
PageWire_Packet packet(uint32_t type, int32_t value, const std::string &text, int32_t length = -1,
                       uint32_t reserved = 0) {
  // The sign picks the length, so a negative length cannot be put in a header this way. The casts
  // are needed because a braced initialiser refuses a narrowing conversion, and the values must
  // stay in the record's member order.
  PageWire_Record r = {type, length < 0 ? (uint32_t)text.size() : (uint32_t)length, value, reserved};
  PageWire_Packet p;
  // Copied by count, not as a C string, since the record's small numbers are full of zero bytes.
  // The fields go in the machine's own byte order.
  p.bytes.assign((const char *)&r, sizeof r);
  // Appending a std::string keeps any NUL in the text, which the row with "a\0b" and the UTF-16
  // titles depend on.
  p.bytes += text;
  return p;
}

// Works through tables first, then through packets that the helper's arguments cannot describe:
// one shorter than a record, one marked as truncated and some with a descriptor.
// PageWire_CheckAnswer gives a null record for a refusal, so the tests look at that pointer and
// not at the wording of the reason.
TEST(PageWire, AnswersAreCheckedBeforeUse) {
  // clang-format off
  struct Case {
    // Shown when the row fails; the checks do not use it.
    const char *what;
    PageWire_Packet p;
    // True when the reader must return a record, false when it must return null. Where a refused
    // row stands near a taken one that differs in a single point, such as 4000 and 4001 for an
    // outline's end, the pair fixes the bound from both sides.
    bool taken;
  } cases[] = {
      {"done with a reason", packet(PW_DONE, 0, "the writer could not start"), true},
      {"done with UTF-8", packet(PW_DONE, 0, "caf\xc3\xa9"), true},
      {"a page begun", packet(PW_PAGE, 3, ""), true},
      {"a font to make", packet(PW_FONT, 0, "cmr10"), true},
      {"a target", packet(PW_OPEN, 0, "/d/out.pdf"), true},
      {"a reason with a NUL", packet(PW_DONE, 0, std::string("a\0b", 3)), false},
      {"a reason that is not UTF-8", packet(PW_DONE, 0, "caf\xe9"), false},
      {"an overlong UTF-8 form", packet(PW_DONE, 0, "\xc0\xaf"), false},
      {"a surrogate", packet(PW_DONE, 0, "\xed\xa0\x80"), false},
      {"a sequence cut at the end", packet(PW_DONE, 0, "ab\xe2\x82"), false},
      {"a font name with a slash", packet(PW_FONT, 0, "../cmr10"), false},
      {"a font name of 64 letters", packet(PW_FONT, 0, std::string(64, 'a')), false},
      {"a font option", packet(PW_FONT, 0, "-cmr10"), false},
      {"an empty target", packet(PW_OPEN, 0, ""), false},
      {"a page with text", packet(PW_PAGE, 0, "x"), false},
      {"a length past the packet", packet(PW_DONE, 0, "abc", 4), false},
      {"a length short of the packet", packet(PW_DONE, 0, "abc", 2), false},
      {"a length past the limit", packet(PW_DONE, 0, "", PAGEWIRE_TEXT_MAX + 1), false},
      {"a reserved word set", packet(PW_PAGE, 0, "", -1, 1), false},
      {"a request's type", packet(PW_EXPORT, 0, ""), false},
      {"a page drawn", packet(PW_DRAWN, 0, "1275x1650"), true},
      {"a drawn size without a height", packet(PW_DRAWN, 0, "1275x"), false},
      {"a drawn size with a sign", packet(PW_DRAWN, 0, "-1x5"), false},
      {"a drawn size of zero", packet(PW_DRAWN, 0, "0x5"), false},
      {"a drawn size of six digits", packet(PW_DRAWN, 0, "100000x5"), false},
      {"a drawn size with more after it", packet(PW_DRAWN, 0, "5x5x5"), false},
      {"a drawn size with a space", packet(PW_DRAWN, 0, "5x 5"), false},
      {"a draw request's type", packet(PW_DRAW, 0, ""), false},
      {"code skipped", packet(PW_SKIPPED, 2, ""), true},
      {"code skipped, with text", packet(PW_SKIPPED, 2, "x"), false},
      {"a font no program makes", packet(PW_LOSTFONT, 0, "tvx-no.font"), true},
      {"a lost font of 256 bytes", packet(PW_LOSTFONT, 0, std::string(256, 'a')), false},
      {"a lost font not UTF-8", packet(PW_LOSTFONT, 0, "caf\xe9"), false},
      {"a link's target", packet(PW_TARGET, 1234, "http://example.org/a?b=\"c\""), true},
      {"a link's target of 4097 bytes", packet(PW_TARGET, 1234, std::string(4097, 'a')), false},
      {"two stop points, NULs and all", packet(PW_STOPS, 0, std::string(2 * PAGEWIRE_STOP_SIZE, '\0')), true},
      {"a stop point cut short", packet(PW_STOPS, 0, std::string(PAGEWIRE_STOP_SIZE + 1, 'x')), false},
      {"no stop points", packet(PW_STOPS, 0, ""), false},
      {"a link", packet(PW_LINK, 0, "4 0 1234 10 90 -3 20 -16777216"), true},
      {"a link of seven words", packet(PW_LINK, 0, "4 0 1234 10 90 3 20"), false},
      {"a link of nine words", packet(PW_LINK, 0, "4 0 1234 10 90 3 20 0 1"), false},
      {"a link word past 32 bits", packet(PW_LINK, 0, "4 0 2147483648 10 90 3 20 0"), false},
      {"a link with two spaces", packet(PW_LINK, 0, "4  0 1 10 90 3 20 0"), false},
      {"a link with a lone minus", packet(PW_LINK, 0, "4 - 1 10 90 3 20 0"), false},
      {"a header's outline entry, a UTF-16 title", packet(PW_OUTLINE, 2, PageWire_OutlineBytes("page.1", std::string("\xFE\xFF\x03\xA9\0A", 6))), true},
      {"an outline entry at the last level", packet(PW_OUTLINE, PAGEWIRE_OUTLINE_LEVELS - 1, PageWire_OutlineBytes("", "")), true},
      {"an outline entry of the longest", packet(PW_OUTLINE, 0, PageWire_OutlineBytes(std::string(255, 'd'), std::string(2000, 't'))), true},
      {"an outline entry past the levels", packet(PW_OUTLINE, PAGEWIRE_OUTLINE_LEVELS, PageWire_OutlineBytes("d", "t")), false},
      {"an outline entry at level -1", packet(PW_OUTLINE, -1, PageWire_OutlineBytes("d", "t")), false},
      {"an outline title of 2001 bytes", packet(PW_OUTLINE, 0, PageWire_OutlineBytes("d", std::string(2001, 't'))), false},
      {"an outline destination past its bytes", packet(PW_OUTLINE, 0, std::string("\x05" "abc", 4)), false},
      {"an outline destination with a NUL", packet(PW_OUTLINE, 0, std::string("\x03" "a\0bT", 5)), false},
      {"an outline entry of no bytes", packet(PW_OUTLINE, 0, ""), false},
      {"a header outline's end", packet(PW_OUTLINED, 4000, ""), true},
      {"a header outline's end past 4000", packet(PW_OUTLINED, 4001, ""), false},
      {"a header outline's end below 0", packet(PW_OUTLINED, -1, ""), false},
      {"a header outline's end with text", packet(PW_OUTLINED, 0, "x"), false},
      {"an unknown type", packet(999, 0, ""), false},
      {"a name the document read", packet(PW_READ, 0, "fig \xe9.eps"), true},
      {"a name of 255 bytes", packet(PW_READ, 0, std::string(255, 'n')), true},
      {"every name read", packet(PW_READ, 1, ""), true},
      {"every name read, with a name", packet(PW_READ, 1, "fig.eps"), false},
      {"a name read of 256 bytes", packet(PW_READ, 0, std::string(256, 'n')), false},
      {"a name read that is hidden", packet(PW_READ, 0, ".git"), false},
      {"a name read that is the folder above", packet(PW_READ, 0, ".."), false},
      {"a name read with a slash", packet(PW_READ, 0, "figs/../../x"), false},
      {"a name read that is a path", packet(PW_READ, 0, "/etc/passwd"), false},
      {"no name read", packet(PW_READ, 0, ""), false},
      {"a name read with a value", packet(PW_READ, 2, ""), false},
      // Every value within what its type holds.
      {"walls of the filter alone", packet(PW_READY, 1, "no Landlock"), true},
      {"walls of no kind", packet(PW_READY, 0, ""), false},
      {"walls past Landlock", packet(PW_READY, 3, ""), false},
      {"done neither written nor failed", packet(PW_DONE, 2, ""), false},
      {"a finish neither kept nor not", packet(PW_FINISH, -1, ""), false},
      {"a page before the first", packet(PW_PAGE, -1, ""), false},
      {"a page drawn with time-outs below 0", packet(PW_DRAWN, -1, "5x5"), false},
      {"code skipped below 0", packet(PW_SKIPPED, -1, ""), false},
      {"a target of a place below 0", packet(PW_TARGET, -1, "x"), false},
      {"a font with a value", packet(PW_FONT, 7, "cmr10"), false},
      {"a target asked with a value", packet(PW_OPEN, 1, "/d/out.pdf"), false},
      {"stop points with a value", packet(PW_STOPS, 1, std::string(PAGEWIRE_STOP_SIZE, '\0')), false},
      {"a link of no kind", packet(PW_LINK, 0, "9 0 1234 10 90 3 20 0"), false},
      {"a link at a place below 0", packet(PW_LINK, 0, "4 0 -1 10 90 3 20 0"), false},
  };
  // clang-format on
  for (Case &c : cases) {
    // Fresh strings for each row, so a reason left by one row cannot show up in the message of the
    // next.
    std::string text, why;
    // The message is built after the comparison has run, and just on failure, so why already holds
    // what this call wrote. EXPECT lets the remaining rows run after a failure.
    EXPECT_EQ(PageWire_CheckAnswer(c.p, &text, &why) != nullptr, c.taken) << c.what << ": " << why;
  }
  // A stop point's source place: a line and a column from -1 to the
  // bound, a file from 0; where it lies and its height are the program's.
  // clang-format off
  struct Stop {
    const char *what;
    // Each refused row breaks one of these three and keeps the other two in range, so a refusal
    // can be traced to a single bound.
    int32_t file, line, column;
    bool taken;
  } stops[] = {
      {"no source", 0, -1, -1, true},
      {"a place", 123, 45, 6, true},
      {"the last line and column", 1, PAGEWIRE_SOURCE_MAX, PAGEWIRE_SOURCE_MAX, true},
      {"a column past the bound", 1, 2, PAGEWIRE_SOURCE_MAX + 1, false},
      {"a column of INT_MAX", 1, 2, INT32_MAX, false},
      {"a line of INT_MAX", 1, INT32_MAX, 2, false},
      {"a line below -1", 1, -2, 2, false},
      {"a column of INT_MIN", 1, 2, INT32_MIN, false},
      {"a file below 0", -1, 2, 2, false},
  };
  // clang-format on
  for (const Stop &c : stops) {
    StopPoint_Struct p[2] = {};
    // Extreme values in the fields that carry no bound here. The first three rows must still be
    // taken with them, so a new limit on position, height or flags would fail this test.
    p[1].pos = {INT32_MAX, INT32_MIN};
    p[1].code = STOP_END;
    p[1].height = 65535;
    p[1].flags = UINT32_MAX;
    p[1].file = c.file, p[1].line = c.line, p[1].column = c.column;
    std::string text, why;
    // The text is the array's own memory, both points at once. The taken rows therefore need
    // sizeof p to be a whole number of PAGEWIRE_STOP_SIZE records.
    EXPECT_EQ(PageWire_CheckAnswer(packet(PW_STOPS, 0, std::string((const char *)p, sizeof p)), &text, &why) != nullptr,
              c.taken)
        << c.what << ": " << why;
  }
  PageWire_Packet cut = packet(PW_PAGE, 0, "");
  // Eight bytes do not hold a whole record, so the size has to be checked before the later fields
  // are read.
  cut.bytes.resize(8);
  // Shared by the checks from here on. Neither is cleared between calls, which does no harm
  // because the returned pointer is what gets compared.
  std::string text, why;
  EXPECT_EQ(PageWire_CheckAnswer(cut, &text, &why), nullptr);
  cut = packet(PW_DONE, 1, "");
  // The bytes are complete and agree with the header's length, so nothing but this flag tells the
  // reader that the packet was cut.
  cut.truncated = true;
  EXPECT_EQ(PageWire_CheckAnswer(cut, &text, &why), nullptr);
  // The program passes descriptors; a page process never does.
  PageWire_Packet with_fd = packet(PW_DONE, 1, "");
  // Zero is a valid descriptor number, so the reader must not treat it as "none". It is set by
  // hand; no descriptor is passed here.
  with_fd.fd = 0;
  EXPECT_EQ(PageWire_CheckAnswer(with_fd, &text, &why), nullptr);
  with_fd = packet(PW_STOPS, 0, std::string(PAGEWIRE_STOP_SIZE, 'x'));
  with_fd.fd = 0;
  EXPECT_EQ(PageWire_CheckAnswer(with_fd, &text, &why), nullptr);
  // Outline entries are bytes with a layout of their own, not plain text, and the ban on
  // descriptors covers them too.
  with_fd = packet(PW_OUTLINE, 0, PageWire_OutlineBytes("d", "t"));
  with_fd.fd = 0;
  EXPECT_EQ(PageWire_CheckAnswer(with_fd, &text, &why), nullptr);
  // An entry read back as it was made, a 16-bit title's NULs and all.
  std::string destination, title;
  // The entry starts with a byte for the destination's length, here 6 for "page.1"; the title is
  // whatever follows and has no length of its own. ASSERT stops the test on failure, since the
  // strings would then mean nothing.
  ASSERT_TRUE(PageWire_Outline(PageWire_OutlineBytes("page.1", std::string("\xFE\xFF\0A", 4)), &destination, &title));
  EXPECT_EQ(destination, "page.1");
  // The length 4 is needed: built from the bare literal, the string would end at the NUL after
  // \xFE\xFF and lose the last two bytes.
  EXPECT_EQ(title, std::string("\xFE\xFF\0A", 4));
}

// What the device makes of the user's file: PDF and PostScript that file
// alone, SVG its pages, pictures and index beside it.
TEST(PageWire, TargetsAreTheFilesTheDeviceMakesFromTheUsersFile) {
  const int pdf = PW_DEVICE_PDF, svg = PW_DEVICE_SVG, ps = PW_DEVICE_PS;
  // clang-format off
  struct Case {
    // The target is matched against the user's path less its extension: "/d/book.svg" gives
    // "/d/book", and "_p12.svgz" after it means page 12. A dot counts as the start of an extension
    // in the last part of the path alone, so "/d.x/book" is not shortened to "/d" and "/d_p1.svg"
    // is refused.
    const char *user, *target;
    int device;
    PageWire_Output kind;
    // The page or picture number, or -1 where the name carries none or is refused. The rows around
    // 2147483647 guard against wrapping: 4294967297 cut to 32 bits would pass for page 1.
    int64_t number;
  } cases[] = {
      {"/d/book.pdf", "/d/book.pdf", pdf, PWO_FIRST, -1},
      {"/d/book.ps", "/d/book.ps", ps, PWO_FIRST, -1},
      {"/d/book.svg", "/d/book.svgz", svg, PWO_FIRST, -1},
      {"/d/book.svg", "/d/book_p12.svgz", svg, PWO_PAGE, 12},
      {"/d/book.svg", "/d/book_p3.svg", svg, PWO_PAGE, 3},
      {"/d/book.svg", "/d/book_x2.png", svg, PWO_PICTURE, 2},
      {"/d/book.html", "/d/book_toc.html", svg, PWO_INDEX, -1},
      {"/d/book", "/d/book_p1.svg", svg, PWO_PAGE, 1},
      // The PDF and PostScript devices write no file beside theirs.
      {"/d/book.pdf", "/d/book.svg", pdf, PWO_NONE, -1},
      {"/d/book.pdf", "/d/book_toc.html", pdf, PWO_NONE, -1},
      {"/d/book.pdf", "/d/book_p1.svg", pdf, PWO_NONE, -1},
      {"/d/book.pdf", "/d/book_x1.png", pdf, PWO_NONE, -1},
      {"/d/book.ps", "/d/book_p1.svg", ps, PWO_NONE, -1},
      {"/d/book.pdf", "/d/other.pdf", pdf, PWO_NONE, -1},
      {"/d/book.pdf", "/d/book.pdf/../../etc/x", pdf, PWO_NONE, -1},
      {"/d/book.svg", "/d/book_p.svg", svg, PWO_NONE, -1},
      {"/d/book.svg", "/d/book_p1x.svg", svg, PWO_NONE, -1},
      {"/d/book.svg", "/d/book_p1.svg/x", svg, PWO_NONE, -1},
      {"/d/book.svg", "/d/book_x1.png.sh", svg, PWO_NONE, -1},
      {"/d/book.svg", "/d/book_p99999999999.svg", svg, PWO_NONE, -1},
      // Numbers as the writer writes them: no leading zero, within int32.
      {"/d/book.svg", "/d/book_p01.svg", svg, PWO_NONE, -1},
      {"/d/book.svg", "/d/book_p0.svg", svg, PWO_NONE, -1},
      {"/d/book.svg", "/d/book_x007.png", svg, PWO_NONE, -1},
      {"/d/book.svg", "/d/book_p4294967297.svg", svg, PWO_NONE, -1},
      {"/d/book.svg", "/d/book_p2147483648.svg", svg, PWO_NONE, -1},
      {"/d/book.svg", "/d/book_p2147483647.svg", svg, PWO_PAGE, 2147483647},
      {"/d/book.svg", "/d/book", svg, PWO_NONE, -1},
      {"/d.x/book", "/d_p1.svg", svg, PWO_NONE, -1},
      {"", "", svg, PWO_NONE, -1},
  };
  // clang-format on
  for (const Case &c : cases) {
    // No row expects -2, so a call that leaves the number unset fails. PageWire_OutputOf must
    // write it for refused targets as well.
    int64_t number = -2;
    EXPECT_EQ(PageWire_OutputOf(c.user, c.device, c.target, &number), c.kind) << c.user << " " << c.target;
    EXPECT_EQ(number, c.number) << c.user << " " << c.target;
  }
}

// One packet, one descriptor: a second one, or one that comes with a
// packet cut short, is closed at once.
TEST(PageWire, OnlyOneDescriptorIsKept) {
  int pair[2];
  // SOCK_SEQPACKET keeps packet boundaries, so one send matches one receive, and it reports when
  // the other end has closed.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
  // The pipe just supplies a descriptor to pass; nothing is written to it.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The kernel gives the receiver a duplicate, so pipe_fds[0] stays open here and can be passed
  // again below.
  ASSERT_EQ(PageWire_SendRecord(pair[0], PW_GIVEN, 0, "", pipe_fds[0]), 0);
  PageWire_Packet p;
  // The second argument is a point in time, not a duration, hence the sum with PageWire_Now(). A
  // result of 1 means a packet came, 0 that the other end closed, -1 that the deadline passed.
  ASSERT_EQ(PageWire_Receive(pair[1], PageWire_Now() + 5000, &p), 1);
  EXPECT_GE(p.fd, 0);
  // The text was empty, so the record is all there is: the descriptor travels beside the bytes and
  // adds nothing to their count.
  EXPECT_EQ(p.bytes.size(), sizeof(PageWire_Record));
  // The received duplicate belongs to the caller, and p is used again below, so it is closed while
  // its number is still at hand.
  close(p.fd);
  // The two strings join to PAGEWIRE_PACKET_MAX + 1 bytes, one past the limit. The send must fail
  // as a whole, with the error number as its result, and leave nothing in the socket.
  ASSERT_EQ(PageWire_Send(pair[0], "", 0, std::string(PAGEWIRE_PACKET_MAX - 1, 'x') + "yy", pipe_fds[0]), EMSGSIZE);
  // Nothing comes: the wait ends at its deadline.
  EXPECT_EQ(PageWire_Receive(pair[1], PageWire_Now() + 50, &p), -1);
  // Closed before the next receive, which then ends with 0 for a closed peer and not with -1 for a
  // wait that ran out.
  close(pair[0]);
  EXPECT_EQ(PageWire_Receive(pair[1], PageWire_Now() + 5000, &p), 0);
  close(pair[1]);
  // Passing a descriptor does not give it up, so both ends of the pipe are still the test's to
  // close.
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

}  // namespace
