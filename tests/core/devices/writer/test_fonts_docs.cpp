// Fonts of whole written documents through the export host: LaTeX pages
// (dvips) with Computer Modern and Latin Modern, a page with URW, DejaVu
// and a standard-14 name; what pdffonts, pdftotext, qpdf, mutool and
// t1disasm make of them, and re-encoded programs drawn as the originals.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include "content_env.h"

namespace {

using wenv::have;

// The path ends in a slash, so fixture and script names are appended to it directly.
const std::string kSource = TILVEX_SOURCE_DIR "/tests/core/devices/writer/";

// One row of the pdffonts table. The flags emb, sub and uni stay the words "yes" or "no" as
// printed, so tests compare them as text; object is the number that mutool takes to show the font.
struct PdfFont {
  std::string name, type, emb, sub, uni;
  int object = 0;
};

// The type can be one word or two ("TrueType", "Type 1"), so columns after it have no fixed
// position from the left. They are counted from the right end instead, where a row always closes
// with emb, sub, uni, object and generation. The exit status is not looked at; callers assert the
// number of fonts.
std::vector<PdfFont> pdffonts(const std::string &pdf) {
  std::vector<PdfFont> fonts;
  CommandResult r = run_command("pdffonts " + shell_quote(pdf), false);
  std::istringstream in(r.out);
  std::string line;
  for (int n = 0; std::getline(in, line); n++) {
    // The first two lines are the column titles and the rule of dashes below them.
    if (n < 2) continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // Eight words make the shortest row: name, one-word type, encoding, three flags, object and
    // generation. The test also keeps the indexes from the right inside the vector.
    if (w.size() < 8) continue;
    size_t k = w.size();
    PdfFont f;
    f.name = w[0];
    f.object = atoi(w[k - 2].c_str());
    f.uni = w[k - 3];
    f.sub = w[k - 4];
    f.emb = w[k - 5];
    // A ninth word means that the type has two. "X Type 1 Custom yes yes no 8 0" has nine words
    // and gives "Type 1"; "X TrueType WinAnsi yes no no 9 0" has eight and gives "TrueType".
    f.type = w[1] + (k > 8 && w[2] != "Custom" && w[2] != "Builtin" ? " " + w[2] : "");
    fonts.push_back(f);
  }
  return fonts;
}

// The glyph names of the Type 1 program the font object refers to.
std::set<std::string> program_glyphs(const std::string &pdf, int font_object, std::string *error) {
  std::set<std::string> glyphs;
  // The font file hangs from the font's descriptor, an object of its own.
  CommandResult dict = run_command("mutool show " + shell_quote(pdf) + " " + std::to_string(font_object) +
                                       "/FontDescriptor",
                                   false);
  // The space after the key matters: /FontFile2 and /FontFile3 do not match, so a TrueType or
  // compact program ends in the error below. The key with its space is 10 characters, and atoi
  // then reads the object number from a reference such as "12 0 R".
  size_t at = dict.out.find("/FontFile ");
  if (at == std::string::npos) {
    *error = "no /FontFile in " + dict.out;
    return glyphs;
  }
  int file = atoi(dict.out.c_str() + at + 10);
  // The object number in the name keeps the programs of one PDF's fonts apart.
  std::string pfa = pdf + "." + std::to_string(file) + ".pfa";
  run_command("mutool show -b " + shell_quote(pdf) + " " + std::to_string(file) + " > " + shell_quote(pfa), false);
  CommandResult dis = run_command("t1disasm " + shell_quote(pfa), false);
  if (dis.status != 0) {
    *error = "t1disasm: " + dis.out.substr(0, 400);
    return glyphs;
  }
  // Searching from /CharStrings on keeps earlier procedures, whose lines may also begin with a
  // slash and end in a brace, out of the set. Without that key the set comes back empty and no
  // error is given, so callers must compare the glyphs too.
  size_t cs = dis.out.find("/CharStrings");
  std::istringstream in(cs == std::string::npos ? "" : dis.out.substr(cs));
  std::string line;
  // A glyph opens with a line such as "/ffi {". Dropping the slash and the two closing characters
  // takes 3 from its length of 6 and leaves "ffi".
  while (std::getline(in, line))
    if (line.size() > 3 && line[0] == '/' && line.compare(line.size() - 2, 2, " {") == 0)
      glyphs.insert(line.substr(1, line.size() - 3));
  return glyphs;
}

// The set sorts by byte value, so expected strings list ".notdef" first, then capitals, then small
// letters. Each name is followed by a space, the last one too: "CMR10 CMR7 ".
std::string joined(const std::set<std::string> &s) {
  std::string out;
  for (const auto &x : s) out += x + " ";
  return out;
}

// Each test works in a scratch folder named after it. The order is init(), then latex() or a
// PostScript file written by hand, then write(), since write() hands the host the init.ps that
// init() made.
class WriterFontDocs : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    wenv::start();
    dir = wenv::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // A LaTeX document made into PostScript by latex and dvips.
  bool latex(const std::string &name, const std::string &body) {
    // The name goes into the shell command unquoted, so it has to be a plain word. The steps are
    // chained with &&, so a failure of latex stops dvips and shows in the one status.
    write_file(dir + "/" + name + ".tex", body);
    CommandResult r = run_command("cd " + shell_quote(dir) + " && latex -interaction=batchmode " + name +
                                  ".tex >/dev/null && dvips -q -o " + name + ".ps " + name + ".dvi");
    EXPECT_EQ(r.status, 0) << r.out;
    // The expectation above records the output but does not leave the test; the result lets
    // callers stop with ASSERT_TRUE.
    return r.status == 0;
  }
  // Writes the PostScript as a PDF with the test start-up code; its path.
  std::string write(const std::string &ps, const std::string &pdf, const std::string &options = "") {
    std::string path = dir + "/" + pdf;
    // The options are left unquoted on purpose: the shell must split "-set PDF_CompressFonts 1"
    // into three arguments.
    CommandResult r = wenv::export_host("-device PDF " + options + " -init " + shell_quote(dir + "/init.ps") +
                                        " -out " + shell_quote(path) + " " + shell_quote(dir + "/" + ps));
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
    // With the check placed here, each PDF a test writes is verified without the test asking. The
    // path is returned even after a failure, so the test goes on to its own checks.
    if (have("qpdf")) {
      CommandResult check = run_command("qpdf --check " + shell_quote(path));
      EXPECT_EQ(check.status, 0) << pdf << ": " << check.out;
    }
    return path;
  }
  // The start-up code the host runs first: the named fixtures.
  void init(const std::vector<std::string> &files) {
    std::string text;
    for (const auto &f : files) text += read_file(kSource + f) + "\n";
    write_file(dir + "/init.ps", text);
  }
};

