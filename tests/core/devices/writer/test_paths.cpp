// Paths, the clip and colours as the writer writes them: pen matrices,
// line state, dashes, clip groups, clip-bearing fills and the colour
// operators, in PDF and in SVG.
#include "content_env.h"

namespace {

using wenv::count;
using wenv::has;
using wenv::messages;
using wenv::posted;
using wenv::run;

class WriterPaths : public wenv::ContentPage {};

const char kLine[] = " newpath 0 0 moveto 10 0 lineto stroke ";

TEST_F(WriterPaths, PenMatrixWidthMiterAndDash) {
  open("pen.pdf");
  // clang-format off
  struct Row {
    std::string ps, want;
    bool cm;
  } rows[] = {
      {"[2 0 0 2 0 0] setmatrix 1 setlinewidth", "0.144 w\n", false},
      {"[2 0 0 1 0 0] setmatrix 1 setlinewidth", "0.10182 w\nq\n1.4142 0 0 0.70711 0 0 cm\n", true},
      // Mirrored but conformal: no pen.
      {"[-2 0 0 2 0 0] setmatrix 1 setlinewidth", "0.144 w\n", false},
  };
  // clang-format on
  for (const Row &r : rows) {
    std::string out = draw("initgraphics " + r.ps + kLine);
    EXPECT_TRUE(has(out, r.want)) << r.ps << "\n"
                                  << out;
    EXPECT_EQ(has(out, "cm\n"), r.cm) << out;
    if (r.cm) {
      EXPECT_TRUE(has(out, "S\nQ\n")) << out;
    }
  }
  // The same state again writes no width.
  EXPECT_FALSE(has(draw(kLine), " w\n"));
  // A miter limit below 1 (only a font's stroke can set one) is written
  // as 1, and again at every stroke.
  draw(std::string("initgraphics ") + wenv::kPageMatrix);
  GC.miter_limit = 0.5f;
  EXPECT_TRUE(has(draw(kLine), "1 M\n"));
  EXPECT_TRUE(has(draw(kLine), "1 M\n"));
  // Dashes scale with the matrix; a cleared dash is written once.
  EXPECT_TRUE(has(draw("initgraphics " + std::string(wenv::kPageMatrix) + "[3 2] 0 setdash" + kLine), "[3 2 ]0 d\n"));
  EXPECT_TRUE(has(draw("[] 0 setdash" + std::string(kLine)), "[]0 d\n"));
  EXPECT_FALSE(has(draw(kLine), " d\n"));
  // A singular matrix rounds the pen with a warning.
  std::string flat = draw("initgraphics [1 0 0 0 0 0] setmatrix" + std::string(kLine));
  EXPECT_FALSE(has(flat, "cm\n"));
  EXPECT_TRUE(posted("Elliptical Pen rounded because of rudimental matrix"));
  finish("pen.pdf");
}

TEST_F(WriterPaths, ClipGroupsAndClipBearingFills) {
  open("clip.pdf");
  const std::string box = "newpath 100 100 moveto 200 100 lineto 200 200 lineto 100 200 lineto closepath ";
  std::string out = draw(box + "clip newpath 0 0 moveto 300 300 lineto 300 0 lineto fill");
  EXPECT_TRUE(has(out, "q\n")) << out;
  EXPECT_TRUE(has(out, "W n\n")) << out;
  // The same clip again: written once.
  std::string again = draw("newpath 0 0 moveto 300 300 lineto 300 0 lineto fill");
  EXPECT_FALSE(has(again, "W n")) << again;
  EXPECT_FALSE(has(again, "q\n")) << again;
  // initclip closes the group before the next fill.
  std::string freed = draw("initclip newpath 0 0 moveto 10 10 lineto 10 0 lineto fill");
  EXPECT_EQ(freed.rfind("Q\n", 0), 0u) << freed;
  // clippath after eoclip: the pieces as clips, the box filled, Q.
  std::string eo = draw(box + "eoclip clippath 0 0 1 setrgbcolor fill");
  EXPECT_TRUE(has(eo, "W* n\n")) << eo;
  EXPECT_TRUE(has(eo, "100 100 m 200 100 l 200 200 l 100 200 l h f\nQ\n")) << eo;
  finish("clip.pdf");
}

TEST_F(WriterPaths, ColourOperators) {
  // clang-format off
  struct Row {
    const char *options;  // AllFlags bits beyond the defaults
    std::string ps, want;
  } rows[] = {
      {"", "0.5 setgray", "0.5 g\n"},
      {"", "1 0 0 setrgbcolor", "1 0 0  rg\n"},
      {"cmyk", "0.5 setgray", "0 0 0 0.5  k\n"},
      {"cmyk", "/DeviceCMYK setcolorspace 0.1 0.2 0.3 0.4 setcolor", "0.1 0.2 0.3 0.4  k\n"},
      // Negative: black is written as white; white is the page's colour.
      {"negative", "0 setgray", "1 g\n"},
      {"negative", "1 setgray", ""},
  };
  // clang-format on
  for (const Row &r : rows) {
    PDFWrite_SetParam("PDF_CMYKOutput", std::string(r.options) == "cmyk");
    PDFWrite_SetParam("PDF_NegativeImage", std::string(r.options) == "negative");
    open("colour.pdf");
    std::string out = draw(r.ps + " newpath 0 0 moveto 10 0 lineto 10 10 lineto fill");
    if (r.want.empty()) EXPECT_FALSE(has(out, " g\n")) << r.ps << "\n"
                                                       << out;
    else EXPECT_EQ(out.rfind(r.want, 0), 0u) << r.options << " " << r.ps << "\n"
                                             << out;
    // The same colour again: nothing.
    std::string again = draw("newpath 0 0 moveto 10 0 lineto 10 10 lineto fill");
    EXPECT_FALSE(has(again, " g\n") || has(again, " rg\n") || has(again, " k\n")) << again;
    finish("colour.pdf");
  }
  // Negative: the DeviceCMYK components are derived from the inverted RGB.
  PDFWrite_SetParam("PDF_CMYKOutput", 1);
  PDFWrite_SetParam("PDF_NegativeImage", 1);
  open("both.pdf");
  std::string out = draw("/DeviceCMYK setcolorspace 0.1 0.2 0.3 0.4 setcolor newpath 0 0 moveto 10 0 lineto 10 10 lineto fill");
  EXPECT_FALSE(has(out, "0.1 0.2 0.3 0.4")) << out;
  EXPECT_TRUE(has(out, "  k\n")) << out;
  finish("both.pdf");
}

TEST_F(WriterPaths, PaintedPagePassesQpdf) {
  REQUIRE_TOOL("qpdf");
  open("page.pdf");
  end_capture();
  ASSERT_EQ(run("10 setlinewidth 1 0 0 setrgbcolor newpath 100 100 moveto 300 300 lineto stroke "
                "newpath 200 200 100 0 360 arc clip newpath 0 0 moveto 400 0 lineto 400 400 lineto fill"),
            0);
  std::string pdf = finish("page.pdf");
  CommandResult check = run_command("qpdf --check " + shell_quote(dir + "/page.pdf"));
  EXPECT_EQ(check.status, 0) << check.out;
  // The clip group opened by the fill is closed at the page end.
  EXPECT_EQ(count(pdf, "\nq\n"), count(pdf, "\nQ\n")) << pdf;
}

class WriterSVGPaths : public wenv::ContentPage {};

TEST_F(WriterSVGPaths, ClipPiecesNestAndAttributesFollowTheDefaults) {
  PDFWrite_SetParam("PDF_Compression", 0);
  open("clip.svg");
  ASSERT_EQ(PDF.kind, PDFW_SVG);
  // A clip of two pieces (clip, then eoclip): two nested groups.
  std::string out = draw(
      "newpath 100 100 moveto 300 100 lineto 300 300 lineto closepath clip "
      "newpath 150 150 moveto 250 150 lineto 250 250 lineto closepath eoclip "
      "1 0 0 setrgbcolor newpath 0 0 moveto 400 0 lineto 400 400 lineto fill");
  std::string d = defs->out();
  EXPECT_TRUE(has(out, "<g clip-path=\"url(#Clip1)\">\n<g clip-path=\"url(#Clip2)\">\n")) << out;
  EXPECT_TRUE(has(d, "<clipPath id=\"Clip1\">")) << d;
  EXPECT_TRUE(has(d, "<clipPath id=\"Clip2\">")) << d;
  EXPECT_TRUE(has(d, "\" clip-rule=\"evenodd\"/>\n  </clipPath>\n")) << d;
  EXPECT_TRUE(has(out, "fill=\"#FF0000\"")) << out;
  // The next clip change closes both.
  std::string next = draw("initclip newpath 0 0 moveto 10 0 lineto 10 10 lineto fill");
  EXPECT_EQ(next.rfind("</g>\n</g>\n", 0), 0u) << next;
  // Width 1 written as 1: no attribute; a dash on every path.
  std::string plain = draw("initgraphics " + std::string(wenv::kPageMatrix) + "1 setlinewidth newpath 0 0 moveto 10 0 lineto stroke");
  EXPECT_FALSE(has(plain, "stroke-width")) << plain;
  std::string dashed = draw("[6 3] 0 setdash newpath 0 0 moveto 10 0 lineto stroke");
  EXPECT_TRUE(has(dashed, "stroke-dasharray=\"6,3\" stroke-dashoffset=\"0\"")) << dashed;
  EXPECT_TRUE(has(draw("newpath 0 0 moveto 10 0 lineto stroke"), "stroke-dasharray"));
  // Pen matrices become transforms.
  std::string pen = draw("[] 0 setdash 2 1 scale newpath 0 0 moveto 10 0 lineto stroke");
  EXPECT_TRUE(has(pen, "transform=\"matrix(1.4142 0 0 -0.70711 0 0)\"")) << pen;
  finish("clip.svg");
}

TEST_F(WriterSVGPaths, ClipBearingFillAndOpenGroupsAreClosedAtThePageEnd) {
  REQUIRE_TOOL("xmllint");
  open("fill.svg");
  end_capture();
  ASSERT_EQ(run("newpath 100 100 moveto 300 100 lineto 300 300 lineto closepath eoclip "
                "clippath 0 0 1 setrgbcolor fill "
                "newpath 0 0 moveto 50 0 lineto 50 50 lineto fill"),
            0);
  EXPECT_TRUE(posted("Complex Path is unsupported yet"));
  std::string svg = finish("fill.svg");
  EXPECT_TRUE(has(svg, "<rect fill=\"#0000FF\"")) << svg;
  EXPECT_EQ(count(svg, "<g "), count(svg, "</g>")) << svg;
  CommandResult lint = run_command("xmllint --noout --nonet " + shell_quote(dir + "/fill.svg"));
  EXPECT_EQ(lint.status, 0) << lint.out;
}

}  // namespace
