// Images and image masks: what the driver's image slots receive (records,
// palettes, rows), the operand and dictionary forms and their errors,
// data sources running short, and the decode filters the image code
// hands through to a driver.
#include <math.h>

#include "../kernel/codec_support.h"
#include "image_env.h"
#include "imagefilter.h"

namespace {

using genv::posted;
using genv::run;
using ienv::captured;
using ienv::entry;
using ienv::Images;

// Runs short PostScript programs and compares what a capturing driver was handed: the image
// record, the palette read through entry(), the rows as byte strings, and how often an image began
// and ended. The capture outlives a program, so a test that runs several images assigns a fresh
// ienv::Capture between them, and sets flags or target after that and before the run. Operands and
// results stay on the stack after a program, hence the resets of PS_VSP. This string is an
// unclosed dictionary: the caller appends the bit depth, the source and the closing brackets.
const char kGray4x2[] = "<< /ImageType 1 /Width 4 /Height 2 /ImageMatrix [4 0 0 2 0 0] ";

TEST_F(Images, OperandFormsSendRowsAndPalettes) {
  ASSERT_EQ(run("4 2 8 [4 0 0 2 0 0] <00ff80401020a0b0> image"), 0);
  const ienv::Capture &c = captured();
  ASSERT_EQ(c.rows.size(), 2u);
  // The length is given because the row begins with a zero byte, which would end a plain literal
  // at once.
  EXPECT_EQ(c.rows[0], std::string("\x00\xff\x80\x40", 4));
  EXPECT_EQ(c.record.ImageType, 1);
  EXPECT_EQ(entry(128), 0x808080u);
  EXPECT_EQ(c.ends, 1);
  // A mask with polarity true: inverted rows, the current colour first.
  captured() = ienv::Capture();
  // Eight one-bit pixels fill one byte, so each call of the procedure supplies one row; f0 arrives
  // as 0f.
  ASSERT_EQ(run("1 0 0 setrgbcolor 8 2 true [8 0 0 2 0 0] {<f0>} imagemask"), 0);
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[1], "\x0f");
  // Packed colours hold red in the low byte, so 1 0 0 setrgbcolor reads back as 0000ff.
  EXPECT_EQ(entry(0), 0x0000ffu);
  EXPECT_EQ(entry(1), 0u);
  EXPECT_EQ(c.record.ImageType, 0);
  EXPECT_EQ(c.record.mask, 1u);
}

// Gray palettes through their Decode pairs: entry i is level j.
TEST_F(Images, DecodeArraysOfGrayImages) {
  // clang-format off
  struct Case {
    int bits;
    const char *decode;
    int index;
    // A level is min + i * (max - min) / (2^bits - 1). At 8 bits with [1 0], entry 55 is 200 /
    // 255, or c8. Half intensity comes out as 88 at 4 bits and aa at 2 bits, the next of the 16 or
    // 4 evenly spaced grays above it. For [-3 9] entry 1 is -3 + 12 / 3 = 1, white; limiting the
    // pair to 0..1 beforehand would give 55 in each channel.
    uint32_t want;
  } cases[] = {
      {8, "[1 0]", 0, 0xffffff},     {8, "[1 0]", 255, 0},      {8, "[1 0]", 55, 0xc8c8c8},
      {8, "[0 1]", 55, 0x373737},    {1, "[1 0]", 0, 0xffffff}, {4, "[0 0.5]", 15, 0x888888},
      {2, "[0.5 0.5]", 0, 0xaaaaaa}, {2, "[-3 9]", 1, 0xffffff},
  };
  // clang-format on
  for (const Case &k : cases) {
    captured() = ienv::Capture();
    // Eight bytes are enough at each depth: a row of four samples takes 4 bytes at 8 bits, 2 at 4
    // bits, and 1 at 2 bits or 1 bit, padded to a whole byte.
    std::string ps = std::string(kGray4x2) + "/BitsPerComponent " + std::to_string(k.bits) + " /Decode " +
                     k.decode + " /DataSource (abcdefgh) >> image";
    ASSERT_EQ(run(ps), 0) << ps;
    EXPECT_EQ(entry(k.index), k.want) << ps << " entry " << k.index;
  }
  uint8_t table[256];
  Generate_DecodeTable(1, 0, 8, table);
  EXPECT_EQ(table[0], 255);
  EXPECT_EQ(table[200], 55);
  Generate_DecodeTable(NAN, 2, 1, table);  // NaN reads as 0
  EXPECT_EQ(table[0], 0);
}

