// The reader, the page writer and the content copier through the EPS they
// produce: cross-reference sections, repairs and limits, objects, resources,
// XObjects, inline images and content operators.
#include "pagelift_test.h"

namespace {

using pl::has_line;

class Pages : public rt::Scratch {
 protected:
  rt::Proc convert(const std::string &bytes, const std::vector<std::string> &options = {}) {
    std::string pdf = path("in" + std::to_string(++serial) + ".pdf");
    pl::spill(pdf, bytes);
    std::vector<std::string> args = options;
    args.push_back(pdf);
    rt::Proc r = pl::pagelift(args);
    EXPECT_TRUE(rt::sanitizer_clean(r)) << r.err;
    return r;
  }
  rt::Proc convert(pl::Pdf pdf) { return convert(pdf.build()); }
  int serial = 0;
};

TEST_F(Pages, IncrementalUpdatesAndRepairs) {
  pl::Pdf p = pl::page("1 0 0 RG");
  p.build();
  // The newest section wins for object 4; Size and Root come from its trailer.
  std::string updated = p.update({{4, pl::stream("", "0 1 0 RG")}}, 5);
  rt::Proc r = convert(updated);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "0 1 0 RG")) << r.out;
  EXPECT_FALSE(has_line(r.out, "1 0 0 RG"));

  // An older section whose Prev leads back to the newest one ends the walk.
  pl::Pdf older = pl::page("1 0 0 RG");
  older.trailer_extra = "/Prev 9999999999 ";
  older.build();
  std::string loop = older.update({{4, pl::stream("", "0 1 0 RG")}}, 5);
  size_t newest = loop.rfind("startxref\n") + 10;
  char padded[16];
  snprintf(padded, sizeof padded, "%010ld", strtol(loop.c_str() + newest, nullptr, 10));
  loop.replace(loop.find("9999999999"), 10, padded);
  r = convert(loop);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "0 1 0 RG"));

  // A table numbered from 1 that starts with the free entry of object 0.
  std::string shifted = p.bytes;
  size_t sub = shifted.find("xref\n0 5\n");
  ASSERT_NE(sub, std::string::npos);
  shifted.replace(sub, 9, "xref\n1 5\n");
  r = convert(shifted);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "1 0 0 RG"));

  // A subsection count of twenty digits is refused, not multiplied past
  // 64 bits.
  std::string huge = p.bytes;
  huge.replace(sub, 9, "xref\n0 99999999999999999999\n");
  r = convert(huge);
  EXPECT_NE(r.status, 0);

  // Entries at or above Size are skipped: the contents object is then unknown.
  pl::Pdf small = pl::page("1 0 0 RG");
  small.trailer = "<< /Size 4 /Root 1 0 R >>";
  r = convert(small);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(has_line(r.out, "1 0 0 RG"));
}

TEST_F(Pages, PageTreeLimits) {
  // Kids that lead back to an ancestor, and more pages than Count.
  pl::Pdf cycle = pl::page("0 0 m");
  cycle.objects[1] = "<< /Type /Pages /Kids [3 0 R 2 0 R 5 0 R] /Count 1 >>";
  cycle.objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 5 5] /Contents 4 0 R >>");
  rt::Proc r = convert(cycle);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "%%BoundingBox: 0 0 612 792"));
  EXPECT_EQ(convert(cycle.build(), {"-p2"}).status, 1) << "the page index holds Count pages";

  // A page without Type is a node without Kids; a negative Count is refused.
  pl::Pdf untyped = pl::page("0 0 m");
  untyped.objects[2] = "<< /Parent 2 0 R /MediaBox [0 0 5 5] /Contents 4 0 R >>";
  r = convert(untyped);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.out, "%%Error: The page is not in the document"));
  pl::Pdf negative = pl::page("");
  negative.objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count -4 >>";
  EXPECT_TRUE(has_line(convert(negative).out, "%%Error: wrong value of `Count' in Pages object"));

  // A deep tree of nodes is walked to its page.
  pl::Pdf deep = pl::page("0 0 m");
  deep.objects[1] = "<< /Type /Pages /Kids [5 0 R] /Count 1 >>";
  for (int i = 0; i < 20; i++)
    deep.objects.push_back("<< /Type /Pages /Kids [" + std::to_string(i < 19 ? 6 + i : 3) + " 0 R] /Count 1 >>");
  r = convert(deep);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "0 0 m"));
}

