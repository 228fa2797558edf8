// Whole pages through the export host: paths, clips, strokes, Type 1 text
// (drawn as outlines) and images in the device spaces, Indexed, JPEG and
// CCITT, written as PDF and SVG and drawn by poppler and librsvg against
// Ghostscript's drawing of the same PostScript.
//
// Differences by design, so not on these pages: one-component images are
// written through their gray palette as Indexed images (the palette is
// what the interpreter hands the driver); a CIEBasedABC image is named
// DeviceRGB, as the space is chosen by its component count alone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "writer_env.h"

namespace {

const char kCmr10[] = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb";

const char kPaths[] = R"(
newpath 100 100 moveto 300 100 lineto 300 300 lineto closepath 1 0 0 setrgbcolor fill
newpath 50 400 moveto 200 500 100 600 400 700 curveto 5 setlinewidth 0 0 1 setrgbcolor stroke
gsave 2 1 scale newpath 200 300 50 0 360 arc 0 setgray 2 setlinewidth stroke grestore
gsave newpath 300 300 100 0 360 arc clip newpath 200 200 moveto 400 400 lineto 400 200 lineto closepath
  0 0.6 0 setrgbcolor fill grestore
[6 3] 0 setdash 2 setlinewidth 1 setlinecap newpath 50 50 moveto 500 50 lineto stroke [] 0 setdash
gsave newpath 400 500 moveto 550 500 lineto 550 650 lineto 400 650 lineto closepath
  newpath 430 530 moveto 520 530 lineto 520 620 lineto 430 620 lineto closepath
  400 500 moveto 550 500 lineto 550 650 lineto 400 650 lineto closepath eoclip
  clippath 0.8 0.4 0 setrgbcolor fill grestore
10 setlinewidth 2 setlinejoin 0.2 0.2 0.6 setrgbcolor
newpath 100 720 moveto 150 770 lineto 200 720 lineto stroke
0 0 0 1 setcmykcolor newpath 450 80 moveto 550 80 lineto 500 180 lineto closepath fill
showpage
)";

const char kText[] = R"(
/CMR10 findfont 36 scalefont setfont 100 600 moveto (Hello, World) show
0 0 1 setrgbcolor gsave 100 450 translate 20 rotate 0 0 moveto (Tilted text) show grestore
/CMR10 findfont [20 0 8 24 0 0] makefont setfont 0.5 setgray 100 300 moveto (Slanted) show
showpage
)";

// Images at one sample per point, so drawing them is not smoothing them.
const char kImages[] = R"(
/ramp 128 string def 0 1 127 { ramp exch dup 2 mul put } for
gsave 40 680 translate 128 32 scale 128 32 8 [128 0 0 -32 0 32] { ramp } image grestore
/rgb 192 string def 0 1 63 { /i exch def rgb i 3 mul i 4 mul put rgb i 3 mul 1 add 255 i 4 mul sub put rgb i 3 mul 2 add 128 put } for
gsave 200 680 translate 64 32 scale 64 32 8 [64 0 0 -32 0 32] { rgb } false 3 colorimage grestore
/cmyk 128 string def 0 1 31 { /i exch def cmyk i 4 mul i 8 mul put cmyk i 4 mul 1 add 0 put cmyk i 4 mul 2 add 255 i 8 mul sub put cmyk i 4 mul 3 add 0 put } for
gsave 300 680 translate 32 32 scale 32 32 8 [32 0 0 -32 0 32] { cmyk } false 4 colorimage grestore
gsave 360 680 translate 64 16 scale [/Indexed /DeviceRGB 3 <ff0000 00c000 0000ff ffff00>] setcolorspace
  /idx 64 string def 0 1 63 { idx exch dup 16 idiv put } for
  << /ImageType 1 /Width 64 /Height 16 /BitsPerComponent 8 /Decode [0 255] /ImageMatrix [64 0 0 -16 0 16]
     /DataSource { idx } >> image grestore
gsave 40 520 translate 100 100 scale 100 100 1 [100 0 0 -100 0 100] { <f0f0f0f0f0f0f0f0f0f0f0f0f0> } image grestore
gsave 200 560 translate 32 32 scale 0 0.5 0 setrgbcolor 32 32 true [32 0 0 -32 0 32] { <ff00ff00> } imagemask grestore
gsave 40 400 translate 64 48 scale /DeviceRGB setcolorspace
  << /ImageType 1 /Width 64 /Height 48 /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [64 0 0 -48 0 48]
     /DataSource (photo.jpg) (r) file /DCTDecode filter >> image grestore