TEST_F(Images, IndexedLookups) {
  // clang-format off
  struct Case {
    const char *space;
    int bits;
    // Packed with red lowest: ff0000 in the lookup string becomes 0000ff here, and CMYK 00000080
    // gives 255 - 128 = 7f in each channel. The procedure's 0.5 for index 1 is cut to 7f, not
    // rounded to 80.
    std::vector<uint32_t> want;  // entries from 0; the rest must be 0
  } cases[] = {
      {"[/Indexed /DeviceRGB 3 <ff0000 00ff00 0000ff 102030>]", 8, {0x0000ff, 0x00ff00, 0xff0000, 0x302010}},
      {"[/Indexed /DeviceGray 1 <40c0>]", 8, {0x404040, 0xc0c0c0}},
      {"[/Indexed /DeviceCMYK 1 <ff000000 00000080>]", 8, {0xffff00, 0x7f7f7f}},
      {"[/Indexed /DeviceRGB 2 { 2 div 0 1 }]", 8, {0xff0000, 0xff007f, 0xff00ff}},
      // hival beyond the samples' reach: 2^bits entries only.
      {"[/Indexed /DeviceGray 4095 { pop 1 }]", 1, {0xffffff, 0xffffff}},
  };
  // clang-format on
  for (const Case &k : cases) {
    captured() = ienv::Capture();
    std::string ps = std::string(k.space) + " setcolorspace " + kGray4x2 + "/BitsPerComponent " +
                     std::to_string(k.bits) + " /DataSource (abcdefgh) >> image";
    ASSERT_EQ(run(ps), 0) << ps;
    for (int i = 0; i < 256; i++)
      ASSERT_EQ(entry(i), i < (int)k.want.size() ? k.want[i] : 0u) << k.space << " entry " << i;
  }
  // hival 4095 with 8-bit samples: 256 entries, the procedure run for each.
  ASSERT_EQ(run("/calls 0 def [/Indexed /DeviceGray 4095 { /calls calls 1 add def 255 div }] setcolorspace " +
                std::string(kGray4x2) + "/BitsPerComponent 8 /DataSource (abcdefgh) >> image calls"),
            0);
  EXPECT_EQ(genv::numbers(), std::vector<double>{256});
  EXPECT_EQ(entry(255), 0xffffffu);
  // Results the procedure did not give count as 0, with a message.
  PS_VSP = 0;
  // The procedure drops the index and gives one of the three numbers RGB needs. The final count
  // must be 0, so the lookup leaves the caller's stack as it was.
  ASSERT_EQ(run("[/Indexed /DeviceRGB 1 { pop 1 }] setcolorspace " + std::string(kGray4x2) +
                "/BitsPerComponent 8 /DataSource (abcdefgh) >> image count"),
            0);
  EXPECT_EQ(genv::numbers(), std::vector<double>{0});
  EXPECT_TRUE(posted("image-ERROR: invalid number returned by lookup procedure"));
}

// One-component spaces other than gray take each level through their tint
// transform.
TEST_F(Images, SeparationTints) {
  struct Case {
    const char *decode;
    // The transform turns tint t into t 0 t, so level 0 is black and level 1 is red plus blue,
    // ff00ff; a reversed Decode swaps the two.
    uint32_t first, last;
  } cases[] = {{"[0 1]", 0x000000, 0xff00ff}, {"[1 0]", 0xff00ff, 0x000000}};
  for (const Case &k : cases) {
    captured() = ienv::Capture();
    ASSERT_EQ(run("[/Separation /Spot /DeviceRGB { dup 0 exch }] setcolorspace 0.5 setcolor " +
                  std::string(kGray4x2) + "/BitsPerComponent 1 /Decode " + k.decode + " /DataSource (ab) >> image"),
              0);
    EXPECT_EQ(entry(0), k.first) << k.decode;
    EXPECT_EQ(entry(1), k.last) << k.decode;
    // Building the palette must not disturb the tint set before: 0.5 in red and blue, here rounded
    // to 80.
    EXPECT_EQ(GC.rgb_packed, 0x800080u) << "the current colour is kept";
  }
}

