// Planelift on PCX files built byte by byte: palette sources, plane
// layouts, runs at line ends, and refused or damaged files.
#include "raster_test.h"

using namespace rt;

namespace {

// The loop variable is unsigned on purpose: a plain char of 0xC5 could turn negative, print as
// ffffffc5 and be cut to "ff" by the three-byte buffer.
std::string hex(const std::string &b) {
  std::string s;
  char two[3];
  for (unsigned char c : b) {
    snprintf(two, sizeof two, "%02x", c);
    s += two;
  }
  return s;
}

// Values wrap at 256, so ramp(768, 3) starts at 03, reaches 00 after 253 bytes and goes round
// three times.
std::string ramp(size_t n, int start) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += (char)(start + i);
  return s;
}

class Pcx : public Scratch {
 protected:
  // Each call overwrites the same in.pcx, so a test must finish with one result before it relies
  // on the file again. The trace variable makes the filter print the lines that Layouts looks for
  // in r.err, and -b -n leave the samples as plain bytes that data() can compare.
  Proc convert(const std::string &file) {
    spill(path("in.pcx"), file);
    Proc r = run({bin("Planelift"), "-p", "-r72", "-b", "-n", path("in.pcx")}, {"TILVEX_TRACE=1"}, dir);
    EXPECT_TRUE(sanitizer_clean(r)) << r.err;
    return r;
  }
  // The palette text of the record.
  static std::string palette(const std::string &out) {
    // Returns an empty string when the record has no indexed colour space. Line breaks inside the
    // hex text are dropped, so the result compares directly with hex().
    size_t at = out.find("/ColorSpace [/Indexed /DeviceRGB ");
    if (at == std::string::npos) return "";
    at = out.find('<', at) + 1;
    std::string s;
    for (; at < out.size() && out[at] != '>'; at++)
      if (out[at] != '\n') s += out[at];
    return s;
  }
  // Status 1, the message, and the error page after the text `written`.
  static void failed_after(const Proc &r, const char *written, const std::string &message) {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(" - " + message + ".\n"), std::string::npos) << r.err;
    size_t at = r.out.find(written), error = r.out.find("%%Error: " + message + "\n");
    // Both positions are checked before they are compared: npos is the largest size_t, so a
    // missing error page would otherwise pass as coming after the written text.
    EXPECT_NE(at, std::string::npos);
    EXPECT_NE(error, std::string::npos);
    EXPECT_LT(at, error);
  }
  static std::string data(const std::string &out) {
    // The 10 is the length of the opening marker with its two newlines. The end is searched from
    // the back because raw samples may happen to contain the closing marker's bytes.
    size_t at = out.find("\nTVXImage\n") + 10, end = out.rfind("\n%EndTVXImage");
    return out.substr(at, end - at);
  }
};

TEST_F(Pcx, PaletteSources) {
  const std::string builtin =
      "000000000080008000008080800000800080808000808080c0c0c00000ff00ff0000ffffff0000ff00ffffff00"
      "ffffff";
  // The two ramps start at different values (0x64 and 0x03), so the palette found in the record
  // shows which source the filter took.
  std::string head48 = ramp(48, 100), tail768 = ramp(768, 3);
  PcxHeader eight;
  eight.bits = 8;
  eight.width = 1;
  eight.bpl = 1;
  eight.palette = head48;
  // The header palette is filled in although version 3 is expected to ignore it: the version must
  // select the built-in colours, not an empty header. Versions 2 and 5 differ from this header
  // only in that byte and must use the 48 bytes.
  PcxHeader v3four;
  v3four.planes = 4;
  v3four.version = 3;
  v3four.palette = head48;
  PcxHeader v3one = v3four;
  v3one.planes = 1;
  PcxHeader v2four = v3four;
  v2four.version = 2;
  PcxHeader v5four = v3four;
  v5four.version = 5;
  // clang-format off
  struct {
    // An 8-bit file ends with 0x0c and 768 palette bytes. Where that is missing, the expected
    // palette is the header's 48 bytes padded with 720 zero bytes to the same 768; one such file
    // is long enough but has 01 in the marker's place.
    std::string file, palette;
    bool damaged;  // the 256-colour palette is missing: written, then failed
  } cases[] = {
      {pcx(eight, "\x05", "\x0c" + tail768), hex(tail768), false},
      {pcx(eight, "\x05", std::string(800, '\x01')), hex(head48) + std::string(2 * 720, '0'), true},
      {pcx(eight, "\x05"), hex(head48) + std::string(2 * 720, '0'), true},  // shorter than a palette
      {pcx(v3four, std::string(4, '\0')), builtin, false},
      {pcx(v3one, std::string(1, '\0')), "000000ffffff", false},
      {pcx(v2four, std::string(4, '\0')), hex(head48), false},
      {pcx(v5four, std::string(4, '\0')), hex(head48), false},  // 16 colours keep theirs in the header
  };
  // clang-format on
  for (auto &c : cases) {
    Proc r = convert(c.file);
    EXPECT_EQ(palette(r.out), c.palette);
    if (!c.damaged) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    // The whole image, then the error page.
    failed_after(r, "\n%EndTVXImage\n", "BAD PCX PALETTE");
  }
}