// The text is chosen for its glyphs: "first" brings the fi ligature, "office" and "affine" bring
// ffi, and the formula adds CMMI10 for x and alpha and CMR7 for the raised 2.
const char kCMDoc[] =
    "\\documentclass{article}\n\\begin{document}\n"
    "Hello world, first office affine. $x^2+\\alpha$\n\\end{document}\n";

TEST_F(WriterFontDocs, ComputerModernSubsetsInEveryForm) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("pdffonts");
  init({"textfonts.ps"});
  ASSERT_TRUE(latex("cm", kCMDoc));
  // clang-format off
  const struct {
    const char *pdf, *options, *type;
  } kForms[] = {{"plain.pdf", "", "Type 1"},
                {"recomputed.pdf", "-set Always_RecomputeCS 1", "Type 1"},
                {"compact.pdf", "-set PDF_CompressFonts 1", "Type 1C"},
                {"uncompressed.pdf", "-set PDF_Compression 0", "Type 1"}};
  // clang-format on
  for (const auto &form : kForms) {
    std::string pdf = write("cm.ps", form.pdf, form.options);
    std::vector<PdfFont> fonts = pdffonts(pdf);
    ASSERT_EQ(fonts.size(), 3u) << form.pdf;
    std::set<std::string> names;
    for (const PdfFont &f : fonts) {
      // A subset's name starts with six letters and a plus, so "ABCDEF+CMR10" is kept as "CMR10".
      // The set makes the comparison below independent of the order of the fonts.
      names.insert(f.name.substr(7));
      EXPECT_EQ(f.type, form.type) << form.pdf << " " << f.name;
      EXPECT_EQ(f.emb, "yes") << form.pdf << " " << f.name;
      EXPECT_EQ(f.sub, "yes") << form.pdf << " " << f.name;
      ASSERT_GT(f.name.size(), 7u);
      EXPECT_EQ(f.name[6], '+') << f.name;
    }
    EXPECT_EQ(joined(names), "CMMI10 CMR10 CMR7 ") << form.pdf;
  }
  // Tools that walk the fonts find every program through its descriptor.
  if (have("mutool")) {
    // Files of an earlier extraction are removed first, or they would be counted as well. The form
    // with Type 1C programs is used because mutool saves those as .cff files.
    CommandResult x = run_command("cd " + shell_quote(dir) + " && rm -f font-*.* && mutool extract compact.pdf && ls font-*.cff | wc -l");
    // Only the last line holds the count, after whatever mutool printed. The search backwards
    // starts before the final newline; if there is no other line, npos + 1 is 0 and the whole
    // output is compared.
    EXPECT_EQ(x.out.substr(x.out.rfind('\n', x.out.size() - 2) + 1), "3\n") << x.out;
  }
  // The same glyphs give the same tags; the programs hold only the used
  // glyphs and .notdef, and read cleanly.
  std::vector<PdfFont> plain = pdffonts(dir + "/plain.pdf"), again = pdffonts(dir + "/recomputed.pdf");
  // Both files were asserted to hold three fonts in the loop above, so one index serves both
  // lists.
  for (size_t i = 0; i < plain.size(); i++) EXPECT_EQ(plain[i].name, again[i].name);
  if (!have("mutool") || !have("t1disasm")) GTEST_SKIP() << "mutool or t1disasm is not installed";
  // compact.pdf is left out because a Type 1C program hangs from /FontFile3, which program_glyphs
  // does not look for.
  for (const char *pdf : {"plain.pdf", "recomputed.pdf"}) {
    for (const PdfFont &f : pdffonts(dir + "/" + pdf)) {
      std::string error;
      std::set<std::string> glyphs = program_glyphs(dir + "/" + pdf, f.object, &error);
      EXPECT_EQ(error, "") << pdf << " " << f.name;
      // These follow from kCMDoc: CMR10 also sets the plus of the formula and the page number,
      // hence "plus" and "one", while CMR7 sets nothing but the 2.
      std::string expected = f.name.find("CMR10") != std::string::npos
                                 ? ".notdef H a c comma d e ffi fi l n o one period plus r s t w "
                                 : (f.name.find("CMMI10") != std::string::npos ? ".notdef alpha x " : ".notdef two ");
      EXPECT_EQ(joined(glyphs), expected) << pdf << " " << f.name;
    }
  }
}

