// Our engine over Debian's TeX, driven through the binding: real
// LaTeX documents typeset from edit buffers, checked with dvitype.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dvi_scan.h"
#include "dvi_seams.h"
#include "exec.h"
#include "kernelcase.h"
#include "module.h"
#include "navigation.h"
#include "opstack.h"
#include "engine_env.h"
#include "wait_until.h"

namespace {

using namespace engine_env;

// Several tests rely on this text making exactly three pages. The reference to sec:end comes
// before its label, so it resolves only with the aux of an earlier pass. EditHere must begin a
// source line on page 3, because tests search for it at a line start and expect pages 1 and 2 to
// survive an edit there. The class line must stay first and 24 characters long with its newline,
// since one test cuts it off by that length.
std::string ThreePages() {
  return "\\documentclass{article}\n"
         "\\begin{document}\n"
         "\\section{Start}\\label{sec:start}\n" + Prose(1) +
         "See Section~\\ref{sec:end} and~\\cite{knuth}.\n"
         "\\begin{equation} e^{i\\pi} + 1 = 0 \\label{eq:e} \\end{equation}\n" + Prose(2) +
         "\\begin{figure}[h]\\centering\\rule{3cm}{2cm}\\caption{A box}\\label{fig:box}\\end{figure}\n" +
         Prose(3) + "\\section{End}\\label{sec:end}\n" + Prose(4) +
         Prose(5) + "EditHere as Equation~\\ref{eq:e} shows.\n\n" +
         "\\begin{thebibliography}{9}\\bibitem{knuth} D. Knuth, The \\TeX book.\\end{thebibliography}\n"
         "\\end{document}\n";
}

TEST_F(EngineRun, ALatexDocumentTypesetsWithReferencesResolvedAndDvitypeReadsIt) {
  etest::WriteFile(dir.at("doc.tex"), ThreePages());
  ASSERT_EQ(Typeset("doc.tex"), 3) << Console();
  EXPECT_NE(Console().find("This is pdfTeX"), std::string::npos);
  EXPECT_NE(Console().find("Output written on doc.dvi"), std::string::npos);
  // The outputs came back as committed buffers; nothing went to the folder.
  _BUFFER *aux = Find_Buffer((cwd + "doc.aux").c_str());
  ASSERT_NE(aux, nullptr);
  // sec:end labels the second section, so the aux must record the number 2 for it.
  EXPECT_NE(etest::Text(aux).find("\\newlabel{sec:end}{{2}"), std::string::npos);
  // Compared before out.dvi is written below, which would add a second name to the folder.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"doc.tex"});
  etest::WriteFile(dir.at("out.dvi"), WholeDVI());
  std::string listing = Dvitype(dir.at("out.dvi"));
  EXPECT_NE(listing.find("beginning of page 3"), std::string::npos) << listing.substr(0, 2000);
  // dvitype flags trouble with an exclamation mark, but its listing also shows the typeset
  // characters, so the document itself must not typeset one.
  EXPECT_EQ(listing.find("!"), std::string::npos) << listing.substr(listing.find("!") - 200, 600);
  EXPECT_NE(Text(listing).find("1 Start"), std::string::npos) << Text(listing);
  EXPECT_NE(listing.find("[1]"), std::string::npos);  // the citation
  EXPECT_EQ(listing.find("??"), std::string::npos);   // every \ref resolved
  EXPECT_NE(listing.find("xxx ':0:"), std::string::npos); // source marks, rewritten
  EXPECT_EQ(listing.find("xxx 'src:"), std::string::npos);
}

// A docstrip source set with the doc package: the engine's pages are
// latex's, page for page and character for character (TeX's source
// specials would print its guards as "%<*package>" and move its lines).
TEST_F(EngineRun, ADocstripSourceHasLatexsPages) {
  if (run_command("kpsewhich ltxdoc.cls").out.empty()) GTEST_SKIP() << "ltxdoc is not installed";
  std::string code;
  // The suffix is a letter because a control sequence name cannot hold digits: i = 0 defines
  // \smallfa as 0 and i = 11 defines \smallfl as 11. \smallfa has to exist, as each test block and
  // the Use section refer to it.
  for (int i = 0; i < 12; i++)
    code += "%    \\begin{macrocode}\n%<*package>\n\\def\\smallf" + std::string(1, (char)('a' + i)) + "{" +
            std::to_string(i) + "}\n%</package>\n%<*test>\n\\smallfa\n%</test>\n%    \\end{macrocode}\n% " +
            Prose(i).substr(0, 300) + "\n%\n";
  // TeX reads this file twice. At first % hides everything but the driver, which loads ltxdoc and
  // calls \DocInput on the same file; then % is ignored, the text is typeset, and \iffalse to \fi
  // skips the driver so that it does not start again.
  std::string text =
      "% \\iffalse meta-comment\n%<*driver>\n\\documentclass{ltxdoc}\n\\begin{document}\n"
      "\\DocInput{\\jobname.dtx}\n\\end{document}\n%</driver>\n% \\fi\n%\n"
      "% \\title{A small package}\\author{Someone}\\maketitle\n%\n"
      "% \\section{Use}\n% Text with \\cs{smallfa} and \\meta{arg}.\n%\n% \\section{Code}\n"
      "%    \\begin{macrocode}\n%<*package>\n\\ProvidesPackage{small}[2024/01/01 v1.0 Small]\n"
      "%</package>\n%    \\end{macrocode}\n" + code;
  etest::WriteFile(dir.at("small.dtx"), text);
  int32_t pages = Typeset("small.dtx");
  etest::TempDir ref;
  etest::WriteFile(ref.at("small.dtx"), text);
  // Repeated runs let latex settle whatever it carries over in its aux file, and batchmode keeps
  // it from waiting for an answer at an error. The separate folder keeps its outputs away from the
  // engine's.
  for (int run = 0; run < 3; run++)
    run_command("cd " + shell_quote(ref.path) + " && latex -interaction=batchmode small.dtx");
  std::vector<std::string> theirs = PageTexts(Dvitype(ref.at("small.dvi")));
  ASSERT_GE(theirs.size(), 2u) << "latex made no pages of several";
  EXPECT_EQ(pages, (int32_t)theirs.size()) << Console();
  std::vector<std::string> ours = OurPages(dir);
  // This must be an ASSERT, because the loop below indexes both lists by the same page number.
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
  // Two letters keep the 40 names distinct: i = 0 gives \Settingaa, i = 26 gives \Settingab and i
  // = 39 gives \Settingnb. With the first letter alone, i = 26 would repeat a name and \newcommand
  // would raise an error. The comment lines carry characters with special meaning to TeX, which
  // the listing has to show unchanged.
  for (int i = 0; i < 40; i++)
    preamble += "% Setting " + std::to_string(i) + ": {braces}, #, ^^M, ~ and $ stay as they are.\n"
                "\\newcommand\\Setting" + std::string(1, (char)('a' + i % 26)) + std::string(1, (char)('a' + i / 26)) +
                "{value " + std::to_string(i) + "}\n";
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
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = preamble + c.body + Prose(1) + "\\end{document}\n";
    etest::WriteFile(dir.at(c.name), text);
    // The preamble alone is 82 lines (2 + 40 times 2), so a full listing of it cannot fit on one
    // page.
    ASSERT_GE(Typeset(c.name), 2) << Console();
    RestartTeX();
    // Taken before Settle(), so that the check concerns the run that RestartTeX() began.
    std::string console = Console();
    EXPECT_NE(console.find("comes from its format"), std::string::npos) << console;
    Settle();  // pages that differ from the first run's follow
    std::vector<std::string> ours = OurPages(dir), theirs = LatexPages(text, c.name);
    ASSERT_EQ(ours.size(), theirs.size()) << Console();
    for (size_t p = 0; p < ours.size(); p++) EXPECT_EQ(ours[p], theirs[p]) << "page " << p + 1;
    // A run from the preamble's format does not execute the class line, so it can appear on page 1
    // only if the document's own reading of \jobname.tex still starts at the top of the file.
    EXPECT_NE(ours[0].find("\\documentclass{article}"), std::string::npos) << ours[0];
  }
}

