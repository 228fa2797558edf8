// DVI documents that Debian's latex makes, exported through the writer as
// the page jobs export them: their Type 1 fonts embedded as text (the TeX
// tree's font maps and encodings), against dvipdfmx's text; SVG and
// PostScript output of the same pages; a font without any program.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "run_command.h"
#include "content_env.h"

namespace {

using wenv::count;
using wenv::have;

const std::string kSource = std::string(TILVEX_SOURCE_DIR) + "/tests/core/devices/writer/";

class DviExport : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    if (!have("latex")) GTEST_SKIP() << "latex is not installed";
    dir = wenv::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // Runs latex over the text (or the tree's file of that name); the DVI file.
  std::string latex(const std::string &name, const std::string &body) {
    std::string tex = dir + "/" + name + ".tex";
    if (body.empty()) run_command("cp \"$(kpsewhich " + name + ".tex)\" " + shell_quote(tex));
    else write_file(tex, body);
    CommandResult r =
        run_command("cd " + shell_quote(dir) + " && latex -interaction=batchmode " + name + ".tex >/dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    return dir + "/" + name + ".dvi";
  }
  // Exports the DVI file; the host's messages.
  std::string system;  // the system's settings the host runs with ("PAPERSIZE=letter")
  std::string host(const std::string &dvi, const std::string &out, const std::string &options = "") {
    CommandResult r = run_command(system + " EXPORT_HOST_VERBOSE=1 " + std::string(DVI_EXPORT_HOST_PATH) + " " + options +
                                  " -out " + shell_quote(dir + "/" + out) + " " + shell_quote(dvi));
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
    return r.out;
  }
  std::string pdftotext(const std::string &pdf) {
    return run_command("pdftotext " + shell_quote(dir + "/" + pdf) +
                       " - | /usr/bin/python3 -c 'import sys,unicodedata; "
                       "print(unicodedata.normalize(\"NFKC\", sys.stdin.read()))'")
        .out;
  }
  // pdffonts' lines for the fonts, without its two header lines.
  std::vector<std::string> fonts(const std::string &pdf) {
    std::vector<std::string> lines;
    std::string out = run_command("pdffonts " + shell_quote(dir + "/" + pdf)).out;
    size_t at = 0;
    for (int n = 0; at < out.size(); n++) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      if (n >= 2 && end > at) lines.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
};

// Compression, embedded fonts in the CFF form and ToUnicode maps, as
// dvipdfmx writes them.
const char kFlags[] = "-flags 0x4309";

// Pixels of two page pictures that differ by more than 30%.
double differing(const std::string &a, const std::string &b) {
  CommandResult r = run_command("compare -metric AE -fuzz 30% " + shell_quote(a) + " " + shell_quote(b) + " null: 2>&1");
  return atof(r.out.c_str());
}

TEST_F(DviExport, LaTeXTextAndFontsComeBack) {
  if (!have("pdftotext") || !have("pdffonts")) GTEST_SKIP() << "poppler-utils is not installed";
  std::string dvi = latex("sample2e", "");
  // Both on one paper: pdftotext's order of lines follows their places.
  system = "PAPERSIZE=letter";
  host(dvi, "sample2e.pdf", kFlags);
  if (have("qpdf")) {
    CommandResult check = run_command("qpdf --check " + shell_quote(dir + "/sample2e.pdf"));
    EXPECT_EQ(check.status, 0) << check.out;
  }
  // Every font is a subset of its Type 1 program, as text, with its map
  // (but tcrm1000, a bitmap font where an earlier run made its PK font).
  std::vector<std::string> list = fonts("sample2e.pdf");
  EXPECT_GE(list.size(), 10u);
  for (const std::string &line : list) {
    if (line.find(" Type 3 ") != std::string::npos) continue;
    EXPECT_NE(line.find("Type 1C"), std::string::npos) << line;
    EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;
    EXPECT_EQ(line[6], '+') << line;
  }
  std::string text = pdftotext("sample2e.pdf");
  EXPECT_NE(text.find("This is an example input file. Comparing it with the output it generates can"),
            std::string::npos)
      << text;
  // The maths fonts' glyphs read as their characters.
  EXPECT_NE(text.find("\u2211"), std::string::npos) << text;
  if (have("dvipdfmx")) {
    ASSERT_EQ(run_command("cd " + shell_quote(dir) + " && dvipdfmx -q -p letter -o peer.pdf sample2e.dvi").status,
              0);
    CommandResult agree = run_command("/usr/bin/python3 " + kSource + "textagree.py " +
                                      shell_quote(dir + "/sample2e.pdf") + " " + shell_quote(dir + "/peer.pdf"));
    ASSERT_EQ(agree.out.rfind("agreement=", 0), 0u) << agree.out;
    EXPECT_GE(atof(agree.out.c_str() + 10), 0.99) << agree.out;
  }
  // SVG pages carry their glyphs' outlines and their text; PostScript
  // pages read to the end.
  host(dvi, "sample2e.svg", "-device SVG -flags 0x100");
  std::string svg = read_file(dir + "/sample2e.svg");
  EXPECT_GE(count(svg, "<path id=\"g"), 50) << svg.substr(0, 2000);
  EXPECT_GE(count(svg, "<use xlink:href=\"#g"), 500) << svg.substr(0, 2000);
  std::string letters;  // the text of the spans, without tags and blanks
  for (size_t i = 0, tag = 0; i < svg.size(); i++) {
    if (svg[i] == '<') tag = 1;
    else if (svg[i] == '>') tag = 0;
    else if (!tag && svg[i] > ' ') letters += svg[i];
  }
  EXPECT_NE(letters.find("OrdinaryText"), std::string::npos) << letters.substr(0, 2000);
  if (have("xmllint")) {
    CommandResult lint = run_command("xmllint --noout --nonet " + shell_quote(dir + "/sample2e.svg"));
    EXPECT_EQ(lint.status, 0) << lint.out;
  }
  host(dvi, "sample2e.ps", "-device PS -flags 0x100");
  if (have("gs")) {
    CommandResult gs = run_command("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox " + shell_quote(dir + "/sample2e.ps"));
    EXPECT_EQ(gs.status, 0) << gs.out;
    EXPECT_EQ(count(gs.out, "%%BoundingBox:"), 3) << gs.out;
  }
}

TEST_F(DviExport, LatinModernThroughItsMapsAndEncodings) {
  if (!have("pdftotext") || !have("pdffonts")) GTEST_SKIP() << "poppler-utils is not installed";
  if (run_command("kpsewhich lmodern.sty").out.empty()) GTEST_SKIP() << "lmodern is not installed";
  std::string dvi = latex("lm",
                          "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\usepackage{lmodern}\n"
                          "\\begin{document}\nCaf\\'e na\\\"ive office affluent fjord \\c{c}a -- \\emph{ruffle} "
                          "\\textbf{b\\^ete} \\textsf{sans} \\textsc{Caps}.\n\\end{document}\n");
  host(dvi, "lm.pdf", kFlags);
  std::string text = pdftotext("lm.pdf");
  EXPECT_NE(text.find("Café naïve office affluent fjord ça \u2013 ruffle bête sans Caps."), std::string::npos)
      << text;
  std::string names;
  for (const std::string &line : fonts("lm.pdf")) names += line.substr(7, line.find(' ') - 7) + " ";
  for (const char *name : {"LMRoman10-Regular ", "LMRoman10-Italic ", "LMRoman10-Bold ", "LMSans10-Regular ",
                           "LMRomanCaps10-Regular "})
    EXPECT_NE(names.find(name), std::string::npos) << names;
}

// A document of more TeX fonts and Type 1 programs than the start-up
// code's tables first hold: every Latin Modern T1 font at two sizes. Each
// font keeps its own face (the same programs as dvipdfmx embeds) and its
// text.
TEST_F(DviExport, AHundredFontsEachInItsOwnFace) {
  if (!have("pdftotext") || !have("pdffonts") || !have("dvipdfmx")) GTEST_SKIP() << "poppler-utils or dvipdfmx is missing";
  std::string tfm = run_command("kpsewhich ec-lmr10.tfm").out;
  if (tfm.empty()) GTEST_SKIP() << "lmodern is not installed";
  std::string names = run_command("cd \"$(dirname " + tfm.substr(0, tfm.find('\n')) +
                                  ")\" && ls ec-lm*.tfm | sed 's/[.]tfm$//'")
                          .out;
  std::string body = "\\documentclass{article}\n\\begin{document}\n";
  int fonts_in_dvi = 0;
  for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string name = names.substr(at, end - at);
    for (const char *size : {"9pt", "11pt"}) {
      body += "\\font\\x=" + name + " at " + size + "\\x " + name + " Word\\par\n";
      fonts_in_dvi++;
    }
  }
  ASSERT_GE(fonts_in_dvi, 100);
  std::string dvi = latex("many", body + "\\end{document}\n");
  std::string log = host(dvi, "many.pdf", kFlags);
  EXPECT_EQ(log.find("dictfull"), std::string::npos) << log.substr(0, 2000);
  ASSERT_EQ(run_command("cd " + shell_quote(dir) + " && dvipdfmx -q -o peer.pdf many.dvi").status, 0);
  auto programs = [&](const std::string &pdf) {
    std::set<std::string> set;
    for (const std::string &line : fonts(pdf)) set.insert(line.substr(7, line.find(' ') - 7));
    return set;
  };
  std::set<std::string> ours = programs("many.pdf"), peer = programs("peer.pdf");
  EXPECT_GT(peer.size(), 40u);
  EXPECT_EQ(ours, peer);
  CommandResult agree = run_command("/usr/bin/python3 " + kSource + "textagree.py " +
                                    shell_quote(dir + "/many.pdf") + " " + shell_quote(dir + "/peer.pdf"));
  ASSERT_EQ(agree.out.rfind("agreement=", 0), 0u) << agree.out;
  EXPECT_GE(atof(agree.out.c_str() + 10), 0.99) << agree.out;
}

// The paper comes from the document: geometry's papersize special makes
// every page A4 (its last line, near the bottom, is on the page), a page
// with a special of its own takes that size, and a document without one
// takes the system's paper as dvipdfmx does (libpaper's PAPERSIZE, else
// the file PAPERCONF names), else keeps the default paper.
TEST_F(DviExport, ThePaperOfTheDocument) {
  if (!have("pdfinfo") || !have("pdftotext")) GTEST_SKIP() << "poppler-utils is not installed";
  if (run_command("kpsewhich geometry.sty").out.empty()) GTEST_SKIP() << "geometry is not installed";
  std::string dvi = latex("a4", "\\documentclass{article}\n\\usepackage[a4paper,margin=1cm]{geometry}\n"
                                "\\pagestyle{empty}\n\\begin{document}\nFirst line.\\vfill\nBottom line of A4.\n"
                                "\\newpage\\special{papersize=420mm,297mm}Wide page.\\newpage Third page.\n"
                                "\\end{document}\n");
  host(dvi, "a4.pdf");
  std::string info = run_command("pdfinfo -f 1 -l 3 " + shell_quote(dir + "/a4.pdf")).out;
  EXPECT_NE(info.find("Page    1 size:  595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  1190.55 x 841.89 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    3 size:  595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(pdftotext("a4.pdf").find("Bottom line of A4."), std::string::npos);
  std::string plain = latex("plain", "\\documentclass{article}\n\\begin{document}\nText.\n\\end{document}\n");
  // clang-format off
  const struct {
    const char *system, *size;
  } papers[] = {{"PAPERSIZE=a5", "419.528 x 595.276 pts"},
                {"PAPERSIZE= PAPERCONF=papersize", "595.276 x 841.89 pts (A4)"},
                {"PAPERSIZE= PAPERCONF=/nonexistent", "612 x 792 pts (letter)"}};
  // clang-format on
  std::ofstream(dir + "/papersize") << "# the paper\n a4\n";
  for (const auto &p : papers) {
    CommandResult r = run_command("cd " + shell_quote(dir) + " && " + p.system + " " + DVI_EXPORT_HOST_PATH +
                                  " -out plain.pdf " + shell_quote(plain));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(run_command("pdfinfo " + shell_quote(dir + "/plain.pdf")).out.find(p.size), std::string::npos)
        << p.system;
  }
}

// A hyperref document with maths and a figure whose small image is
// written inline: links to addresses keep them as they are in SVG, the
// maths fonts' sums and integrals read as themselves, and the PostScript
// output reads to its last page in Ghostscript.
TEST_F(DviExport, LinksMathsAndInlineImages) {
  if (!have("pdftotext")) GTEST_SKIP() << "poppler-utils is not installed";
  std::string row;
  for (int i = 0; i < 4; i++) row += "F0F0F0F00F0F0F0F";
  std::string rows;
  for (int i = 0; i < 8; i++) rows += row;
  write_file(dir + "/mask.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 64 64\n"
                                "64 64 scale 32 32 1 [32 0 0 -32 0 32] {<" +
                                    rows + ">} image\nshowpage\n");
  std::string dvi = latex("lf", "\\documentclass{article}\n\\usepackage{graphicx}\n"
                                "\\usepackage[hypertex]{hyperref}\n\\begin{document}\n"
                                "See \\href{https://host/user/repo}{the repository} and "
                                "\\url{https://host/p?b=c&d=e}.\n"
                                "\\[ \\sum_{i=1}^n i = \\int_0^n x\\,dx \\]\n"
                                "\\includegraphics{mask.eps}\n\\newpage\n"
                                "Second page. \\includegraphics{mask.eps}\n\\end{document}\n");
  host(dvi, "lf.pdf", "-flags 0x4109");
  std::string text = pdftotext("lf.pdf");
  EXPECT_NE(text.find("\u2211"), std::string::npos) << text;
  EXPECT_NE(text.find("\u222B"), std::string::npos) << text;
  host(dvi, "lf.svg", "-device SVG -flags 0x100");
  std::string svg = read_file(dir + "/lf.svg");
  EXPECT_NE(svg.find("<a xlink:href=\"https://host/user/repo\">"), std::string::npos) << svg.substr(0, 3000);
  EXPECT_NE(svg.find("<a xlink:href=\"https://host/p?b=c&amp;d=e\">"), std::string::npos);
  host(dvi, "lf.ps", "-device PS -flags 0x100");
  EXPECT_EQ(count(read_file(dir + "/lf.ps"), "ID\r\n"), 2);
  if (have("gs")) {
    CommandResult gs = run_command("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox " + shell_quote(dir + "/lf.ps"));
    EXPECT_EQ(gs.status, 0) << gs.out;
    EXPECT_EQ(count(gs.out, "%%HiResBoundingBox:"), 2) << gs.out;
  }
}

// A page's code that defines the start-up code's names in userdict is
// never run in their place when the page's fonts are chosen.
TEST_F(DviExport, APageCannotReplaceTheFontChoice) {
  if (!have("pdffonts")) GTEST_SKIP() << "poppler-utils is not installed";
  std::string taken = "(TAKEN) print pop /cmr10 systemdict /findDVIfont get exec";
  std::string dvi = latex("hostile", "\\documentclass{article}\\begin{document}\\special{ps: "
                                     "/findDVIfont { " +
                                         taken + " } def /findDVItextfont { " + taken +
                                         " } def /.dvifontfor { " + taken + " } def}"
                                                                            "Hello \\textbf{world}\\end{document}\n");
  EXPECT_EQ(host(dvi, "hostile.pdf").find("TAKEN"), std::string::npos);
  std::vector<std::string> list = fonts("hostile.pdf");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[0].find("CMBX10"), std::string::npos) << list[0];
}

// A TeX font with no Type 1 program and no PK bitmaps is said once and
// draws nothing; the rest of the page is whole.
TEST_F(DviExport, AFontWithoutAProgramDrawsNothing) {
  if (!have("pdftotext")) GTEST_SKIP() << "poppler-utils is not installed";
  if (!run_command("kpsewhich ecrm1000.pfb sfrm1000.pfb").out.empty() ||
      !run_command("grep -l '^ecrm1000 ' \"$(kpsewhich pdftex.map)\"").out.empty())
    GTEST_SKIP() << "the tree has a program for ecrm1000";
  std::string dvi = latex("t1", "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\begin{document}\n"
                                "Lost words. {\\fontencoding{OT1}\\selectfont Kept words.}\n\\end{document}\n");
  std::string log = host(dvi, "t1.pdf");
  EXPECT_EQ(count(log, "no font program for the TeX font, not drawn: /ecrm1000"), 1) << log;
  std::string text = pdftotext("t1.pdf");
  EXPECT_NE(text.find("Kept words."), std::string::npos) << text;
  EXPECT_EQ(text.find("Lost"), std::string::npos) << text;
}

// A font program that is there but gives no font (Charter's, cut short
// here) does not lose its text: the page shows it in the standard face
// nearest the font's name, embedded as text, and the messages name the
// program, the TeX font and why. A home of the test's own puts the cut
// copy first in the search, under a block of its own.
TEST_F(DviExport, AFontProgramThatFailsShowsItsTextInAStandIn) {
  if (!have("pdftotext") || !have("pdffonts")) GTEST_SKIP() << "poppler-utils is not installed";
  std::string charter = run_command("kpsewhich bchr8a.pfb").out;
  while (!charter.empty() && charter.back() == '\n') charter.pop_back();
  if (charter.empty()) GTEST_SKIP() << "texlive-fonts-recommended (bchr8a.pfb) is missing";
  std::string home = dir + "/home", cut = dir + "/cut";
  ASSERT_EQ(run_command("mkdir -p " + shell_quote(home + "/Library/Kwrohz IzE") + " " + shell_quote(cut)).status, 0);
  write_file(cut + "/bchr8a.pfb", read_file(charter).substr(0, 4000));
  write_file(home + "/Library/Kwrohz IzE/TEXMF.INI",
             "[KRV]\ntype1=" + cut + ";$TEXMF/fonts/type1//;/usr/share/fonts//+.pfb.pfa\n");
  const std::string forget_block = "rm -f /dev/shm/*\"$TILVEX_FDL_SUFFIX\"-standin";
  run_command(forget_block);
  system = "HOME=" + shell_quote(home) + " TILVEX_FDL_SUFFIX=\"$TILVEX_FDL_SUFFIX-standin\"";
  std::string dvi = latex("charter", "\\documentclass{article}\\usepackage{charter}\n"
                                     "\\begin{document}Some text here.\\end{document}\n");
  std::string log = host(dvi, "charter.pdf", kFlags);
  run_command(forget_block);
  // The host's lines are wrapped, each part after ": ".
  for (size_t at; (at = log.find("\n: ")) != std::string::npos;) log.replace(at, 3, " ");
  EXPECT_EQ(count(log, "WARNING: the font program bchr8a.pfb of the TeX font bchr8r cannot be used (it ends "
                       "without defining a font); its text is shown in NimbusRoman-Regular"),
            1)
      << log;
  EXPECT_NE(pdftotext("charter.pdf").find("Some text here."), std::string::npos) << pdftotext("charter.pdf");
  std::vector<std::string> list = fonts("charter.pdf");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_NE(list[0].find("Nimbus"), std::string::npos) << list[0];
  EXPECT_NE(list[0].find("Type 1C"), std::string::npos) << list[0];
  EXPECT_NE(list[0].find(" yes yes yes "), std::string::npos) << list[0];
}

// The ink of a PDF's first page drawn in grey at 600 pixels an inch (the
// PK fonts' own resolution, so that both sides draw the same pixels).
double ink600(const std::string &pdf) {
  CommandResult r = run_command("pdftoppm -r 600 -gray -f 1 -l 1 " + shell_quote(pdf) +
                                " | /usr/bin/python3 -c 'import sys; d = sys.stdin.buffer.read(); "
                                "p = d.split(b\"\\n\", 3)[3]; print(len(p) * 255 - sum(p))'");
  return atof(r.out.c_str());
}

// Exports of T1 documents whose text fonts exist only as METAFONT sources:
// their PK fonts come from the user's font cache, where another program
// made them (dvipdfmx, through mktexpk, as dvips and xdvi make them). A
// home of the test's own holds that cache, and a block of its own, new at
// every run, searches it (a block remembers the last run's fonts).
class PKExport : public DviExport {
 protected:
  std::string env;
  const std::string forget_block = "rm -f /dev/shm/*\"$TILVEX_FDL_SUFFIX\"-pk";
  void SetUp() override {
    DviExport::SetUp();
    if (IsSkipped()) return;
    for (const char *tool : {"mktexpk", "dvipdfmx", "pdftoppm", "pdffonts", "pdftotext", "qpdf"})
      if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    if (!run_command("kpsewhich ecrm1000.pfb sfrm1000.pfb tcrm1000.pfb").out.empty() ||
        !run_command("grep -l '^[et]crm1000 ' \"$(kpsewhich pdftex.map)\"").out.empty())
      GTEST_SKIP() << "the tree has a program for ecrm1000 or tcrm1000";
    std::string home = dir + "/home";
    ASSERT_EQ(run_command("mkdir -m 700 " + shell_quote(home)).status, 0);
    env = "HOME=" + shell_quote(home) + " TILVEX_FDL_SUFFIX=\"$TILVEX_FDL_SUFFIX-pk\" ";
    run_command(forget_block);
  }
  void TearDown() override {
    if (!env.empty()) run_command(forget_block);
  }
  std::string ours(const std::string &dvi, const std::string &pdf) {
    CommandResult r = run_command(env + "EXPORT_HOST_VERBOSE=1 " + DVI_EXPORT_HOST_PATH + " -flags 0x6309 -out " +
                                  shell_quote(dir + "/" + pdf) + " " + shell_quote(dvi));
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
    return r.out;
  }
  // dvipdfmx's PDF of <name>.dvi, peer-<name>.pdf, made with the PK fonts.
  void peer(const std::string &name) {
    CommandResult r = run_command("cd " + shell_quote(dir) + " && " + env + "dvipdfmx -q -p letter -o peer-" + name +
                                  ".pdf " + name + ".dvi");
    ASSERT_EQ(r.status, 0) << r.out;
  }
  void check(const std::string &pdf) {
    CommandResult r = run_command("qpdf --check " + shell_quote(dir + "/" + pdf));
    EXPECT_EQ(r.status, 0) << r.out;
  }
};

const char kT1Hello[] = "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\begin{document}\n"
                        "Hello world, \\$5 \\copyright\\ \\textbullet.\n\\end{document}\n";

// The PK fonts are found also when an export before found none: the T1
// and TS1 text fonts of a T1 document and of sample2e's first page,
// against dvipdfmx's PDF of the same DVI.
TEST_F(PKExport, FontsOtherProgramsMadeAreDrawn) {
  std::string dvis[] = {latex("t1", kT1Hello), latex("sample2e", "")};
  EXPECT_EQ(count(ours(dvis[0], "before.pdf"), "no font program for the TeX font"), 2);
  for (const std::string &dvi : dvis) {
    std::string name = dvi.substr(dir.size() + 1, dvi.size() - dir.size() - 5);
    SCOPED_TRACE(name);
    peer(name);
    std::string log = ours(dvi, name + ".pdf");
    EXPECT_EQ(count(log, "no font program"), 0) << log.substr(0, 2000);
    check(name + ".pdf");
    // The glyphs are the PK fonts' bitmaps, in as many Type 3 fonts as
    // dvipdfmx writes.
    auto type3 = [&](const std::string &pdf) {
      int n = 0;
      for (const std::string &line : fonts(pdf)) n += line.find(" Type 3 ") != std::string::npos;
      return n;
    };
    EXPECT_EQ(type3(name + ".pdf"), type3("peer-" + name + ".pdf"));
    EXPECT_GT(type3(name + ".pdf"), 0);
    // The same pixels: within 5% of the ink (both draw one bitmap a glyph,
    // placed to the pixel each its own way).
    double a = ink600(dir + "/" + name + ".pdf"), b = ink600(dir + "/peer-" + name + ".pdf");
    ASSERT_GT(b, 0);
    EXPECT_NEAR(a / b, 1.0, 0.05);
  }
}

// The PK fonts are Type 3 fonts of image-mask glyphs, one a font and size
// that every page shares, as dvipdfmx writes them, and their text reads
// back through the encodings their TFM files name (T1 and TS1), the TS1
// symbols LaTeX takes from tcrm1000 among it; the file at most half again
// the size of dvipdfmx's.
TEST_F(PKExport, Type3FontsKeepTheText) {
  std::string body = "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\begin{document}\n";
  for (int i = 0; i < 90; i++)
    body += "Caf\\'e na\\\"ive " + std::to_string(i) +
            ": the quick brown fox jumps over the lazy dog, \\S\\,3 \\P\\,4 \\textcopyright\\ \\pounds 5.\n\n";
  body += "\\end{document}\n";
  std::string dvi = latex("words", body);
  peer("words");
  ours(dvi, "words.pdf");
  check("words.pdf");
  std::vector<std::string> list = fonts("words.pdf");
  EXPECT_EQ(list.size(), fonts("peer-words.pdf").size());
  for (const std::string &line : list) {
    EXPECT_NE(line.find("Type 3"), std::string::npos) << line;
    EXPECT_NE(line.find(" yes no  yes "), std::string::npos) << line;
  }
  std::string text = pdftotext("words.pdf");
  EXPECT_GE(count(text, "\f"), 2) << "the text fills two pages";
  for (const char *words : {"Café naïve 0: the quick brown fox jumps over the lazy dog, §", "Café naïve 89: the"})
    EXPECT_NE(text.find(words), std::string::npos) << words << "\n"
                                                   << text.substr(0, 2000);
  // pdftotext may set the TS1 symbols apart from their line (it guesses a
  // Type 3 font's size from its widths), as it does dvipdfmx's.
  for (const char *symbol : {"§", "¶", "©", "£5."}) EXPECT_EQ(count(text, symbol), 90) << symbol;
  double size = (double)read_file(dir + "/words.pdf").size();
  double peer_size = (double)read_file(dir + "/peer-words.pdf").size();
  EXPECT_LT(size, 1.5 * peer_size) << size << " bytes, dvipdfmx " << peer_size;
}

// Lines of the font maps as pdftex and dvips write them: the font's name,
// its program, its encoding file, slant and extend; pdftex's flags and
// the rest of the PostScript are left alone.
TEST(DviFontMaps, LinesAsTheMapsWriteThem) {
  wenv::start();
  // clang-format off
  const struct {
    const char *line, *fields;  // psname fontfile encfile slant extend
  } kRows[] = {
      {"cmr10 CMR10 <cmr10.pfb", "CMR10 cmr10.pfb - 0 1"},
      {"ec-lmr10 LMRoman10-Regular \" enclmec ReEncodeFont \" <lm-ec.enc <lmr10.pfb",
       "LMRoman10-Regular lmr10.pfb lm-ec.enc 0 1"},
      {"pbkdo8r URWBookmanL-DemiBold \" .167 SlantFont TeXBase1Encoding ReEncodeFont \" <8r.enc <ubkd8a.pfb",
       "URWBookmanL-DemiBold ubkd8a.pfb 8r.enc 0.167 1"},
      {"pcrr8rn NimbusMonL-Regu \" .85 ExtendFont TeXBase1Encoding ReEncodeFont \" <8r.enc <ucrr8a.pfb",
       "NimbusMonL-Regu ucrr8a.pfb 8r.enc 0 0.85"},
      {"tvx Foo 4 <<foo.pfb <[bar.enc", "Foo foo.pfb bar.enc 0 1"},
      {"tvx \"-.1 SlantFont 1.2 ExtendFont\" < foo.pfa", "- foo.pfa - -0.1 1.2"},
      {"tvx\tBar\t<bar.pfb\t", "Bar bar.pfb - 0 1"},
      {"tvx", "- - - 0 1"},  // "-": none
  };
  // clang-format on
  for (const auto &row : kRows) {
    std::string line = row.line;
    std::string text;  // the line as a PostScript string
    for (char c : line) text += c == '\t' ? std::string("\\t") : (c == '(' || c == ')' ? "\\" + std::string(1, c) : std::string(1, c));
    ASSERT_EQ(wenv::run("true setglobal (" + text + ") .dvimapentry begin "
                                                    "[ psname fontfile encfile slant extend ] "
                                                    "{ dup null eq { pop (-) } if 20 string cvs print ( ) print } forall end "
                                                    "false setglobal"),
              0)
        << row.line;
    EXPECT_EQ(psenv::printed(), std::string(row.fields) + " ") << row.line;
  }
  // The map's matrix comes before the program's; the encoding file is read
  // as data: its names between the brackets, never its code.
  std::string enc = wenv::scratch("FontMaps") + "/test.enc";
  write_file(enc, "% an encoding\n/TestEncoding [ /alpha /beta (said) print /gamma ] def (said) print\n");
  ASSERT_EQ(wenv::run("true setglobal (" + enc + ") (r) file .encread dup length 20 string cvs print ( ) print "
                                                 "0 4 getinterval { 20 string cvs print ( ) print } forall false setglobal"),
            0);
  EXPECT_EQ(psenv::printed(), "256 alpha beta gamma .notdef ");
  ASSERT_EQ(wenv::run("true setglobal /tvxs (tvxs CMR10 \" .2 SlantFont 1.5 ExtendFont \" <cmr10.pfb) "
                      ".dvimapentry .dvimapfont /FontMatrix get { 1000 mul 20 string cvs print ( ) print } forall "
                      "false setglobal"),
            0);
  EXPECT_EQ(psenv::printed(), "1.5 0 0.2 1 0 0 ");
}

// Each warning of a font without a program is a line of its own in the
// log, never run together with the next.
TEST(DviFontMaps, WarningsEndTheirLines) {
  wenv::start();
  ASSERT_EQ(wenv::run("true setglobal /tvxnoneA .dvinofont pop /tvxnoneB .dvinofont pop false setglobal "
                      "(after) print flush"),
            0);
  EXPECT_EQ(psenv::printed(), "WARNING: no font program for the TeX font, not drawn: /tvxnoneA\n"
                              "WARNING: no font program for the TeX font, not drawn: /tvxnoneB\n"
                              "after");
}

// PK bitmaps, the glyphs of TeX fonts without a Type 1 program: in PDF
// the image masks of Type 3 fonts, one a font and size, each glyph written
// once; a font of the same name with other glyphs under its codes (here
// the bold one) gets fonts of its own. PostScript output writes them as
// inline images and reads to its end in Ghostscript.
TEST(DviExportPK, GlyphsAreImageMasks) {
  wenv::start();
  std::string pk = run_command("find /usr/share/texlive/texmf-dist/fonts/pk -name 'cmr10.*pk' | head -1").out;
  pk = pk.substr(0, pk.find('\n'));
  std::string bold = pk.substr(0, pk.rfind('/') + 1) + "cmbx10.pk";
  if (pk.empty() || read_file(bold).empty()) GTEST_SKIP() << "no PK files of cmr10 and cmbx10 in the tree";
  std::string dir = wenv::scratch("PKGlyphs");
  write_file(dir + "/source.ps", "%!PS\n%%Pages: 2\n/F /tvxpk (" + pk + ") .pkread def\n/B /tvxpk (" + bold +
                                     ") .pkread def\n"
                                     "F 24 scalefont setfont 72 700 moveto (Hello) show\n"
                                     "B 24 scalefont setfont 72 650 moveto (Hello) show showpage\n"
                                     "F 36 scalefont setfont 72 600 moveto (World) show\n"
                                     "F 24 scalefont setfont 300 600 moveto (Hello) show showpage\n");
  for (const char *device : {"PDF", "PS", "SVG"}) {
    std::string out = dir + (device[1] == 'D' ? "/pk.pdf" : (device[1] == 'S' ? "/pk.ps" : "/pk.svg"));
    CommandResult r = wenv::export_host(std::string("-device ") + device + " -set PDF_Compression 0 -out " +
                                        shell_quote(out) + " " + shell_quote(dir + "/source.ps"));
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
  }
  // The files without the carriage returns the writer puts before line feeds.
  auto plain = [&](const std::string &name) {
    std::string text;
    for (char c : read_file(dir + "/" + name))
      if (c != '\r') text += c;
    return text;
  };
  std::string pdf = plain("pk.pdf");
  // Hello twice in each of two fonts at 24 points, World at 36.
  EXPECT_EQ(count(pdf, "/Subtype /Type3"), 3) << pdf.substr(0, 3000);
  EXPECT_EQ(count(pdf, " cm\nBI /W "), 4 + 4 + 5) << pdf.substr(0, 3000);
  EXPECT_EQ(count(pdf, "/IM true\nID"), 0);
  EXPECT_EQ(count(plain("pk.ps"), "\n/IM true\nID\n"), 20);
  // SVG pages keep their pictures of the glyphs.
  EXPECT_EQ(count(plain("pk.svg"), "<image xlink:href=\"pk_x"), 10);
  if (have("qpdf")) {
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(dir + "/pk.pdf")).status, 0);
  }
  if (!have("gs")) return;
  CommandResult gs = run_command("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox " + shell_quote(dir + "/pk.ps"));
  EXPECT_EQ(gs.status, 0) << gs.out;
  EXPECT_EQ(count(gs.out, "%%HiResBoundingBox:"), 2) << gs.out;
  // The second page's word stands where it was shown: 36 points high at most.
  size_t second = gs.out.find("%%BoundingBox:", gs.out.find("%%BoundingBox:") + 1);
  ASSERT_NE(second, std::string::npos) << gs.out;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  sscanf(gs.out.c_str() + second, "%%%%BoundingBox: %d %d %d %d", &x0, &y0, &x1, &y1);
  EXPECT_NEAR(x0, 72, 4) << gs.out;
  EXPECT_NEAR(y0, 600, 2) << gs.out;
  EXPECT_GT(x1 - x0, 80) << gs.out;
  EXPECT_LT(y1 - y0, 36) << gs.out;
}

