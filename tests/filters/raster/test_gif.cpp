// Framelift on GIF files built byte by byte: animation frames and their
// trailer, durations, loops, transparency, sample widths, interlacing, and
// damaged files.
#include "raster_test.h"

using namespace rt;

namespace {

std::string u16(int v) { return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF)}; }

// LZW data of the pixels with a clear code often enough that the code width
// never grows, in sub-blocks, ended by a zero-length block. Codes may be
// given raw instead of pixels.
std::string lzw(const std::vector<int> &codes, int minsize, bool raw = false) {
  int clear = 1 << minsize, width = minsize + 1;
  std::string bytes;
  uint32_t acc = 0;
  int bits = 0;
  auto emit = [&](int code) {
    acc |= (uint32_t)code << bits;
    for (bits += width; bits >= 8; bits -= 8, acc >>= 8) bytes += (char)(acc & 0xFF);
  };
  if (!raw) emit(clear);
  int since = 0;
  for (int c : codes) {
    if (!raw && since == clear - 2) {
      emit(clear);
      since = 0;
    }
    emit(c);
    since++;
  }
  if (!raw) emit(clear + 1);
  if (bits > 0) bytes += (char)(acc & 0xFF);
  std::string out(1, (char)minsize);
  for (size_t at = 0; at < bytes.size(); at += 255) {
    std::string part = bytes.substr(at, 255);
    out += (char)part.size() + part;
  }
  return out + '\0';
}

std::string table(int entries) {
  std::string t;
  for (int i = 0; i < entries; i++) t += std::string{(char)(i * 7), (char)(i * 13), (char)(255 - i)};
  return t;
}

// Screen descriptor with a global table of 2^bits entries (none for bits 0).
std::string screen(int w, int h, int bits) {
  std::string s = "GIF89a" + u16(w) + u16(h);
  s += (char)(bits ? 0x80 | (bits - 1) : 0);
  s += std::string("\0\0", 2);
  return s + (bits ? table(1 << bits) : "");
}

std::string image(int left, int top, int w, int h, const std::string &data, int flags = 0,
                  const std::string &local = "") {
  return "," + u16(left) + u16(top) + u16(w) + u16(h) + (char)flags + local + data;
}

std::string control(int delay, int transparent) {
  return std::string("!\xF9\x04", 3) + (char)(transparent >= 0 ? 1 : 0) + u16(delay) +
         (char)(transparent >= 0 ? transparent : 0) + '\0';
}

std::string looping(int loops) {
  return std::string("!\xFF\x0BNETSCAPE2.0\x03\x01", 16) + u16(loops) + '\0';
}

std::vector<int> pixels(int n, int colours) {
  std::vector<int> p;
  for (int i = 0; i < n; i++) p.push_back(i % colours);
  return p;
}

class Gif : public Scratch {
 protected:
  Proc convert(const std::string &file, std::vector<std::string> opts = {}) {
    spill(path("in.gif"), file);
    std::vector<std::string> args = {bin("Framelift"), "-p", "-r72", "-b", "-n"};
    args.insert(args.end(), opts.begin(), opts.end());
    args.push_back(path("in.gif"));
    Proc r = run(args, {"TILVEX_TRACE=1"}, dir);  // the trace shows the colour found
    EXPECT_TRUE(sanitizer_clean(r)) << r.err;
    return r;
  }
  static size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += what.size()) n++;
    return n;
  }
};

const char Guard[] =
    "%EndTVXImage\n"
    "svgstatus not {\n"
    "  /svgbuf 1024 string def\n"
    "  {\n"
    "    currentfile svgbuf { readline } stopped { pop pop () true } if\n"
    "    not {pop exit} if\n"
    "    (%EOF) anchorsearch { pop pop exit } if\n"
    "    pop\n"
    "  } loop\n"
    "} if \n"
    "\n[ /Next svgframe\n";

