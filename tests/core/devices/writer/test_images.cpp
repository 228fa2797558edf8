// Images as the writer writes them: inline images, XObject headers,
// palettes kept once, DCT kept as it was read, SVG pixel buffers with
// rows cut and refused, and the bitmap-to-PNG writers.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "content_env.h"
#include "image.h"

namespace {

using wenv::count;
using wenv::has;
using wenv::messages;
using wenv::posted;

class WriterImages : public wenv::ContentPage {};

// A one-component image of W x H at BPC bits: each row's bytes alike.
std::string gray_image(int w, int h, int bpc, const std::string &row_byte = "AA") {
  int64_t row = ((int64_t)w * bpc + 7) / 8;
  std::string hex;
  for (int64_t i = 0; i < row; i++) hex += row_byte;
  return "gsave 100 100 scale " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(bpc) +
         " [" + std::to_string(w) + " 0 0 -" + std::to_string(h) + " 0 " + std::to_string(h) + "] {<" + hex +
         ">} image grestore ";
}

TEST_F(WriterImages, InlineAndXObjectHeaders) {
  open("img.pdf");
  // 100 x 100 at one bit: 1300 bytes, inline with a two-entry palette.
  std::string small = draw(gray_image(100, 100, 1));
  EXPECT_EQ(small.find("BI\n/W 100\n/H 100\n/BPC 1\n/F [/AHx]\n/CS [/I /RGB 1 <000000FFFFFF>]\nID\n"),
            small.find("BI\n"))
      << small;
  EXPECT_NE(small.find("BI\n"), std::string::npos) << small;
  EXPECT_EQ(count(small, "AAAAAAAAAAAAAAAAAAAAAAAAAA\n"), 100) << small;
  // The hexadecimal data end with their own mark, and nothing else.
  EXPECT_TRUE(has(small, "AAAA\n>\nEI Q\n")) << small;
  // 400 x 100: 5000 bytes, an XObject.
  std::string large = draw(gray_image(400, 100, 1));
  EXPECT_TRUE(has(large, "/Im1 Do\nQ\n")) << large;
  // 8-bit gray: an Indexed space of 256 entries.
  draw(gray_image(16, 16, 8));
  // RGB with Decode under negative output; colour keys.
  PDFWrite_SetParam("PDF_NegativeImage", 1);
  draw("gsave 50 50 scale /DeviceRGB setcolorspace << /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 "
       "/Decode [0 1 0 1 0 1] /ImageMatrix [2 0 0 -1 0 1] /DataSource <FF0000 00FF00> >> image grestore");
  PDFWrite_SetParam("PDF_NegativeImage", 0);
  draw("gsave 50 50 scale /DeviceGray setcolorspace << /ImageType 4 /Width 2 /Height 1 /BitsPerComponent 8 "
       "/Decode [0 1] /ImageMatrix [2 0 0 -1 0 1] /MaskColor [255] /DataSource <00FF> >> image grestore");
  draw("gsave 50 50 scale /DeviceRGB setcolorspace << /ImageType 4 /Width 2 /Height 1 /BitsPerComponent 8 "
       "/Decode [0 1 0 1 0 1] /ImageMatrix [2 0 0 -1 0 1] /MaskColor [10 20 10 20 10 20] "
       "/DataSource <0A0A0AFFFFFF> >> image grestore");
  std::string pdf = finish("img.pdf");
  EXPECT_TRUE(has(pdf, "/Name /Im1\n/Width 400\n/Height 100\n/BitsPerComponent 1\n/Length ")) << pdf;
  EXPECT_TRUE(has(pdf, "/ColorSpace [/Indexed /DeviceRGB 255 ")) << pdf;
  EXPECT_TRUE(has(pdf, "/ColorSpace /DeviceRGB\n/Decode [1 0 1 0 1 0]")) << pdf;
  EXPECT_TRUE(has(pdf, "/Mask [255 255]")) << pdf;
  EXPECT_TRUE(has(pdf, "/Mask [10 20 10 20 10 20]")) << pdf;
  EXPECT_TRUE(has(pdf, "/XObject <<\n/Im5 ")) << pdf;
  CommandResult check = run_command("qpdf --check " + shell_quote(dir + "/img.pdf"));
  if (wenv::have("qpdf")) {
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

TEST_F(WriterImages, PalettesAreKeptOncePerDocument) {
  open("pal.pdf");
  draw(gray_image(16, 16, 8) + gray_image(16, 16, 8));
  PDFWrite_SetParam("PDF_CMYKOutput", 1);
  draw(gray_image(16, 16, 8));
  PDFWrite_SetParam("PDF_CMYKOutput", 0);
  // A hival beyond the 256-entry palette block: capped at 256 entries.
  std::string lookup;
  for (int i = 0; i < 301 * 3; i++) lookup += "7F";
  draw("gsave 50 50 scale [/Indexed /DeviceRGB 300 <" + lookup +
       ">] setcolorspace << /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 /Decode [0 255] "
       "/ImageMatrix [2 0 0 -1 0 1] /DataSource <0001> >> image grestore");
  std::string pdf = finish("pal.pdf");
  EXPECT_EQ(count(pdf, "/Indexed /DeviceRGB 255 "), 3) << pdf;
  EXPECT_EQ(count(pdf, "/Indexed /DeviceCMYK 255 "), 1) << pdf;
  // Two RGB palettes (the gray ramp once, the capped one), one CMYK.
  EXPECT_EQ(count(pdf, "<<\n/Length 768\n>>\nstream\n"), 2) << pdf;
  EXPECT_EQ(count(pdf, "<<\n/Length 1024\n>>\nstream\n"), 1) << pdf;
  if (wenv::have("qpdf")) {
    CommandResult check = run_command("qpdf --check " + shell_quote(dir + "/pal.pdf"));
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

TEST_F(WriterImages, InlinePaletteIsCappedAtTheSampleRange) {
  open("cap.pdf");
  std::string lookup;
  for (int i = 0; i < 301 * 3; i++) lookup += "40";
  std::string out = draw("gsave 50 50 scale [/Indexed /DeviceRGB 300 <" + lookup +
                         ">] setcolorspace << /ImageType 1 /Width 8 /Height 1 /BitsPerComponent 1 "
                         "/Decode [0 1] /ImageMatrix [8 0 0 -1 0 1] /DataSource <55> >> image grestore");
  EXPECT_TRUE(has(out, "/CS [/I /RGB 1 <404040404040>]")) << out;
  finish("cap.pdf");
}

// A direct image record for the SVG pixel buffer cases.
Image_Dict_Struct record(int w, int h, int bpc, int family, int components) {
  Image_Dict_Struct im;
  memset((void *)&im, 0, sizeof im);
  im.ImageType = 1;
  im.Width = w;
  im.Height = h;
  im.BitsPerComponent = bpc;
  im.sources = 1;
  im.ImageMatrix = PS_Matrix{(float)w, 0, 0, (float)-h, 0, (float)h};
  im.color_space.family[0] = family;
  im.color_space.ncomp[0] = (int8_t)components;
  im.MaskColor = PS_MakeObj(PST_NULL);
  return im;
}

class WriterSVGImages : public wenv::ContentPage {};

TEST_F(WriterSVGImages, LongRowsAreCutAndExtraRowsRefused) {
  open("rows.svg");
  end_capture();
  std::vector<uint8_t> block(IMAGE_PALETTE_BYTES, 0);
  Image_Dict_Struct im = record(3, 2, 8, CS_DEVICERGB, 3);
  PS_FILE_Struct *dup = (PS_FILE_Struct *)&im;
  ASSERT_EQ(PDFWrite_Image_Begin(&im, 0, &dup, (uint32_t *)(void *)(block.data() + 40)), 0);
  EXPECT_EQ(dup, nullptr);
  EXPECT_EQ(im.driver_flags, 3u);
  std::vector<uint8_t> row(4096, 0x80);
  EXPECT_EQ(PDFWrite_Image_Data(&im, row.data(), (int)row.size()), 1);
  EXPECT_EQ(PDFWrite_Image_Data(&im, row.data(), 9), 1);
  EXPECT_EQ(PDFWrite_Image_Data(&im, row.data(), 9), 0);  // beyond the height
  EXPECT_EQ(PDFWrite_Image_End(&im, (tagBITMAPINFO *)(void *)block.data(), 3, nullptr, 0), 1);
  // Gray at two bits: widened to four.
  Image_Dict_Struct two = record(5, 1, 2, CS_DEVICEGRAY, 1);
  ASSERT_EQ(PDFWrite_Image_Begin(&two, 0, nullptr, (uint32_t *)(void *)(block.data() + 40)), 0);
  EXPECT_EQ(PDFWrite_Image_Data(&two, row.data(), (int)row.size()), 1);
  EXPECT_EQ(PDFWrite_Image_End(&two, (tagBITMAPINFO *)(void *)block.data(), 1, nullptr, 0), 1);
  finish("rows.svg");
  struct stat st;
  EXPECT_EQ(stat((dir + "/rows_x1.png").c_str(), &st), 0);
  EXPECT_EQ(stat((dir + "/rows_x2.png").c_str(), &st), 0);
  if (wenv::have("pngcheck")) {
    CommandResult check = run_command("pngcheck " + shell_quote(dir + "/rows_x1.png") + " " +
                                      shell_quote(dir + "/rows_x2.png"));
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

TEST_F(WriterSVGImages, EqualImagesShareOneFile) {
  open("same.svg");
  std::string out = draw(gray_image(8, 8, 8, "40") + gray_image(8, 8, 8, "40") + gray_image(8, 8, 8, "C0"));
  EXPECT_EQ(count(out, "<image xlink:href=\"same_x1.png\""), 2) << out;
  EXPECT_EQ(count(out, "<image xlink:href=\"same_x2.png\""), 1) << out;
  finish("same.svg");
  struct stat st;
  EXPECT_EQ(stat((dir + "/same_x3.png").c_str(), &st), -1);
}

// PNG files read back as RGBA, top row first.
struct Png {
  int width = 0, height = 0, colormap = 0;
  png_uint_32 format = 0;
  std::vector<uint8_t> rgba;
};

bool read_png(const std::string &name, Png *out) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, name.c_str())) return false;
  out->format = image.format;
  out->colormap = (int)image.colormap_entries;
  image.format = PNG_FORMAT_RGBA;
  out->width = (int)image.width;
  out->height = (int)image.height;
  out->rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

// A bitmap header with its 256-entry palette.
std::vector<uint8_t> header(int w, int h, int bits, int planes = 1, int used = 0) {
  std::vector<uint8_t> b(IMAGE_PALETTE_BYTES, 0);
  auto put = [&](int at, int32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)((uint32_t)v >> (8 * i));
  };
  put(0, 40);
  put(4, w);
  put(8, h);
  b[12] = (uint8_t)planes;
  b[14] = (uint8_t)bits;
  put(32, used);
  return b;
}

// A new file for a PNG writer: its descriptor, closed by the holder.
struct NewFile {
  int fd;
  explicit NewFile(const std::string &path) : fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
  ~NewFile() {
    if (fd >= 0) close(fd);
  }
};

TEST(WriterPNG, BitmapsBecomePNGFiles) {
  std::string dir = wenv::scratch("WriterPNG");
  // One bit, black and white.
  std::vector<uint8_t> h1 = header(8, 1, 1, 1, 2);
  h1[44] = h1[45] = h1[46] = 255;  // entry 1 white
  uint8_t bits[4] = {0xF0, 0, 0, 0};
  ASSERT_EQ(WriteDIBtoPNG(h1.data(), bits, NewFile(dir + "/a.png").fd), 0);
  Png p;
  ASSERT_TRUE(read_png(dir + "/a.png", &p));
  EXPECT_EQ(p.colormap, 2);
  EXPECT_EQ(p.rgba[0], 255);  // index 1
  EXPECT_EQ(p.rgba[16], 0);   // index 0
  ASSERT_EQ(WriteDIBtoPNGAlpha(h1.data(), bits, 1, 1, NewFile(dir + "/b.png").fd), 0);
  ASSERT_TRUE(read_png(dir + "/b.png", &p));
  EXPECT_EQ(p.rgba[3], 0);  // index 1 transparent
  EXPECT_EQ(p.rgba[16 + 3], 255);
  // 24 bits, positive height: the last row in memory is the top.
  std::vector<uint8_t> h24 = header(1, 2, 24);
  uint8_t rows[8] = {255, 0, 0, 0, 0, 0, 255, 0};  // blue, then red (b, g, r)
  ASSERT_EQ(WriteDIBtoPNG(h24.data(), rows, NewFile(dir + "/c.png").fd), 0);
  ASSERT_TRUE(read_png(dir + "/c.png", &p));
  EXPECT_EQ(p.rgba[0], 255);
  EXPECT_EQ(p.rgba[2], 0);
  EXPECT_EQ(p.rgba[4 + 2], 255);
  // 24 bits with a colour key: red between the keys' bytes is clear.
  ASSERT_EQ(WriteDIBtoPNGAlpha(h24.data(), rows, 0x0000F0, 0x0000FF, NewFile(dir + "/d.png").fd), 0);
  ASSERT_TRUE(read_png(dir + "/d.png", &p));
  EXPECT_EQ(p.rgba[3], 0);
  EXPECT_EQ(p.rgba[4 + 3], 255);
  // 8 bits without a colour count: 256 palette entries.
  std::vector<uint8_t> h8 = header(4, 1, 8);
  uint8_t eight[4] = {0, 1, 2, 255};
  ASSERT_EQ(WriteDIBtoPNG(h8.data(), eight, NewFile(dir + "/e.png").fd), 0);
  ASSERT_TRUE(read_png(dir + "/e.png", &p));
  EXPECT_EQ(p.colormap, 256);
  // Refused headers write nothing.
  struct Row {
    std::vector<uint8_t> h;
    int want;
  } refused[] = {{header(4, 1, 16), 2}, {header(4, 1, 8, 3), 1}, {header(4, 0, 8), 1}};
  for (Row &r : refused) {
    NewFile x(dir + "/x.png");
    EXPECT_EQ(WriteDIBtoPNG(r.h.data(), eight, x.fd), r.want);
    EXPECT_EQ(WriteDIBtoPNGAlpha(r.h.data(), eight, 0, 0, x.fd), r.want);
    struct stat st;
    ASSERT_EQ(fstat(x.fd, &st), 0);
    EXPECT_EQ(st.st_size, 0);
  }
  EXPECT_EQ(WriteDIBtoPNG(h8.data(), eight, NewFile(dir + "/no/such/dir.png").fd), 3);
  if (wenv::have("pngcheck")) {
    CommandResult check = run_command("pngcheck " + dir + "/a.png " + dir + "/b.png " + dir + "/c.png " + dir +
                                      "/d.png " + dir + "/e.png");
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

}  // namespace