TEST_F(WriterFontDocs, RecomputedProgramsDrawAsTheOriginals) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("pdftoppm");
  init({"textfonts.ps"});
  ASSERT_TRUE(latex("cm", kCMDoc));
  std::string plain = write("cm.ps", "plain.pdf"), recomputed = write("cm.ps", "recomputed.pdf", "-set Always_RecomputeCS 1");
  for (const std::string &pdf : {plain, recomputed})
    run_command("pdftoppm -r 150 -gray -f 1 -l 1 " + shell_quote(pdf) + " " + shell_quote(pdf));
  // pdftoppm adds the page number and extension to the prefix it is given, here the path of the
  // PDF itself.
  std::string a = read_file(plain + "-1.pgm"), b = read_file(recomputed + "-1.pgm");
  ASSERT_EQ(a.size(), b.size());
  // Two empty files would pass the comparison of sizes, so a page that was not drawn is caught
  // here.
  ASSERT_GT(a.size(), 1000u);
  // Numbers are packed as rounded integers; divisions in CM glyphs could
  // move an edge by a fraction of a pixel.
  size_t differ = 0, ink = 0;
  // Starting at 20 steps over the text header of the PGM: "P5\n1275 1650\n255\n", for example, is
  // 17 bytes. The few pixels lost with it lie in the blank corner of the page.
  for (size_t i = 20; i < a.size(); i++) {
    // The bytes go through uint8_t first because char may be signed: white, 255, would read as -1
    // and seem one step away from black. Differences up to 64 of 255 pass as smoothing of edges.
    differ += abs((int)(uint8_t)a[i] - (int)(uint8_t)b[i]) > 64;
    ink += (uint8_t)a[i] < 128;
  }
  EXPECT_GT(ink, 500u);
  // At most half a percent of the dark pixels may differ: 4000 dark pixels allow 20. The ink check
  // before it keeps a blank page from passing as equal.
  EXPECT_LE(differ, ink / 200) << differ << " of " << ink;
}

