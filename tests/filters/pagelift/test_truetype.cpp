// TrueType programs in the EPS: synthetic fonts whose maxp, head and cmap
// tables the tests write (segment counts, Macintosh maps, no map, odd
// units), composite descendants, damaged files, and a real DejaVu Sans
// page made by Ghostscript, drawn against pdftoppm.
#include <unistd.h>

#include "pagelift_test.h"

namespace {

using pl::has_line;

std::string be16(uint32_t v) { return {(char)(v >> 8), (char)v}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// An sfnt file of the given tables, each on a 4-byte boundary.
std::string sfnt(const std::vector<std::pair<std::string, std::string>> &tables) {
  std::string dir = be32(0x10000) + be16((uint32_t)tables.size()) + be16(0) + be16(0) + be16(0);
  size_t at = 12 + 16 * tables.size();
  std::string body;
  for (const auto &t : tables) {
    dir += t.first + be32(0) + be32((uint32_t)(at + body.size())) + be32((uint32_t)t.second.size());
    body += t.second;
    while (body.size() % 4) body += '\0';
  }
  return dir + body;
}

std::string maxp(uint32_t glyphs) { return be32(0x10000) + be16(glyphs) + std::string(26, '\0'); }

std::string head(uint32_t units) {
  return be32(0x10000) + be32(0x10000) + be32(0) + be32(0x5F0F3CF5) + be16(0) + be16(units) +
         std::string(16, '\0') + be16((uint16_t)-100) + be16((uint16_t)-200) + be16(900) +
         be16(800) + std::string(10, '\0');
}

struct Segment {
  uint32_t start, end;
  int delta;
};

// A format 4 map of segments with zero range offsets.
std::string format4(const std::vector<Segment> &segs) {
  size_t n = segs.size();
  std::string out = be16(4) + be16((uint32_t)(16 + 8 * n)) + be16(0) + be16((uint32_t)(2 * n)) +
                    be16(0) + be16(0) + be16(0);
  for (const Segment &s : segs) out += be16(s.end);
  out += be16(0);
  for (const Segment &s : segs) out += be16(s.start);
  for (const Segment &s : segs) out += be16((uint32_t)s.delta & 0xFFFF);
  for (size_t i = 0; i < n; i++) out += be16(0);
  return out;
}

std::string format0(const std::vector<uint8_t> &glyphs) {
  std::string out = be16(0) + be16((uint32_t)(6 + glyphs.size())) + be16(0);
  for (uint8_t g : glyphs) out += (char)g;
  return out;
}

std::string format6(uint32_t first, const std::vector<uint16_t> &glyphs) {
  std::string out = be16(6) + be16((uint32_t)(10 + 2 * glyphs.size())) + be16(0) + be16(first) +
                    be16((uint32_t)glyphs.size());
  for (uint16_t g : glyphs) out += be16(g);
  return out;
}

// A cmap table of (platform, encoding, subtable) records.
std::string cmap(const std::vector<std::tuple<int, int, std::string>> &maps) {
  std::string out = be16(0) + be16((uint32_t)maps.size()), body;
  size_t at = 4 + 8 * maps.size();
  for (const auto &m : maps) {
    out += be16(std::get<0>(m)) + be16(std::get<1>(m)) + be32((uint32_t)(at + body.size()));
    body += std::get<2>(m);
  }
  return out + body;
}

std::string font(uint32_t glyphs, const std::string &map, uint32_t units = 1000) {
  std::vector<std::pair<std::string, std::string>> t = {{"head", head(units)}, {"maxp", maxp(glyphs)}};
  if (!map.empty()) t.push_back({"cmap", map});
  return sfnt(t);
}

std::string descriptor(const std::string &program) {
  return "<< /Type /FontDescriptor /FontName /X /Flags 4 /FontFile2 " + program + " >>";
}

// A page with TrueType fonts F1, F2 ... over the given programs (objects
// 5 on: font dictionaries, descriptors, programs).
pl::Pdf truetype_page(const std::vector<std::string> &programs,
                      const std::string &base = "/ABCDEF+Test,Bold") {
  std::string fonts;
  std::vector<std::string> more;
  size_t n = programs.size();
  for (size_t i = 0; i < n; i++) {
    fonts += "/F" + std::to_string(i + 1) + " " + std::to_string(5 + i) + " 0 R ";
    more.push_back("<< /Type /Font /Subtype /TrueType /BaseFont " + base + " /FontDescriptor " +
                   std::to_string(5 + n + i) + " 0 R >>");
  }
  for (size_t i = 0; i < n; i++)
    more.push_back(descriptor(std::to_string(5 + 2 * n + i) + " 0 R"));
  for (const std::string &p : programs)
    more.push_back(pl::stream("/Length1 " + std::to_string(p.size()), p));
  return pl::page("BT /F1 24 Tf 40 400 Td (Hi) Tj ET", "/Resources << /Font << " + fonts + ">> >>",
                  more);
}

// The CharStrings entries and Encoding names of every Type 42 font in an EPS.
struct Written {
  std::string text;
  std::vector<std::string> fonts;  // each font's program
  bool has(size_t font, const std::string &piece) const {
    return font < fonts.size() && fonts[font].find(piece) != std::string::npos;
  }
};

Written written(const std::string &eps) {
  Written w{eps, {}};
  for (size_t at = 0; (at = eps.find("SaveStacks\n", at)) != std::string::npos;) {
    size_t end = eps.find("RestoreStacks\n", at);
    if (end == std::string::npos) break;
    // Names run over line ends: join the lines.
    std::string p;
    for (char c : eps.substr(at, end - at)) p += c == '\n' ? ' ' : c;
    w.fonts.push_back(p);
    at = end;
  }
  return w;
}

class TrueType : public pl::Converting {};

TEST_F(TrueType, UnicodeMaps) {
  // 4096 segments keep the last one, 0xFFFF; 4097 drop it.
  for (uint32_t count : {4096u, 4097u}) {
    std::vector<Segment> segs;
    for (uint32_t i = 0; i + 1 < count; i++) segs.push_back({0x4E00 + i, 0x4E00 + i, (int)(1 - 0x4E00)});
    segs.push_back({0xFFFF, 0xFFFF, 1});
    rt::Proc r = convert(truetype_page({font(5000, cmap({{3, 1, format4(segs)}}))}));
    ASSERT_EQ(r.status, 0) << r.err;
    Written w = written(r.out);
    ASSERT_EQ(w.fonts.size(), 1u) << r.out.substr(0, 2000);
    EXPECT_EQ(w.has(0, "/uniFFFF 0 def"), count == 4096) << count;
    EXPECT_TRUE(w.has(0, "/uni4E00 1 def"));
    EXPECT_TRUE(w.has(0, "/Encoding StandardEncoding def"));
    // An embedded font keeps its full name.
    EXPECT_TRUE(has_line(r.out, "  /F1 /ABCDEF+Test,Bold null [] MakeFont")) << count;
  }

  // Codes wrap modulo 65536 both ways; names come from the prolog's list;
  // a Macintosh format 0 map beside names the codes by glyph.
  std::vector<Segment> segs = {{0x41, 0x42, 65535 - 0x41 + 3}, {0x20AC, 0x20AC, -0x20AC - 5}, {0xFFFF, 0xFFFF, 1}};
  std::vector<uint8_t> mac(256, 0);
  mac[65] = 2;
  mac[66] = 77;  // no glyph of that index: .notdef
  rt::Proc r = convert(truetype_page({font(100, cmap({{3, 1, format4(segs)}, {1, 0, format0(mac)}}))}));
  ASSERT_EQ(r.status, 0) << r.err;
  Written w = written(r.out);
  EXPECT_TRUE(w.has(0, "/A 2 def")) << w.fonts[0].substr(0, 600);
  EXPECT_TRUE(w.has(0, "/B 3 def"));
  EXPECT_TRUE(w.has(0, "/Euro 65531 def"));
  EXPECT_TRUE(w.has(0, "/.notdef 0 def"));
  EXPECT_TRUE(w.has(0, "/.notdef/A/.notdef")) << w.fonts[0].substr(0, 2000);
}

TEST_F(TrueType, MacintoshMaps) {
  // Format 6 gives code 1 (no Mac Roman name) a glyph: cid1. The next font's
  // code 1 has no glyph, so it gets no name from the first.
  std::vector<uint16_t> codes(65, 0);
  codes[0] = 7;   // code 1
  codes[64] = 9;  // code 65
  std::string first = font(50, cmap({{1, 0, format6(1, codes)}}));
  std::string second = font(50, cmap({{1, 0, format6(1, {0})}}));
  rt::Proc r = convert(truetype_page({first, second}));
  ASSERT_EQ(r.status, 0) << r.err;
  Written w = written(r.out);
  ASSERT_EQ(w.fonts.size(), 2u);
  EXPECT_TRUE(w.has(0, "/cid1 7 def"));
  EXPECT_TRUE(w.has(0, "/A 9 def"));
  EXPECT_TRUE(w.has(0, "/.notdef/cid1/.notdef"));
  EXPECT_FALSE(w.has(1, "cid1"));
  EXPECT_TRUE(w.has(1, "/CharStrings 1 dict begin /.notdef 0 def"));

  // Format 0 alone; an unknown format alone is refused.
  std::vector<uint8_t> mac(256, 0);
  mac[32] = 3;
  r = convert(truetype_page({font(50, cmap({{1, 0, format0(mac)}})),
                             font(50, cmap({{1, 0, be16(2) + std::string(600, '\0')}}))}));
  ASSERT_EQ(r.status, 0) << r.err;
  w = written(r.out);
  ASSERT_EQ(w.fonts.size(), 1u);
  EXPECT_TRUE(w.has(0, "/space 3 def"));
  EXPECT_TRUE(has_line(r.out, "  /F2 /Test-Bold null [] MakeFont")) << r.out;
}

TEST_F(TrueType, FontsWithoutMapsAndOddUnits) {
  // No cmap: .notdef and cid1 to cid255 name the first 256 of 300 glyphs.
  rt::Proc r = convert(truetype_page({font(300, "")}));
  ASSERT_EQ(r.status, 0) << r.err;
  Written w = written(r.out);
  ASSERT_EQ(w.fonts.size(), 1u);
  EXPECT_TRUE(w.has(0, "/CharStrings 256 dict begin"));
  EXPECT_TRUE(w.has(0, "/cid255 255 def"));
  EXPECT_FALSE(w.has(0, "/cid256"));
  EXPECT_TRUE(w.has(0, "/Encoding [/.notdef/cid1/cid2"));
  EXPECT_TRUE(w.has(0, "/FontBBox [-0.1 -0.2 0.9 0.8] def"));

  // unitsPerEm outside 16..16384 refuses the font; a map that is neither
  // kind does too. Each is looked up by its cleaned name.
  for (const std::string &f : {font(10, "", 0), font(10, "", 65535), font(10, "", 15),
                               font(10, cmap({{3, 0, format4({{0xFFFF, 0xFFFF, 1}})}}))}) {
    r = convert(truetype_page({f}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("SaveStacks"), std::string::npos);
    EXPECT_TRUE(has_line(r.out, "  /F1 /Test-Bold null [] MakeFont")) << r.out;
  }
  r = convert(truetype_page({font(10, "", 16384)}));
  EXPECT_EQ(written(r.out).fonts.size(), 1u);
}

TEST_F(TrueType, SfntsStringsAndCidFonts) {
  // The strings end at tables' ends, or inside a long glyf at the end of a
  // glyph (long offsets in loca); every table is padded to four bytes, the
  // last one too, though the file ends three bytes short of that.
  std::string long_head = head(1000);
  long_head[51] = 1;
  std::string glyf = std::string(30000, 'a') + std::string(30000, 'b') + std::string(20001, 'c');
  std::string f = sfnt({{"glyf", glyf}, {"head", long_head}, {"loca", be32(0) + be32(30000) + be32(60000) + be32(80001)}, {"maxp", maxp(10000)}, {"zodd", "12345"}});
  f.resize(f.size() - 3);
  // As the descendant of a composite font it is a CIDFontType 2 font.
  pl::Pdf p = pl::page("BT /F1 24 Tf 40 400 Td <0001> Tj ET", "/Resources << /Font << /F1 5 0 R >> >>",
                       {"<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /Identity-H "
                        "/DescendantFonts [6 0 R] /ToUnicode 9 0 R >>",
                        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test /CIDToGIDMap /Identity "
                        "/FontDescriptor 7 0 R >>",
                        descriptor("8 0 R"), pl::stream("/Length1 " + std::to_string(f.size()), f), pl::stream("", "x")});
  rt::Proc r = convert(p);
  ASSERT_EQ(r.status, 0) << r.err;
  size_t a = r.out.find("/sfnts [<\n"), b = r.out.find(">] def", a);
  ASSERT_NE(a, std::string::npos);
  std::vector<size_t> sizes;
  size_t bytes = 0;
  for (const std::string &line : pl::lines(r.out.substr(a + 10, b - a - 10))) {
    std::string hex = line;
    if (!hex.empty() && hex[0] == '<') hex.erase(0, 1);
    bool ends = !hex.empty() && hex.back() == '>';
    if (ends) hex.pop_back();
    bytes += hex.size() / 2;
    if (ends) sizes.push_back(bytes), bytes = 0;
  }
  sizes.push_back(bytes);
  EXPECT_EQ(sizes, (std::vector<size_t>{12 + 16 * 5, 60000, 20004 + 56 + 16 + 32 + 8}));
  EXPECT_TRUE(has_line(r.out, "/FontName /DescendantFont def"));
  EXPECT_TRUE(has_line(r.out, "/CIDFontType 2 def"));
  EXPECT_TRUE(has_line(r.out, "/CIDCount 10000 def"));
  a = r.out.find("/CIDMap [<\n");
  b = r.out.find(">] def", a);
  ASSERT_NE(a, std::string::npos);
  std::string map = r.out.substr(a + 11, b - a - 11);
  size_t split = map.find(">\n<");
  ASSERT_NE(split, std::string::npos);
  auto digits = [](const std::string &s) {
    size_t n = 0;
    for (char c : s) n += isxdigit((unsigned char)c) != 0;
    return n;
  };
  EXPECT_EQ(digits(map.substr(0, split)), 8192u * 4);
  EXPECT_EQ(digits(map.substr(split)), 1808u * 4);
  EXPECT_EQ(map.find(">\n<", split + 1), std::string::npos);
  EXPECT_EQ(map.substr(split - 4, 4), "1FFF");
  EXPECT_EQ(r.out.find("ToUnicode"), std::string::npos);
}

TEST_F(TrueType, DamagedPrograms) {
  std::string good = font(10, cmap({{3, 1, format4({{0x41, 0x41, -0x40}, {0xFFFF, 0xFFFF, 1}})}}));
  struct Case {
    std::string what, entries, data;
    int status;
  };
  std::vector<Case> cases = {
      {"cut inside the map", "/Length1 " + std::to_string(good.size() - 20), good.substr(0, good.size() - 20), 1},
      {"cut inside the directory", "/Length1 20", good.substr(0, 20), 1},
      {"Length1 beyond Length", "/Length1 " + std::to_string(good.size() + 100), good, 0},
      {"negative Length1", "/Length1 -4", good, 0},
      {"Length1 over the cap", "/Length1 99999999 /Filter /FlateDecode", good, 0},
  };
  for (const Case &c : cases) {
    pl::Pdf p = truetype_page({good});
    p.objects.back() = pl::stream(c.entries, c.data);
    rt::Proc r = convert(p);
    EXPECT_EQ(r.status, c.status) << c.what << "\n"
                                  << r.err;
    EXPECT_EQ(r.out.find("SaveStacks"), std::string::npos) << c.what;
    if (c.status == 1)
      EXPECT_NE(r.out.find("%%Error: TrueType font program ends early"), std::string::npos) << c.what;
    else
      EXPECT_TRUE(has_line(r.out, "  /F1 /Test-Bold null [] MakeFont")) << c.what;
  }
}

// A page set in DejaVu Sans by Ghostscript, which embeds it as a TrueType
// subset: compressed or not, it is drawn like pdftoppm draws the PDF.
TEST_F(TrueType, DejaVuSansPage) {
  const char *ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (access(ttf, R_OK) != 0) GTEST_SKIP() << ttf << " is not installed (fonts-dejavu-core)";
  for (const char *tool : {"gs", "qpdf", "pdftoppm"})
    if (!rt::have(tool)) GTEST_SKIP() << tool << " is not installed";
  pl::pdf_of_page(dir, std::string("/DejaVuSans (") + ttf +
                           ") (r) file .loadfont\n/DejaVuSans findfont 36 scalefont setfont "
                           "40 700 moveto (Hello TrueType) show\n/DejaVuSans findfont 20 "
                           "scalefont setfont 40 640 moveto (jumps over {lazy} dogs, 0123) "
                           "show showpage\n");
  for (const char *name : {"doc", "plain"}) {
    std::string pdf = path(std::string(name) + ".pdf"), eps = path(std::string(name) + ".eps");
    rt::Proc r = pl::pagelift({pdf, eps});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(rt::sanitizer_clean(r)) << r.err;
    std::string out = pl::slurp(eps);
    EXPECT_NE(out.find("/FontType 42 def"), std::string::npos) << name;
    // Drawn like pdftoppm draws the PDF, and like Ghostscript does but for
    // anti-aliasing: no font was substituted.
    std::pair<double, double> apart = pl::eps_against_pdf(dir, pdf, eps);
    EXPECT_LT(apart.first, 0.01) << name;
    EXPECT_LT(apart.second, 0.001) << name;
  }
}

// The whole of DejaVu Sans (a glyf table far longer than one string) with
// one more table of odd length at the file's very end: Ghostscript draws
// the EPS, and draws it as it draws the PDF.
TEST_F(TrueType, WholeFontWithOddLastTable) {
  const char *ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (access(ttf, R_OK) != 0) GTEST_SKIP() << ttf << " is not installed (fonts-dejavu-core)";
  for (const char *tool : {"gs", "pdftoppm"})
    if (!rt::have(tool)) GTEST_SKIP() << tool << " is not installed";
  std::string whole = pl::slurp(ttf);
  auto u32 = [&](size_t at) {
    return (uint32_t)(uint8_t)whole[at] << 24 | (uint32_t)(uint8_t)whole[at + 1] << 16 |
           (uint32_t)(uint8_t)whole[at + 2] << 8 | (uint8_t)whole[at + 3];
  };
  std::vector<std::pair<std::string, std::string>> tables;
  size_t count = (uint8_t)whole[4] << 8 | (uint8_t)whole[5];
  for (size_t i = 0; i < count; i++) {
    size_t e = 12 + 16 * i;
    tables.push_back({whole.substr(e, 4), whole.substr(u32(e + 8), u32(e + 12))});
  }
  tables.push_back({"zodd", "odd"});
  std::string f = sfnt(tables);
  f.resize(f.size() - 1);
  pl::Pdf p = pl::page("BT /F1 40 Tf 40 600 Td (Hello odd tables) Tj ET",
                       "/Resources << /Font << /F1 5 0 R >> >>",
                       {"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding "
                        "/WinAnsiEncoding /FontDescriptor 6 0 R >>",
                        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox "
                        "[-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 "
                        "/CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
                        pl::stream("/Length1 " + std::to_string(f.size()), f)});
  std::string pdf = path("odd.pdf");
  pl::spill(pdf, p.build());
  rt::Proc r = pl::pagelift({pdf, path("odd.eps")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::pair<double, double> apart = pl::eps_against_pdf(dir, pdf, "odd.eps");
  EXPECT_LT(apart.second, 0.002) << apart.second;
}

// Composite fonts over TrueType descendants, as cairo writes them (through
// rsvg-convert): Ghostscript draws the page as it draws the PDF, and both
// Ghostscript and our own interpreter (which the page view uses) build the
// font and find the glyph outlines behind its two-byte codes.
TEST_F(TrueType, CompositeFontsDrawnWithTheirGlyphs) {
  for (const char *tool : {"gs", "pdftoppm", "rsvg-convert"})
    if (!rt::have(tool)) GTEST_SKIP() << tool << " is not installed";
  if (access("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", R_OK) != 0)
    GTEST_SKIP() << "DejaVu Serif is not installed (fonts-dejavu-core)";
  pl::spill(path("t.svg"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"200\">"
            "<text x=\"20\" y=\"120\" font-family=\"DejaVu Serif\" font-size=\"60\">"
            "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE2\x98\xBA</text></svg>");
  rt::sh("rsvg-convert -f pdf -o " + shell_quote(path("t0.pdf")) + " " + shell_quote(path("t.svg")));
  rt::Proc r = pl::pagelift({path("t0.pdf"), path("t0.eps")});
  ASSERT_EQ(r.status, 0) << r.err;
  pl::expect_composite_drawn(dir, path("t0.pdf"), "t0.eps");
}

}  // namespace