TEST_F(Images, ImageTypesFourAndThree) {
  ASSERT_EQ(run("/DeviceRGB setcolorspace << /ImageType 4 /Width 2 /Height 1 /BitsPerComponent 8 "
                "/ImageMatrix [2 0 0 1 0 0] /MaskColor [0 1 2 3 4 5] /DataSource (abcdef) >> image"),
            0);
  const PSOBJ_Struct &mask = captured().record.MaskColor;
  ASSERT_EQ(PS_TYPE(mask), PST_ARRAY);
  EXPECT_EQ(mask.length, 6);
  EXPECT_EQ(captured().rows.at(0), "abcdef");
  captured() = ienv::Capture();
  // MaskDict is a plain integer here and the image still goes through: the data dictionary
  // supplies the rows and the record's ImageType, while InterleaveType comes from the outer
  // dictionary.
  ASSERT_EQ(run("/DeviceGray setcolorspace << /ImageType 3 /InterleaveType 3 /MaskDict 1 /DataDict " +
                std::string(kGray4x2) + "/BitsPerComponent 8 /DataSource (abcdefgh) >> >> image"),
            0);
  EXPECT_EQ(captured().record.InterleaveType, 3);
  EXPECT_EQ(captured().record.ImageType, 1);
  EXPECT_EQ(captured().rows.at(1), "efgh");
}

TEST_F(Images, MultipleSources) {
  // Each source supplies one component, and the row is interleaved by pixel: a, c, e, then b, d,
  // f. Strings and a procedure may be mixed.
  ASSERT_EQ(run("2 1 8 [2 0 0 1 0 0] (ab) (cd) {(ef)} true 3 colorimage"), 0);
  EXPECT_EQ(captured().rows.at(0), "acebdf");
  captured() = ienv::Capture();
  // The third source holds two bytes, enough for the first row of its component but not for the
  // second, which the message counts as row 1.
  ASSERT_EQ(run("/DeviceRGB setcolorspace << /Width 2 /Height 2 /BitsPerComponent 8 /ImageMatrix [2 0 0 2 0 0] "
                "/MultipleDataSources true /DataSource [(abcd) (efgh) (ij)] >> image"),
            0);
  EXPECT_TRUE(posted("PS_image: Prematurely EOF at Row 1/2, Col=0(2)/2"));
  EXPECT_EQ(captured().rows.size(), 1u);  // the rows end at once
}

// The image ends where its data ends: a short last row is sent, no row
// after it is read or sent.
TEST_F(Images, SourceEndingEarlyEndsTheImage) {
  // Eight bytes fill rows 0 and 1. The source is found empty at row 2, and the message comes once
  // although two rows are missing.
  ASSERT_EQ(run("4 4 8 [4 0 0 4 0 0] (abcdefgh) image"), 0);
  EXPECT_EQ(genv::count_posted("PS_image: Prematurely EOF at "), 1);
  EXPECT_TRUE(posted("Row 2/4"));
  EXPECT_EQ(captured().rows.size(), 2u);
  captured() = ienv::Capture();
  // With this height, going on through the missing rows would take very long. Ten bytes give two
  // full rows and the start of a third, ij, which is filled up with zeros.
  ASSERT_EQ(run("4 2147483647 8 [4 0 0 4 0 0] (abcdefghij) image"), 0);
  EXPECT_TRUE(posted("Row 2/2147483647"));
  ASSERT_EQ(captured().rows.size(), 3u);
  EXPECT_EQ(captured().rows[2], std::string("ij\0\0", 4));
  EXPECT_EQ(captured().ends, 1);
}

