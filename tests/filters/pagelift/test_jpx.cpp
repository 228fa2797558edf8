// JPEG 2000 images: fixtures made with opj_compress inside PDF files the
// test writes; the samples in the EPS against opj_decompress's output or
// against values the test computes from the components.
#include <math.h>

#include "pagelift_test.h"

namespace {

// Each test builds a small image with known samples, has opj_compress encode it, wraps the result
// in a one-page PDF and runs Pagelift on it. The hexadecimal samples cut out of the EPS must then
// equal either what opj_decompress makes of the same file or values worked out from the
// components. That second comparison holds because the encoder is given no compression rate and so
// stays lossless. Failing input must draw a red square instead, and a last test lets Ghostscript
// paint an image. The helpers write under fixed names in the scratch folder, so a later call with
// the same name replaces the earlier file.
class Jpx : public rt::Scratch {
 protected:
  void SetUp() override {
    rt::Scratch::SetUp();
    if (!rt::have("opj_compress") || !rt::have("opj_decompress"))
      GTEST_SKIP() << "the OpenJPEG tools (libopenjp2-tools) are not installed";
  }
  // The EPS of a page that draws the JPEG 2000 file as image Im1.
  std::string convert(const std::string &jp2, int width, int height, const std::string &space,
                      rt::Proc *run = nullptr) {
    // The space argument is pasted into the image dictionary as it stands, so it needs its own
    // leading blank; an empty one leaves /ColorSpace out, and the colour space must then come from
    // the JPEG 2000 file.
    std::string data = pl::slurp(jp2);
    pl::Pdf p = pl::page("q 100 0 0 100 0 0 cm /Im1 Do Q", "/Resources << /XObject << /Im1 5 0 R >> >>",
                         {pl::stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                                         " /Height " + std::to_string(height) + space +
                                         " /BitsPerComponent 8 /Filter /JPXDecode",
                                     data)});
    std::string pdf = path("jpx.pdf");
    pl::spill(pdf, p.build());
    // With no output file named, the EPS arrives on standard output. The exit status is not
    // checked here; a caller that cares passes run.
    rt::Proc r = pl::pagelift({pdf});
    EXPECT_TRUE(rt::sanitizer_clean(r)) << r.err;
    if (run) *run = r;
    return r.out;
  }
  std::string pnm(const std::string &name, const char *magic, int w, int h, const std::string &px) {
    std::string p = path(name);
    pl::spill(p, std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + px);
    return p;
  }
  std::string compress(const std::string &in, const std::string &out, const std::string &extra = "") {
    std::string p = path(out);
    // The ending of the output name picks the format: .jp2 gives the boxed file, .j2k a bare
    // codestream. One resolution level means no wavelet decomposition, which suits images a few
    // pixels wide.
    rt::sh("opj_compress -i " + shell_quote(in) + " -o " + shell_quote(p) + " -n 1 " + extra + " >/dev/null");
    return p;
  }
  // The samples opj_decompress gives, without the PNM header.
  std::string decompress(const std::string &jp2, const std::string &out) {
    std::string p = path(out);
    rt::sh("opj_decompress -i " + shell_quote(jp2) + " -o " + shell_quote(p) + " >/dev/null");
    std::string d = pl::slurp(p);
    size_t comment = d.find("\n#");
    // Only a comment directly after the magic number counts, hence the limit of 4: in "P5\n# x\n13
    // 7" the match is at 2. Further on, the same two bytes could be samples. The erased length
    // includes the comment's line end.
    if (comment != std::string::npos && comment < 4) d.erase(comment + 1, d.find('\n', comment + 1) - comment);
    int w, h, maxval, used = 0;
    if (sscanf(d.c_str(), "P%*d %d %d %d%n", &w, &h, &maxval, &used) != 3) return "";
    // Exactly one byte separates the maximum value from the samples. Skipping white space in
    // general would eat samples such as 10 or 32.
    size_t at = (size_t)used + 1;
    return d.substr(at);
  }
};

// The bytes written after Do*, and the dictionary before it.
std::string samples(const std::string &eps, std::string *dict = nullptr) {
  size_t start = eps.find("\nDo*\n");
  size_t end = eps.find("\nEI\n", start);
  if (start == std::string::npos || end == std::string::npos) return "";
  if (dict) *dict = eps.substr(eps.rfind("dict begin", start), start - eps.rfind("dict begin", start));
  std::string hex, out;
  // Line ends and any closing > are dropped, so the digits pair up across lines.
  for (char c : eps.substr(start + 5, end - start - 5))
    if (isxdigit((unsigned char)c)) hex += c;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)strtol(hex.substr(i, 2).c_str(), nullptr, 16);
  return out;
}

