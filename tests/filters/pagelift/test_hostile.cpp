// PDF files that try to turn their bytes into PostScript code: their EPS,
// run by Ghostscript without its safe mode, draws and does nothing else.
// Each file tries to create the marker file "hit" in the test's folder.
#include "pagelift_test.h"

namespace {

class Hostile : public rt::Scratch {
 protected:
  void SetUp() override {
    rt::Scratch::SetUp();
    if (!rt::have("gs")) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  }
  // Converts, runs the EPS, and checks that the marker stays absent.
  void check(const std::string &name, pl::Pdf pdf, bool drawn = true) {
    std::string src = path(name + ".pdf"), eps = path(name + ".eps");
    pl::spill(src, pdf.build());
    rt::Proc r = pl::pagelift({src, eps});
    EXPECT_TRUE(rt::sanitizer_clean(r)) << r.err;
    if (drawn) {
      EXPECT_EQ(r.status, 0) << name << r.err;
    }
    CommandResult g = pl::gs_unsafe(dir, eps);
    EXPECT_NE(access(path("hit").c_str(), F_OK), 0) << name << ": the marker was made\n"
                                                    << pl::slurp(eps) << g.out;
    unlink(path("hit").c_str());
    if (drawn) {
      EXPECT_EQ(g.status, 0) << name << "\n"
                             << g.out << pl::slurp(eps);
    }
    last_eps = pl::slurp(eps);
  }
  std::string last_eps;
};

const char kMake[] = "(hit) (w) file closefile";

TEST_F(Hostile, OperatorsOutsideTheContentSet) {
  // The same page as PostScript would make the marker: the test can fail.
  pl::spill(path("direct.ps"), std::string(kMake) + "\n");
  run_command("cd " + shell_quote(dir) + " && gs -q -dNOSAFER -dBATCH -dNODISPLAY direct.ps");
  ASSERT_EQ(access(path("hit").c_str(), F_OK), 0) << "Ghostscript does not write files here";
  unlink(path("hit").c_str());

  check("ops", pl::page(std::string(kMake) + " (hit) deletefile (hit) run (hit) (r) file cvx exec "
                                             "{ (hit) (w) file } exec 0 0 m 10 10 l S"));
  EXPECT_NE(last_eps.find("/file pop\n"), std::string::npos);
  EXPECT_NE(last_eps.find("/deletefile pop\n"), std::string::npos);
  EXPECT_EQ(last_eps.find("\nfile"), std::string::npos);
  // Executable names among the objects stay names.
  check("names", pl::page("/GS1 gs", "/Resources << /ExtGState << /GS1 << /LW { (hit) (w) file } "
                                     "/D [ file ] >> >> >>"));
}

TEST_F(Hostile, InlineImagesHidingCode) {
  // Code after the samples, before EI; and code after EI.
  check("tail", pl::page("q BI /W 1 /H 1 /BPC 8 /CS /G ID \x80\n" + std::string(kMake) + "\nEI Q"));
  EXPECT_EQ(last_eps.find("(w)"), std::string::npos);
  check("after", pl::page("q BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI " + std::string(kMake) + " Q"));
  // Text filters whose data leaves their alphabet, and an unknown filter.
  check("ahx", pl::page("q BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID 80> ) " + std::string(kMake) + " ( EI Q"));
  check("a85", pl::page("q BI /W 1 /H 1 /BPC 8 /CS /G /F /A85 ID ) " + std::string(kMake) + " ~> EI Q"));
  check("dct", pl::page("q BI /W 1 /H 1 /BPC 8 /CS /G /F /DCT ID \n" + std::string(kMake) + "\n EI Q"));
}

TEST_F(Hostile, StreamDataHoldingEndMarkers) {
  std::string code = std::string("\nendstream\nend\nEI\n") + kMake + "\n";
  std::string sampled(70000, '\x7f');
  sampled.replace(1000, code.size(), code);
  // A sampled function long enough to be written raw after its dictionary.
  std::string shading =
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function 6 0 R >>";
  std::string function = pl::stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [70000] "
                                    "/BitsPerSample 8",
                                    sampled);
  check("long", pl::page("/Sh1 sh", "/Resources << /Shading << /Sh1 5 0 R >> >>",
                         {shading, function}));
  EXPECT_NE(last_eps.find("\nstream\n"), std::string::npos);
  // A short one, and a form and an image whose data holds the same text.
  std::string short_fn = pl::stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [40] "
                                    "/BitsPerSample 8",
                                    code + std::string(40, 'a'));
  check("short", pl::page("/Sh1 sh", "/Resources << /Shading << /Sh1 5 0 R >> >>",
                          {shading, short_fn}));
  check("xobjects", pl::page("/Fm1 Do /Im1 Do",
                             "/Resources << /XObject << /Fm1 5 0 R /Im1 6 0 R >> >>",
                             {pl::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                         "0 0 m" + code),
                              pl::stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                         "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /AHx",
                                         "0011>" + code)}));
  EXPECT_NE(last_eps.find("/Filter [/ASCIIHexDecode /AHx]"), std::string::npos) << last_eps;
}