// PostScript output carries the programs in clear text and draws in
// Ghostscript; SVG pages carry glyph outlines and Unicode text.
TEST_F(WriterFontDocs, PostScriptAndSVGOutput) {
  REQUIRE_TOOL("latex");
  init({"textfonts.ps"});
  ASSERT_TRUE(latex("cm", kCMDoc));
  std::string ps = dir + "/out.ps";
  // The host is called directly here, since write() always asks for a PDF and checks it with qpdf.
  CommandResult r = wenv::export_host("-device PS -init " + shell_quote(dir + "/init.ps") + " -out " +
                                      shell_quote(ps) + " " + shell_quote(dir + "/cm.ps"));
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
  std::string text = read_file(ps);
  // Three is the number of fonts in kCMDoc, so each is defined once and made ready once.
  EXPECT_EQ(wenv::count(text, "dup /FontName get exch definefont pop"), 3);
  EXPECT_EQ(wenv::count(text, " MakeFont"), 3);
  EXPECT_EQ(text.find("eexec"), std::string::npos);
  if (have("gs")) {
    // At 72 dots per inch the page has far fewer pixels than at the 150 used above, hence the
    // lower floor for ink.
    CommandResult gs = run_command("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pgmraw -r72 -sOutputFile=" +
                                   shell_quote(dir + "/gs.pgm") + " " + shell_quote(ps));
    EXPECT_EQ(gs.status, 0) << gs.out;
    std::string page = read_file(dir + "/gs.pgm");
    size_t ink = 0;
    for (size_t i = 20; i < page.size(); i++) ink += (uint8_t)page[i] < 128;
    EXPECT_GT(ink, 100u);
  }
  std::string svg = dir + "/out.svg";
  r = wenv::export_host("-device SVG -set PDF_Compression 0 -init " + shell_quote(dir + "/init.ps") + " -out " +
                        shell_quote(svg) + " " + shell_quote(dir + "/cm.ps"));
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
  std::string page = read_file(svg);
  // Each of the three fonts' glyphs as outlines the text draws.
  std::set<std::string> fonts;
  // The ids have the form g, font, dot, glyph. The searched text is 11 characters long, so "<path
  // id=\"g3.72\"" adds "3" to the set. Moving on by one keeps the search from finding the same
  // place again.
  for (size_t at = 0; (at = page.find("<path id=\"g", at)) != std::string::npos; at++)
    fonts.insert(page.substr(at + 11, page.find('.', at) - at - 11));
  EXPECT_EQ(fonts.size(), 3u) << page.substr(0, 3000);
  EXPECT_EQ(wenv::count(page, "<font "), 0);
  EXPECT_GE(wenv::count(page, "<use xlink:href=\"#g"), 6);
  EXPECT_NE(page.find(">Hello</tspan>"), std::string::npos);
  EXPECT_NE(page.find("&#x3b1;"), std::string::npos);  // alpha, in the text
  if (have("xmllint")) {
    // The option --nonet keeps xmllint from fetching anything over the network, and --noout leaves
    // just its messages.
    CommandResult lint = run_command("xmllint --noout --nonet " + shell_quote(svg));
    EXPECT_EQ(lint.status, 0) << lint.out;
  }
}

