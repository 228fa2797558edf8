// Shadings in written documents: function and shading objects shared
// when equal, the keys written, mesh arrays re-encoded at any size, and
// SVG gradients with their adaptive stops.
#include <gtest/gtest.h>

#include "writer_env.h"

namespace {

// Counts plain text, not tokens, and moves on by one byte after a hit, so the caller must end a
// name with a delimiter: "/Sh1 " with its space does not match "/Sh10 ".
int count(const std::string &text, const std::string &part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// NN and EXT are placeholders for axial() to fill, and each must occur once, since only the first
// match is replaced. The trailing space lets callers append an operator such as "shfill" directly.
const char kAxial[] =
    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 100 300 100] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N NN >> EXT >> ";

// The exponent n decides whether two results are equal shadings: axial("1") twice gives the same
// text, axial("2") a different function. An empty extend removes the placeholder and leaves no
// Extend key at all.
std::string axial(const std::string &n, const std::string &extend = "") {
  std::string s = kAxial;
  s.replace(s.find("NN"), 2, n);
  s.replace(s.find("EXT"), 3, extend);
  return s;
}

class WriterShadings : public ::testing::Test {
 protected:
  std::string dir;
  // The folder is asked for under the running test's name, so names like "shared" need to be
  // distinct only within one test.
  void SetUp() override { dir = wenv::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  // Writes the pages (separated by showpage) with the export host: the
  // output's text.
  std::string write(const std::string &device, const std::string &name, const std::string &body, int pages = 1) {
    std::string in = dir + "/" + name + "-in.ps";
    // The last showpage is added here, so pages must be one more than the showpage operators in
    // the body: "shared" has one in its body and passes 2. The count goes only into the %%Pages
    // comment.
    EXPECT_TRUE(write_file(in, "%!PS\n%%Pages: " + std::to_string(pages) + "\n" + body + "\nshowpage\n"));
    std::string out = dir + "/" + name + (device == "PDF" ? ".pdf" : (device == "PS" ? ".ps" : ".svg"));
    // With compression at 0 the callers can search the returned text for keys and operators.
    CommandResult r = wenv::export_host("-device " + device + " -navbar 0 -set PDF_Compression 0 -out " +
                                        shell_quote(out) + " " + shell_quote(in));
    EXPECT_EQ(r.status, 0) << r.out;
    // The outside checkers run only where they are installed; the text checks of the callers do
    // not depend on them. Failures are EXPECTs because a gtest ASSERT cannot be used in a function
    // that returns a value.
    if (device == "PDF" && wenv::have("qpdf")) {
      CommandResult check = run_command("qpdf --check " + shell_quote(out));
      EXPECT_EQ(check.status, 0) << name << check.out;
    }
    if (device == "PS" && wenv::have("gs")) {
      // The nullpage device interprets the whole file without drawing it. With -q a good file
      // prints nothing, so the output, errors included, must be empty as well as the status 0.
      CommandResult gs = run_command("gs -q -dNOSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage " + shell_quote(out) + " 2>&1");
      EXPECT_EQ(gs.status, 0) << name << gs.out;
      EXPECT_EQ(gs.out, "") << name;
    }
    if (device == "SVG" && wenv::have("xmllint")) {
      CommandResult lint = run_command("xmllint --noout --nonet " + shell_quote(out) + " 2>&1");
      EXPECT_EQ(lint.status, 0) << name << lint.out;
    }
    return read_file(out);
  }
};

TEST_F(WriterShadings, EqualShadingsAndFunctionsAreWrittenOnce) {
  std::string pdf = write("PDF", "shared",
                          "/A " + axial("1") + "def A shfill gsave 2 2 scale A shfill grestore showpage A shfill " +
                              axial("2") + "shfill",
                          2);
  // Four shfills on two pages, but only two distinct dictionaries: A, used three times, and the
  // one with exponent 2.
  EXPECT_EQ(count(pdf, "/ShadingType 2"), 2);
  EXPECT_EQ(count(pdf, "/FunctionType 2"), 2);
  EXPECT_EQ(count(pdf, "/Sh0 "), 3 + 2);  // three uses, two resource lists
  // One use and one entry in the second page's resources; the first page must not list a shading
  // it does not paint.
  EXPECT_EQ(count(pdf, "/Sh1 "), 2);
  // One resource dictionary for each of the two pages.
  EXPECT_EQ(count(pdf, "/Shading <<"), 2);
  // Domain 0 1 and no Extend: neither key is written.
  EXPECT_FALSE(has(pdf, "/Domain [0 1]\r\n/Extend"));
  EXPECT_FALSE(has(pdf, "/Extend"));
  // The same shading under two transformations: only the cm numbers differ.
  EXPECT_EQ(count(pdf, "cm /Sh0 sh Q"), 3);
  // PostScript output defines each shading and function once, by name.
  std::string ps = write("PS", "shared", "/A " + axial("1") + "def A shfill showpage A shfill", 2);
  EXPECT_EQ(count(ps, "/ShadingType 2"), 1);
  EXPECT_EQ(count(ps, "/Sh0 sh Q"), 2);
}

TEST_F(WriterShadings, FunctionAndColourSpaceKeys) {
  // F2 takes an exponent from the stack, so the stitched parts get 1, 2 and 3 and cannot be merged
  // as equal functions. The Separation space has one component although its alternative is CMYK,
  // which is the case the gray check below needs.
  std::string pdf = write(
      "PDF", "keys",
      "/F2 { /n exch def << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N n >> } def "
      "<< /ShadingType 2 /ColorSpace [/Separation /Spot /DeviceCMYK { dup dup dup }] /Coords [0 0 100 0] "
      "/Function << /FunctionType 3 /Domain [0 1] /Bounds [0.3 0.6] /Encode [0 1 0 1 0 1] "
      "/Functions [1 F2 2 F2 3 F2] >> >> shfill "
      "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [200 200 0 200 200 50] /Extend [true false] "
      "/Function << /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 "
      "/DataSource <00FF> >> >> shfill");
  // Three subfunctions, then the stitching function that names them.
  EXPECT_EQ(count(pdf, "/FunctionType 2"), 3);
  size_t stitch = pdf.find("/FunctionType 3");
  ASSERT_NE(stitch, std::string::npos);
  // The last exponential function lies before the stitching one, so all three do.
  EXPECT_LT(pdf.rfind("/FunctionType 2"), stitch);
  EXPECT_TRUE(has(pdf, "/Bounds [0.3 0.6]"));
  // One component is written as gray, whatever the family.
  EXPECT_EQ(count(pdf, "/ColorSpace /DeviceGray"), 2);
  // A sampled function without Decode or Order 3 writes neither.
  EXPECT_TRUE(has(pdf, "/FunctionType 0"));
  EXPECT_FALSE(has(pdf, "/Order"));
  EXPECT_FALSE(has(pdf, "/Decode [0 1]\r\n/Length"));
  EXPECT_TRUE(has(pdf, "/Extend [true false]"));
}

TEST_F(WriterShadings, MeshesOfEverySizeAndDegenerateAxes) {
  // About 70 KB once re-encoded: kept whole, never wrapped at 64 KB.
  // Built with put: the operand stack holds fewer values than the array.
  std::string big =
      "/D 54000 array def /k 0 def /P { D k 3 -1 roll put /k k 1 add def } def "
      "0 1 2999 { /i exch def /x i 100 mod 5 mul 50 add def /y i 100 idiv 10 mul 50 add def "
      "0 P x P y P 0.5 P 0.25 P 1 P 0 P x 5 add P y P 1 P 0 P 0 P 0 P x P y 10 add P 0 P 1 P 0 P } for "
      "<< /ShadingType 4 /ColorSpace /DeviceRGB /DataSource D >> shfill ";
  // Each of the 3000 rounds stores three vertices of six values (flag, x, y and three colours), 18
  // in all, which fills the 54000 places of D exactly. The axial shading after it has both ends at
  // one point; only the status and qpdf checks in write() cover it.
  std::string pdf = write("PDF", "mesh", big + "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 100 100 100] "
                                               "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] "
                                               "/N 1 >> /Extend [true true] >> shfill");
  EXPECT_EQ(count(pdf, "/ShadingType 4"), 1);
  // The stream's length stands in an object of its own, so the number is looked for alone on a
  // line before endobj, with either line ending.
  EXPECT_TRUE(has(pdf, "\n72000\r\nendobj") || has(pdf, "\n72000\nendobj")) << "9000 vertices of 8 bytes";
  // A mesh read from a file is written again at every use.
  std::string again = write("PDF", "file",
                            "2 { << /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                            "/BitsPerFlag 8 /Decode [0 600 0 600 0 1] /DataSource "
                            "<000A0A00 00640A80 000A64FF> /ASCIIHexDecode filter >> shfill } repeat");
  // Each turn of the loop builds a new dictionary over a new filter, so the two shadings are
  // written separately although their data is the same three vertices.
  EXPECT_EQ(count(again, "/ShadingType 4"), 2);
  // Coincident axial points in SVG: declined, painted (as nothing) by the
  // interpreter; the page stays valid.
  std::string svg = write("SVG", "degenerate",
                          "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 100 100 100] /Function "
                          "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill");
  EXPECT_FALSE(has(svg, "Gradient"));
}

TEST_F(WriterShadings, SVGGradientStops) {
  std::string linear = write("SVG", "linear", axial("1") + "shfill");
  // Exponent 1 makes the colour linear between the ends, so no stop is needed between 0% and 100%.
  EXPECT_EQ(count(linear, "<stop "), 2) << linear;
  EXPECT_TRUE(has(linear, "<stop offset=\"0%\" stop-color=\"#FF0000\"/>"));
  EXPECT_TRUE(has(linear, "<stop offset=\"100%\" stop-color=\"#0000FF\"/>"));
  EXPECT_TRUE(has(linear, "<linearGradient id=\"Sh1\">"));
  // Exponent 2 bends the colour ramp, so stops are added in between. The same shading is painted
  // twice to show that each use gets its own gradient, which is why both limits below are doubled:
  // more than 8 and at most 258 stops together.
  std::string curved = write("SVG", "curved", "0.02 setsmoothness " + axial("2") + "shfill " + axial("2") + "shfill");
  int stops = count(curved, "<stop ");
  EXPECT_GT(stops, 2 * 4);
  EXPECT_LE(stops, 2 * 129);
  EXPECT_TRUE(has(curved, "id=\"Sh2\"")) << "SVG gradients are not shared";
  std::string ext = write("SVG", "extended", axial("1", "/Extend [true true]") + "shfill");
  // The gradient's rectangle splits the page text: the flat fill that extends the start colour
  // must come before it, and the one for the end colour after it.
  size_t rect = ext.find("<rect fill=\"url(#Sh1)\"");
  ASSERT_NE(rect, std::string::npos);
  EXPECT_EQ(count(ext.substr(0, rect), "fill=\"#FF0000\""), 1);
  EXPECT_EQ(count(ext.substr(rect), "fill=\"#0000FF\""), 1);
  std::string ring = write("SVG", "ring",
                           "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [300 300 5 300 300 10] "
                           "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill "
                           "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [300 300 0 300 300 10] "
                           "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill "
                           "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 100 20 130 100 20] "
                           "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill");
  // The first ring runs from radius 5 to 10, and the gradient covers the whole outer circle, so
  // the colours start at 5 / 10 = 50%. Two transparent stops keep the inside empty.
  size_t hole = ring.find("<stop offset=\"0%\" stop-opacity=\"0\"/>");
  ASSERT_NE(hole, std::string::npos) << ring;
  EXPECT_LT(hole, ring.find("<stop offset=\"50%\" stop-opacity=\"0\"/>"));
  // Two stops share the offset 50%, and their order makes the hard edge: the transparent one has
  // to come first, or the start colour would not begin at the inner circle.
  EXPECT_LT(ring.find("<stop offset=\"50%\" stop-opacity=\"0\"/>"),
            ring.find("<stop offset=\"50%\" stop-color=\"#FF0000\" stop-opacity=\"1\"/>"));
  EXPECT_TRUE(has(ring, "\" r=\"10\" transform"));
  EXPECT_EQ(count(ring, "stop-opacity=\"0\""), 2) << "the r0 = 0 gradient has no hole";
  EXPECT_TRUE(has(ring, "<stop offset=\"0%\" stop-color=\"#FF0000\"/>"));
  // The third shading has two circles of radius 20 with centres 30 apart, so they overlap and
  // neither contains the other; it must add no gradient to the two above.
  EXPECT_EQ(count(ring, "<radialGradient"), 2) << "overlapping circles are painted by fills";
}

}  // namespace