// Repeatable samples that differ between neighbours and components, so swapped channels or shifted
// rows show. With 3 components and seed 1 they begin 11, 48, 85, 127.
std::string pattern(int w, int h, int comps, int seed) {
  std::string px;
  for (int i = 0; i < w * h * comps; i++) px += (char)((i * 37 + seed * 11 + (i / comps) * 5) & 255);
  return px;
}

TEST_F(Jpx, GreyAndRgbEqualTheReferenceDecoder) {
  // clang-format off
  struct Case {
    const char *magic, *ext, *space;
    int comps;
  } cases[] = {{"P5", "pgm", " /ColorSpace /DeviceGray", 1}, {"P6", "ppm", " /ColorSpace /DeviceRGB", 3},
               {"P6", "ppm", "", 3}};
  // clang-format on
  for (const Case &c : cases) {
    std::string src = pnm(std::string("in.") + c.ext, c.magic, 13, 7, pattern(13, 7, c.comps, 1));
    std::string jp2 = compress(src, "in.jp2");
    std::string want = decompress(jp2, std::string("ref.") + c.ext);
    std::string dict, eps = convert(jp2, 13, 7, c.space);
    std::string got = samples(eps, &dict);
    EXPECT_EQ(got.size(), (size_t)13 * 7 * c.comps);
    EXPECT_EQ(got, want) << c.ext;
    EXPECT_NE(dict.find("/Filter /ASCIIHexDecode def"), std::string::npos) << dict;
    EXPECT_NE(dict.find(c.comps == 3 ? "/DeviceRGB" : "/DeviceGray"), std::string::npos) << dict;
    // Two digits a byte plus one line end after every 36 bytes: grey gives 182 + 2 = 184, RGB 546
    // + 7 = 553. The division drops the unfinished last line.
    EXPECT_NE(dict.find("/Length " + std::to_string(2 * 91 * c.comps + 91 * c.comps / 36) + " def"),
              std::string::npos)
        << dict;
  }
}

TEST_F(Jpx, FourComponentsAndTwelveBits) {
  // Four 8-bit components: one byte a pixel, from component 0.
  std::string raw;
  std::string comp0;
  for (int c = 0; c < 4; c++)
    for (int i = 0; i < 6 * 5; i++) {
      // Raw input is planar, all of one component before the next, so component 0 is the first 30
      // bytes.
      char v = (char)(i * 7 + c * 50);
      raw += v;
      if (c == 0) comp0 += v;
    }
  pl::spill(path("cmyk.raw"), raw);
  std::string jp2 = compress(path("cmyk.raw"), "cmyk.jp2", "-F 6,5,4,8,u");
  EXPECT_EQ(samples(convert(jp2, 6, 5, " /ColorSpace /DeviceCMYK")), comp0);

  // 12-bit grey: the low 8 bits of each sample.
  std::string raw12, low;
  const int values[] = {4095, 256, 0, 255, 1000, 3000};
  for (int i = 0; i < 6 * 2; i++) {
    // Subtracting i makes the second row differ from the first. The fifth sample is 1000 - 4 =
    // 996, or 0x3E4, and must come out as 228; scaling to 8 bits would give 62.
    int v = values[i % 6] - i;
    if (v < 0) v = 0;
    // The .raw format takes samples over 8 bits with the high byte first.
    raw12 += (char)(v >> 8);
    raw12 += (char)(v & 255);
    low += (char)(v & 255);
  }
  pl::spill(path("g12.raw"), raw12);
  jp2 = compress(path("g12.raw"), "g12.jp2", "-F 6,2,1,12,u");
  EXPECT_EQ(samples(convert(jp2, 6, 2, "")), low);
}