// Reads each page's specials in two ways, as raw strings and as decoded marks, and checks that the
// marks stay within the source and that the reader's parser accepts them.
TEST_F(EngineRun, SourceMarksGiveTheReaderLineColumnAndFile) {
  std::string text = ThreePages();
  etest::WriteFile(dir.at("doc.tex"), text);
  ASSERT_EQ(Typeset("doc.tex"), 3) << Console();
  // The text ends with a newline, so the number of newlines is the number of its last line and the
  // upper bound for a mark.
  int32_t lines = (int32_t)std::count(text.begin(), text.end(), '\n');
  KernsetDVI_Struct *d = Engine_DVI;
  std::string bytes = WholeDVI();
  int32_t last = 0, count = 0;
  for (int32_t p = 0; p < d->pages; p++) {
    std::vector<std::string> specials;
    std::vector<DVISourceMark> marks;
    const uint8_t *at = (const uint8_t *)bytes.data();
    // A page's bytes run from its own offset to the next one, so page_offsets needs an entry past
    // the last page: page 2 of 3 pages ends at page_offsets[3].
    ASSERT_TRUE(DVI_PageSpecials(at, (size_t)d->page_offsets[p], (size_t)d->page_offsets[p + 1], &specials));
    ASSERT_TRUE(DVI_PageSources(at, (size_t)d->page_offsets[p], (size_t)d->page_offsets[p + 1], &marks));
    for (const std::string &s : specials) EXPECT_NE(s.compare(0, 4, "src:"), 0) << s;
    for (const DVISourceMark &m : marks) {
      EXPECT_GE(m.line, 1);
      EXPECT_LE(m.line, lines);
      EXPECT_EQ(m.file, "doc.tex");
      last = std::max(last, m.line);
      count++;
    }
    // The page's first mark names the file; the words' marks after it
    // name it again only when it changes.
    bool named = false;
    // The string is copied on purpose, since Parse_SRC_File() writes into it: after the call the
    // file name stands at its start. The resize below adds a spare zero byte to the copy.
    for (std::string s : specials) {
      if (s[0] != ':') continue;
      s.resize(s.size() + 1);
      if (!named) {
        ASSERT_EQ(Parse_SRC_File(&s[0]), 1);
        EXPECT_STREQ(s.c_str(), "doc.tex");
        named = true;
      }
    }
  }
  EXPECT_GT(count, 300);  // a mark for every word
  // The last mark must come from the final ten lines, which fails if marks stop early or their
  // line numbers lag behind the source.
  EXPECT_GT(last, lines - 10);
}