// One font at two sizes: dvips gives each size the metrics of its own
// characters, and the one font object must carry the widths of both, or
// viewers draw the next glyph over the ones it lacks.
TEST_F(WriterFontDocs, OneFontAtTwoSizesKeepsEveryWidth) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("pdftotext");
  init({"textfonts.ps"});
  ASSERT_TRUE(latex("sizes", "\\documentclass{article}\n\\begin{document}\n"
                             "{\\Large The}\\par{\\large Preamble}\n\\end{document}\n"));
  std::string pdf = write("sizes.ps", "sizes.pdf");
  CommandResult text = run_command("pdftotext " + shell_quote(pdf) + " -");
  EXPECT_NE(text.out.find("The\n\nPreamble\n"), std::string::npos) << text.out;
  std::vector<PdfFont> fonts = pdffonts(pdf);
  ASSERT_EQ(fonts.size(), 2u);  // CMR12 at both sizes, CMR10 for the page number
  if (!have("mutool")) return;
  for (const PdfFont &f : fonts) {
    if (f.name.find("CMR12") == std::string::npos) continue;
    std::string dict = run_command("mutool show " + shell_quote(pdf) + " " + std::to_string(f.object)).out;
    // The keys are skipped by their lengths, 11 for "/FirstChar " and 9 for "/Widths [". Reading
    // integers then stops by itself at the closing bracket.
    int first = atoi(dict.c_str() + dict.find("/FirstChar ") + 11);
    std::istringstream widths(dict.substr(dict.find("/Widths [") + 9));
    std::vector<int> w;
    for (int x; widths >> x;) w.push_back(x);
    // These are the letters of "The" and of "Preamble" together, so widths from both sizes are
    // asked of the one font.
    for (char c : std::string("ThePreambl")) {
      // Widths are indexed from FirstChar: if that is 80, "P" is entry 0 and "T", code 84, is
      // entry 4. A character below FirstChar turns into a huge size_t and fails this test as well.
      ASSERT_LT((size_t)(c - first), w.size()) << c;
      EXPECT_GT(w[c - first], 0) << c;
    }
  }
}

TEST_F(WriterFontDocs, LatinModernTextComesBack) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("pdftotext");
  // kpsewhich prints nothing for a file it cannot find.
  if (run_command("kpsewhich lmodern.sty").out.empty()) GTEST_SKIP() << "lmodern is not installed";
  init({"textfonts.ps"});
  ASSERT_TRUE(latex("lm", "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\usepackage{lmodern}\n"
                          "\\begin{document}\nCaf\\'e na\\\"ive office affluent fjord \\c{c}a "
                          "\\emph{ruffle} \\textbf{b\\^ete}.\n\\end{document}\n"));
  std::string pdf = write("lm.ps", "lm.pdf", "-set Generate_Cmaps 1");
  std::vector<PdfFont> fonts = pdffonts(pdf);
  // The body uses the regular, the emphasised and the bold face, one font each.
  ASSERT_EQ(fonts.size(), 3u);
  for (const PdfFont &f : fonts) {
    EXPECT_EQ(f.emb + f.sub + f.uni, "yesyesyes") << f.name;
    // A match at 6 means that exactly six characters of tag stand before the plus.
    EXPECT_EQ(f.name.find("+LMRoman10-"), 6u) << f.name;
  }
  // NFKC turns ligature characters such as the single ffi back into letters and joins a letter
  // with a combining accent, so the text can be compared as typed.
  CommandResult text = run_command(
      "pdftotext " + shell_quote(pdf) +
      " - | /usr/bin/python3 -c 'import sys,unicodedata; print(unicodedata.normalize(\"NFKC\", sys.stdin.read()))'");
  EXPECT_NE(text.out.find("Café naïve office affluent fjord ça ruffle bête."), std::string::npos) << text.out;
  // Without maps the text still reads (the glyph names), but no font has one.
  for (const PdfFont &f : pdffonts(write("lm.ps", "nomaps.pdf"))) EXPECT_EQ(f.uni, "no") << f.name;
}

