// The JPEG decoder against files made by cjpeg, decoded to the bytes
// djpeg gives; broken and oversized streams end the data with messages.
#include <gtest/gtest.h>

#include "codec_dct.h"
#include "codec_support.h"

using namespace csup;

namespace {

// A picture with gradients, edges and noise, as a PNM file.
Bytes pnm(int width, int height, bool grey) {
  // The header closes with one newline and the samples follow at once, one a pixel for P5 and
  // three for P6.
  Bytes b = bytes(std::string(grey ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) +
                  "\n255\n");
  uint32_t x = 99;
  for (int r = 0; r < height; r++)
    for (int c = 0; c < width; c++)
      for (int k = 0; k < (grey ? 1 : 3); k++) {
        // Unsigned arithmetic wraps, so the fixed seed gives the same noise on every run; the top
        // four bits add 0 to 15 to a sample.
        x = x * 1103515245u + 12345u;
        // The mask wraps sums over 255, which puts hard edges into the gradient. At width 97, row
        // 0, column 96 and k 2 the sum is 252 + 160 + 0 plus noise, and 412 wraps to 156.
        int v = (c * 255 / width + k * 80 + ((r / 8 + c / 8) % 2) * 60 + (int)(x >> 28)) & 255;
        b.push_back((uint8_t)v);
      }
  return b;
}

// The samples after a PNM header.
Bytes samples(const Bytes &p) {
  size_t i = 0;
  for (int fields = 0; fields < 4 && i < p.size(); fields++) {
    while (i < p.size() && isspace(p[i])) i++;
    if (i < p.size() && p[i] == '#')
      while (i < p.size() && p[i] != '\n') i++;
    while (i < p.size() && !isspace(p[i])) i++;
  }
  // Just one white-space byte is dropped after the maximum value, since a first sample of 10 or 32
  // would itself pass for white space. For empty input min gives 0 and the result is empty.
  return Bytes(p.begin() + (long)std::min(i + 1, p.size()), p.end());
}

Bytes decode(const Bytes &in, size_t piece = 4096) {
  DCT_State *st = DCT_Open();
  Bytes out = drain([st](CODEC_Src *s, uint8_t *o, int32_t r) { return DCT_Decode(st, s, o, r); }, in, 256, piece);
  DCT_Close(st);
  return out;
}

// The options go in unquoted so that the shell splits them into words, while the paths are quoted.
Bytes cjpeg(const Bytes &picture, const std::string &options) {
  Scratch s;
  write_file(s.path("in.pnm"), picture);
  run_command("cjpeg " + options + " -outfile " + shell_quote(s.path("out.jpg")) + " " + shell_quote(s.path("in.pnm")));
  return read_file(s.path("out.jpg"));
}

Bytes djpeg(const Bytes &jpeg) {
  Scratch s;
  write_file(s.path("in.jpg"), jpeg);
  run_command("djpeg -pnm -outfile " + shell_quote(s.path("out.pnm")) + " " + shell_quote(s.path("in.jpg")) +
              " 2>/dev/null");
  return samples(read_file(s.path("out.pnm")));
}

// The image's width and height in its frame header.
void resize(Bytes *jpeg, int width, int height) {
  // Looks for the baseline (C0) or progressive (C2) frame marker. After its two bytes come two of
  // length and one of precision, so the height stands at 5 and 6 and the width at 7 and 8, high
  // byte first: 30000 is stored as 0x75 0x30. The loop bound keeps these offsets inside the data.
  for (size_t i = 0; i + 9 < jpeg->size(); i++)
    if ((*jpeg)[i] == 0xFF && ((*jpeg)[i + 1] == 0xC0 || (*jpeg)[i + 1] == 0xC2)) {
      (*jpeg)[i + 5] = (uint8_t)(height >> 8);
      (*jpeg)[i + 6] = (uint8_t)height;
      (*jpeg)[i + 7] = (uint8_t)(width >> 8);
      (*jpeg)[i + 8] = (uint8_t)width;
      return;
    }
}

TEST(DctDecode, CjpegFilesDecodeAsDjpegDoes) {
  if (!have("cjpeg") || !have("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs is not installed";
  // clang-format off
  struct Case {
    bool grey;
    const char *options;
  } cases[] = {
      {true, "-grayscale"},
      {false, ""},
      {false, "-progressive"},
      {false, "-restart 1 -sample 2x2"},
      {true, "-progressive -restart 2"},
  };
  // clang-format on
  for (const Case &c : cases) {
    // Neither 97 nor 61 is a multiple of 8, so the last blocks of rows and columns are partly
    // outside the picture and must be cropped.
    Bytes jpeg = cjpeg(pnm(97, 61, c.grey), c.options);
    ASSERT_FALSE(jpeg.empty()) << c.options;
    Bytes want = djpeg(jpeg);
    // Checked before the comparison, because a djpeg that failed would leave nothing to compare
    // with: 17751 bytes are due in colour, 5917 in grey.
    ASSERT_EQ(want.size(), (size_t)(97 * 61 * (c.grey ? 1 : 3))) << c.options;
    notes().clear();
    EXPECT_EQ(decode(jpeg), want) << c.options;
    // Windows of 3 bytes split markers, lengths and coded data across refills.
    EXPECT_EQ(decode(jpeg, 3), want) << c.options;
    EXPECT_TRUE(notes().empty()) << c.options;
  }
}

// CMYK JPEGs as Ghostscript writes them (Adobe marker, inverted samples)
// give the bytes Ghostscript's own DCTDecode filter reads from them.
TEST(DctDecode, AdobeCmykReadsAsGhostscriptReadsIt) {
  if (!have("gs")) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  Scratch s;
  FILE *f = fopen(s.path("page.ps").c_str(), "w");
  ASSERT_TRUE(f);
  fputs("<< /PageSize [41 29] >> setpagedevice\n"
        "0.2 0.5 0.1 0.3 setcmykcolor 0 0 20 29 rectfill\n"
        "0.9 0.1 0.6 0 setcmykcolor 20 0 21 15 rectfill\n"
        "0 0 0 1 setcmykcolor 3 setlinewidth 5 5 moveto 35 25 lineto stroke showpage\n",
        f);
  // Closing flushes the page to disk, which must happen before gs opens it.
  fclose(f);
  for (const char *quality : {"75", "100"}) {
    run_command(std::string("gs -q -dBATCH -dNOPAUSE -sDEVICE=jpegcmyk -r72 -dJPEGQ=") + quality + " -o " +
                shell_quote(s.path("page.jpg")) + " " + shell_quote(s.path("page.ps")));
    Bytes jpeg = read_file(s.path("page.jpg"));
    ASSERT_FALSE(jpeg.empty()) << quality;
    Bytes want = gs_filter(jpeg, "/DCTDecode filter", false);
    ASSERT_EQ(want.size(), (size_t)41 * 29 * 4) << quality;
    EXPECT_EQ(decode(jpeg), want) << quality;
  }
}

TEST(DctDecode, BrokenStreamsEndTheData) {
  notes().clear();
  EXPECT_TRUE(decode(bytes("abc")).empty());
  EXPECT_TRUE(noted("ERROR-DCTDecode: "));
  EXPECT_TRUE(noted("DCTDecode ERROR: some error"));
  EXPECT_TRUE(noted("ERROR: Can't initialize JPEG filter."));
  notes().clear();
  EXPECT_TRUE(decode({}).empty());
  EXPECT_TRUE(noted("Empty JPEG input"));
  // The skip stands here so that the checks above, which need no tool, run everywhere.
  if (!have("cjpeg")) GTEST_SKIP() << "libjpeg-turbo-progs is not installed";
  // Cut short: the missing data reads as the end, every row still comes out.
  Bytes jpeg = cjpeg(pnm(64, 64, true), "-grayscale");
  jpeg.resize(jpeg.size() / 2);
  notes().clear();
  EXPECT_EQ(decode(jpeg).size(), (size_t)64 * 64);
  EXPECT_TRUE(noted("WARNING-DCTDecode: Premature end of JPEG file"));
}

TEST(DctDecode, OversizedImagesAreRefusedBeforeDecoding) {
  if (!have("cjpeg")) GTEST_SKIP() << "libjpeg-turbo-progs is not installed";
  // clang-format off
  struct Case {
    bool grey;
    const char *options;
    int width, height;
  } cases[] = {
      {false, "", 30000, 8},                   // rows of 90000 bytes
      {true, "-grayscale -progressive", 65500, 65500},  // gigabytes of coefficients
  };
  // clang-format on
  for (const Case &c : cases) {
    // A real 16 x 16 file is made first and its header then patched, so the size check can be
    // tested without a huge picture.
    Bytes jpeg = cjpeg(pnm(16, 16, c.grey), c.options);
    resize(&jpeg, c.width, c.height);
    notes().clear();
    EXPECT_TRUE(decode(jpeg).empty()) << c.width;
    EXPECT_TRUE(noted("is too large")) << c.width;
  }
}

// The decoder takes just the JPEG's bytes from its source, whatever the
// source's windows: what follows the image stays for the next reader.
TEST(DctDecode, LeavesWhatFollowsTheImage) {
  if (!have("cjpeg") || !have("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs is not installed";
  const std::string after = "\n(after the image) print\n";
  for (const char *options : {"-grayscale", "-progressive"}) {
    // The tail goes into the copy, and jpeg itself stays as cjpeg made it for djpeg to read below.
    Bytes jpeg = cjpeg(pnm(40, 30, true), options), in = jpeg;
    in.insert(in.end(), after.begin(), after.end());
    for (size_t piece : {1, 7, 4096}) {
      PieceSrc p;
      piece_src(&p, in, piece);
      DCT_State *st = DCT_Open();
      Bytes out;
      uint8_t win[256];
      for (int32_t n; (n = DCT_Decode(st, &p.src, win, sizeof win)) > 0;) out.insert(out.end(), win, win + n);
      DCT_Close(st);
      EXPECT_EQ(out, djpeg(jpeg)) << options << " " << piece;
      // What is unread lies in two places: the rest of the current window, and the bytes of the
      // input from p.pos on that were not yet handed out.
      std::string left((const char *)p.src.cur, (size_t)(p.src.end - p.src.cur));
      left.append((const char *)in.data() + p.pos, in.size() - p.pos);
      EXPECT_EQ(left, after) << options << " " << piece;
    }
  }
}

// Two decoders read in turn keep their own sources.
TEST(DctDecode, InterleavedDecoders) {
  if (!have("cjpeg") || !have("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs is not installed";
  Bytes a = cjpeg(pnm(40, 30, true), "-grayscale"), b = cjpeg(pnm(50, 20, false), "-progressive");
  PieceSrc pa, pb;
  piece_src(&pa, a, 17);
  piece_src(&pb, b, 23);
  DCT_State *da = DCT_Open(), *db = DCT_Open();
  Bytes oa, ob;
  uint8_t win[100];
  for (bool more = true; more;) {
    int32_t na = DCT_Decode(da, &pa.src, win, sizeof win);
    // Both decoders write to the same window, so its bytes are copied out before the other one is
    // called.
    oa.insert(oa.end(), win, win + na);
    int32_t nb = DCT_Decode(db, &pb.src, win, sizeof win);
    ob.insert(ob.end(), win, win + nb);
    // The pictures hold 1200 and 3000 bytes, so one decoder ends well before the other. It is then
    // called again past its end and must keep returning 0 until both are done.
    more = na > 0 || nb > 0;
  }
  DCT_Close(da);
  DCT_Close(db);
  EXPECT_EQ(oa, djpeg(a));
  EXPECT_EQ(ob, djpeg(b));
}

}  // namespace