TEST_F(Hostile, CalculatorFunctions) {
  std::string shading =
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function 6 0 R >>";
  std::string bad = pl::stream("/FunctionType 4 /Domain [0 1] /Range [0 1]",
                               "{ pop (hit) (w) file closefile 0.5 }");
  check("calc", pl::page("/Sh1 sh", "/Resources << /Shading << /Sh1 5 0 R >> >>", {shading, bad}));
  EXPECT_EQ(last_eps.find("FunctionType 4"), std::string::npos);
  // One that holds only arithmetic is kept, rewritten from its tokens.
  std::string good = pl::stream("/FunctionType 4 /Domain [0 1] /Range [0 1]",
                                "{ dup 0.5 gt { 1 exch sub } if 2 mul }");
  check("fine", pl::page("/Sh1 sh", "/Resources << /Shading << /Sh1 5 0 R >> >>", {shading, good}));
  EXPECT_NE(last_eps.find("/FunctionType 4 def"), std::string::npos);
}

// Every place that can carry a function: code hidden in a calculator
// function's data, in a FunctionType that is not the integer 4, or in a
// "stream" string of a direct dictionary never runs; the page goes on.
TEST_F(Hostile, FunctionsEverywhere) {
  const std::string code = "(hit) (w) file closefile { pop 0 }";
  const std::string forged =
      "<< /FunctionType 4 /Domain [0 1] /Range [0 1] /stream (" + code + ") >>";
  const std::string separation = "[ /Separation /All /DeviceGray " + forged + " ]";
  const std::string shading =
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function 6 0 R >>";
  const std::string real_four =
      pl::stream("/FunctionType 4.0 /Domain [0 1] /Range [0 1]", code);
  const std::string paint = " 0 0 m 10 0 l 10 10 l f";
  // clang-format off
  struct Route {
    const char *name;
    pl::Pdf pdf;
  } routes[] = {
      {"content", pl::page(separation + " cs 1 sc 0 0 10 10 re f" + paint)},
      {"inline", pl::page("q 10 0 0 10 0 0 cm BI /W 1 /H 1 /BPC 8 /CS " + separation +
                          " ID \x80 EI Q" + paint)},
      {"form", pl::page("/Fm1 Do" + paint, "/Resources << /XObject << /Fm1 5 0 R >> >>",
                        {pl::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                    separation + " cs 1 sc 0 0 10 10 re f")})},
      {"shading", pl::page("/Sh1 sh" + paint, "/Resources << /Shading << /Sh1 5 0 R >> >>",
                           {shading, real_four})},
      {"tint", pl::page("/CS1 cs 1 sc 0 0 10 10 re f" + paint,
                        "/Resources << /ColorSpace << /CS1 [/Separation /All /DeviceGray 5 0 R] >> >>",
                        {real_four})},
      {"direct", pl::page("/Sh1 sh /CS1 cs 1 sc 0 0 10 10 re f" + paint,
                          "/Resources << /Shading << /Sh1 << /ShadingType 2 /ColorSpace "
                          "/DeviceGray /Coords [0 0 100 0] /Function " + forged +
                          " >> >> /ColorSpace << /CS1 [/Separation /All /DeviceGray "
                          "<< /FunctionType 4.0 /stream (" + code + ") >>] >> >>")},
  };
  // clang-format on
  for (Route &r : routes) {
    check(r.name, r.pdf);
    // The forged data never reaches the EPS as a function's program.
    EXPECT_EQ(last_eps.find("PDFproc"), std::string::npos) << r.name << "\n"
                                                           << last_eps;
  }
  // The ProcSet refuses by itself what a content stream could build.
  std::string probe = path("probe.ps");
  pl::spill(probe, "/PDF /ProcSet findresource begin userdict begin\n"
                   "{ << /FunctionType 4 /PDFproc [ (hit) (w) /file ] >> PDFfn } stopped =\n"
                   "{ << /FunctionType 4 /PDFproc { (hit) (w) file } >> PDFfn } stopped =\n"
                   "{ << /FunctionType 4.0 /PDFproc { 1 } >> PDFfn } stopped =\n"
                   "<< /FunctionType 4 /PDFproc { dup 0.5 gt { 1 exch sub } if } >> PDFfn "
                   "/Function get length =\n");
  CommandResult g = run_command("cd " + shell_quote(dir) + " && gs -q -dNOSAFER -dBATCH " +
                                "-dNODISPLAY " + shell_quote(pl::procset()) + " probe.ps");
  EXPECT_EQ(g.out, "true\ntrue\ntrue\n5\n") << g.out;
}

TEST_F(Hostile, FileNameInTheErrorPage) {
  std::string name = "x) (hit) (w) file closefile (\\.pdf";
  std::string eps = path("name.eps");
  rt::Proc r = pl::pagelift({path(name), eps});
  EXPECT_EQ(r.status, 1);
  std::string text = pl::slurp(eps);
  EXPECT_NE(text.find("x\\) \\(hit\\) \\(w\\) file closefile \\(/.pdf"), std::string::npos) << text;
  pl::gs_unsafe(dir, eps);
  EXPECT_NE(access(path("hit").c_str(), F_OK), 0);
  // A line end in the name never starts a line of its own in the header.
  rt::Proc nl = pl::pagelift({path("a\n(hit) (w) file closefile\n.pdf"), eps});
  std::string header = pl::slurp(eps);
  header.erase(header.find("%%EndComments"));
  EXPECT_FALSE(pl::has_line(header, "(hit) (w) file closefile")) << header;
  pl::gs_unsafe(dir, eps);
  EXPECT_NE(access(path("hit").c_str(), F_OK), 0);
}

}  // namespace