// URW re-encoded with an accented letter, DejaVu from its TrueType
// file, and a font under a standard-14 name.
const char kMixed[] =
    "%!PS\n%%Pages: 1\n(URW) run\n"
    "/Latin { dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
    "  /Encoding StandardEncoding 256 array copy dup 233 /eacute put def currentdict end definefont } def\n"
    "/NR /NimbusRoman-Regular findfont Latin 12 scalefont setfont 72 700 moveto (Caf\\351 Hello) show\n"
    "/DejaVuSans findfont 12 scalefont setfont 72 680 moveto (DejaVu text) show\n"
    "/cmr10 findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
    "  /FontName /Times-Roman def /FontInfo 1 dict def currentdict end\n"
    "/Times-Roman exch definefont 12 scalefont setfont 72 660 moveto (Times) show\nshowpage\n";

TEST_F(WriterFontDocs, UrwDejaVuAndStandardNames) {
  REQUIRE_TOOL("pdffonts");
  const char *urw = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
  if (access(urw, R_OK) != 0) GTEST_SKIP() << urw << " is not installed";
  if (access("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", R_OK) != 0) GTEST_SKIP() << "DejaVu is not installed";
  if (run_command("/usr/bin/python3 -c 'import fontTools'").status != 0) GTEST_SKIP() << "fontTools is not installed";
  CommandResult pfa = run_command("/usr/bin/python3 " + kSource + "cffcheck.py pfa " + urw + " " + shell_quote(dir + "/urw.pfa"));
  ASSERT_EQ(pfa.status, 0) << pfa.out;
  init({"textfonts.ps", "dejavu.ps"});
  std::string mixed = kMixed;
  // The placeholder in "(URW) run" becomes the path of the converted font, which the document then
  // runs to define it.
  mixed.replace(mixed.find("URW"), 3, dir + "/urw.pfa");
  write_file(dir + "/mixed.ps", mixed);
  const struct {
    const char *options;
    const char *times;  // emb of Times-Roman
  } kRows[] = {{"", "no"}, {"-set PDF_EmbedStdFonts 1", "yes"}, {"-set Always_RecomputeCS 1", "no"}};
  for (const auto &row : kRows) {
    // Each row overwrites the same PDF, so its checks have to finish before the next row is
    // written.
    std::string pdf = write("mixed.ps", "mixed.pdf", row.options);
    std::vector<PdfFont> fonts = pdffonts(pdf);
    ASSERT_EQ(fonts.size(), 3u) << row.options;
    for (const PdfFont &f : fonts) {
      if (f.name.find("Nimbus") != std::string::npos) {
        EXPECT_EQ(f.name.substr(6), "+Nimbus-Roman-Regular") << row.options;
        EXPECT_EQ(f.emb + f.sub, "yesyes") << row.options;
        if (have("mutool") && have("t1disasm")) {
          std::string error;
          std::set<std::string> glyphs = program_glyphs(pdf, f.object, &error);
          EXPECT_EQ(error, "");
          // Code 233, octal 351 in the string, was encoded as eacute, so the subset must hold that
          // glyph beside the letters of "Caf" and "Hello" and the space.
          EXPECT_EQ(joined(glyphs), ".notdef C H a e eacute f l o space ") << row.options;
        }
      } else if (f.name == "DejaVuSans") {
        EXPECT_EQ(f.type, "TrueType");
        // The TrueType font is embedded whole, so its name carries no tag and can be matched
        // exactly above.
        EXPECT_EQ(f.emb + f.sub, "yesno");
      } else {
        // Comparing the last 11 characters accepts the name with or without a subset tag in front.
        EXPECT_EQ(f.name.substr(f.name.size() - 11), "Times-Roman") << row.options;
        EXPECT_EQ(f.emb, row.times) << row.options;
      }
    }
    if (have("pdftotext")) {
      CommandResult text = run_command("pdftotext " + shell_quote(pdf) + " -");
      // The lines come back in the order of their heights on the page: 700, 680, 660.
      EXPECT_NE(text.out.find("Café Hello\nDejaVu text\nTimes"), std::string::npos) << text.out;
    }
  }
}

}  // namespace