// A session that exports the PDF (Type 2 programs, as the programs ask)
// and then the SVG pages (with the options left as they are) draws them
// as an SVG export alone does.
TEST_F(DviExport, SVGAfterPDFDrawsAsSVGAlone) {
  for (const char *tool : {"rsvg-convert", "compare", "convert"})
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  std::string dvi = latex("sample2e", "");
  // Compressed: the pages are written as .svgz.
  host(dvi, "alone.svg", "-range 0 0 -navbar 0 -device SVG");
  host(dvi, "after.svg",
       "-range 0 0 -navbar 0 -flags 0x6309 -out " + shell_quote(dir + "/first.pdf") + " -device SVG -flags 0");
  std::string at = "cd " + shell_quote(dir) + " && ";
  ASSERT_EQ(run_command(at + "rsvg-convert -b white alone.svgz -o alone.png && rsvg-convert -b white after.svgz -o "
                             "after.png && convert -size 612x792 xc:white blank.png")
                .status,
            0);
  double ink = differing(dir + "/alone.png", dir + "/blank.png");
  ASSERT_GT(ink, 500) << "the page shows its text";
  double off = differing(dir + "/after.png", dir + "/alone.png");
  EXPECT_LT(off, 0.01 * ink) << off << " of " << ink << " pixels differ";
}

