// Font programs in the EPS: embedded Type 1 programs with their encrypted
// part in hexadecimal, headers that hold more than font data, lengths from
// the PDF, and real pdfTeX pages drawn by Ghostscript against pdftoppm.
#include <unistd.h>
#include <zlib.h>

#include "pagelift_test.h"

namespace {

using pl::has_line;

const char *kCmr10 = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb";

struct Type1 {
  std::string clear, secret, trailer;
};

// The clear, encrypted and trailing parts of a PFB file.
Type1 read_pfb(const std::string &bytes) {
  Type1 t;
  std::string *parts[] = {&t.clear, &t.secret, &t.trailer};
  int part = 0;
  size_t at = 0;
  while (at + 6 <= bytes.size() && (uint8_t)bytes[at] == 0x80 && bytes[at + 1] != 3) {
    uint32_t n = (uint8_t)bytes[at + 2] | (uint8_t)bytes[at + 3] << 8 |
                 (uint8_t)bytes[at + 4] << 16 | (uint32_t)(uint8_t)bytes[at + 5] << 24;
    if (bytes[at + 1] == 2 && part == 0) part = 1;
    if (bytes[at + 1] == 1 && part == 1) part = 2;
    parts[part]->append(bytes, at + 6, n);
    at += 6 + n;
  }
  return t;
}

// A page that shows text in font F1 (ABCDEF+CMR10) whose FontFile stream
// has the given entries and data.
pl::Pdf font_page(const std::string &entries, const std::string &data) {
  return pl::page("BT /F1 48 Tf 40 400 Td (Hello World) Tj ET",
                  "/Resources << /Font << /F1 5 0 R >> >>",
                  {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMR10 /FontDescriptor 6 0 R >>",
                   "<< /Type /FontDescriptor /FontName /ABCDEF+CMR10 /Flags 4 /FontBBox [-40 -250 "
                   "1009 750] /ItalicAngle 0 /Ascent 694 /Descent -194 /CapHeight 683 /StemV 69 "
                   "/FontFile 7 0 R >>",
                   pl::stream(entries, data)});
}

std::string lengths(size_t a, size_t b, size_t c) {
  return "/Length1 " + std::to_string(a) + " /Length2 " + std::to_string(b) + " /Length3 " +
         std::to_string(c);
}

// The font program of an EPS: the text between SaveStacks and RestoreStacks.
std::string program(const std::string &eps) {
  size_t a = eps.find("SaveStacks\n"), b = eps.find("RestoreStacks\n");
  if (a == std::string::npos || b == std::string::npos || b < a) return "";
  return eps.substr(a + 11, b - a - 11);
}

class Fonts : public rt::Scratch {
 protected:
  void SetUp() override {
    rt::Scratch::SetUp();
    if (access(kCmr10, R_OK) != 0) GTEST_SKIP() << kCmr10 << " is not installed (texlive)";
    cmr = read_pfb(pl::slurp(kCmr10));
    // Like a subset written by pdfTeX: the program carries the tagged name.
    size_t at = cmr.clear.find("/FontName /CMR10");
    ASSERT_NE(at, std::string::npos);
    cmr.clear.replace(at, 16, "/FontName /ABCDEF+CMR10");
  }
  rt::Proc convert(const pl::Pdf &p, const std::string &eps = "") {
    pl::Pdf copy = p;
    std::string pdf = path("in" + std::to_string(++serial) + ".pdf");
    pl::spill(pdf, copy.build());
    std::vector<std::string> args = {pdf};
    if (!eps.empty()) args.push_back(eps);
    rt::Proc r = pl::pagelift(args);
    EXPECT_TRUE(rt::sanitizer_clean(r)) << r.err;
    return r;
  }
  // Ghostscript's drawing of the EPS against pdftoppm's of the PDF: the share
  // of samples that differ by more than anti-aliasing along edges.
  double drawn_apart(const std::string &pdf, const std::string &eps, const std::string &page = "1") {
    EXPECT_EQ(pl::gs_unsafe(dir, eps, "ppmraw", path("eps.ppm")).status, 0);
    rt::sh("pdftoppm -r 36 -f " + page + " -l " + page + " " + shell_quote(pdf) + " > " +
           shell_quote(path("pdf.ppm")));
    rt::Image a = rt::read_ppm(path("eps.ppm")), b = rt::read_ppm(path("pdf.ppm"));
    if (a.w != b.w || a.h != b.h || a.rgb.empty()) return 1;
    size_t off = 0;
    for (size_t i = 0; i < a.rgb.size(); i++) off += std::abs(a.rgb[i] - b.rgb[i]) > 64;
    return (double)off / a.rgb.size();
  }
  Type1 cmr;
  int serial = 0;
};

TEST_F(Fonts, Type1ProgramCopied) {
  std::string data = cmr.clear + cmr.secret + cmr.trailer;
  pl::Pdf p = font_page(lengths(cmr.clear.size(), cmr.secret.size(), cmr.trailer.size()), data);
  rt::Proc r = convert(p, path("t1.eps"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string eps = pl::slurp(path("t1.eps"));
  std::string prog = program(eps);
  ASSERT_FALSE(prog.empty()) << eps;
  // An embedded font keeps its tagged name.
  EXPECT_TRUE(has_line(eps, "  /F1 /ABCDEF+CMR10 null [] MakeFont")) << eps;
  EXPECT_EQ(prog.compare(0, cmr.clear.size(), cmr.clear), 0);
  std::vector<std::string> hex = pl::lines(prog.substr(cmr.clear.size()));
  ASSERT_GT(hex.size(), 2u);
  EXPECT_EQ(hex[0].size(), 64u);
  EXPECT_EQ(hex[0].find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex[0];

  // The program decrypts to charstrings t1disasm reads.
  if (rt::have("t1disasm")) {
    pl::spill(path("font.pfa"), prog);
    rt::sh("t1disasm " + shell_quote(path("font.pfa")) + " > " + shell_quote(path("font.txt")));
    std::string text = pl::slurp(path("font.txt"));
    EXPECT_NE(text.find("/CharStrings"), std::string::npos);
    EXPECT_NE(text.find("hsbw"), std::string::npos);
  }
  if (rt::have("gs") && rt::have("pdftoppm")) {
    EXPECT_LT(drawn_apart(path("in" + std::to_string(serial) + ".pdf"), path("t1.eps")), 0.01);
  }

  // CR LF line ends become LF, a lone CR before other bytes becomes LF; no
  // trailer gives eight lines of zeros and cleartomark.
  std::string crlf;
  for (char c : cmr.clear) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  crlf.insert(crlf.find("\r\n") + 2, "\r");
  p = font_page(lengths(crlf.size(), cmr.secret.size(), 0), crlf + cmr.secret);
  r = convert(p);
  ASSERT_EQ(r.status, 0) << r.err;
  prog = program(r.out);
  EXPECT_EQ(prog.find('\r'), std::string::npos);
  EXPECT_EQ(prog.compare(0, cmr.clear.size() + 1, cmr.clear.substr(0, cmr.clear.find('\n') + 1) + "\n" + cmr.clear.substr(cmr.clear.find('\n') + 1)),
            0);
  std::string zeros = "\n" + std::string(64, '0');
  std::string tail;
  for (int i = 0; i < 8; i++) tail += zeros;
  EXPECT_NE(prog.find(tail + "\ncleartomark\n"), std::string::npos);
  // Without the trailer, the font's already-loaded check leaves its answer
  // on the stack; the page is drawn all the same, like the first PDF (whose
  // font is whole).
  if (rt::have("gs") && rt::have("pdftoppm")) {
    pl::spill(path("short.eps"), r.out);
    std::pair<double, double> apart = pl::eps_against_pdf(dir, path("in1.pdf"), path("short.eps"));
    EXPECT_LT(apart.first, 0.01);
    EXPECT_LT(apart.second, 0.001);
  }
}

TEST_F(Fonts, HostileType1Dropped) {
  size_t n2 = cmr.secret.size(), n3 = cmr.trailer.size();
  std::string body = cmr.secret + cmr.trailer;
  auto before_close = [&](const std::string &code) {
    std::string c = cmr.clear;
    return c.insert(c.rfind("currentdict end"), code);
  };
  // A font whose clear part is the given text, the rest as in the font. A
  // program refused for what it holds costs the font; one whose data is
  // damaged also the run's status.
  struct Case {
    std::string what, entries, data;
    int status = 0;
  };
  auto with_clear = [&](const std::string &what, const std::string &clear) {
    return Case{what, lengths(clear.size(), n2, n3), clear + body};
  };
  std::string whole = cmr.clear + body;
  // Deflated whole, its checksum broken: every byte decodes, and the
  // program would run broken.
  uLongf packed_size = compressBound(whole.size());
  std::string packed(packed_size, '\0');
  ASSERT_EQ(compress((Bytef *)&packed[0], &packed_size, (const Bytef *)whole.data(), whole.size()), Z_OK);
  packed.resize(packed_size);
  packed.back() ^= 0x5A;
  std::string rest = cmr.clear.substr(cmr.clear.find('\n') + 1);
  // clang-format off
  std::vector<Case> cases = {
      with_clear("code in the clear part", before_close("(/tmp/x) (w) file closefile\n")),
      with_clear("ends that leave the font dictionary",
                 before_close("end end /MakeFont {pop} def 2 dict begin 2 dict begin\n")),
      with_clear("no font header line", "%!PS\n" + rest),
      with_clear("immediate name", before_close("//showpage pop\n")),
      with_clear("a dictionary", before_close("<< /A 1 >> pop\n")),
      with_clear("an open string", before_close("(open \n")),
      with_clear("code after eexec", cmr.clear + "(x) print\n"),
      with_clear("no eexec", cmr.clear.substr(0, cmr.clear.rfind("currentfile"))),
      {"code in the trailer", lengths(cmr.clear.size(), n2, n3 + 10), whole + "(x) print "},
      {"Length1 beyond Length", lengths(whole.size() + 100, 0, 0), whole},
      {"negative Length2", "/Length1 " + std::to_string(cmr.clear.size()) + " /Length2 -5 /Length3 0",
       whole},
      {"compressed data that does not decode", lengths(cmr.clear.size(), n2, n3) +
       " /Filter /FlateDecode", whole, 1},
      {"a zlib stream whose checksum fails", lengths(cmr.clear.size(), n2, n3) + " /Filter /FlateDecode",
       packed, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    rt::Proc r = convert(font_page(c.entries, c.data));
    EXPECT_EQ(r.status, c.status) << c.what << "\n"
                                  << r.err;
    if (c.status) {
      EXPECT_NE(r.err.find("damaged part of the page left out"), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out.find("SaveStacks"), std::string::npos) << c.what;
    EXPECT_EQ(r.out.find("closefile"), std::string::npos) << c.what;
    // Dropped, the font is looked up by its cleaned name.
    EXPECT_TRUE(has_line(r.out, "  /F1 /CMR10 null [] MakeFont")) << c.what << "\n"
                                                                  << r.out;
  }
}

// Real pages set by pdfTeX with its Type 1 subsets, uncompressed and
// compressed, and the same page rewritten by cairo, whose subsets name
// themselves CairoFont-0-0 and so on: the fonts are embedded and drawn like
// pdftoppm draws the PDF.
TEST_F(Fonts, PdfTeXSubsets) {
  for (const char *tool : {"pdftex", "qpdf", "gs", "pdftoppm", "pdftocairo"})
    if (!rt::have(tool)) GTEST_SKIP() << tool << " is not installed";
  pl::spill(path("doc.tex"),
            "\\pdfcompresslevel=9 \\hsize=4in \\vsize=3in \\font\\big=cmbx12 at 24pt "
            "\\big Type One\\par\\rm fonts from {\\it pdf\\TeX}: $x^2+\\sum_i y_i$\\bye\n");
  rt::sh("cd " + shell_quote(dir) + " && pdftex -interaction=batchmode doc.tex >/dev/null");
  rt::sh("qpdf --object-streams=disable --stream-data=uncompress " + shell_quote(path("doc.pdf")) +
         " " + shell_quote(path("plain.pdf")) + " 2>/dev/null || test $? -eq 3");
  rt::sh("qpdf --object-streams=disable " + shell_quote(path("doc.pdf")) + " " +
         shell_quote(path("packed.pdf")) + " 2>/dev/null || test $? -eq 3");
  rt::Proc r = pl::pagelift({path("plain.pdf"), path("plain.eps")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(rt::sanitizer_clean(r)) << r.err;
  std::string eps = pl::slurp(path("plain.eps"));
  size_t embedded = 0;
  for (size_t at = 0; (at = eps.find("SaveStacks\n", at)) != std::string::npos; at++) embedded++;
  EXPECT_GE(embedded, 4u) << r.err;
  EXPECT_LT(drawn_apart(path("plain.pdf"), path("plain.eps")), 0.01);

  r = pl::pagelift({path("packed.pdf"), path("packed.eps")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(rt::sanitizer_clean(r)) << r.err;
  std::string packed = pl::slurp(path("packed.eps"));
  embedded = 0;
  for (size_t at = 0; (at = packed.find("SaveStacks\n", at)) != std::string::npos; at++) embedded++;
  EXPECT_GE(embedded, 4u) << r.err;
  EXPECT_EQ(r.err.find("Type1"), std::string::npos) << r.err;
  EXPECT_LT(drawn_apart(path("packed.pdf"), path("packed.eps")), 0.01);

  rt::sh("pdftocairo -pdf " + shell_quote(path("packed.pdf")) + " " + shell_quote(path("cairo.pdf")));
  r = pl::pagelift({path("cairo.pdf"), path("cairo.eps")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string cairo = pl::slurp(path("cairo.eps"));
  EXPECT_NE(cairo.find("{ /CairoFont-0-0 findfont dup length dict copy dup /FID undef /"),
            std::string::npos);
  EXPECT_LT(drawn_apart(path("cairo.pdf"), path("cairo.eps")), 0.01);
}

}  // namespace
