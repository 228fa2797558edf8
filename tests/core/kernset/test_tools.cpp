// BibTeX and MakeIndex on the files the engine keeps, documents
// that read the terminal, and the output buffers the host keeps of its runs.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "exec.h"
#include "findel.h"
#include "kernelcase.h"
#include "module.h"
#include "opstack.h"
#include "engine_env.h"

namespace {

using namespace engine_env;

std::string AllText(etest::TempDir &dir) {
  std::string all;
  for (const std::string &page : OurPages(dir)) all += page;
  return all;
}

// Engine outputs the host keeps in versions of their own beside the
// committed buffer ("x.aux_3").
std::vector<std::string> VersionBuffers() {
  std::vector<std::string> names;
  for (_BUFFER *b = BufList; b; b = b->next) {
    std::string name = b->name ? b->name : "";
    size_t under = name.rfind('_');
    if (under != std::string::npos && under + 1 < name.size() &&
        name.find_first_not_of("0123456789", under + 1) == std::string::npos && name.find('.') < under)
      names.push_back(name);
  }
  return names;
}

// A real database and \cite, an index: the menu's programs work on the
// engine's .aux and .idx, and the pages settle without another command.
TEST_F(EngineRun, BibtexAndMakeindexWorkOnTheEnginesFilesAndTheCitationsSettle) {
  if (access("/usr/bin/bibtex", X_OK) != 0 || access("/usr/bin/makeindex", X_OK) != 0)
    GTEST_SKIP() << "bibtex or makeindex is not installed";
  etest::WriteFile(dir.at("refs.bib"),
                   "@book{knuth84, author = {Donald E. Knuth}, title = {The {\\TeX}book},\n"
                   "  publisher = {Addison-Wesley}, year = 1984}\n"
                   "@article{lamport, author = {Leslie Lamport}, title = {Unused}, journal = {J}, year = 1990}\n");
  etest::WriteFile(dir.at("main.tex"),
                   "\\documentclass{article}\n\\usepackage{makeidx}\n\\makeindex\n\\begin{document}\n"
                   "As Knuth wrote~\\cite{knuth84}, boxes\\index{boxes} and glue\\index{glue}.\n"
                   "\\bibliographystyle{plain}\n\\bibliography{refs}\n\\printindex\n\\end{document}\n");
  ASSERT_EQ(mkdir(dir.at("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.at("elsewhere/planted").c_str(), dir.at("main.ind").c_str()), 0);
  ASSERT_GE(Typeset("main.tex"), 1) << Console();
  EXPECT_NE(AllText(dir).find("Knuthwrote[?]"), std::string::npos) << AllText(dir);

  // Only those two programs; never from a document.
  PS_clear();
  PS_PushString("latex", 1);
  EXPECT_NE(XPS_Generic.exec(15, nullptr, nullptr), 0);  // tex.tool: rangecheck
  PS_clear();
  PS_PushString("bibtex", 1);
  ASSERT_EQ(XPS_Generic.exec(15, nullptr, nullptr), 0) << Console();
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(PS_TOP(0).value.i, 0) << Console();
  PS_clear();
  EXPECT_NE(Console().find("Database file #1: refs.bib"), std::string::npos) << Console();
  std::string text = AllText(dir);
  EXPECT_NE(text.find("Knuthwrote[1]"), std::string::npos) << text << "\n"
                                                           << Console();
  EXPECT_NE(text.find("TheTEXbook"), std::string::npos) << text;
  EXPECT_EQ(text.find("Unused"), std::string::npos) << text;

  EXPECT_EQ(Engine_RunTool("makeindex"), 0) << Console();
  text = AllText(dir);
  EXPECT_NE(text.find("boxes,1"), std::string::npos) << text;
  EXPECT_NE(text.find("glue,1"), std::string::npos) << text;
  EXPECT_NE(text.find("Knuthwrote[1]"), std::string::npos) << text;
  // What the programs made lies beside the document too, never through a
  // link planted there; TeX's own files do not.
  for (const char *made : {"main.aux", "main.blg", "main.idx"})
    EXPECT_NE(access(dir.at(made).c_str(), F_OK), 0) << made;
  EXPECT_NE(etest::ReadFile(dir.at("main.bbl")).find("The {\\TeX}book"), std::string::npos);
  EXPECT_NE(etest::ReadFile(dir.at("main.ind")).find("\\item boxes, 1"), std::string::npos);
  struct stat st;
  ASSERT_EQ(lstat(dir.at("main.ind").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(access(dir.at("elsewhere/planted").c_str(), F_OK), 0);

  // An edit after them keeps what they made.
  _BUFFER *b = Find_Buffer((cwd + "main.tex").c_str());
  ASSERT_NE(b, nullptr);
  EditLine(b, "As Knuth", "Edited. ");
  Continue();
  text = AllText(dir);
  EXPECT_NE(text.find("Edited.AsKnuthwrote[1]"), std::string::npos) << text;
  EXPECT_NE(text.find("glue,1"), std::string::npos) << text;

  // Another document, then this one again, as after Exit and a new start:
  // the citations and the index are still there.
  etest::WriteFile(dir.at("other.tex"), "\\documentclass{article}\n\\begin{document}\nOther.\n\\end{document}\n");
  ASSERT_GE(Typeset("other.tex"), 1) << Console();
  ASSERT_GE(Typeset("main.tex"), 1) << Console();
  text = AllText(dir);
  EXPECT_NE(text.find("Knuthwrote[1]"), std::string::npos) << text << "\n"
                                                           << Console();
  EXPECT_NE(text.find("glue,1"), std::string::npos) << text;
}

// \typein stops the run as latex's nonstop mode does; the console says
// why, and the error stands at the line that reads.
TEST_F(EngineRun, ADocumentThatReadsTheTerminalSaysWhyItStopped) {
  etest::WriteFile(dir.at("ask.tex"),
                   "\\documentclass{article}\n\\begin{document}\nFirst words.\n"
                   "\\typein[\\answer]{Which paper?}\nMore words.\n\\end{document}\n");
  Typeset("ask.tex");
  std::string console = Console();
  EXPECT_NE(console.find("ask.tex:4: Emergency stop.\n*** (cannot \\read from terminal"), std::string::npos) << console;
  EXPECT_NE(console.find("cannot \\read from terminal in nonstop modes"), std::string::npos) << console;
  EXPECT_NE(console.find("the document reads from the terminal"), std::string::npos) << console;
  ASSERT_GE(TeXErrorCount, 1) << console;
  EXPECT_EQ(TeXError[TeXErrorCount - 1].buffer, Find_Buffer((cwd + "ask.tex").c_str()));
  EXPECT_EQ(TeXError[TeXErrorCount - 1].line, 4) << console;
}

// Every run hands its .aux and .log over again: the host keeps the
// committed text and no working version per run.
TEST_F(EngineRun, RunsAddNoVersionBuffers) {
  etest::WriteFile(dir.at("doc.tex"), Pages(3));
  ASSERT_GE(Typeset("doc.tex"), 2) << Console();
  _BUFFER *b = Find_Buffer((cwd + "doc.tex").c_str());
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 3; i++) {
    EditLine(b, "EditHere", "More ", 8);
    Continue();
  }
  EXPECT_NE(Find_Buffer((cwd + "doc.aux").c_str()), nullptr);
  EXPECT_NE(Find_Buffer((cwd + "doc.log").c_str()), nullptr);
  EXPECT_EQ(VersionBuffers(), std::vector<std::string>());
}

// A document that writes many files: the first of them become tabs of the
// working files, the others are listed in the messages and kept as buffers.
TEST_F(EngineRun, ManyWrittenFilesAreListedNotOpenedAsTabs) {
  etest::WriteFile(dir.at("many.tex"),
                   "\\documentclass{article}\n\\newwrite\\w\\newcount\\n\n"
                   "\\loop\\advance\\n by 1 \\immediate\\openout\\w=part\\the\\n.txt "
                   "\\immediate\\write\\w{\\the\\n}\\immediate\\closeout\\w\\ifnum\\n<80 \\repeat\n"
                   "\\begin{document}Many.\\end{document}\n");
  ASSERT_GE(Typeset("many.tex"), 1) << Console();
  int tabs = 0, buffers = 0;
  for (int i = 1; i <= 80; i++) {
    _BUFFER *b = Find_Buffer((cwd + "part" + std::to_string(i) + ".txt").c_str());
    if (!b) continue;
    buffers++;
    if (b->views) tabs++;
  }
  EXPECT_EQ(buffers, 80);
  // The last one written is listed among the newest messages.
  const char *texts[64];
  int n = KRVGetMessages(texts, 64);
  bool listed = false;
  for (int i = 0; i < n; i++)
    listed = listed || (texts[i] && strstr(texts[i], ("Working file, not opened as a tab: " + cwd + "part80.txt").c_str()));
  EXPECT_TRUE(listed);
  int all_tabs = 0;
  for (_BUFFER *b = BufList; b; b = b->next)
    if (b->views && (b->flags & 0x2800)) all_tabs++;  // written or committed by the engine
  EXPECT_LE(all_tabs, 50);
  EXPECT_GE(tabs, 40);
}

// Children of this process that have ended and were not waited for.
int DefunctChildren() {
  int n = 0;
  DIR *d = opendir("/proc");
  while (struct dirent *e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string stat = etest::ReadFile(std::string("/proc/") + e->d_name + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() && state == 'Z') n++;
  }
  if (d) closedir(d);
  return n;
}

// The preamble's format is made beside the first run; a run that stalls
// and is stopped leaves no defunct TeX behind.
TEST_F(EngineRun, AStalledRunLeavesNoDefunctTeX) {
  setenv("KERNSET_STALL", "3", 1);
  etest::WriteFile(dir.at("stall.tex"),
                   "\\documentclass{article}\n\\begin{document}\nWords.\n\\def\\a{\\a}\\a\n\\end{document}\n");
  Typeset("stall.tex");
  EXPECT_NE(Console().find("made no progress"), std::string::npos) << Console();
  EXPECT_EQ(DefunctChildren(), 0);
  unsetenv("KERNSET_STALL");
}

}  // namespace
