// Dotlift's records for small PNG images, and damaged PNG files, which must
// end with the error page instead of ending the process.
#include <zlib.h>

#include "raster_test.h"

using namespace rt;

namespace {

uint32_t be32(const std::string &s, size_t at) {
  return (uint32_t)(unsigned char)s[at] << 24 | (uint32_t)(unsigned char)s[at + 1] << 16 |
         (uint32_t)(unsigned char)s[at + 2] << 8 | (unsigned char)s[at + 3];
}
void put32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (24 - 8 * i));
}

// Position of a chunk's data, or npos.
size_t chunk(const std::string &png, const char *type) {
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + be32(png, at))
    if (png.compare(at + 4, 4, type) == 0) return at + 8;
  return std::string::npos;
}
// Sets the chunk's CRC right after its data was changed.
void reseal(std::string &png, size_t data) {
  uint32_t len = be32(png, data - 8);
  put32(png, data + len, (uint32_t)crc32(0, (const Bytef *)png.data() + data - 4, len + 4));
}

class Png : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    if (!have("convert") || !have("pnmtopng")) GTEST_SKIP() << "ImageMagick or netpbm is not installed";
  }
  // Runs cmd with {out} naming the PNG it makes.
  std::string make(std::string cmd) {
    std::string file = path("made.png");
    cmd.replace(cmd.find("{out}"), 5, file);
    sh("cd " + dir + " && " + cmd);
    return slurp(file);
  }
  Proc convert(const std::string &png) {
    spill(path("in.png"), png);
    Proc r = run({bin("Dotlift"), "-p", "-b", "-n", path("in.png")}, {}, dir);
    EXPECT_TRUE(sanitizer_clean(r)) << r.err;
    return r;
  }
  static std::string data(const std::string &out) {
    size_t at = out.find("\nTVXImage\n") + 10, end = out.rfind("\n%EndTVXImage");
    return out.substr(at, end - at);
  }
};

TEST_F(Png, Records) {
  // clang-format off
  struct {
    std::string cmd;
    std::vector<std::string> has;
    std::string data;
  } cases[] = {
      {"convert -size 1x1 xc:#102030 -size 1x1 xc:#405060 +append PNG24:{out}",
       {"/Width 2\n/Height 1\n/BitsPerComponent 8\n/Decode [0 1 0 1 0 1]\n/Filter []\n"
        "/ColorSpace /DeviceRGB\n"},
       "\x10\x20\x30\x40\x50\x60"},
      // Opaque keeps its colour and the alpha sample never reaches the output.
      {"convert -size 1x1 xc:'rgba(10,20,30,1)' PNG32:{out}", {"/ColorSpace /DeviceRGB\n"},
       "\x0A\x14\x1E"},
      // 4 bits, 5 entries: 15 palette bytes.
      {"convert -size 1x1 xc:#010203 xc:#040506 xc:#070809 xc:#0A0B0C xc:#0D0E0F +append "
       "-depth 8 ppm:- | pnmtopng > {out}",
       {"/BitsPerComponent 4\n/Decode [0 15]\n/Filter []\n/ColorSpace [/Indexed /DeviceRGB 4 <"},
       ""},
  };
  // clang-format on
  for (auto &c : cases) {
    Proc r = convert(make(c.cmd));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string &t : c.has) EXPECT_NE(r.out.find(t), std::string::npos) << t << r.out;
    if (!c.data.empty()) {
      EXPECT_EQ(data(r.out), c.data) << c.cmd;
    }
    size_t at = r.out.find("/Indexed /DeviceRGB 4 <");
    if (at != std::string::npos) {
      EXPECT_EQ(r.out.find(">]\n", at) - at, 23u + 30u);
    }
  }
  // 10 pixels of 1 bit: 2 bytes a row, the padding bits as the file has them.
  Proc r = convert(make("convert -size 10x2 pattern:gray50 -define png:bit-depth=1 "
                        "-define png:color-type=0 {out}"));
  EXPECT_NE(r.out.find("/BitsPerComponent 1\n/Decode [0 1]\n"), std::string::npos);
  std::string rows = data(r.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], '\x55');
  EXPECT_EQ(rows[1] & 0xC0, 0x40);
  EXPECT_EQ(rows[2], '\xAA');
  EXPECT_EQ(rows[3] & 0xC0, 0x80);
}

TEST_F(Png, GrayWithAlphaIsReported) {
  Proc r = convert(make("convert -size 2x1 xc:'graya(50%,0.5)' -depth 8 -define png:color-type=4 {out}"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Unknown color type 4\n"), std::string::npos);
  EXPECT_NE(r.out.find("/ColorSpace /DeviceGray\n"), std::string::npos);
  EXPECT_EQ(data(r.out).size(), 2u);
}

TEST_F(Png, Damaged) {
  std::string good = make("convert -size 40x30 -seed 1 plasma:fractal PNG24:{out}");
  size_t ihdr = chunk(good, "IHDR"), idat = chunk(good, "IDAT");
  ASSERT_NE(idat, std::string::npos);

  std::string badcrc = good;
  badcrc[idat + 5] ^= 0x55;
  std::string badzip = badcrc;
  badzip[idat] ^= 0x0F;  // the zlib header itself
  reseal(badzip, idat);
  // The zlib stream's own checksum is wrong, in an image data chunk of its
  // own after the last row (libpng only warns there), with right CRCs.
  uint32_t len = be32(good, idat - 8);
  std::string sum = good.substr(idat + len - 4, 4);
  sum[3] ^= 0x01;
  auto idat_chunk = [](const std::string &data) {
    std::string c = "0000IDAT" + data + "0000";
    put32(c, 0, (uint32_t)data.size());
    put32(c, 8 + data.size(), (uint32_t)crc32(0, (const Bytef *)c.data() + 4, data.size() + 4));
    return c;
  };
  std::string badsum = good.substr(0, idat - 8) + idat_chunk(good.substr(idat, len - 4)) +
                       idat_chunk(sum) + good.substr(idat + len + 4);
  std::string huge = good;
  put32(huge, ihdr, 30000);
  put32(huge, ihdr + 4, 30000);
  reseal(huge, ihdr);
  std::string zero = good;
  put32(zero, ihdr, 0);
  reseal(zero, ihdr);
  std::string depth = good;
  depth[ihdr + 8] = 3;  // no RGB image has 3 bits
  reseal(depth, ihdr);

  // clang-format off
  struct {
    std::string file, message;
    bool record;  // the record was begun before the damage showed
  } cases[] = {
      {"", "Bad PNG File", false},
      {"%!PS-Adobe-3.0\n", "Bad PNG File", false},
      {good.substr(0, good.size() / 2), "Bad PNG File", true},
      {good.substr(0, ihdr + 6), "Bad PNG File", false},
      {badcrc, "Bad PNG File", true},
      {badzip, "Bad PNG File", true},
      {badsum, "Bad PNG File", true},
      {huge, "Out of Memory", false},
      {zero, "Bad PNG File", false},
      {depth, "Bad PNG File", false},
  };
  // clang-format on
  for (auto &c : cases) {
    Proc r = convert(c.file);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(" - " + c.message + ".\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("%%Error: " + c.message + "\n"), std::string::npos);
    EXPECT_EQ(r.out.find("\nTVXImage\n") != std::string::npos, c.record) << r.err;
    EXPECT_EQ(r.out.substr(r.out.size() - 14), "%%EndDocument\n");
  }
}

}  // namespace
