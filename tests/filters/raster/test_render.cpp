// Images of every layout the filters read, made with ImageMagick and netpbm,
// converted to EPS and drawn by Ghostscript at the image's own resolution:
// the drawing must equal the image (alpha over white).
#include "raster_test.h"

using namespace rt;

namespace {

// The table below fills these fields by position, so a new field goes at the end or into every
// row.
struct Case {
  // Also names the case's files and its test, so it must be unique and hold only letters, digits
  // and underscores, as GoogleTest asks of parameter names.
  const char *name;
  const char *filter;
  // Besides ending the input's name, "gif" makes the test compare with the first frame only.
  const char *ext;
  // Shell command run in the suite's folder; makes {in} from base.png (RGB),
  // basea.png (RGBA) and pal.ppm, and may leave the expected pixels in {ref}.
  const char *make;
  const char *record;  // text the record must hold
  int tolerance;       // 16-bit samples and alpha blends may round apart by 1
};

// GoogleTest finds this by its argument's type and prints the name; without it, a failure would
// show the bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// A row that writes {ref} is compared with that file, the others with what the reference reader
// makes of {in}. In the two version 3 PCX rows the picture is first reduced to the colours of
// pal.ppm or bw.ppm. Then dd sets the version at byte 1 to 3 and clears the 48 palette bytes at
// offset 16, so the right colours can come only from the reader's own tables.
const Case Cases[] = {
    // PNG: every colour type and depth, some interlaced.
    {"g1", "Dotlift", "png",
     "convert base.png -colorspace gray -depth 1 -define png:bit-depth=1 -define png:color-type=0 {in}",
     "/BitsPerComponent 1\n/Decode [0 1]\n", 0},
    {"g2", "Dotlift", "png",
     "convert base.png -colorspace gray -depth 2 -define png:bit-depth=2 -define png:color-type=0 {in}",
     "/BitsPerComponent 2\n", 0},
    {"g4", "Dotlift", "png",
     "convert base.png -colorspace gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 {in}",
     "/BitsPerComponent 4\n", 0},
    {"g8", "Dotlift", "png",
     "convert base.png -colorspace gray -define png:bit-depth=8 -define png:color-type=0 {in}",
     "/ColorSpace /DeviceGray\n", 0},
    {"g16", "Dotlift", "png",
     "convert base.png -colorspace gray -depth 16 -define png:bit-depth=16 -define png:color-type=0 {in}",
     "/BitsPerComponent 16\n", 1},
    {"rgb8", "Dotlift", "png", "convert base.png PNG24:{in}",
     "/Decode [0 1 0 1 0 1]\n/Filter [/ASCII85Decode/RunLengthDecode]\n/ColorSpace /DeviceRGB\n", 0},
    {"rgb16", "Dotlift", "png", "convert base.png -depth 16 PNG48:{in}", "/BitsPerComponent 16\n", 1},
    {"p1", "Dotlift", "png", "convert base.png -colors 2 -depth 8 ppm:- | pnmtopng > {in}",
     "/Decode [0 1]\n", 0},
    {"p2", "Dotlift", "png", "convert base.png -colors 4 -depth 8 ppm:- | pnmtopng > {in}",
     "/Decode [0 3]\n", 0},
    {"p4", "Dotlift", "png",
     "convert base.png -colors 13 -define png:bit-depth=4 -define png:color-type=3 {in}",
     "/Decode [0 15]\n", 0},
    {"p8", "Dotlift", "png", "convert base.png -colors 200 PNG8:{in}", "/Decode [0 255]\n", 0},
    {"ga8", "Dotlift", "png", "convert basea.png -colorspace gray -define png:color-type=4 -depth 8 {in}",
     "/ColorSpace /DeviceGray\n", 1},
    {"ga16", "Dotlift", "png",
     "convert basea.png -colorspace gray -define png:color-type=4 -depth 16 {in}",
     "/BitsPerComponent 16\n", 1},
    {"rgba8", "Dotlift", "png", "convert basea.png PNG32:{in}", "/ColorSpace /DeviceRGB\n", 1},
    {"rgba16", "Dotlift", "png", "convert basea.png PNG64:{in}", "/BitsPerComponent 16\n", 1},
    // A transparent palette entry, grey level or colour (tRNS) is drawn
    // over white, as alpha is.
    {"p4t", "Dotlift", "png",
     "convert basea.png -channel A -threshold 50% +channel -colors 15 PNG8:{in}",
     "/ColorSpace /DeviceRGB\n", 0},
    {"g4t", "Dotlift", "png",
     "convert base.png -colorspace gray -depth 4 -depth 8 pgm:- | pnmtopng -transparent=#888888 > {in}",
     "/ColorSpace /DeviceGray\n", 0},
    {"g16t", "Dotlift", "png",
     "convert base.png -colorspace gray -depth 16 -fill '#808080' -draw 'rectangle 3,3 12,9' pgm:- "
     "| pnmtopng -transparent==#808080 > {in}",
     "/BitsPerComponent 16\n", 1},
    {"rgb8t", "Dotlift", "png",
     "convert base.png -posterize 3 -depth 8 ppm:- | pnmtopng -force -transparent==#7F7F7F > {in}",
     "/ColorSpace /DeviceRGB\n", 0},
    {"rgb8i", "Dotlift", "png", "convert base.png -interlace PNG PNG24:{in}", "/Width 37\n", 0},
    {"p2i", "Dotlift", "png", "convert base.png -colors 4 -depth 8 ppm:- | pnmtopng -interlace > {in}",
     "/Decode [0 3]\n", 0},
    {"g1i", "Dotlift", "png",
     "convert base.png -colorspace gray -depth 1 -interlace PNG -define png:bit-depth=1 "
     "-define png:color-type=0 {in}",
     "/BitsPerComponent 1\n", 0},
    {"rgba16i", "Dotlift", "png", "convert basea.png -interlace PNG PNG64:{in}",
     "/BitsPerComponent 16\n", 1},

    // GIF: each sample width, interlaced, transparent, and the first frame
    // of an animation placed inside its screen.
    {"gif1", "Framelift", "gif", "convert base.png -colors 2 {in}", "/BitsPerComponent 1\n", 0},
    {"gif2", "Framelift", "gif", "convert base.png -colors 4 {in}", "/BitsPerComponent 2\n", 0},
    {"gif4", "Framelift", "gif", "convert base.png -colors 16 {in}", "/BitsPerComponent 4\n", 0},
    {"gif8", "Framelift", "gif", "convert base.png -colors 200 {in}", "/BitsPerComponent 8\n", 0},
    {"gifi", "Framelift", "gif", "convert base.png -colors 16 -interlace GIF {in}",
     "/Decode [0 15]\n", 0},
    {"gift", "Framelift", "gif",
     "convert basea.png -channel A -threshold 50% +channel -colors 15 {in}", "/MaskColor [", 0},
    {"gifanim", "Framelift", "gif",
     "convert -delay 20 -dispose none \\( base.png -crop 25x15+0+0 +repage -colors 8 "
     "-repage 37x23+4+3 \\) \\( base.png -flop -colors 8 -repage 37x23+0+0 \\) -loop 3 {in}",
     "[ /Next svgframe\n", 0},

    // PCX: 1 bit, 4 planes, 8 bits with the palette at the end, 24 bits, and
    // the version 3 palettes built into the reader.
    {"pcx1", "Planelift", "pcx",
     "convert base.png -colors 2 -depth 8 ppm:{ref} && ppmtopcx -planes=1 {ref} > {in}",
     "/BitsPerComponent 1\n", 0},
    {"pcx4", "Planelift", "pcx",
     "convert base.png -colors 16 -depth 8 ppm:{ref} && ppmtopcx -planes=4 {ref} > {in}",
     "/BitsPerComponent 4\n", 0},
    {"pcx8", "Planelift", "pcx",
     "convert base.png -colors 200 -depth 8 ppm:{ref} && ppmtopcx -8bit {ref} > {in}",
     "/BitsPerComponent 8\n/Decode [0 255]\n", 0},
    {"pcx8im", "Planelift", "pcx", "convert base.png -colors 100 pcx:{in}", "/Decode [0 255]\n", 0},
    {"pcx24", "Planelift", "pcx", "convert base.png -depth 8 ppm:{ref} && ppmtopcx -24bit {ref} > {in}",
     "/ColorSpace /DeviceRGB\n", 0},
    {"pcx24im", "Planelift", "pcx", "convert base.png -crop 36x23+0+0 +repage pcx:{in}",
     "/Width 36\n", 0},
    {"pcxv3", "Planelift", "pcx",
     "convert base.png -dither None -remap pal.ppm -depth 8 ppm:{ref} && "
     "ppmtopcx -planes=4 -palette=pal.ppm {ref} > {in} && "
     "printf '\\003' | dd of={in} bs=1 seek=1 conv=notrunc status=none && "
     "dd if=/dev/zero of={in} bs=1 seek=16 count=48 conv=notrunc status=none",
     "/Decode [0 15]\n", 0},
    {"pcxv3bw", "Planelift", "pcx",
     "convert base.png -dither None -remap bw.ppm -depth 8 ppm:{ref} && "
     "ppmtopcx -planes=1 -palette=bw.ppm {ref} > {in} && "
     "printf '\\003' | dd of={in} bs=1 seek=1 conv=notrunc status=none && "
     "dd if=/dev/zero of={in} bs=1 seek=16 count=48 conv=notrunc status=none",
     "/Decode [0 1]\n", 0},
};

// Replaces every occurrence, as some commands name {in} three times. Each search starts again from
// the front, so a path that itself held {in} or {ref} would keep the loop from ending.
std::string fill(std::string text, const std::string &in, const std::string &ref) {
  for (size_t at; (at = text.find("{in}")) != std::string::npos;) text.replace(at, 4, in);
  for (size_t at; (at = text.find("{ref}")) != std::string::npos;) text.replace(at, 5, ref);
  return text;
}

// All cases share one folder and its source pictures, which are made once before the first case.
// Each case then adds only files that carry its own name, so the cases don't depend on their
// order.
class Render : public ::testing::TestWithParam<Case> {
 protected:
  static std::string dir;
  static void SetUpTestSuite() {
    dir = std::string(getenv("HOME") ? getenv("HOME") : "/tmp") + "/render";
    // The folder is emptied first because the test picks its reference by whether a .ref.ppm
    // exists; one left by an earlier run would be taken for the expected picture.
    sh("rm -rf " + dir + " && mkdir -p " + dir);
    // Leaving early is enough here, since each case asks tools() again and skips itself.
    if (!have("convert") || !have("gs") || !have("ppmtopcx")) return;
    // A 37 x 23 picture (odd sizes leave partial bytes at row ends), one
    // with an alpha ramp, and the palettes of the version 3 PCX files.
    sh("cd " + dir + " && convert -size 37x23 -seed 7 plasma:fractal base.png" +
       " && convert base.png -alpha set -channel A -fx 'i/w' +channel basea.png" +
       " && printf 'P6 16 1 255\\n\\0\\0\\0\\0\\0\\200\\0\\200\\0\\0\\200\\200\\200\\0\\0"
       "\\200\\0\\200\\200\\200\\0\\200\\200\\200\\300\\300\\300\\0\\0\\377\\0\\377\\0\\0"
       "\\377\\377\\377\\0\\0\\377\\0\\377\\377\\377\\0\\377\\377\\377' > pal.ppm" +
       " && printf 'P6 2 1 255\\n\\0\\0\\0\\377\\377\\377' > bw.ppm");
  }
  // Asks for pnmtopng as well, which the source pictures don't need but several PNG rows do.
  bool tools() {
    return have("convert") && have("gs") && have("ppmtopcx") && have("pnmtopng");
  }
};
std::string Render::dir;

TEST_P(Render, EqualsTheImage) {
  if (!tools()) GTEST_SKIP() << "ImageMagick, Ghostscript or netpbm is not installed";
  const Case &c = GetParam();
  // The ref path is only a place offered to the command; most rows never write it.
  std::string in = dir + "/" + c.name + "." + c.ext, ref = dir + "/" + c.name + ".ref.ppm";
  std::string eps = dir + "/" + c.name + ".eps";
  sh("cd " + dir + " && " + fill(c.make, in, ref));
  // At 72 dots an inch one pixel is one PostScript unit, so a 37 x 23 image is 37 x 23 units
  // large. Drawing it at 72 below gives one device pixel for each image pixel, with no scaling to
  // blur the comparison.
  Proc r = run({bin(c.filter), "-p" + header(), "-r72", in, eps});
  // Stops the case here, because without a good EPS file the drawing and comparison below mean
  // nothing.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(sanitizer_clean(r)) << r.err;
  std::string out = slurp(eps);
  EXPECT_NE(out.find(c.record), std::string::npos) << "record lacks: " << c.record;

  std::string log;
  Image got = render(eps, 72, &log);
  // The command's own reference comes first: it holds the pixels before they were packed into the
  // input. Otherwise the input itself is read back, where [0] asks ImageMagick for the first frame
  // of a GIF.
  Image want = access(ref.c_str(), R_OK) == 0 ? read_ppm(ref)
                                              : reference(in + (c.ext == std::string("gif") ? "[0]" : ""), dir);
  // An unreadable reference has no pixels, and the case ends instead of comparing with nothing.
  ASSERT_FALSE(want.rgb.empty());
  // Whatever Ghostscript says counts as a failure, even when the pixels come out right.
  EXPECT_EQ(log, "");
  int diff = max_diff(got, want);
  // A negative difference means the pictures could not be compared, so the message gives both
  // sizes. It needs its own check because it would pass the tolerance test that follows.
  EXPECT_GE(diff, 0) << "drawn " << got.w << "x" << got.h << ", image " << want.w << "x" << want.h;
  EXPECT_LE(diff, c.tolerance);
}

// Names each test after its row, as in Layouts/Render.EqualsTheImage/g1, so that one layout can be
// run alone with a filter.
INSTANTIATE_TEST_SUITE_P(Layouts, Render, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

// One image through every encoding and packing: the data must decode the
// same whatever the transport.
TEST(RenderEncodings, EveryModeDrawsTheSame) {
  if (!have("convert") || !have("gs")) GTEST_SKIP() << "ImageMagick or Ghostscript is not installed";
  std::string dir = std::string(getenv("HOME") ? getenv("HOME") : "/tmp") + "/encodings";
  // The white rectangle covers 31 columns of the top 5 rows and gives long runs of equal bytes,
  // while the plasma around it gives data that hardly repeats, so packing meets both. The odd
  // width matters too: 61 pixels of 4 bits are 30.5 bytes, which leaves half a byte over at the
  // end of a row.
  sh("rm -rf " + dir + " && mkdir -p " + dir + " && cd " + dir +
     " && convert -size 61x9 -seed 3 plasma:fractal -fill white -draw 'rectangle 0,0 30,4' "
     "-colors 16 in.gif");
  // Read once from the GIF, so all the outputs are held against the same pixels and not against
  // each other.
  Image want = reference(dir + "/in.gif", dir);
  // Three encodings by two packings make six conversions, each written to a file named after its
  // options, such as out-a-l.eps.
  for (const char *enc : {"-a", "-h", "-b"}) {
    for (const char *pack : {"-l", "-n"}) {
      std::string eps = dir + "/out" + enc + pack + ".eps";
      Proc r = run({bin("Framelift"), "-p" + header(), "-r72", enc, pack, dir + "/in.gif", eps});
      // A failed conversion ends the whole test, and the remaining combinations are not tried.
      ASSERT_EQ(r.status, 0) << r.err;
      std::string log;
      // Zero is demanded because the pixels are the same in every mode; a negative result for
      // pictures that can't be compared fails here too. The log is filled by render() before the
      // message is put together, and is only shown on failure.
      EXPECT_EQ(max_diff(render(eps, 72, &log), want), 0) << enc << pack << " " << log;
    }
  }
}

}  // namespace