TEST_F(Images, ImagesOutsideTheClipOnlyConsumeTheirRows) {
  // The image fills the unit square at the origin, far from the clip at 500 500. The procedure can
  // have side effects the program relies on, so it is still called for both rows, while the driver
  // hears of no image.
  ASSERT_EQ(run("/n 0 def 500 500 10 10 rectclip 2 2 8 [2 0 0 2 0 0] { /n n 1 add def (ab) } image n"), 0);
  EXPECT_EQ(genv::numbers(), std::vector<double>{2});
  EXPECT_EQ(captured().begins, 0);
  EXPECT_EQ(captured().ends, 0);
}

TEST_F(Images, DriverFlagsDeliverDecodedColour) {
  // clang-format off
  struct Case {
    // With flag 2 set, CMYK rows arrive as RGB, eight bytes as six: full cyan gives 00 ff ff and
    // black 10 gives ef ef ef. With flag 1 the component count stays and Decode acts on each
    // component by itself: [1 0 0 1 0 1] turns a red of 3 into 255 - 3 = fc and leaves green and
    // blue alone.
    uint32_t flags;
    const char *space, *decode;
    std::string row, want;
  } cases[] = {
      {2, "DeviceCMYK", "[0 1 0 1 0 1 0 1]", std::string("\0\0\0\0\xff\0\0\0", 8),
       std::string("\xff\xff\xff\x00\xff\xff", 6)},
      {6, "DeviceCMYK", "[0 1 0 1 0 1 0 1]", std::string("\0\xff\0\0\0\0\0\x10", 8),
       std::string("\xff\0\xff\xef\xef\xef", 6)},
      {1, "DeviceRGB", "[1 0 0 1 0 1]", std::string("\0\1\2\3\4\5", 6), std::string("\xff\1\2\xfc\4\5", 6)},
      {1, "DeviceRGB", "[0 1 1 0 0 1]", std::string("\0\1\2\3\4\5", 6), std::string("\0\xfe\2\3\xfb\5", 6)},
      {1, "DeviceRGB", "[0 1 0 1 0 1]", std::string("\0\1\2\3\4\xff", 6), std::string("\0\1\2\3\4\xff", 6)},
      {1, "DeviceCMYK", "[0 1 0 1 0 1 1 0]", std::string("\1\2\3\4\5\6\7\x10", 8),
       std::string("\1\2\3\xfb\5\6\7\xef", 8)},
  };
  // clang-format on
  for (const Case &k : cases) {
    captured() = ienv::Capture();
    captured().flags = k.flags;
    // The row goes in as a string object and not as program text, so its bytes need no PostScript
    // escapes.
    ienv::push(k.row);
    ASSERT_EQ(run(std::string("/src exch def /") + k.space + " setcolorspace << /Width 2 /Height 1 /BitsPerComponent 8 " +
                  "/ImageMatrix [2 0 0 1 0 0] /Decode " + k.decode + " /DataSource src >> image"),
              0);
    EXPECT_EQ(captured().rows.at(0), k.want) << k.space << " flags " << k.flags;
  }
}