TEST_F(EngineRun, UnsavedBufferTextIsTypesetAndAnEditOnPageThreeKeepsTheFirstPages) {
  etest::WriteFile(dir.at("doc.tex"), ThreePages());
  ASSERT_EQ(Typeset("doc.tex"), 3) << Console();
  // The pages are kept as they were before the edit, to compare with those after it.
  std::string one = Page(0), two = Page(1), three = Page(2);
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  ASSERT_NE(b, nullptr);
  int32_t line = 0;
  // The length is tested first so that memcmp does not read past a short line. If nothing matches,
  // line ends equal to b->lines and the assertion below stops the test.
  for (; line < b->lines; line++)
    if (buf_line(b, line)->length >= 8 && memcmp(buf_line(b, line)->text, "EditHere", 8) == 0) break;
  ASSERT_LT(line, b->lines);
  int32_t el, ec;
  buf_insert(b, line, 0, (const uint8_t *)"Inserted words ", 15, &el, &ec);
  // The first changed line goes into minline before InvalidateBuffer() is called, which then drops
  // pages from the DVI. Pages 1 and 2 have to come out unchanged, page 3 different.
  b->minline = line;
  InvalidateBuffer(b);
  EXPECT_LT(Engine_DVI->pages, 3);
  TeXPause_Struct pause = TeXPause(2);
  ContinueTeX(&pause);
  ASSERT_EQ(Engine_DVI->pages, 3);
  EXPECT_EQ(Engine_DVI->run_state, 0);
  // Comparing inside EXPECT_TRUE keeps the raw page contents out of the failure message, which
  // EXPECT_EQ would print.
  EXPECT_TRUE(Page(0) == one);
  EXPECT_TRUE(Page(1) == two);
  EXPECT_FALSE(Page(2) == three);
  // The comma operator writes the DVI first and then yields its path. The inner parentheses make
  // the pair a single argument of Dvitype().
  std::string listing = Dvitype((etest::WriteFile(dir.at("out.dvi"), WholeDVI()), dir.at("out.dvi")));
  EXPECT_NE(Text(listing).find("Inserted words"), std::string::npos);
  EXPECT_EQ(listing.find("!"), std::string::npos);
}