gsave 200 400 translate 64 32 scale /DeviceGray setcolorspace
  << /ImageType 1 /Width 64 /Height 32 /BitsPerComponent 1 /Decode [0 1] /ImageMatrix [64 0 0 -32 0 32]
     /DataSource (fax.g4) (r) file << /K -1 /Columns 64 /Rows 32 >> /CCITTFaxDecode filter >> image grestore
showpage
)";

// Shadings: axial with Extend under a clip, nested radial with a
// stitching function, a sampled function, a free-form mesh and a Coons
// patch given as arrays, a Separation-free gray shading.
const char kShadings[] = R"(
/Ax << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 100 300 100] /Extend [true true]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> def
gsave newpath 50 50 moveto 350 50 lineto 350 250 lineto 50 250 lineto closepath clip Ax shfill grestore
<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [450 400 10 450 400 100] /Extend [false true]
   /Function << /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1]
     /Functions [ << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 1 0] /N 1 >>
                  << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 0] /N 2 >> ] >> >>
gsave newpath 350 300 moveto 560 300 lineto 560 500 lineto 350 500 lineto closepath clip shfill grestore
<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 0 150] /Domain [0 1]
   /Function << /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8
     /DataSource <00FF40C0> >> >>
gsave 380 560 translate newpath 0 0 moveto 180 0 lineto 180 150 lineto 0 150 lineto closepath clip shfill grestore
<< /ShadingType 4 /ColorSpace /DeviceRGB /DataSource [0 100 500 1 0 0  0 300 500 0 1 0  0 200 700 0 0 1] >>
shfill
<< /ShadingType 6 /ColorSpace /DeviceRGB /DataSource [0
   60 560 60 610 60 660 60 710 110 710 160 710 210 710 210 660 210 610 210 560 160 560 110 560
   1 0 0  0 1 0  0 0 1  1 1 0] >> shfill
showpage
)";

class WriterRender : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    for (const char *tool : {"gs", "pdftoppm", "compare", "convert", "t1ascii"})
      if (!wenv::have(tool)) GTEST_SKIP() << tool << " is not installed";
    dir = wenv::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string path(const std::string &name) { return shell_quote(dir + "/" + name); }
  // The page file: a header, the page's PostScript.
  void page(const std::string &name, const std::string &body, bool font = false) {
    std::string ps = "%!PS\n%%Pages: 1\n";
    if (font) {
      CommandResult pfa = run_command(std::string("t1ascii ") + kCmr10);
      ASSERT_EQ(pfa.status, 0) << pfa.out;
      ps += pfa.out + "\n";
    }
    ASSERT_TRUE(write_file(dir + "/" + name, ps + body));
  }
  // The image sources: a JPEG and CCITT Group 4 data made by the tools.
  void sources() {
    CommandResult jpg = run_command("convert -size 64x48 gradient:red-blue -quality 92 " + path("photo.jpg"));
    ASSERT_EQ(jpg.status, 0) << jpg.out;
    CommandResult fax = run_command(
        "cd " + shell_quote(dir) +
        " && gs -q -dNOSAFER -dNODISPLAY -dBATCH -c \"/f (fax.g4) (w) file << /K -1 /Columns 64 /Rows 32 >> "
        "/CCITTFaxEncode filter def 0 1 31 { 8 idiv 2 mod 0 eq { 240 } { 15 } ifelse 0 1 7 { pop dup f exch "
        "write } for pop } for f closefile\"");
    ASSERT_EQ(fax.status, 0) << fax.out;
  }
  // The export host run in the folder, where the pages find their sources.
  CommandResult host(const std::string &args) {
    return run_command("cd " + shell_quote(dir) + " && " + EXPORT_HOST_PATH + " " + args);
  }
  // Ghostscript's drawing of the PostScript at 72 dpi (options: its own).
  void ghostscript(const std::string &in, const std::string &out, const std::string &options = "") {
    CommandResult r = run_command("cd " + shell_quote(dir) +
                                  " && gs -q -dNOSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 " + options +
                                  "-dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA -sOutputFile=" +
                                  out + " " + in);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // Share of the page's pixels that differ by more than 30%.
  double differing(const std::string &a, const std::string &b) {
    CommandResult r = run_command("compare -metric AE -fuzz 30% " + path(a) + " " + path(b) + " null: 2>&1");
    return atof(r.out.c_str()) / (612.0 * 792.0);
  }
  void pdf_matches(const std::string &in, double tolerance, const std::string &gs_options = "") {
    ASSERT_NO_FATAL_FAILURE(ghostscript(in, "gs.ppm", gs_options));
    CommandResult w = host("-device PDF -out out.pdf " + in);
    ASSERT_EQ(w.status, 0) << w.out;
    if (wenv::have("qpdf")) {
      CommandResult check = run_command("qpdf --check " + path("out.pdf"));
      EXPECT_EQ(check.status, 0) << check.out;
    }
    CommandResult draw = run_command("pdftoppm -r 72 -singlefile " + path("out.pdf") + " " + path("pop") + " 2>&1");
    ASSERT_EQ(draw.status, 0) << draw.out;
    EXPECT_EQ(draw.out, "");
    EXPECT_LT(differing("pop.ppm", "gs.ppm"), tolerance) << in;
  }
  void svg_matches(const std::string &in, double tolerance) {
    if (!wenv::have("rsvg-convert") || !wenv::have("xmllint")) GTEST_SKIP() << "rsvg-convert or xmllint is missing";
    ASSERT_NO_FATAL_FAILURE(ghostscript(in, "gs.ppm"));
    CommandResult w = host("-device SVG -navbar 0 -set PDF_Compression 0 -out out.svg " + in);
    ASSERT_EQ(w.status, 0) << w.out;
    CommandResult lint = run_command("xmllint --noout --nonet " + path("out.svg"));
    EXPECT_EQ(lint.status, 0) << lint.out;
    CommandResult draw = run_command("cd " + shell_quote(dir) + " && rsvg-convert -b white out.svg -o svg.png 2>&1");
    ASSERT_EQ(draw.status, 0) << draw.out;
    EXPECT_LT(differing("svg.png", "gs.ppm"), tolerance) << in;
  }
};