TEST_F(Images, Errors) {
  // clang-format off
  struct Case {
    // The two large widths fail differently: 1e10 does not fit a 32-bit integer, while 2147483647
    // does, but a row of four components would need four times as many bytes. For RGB, MaskColor
    // [0 0] fails for its length and [0 0 0.5] for its real number.
    const char *ps;
    int error;
  } cases[] = {
      {"2 2 3 [2 0 0 2 0 0] (abcd) image", rangecheck},  // the source it opened is closed
      {"2 2 8 [2 0 0 2 0 0] (abcd) 2 false 2 colorimage", rangecheck},
      {"2 2 8 [2 0 0 2 0 0] (ab) (cd) true 3 colorimage", stackunderflow},
      {"-2 2 8 [2 0 0 2 0 0] (abcd) image", rangecheck},
      {"1e10 2 8 [2 0 0 2 0 0] (abcd) image", rangecheck},
      {"2147483647 1 8 [1 0 0 1 0 0] (a) false 4 colorimage", limitcheck},
      {"2 2 (x) [2 0 0 2 0 0] (abcd) image", typecheck},
      {"<< /Width 2 /Height 2 /BitsPerComponent 3 /ImageMatrix [2 0 0 2 0 0] /DataSource (a) >> image", rangecheck},
      {"<< /Width 2 /Height 2 /BitsPerComponent 8 /ImageMatrix [2 0 0 2 0 0] /Decode [0 1 0] /DataSource (a) >> image",
       rangecheck},
      {"<< /Width 2 /Height 2 /BitsPerComponent 8 /ImageMatrix [2 0 0 2 0 0] /Decode 0 1 2 packedarray /DataSource (a) >> image",
       typecheck},
      {"<< /Width 2 /Height 2 /BitsPerComponent 8 /ImageMatrix [2 0 0 2 0 0] >> image", typecheck},
      {"[/DeviceN [/a /b /c /d /e] /DeviceGray {4 {pop} repeat}] setcolorspace << /Width 2 /Height 2 "
       "/BitsPerComponent 8 /ImageMatrix [2 0 0 2 0 0] /DataSource (a) >> image",
       rangecheck},
      {"/Pattern setcolorspace << /Width 2 /Height 2 /BitsPerComponent 8 /ImageMatrix [2 0 0 2 0 0] "
       "/DataSource (a) >> image",
       undefinedresult},
      {"/DeviceRGB setcolorspace << /ImageType 4 /Width 2 /Height 2 /BitsPerComponent 8 /ImageMatrix [2 0 0 2 0 0] "
       "/MaskColor [0 0] /DataSource (a) >> image",
       rangecheck},
      {"/DeviceRGB setcolorspace << /ImageType 4 /Width 2 /Height 2 /BitsPerComponent 8 /ImageMatrix [2 0 0 2 0 0] "
       "/MaskColor [0 0 0.5] /DataSource (a) >> image",
       typecheck},
      {"/DeviceRGB setcolorspace << /Width 2 /Height 2 /BitsPerComponent 8 /ImageMatrix [2 0 0 2 0 0] "
       "/MultipleDataSources true /DataSource [(a) (b)] >> image",
       rangecheck},
      {"<< /ImageType 3 /InterleaveType 3 /DataDict << /ImageType 3 /InterleaveType 3 >> >> image", rangecheck},
      {"<< /ImageType 3 /InterleaveType 3 /DataDict << /ImageType 4 /Width 2 /Height 2 /BitsPerComponent 8 "
       "/ImageMatrix [2 0 0 2 0 0] /MaskColor [0] /DataSource (abcd) >> >> image",
       rangecheck},
      {"<< /Width 8 /Height 1 /ImageMatrix [8 0 0 1 0 0] /Decode [0 0] /DataSource (a) >> imagemask", rangecheck},
      {"<< /Width 8 /Height 1 /ImageMatrix [8 0 0 1 0 0] /DataSource (a) >> imagemask", typecheck},
  };
  // clang-format on
  for (const Case &k : cases) {
    PS_VSP = 0;
    // initgraphics goes first so that a colour space set by an earlier case, such as Pattern, does
    // not decide the outcome of this one.
    EXPECT_EQ(run(std::string("initgraphics ") + k.ps), k.error) << k.ps;
    // A source opened for the image must be closed on the error path too, or the count would rise
    // above the fixture's.
    EXPECT_EQ(ienv::open_slots(), slots) << k.ps;
  }
  // The capture is not reset in the loop, so this covers all the cases: each fails before the
  // driver is told of an image.
  EXPECT_EQ(captured().begins, 0);
  PS_VSP = 0;
  ASSERT_EQ(run("<< /ImageType 3 /InterleaveType 1 >> image"), rangecheck);
  EXPECT_TRUE(posted("ERROR: image don't support InterleaveType != 3"));
  // A width that is no number at all is refused before any conversion.
  for (float bad : {NAN, INFINITY}) {
    PS_VSP = 0;
    // Program text has no literal for these values, so the width is pushed first and the program
    // adds its operands above it.
    genv::push_real(bad);
    EXPECT_EQ(run("2 8 [2 0 0 2 0 0] (abcd) image"), rangecheck) << bad;
  }
}