// Goes through the operator table instead of calling the engine directly: operands are pushed in
// order, exec() takes the operator's number and returns 0 on success, and results are left on the
// same stack. PS_clear() between steps keeps old results from being taken for operands.
TEST_F(EngineRun, TheOperatorsTypesetContinueAndTouch) {
  etest::WriteFile(dir.at("doc.tex"), ThreePages());
  UnloadTeXDLL();
  PS_clear();
  PS_PushString("libkernset.so", 1);
  ASSERT_EQ(XPS_Generic.exec(0, nullptr, nullptr), 0);  // tex.processor
  PS_PushString(dir.at("doc.tex").c_str(), 1);
  PS_PushString("", 1);
  PS_PushString("latex", 1);
  ASSERT_EQ(XPS_Generic.exec(1, nullptr, nullptr), 0);  // tex.start
  // tex.start has to consume its three strings and leave one result, which the next check wants to
  // be true.
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_TRUE(PS_TOP(0).value.i);
  ASSERT_NE(dvi, nullptr);
  EXPECT_EQ(dvi->pages, 3) << Console();
  EXPECT_EQ(cwd, dir.path + "/");
  EXPECT_EQ(*Engine_Shell.TeXIsRunning, 0);
  // An edit, tex.touch, then tex.continue for the last page.
  _BUFFER *b = Find_Buffer(dir.at("doc.tex").c_str());
  ASSERT_NE(b, nullptr);
  // tex.touch is called with an empty stack below, so the buffer it works on has to be made
  // current here.
  Buffer = b;
  int32_t el, ec;
  buf_insert(b, b->lines - 3, 0, (const uint8_t *)"Touched ", 8, &el, &ec);
  // The inserted text has no newline, so b->lines is unchanged and this is still the line that was
  // edited.
  b->minline = b->lines - 3;
  PS_clear();
  ASSERT_EQ(XPS_Generic.exec(5, nullptr, nullptr), 0);  // tex.touch
  EXPECT_LT(dvi->pages, 3);
  PS_PushI(2);
  ASSERT_EQ(XPS_Generic.exec(3, nullptr, nullptr), 0);  // tex.continue
  EXPECT_EQ(PS_TOP(0).value.i, 2);
  EXPECT_EQ(dvi->pages, 3);
  PS_clear();
}

// The file on disk keeps "Saved words." while its buffer begins with "Unsaved ", so the combined
// words can reach the page only through the buffer.
TEST_F(EngineRun, AnInputFileIsTypesetFromItsUnsavedBuffer) {
  etest::WriteFile(dir.at("main.tex"),
                   "\\documentclass{article}\\begin{document}\\input{part}\\end{document}\n");
  etest::WriteFile(dir.at("part.tex"), "Saved words.\n");
  _BUFFER *part = Load_File((cwd + "part.tex").c_str());
  int32_t el, ec;
  buf_insert(part, 0, 0, (const uint8_t *)"Unsaved ", 8, &el, &ec);
  ASSERT_EQ(Typeset("main.tex"), 1) << Console();
  etest::WriteFile(dir.at("out.dvi"), WholeDVI());
  std::string listing = Dvitype(dir.at("out.dvi"));
  EXPECT_NE(Text(listing).find("Unsaved Saved words."), std::string::npos) << listing;
  // The document says \input{part}; the buffer must carry the name with its extension and without
  // a folder.
  EXPECT_EQ(part->texname, std::string("part.tex"));
}

// The first \newpage falls inside the red group, so page 2 begins with red on the stack. Pages 1
// and 3 begin outside it, and a stack with nothing on it is a null pointer, not an empty string.
TEST_F(EngineRun, PagesStartWithTheColourStackOfTheirPlace) {
  etest::WriteFile(dir.at("colour.tex"),
                   "\\documentclass{article}\\usepackage{color}\\begin{document}\n"
                   "Black. {\\color{red} Red.\\newpage Still red.} Black.\\newpage Black.\n"
                   "\\end{document}\n");
  ASSERT_EQ(Typeset("colour.tex"), 3) << Console();
  char **stacks = Engine_DVI->color_stacks;
  EXPECT_EQ(stacks[0], nullptr);
  ASSERT_NE(stacks[1], nullptr);
  EXPECT_STREQ(stacks[1], "Default:rgb 1 0 0");
  EXPECT_EQ(stacks[2], nullptr);
}