TEST_F(Pages, ObjectsAsData) {
  pl::Pdf p = pl::page("/GS1 gs",
                       "/Resources << /ExtGState << /GS1 << /A 1 /B >> /GS2 << /R 99 0 R /N null "
                       "/S (a\\)b) /F 1.5 /X /a#20b /Q [1 [2 3] << /K true >>] >> >> >>");
  rt::Proc r = convert(p);
  EXPECT_EQ(r.status, 0) << r.err;
  // The odd dictionary pairs B with ">>", kept as a name.
  EXPECT_NE(r.out.find("/B <3E3E> cvn def"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/R (-0-) def"), std::string::npos);
  EXPECT_NE(r.out.find("/N null def"), std::string::npos);
  EXPECT_NE(r.out.find("/S <612962>  def"), std::string::npos);
  EXPECT_NE(r.out.find("/F 1.5 def"), std::string::npos);
  EXPECT_NE(r.out.find("/Q [1 [2 3] 1 dict begin\n/K true def\ncurrentdict end] def"), std::string::npos);

  // Objects that contain themselves, in resources and in a form's resources.
  pl::Pdf loops = pl::page("/GS1 gs /Fm1 Do",
                           "/Resources << /ExtGState << /GS1 5 0 R >> /XObject << /Fm1 6 0 R >> >>",
                           {"<< /Self 5 0 R /List [5 0 R] >>",
                            pl::stream("/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm1 6 0 R >> >>",
                                       "/Fm1 Do")});
  r = convert(loops);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("/Self null def"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/List [null] def"), std::string::npos);
  if (rt::have("gs")) {
    pl::spill(path("loops.eps"), r.out);
    CommandResult g = pl::gs_unsafe(dir, "loops.eps");
    EXPECT_EQ(g.status, 0) << "a form that draws itself stops: " << g.out;
  }
}

TEST_F(Pages, ResourcesAndStreams) {
  std::string icc = pl::stream("/N 3", "profile");
  std::string shading = "<< /ShadingType 2 /ColorSpace [/ICCBased 6 0 R] /Coords [0 0 1 0] "
                        "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>";
  pl::Pdf p = pl::page("/Sh1 sh", "/Resources 7 0 R",
                       {shading, icc,
                        "<< /ColorSpace << /CS1 [/ICCBased 6 0 R] >> /Shading << /Sh1 5 0 R /Sh2 8 0 R "
                        "/Sh3 9 0 R >> >>",
                        "<< /ShadingType 1 /ColorSpace /DeviceGray /Function 10 0 R >>",
                        "<< /ShadingType 1 /ColorSpace /DeviceGray /Function 11 0 R >>",
                        pl::stream("/FunctionType 0 /Size [500] /Domain [0 1] /Range [0 1] /BitsPerSample 8",
                                   std::string(500, 'x')),
                        pl::stream("/FunctionType 0 /Size [70000] /Domain [0 1] /Range [0 1] /BitsPerSample 8",
                                   std::string(70000, 'y'))});
  rt::Proc r = convert(p);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("/CS1 [/DeviceRGB] def"), std::string::npos) << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("/ColorSpace [/ICCBased 3 dict begin"), std::string::npos);
  std::string hex_x;
  for (int i = 0; i < 500; i++) hex_x += "78";
  EXPECT_NE(r.out.find("/stream <" + hex_x + ">  def"), std::string::npos);
  // Long data follows its dictionary, in hexadecimal lines.
  std::string line_y;
  for (int i = 0; i < 36; i++) line_y += "79";
  EXPECT_NE(r.out.find("/Filter /ASCIIHexDecode def\n"), std::string::npos);
  EXPECT_NE(r.out.find("/Length 141944 def\n"), std::string::npos);
  EXPECT_NE(r.out.find("currentdict end\n/PDF /ProcSet findresource begin\nstream\n" + line_y +
                       "\n" + line_y + "\n"),
            std::string::npos);
  EXPECT_NE(r.out.find(line_y + "\n" + line_y.substr(0, 32) + "\n\nendstream\nend\n"), std::string::npos);

  // Resources inherited from the parent; -f looks at the page's own only.
  pl::Pdf parent = pl::page("0 0 m");
  parent.objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> >> >>";
  parent.objects.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial,Bold >>");
  pl::spill(path("parent.pdf"), parent.build());
  r = pl::pagelift({"-fFont", path("parent.pdf")});
  EXPECT_NE(r.out.find("  /F1 /Arial-Bold null [] MakeFont\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Page 1 includes"), std::string::npos);

  // No Contents: resources, no page body. A Length past the file's end or
  // negative: the data up to endstream, with a warning; without endstream
  // the page is lost, which is an error.
  pl::Pdf empty = pl::page("");
  empty.objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 5 5] /Resources << >> >>";
  r = convert(empty);
  EXPECT_NE(r.out.find("end end\n"), std::string::npos);
  EXPECT_EQ(r.out.find("BeginPage"), std::string::npos);
  for (const char *length : {"99999", "-5"}) {
    pl::Pdf bad = pl::page("");
    bad.objects[3] = "<< /Length " + std::string(length) + " >>\nstream\n1 0 0 RG\nendstream";
    r = convert(bad);
    EXPECT_EQ(r.status, 0) << length;
    EXPECT_TRUE(has_line(r.out, "1 0 0 RG")) << length << r.out;
    EXPECT_NE(r.err.find("stream Length is wrong"), std::string::npos) << r.err;
    bad.objects[3] = "<< /Length " + std::string(length) + " >>\nstream\n1 0 0 RG\nendobj";
    r = convert(bad);
    EXPECT_EQ(r.status, 1) << length;
    EXPECT_NE(r.out.find("%%Error: Some of the page's content could not be read"), std::string::npos)
        << r.out;
  }
}