TEST_F(Gif, SingleImage) {
  Proc r = convert(screen(4, 2, 1) + image(0, 0, 4, 2, lzw(pixels(8, 2), 2)) + ";");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.out, "\nTVXImage\n"), 1u);
  EXPECT_EQ(r.out.find("svgframe"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 19), "\n%EndTVXImage\n%EOF\n");
  EXPECT_NE(r.err.find("BgColorExt=-1, BgColor=0\n"), std::string::npos);
  Proc quiet = run({bin("Framelift"), "-p", "-r72", "-b", "-n", path("in.gif")}, {}, dir);
  EXPECT_EQ(quiet.err.find("BgColorExt"), std::string::npos) << "traced only when asked";
}

TEST_F(Gif, AnimationTrailer) {
  // clang-format off
  struct {
    std::string ext;
    const char *trailer;  // empty: none
  } cases[] = {
      {"", "[ /repeatCount 1 /Params svgframe\n%EOF\n"},
      {looping(0), ""},
      {looping(3), "[ /repeatCount 4 /Params svgframe\n%EOF\n"},
  };
  // clang-format on
  for (auto &c : cases) {
    std::string frame = image(0, 0, 2, 2, lzw(pixels(4, 2), 2));
    Proc r = convert(screen(2, 2, 1) + c.ext + frame + frame + frame + ";");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count(r.out, Guard), 1u);
    EXPECT_EQ(count(r.out, "\n[ /Next svgframe\n"), 2u);
    EXPECT_EQ(count(r.out, "%%Page:"), 1u);
    std::string end = "%EndTVXImage\n" + std::string(c.trailer[0] ? c.trailer : "%EOF\n");
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
  }
}

TEST_F(Gif, DurationsAndTransparency) {
  std::string frame = image(0, 0, 2, 2, lzw(pixels(4, 16), 4));
  Proc r = convert(screen(2, 2, 4) + control(25, 5) + frame + control(10, 20) + frame + frame + ";");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("%%Page: 1 1\n[ /Dur 0.25 /Params svgframe\n[\n/MaskColor [5]\n"),
            std::string::npos);
  // Index 20 is beyond a 16-colour table: no mask; the duration stays in force.
  EXPECT_EQ(count(r.out, "[ /Next svgframe\n[ /Dur 0.1 /Params svgframe\n[\n/Name"), 2u);
  EXPECT_EQ(count(r.out, "/MaskColor"), 1u);
  EXPECT_NE(r.err.find("BgColorExt=20, BgColor=0\n"), std::string::npos);
}

TEST_F(Gif, SampleWidthFollowsTheTable) {
  struct {
    int bits, per_sample;
  } cases[] = {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {8, 8}};
  for (auto &c : cases) {
    int minsize = c.bits < 2 ? 2 : c.bits;
    Proc r = convert(screen(3, 1, c.bits) + image(0, 0, 3, 1, lzw(pixels(3, 2), minsize)) + ";");
    EXPECT_EQ(r.status, 0);
    char decode[64];
    snprintf(decode, sizeof decode, "/BitsPerComponent %d\n/Decode [0 %d]\n", c.per_sample,
             (1 << c.per_sample) - 1);
    EXPECT_NE(r.out.find(decode), std::string::npos) << c.bits;
    char space[64];
    snprintf(space, sizeof space, "/ColorSpace [/Indexed /DeviceRGB %d <", (1 << c.bits) - 1);
    EXPECT_NE(r.out.find(space), std::string::npos);
  }
}

TEST_F(Gif, InterlacedRowsAndPlacement) {
  std::vector<int> rows;
  for (int i = 0; i < 10; i++) rows.push_back(i);
  Proc r = convert(screen(40, 30, 8) + image(4, 3, 1, 10, lzw(rows, 8), 0x40) + ";");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("%%BoundingBox: 0 0 40 30\n"), std::string::npos);
  EXPECT_NE(r.out.find("/BBox [4 17 5 27]\n"), std::string::npos);
  size_t at = r.out.find("TVXImage\n") + 9;
  EXPECT_EQ(r.out.substr(at, 10), std::string("\0\5\3\6\2\7\4\x08\1\x09", 10));
}