TEST_F(EngineRun, AnErrorShowsWithItsLineAndColumn) {
  etest::WriteFile(dir.at("bad.tex"),
                   "\\documentclass{article}\n\\begin{document}\nText.\n\nMore \\nosuchmacro{} here.\n"
                   "\\end{document}\n");
  Typeset("bad.tex");
  ASSERT_EQ(TeXErrorCount, 1) << Console();
  EXPECT_EQ(TeXError[0].buffer, Find_Buffer((cwd + "bad.tex").c_str()));
  // Counted from 1 with the blank line included: class, \begin{document}, Text., blank, More. The
  // column is 5 characters for "More " plus 12 for \nosuchmacro, which makes 17.
  EXPECT_EQ(TeXError[0].line, 5);
  EXPECT_EQ(TeXError[0].column, 17);  // the characters read up to the control sequence
  _BUFFER *console = Find_Buffer("* Console *");
  EXPECT_EQ(buf_line(console, TeXError[0].console_line)->marker, 14);
}

// Passed bare to TeX, the first name would read as the option that enables \write18, and the
// second as a request for a format, which TeX marks with a leading ampersand.
TEST_F(EngineRun, NamesThatLookLikeOptionsOrFormatsAreFiles) {
  for (const char *name : {"-shell-escape.tex", "&x.tex"}) {
    SCOPED_TRACE(name);
    etest::WriteFile(dir.at(name), "\\documentclass{article}\\begin{document}\\write18{touch pwned}"
                                   "Hello.\\end{document}\n");
    // \write18 without \immediate acts when its page is shipped out, so the page has to be made
    // for the check on the file pwned to mean anything.
    EXPECT_EQ(Typeset(name), 1) << Console();
  }
  EXPECT_FALSE(access(dir.at("pwned").c_str(), F_OK) == 0);
}

// TeX's outputs come back as buffers, and here one has the same name as the source. The buffer's
// text, its read-only flag and the file on disk are each checked, since any of them could change
// without the others.
TEST_F(EngineRun, ADocumentWritingItsOwnSourceLeavesTheBufferUntouched) {
  const std::string source =
      "\\documentclass{article}\\newwrite\\w\\immediate\\openout\\w=self.tex\n"
                   "\\immediate\\write\\w{EVIL}\\immediate\\closeout\\w\n"
      "\\begin{document}Hi.\\end{document}\n";
  etest::WriteFile(dir.at("self.tex"), source);
  _BUFFER *b = Load_File((cwd + "self.tex").c_str());
  ASSERT_NE(b, nullptr);
  std::string before = etest::Text(b);
  Typeset("self.tex");
  EXPECT_EQ(etest::Text(b), before);
  EXPECT_FALSE(b->flags & BF_READONLY);
  EXPECT_EQ(etest::ReadFile(dir.at("self.tex")), source);
}

TEST_F(EngineRun, ALoopingDocumentIsStoppedWhenItMakesNoProgress) {
  setenv("KERNSET_STALL", "1", 1);
  // The macro expands to itself without piling anything up, so TeX neither ends nor runs out of
  // memory by itself.
  etest::WriteFile(dir.at("loop.tex"), "\\def\\a{\\a}\\a\n");
  const char *argv[] = {"-fmt=tex", "-docdir=/", "loop.tex"};
  TeXPause_Struct pause = TeXPause(0);
  StartTeX(3, argv, &pause);
  EXPECT_NE(Console().find("TeX made no progress for 1 s"), std::string::npos) << Console();
  EXPECT_EQ(Engine_DVI->pages, 0);
  EXPECT_EQ(Engine_DVI->run_state, 0);
  // The variable belongs to the whole process and would shorten the limit for later tests. The
  // checks above are EXPECTs, so a failure there does not return before this line.
  unsetenv("KERNSET_STALL");
}