TEST_F(Pages, XObjects) {
  std::string data;
  for (int i = 0; i < 100; i++) data += (char)i;
  pl::Pdf p = pl::page("/Im1 Do /Fm1 Do /Nope Do",
                       "/Resources << /XObject << /Im1 5 0 R /Fm1 6 0 R >> >>",
                       {pl::stream("/Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 1 >>",
                                   data),
                        pl::stream("/Subtype /Form /BBox [0 0 1 1]", "0 0 m 1 1 l S")});
  rt::Proc r = convert(p);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> l = pl::lines(r.out);
  size_t at = 0;
  while (at < l.size() && l[at] != "% Embedding XObject `/Im1'") at++;
  ASSERT_LT(at, l.size()) << r.out;
  EXPECT_NE(r.out.find("/Filter [/ASCIIHexDecode /FlateDecode] def"), std::string::npos);
  EXPECT_NE(r.out.find("/DecodeParms [null 1 dict begin"), std::string::npos);
  EXPECT_NE(r.out.find("/Length 202 def"), std::string::npos);
  size_t doit = at;
  while (l[doit] != "Do*") doit++;
  EXPECT_EQ(l[doit + 1].size(), 72u);
  EXPECT_EQ(l[doit + 2].size(), 72u);
  EXPECT_EQ(l[doit + 3].size(), 56u);
  EXPECT_EQ(l[doit + 1].substr(0, 8), "00010203");
  EXPECT_EQ(l[doit + 5], "EI");
  // A form without a filter is carried in hexadecimal too.
  EXPECT_NE(r.out.find("302030206D20"), std::string::npos);
  EXPECT_NE(r.out.find("% Unknown XObject `/Nope'\nq 1 0 0 rg 0 0 m 0 1 l 1 1 l 1 0 l f Q\n"),
            std::string::npos);
  // Without an XObject dictionary, Do is an operator like any other.
  r = convert(pl::page("/Im1 Do"));
  EXPECT_NE(r.out.find("/Im1 Do\n"), std::string::npos);
}