// The decode parameters a driver taking the encoded stream receives.
TEST_F(Images, FaxParametersForTheDriver) {
  // clang-format off
  struct Case {
    const char *dict, *op;
    // The mask's polarity is folded into BlackIs1: with true, a BlackIs1 of true drops out and a
    // missing one is added as true; with false the entries pass through unchanged.
    const char *want;
  } cases[] = {
      {"<< /K -1 /Columns 1728 >>", "false", "/K -1/Columns 1728"},
      {"<< /K 4 /EncodedByteAlign true /Columns 16 /Rows 3 /BlackIs1 true >>", "false",
       "/K 4/EncodedByteAlign true/Columns 16/Rows 3/BlackIs1 true"},
      {"<< /Columns 16 /BlackIs1 true >>", "true", "/Columns 16"},
      {"<< /Columns 16 >>", "true", "/Columns 16/BlackIs1 true"},
  };
  // clang-format on
  for (const Case &k : cases) {
    captured() = ienv::Capture();
    ASSERT_EQ(run(std::string("/f (\\250) ") + k.dict + " /CCITTFaxDecode filter def 16 1 " + k.op +
                  " [16 0 0 1 0 0] f imagemask f closefile"),
              0)
        << k.dict;
    EXPECT_EQ(captured().kind, 2) << k.dict;
    EXPECT_STREQ(DCT_DecodeParams, k.want) << k.dict;
  }
  ASSERT_EQ(run("2 2 8 [2 0 0 2 0 0] (abcd) image"), 0);
  EXPECT_EQ(captured().kind, 0);
  EXPECT_STREQ(DCT_DecodeParams, "");
}

// A driver that takes the encoded stream gets every byte the decoder
// read, and no rows.
TEST_F(Images, DriverTakesTheEncodedStream) {
  ASSERT_EQ(run("/t (passthrough.bin) (w) file def t"), 0);
  PS_FILE_Struct *target = PS_fileobj(&PS_VStack[--PS_VSP]);
  ASSERT_TRUE(target);
  captured().target = target;
  // The filter and then the target are closed after the mask is painted, so the copied bytes are
  // on disk before the file is opened below.
  ASSERT_EQ(run("/f (\\250) << /Columns 16 >> /CCITTFaxDecode filter def "
                "16 1 false [16 0 0 1 0 0] f imagemask f closefile t closefile"),
            0);
  EXPECT_TRUE(captured().rows.empty());
  EXPECT_EQ(captured().ends, 1);
  // The pointer must be null again once the image ends, since the target is closed by now and
  // later reads must not be copied to it.
  EXPECT_EQ(Duplicate_Source, nullptr);
  FILE *f = fopen("passthrough.bin", "rb");
  ASSERT_TRUE(f);
  int first = fgetc(f);
  fclose(f);
  unlink("passthrough.bin");
  EXPECT_EQ(first, 0xA8);
}