TEST_F(EngineRun, TheBodyIsTypesetFromTheDumpedPreambleUntilThePreambleChanges) {
  etest::WriteFile(dir.at("mine.sty"), "\\newcommand\\mine{Mine}\n");
  // The class line is 23 characters and a newline, so substr(24) begins at \begin{document} and
  // the package line ends up in the preamble.
  etest::WriteFile(dir.at("doc.tex"), "\\documentclass{article}\n\\usepackage{mine}\n" + ThreePages().substr(24));
  ASSERT_EQ(Typeset("doc.tex"), 3) << Console();
  // The format is made beside the first run, for the next.
  EXPECT_EQ(Console().find("(preloaded format=.kfmt-"), std::string::npos) << Console();
  RestartTeX();
  EXPECT_NE(Console().find("(preloaded format=.kfmt-"), std::string::npos) << Console();
  EXPECT_NE(Console().find("was made"), std::string::npos) << Console();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  ASSERT_NE(b, nullptr);
  // The cases run in order on one buffer and build on each other: the third looks for the words
  // that the first inserted. new_format says whether the run must report that a format was made.
  struct Case {
    const char *what;
    std::function<void()> edit;
    bool new_format;
  } cases[] = {
      {"an edit in the body", [&] { EditLine(b, "EditHere", "Body edit. "); }, false},
      {"an edit in the preamble", [&] { EditLine(b, "\\usepackage{mine}", "\\newcommand\\more{}"); }, true},
      {"a changed package", [&] {
         // The body edit that follows would not ask for a new format, as the first case shows, so
         // it is the changed package file that does.
         etest::WriteFile(dir.at("mine.sty"), "\\newcommand\\mine{Mine, changed}\n");
         EditLine(b, "Body edit", "Again. ");
       }, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.edit();
    // An edit on page 1 stops after page 2: continue for the rest.
    std::string console;
    // Continues at least once, then only while run_state says that pages are still to come, three
    // times at most. The consoles are joined so that the checks below cover all of these runs.
    for (int i = 0; i < 3 && (i == 0 || Engine_DVI->run_state); i++) console += Continue();
    EXPECT_EQ(Engine_DVI->pages, 3) << console;
    EXPECT_NE(console.find("(preloaded format=.kfmt-"), std::string::npos) << console;
    EXPECT_EQ(console.find("article.cls"), std::string::npos) << console;  // the preamble is not read
    EXPECT_EQ(console.find("was made") != std::string::npos, c.new_format) << console;
    EXPECT_EQ(TeXErrorCount, 0) << console;
  }
  std::string listing = Dvitype((etest::WriteFile(dir.at("out.dvi"), WholeDVI()), dir.at("out.dvi")));
  EXPECT_NE(Text(listing).find("Again."), std::string::npos);
  EXPECT_EQ(listing.find("??"), std::string::npos);
}

// The first pages of a document share the processor with no format run:
// the preamble's format is started once the first run is done. The body
// looks for the format run's input while TeX reads it.
TEST_F(EngineRun, TheFirstRunTypesetsBeforeThePreamblesFormatIsStarted) {
  etest::TempDir tmp;
  etest::WriteFile(dir.at("doc.tex"),
                   "\\documentclass{article}\n\\begin{document}\n"
                   "\\IfFileExists{./.kernset-fmt/.kernset-preamble.tex}{FormatBeside}{FormatAfter}\n"
                   "\\end{document}\n");
  // The child gets its own environment and engine state, so TMPDIR stays as it was for other
  // tests. It reports by exit code: 3 for a wrong page count, 4 if the format run's input was
  // found during the first run, 5 if the second run did not use the format. _exit() keeps it from
  // running the test program's exit handlers.
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tmp.path.c_str(), 1);  // a private folder of its own
    if (Typeset("doc.tex") != 1) _exit(3);
    // The words must be on the first page, which has index 0.
    if (PageWith("FormatAfter") != 0) _exit(4);
    RestartTeX();
    _exit(Console().find("(preloaded format=.kfmt-") != std::string::npos ? 0 : 5);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 4) << "a format run went on beside the first run";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Each preamble rules out a format for a different reason: one raises an error, and the other
// opens a file for writing, which a format cannot carry over. The run must name the reason and
// still make the page.
TEST_F(EngineRun, APreambleThatCannotBeDumpedFallsBackToTheWholeFile) {
  struct Case {
    const char *name, *preamble, *reason;
  } cases[] = {
      {"a.tex", "\\documentclass{article}\\nosuchmacro\n", "Undefined control sequence"},
      {"b.tex", "\\documentclass{article}\\newwrite\\w\\immediate\\openout\\w=\\jobname.lst\n",
       "the preamble writes b.lst"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.reason);
    etest::WriteFile(dir.at(c.name), std::string(c.preamble) + "\\begin{document}Text.\\end{document}\n");
    Typeset(c.name);
    RestartTeX();
    EXPECT_EQ(Engine_DVI->pages, 1) << Console();
    EXPECT_NE(Console().find(std::string("no preamble format (") + c.reason), std::string::npos) << Console();
    // Seeing the class file again proves that the preamble was read in this run, the reverse of
    // what a run from a format shows.
    EXPECT_NE(Console().find("article.cls"), std::string::npos);
  }
}