TEST_F(Pcx, Layouts) {
  // One line is three runs of four bytes, one for each plane. Taking a byte from each in turn
  // gives 01 11 21, 02 12 22, 03 13 23, and the fourth byte of each plane is dropped.
  PcxHeader rgb;  // 24 bits, odd width, one spare byte a line
  rgb.bits = 8;
  rgb.planes = 3;
  rgb.width = 3;
  rgb.bpl = 4;
  // 41 is a literal and C5 20 means five times 20, but only three fit the first line. The other
  // two are dropped, not carried over, so the second line is 07 four times.
  PcxHeader runs;  // a run longer than what is left of its line
  runs.bits = 8;
  runs.width = 4;
  runs.height = 2;
  runs.bpl = 4;
  // F0 and CC have both top bits set and so must be written as runs of one (C1 F0). The planes are
  // F0, CC, AA and 00 with the first as the lowest bit: pixel 0 has bits 1, 1, 1, 0 and is 7,
  // pixel 1 has 1, 0, 0 after its first 1, 1 swap to 1, 1, 0, 0 and is 3.
  PcxHeader planes;  // four 1-bit planes make 4-bit pixels
  planes.planes = 4;
  // The six bits after the tenth pixel pass through as the file has them, hence ffff.
  PcxHeader bits;  // 1 bit, 10 pixels in 2 bytes
  bits.width = 10;
  bits.bpl = 2;
  // clang-format off
  struct {
    std::string file, data, trace;
  } cases[] = {
      {pcx(rgb, std::string("\x01\x02\x03\x00\x11\x12\x13\x00\x21\x22\x23\x00", 12)),
       "011121021222031323", "PCX planes=3, bpl = 4, bitperpix=8. n=24\n"},
      {pcx(runs, "\x41\xC5\x20\xC4\x07", "\x0c" + std::string(768, '\0')), "4120202007070707",
       "n=8\n"},
      {pcx(planes, std::string("\xC1\xF0\xC1\xCC\xAA\x00", 6)), "73516240", "n=4\n"},
      {pcx(bits, "\xC2\xFF"), "ffff", "n=1\n"},
  };
  // clang-format on
  for (auto &c : cases) {
    Proc r = convert(c.file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hex(data(r.out)), c.data);
    EXPECT_NE(r.err.find(c.trace), std::string::npos) << r.err;
  }
}

TEST_F(Pcx, Refused) {
  PcxHeader ok;
  std::vector<std::pair<std::string, const char *>> cases;
  // Every case changes a fresh copy of the header, so one change can't hide behind another. The
  // parameter is a plain function pointer, which only lambdas without captures convert to.
  auto with = [&](void (*change)(PcxHeader &), const char *why) {
    PcxHeader h = ok;
    change(h);
    cases.push_back({pcx(h, std::string(64, '\0')), why});
  };
  with([](PcxHeader &h) { h.encoding = 0; }, "encoding");
  with([](PcxHeader &h) { h.manufacturer = 11; }, "manufacturer");
  with([](PcxHeader &h) { h.bpl = 0; }, "no bytes per line");
  with([](PcxHeader &h) { h.bits = 2, h.planes = 4; }, "2 bits x 4 planes");
  with([](PcxHeader &h) { h.bits = 4; }, "4 bits x 1 plane");
  with([](PcxHeader &h) { h.xmin = 5, h.width = 0; }, "xmax below xmin");
  with([](PcxHeader &h) { h.ymin = 9, h.height = -1; }, "ymax below ymin");
  with([](PcxHeader &h) { h.bits = 8, h.width = 100, h.bpl = 50; }, "lines too short");
  // 100 pixels of 1 bit need 13 bytes; 12 hold only 96.
  with([](PcxHeader &h) { h.width = 100, h.bpl = 12; }, "lines too short for 1 bit");
  // Each field fits its 16 bits, but 65535 x 3 x 65535 is about 12.9 thousand million bytes, more
  // than 32 bits can count.
  with([](PcxHeader &h) { h.bits = 8, h.planes = 3, h.width = h.height = 65535, h.bpl = 65535; },
       "too large");
  cases.push_back({pcx(ok, "").substr(0, 100), "short header"});
  for (auto &c : cases) {
    Proc r = convert(c.first);
    EXPECT_EQ(r.status, 1) << c.second;
    EXPECT_NE(r.err.find(" - BAD PCX FILE.\n"), std::string::npos) << c.second << r.err;
    EXPECT_NE(r.out.find("%%Error: BAD PCX FILE\n"), std::string::npos) << c.second;
    // A bad header must be refused before the record starts, unlike damaged data, which shows up
    // after it.
    EXPECT_EQ(r.out.find("\nTVXImage\n"), std::string::npos) << c.second;
  }
}

TEST_F(Pcx, DamagedData) {
  PcxHeader h;
  h.bits = 8;
  h.width = 4;
  h.height = 3;
  h.bpl = 4;
  // The image needs 12 bytes. The first input stops one byte into the second line, the second
  // after a run count that has no value byte. Neither has a palette at its end, yet the data error
  // is the one to be reported.
  for (const std::string &data : {std::string("\x01\x02\x03\x04\x05"), std::string("\x01\x02\x03\x04\xC4")}) {
    // The record started stays, the error page follows it.
    failed_after(convert(pcx(h, data)), "\nTVXImage\n", "BAD PCX DATA");
  }
}

}  // namespace
