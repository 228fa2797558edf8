// CFF programs in the EPS: real URW and Latin Modern fonts that Ghostscript
// embeds as CFF, written as Type 1 fonts and drawn against pdftoppm; the
// CID-keyed programs of composite fonts that cairo writes; the decrypted
// program read by t1disasm; font texts and glyph names that are not plain;
// decoded data without end.
#include <unistd.h>

#include <algorithm>

#include "cff_test_util.h"
#include "pagelift_test.h"

namespace {

using pl::has_line;

// The Type 1 programs of an EPS, from "12 dict begin" to "cleartomark".
std::vector<std::string> programs(const std::string &eps) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = eps.find("12 dict begin\n/FontInfo", at)) != std::string::npos;) {
    size_t end = eps.find("cleartomark\n", at);
    if (end == std::string::npos) break;
    out.push_back(eps.substr(at, end + 12 - at));
    at = end;
  }
  return out;
}

pl::Pdf cff_page(const std::string &entries, const std::string &data) {
  return pl::page("BT /F1 24 Tf 40 400 Td (Hi) Tj ET", "/Resources << /Font << /F1 5 0 R >> >>",
                  {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Test,Bold /FontDescriptor 6 0 R >>",
                   "<< /Type /FontDescriptor /FontName /X /Flags 4 /FontFile3 7 0 R >>",
                   pl::stream("/Subtype /Type1C " + entries, data)});
}

class Cff : public pl::Converting {};

// Ghostscript embeds the fonts of a PostScript page as CFF subsets; the
// page is converted compressed and uncompressed.
TEST_F(Cff, UrwAndLatinModernPages) {
  const char *lm = "/usr/share/texmf/fonts/opentype/public/lm/lmroman10-regular.otf";
  if (access(lm, R_OK) != 0) GTEST_SKIP() << lm << " is not installed (fonts-lmodern)";
  for (const char *tool : {"gs", "qpdf", "pdftoppm", "t1disasm"})
    if (!rt::have(tool)) GTEST_SKIP() << tool << " is not installed";
  pl::pdf_of_page(dir,
                  std::string("/LM (") + lm +
                      ") (r) file .loadfont\n/LMRoman10-Regular findfont 36 scalefont setfont 40 700 "
                      "moveto (Latin Modern {fi} 0123) show\n/NimbusSans-Regular findfont 30 scalefont "
                      "setfont 40 640 moveto (Nimbus Sans & Co.) show\n/C059-Bold findfont 24 scalefont "
                      "setfont 40 590 moveto (Bold Serif: jumps) show showpage\n");
  std::vector<std::string> first;
  for (const char *name : {"doc", "plain", "doc"}) {
    std::string pdf = path(std::string(name) + ".pdf"), eps = path(std::string(name) + ".eps");
    rt::Proc r = pl::pagelift({pdf, eps});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(rt::sanitizer_clean(r)) << r.err;
    std::string out = pl::slurp(eps);
    std::vector<std::string> fonts = programs(out);
    ASSERT_EQ(fonts.size(), 3u) << name;
    // The same data gives the same programs (the fonts' order follows
    // the object numbers, which qpdf changes).
    std::sort(fonts.begin(), fonts.end());
    if (first.empty())
      first = fonts;
    else
      EXPECT_EQ(fonts, first) << name;
    EXPECT_NE(fonts[0].find("/FontName /"), std::string::npos);
    // Drawn like pdftoppm draws the PDF, and like Ghostscript does but for
    // anti-aliasing: no font was substituted.
    std::pair<double, double> apart = pl::eps_against_pdf(dir, pdf, eps);
    EXPECT_LT(apart.first, 0.01) << name;
    EXPECT_LT(apart.second, 0.001) << name;
  }
  // Decrypted, the program's charstrings read as plain Type 1.
  for (const std::string &f : first) {
    pl::spill(path("font.pfa"), "%!PS-AdobeFont-1.0: Test\n" + f);
    rt::sh("t1disasm " + shell_quote(path("font.pfa")) + " > " + shell_quote(path("font.txt")));
    std::string text = pl::slurp(path("font.txt"));
    EXPECT_NE(text.find("/CharStrings"), std::string::npos);
    EXPECT_NE(text.find("/.notdef"), std::string::npos);
    EXPECT_NE(text.find(" hsbw"), std::string::npos);
    EXPECT_NE(text.find("dup 0 {"), std::string::npos) << text.substr(0, 3000);
  }
}