TEST_F(WriterRender, PathsClipsAndStrokes) {
  page("paths.ps", kPaths);
  pdf_matches("paths.ps", 0.01);
  svg_matches("paths.ps", 0.01);
}

TEST_F(WriterRender, Type1TextAsOutlines) {
  if (access(kCmr10, R_OK) != 0) GTEST_SKIP() << kCmr10 << " is not installed";
  page("text.ps", kText, true);
  pdf_matches("text.ps", 0.01);
  svg_matches("text.ps", 0.01);
}

// A page of one line of Type 1 text over and over, at two sizes and in
// two colours: every glyph shape is written once, as a glyph of the
// document's own Type 3 font, and the lines show its codes.
TEST_F(WriterRender, RepeatedTextWritesEachGlyphOnce) {
  if (access(kCmr10, R_OK) != 0) GTEST_SKIP() << kCmr10 << " is not installed";
  if (!wenv::have("pdffonts") || !wenv::have("qpdf")) GTEST_SKIP() << "pdffonts or qpdf is not installed";
  // Under a name of its own: Ghostscript would take its own CMR10 for the
  // font's name and draw another face.
  CommandResult pfa = run_command(std::string("t1ascii ") + kCmr10);
  ASSERT_EQ(pfa.status, 0) << pfa.out;
  std::string font = pfa.out;
  for (size_t at = font.find("CMR10"); at != std::string::npos; at = font.find("CMR10", at))
    font.replace(at, 5, "TestRoman");
  ASSERT_TRUE(write_file(dir + "/repeated.ps", "%!PS\n%%Pages: 1\n" + font + R"(
/TestRoman findfont 12 scalefont setfont
0 1 39 { /i exch def i 2 mod 0.6 mul setgray 40 760 i 18 mul sub moveto (the quick brown fox jumps over the lazy dog) show } for
/TestRoman findfont 20 scalefont setfont 40 30 moveto (the quick brown fox) show
showpage
)"));
  // Small text, many lines: drawn smoothed on both sides, as hinting at
  // 12 pixels an em moves single pixels of every glyph.
  pdf_matches("repeated.ps", 0.025, "-dTextAlphaBits=4 -dGraphicsAlphaBits=4 ");
  CommandResult fonts = run_command("pdffonts " + path("out.pdf"));
  EXPECT_NE(fonts.out.find("Type 3"), std::string::npos) << fonts.out;
  CommandResult qdf = run_command("qpdf --qdf --object-streams=disable " + path("out.pdf") + " " + path("qdf.pdf"));
  ASSERT_EQ(qdf.status, 0) << qdf.out;
  std::string text = read_file(dir + "/qdf.pdf");
  int procedures = 0;
  for (size_t at = text.find(" d1"); at != std::string::npos; at = text.find(" d1", at + 1))
    procedures += at + 3 < text.size() && (text[at + 3] == '\r' || text[at + 3] == '\n');
  // 27 shapes at 12 points (the space's empty one too), 16 at 20.
  EXPECT_GE(procedures, 43);
  EXPECT_LE(procedures, 60);
  // 40 lines of 43 glyphs, every glyph written as a path, took 270 KB.
  EXPECT_LT(read_file(dir + "/out.pdf").size(), 25000u);
}

// A document's bitmap font (image masks in its glyph procedures) shown
// upright, turned and in colour: glyphs of Type 3 fonts, a glyph of two
// masks in two fonts under its code, and a mask too large for a glyph an
// image, all where Ghostscript draws them.
TEST_F(WriterRender, BitmapGlyphsWhereTheyWereShown) {
  if (!wenv::have("pdffonts") || !wenv::have("pdfimages")) GTEST_SKIP() << "poppler-utils is not installed";
  page("bits.ps", R"(
/row 75 string def 0 1 74 { row exch 170 put } for
8 dict begin
/FontType 3 def /FontMatrix [0.01 0 0 0.01 0 0] def /FontBBox [0 0 600 900] def
/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for
Encoding 65 /A put Encoding 66 /B put Encoding 67 /C put
/BuildChar {
  exch pop dup 67 eq { 100 0 0 0 600 900 setcachedevice 600 900 true [6 0 0 -6 0 900] { row } imagemask } {
    100 0 0 0 80 80 setcachedevice
    8 8 true [0.1 0 0 -0.1 0 80] 4 index 65 eq { <ff818181818181ff> } { <ffc0a09088848281> } ifelse imagemask
    66 eq { 8 8 true [0.2 0 0 -0.2 -40 40] <183c7effff7e3c18> imagemask } if
  } ifelse
} bind def
currentdict end /Bits exch definefont pop
/Bits findfont 24 scalefont setfont
72 700 moveto (ABABBA) show
0 0.5 0 setrgbcolor 72 600 moveto (BAB) show
0 0 1 setrgbcolor gsave 300 500 translate 30 rotate 0 0 moveto (AB) show grestore
0 setgray 72 300 moveto (CA) show
showpage
)");
  pdf_matches("bits.ps", 0.005);
  CommandResult fonts = run_command("pdffonts " + path("out.pdf"));
  int type3 = 0;
  for (size_t at = fonts.out.find(" Type 3 "); at != std::string::npos; at = fonts.out.find(" Type 3 ", at + 1))
    type3++;
  // A and B's first mask, B's second mask, the turned A and B and theirs.
  EXPECT_EQ(type3, 4) << fonts.out;
  CommandResult images = run_command("pdfimages -list " + path("out.pdf"));
  EXPECT_NE(images.out.find("   600   900 "), std::string::npos) << images.out;
}

TEST_F(WriterRender, ImagesKeepTheirEncodings) {
  ASSERT_NO_FATAL_FAILURE(sources());
  page("images.ps", kImages);
  pdf_matches("images.ps", 0.015);
  if (wenv::have("pdfimages")) {
    CommandResult list = run_command("pdfimages -list " + path("out.pdf"));
    ASSERT_EQ(list.status, 0) << list.out;
    EXPECT_NE(list.out.find("   64    48  rgb     3   8  jpeg"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("ccitt"), std::string::npos) << list.out;
  }
  svg_matches("images.ps", 0.02);
  if (wenv::have("pngcheck")) {
    CommandResult check = run_command("cd " + shell_quote(dir) + " && pngcheck out_x*.png");
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

TEST_F(WriterRender, ShadingsDrawnLikeTheSource) {
  page("shadings.ps", kShadings);
  pdf_matches("shadings.ps", 0.02);
  std::string pdf = read_file(dir + "/out.pdf");
  // Meshes given as arrays go out as 16-bit coordinates and 8-bit colours.
  for (const char *key : {"/BitsPerCoordinate 16", "/BitsPerComponent 8", "/BitsPerFlag 8"})
    EXPECT_NE(pdf.find(key), std::string::npos) << key;
  // The mesh and the sampled function are declined in SVG and painted by
  // fills; the gradients are checked against the same drawing.
  svg_matches("shadings.ps", 0.03);
  if (IsSkipped()) return;
  std::string svg = read_file(dir + "/out.svg");
  EXPECT_NE(svg.find("<linearGradient id=\"Sh"), std::string::npos);
  EXPECT_NE(svg.find("<radialGradient id=\"Sh"), std::string::npos);
}

}  // namespace