TEST_F(EngineRun, AnEditStopsTheRunAfterItsPagesAndContinueGivesTheRest) {
  etest::WriteFile(dir.at("doc.tex"), Pages(16));
  int32_t full = Typeset("doc.tex");
  ASSERT_GE(full, 6) << Console();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  EditLine(b, "EditHere", "Changed words. ");
  int32_t kept = Engine_DVI->pages;
  // The edited line has to lie on page 1 or 2, which leaves several of the six or more pages after
  // the stop. With kept = 1 the run stops after page 3.
  ASSERT_LE(kept, 1);
  std::string console = Continue();
  // The changed page and the one after it, and a state that promises more.
  ASSERT_EQ(Engine_DVI->pages, kept + 2) << console;
  EXPECT_GE(Engine_DVI->run_state, 1);
  EXPECT_LE(Engine_DVI->run_state, 9);
  EXPECT_NE(console.find("stopped after page " + std::to_string(kept + 2)), std::string::npos) << console;
  EXPECT_EQ(TeXErrorCount, 0) << console;
  std::vector<std::string> stopped;
  for (int32_t p = 0; p < Engine_DVI->pages; p++) stopped.push_back(Page(p));
  // A second stop reads the aux of the last whole run, not the cut one.
  EditLine(b, "Changed words", "More. ");
  Continue();
  ASSERT_EQ(Engine_DVI->pages, kept + 2);
  std::string listing = Dvitype((etest::WriteFile(dir.at("out.dvi"), WholeDVI()), dir.at("out.dvi")));
  EXPECT_EQ(listing.find("??"), std::string::npos);
  stopped.clear();
  for (int32_t p = 0; p < Engine_DVI->pages; p++) stopped.push_back(Page(p));
  // Nothing was edited since the stop, so this call only has to bring the remaining pages and
  // return run_state to 0.
  Continue();
  EXPECT_EQ(Engine_DVI->pages, full);
  EXPECT_EQ(Engine_DVI->run_state, 0);
  // A run from scratch on the edited text makes the same pages.
  ASSERT_EQ(Typeset("doc.tex"), full);
  // Pages made by a stopped run must equal those of a complete run, or they would change under the
  // reader when the rest arrives.
  for (size_t p = 0; p < stopped.size(); p++) EXPECT_TRUE(Page((int32_t)p) == stopped[p]) << p;
  listing = Dvitype((etest::WriteFile(dir.at("out.dvi"), WholeDVI()), dir.at("out.dvi")));
  // EditLine() puts its words in front of the line it finds, so the latest edit reads first.
  EXPECT_NE(Text(listing).find("More. Changed words. EditHere. See page"), std::string::npos);
  // An edit on the last page needs the whole run: no stop, state 0.
  EditLine(b, "\\end{document}", "Last words. ");
  console = Continue();
  EXPECT_EQ(Engine_DVI->pages, full);
  EXPECT_EQ(Engine_DVI->run_state, 0);
  EXPECT_EQ(console.find("stopped after"), std::string::npos) << console;
}

TEST_F(EngineRun, ControlSequencesAreKnownFromTheLastRun) {
  etest::WriteFile(dir.at("cs.tex"), "\\documentclass{article}\n\\newcommand\\inpreamble{}\n"
                                     "\\begin{document}\\newcommand\\inbody{}\\section{S}\\nosuch\n"
                                     "\\end{document}\n");
  Typeset("cs.tex");
  // The names are looked at by runs from the preamble's format.
  RestartTeX();
  EXPECT_EQ(Console().find("<kernset"), std::string::npos);
  // \inbody is defined after the preamble, so the answers must reflect the state of the run and
  // not just its format. textbf is a real command but is not mentioned in the document, and so is
  // still unknown here. The leading backslash is optional, and the empty name is not known.
  struct Case {
    const char *name;
    int known;
  } cases[] = {{"section", 1}, {"\\section", 1}, {"inpreamble", 1}, {"inbody", 1},
               {"nosuch", 0},  {"textbf", 0},    {"", 0}};
  for (auto &c : cases)
    EXPECT_EQ(CheckTeXCS(c.name, (int32_t)strlen(c.name)), c.known) << c.name;
  // A name the document does not mention is looked at by the next run.
  RestartTeX();
  // textbf gave 0 above and gives 1 now, because asking about it made the next run look at it.
  // nosuch has been looked at as well and stays 0, being undefined.
  EXPECT_EQ(CheckTeXCS("textbf", 6), 1);
  EXPECT_EQ(CheckTeXCS("nosuch", 6), 0);
}