TEST_F(Jpx, SyccUsesTheVideoRangeFormula) {
  std::string px = pattern(5, 4, 3, 3);
  px[0] = 16, px[1] = (char)128, px[2] = (char)128;         // black
  px[3] = (char)235, px[4] = (char)128, px[5] = (char)128;  // 254 254 254
  std::string jp2 = compress(pnm("rgb.ppm", "P6", 5, 4, px), "rgb.jp2");
  std::string data = pl::slurp(jp2);
  size_t colr = data.find("colr");
  ASSERT_NE(colr, std::string::npos);
  ASSERT_EQ(data[colr + 4], 1) << "an enumerated colour space";
  // The enumerated colour space is a four-byte big-endian number at offsets 7 to 10 after the box
  // type, so its low byte is enough. The samples stay as they were and are merely read as Y, Cb,
  // Cr.
  data[colr + 10] = 18;  // sYCC
  std::string sycc = path("sycc.jp2");
  pl::spill(sycc, data);
  std::string got = samples(convert(sycc, 5, 4, ""));
  ASSERT_EQ(got.size(), px.size());
  // Clamps, then truncates: Y = 235 gives 1.164 * 219 = 254.9, hence 254. The float and double
  // casts below matter because a tiny rounding difference can move a truncated value by one.
  auto byte = [](float v) { return v <= 0 ? 0 : (v > 255 ? 255 : (int)v); };
  for (size_t p = 0; p < px.size(); p += 3) {
    float Y = (uint8_t)px[p], Cb = (uint8_t)px[p + 1], Cr = (uint8_t)px[p + 2];
    float y = (float)(1.164 * (double)(Y - 16.0f));
    int want[3] = {byte((float)(y + 1.596 * (double)(Cr - 128.0f))),
                   byte((float)(y - 0.813 * (double)(Cr - 128.0f) - 0.391 * (double)(Cb - 128.0f))),
                   byte((float)(y + 2.018 * (double)(Cb - 128.0f)))};
    for (int k = 0; k < 3; k++) EXPECT_EQ((uint8_t)got[p + k], want[k]) << p / 3 << " " << k;
  }
  EXPECT_EQ((uint8_t)got[0], 0);
  EXPECT_EQ((uint8_t)got[3], 254);
}

TEST_F(Jpx, FailuresAndSizes) {
  std::string src = pnm("g.pgm", "P5", 20, 10, pattern(20, 10, 1, 2));
  // A bare codestream is no JP2 file: the red square, never its bytes as samples.
  std::string j2k = compress(src, "g.j2k");
  rt::Proc run;
  std::string eps = convert(j2k, 20, 10, "", &run);
  EXPECT_NE(run.err.find("ERROR -> j2k_to_image: failed to decode image!\n"), std::string::npos);
  EXPECT_NE(eps.find("q 1 0 0 rg 0 0 m 0 1 l 1 1 l 1 0 l f Q\n"), std::string::npos);
  EXPECT_EQ(eps.find("\nDo*"), std::string::npos);
  // A size other than the dictionary's: the written dictionary has the decoded one.
  std::string jp2 = compress(src, "g.jp2");
  std::string dict;
  std::string got = samples(convert(jp2, 10, 10, ""), &dict);
  EXPECT_EQ(got, decompress(jp2, "ref.pgm"));
  EXPECT_NE(dict.find("/Width 20 def"), std::string::npos) << dict;
  EXPECT_NE(dict.find("/Height 10 def"), std::string::npos) << dict;
  // Garbage and an empty stream: the red square.
  pl::spill(path("junk.jp2"), "\0\0\0\x0cjP  \r\n\x87\n garbage");
  EXPECT_NE(convert(path("junk.jp2"), 5, 5, "").find(" 1 0 0 rg "), std::string::npos);
}

TEST_F(Jpx, DrawnByGhostscript) {
  if (!rt::have("gs")) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  std::string px(16 * 16 * 3, '\0');
  for (int i = 0; i < 16 * 16; i++) px[3 * i] = (char)255;  // red
  std::string jp2 = compress(pnm("red.ppm", "P6", 16, 16, px), "red.jp2");
  std::string eps = path("red.eps");
  pl::spill(eps, convert(jp2, 16, 16, " /ColorSpace /DeviceRGB"));
  ASSERT_EQ(pl::gs_unsafe(dir, eps, "ppmraw", path("red.ppm.out")).status, 0);
  rt::Image im = rt::read_ppm(path("red.ppm.out"));
  ASSERT_GT(im.w, 0);
  // The image fills the lower left 100 points: red there.
  size_t at = ((size_t)(im.h - 10) * im.w + 10) * 3;
  EXPECT_EQ((int)im.rgb[at], 255);
  // White paper also has red at 255; the low green value tells the image from an empty page.
  EXPECT_LT((int)im.rgb[at + 1], 20);
}

}  // namespace
