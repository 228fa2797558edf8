// Text of font-file fonts: shown-text arrays with adjustments, line
// moves, text matrices, font and encoding records with their Differences,
// colour changes inside text, and SVG text spans.
#include "content_env.h"
#include "font.h"

namespace {

using wenv::count;
using wenv::has;
using wenv::messages;
using wenv::posted;

// A font-file font named NAME whose encoding names codes 65-67 and 97
// (or, with other, 66-68), and the names in EXTRA, face FACE; selected at
// SIZE points.
std::string font(const std::string &name, bool other, const std::string &face, double size,
                 const std::string &extra = "") {
  std::string enc = (other ? "E 66 /B put E 67 /C put E 68 /D put" : "E 65 /A put E 66 /B put E 67 /C put E 97 /a put") +
                    std::string(" ") + extra;
  return "/E 256 array def 0 1 255 { E exch /.notdef put } for " + enc + " mark 0 700 12 (" + face +
         ") 2 << /FontName /" + name +
         " /FontType 42 /FontMatrix [0.001 0 0 0.001 0 0] /Encoding E /Metrics << /A 500 /B 500 /C 500 >> "
         "/FontInfo << >> >> makefontID [" +
         std::to_string(size) + " 0 0 " + std::to_string(size) + " 0 0] .app.setfont ";
}

class WriterText : public wenv::ContentPage {
 protected:
  std::string show(const std::string &at, const std::string &s, float width) {
    EXPECT_EQ(wenv::run(at + " moveto"), 0);
    size_t before = content->out().size();
    PDFWrite_Text((const uint8_t *)s.data(), (int)s.size(), width, 0);
    return content->out().substr(before);
  }
  std::string select(const std::string &ps) {
    EXPECT_EQ(wenv::run(ps), 0) << ps;
    size_t before = content->out().size();
    PDFWrite_SetFont();
    return content->out().substr(before);
  }
};

TEST_F(WriterText, ArraysAdjustmentsAndLineMoves) {
  open("text.pdf");
  std::string sel = select(font("Serif", false, "Serif", 0.012));
  EXPECT_EQ(sel, "BT\n/F0 1 Tf\n");
  // 18 points wide at 12 points: the next string 0.2 em further right.
  std::string first = show("100 700", "ABC", 18);
  EXPECT_TRUE(has(first, "12 0 0 12 0 0 Tm\n")) << first;
  EXPECT_TRUE(has(first, "Td\n[(ABC")) << first;  // the string stays open
  std::string second = show("120.4 700", "ABC", 18);
  EXPECT_TRUE(second == ")-200(ABC" || second == ")-199(ABC") << second;
  // Shown where the last ended: the same string goes on.
  EXPECT_EQ(show("138.4 700", "C", 6), "C");
  // 40 em further: a new line start.
  std::string far = show("618.4 700", "AB", 12);
  EXPECT_EQ(far.rfind(")]TJ\n", 0), 0u) << far;
  EXPECT_TRUE(has(far, "Td\n[(AB")) << far;
  // A colour change closes the array before the operator.
  EXPECT_EQ(wenv::run("1 0 0 setrgbcolor"), 0);
  std::string red = show("100 600", "A", 6);
  EXPECT_EQ(red.rfind(")]TJ\n1 0 0  rg\n", 0), 0u) << red;
  // Another size: a new Tm, the same resource.
  sel = select(font("Serif", false, "Serif", 0.024));
  EXPECT_EQ(sel, ")]TJ\n/F0 1 Tf\n");
  std::string big = show("100 500", "A", 12);
  EXPECT_TRUE(has(big, "24 0 0 24 0 0 Tm\n")) << big;
  // Other content closes the text object.
  std::string path = draw("newpath 0 0 moveto 10 0 lineto stroke");
  EXPECT_EQ(path.rfind(")]TJ\nET\n", 0), 0u) << path;
  std::string pdf = finish("text.pdf");
  EXPECT_EQ(count(pdf, "/Type /Font\n"), 1) << pdf;
  // The encoding names the codes shown: its "a" never was.
  EXPECT_TRUE(has(pdf, "/Differences [ 65/A/B/C] >>")) << pdf;
  EXPECT_TRUE(has(pdf, "/F0 ")) << pdf;
  if (wenv::have("qpdf")) {
    CommandResult check = run_command("qpdf --check " + shell_quote(dir + "/text.pdf"));
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

TEST_F(WriterText, RecordsByNameAndEncoding) {
  open("fonts.pdf");
  select(font("Serif", false, "Serif", 0.012));
  PDFFont_Struct *a = PDF.current_font;
  select(font("Serif", true, "Serif", 0.012));
  PDFFont_Struct *b = PDF.current_font;
  // The first encoding again, in a new save level: the first record.
  select("/SV save def " + font("Serif", false, "Serif", 0.012));
  PDFFont_Struct *c = PDF.current_font;
  EXPECT_EQ(wenv::run("SV restore"), 0);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(a->resource, 0);
  EXPECT_EQ(b->resource, 1);
  EXPECT_NE(a->encoding, b->encoding);
  // A font without an encoding is registered without one.
  select("mark 12 700 (Plain) 2 << /FontName /Plain /FontMatrix [0.001 0 0 0.001 0 0] /FontInfo << >> >> "
         "makefontID [0.01 0 0 0.01 0 0] .app.setfont");
  EXPECT_TRUE(posted("ERROR: There is no Encoding in font: "));
  ASSERT_TRUE(PDF.current_font);
  EXPECT_EQ(PDF.current_font->encoding, nullptr);
  finish("fonts.pdf");
}

class WriterSVGText : public wenv::ContentPage {};

TEST_F(WriterSVGText, SpansEscapeTheFamilyAndTheText) {
  open("text.svg");
  end_capture();
  ASSERT_EQ(wenv::run(font("Odd", false, "A&B<C\\\"D", 0.012, "E 60 /less put E 38 /ampersand put")), 0);
  EXPECT_EQ(wenv::run("100 700 moveto"), 0);
  PDFWrite_Text((const uint8_t *)"A<&", 3, 18, 0);
  EXPECT_EQ(wenv::run("0 0 1 setrgbcolor 130 700 moveto"), 0);
  PDFWrite_Text((const uint8_t *)"B", 1, 6, 0);
  std::string out = finish("text.svg");
  EXPECT_TRUE(has(out, "font-family=\"A&amp;B&lt;C&quot;D\"")) << out;
  EXPECT_TRUE(has(out, "A&lt;&amp;</tspan>")) << out;
  EXPECT_TRUE(has(out, "font-weight=\"700\"")) << out;
  EXPECT_EQ(count(out, "<text"), 1) << out;
  EXPECT_EQ(count(out, "  <tspan fill="), 2) << out;
  EXPECT_TRUE(has(out, "fill=\"#0000FF\"")) << out;
  if (wenv::have("xmllint")) {
    CommandResult lint = run_command("xmllint --noout --nonet " + shell_quote(dir + "/text.svg"));
    EXPECT_EQ(lint.status, 0) << lint.out;
  }
}

}  // namespace
