// Our engine over Debian's TeX, driven through the binding: real
// LaTeX documents typeset from edit buffers have latex's pages, checked
// with dvitype.
#include <string>
#include <vector>

#include "engine_env.h"

namespace {

using namespace engine_env;

TEST_F(EngineRun, ALatexDocumentTypesetsWithReferencesResolvedAndDvitypeReadsIt) {
  etest::WriteFile(dir.at("doc.tex"), ThreePages());
  ASSERT_EQ(Typeset("doc.tex"), 3) << Console();
  EXPECT_NE(Console().find("This is pdfTeX"), std::string::npos);
  EXPECT_NE(Console().find("Output written on doc.dvi"), std::string::npos);
  // The outputs came back as committed buffers; nothing went to the folder.
  _BUFFER *aux = Find_Buffer((cwd + "doc.aux").c_str());
  ASSERT_NE(aux, nullptr);
  EXPECT_NE(etest::Text(aux).find("\\newlabel{sec:end}{{2}"), std::string::npos);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"doc.tex"});
  etest::WriteFile(dir.at("out.dvi"), WholeDVI());
  std::string listing = Dvitype(dir.at("out.dvi"));
  EXPECT_NE(listing.find("beginning of page 3"), std::string::npos) << listing.substr(0, 2000);
  EXPECT_EQ(listing.find("!"), std::string::npos) << listing.substr(listing.find("!") - 200, 600);
  EXPECT_NE(Text(listing).find("1 Start"), std::string::npos) << Text(listing);
  EXPECT_NE(listing.find("[1]"), std::string::npos);       // the citation
  EXPECT_EQ(listing.find("??"), std::string::npos);        // every \ref resolved
  EXPECT_NE(listing.find("xxx ':0:"), std::string::npos);  // source marks, rewritten
  EXPECT_EQ(listing.find("xxx 'src:"), std::string::npos);
}

// A docstrip source set with the doc package: the engine's pages are
// latex's, page for page and character for character (TeX's source
// specials would print its guards as "%<*package>" and move its lines).
TEST_F(EngineRun, ADocstripSourceHasLatexsPages) {
  if (run_command("kpsewhich ltxdoc.cls").out.empty()) GTEST_SKIP() << "ltxdoc is not installed";
  std::string code;
  for (int i = 0; i < 12; i++)
    code += "%    \\begin{macrocode}\n%<*package>\n\\def\\smallf" + std::string(1, (char)('a' + i)) + "{" +
            std::to_string(i) + "}\n%</package>\n%<*test>\n\\smallfa\n%</test>\n%    \\end{macrocode}\n% " +
            Prose(i).substr(0, 300) + "\n%\n";
  std::string text =
      "% \\iffalse meta-comment\n%<*driver>\n\\documentclass{ltxdoc}\n\\begin{document}\n"
      "\\DocInput{\\jobname.dtx}\n\\end{document}\n%</driver>\n% \\fi\n%\n"
      "% \\title{A small package}\\author{Someone}\\maketitle\n%\n"
      "% \\section{Use}\n% Text with \\cs{smallfa} and \\meta{arg}.\n%\n% \\section{Code}\n"
      "%    \\begin{macrocode}\n%<*package>\n\\ProvidesPackage{small}[2024/01/01 v1.0 Small]\n"
      "%</package>\n%    \\end{macrocode}\n" +
      code;
  etest::WriteFile(dir.at("small.dtx"), text);
  int32_t pages = Typeset("small.dtx");
  etest::TempDir ref;
  etest::WriteFile(ref.at("small.dtx"), text);
  for (int run = 0; run < 3; run++)
    run_command("cd " + shell_quote(ref.path) + " && latex -interaction=batchmode small.dtx");
  std::vector<std::string> theirs = PageTexts(PageListing(ref.at("small.dvi")));
  ASSERT_GE(theirs.size(), 2u) << "latex made no pages of several";
  EXPECT_EQ(pages, (int32_t)theirs.size()) << Console();
  std::vector<std::string> ours = OurPages(dir);
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t p = 0; p < ours.size(); p++) EXPECT_EQ(ours[p], theirs[p]) << "page " << p + 1;
}

// Documents that list their own source, through \verbatiminput and
// through \openin and \read: once the preamble comes from its format
// (the second run), the file TeX reads is still the file, preamble and
// all, and the pages are latex's.
TEST_F(EngineRun, ADocumentThatReadsItselfHasLatexsPagesWithItsPreambleFromTheFormat) {
  if (run_command("command -v latex").out.empty()) GTEST_SKIP() << "latex is not installed";
  std::string preamble = "\\documentclass{article}\n\\usepackage{verbatim}\n";
  for (int i = 0; i < 40; i++)
    preamble += "% Setting " + std::to_string(i) + ": {braces}, #, ^^M, ~ and $ stay as they are.\n"
                                                   "\\newcommand\\Setting" +
                std::string(1, (char)('a' + i % 26)) + std::string(1, (char)('a' + i / 26)) +
                "{value " + std::to_string(i) + "}\n";
  // clang-format off
  struct Case {
    const char *what, *name, *body;
  } cases[] = {
      {"\\verbatiminput", "listed.tex", "\\begin{document}\n\\section*{\\Settingaa}\n\\verbatiminput{\\jobname.tex}\n"},
      // The body starts within the line that ends the preamble.
      {"\\openin and \\read", "read.tex",
       "\\newcommand\\Self{self}\\begin{document}\n\\newread\\self \\openin\\self=\\jobname.tex\n"
       "\\def\\next{\\ifeof\\self\\else\\read\\self to\\selfline \\texttt{\\detokenize\\expandafter{\\selfline}}\\par\n"
       "\\expandafter\\next\\fi}\\next\\closein\\self\n"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = preamble + c.body + Prose(1) + "\\end{document}\n";
    etest::WriteFile(dir.at(c.name), text);
    ASSERT_GE(Typeset(c.name), 2) << Console();
    RestartTeX();
    std::string console = Console();
    EXPECT_NE(console.find("comes from its format"), std::string::npos) << console;
    Settle();  // pages that differ from the first run's follow
    std::vector<std::string> ours = OurPages(dir), theirs = LatexPages(text, c.name);
    ASSERT_EQ(ours.size(), theirs.size()) << Console();
    for (size_t p = 0; p < ours.size(); p++) EXPECT_EQ(ours[p], theirs[p]) << "page " << p + 1;
    EXPECT_NE(ours[0].find("\\documentclass{article}"), std::string::npos) << ours[0];
  }
}

}  // namespace