// The outline as qpdf reads it: a line an item, two blanks a level, the
// title and the page it goes to (from 1; 0 when it goes nowhere), a named
// destination's page too.
std::string outline_of(const std::string &pdf) {
  return run_command("qpdf --json=2 " + shell_quote(pdf) +
                     " | /usr/bin/python3 -c 'import json,sys\n"
                     "doc = json.load(sys.stdin)\n"
                     "pages = {p[\"object\"]: n + 1 for n, p in enumerate(doc[\"pages\"])}\n"
                     "def page(i):\n"
                     "  d = i.get(\"dest\")\n"
                     "  d = d.get(\"/D\") if isinstance(d, dict) else d\n"
                     "  return i.get(\"destpageposfrom1\") or (pages.get(d[0], 0) if isinstance(d, list) and d else 0)\n"
                     "def walk(items, depth):\n"
                     "  for i in items:\n"
                     "    print(\"  \" * depth + i[\"title\"], page(i))\n"
                     "    walk(i[\"kids\"], depth + 1)\n"
                     "walk(doc[\"outlines\"], 0)'")
      .out;
}

// Without hyperref the outline is the table of contents latex wrote: every
// entry, nested, going to the page of its number; the same in the SVG
// pages' index. With hyperref its bookmarks go to its anchors, on the same
// pages.
TEST_F(DviExport, TheTableOfContentsIsTheOutline) {
  if (!have("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string text =
      "\\documentclass{article}\\begin{document}\\tableofcontents\\newpage\n"
      "\\section{Intro}One.\\subsection{Details}Two.\\newpage\\subsection{More}Three.\n"
      "\\section{Second}Four.\\newpage\\subsection{Last}Five.\\end{document}\n";
  const char kOutline[] = "1 Intro 2\n  1.1 Details 2\n  1.2 More 3\n2 Second 3\n  2.1 Last 4\n";
  std::string linked = text;
  linked.insert(linked.find("\\begin"), "\\usepackage{hyperref}");
  latex("linked", linked);
  host(latex("linked", linked), "linked.pdf", kFlags);
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(dir + "/linked.pdf")).status, 0);
  EXPECT_EQ(outline_of(dir + "/linked.pdf"), "Intro 2\n  Details 2\n  More 3\nSecond 3\n  Last 4\n");
  latex("toc", text);
  std::string dvi = latex("toc", text);
  host(dvi, "toc.pdf", kFlags);
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(dir + "/toc.pdf")).status, 0);
  EXPECT_EQ(outline_of(dir + "/toc.pdf"), kOutline);
  host(dvi, "toc.html", "-device SVG -flags 0x100");
  std::string index;
  for (char c : read_file(dir + "/toc_toc.html"))
    if (c != '\r') index += c;
  for (const char *entry : {"p1.svg\" target=\"daz2ara-main\">1 Intro</a>\n<ul>\n",
                            "p1.svg\" target=\"daz2ara-main\">1.1 Details</a>", "p2.svg\" target=\"daz2ara-main\">1.2 More",
                            "p2.svg\" target=\"daz2ara-main\">2 Second", "p3.svg\" target=\"daz2ara-main\">2.1 Last"})
    EXPECT_NE(index.find(entry), std::string::npos) << entry << "\n"
                                                    << index;
}