// Composite fonts over CID-keyed CFF programs, as cairo writes them for
// Greek and Cyrillic text (through rsvg-convert): each descendant becomes a
// Type 1 font of glyphs named by CID, drawn through the composite font by
// Ghostscript as it draws the PDF, and built alike by our own interpreter.
TEST_F(Cff, CompositeFontsOverCidKeyedPrograms) {
  for (const char *tool : {"gs", "pdftoppm", "pdffonts", "rsvg-convert"})
    if (!rt::have(tool)) GTEST_SKIP() << tool << " is not installed";
  if (access("/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf", R_OK) != 0)
    GTEST_SKIP() << "the URW fonts are not installed (fonts-urw-base35)";
  pl::spill(path("t.svg"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"160\">"
            "<text x=\"20\" y=\"60\" font-family=\"Nimbus Roman\" font-size=\"48\">"
            "\xCE\x91\xCE\xB2\xCE\xB3\xCE\xB4 \xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C</text>"
            "<text x=\"20\" y=\"130\" font-family=\"P052\" font-style=\"italic\" font-size=\"44\">"
            "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1</text></svg>");
  rt::sh("rsvg-convert -f pdf -o " + shell_quote(path("t0.pdf")) + " " + shell_quote(path("t.svg")));
  CommandResult fonts = run_command("pdffonts " + shell_quote(path("t0.pdf")));
  ASSERT_NE(fonts.out.find("CID Type 0C"), std::string::npos) << fonts.out;
  rt::Proc r = pl::pagelift({path("t0.pdf"), path("t0.eps")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(rt::sanitizer_clean(r)) << r.err;
  // No charstring called a Subr it could not find (the font DICTs' own).
  EXPECT_EQ(r.err.find("out of range"), std::string::npos) << r.err;
  std::string eps = pl::slurp(path("t0.eps"));
  // Both descendants embedded, as fonts of glyphs named by CID.
  std::vector<std::string> embedded = programs(eps);
  auto by_cid = [](const std::string &p) { return p.find("\n/CIDCount ") != std::string::npos; };
  EXPECT_EQ(std::count_if(embedded.begin(), embedded.end(), by_cid), 2);
  pl::expect_composite_drawn(dir, path("t0.pdf"), "t0.eps");
}

// The glyph names of a descendant's program are its CIDs: from the charset
// in a CID-keyed set, the glyph index in any other (here inside OpenType).
TEST_F(Cff, DescendantGlyphsNamedByCid) {
  if (!rt::have("t1disasm") || !rt::have("gs")) GTEST_SKIP() << "t1disasm or gs is not installed";
  Bytes box = num(500) + num(0) + num(0) + op(21) + num(400) + num(600) + num(-400) + op(6) +
              op(14);
  CffShape keyed;
  keyed.glyphs = {op(14), box, box};
  keyed.charset = Bytes{0, 0, 100, 0, 7};
  keyed.fds = {{}};
  keyed.fdselect = {0, 0, 0, 0};
  CffShape plain;
  plain.glyphs = {op(14), box, box};
  Bytes bare = build_cff(plain);
  // An OpenType file holding only its CFF table.
  Bytes otf = Bytes{'O', 'T', 'T', 'O', 0, 1, 0, 16, 0, 0, 0, 0, 'C', 'F', 'F', ' ', 0, 0, 0, 0,
                    0, 0, 0, 28, 0, 0, (uint8_t)(bare.size() >> 8), (uint8_t)bare.size()} +
              bare;
  // clang-format off
  struct Case {
    const char *subtype;
    Bytes data;
    std::vector<std::string> names;
    const char *count, *codes;
  } cases[] = {
      {"CIDFontType0C", build_cff(keyed), {"/cid100 {", "/cid7 {"}, "/CIDCount 101 def",
       "00640007"},
      {"OpenType", otf, {"/cid1 {", "/cid2 {"}, "/CIDCount 3 def", "00010002"}};
  // clang-format on
  for (const Case &c : cases) {
    rt::Proc r = convert(pl::page(
        std::string("BT /F1 24 Tf 40 400 Td <") + c.codes + "> Tj ET",
        "/Resources << /Font << /F1 5 0 R >> >>",
        {"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Cid /Encoding /Identity-H "
         "/DescendantFonts [6 0 R] >>",
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+Cid /CIDSystemInfo << /Registry "
         "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R >>",
         "<< /Type /FontDescriptor /FontName /ABCDEF+Cid /Flags 4 /FontFile3 8 0 R >>",
         pl::stream(std::string("/Subtype /") + c.subtype,
                    std::string(c.data.begin(), c.data.end()))}));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> fonts = programs(r.out);
    ASSERT_EQ(fonts.size(), 1u) << c.subtype << "\n"
                                << r.err;
    EXPECT_TRUE(has_line(fonts[0], c.count)) << c.subtype << "\n"
                                             << fonts[0];
    pl::spill(path("font.pfa"), "%!PS-AdobeFont-1.0: Test\n" + fonts[0]);
    rt::sh("t1disasm " + shell_quote(path("font.pfa")) + " > " + shell_quote(path("font.txt")));
    std::string text = pl::slurp(path("font.txt"));
    for (const std::string &name : c.names)
      EXPECT_NE(text.find(name), std::string::npos) << c.subtype << " " << name << "\n"
                                                    << text;
    // Ghostscript builds the composite font and draws its two boxes
    // (each 0.4 by 0.6 em at an advance of 0.5 em).
    pl::spill(path("cid.eps"), r.out);
    CommandResult gs = pl::gs_unsafe(dir, "cid.eps", "bbox");
    EXPECT_EQ(gs.status, 0) << gs.out;
    EXPECT_NE(gs.out.find("%%BoundingBox: 39 399 62 415"), std::string::npos)
        << c.subtype << gs.out;
  }
}

TEST_F(Cff, FontTextsAndGlyphNamesStayData) {
  CffShape shape;
  shape.strings = {"Evil) (/tmp/x) (w) file (", "a(b", "fine", "Weight\\"};
  shape.glyphs = {num(500) + op(14), num(400) + op(14), num(300) + op(14)};
  shape.charset = Bytes{0, 1, 136, 1, 137};         // glyphs 1 and 2: SIDs 392 and 393
  shape.top = num(391) + op(2) + num(394) + op(4);  // FullName, Weight
  Bytes cff = build_cff(shape);
  rt::Proc r = convert(cff_page("", std::string(cff.begin(), cff.end())));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> fonts = programs(r.out);
  ASSERT_EQ(fonts.size(), 1u) << r.out;
  EXPECT_TRUE(has_line(fonts[0], "/FullName (Evil\\) \\(/tmp/x\\) \\(w\\) file \\() readonly def"))
      << fonts[0];
  EXPECT_TRUE(has_line(fonts[0], "/Weight (Weight\\\\) readonly def"));
  // Defined under the name the font line looks up.
  EXPECT_TRUE(has_line(fonts[0], "/FontName /ABCDEF+Test,Bold def"));
  EXPECT_TRUE(has_line(r.out, "  /F1 /ABCDEF+Test,Bold null [] MakeFont"));
  if (rt::have("t1disasm")) {
    pl::spill(path("font.pfa"), "%!PS-AdobeFont-1.0: Test\n" + fonts[0]);
    rt::sh("t1disasm " + shell_quote(path("font.pfa")) + " > " + shell_quote(path("font.txt")));
    std::string text = pl::slurp(path("font.txt"));
    EXPECT_NE(text.find("/g1 {"), std::string::npos) << text;
    EXPECT_NE(text.find("/fine {"), std::string::npos);
    EXPECT_EQ(text.find("a(b"), std::string::npos);
  }
}

TEST_F(Cff, UnreadableAndEndlessData) {
  // A Flate stream that decodes to 80 MiB of zeros, past the cap.
  rt::sh("/usr/bin/python3 -c \"import zlib,sys; c=zlib.compressobj(9); z=bytes(1<<20); "
         "sys.stdout.buffer.write(b''.join(c.compress(z) for _ in range(80))+c.flush())\" > " +
         shell_quote(path("bomb.z")));
  std::string bomb = pl::slurp(path("bomb.z"));
  ASSERT_GT(bomb.size(), 1000u);
  // Data that is no zlib stream is damaged: the run says so in its status.
  struct Case {
    std::string what, entries, data;
    int status;
  };
  std::vector<Case> cases = {
      {"Flate bomb", "/Filter /FlateDecode", bomb, 0},
      {"no CFF data", "", "not a font at all", 0},
      {"empty data under a filter", "/Filter /FlateDecode", "", 1},
  };
  for (const Case &c : cases) {
    rt::Proc r = convert(cff_page(c.entries, c.data));
    EXPECT_EQ(r.status, c.status) << c.what << "\n"
                                  << r.err;
    EXPECT_TRUE(programs(r.out).empty()) << c.what;
    EXPECT_TRUE(has_line(r.out, "  /F1 /Test-Bold null [] MakeFont")) << c.what << "\n"
                                                                      << r.out;
  }
}

// A glyph whose Type 1 program outgrows the 65,536-byte charstring buffer
// ends the run with the error page.
TEST_F(Cff, GlyphTooLongForType1) {
  Bytes line = num(100) + num(-100) + op(5), lines;
  for (int i = 0; i < 30000; i++) lines.insert(lines.end(), line.begin(), line.end());
  CffShape shape;
  shape.glyphs = {num(500) + op(14), num(500) + num(0) + num(0) + op(21) + lines + op(14)};
  Bytes cff = build_cff(shape);
  rt::Proc r = convert(cff_page("", std::string(cff.begin(), cff.end())));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(programs(r.out).empty());
  EXPECT_NE(r.out.find("%%Error: Glyph program of an embedded CFF font too long"), std::string::npos)
      << r.out.substr(0, 3000);
}

// The font line's name: a subset tag goes, the first comma becomes a hyphen.
TEST_F(Cff, NamesOfFontsLookedUpByName) {
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> names = {
      {"ABCDEF+Arial,Bold", "Arial-Bold"}, {"ABCDEF+", "ABCDEF+"},   {"ABCDEFG+X", "ABCDEFG+X"},
      {"Name,A,B", "Name-A,B"},            {"ABCDEF+X,Y", "X-Y"},    {"Plain", "Plain"}};
  // clang-format on
  for (const auto &n : names) {
    pl::Pdf p = pl::page("", "/Resources << /Font << /F1 5 0 R >> >>",
                         {"<< /Type /Font /Subtype /Type1 /BaseFont /" + n.first + " >>"});
    rt::Proc r = convert(p);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, "  /F1 /" + n.second + " null [] MakeFont")) << n.first << "\n"
                                                                             << r.out;
  }
}

}  // namespace