TEST_F(Gif, LocalTableAndBackground) {
  // The local table's copy of the screen's background entry names it.
  std::string local = table(4);
  local.replace(3 * 2, 3, table(2).substr(0, 3));
  std::string file = screen(2, 1, 1) + image(0, 0, 2, 1, lzw({2, 3}, 2), 0x81, local) + ";";
  Proc r = convert(file);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("BgColorExt=-1, BgColor=2\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("/BitsPerComponent 2\n"), std::string::npos);
}

// A damaged file is written as far as it goes, then fails with the error
// page after it; flaws that lose no pixel stay warnings.
TEST_F(Gif, DamagedImagesFail) {
  std::string head = screen(2, 2, 1);
  std::string good = image(0, 0, 2, 2, lzw(pixels(4, 2), 2));
  // clang-format off
  struct {
    std::string file;
    const char *err;
    size_t records;
    const char *failure;  // null: success
  } cases[] = {
      {head, "", 0, "file read error"},  // ends after the screen
      {head + good, "", 1, "file read error"},  // no trailer
      {head + good.substr(0, good.size() - 2), "warning: wrong rastersize: 3 bytes\n", 1,
       "file read error"},
      {head + image(0, 0, 2, 2, lzw({7}, 2)) + ";", "code  7 to large for 4\ndecompression error.\n",
       1, "damaged image data"},
      {head + image(0, 0, 2, 2, lzw({4, 0, 7}, 2, true)) + ";", "code  7 to large for 6\n", 1,
       "damaged image data"},
      {head + image(0, 0, 2, 2, lzw(pixels(3, 2), 2)) + ";", "wrong rastersize: 3 bytes\n", 1,
       "damaged image data"},
      // A minimum code size of 12 is refused; the next image still decodes.
      {head + image(0, 0, 2, 2, std::string("\x0c\x02\xff\xff\x00", 5)) + good + ";",
       "bad LZW minimum code size 12\n", 2, "damaged image data"},
      {head + "x" + good + ";", "{SKIPPED 'x'(78)}", 1, nullptr},  // stray byte
      {head + image(0, 0, 2, 2, lzw(pixels(6, 2), 2)) + ";", "raster full before eoi code\n", 1,
       nullptr},
  };
  // clang-format on
  for (auto &c : cases) {
    Proc r = convert(c.file);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(count(r.out, "\nTVXImage\n"), c.records) << c.err;
    if (!c.failure) {
      EXPECT_EQ(r.status, 0) << c.err;
      EXPECT_EQ(r.out.substr(r.out.size() - 5), "%EOF\n");
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_NE(r.err.find(std::string(" - ") + c.failure + ".\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(std::string("%EOF\n%!PS-Adobe-3.0 EPSF-3.0\n")), std::string::npos);
    EXPECT_NE(r.out.find(std::string("%%Error: ") + c.failure + "\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 14), "%%EndDocument\n");
  }
}

TEST_F(Gif, Refused) {
  // clang-format off
  struct {
    std::string file;
    const char *message;
  } cases[] = {
      {"PNG\r\n\x1a\n", "file is not a GIF file"},
      {"GIF8", "file is not a GIF file"},
      {"GIF89a\x02", "file read error"},
      {screen(2, 2, 0) + image(0, 0, 2, 2, lzw(pixels(4, 2), 2)), "no colormap present for image"},
      {screen(2, 2, 1) + std::string(",\0\0\0", 4), "file read error"},
      // A few bytes may declare a huge image.
      {screen(2, 2, 1) + image(0, 0, 65535, 65535, lzw({0}, 2)),
       "image too large (over 100000000 pixels)"},
      {screen(2, 2, 1) + image(0, 0, 10001, 10000, lzw({0}, 2)),
       "image too large (over 100000000 pixels)"},
  };
  // clang-format on
  for (auto &c : cases) {
    Proc r = convert(c.file);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(std::string(" - ") + c.message + ".\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(std::string("%%Error: ") + c.message + "\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 14), "%%EndDocument\n");
  }
}

// Under -g the screen fills the box and every frame keeps its place on it,
// scaled per axis.
TEST_F(Gif, FramesScaledIntoTheBox) {
  std::string file = screen(6, 4, 2) + image(0, 0, 6, 4, lzw(pixels(24, 4), 2)) +
                     image(1, 1, 3, 2, lzw({3, 3, 3, 2, 2, 2}, 2)) +
                     image(4, 0, 2, 3, lzw({1, 1, 1, 1, 1, 1}, 2)) + ";";
  Proc r = convert(file, {"-g10,20,28,28"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("%%BoundingBox: 10 20 28 28\n"), std::string::npos);
  for (const char *box : {"/BBox [10 20 28 28]\n", "/BBox [13 22 22 26]\n", "/BBox [22 22 28 28]\n"})
    EXPECT_NE(r.out.find(box), std::string::npos) << box;

  // Drawn with every frame over the last, by an interpreter that animates.
  if (!have("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  spill(path("anim.gif"), file);
  r = run({bin("Framelift"), "-p" + header(), "-g0,0,18,8", path("anim.gif"), path("a.eps")});
  ASSERT_EQ(r.status, 0) << r.err;
  spill(path("animate.ps"), "/svgstatus { true } def /svgframe { cleartomark } def\n");
  spill(path("page.ps"), "(" + path("animate.ps") + ") run (" + path("a.eps") + ") run showpage\n");
  Proc g = run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dDEVICEWIDTHPOINTS=18",
                "-dDEVICEHEIGHTPOINTS=8", "-dFIXEDMEDIA", "-r72", "-sDEVICE=ppmraw",
                "-sOutputFile=" + path("a.ppm"), "--permit-file-read=" + dir + "/", path("page.ps")});
  EXPECT_EQ(g.out + g.err, "");
  Image im = read_ppm(path("a.ppm"));
  ASSERT_EQ(im.w, 18);
  ASSERT_EQ(im.h, 8);
  std::string pal = table(4);
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 18; x++) {
      int sx = x / 3, sy = y / 2, index = (sy * 6 + sx) % 4;
      if (sx >= 1 && sx < 4 && sy >= 1 && sy < 3) index = sy == 1 ? 3 : 2;
      if (sx >= 4 && sy < 3) index = 1;
      EXPECT_EQ(im.rgb[3 * (y * 18 + x)], (unsigned char)pal[3 * index]) << x << "," << y;
    }
  }
}

// Frame 0 of an animation drawn in its screen: the later frames are skipped
// by an interpreter that does not animate, in every encoding, also binary
// data with lines longer than the skipping code's buffer.
TEST_F(Gif, FirstFrameDrawn) {
  if (!have("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  std::string file = screen(6, 4, 1) + control(10, -1) +
                     image(1, 1, 3, 2, lzw({1, 0, 1, 0, 1, 1}, 2)) +
                     image(0, 0, 9000, 1, lzw(pixels(9000, 1), 2)) + ";";
  spill(path("anim.gif"), file);
  for (std::vector<std::string> enc : {std::vector<std::string>{"-a"}, {"-h", "-n"}, {"-b", "-n"}}) {
    std::vector<std::string> args = {bin("Framelift"), "-p" + header(), "-r72"};
    args.insert(args.end(), enc.begin(), enc.end());
    args.push_back(path("anim.gif"));
    args.push_back(path("a.eps"));
    Proc r = run(args);
    ASSERT_EQ(r.status, 0);
    std::string log;
    Image im = render(path("a.eps"), 72, &log);
    EXPECT_EQ(log, "") << enc[0];
    ASSERT_EQ(im.w, 6);
    ASSERT_EQ(im.h, 4);
    // Red of entry 1 is 7, of entry 0 is 0; outside the frame the page stays white.
    auto px = [&](int x, int y) { return im.rgb[3 * (y * 6 + x)]; };
    EXPECT_EQ(px(0, 0), 255);
    EXPECT_EQ(px(1, 1), 7);
    EXPECT_EQ(px(2, 1), 0);
    EXPECT_EQ(px(3, 2), 7);
    EXPECT_EQ(px(5, 3), 255);
  }
}

}  // namespace