TEST_F(Pages, InlineImagesAndOperators) {
  rt::Proc r = convert(pl::page("BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\xfe EI "
                                "BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID 7f> EI "
                                "foo 1 2 bar BX 5 0 obj EX"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("BI\n/W 2 /H 1 /BPC 8 /CS /G\n/F /AHx\nID\n01FE\n>\nEI\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("/F /AHx\nID\n7f>\nEI\n"), std::string::npos);
  EXPECT_NE(r.out.find("/foo pop\n1 2 /bar pop\nBX\n5 0 /obj pop\nEX\n"), std::string::npos);

  const std::string packed("\x78\x9c\x63\x64\x60\x00\x00\x00\x06\x00\x02", 11);  // 01 00 00
  r = convert(pl::page("BI /W 3 /H 1 /BPC 8 /CS /G /F /Fl ID " + packed + " EI 0 0 m"));
  EXPECT_NE(r.out.find("/F [/AHx /Fl] ID\n789C636460000000060002\n>\nEI\n0 0 m\n"), std::string::npos)
      << r.out;

  // Contents as an array of two streams: no token joins across them.
  pl::Pdf two = pl::page("");
  two.objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 5 5] /Contents [4 0 R 5 0 R] >>";
  two.objects[3] = pl::stream("", "0 0 m 10");
  two.objects.push_back(pl::stream("", "20 l S"));
  r = convert(two);
  EXPECT_NE(r.out.find("0 0 m\n10 20 l\nS\n"), std::string::npos) << r.out;
}

TEST_F(Pages, RenderedByGhostscript) {
  if (!rt::have("gs") || !rt::have("pdftoppm")) GTEST_SKIP() << "gs or pdftoppm is not installed";
  std::string content =
      "q 1 0 0 rg 100 100 200 300 re f Q 0 0 1 RG 10 w 50 50 m 500 700 l S "
      "q 0 1 0 rg 300 500 m 400 500 l 400 600 l h f Q /Fm1 Do "
      "q 100 0 0 100 400 100 cm /Im1 Do Q";
  std::string px;
  for (int i = 0; i < 16; i++) px += (char)(i * 16);
  pl::Pdf p = pl::page(content, "/Resources << /XObject << /Fm1 5 0 R /Im1 6 0 R >> >>",
                       {pl::stream("/Subtype /Form /BBox [0 0 612 792] /Matrix [1 0 0 1 0 0]",
                                   "0.5 g 50 600 100 100 re f"),
                        pl::stream("/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8",
                                   px)});
  pl::spill(path("draw.pdf"), p.build());
  ASSERT_EQ(pl::pagelift({path("draw.pdf"), path("draw.eps")}).status, 0);
  ASSERT_EQ(pl::gs_unsafe(dir, "draw.eps", "ppmraw", path("eps.ppm")).status, 0);
  rt::sh("pdftoppm -r 36 " + shell_quote(path("draw.pdf")) + " > " + shell_quote(path("pdf.ppm")));
  rt::Image a = rt::read_ppm(path("eps.ppm")), b = rt::read_ppm(path("pdf.ppm"));
  ASSERT_EQ(a.w, b.w);
  ASSERT_EQ(a.h, b.h);
  // Anti-aliasing differs along edges only.
  size_t off = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) off += std::abs(a.rgb[i] - b.rgb[i]) > 64;
  EXPECT_LT(off, a.rgb.size() / 100) << off << " of " << a.rgb.size();
}

// Pictures that used to vanish: an indexed image whose colour table is an
// unfiltered stream, inline images in a colour space of the resources and
// inline images carried under an added filter only. Each covers a large
// part of the page, so a missing one shows.
TEST_F(Pages, IndexedAndInlineImagesDrawn) {
  if (!rt::have("gs") || !rt::have("pdftoppm")) GTEST_SKIP() << "gs or pdftoppm is not installed";
  std::string px, table;
  for (int i = 0; i < 16; i++) px += (char)(i % 4);
  table = std::string("\xff\x00\x00\x00\xa0\x00\x00\x00\xff\xff\xc0\x00", 12);
  std::string inline_px(16, '\x01');
  pl::Pdf p = pl::page(
      "q 300 0 0 300 50 450 cm /Im1 Do Q "
      "q 200 0 0 200 50 50 cm BI /W 4 /H 4 /BPC 8 /CS /CS1 ID " +
          inline_px + " EI Q "
                      "q 200 0 0 200 350 50 cm BI /W 2 /H 2 /BPC 8 /CS /G /F /Fake ID \x10\x80\xc0\x40 EI Q",
      "/Resources << /XObject << /Im1 5 0 R >> /ColorSpace << /CS1 [/Indexed /DeviceRGB 3 6 0 R] >> >>",
      {pl::stream("/Subtype /Image /Width 4 /Height 4 /ColorSpace [/Indexed /DeviceRGB 3 6 0 R] "
                  "/BitsPerComponent 8",
                  px),
       pl::stream("", table)});
  // The third image names a filter no reader has: neither side draws it.
  std::string pdf = path("indexed.pdf");
  pl::spill(pdf, p.build());
  rt::Proc r = pl::pagelift({pdf, path("indexed.eps")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::pair<double, double> apart = pl::eps_against_pdf(dir, pdf, "indexed.eps");
  EXPECT_LT(apart.second, 0.01) << apart.second << "\n"
                                << pl::slurp(path("indexed.eps"));

  // Tint transforms of the two kinds the ProcSet makes into procedures.
  p = pl::page("/CS1 cs 0.5 scn 50 450 300 300 re f /CS2 cs 1 scn 50 50 300 300 re f",
               "/Resources << /ColorSpace << /CS1 [/Separation /Spot /DeviceRGB 5 0 R] "
               "/CS2 [/Separation /Other /DeviceRGB << /FunctionType 2 /Domain [0 1] "
               "/C0 [1 1 1] /C1 [0 0.5 1] /N 1 >>] >> >>",
               {pl::stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]",
                           "{ dup 0.5 mul exch 1 exch sub 0 }")});
  pl::spill(pdf, p.build());
  r = pl::pagelift({pdf, path("tints.eps")});
  ASSERT_EQ(r.status, 0) << r.err;
  apart = pl::eps_against_pdf(dir, pdf, "tints.eps");
  EXPECT_LT(apart.second, 0.01) << apart.second << "\n"
                                << pl::slurp(path("tints.eps"));
}

// Images with a soft mask are drawn as they show on the page: a fully
// transparent one leaves what lies under it, a mask that fades (a drop
// shadow) fades the image into the paper; as Ghostscript draws the PDF.
TEST_F(Pages, SoftMasksAreApplied) {
  if (!rt::have("gs") || !rt::have("pdftoppm")) GTEST_SKIP() << "gs or pdftoppm is not installed";
  std::string black(8 * 8 * 3, '\0'), clear(8 * 8, '\0'), fade, grays;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) fade += (char)(x * 255 / 7);
  for (int i = 0; i < 16 * 16; i++) grays += (char)(i % 16 * 16);
  pl::Pdf p = pl::page(
      "0 0 1 rg 50 450 200 200 re f q 200 0 0 200 50 450 cm /Im1 Do Q "
      "q 200 0 0 200 300 450 cm /Im2 Do Q q 200 0 0 200 50 100 cm /Im3 Do Q",
      "/Resources << /XObject << /Im1 5 0 R /Im2 7 0 R /Im3 8 0 R >> >>",
      {pl::stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                  "/SMask 6 0 R",
                  black),
       pl::stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8", clear),
       pl::stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                  "/SMask 9 0 R",
                  black),
       // A gray image whose mask, of another size, hides its left half.
       pl::stream("/Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                  "/SMask 10 0 R",
                  grays),
       pl::stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8", fade),
       pl::stream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                  std::string("\0\xff", 2))});
  std::string pdf = path("smask.pdf");
  pl::spill(pdf, p.build());
  rt::Proc r = pl::pagelift({pdf, path("smask.eps")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::pair<double, double> apart = pl::eps_against_pdf(dir, pdf, "smask.eps");
  EXPECT_LT(apart.second, 0.01) << apart.second << "\n"
                                << pl::slurp(path("smask.eps"));
}

// Soft masks of 1 and 16 bits, Indexed images and images of 1 or 16 bits
// under a mask are applied as the 8-bit ones: the blue under a hidden
// half shows, a 16-bit fade fades; as Ghostscript draws the PDF. A masked
// image this filter can't blend (CMYK) is drawn opaque, which the run
// says, ending with status 1.
TEST_F(Pages, SoftMasksOfEveryDepthAreApplied) {
  if (!rt::have("gs") || !rt::have("pdftoppm")) GTEST_SKIP() << "gs or pdftoppm is not installed";
  std::string black(8 * 8 * 3, '\0'), fade16, wide16;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) fade16 += std::string{(char)(x * 0x2492 >> 8), (char)(x * 0x2492 & 255)};
  // A 4 x 4 RGB image of 16 bits: red, green, blue and gray columns.
  for (int y = 0; y < 4; y++)
    for (const char *px : {"\xff\xff\0\0\0\0", "\0\0\xff\xff\0\0", "\0\0\0\0\xff\xff", "\x80\0\x80\0\x80\0"})
      wide16 += std::string(px, 6);
  pl::Pdf p = pl::page(
      "0 0 1 rg 50 450 200 200 re f 300 100 200 200 re f q 200 0 0 200 50 450 cm /Im1 Do Q "
      "q 200 0 0 200 300 450 cm /Im2 Do Q q 200 0 0 200 50 100 cm /Im3 Do Q "
      "q 200 0 0 200 300 100 cm /Im4 Do Q",
      "/Resources << /XObject << /Im1 5 0 R /Im2 7 0 R /Im3 9 0 R /Im4 11 0 R >> >>",
      {// Black under a 1-bit mask that shows its left half only.
       pl::stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R",
                  black),
       pl::stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1",
                  std::string(8, '\xf0')),
       // A black image under a 16-bit mask that fades from left to right.
       pl::stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 8 0 R",
                  std::string(64, '\0')),
       pl::stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 16", fade16),
       // Red and green stripes of an Indexed image of 1 bit, its lower half hidden.
       pl::stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] "
                  "/BitsPerComponent 1 /SMask 10 0 R",
                  std::string(8, '\xaa')),
       pl::stream("/Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8",
                  std::string(32, '\xff') + std::string(32, '\0')),
       // The 16-bit image over blue, its second and fourth columns hidden.
       pl::stream("/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 16 /SMask 12 0 R",
                  wide16),
       pl::stream("/Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 1",
                  std::string(4, '\xa0'))});
  std::string pdf = path("depths.pdf");
  pl::spill(pdf, p.build());
  rt::Proc r = pl::pagelift({pdf, path("depths.eps")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("soft mask"), std::string::npos) << r.err;
  std::pair<double, double> apart = pl::eps_against_pdf(dir, pdf, "depths.eps");
  EXPECT_LT(apart.second, 0.01) << apart.second << "\n"
                                << pl::slurp(path("depths.eps"));

  pl::Pdf cmyk = pl::page("q 200 0 0 200 50 450 cm /Im1 Do Q", "/Resources << /XObject << /Im1 5 0 R >> >>",
                          {pl::stream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceCMYK "
                                      "/BitsPerComponent 8 /SMask 6 0 R",
                                      std::string(8, '\x40')),
                           pl::stream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                                      "/BitsPerComponent 8",
                                      std::string("\0\xff", 2))});
  r = convert(cmyk);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("1 image drawn without its soft mask"), std::string::npos) << r.err;
}