TEST_F(EngineRun, TranslationTablesAreNamesOfTheTeXTree) {
  // Null and the empty string are accepted as no table. A path is refused even when it leads to a
  // table that is accepted by its bare name, and so is a name that reads as an option. The last
  // case has to be a valid one, as it leaves cp227.tcx set for the run below.
  struct Case {
    const char *name;
    int ok;
  } cases[] = {{"cp227.tcx", 1},  {nullptr, 1},         {"", 1},
               {"nosuch.tcx", 0}, {"../web2c/cp227.tcx", 0}, {"/usr/share/texlive/texmf-dist/web2c/cp227.tcx", 0},
               {"-ini", 0},       {"cp227.tcx", 1}};
  for (auto &c : cases) EXPECT_EQ(Setup_TCX(c.name), c.ok) << (c.name ? c.name : "null");
  etest::WriteFile(dir.at("doc.tex"), "\\documentclass{article}\\begin{document}Text.\\end{document}\n");
  EXPECT_EQ(Typeset("doc.tex"), 1) << Console();
  EXPECT_NE(Console().find("web2c/cp227.tcx)"), std::string::npos) << Console();
  // Ends with no table, so that tests after this one do not run with cp227.tcx.
  EXPECT_EQ(Setup_TCX(nullptr), 1);
}

TEST_F(EngineRun, PageBackgroundsHoldFromTheirPageOn) {
  etest::WriteFile(dir.at("bg.tex"),
                   "\\documentclass{article}\\usepackage{color}\\begin{document}\n"
                   "One.\\newpage \\pagecolor{yellow}Two.\\newpage Three.\\newpage\n"
                   "\\nopagecolor Four.\\newpage \\pagecolor[rgb]{0,0,1}Five.\n"
                   "\\end{document}\n");
  ASSERT_EQ(Typeset("bg.tex"), 5) << Console();
  // Page 3 sets no colour and keeps the yellow of page 2, \nopagecolor brings back null on page 4,
  // and page 5 has its colour in the model it was given in.
  const char *want[] = {nullptr, "cmyk 0 0 1 0", "cmyk 0 0 1 0", nullptr, "rgb 0 0 1"};
  for (int p = 0; p < 5; p++) {
    const char *got = Engine_DVI->backgrounds[p];
    if (want[p]) {
      EXPECT_STREQ(got, want[p]) << p;
    } else {
      // Printing got is harmless, because the message is built only on failure, when got is not
      // null.
      EXPECT_EQ(got, nullptr) << p << ": " << got;
    }
  }
}

// The child leaves through exit(), not _exit(), because the cleanup under test happens in the
// process's exit handling. The parent then looks for leftovers in a temporary folder that only
// these children use.
TEST_F(EngineRun, AtExitNoPrivateFolderAndNoTeXChildRemain) {
  etest::TempDir tmp;
  etest::WriteFile(dir.at("loop.tex"), "\\def\\a{\\a}\\a\n");
  etest::WriteFile(dir.at("ok.tex"), "Hello.\\bye\n");
  for (const char *name : {"ok.tex", "loop.tex"}) {
    SCOPED_TRACE(name);
    pid_t pid = fork();
    if (pid == 0) {
      setenv("TMPDIR", tmp.path.c_str(), 1);
      setenv("KERNSET_TIMEOUT", "60", 1);
      const char *argv[] = {"-fmt=tex", name};
      // The looping run is left by exit from another thread once TeX
      // runs; the other run ends first and the process exits after it.
      std::string under = tmp.path;
      // The thread has to start before StartTeX(), which does not return while the document loops.
      // It copies the path because it is detached and must not depend on this scope's variables.
      if (!strcmp(name, "loop.tex"))
        std::thread([under] {
          // Waits until a TeX process is there, so that exit() comes in the middle of a run and
          // there is a child to clean up.
          wait_until([&] { return TeXProcessesUnder(under) > 0; }, 600);
          exit(0);
        }).detach();
      TeXPause_Struct pause = TeXPause(0);
      StartTeX(2, argv, &pause);
      exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Checked after waitpid(), when the child has ended and anything still in the folder has been
    // left behind.
    EXPECT_EQ(tmp.names(), std::vector<std::string>{});
    EXPECT_EQ(TeXProcessesUnder(tmp.path), 0);
  }
}

}  // namespace