// A JPEG read from a file through DCTDecode: the file reads on right after
// the image (the code that follows a figure's binary image is kept), and a
// driver that takes the encoded stream gets the JPEG whole and nothing
// more.
TEST_F(Images, DCTDecodeTakesJustTheJPEG) {
  if (run_command("command -v cjpeg >/dev/null").status != 0) GTEST_SKIP() << "libjpeg-turbo-progs is not installed";
  std::string gray = "P5\n40 30\n255\n";
  for (int i = 0; i < 40 * 30; i++) gray += (char)(i * 7 % 251);
  FILE *f = fopen("photo.pgm", "wb");
  ASSERT_TRUE(f);
  fwrite(gray.data(), 1, gray.size(), f);
  fclose(f);
  ASSERT_EQ(run_command("cjpeg -grayscale -outfile photo.jpg photo.pgm").status, 0);
  std::string jpeg = csup::text(csup::read_file("photo.jpg")), tail = "\n(after the image) print\n";
  csup::write_file("photo.bin", csup::bytes(jpeg + tail));
  // Once the image is drawn, s is read directly. The tail is shorter than 100 bytes, so readstring
  // returns just those bytes and false; pop drops the false and the string stays on the stack for
  // top().
  const std::string image = "/s (photo.bin) (r) file def /d s /DCTDecode filter def 40 30 8 [40 0 0 30 0 0] d image "
                            "s 100 string readstring pop d closefile s closefile";
  auto top = [] { return std::string((const char *)PS_VStack[PS_VSP - 1].value.s, PS_VStack[PS_VSP - 1].length); };
  ASSERT_EQ(run(image), 0);
  EXPECT_EQ(captured().rows.size(), 30u);
  ASSERT_GE(PS_VSP, 1);
  EXPECT_EQ(top(), tail);
  PS_VSP = 0;
  captured() = ienv::Capture();
  ASSERT_EQ(run("/t (copy.bin) (w) file def t"), 0);
  captured().target = PS_fileobj(&PS_VStack[--PS_VSP]);
  ASSERT_EQ(run(image + " t closefile"), 0);
  EXPECT_TRUE(captured().rows.empty());
  ASSERT_GE(PS_VSP, 1);
  EXPECT_EQ(top(), tail);
  EXPECT_EQ(csup::text(csup::read_file("copy.bin")), jpeg);
  PS_VSP = 0;
}

// The two decode filters are the graphics module's operators, reached
// through filter like any other.
class ImageFilters : public Images {
 protected:
  // Returns all that a filter over bytes decodes. The program in open must leave the file on top
  // of the stack; a failure or another result gives <error>, which keeps it apart from a filter
  // that opens but yields nothing.
  std::string decode(const std::string &bytes, const std::string &open) {
    PS_VSP = 0;
    ienv::push(bytes);
    if (run(open) != 0 || PS_VSP < 1 || PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_FILE) {
      PS_VSP = 0;
      return "<error>";
    }
    int32_t slot = PS_VStack[--PS_VSP].value.i;
    std::string s;
    char buf[4096];
    // A read that returns 0 or less ends the loop, so a decoding error looks like the end of the
    // data.
    for (int32_t n; (n = psread(PS_fileptr(slot), buf, sizeof buf)) > 0;) s.append(buf, (size_t)n);
    PS_closefile(slot);
    return s;
  }
};

TEST_F(ImageFilters, CCITTFaxDecodeDictionaryAndColumns) {
  // Without a dictionary: K 0 and 1728 columns (one white row of 1728).
  EXPECT_EQ(decode(std::string("\x4D\x9A\x80", 3), "/CCITTFaxDecode filter"), std::string(216, '\xFF'));
  EXPECT_EQ(decode("\xA8", "<< /Columns 16 /BlackIs1 true >> /CCITTFaxDecode filter"), std::string(2, '\0'));
  // Entries of another type keep their defaults.
  EXPECT_EQ(decode("\xA8", "<< /Columns 16 /BlackIs1 1 /K (x) >> /CCITTFaxDecode filter"), "\xFF\xFF");
  for (const char *ps : {"(x) << /Columns 0 >> /CCITTFaxDecode filter",
                         "(x) << /Columns 70000 >> /CCITTFaxDecode filter"}) {
    EXPECT_EQ(run(ps), rangecheck) << ps;
    EXPECT_EQ(ienv::open_slots(), slots) << ps;
    PS_VSP = 0;
  }
}

TEST_F(ImageFilters, DCTDecodeOfNoJPEGReadsEmptyWithMessages) {
  // The result is empty and not <error>: the filter opens, and the bad data shows only in the
  // messages.
  EXPECT_EQ(decode("abc", "/DCTDecode filter"), "");
  EXPECT_TRUE(posted("ERROR-DCTDecode: "));
  EXPECT_TRUE(posted("DCTDecode ERROR: some error"));
  EXPECT_TRUE(posted("ERROR: Can't initialize JPEG filter."));
}

}  // namespace