// SVG pages draw in current renderers as the PDF export draws: glyphs
// are outlines every renderer draws (librsvg draws no SVG fonts), and the
// text stays for search, transparent.
TEST_F(DviExport, SVGPagesDrawAsThePDFDoes) {
  for (const char *tool : {"rsvg-convert", "pdftoppm", "compare", "convert"})
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  std::string dvi = latex("page", "\\documentclass{article}\\begin{document}\n"
                                  "\\section{Pages} Some text in \\emph{several} fonts, \\textbf{bold} and "
                                  "\\textsf{sans}, with maths $\\sum_{i=1}^n \\langle a_i, b_i\\rangle = f'(x)$ and\n"
                                  "\\[ \\int_0^1 \\frac{x^2}{1+x} \\, dx \\]\n\\end{document}\n");
  host(dvi, "page.pdf", kFlags);
  host(dvi, "page.svg", "-device SVG -flags 0x100 -navbar 0");
  std::string svg = read_file(dir + "/page.svg");
  EXPECT_EQ(svg.find("<font"), std::string::npos);
  EXPECT_NE(svg.find("fill-opacity=\"0\""), std::string::npos);
  if (have("xmllint")) {
    CommandResult lint = run_command("xmllint --noout --nonet " + shell_quote(dir + "/page.svg"));
    EXPECT_EQ(lint.status, 0) << lint.out;
  }
  std::string at = "cd " + shell_quote(dir) + " && ";
  // Drawn at 144 pixels an inch and compared at 72, so that poppler's
  // hinted glyph edges are not counted as faults.
  ASSERT_EQ(run_command(at + "pdftoppm -r 144 -singlefile page.pdf pop && convert pop.ppm -resize 50% pop.png")
                .status,
            0);
  CommandResult draw = run_command(at + "rsvg-convert -z 2 -b white page.svg -o big.png 2>&1 && "
                                        "convert big.png -resize 50% svg.png");
  ASSERT_EQ(draw.status, 0) << draw.out;
  ASSERT_EQ(run_command(at + "convert -size 612x792 xc:white blank.png").status, 0);
  double ink = differing(dir + "/pop.png", dir + "/blank.png");
  ASSERT_GT(ink, 500) << "the PDF page shows its text";
  double off = differing(dir + "/svg.png", dir + "/pop.png");
  EXPECT_LT(off, 0.05 * ink) << off << " of " << ink << " pixels differ";
}

}  // namespace