// Operators without the operands they take (bytes of a damaged stream)
// are left out with what operands they have, as PDF readers skip them:
// the figure runs to its end in Ghostscript, drawing what follows, and
// the run ends with status 1 after saying so.
TEST_F(Pages, OperatorsWithoutTheirOperandsAreLeftOut) {
  if (!rt::have("gs")) GTEST_SKIP() << "gs is not installed";
  rt::Proc r = convert(pl::page(
      "G 0.5 rg BT Td Td ET /F1 rg [1 2] d 1 2 3 4 5 rg 1 2 3 4 5 6 sc 0 0 1 rg 50 450 200 200 re f"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("7 damaged parts of the page left out"), std::string::npos) << r.err;
  for (const char *kept : {"BT", "ET", "0 0 1 rg", "50 450 200 200 re", "f", "1 2 3 4 5 rg"})
    EXPECT_TRUE(has_line(r.out, kept)) << kept << "\n"
                                       << r.out;
  for (const char *left : {"G", "0.5 rg", "Td", "/F1 rg", "d", "1 2 3 4 5 6 sc"})
    EXPECT_FALSE(has_line(r.out, left)) << left << "\n"
                                        << r.out;
  pl::spill(path("ops.eps"), r.out);
  pl::spill(path("ops.ps"), r.out + "\ncount 0 ne { (LEFT) = pstack } if\n");
  CommandResult ran = pl::gs_unsafe(dir, "ops.ps");
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ran.out.find("Error"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find("LEFT"), std::string::npos) << ran.out;
}

// A content stream whose brackets do not pair ("]" and ">>" closing
// nothing, "[" left open) is written without them: the figure runs to its
// end in its reader, drawing what lies after them, and the run ends with
// status 1 after saying so.
TEST_F(Pages, UnpairedBracketsAreLeftOut) {
  if (!rt::have("gs") || !rt::have("pdftoppm")) GTEST_SKIP() << "gs or pdftoppm is not installed";
  pl::Pdf p = pl::page("0 0 1 rg 50 450 200 200 re f ] >> [ 3 1 ] 0 d 1 0 0 rg 300 100 200 200 re f 7 8 [ 1 2");
  std::string pdf = path("brackets.pdf");
  pl::spill(pdf, p.build());
  rt::Proc r = pl::pagelift({pdf, path("brackets.eps")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("3 damaged parts of the page left out"), std::string::npos) << r.err;
  std::string eps = pl::slurp(path("brackets.eps"));
  EXPECT_TRUE(has_line(eps, "[ 3 1 ]")) << eps;
  // The figure leaves nothing on the stack of the document that reads it,
  // the operands its content left over neither.
  pl::spill(path("twice.ps"), eps + "\n" + eps + "\ncount 0 ne { (LEFT) = pstack } if\n");
  CommandResult ran = pl::gs_unsafe(dir, "twice.ps");
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ran.out.find("Error"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find("LEFT"), std::string::npos) << ran.out;
  std::pair<double, double> apart = pl::eps_against_pdf(dir, pdf, "brackets.eps");
  EXPECT_LT(apart.second, 0.01) << apart.second << "\n"
                                << eps;
}

// A long sampled function goes out as hexadecimal text: the whole EPS is
// 7-bit, as its header says, names the ProcSet it needs, and draws the
// shading as Ghostscript draws the PDF.
TEST_F(Pages, LongStreamsStayClean7Bit) {
  if (!rt::have("gs") || !rt::have("pdftoppm")) GTEST_SKIP() << "gs or pdftoppm is not installed";
  std::string samples;
  for (int i = 0; i < 70000; i++) samples += (char)(i * 256 / 70000);
  pl::Pdf p = pl::page("q 50 50 500 700 re W n /Sh1 sh Q",
                       "/Resources << /Shading << /Sh1 5 0 R >> >>",
                       {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [50 0 550 0] "
                        "/Function 6 0 R >>",
                        pl::stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [70000] "
                                   "/BitsPerSample 8",
                                   samples)});
  std::string pdf = path("long.pdf");
  pl::spill(pdf, p.build());
  rt::Proc r = pl::pagelift({pdf, path("long.eps")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string eps = pl::slurp(path("long.eps"));
  EXPECT_TRUE(has_line(eps, "%%DocumentData: Clean7Bit"));
  EXPECT_TRUE(has_line(eps, "%%DocumentNeededResources: procset PDF"));
  size_t high = 0;
  for (char c : eps) high += (uint8_t)c >= 0x80;
  EXPECT_EQ(high, 0u);
  std::pair<double, double> apart = pl::eps_against_pdf(dir, pdf, "long.eps");
  EXPECT_LT(apart.second, 0.01) << apart.second;
}

// A pdfTeX page whose content stream states a wrong Length, compressed and
// not: each mutant is lifted with a warning and drawn as Ghostscript draws
// the untouched page, taking the data up to the stream's endstream.
TEST_F(Pages, WrongStreamLengthsEndAtEndstream) {
  for (const char *tool : {"pdftex", "qpdf", "gs", "pdftoppm"})
    if (!rt::have(tool)) GTEST_SKIP() << tool << " is not installed";
  pl::spill(path("doc.tex"), "\\pdfcompresslevel=9 \\hsize=4in \\vsize=3in \\font\\big=cmbx12 at 24pt "
                             "\\big Lengths\\par\\rm of streams $x^2$ \\vrule width 1in height 4pt\\bye\n");
  rt::sh("cd " + shell_quote(dir) + " && pdftex -interaction=batchmode doc.tex >/dev/null");
  for (const char *form : {"packed", "plain"}) {
    std::string original = path(std::string(form) + ".pdf");
    rt::sh(std::string("qpdf --object-streams=disable ") +
           (form[1] == 'l' ? "--stream-data=uncompress " : "") + shell_quote(path("doc.pdf")) + " " +
           shell_quote(original) + " 2>/dev/null || test $? -eq 3");
    std::string bytes = pl::slurp(original);
    // The page's content stream: its object number and its Length entry.
    std::string shown = run_command("qpdf --show-pages " + shell_quote(original)).out;
    size_t c = shown.find("content:");
    ASSERT_NE(c, std::string::npos) << shown;
    int object = atoi(shown.c_str() + shown.find_first_of("0123456789", c));
    size_t at = bytes.find("\n" + std::to_string(object) + " 0 obj");
    ASSERT_NE(at, std::string::npos);
    size_t key = bytes.find("/Length ", at) + 8, end = bytes.find_first_of(" />\n", key);
    int length = atoi(bytes.c_str() + key);
    ASSERT_GT(length, 20);
    for (const std::string &wrong :
         {std::to_string(length + 9), std::to_string(length - 9), std::string("0"), std::string("-1"),
          std::string("99999999"), std::to_string(object) + " 0 R", std::string("999 0 R"),
          std::string("/Unknown")}) {
      // The mutant, its cross-reference offsets moved with the bytes.
      std::string mutant = bytes.substr(0, key) + wrong + bytes.substr(end);
      long delta = (long)wrong.size() - (long)(end - key);
      size_t xref = mutant.rfind("\nxref\n") + 1;
      for (size_t line = mutant.find('\n', mutant.find('\n', xref) + 1) + 1;
           line + 20 <= mutant.size() && (mutant[line + 17] == 'n' || mutant[line + 17] == 'f');
           line += 20) {
        long offset = atol(mutant.c_str() + line);
        char moved[16];
        snprintf(moved, sizeof moved, "%010ld", offset + delta);
        if (offset > (long)key) mutant.replace(line, 10, moved);
      }
      size_t start = mutant.rfind("startxref\n") + 10;
      mutant.replace(start, mutant.find('\n', start) - start, std::to_string(xref));
      std::string name = std::string(form) + "-" + std::to_string(serial++);
      pl::spill(path(name + ".pdf"), mutant);
      rt::Proc r = pl::pagelift({path(name + ".pdf"), path(name + ".eps")});
      EXPECT_TRUE(rt::sanitizer_clean(r)) << r.err;
      EXPECT_EQ(r.status, 0) << form << " /Length " << wrong << "\n"
                             << r.err;
      EXPECT_NE(r.err.find("stream Length is wrong"), std::string::npos) << wrong << r.err;
      EXPECT_LT(pl::eps_against_pdf(dir, original, name + ".eps").second, 0.01) << form << " " << wrong;
    }
  }
}

}  // namespace
