// The runner as a program: arguments, exit status, what it shows.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "inkrun_run.h"
#include "run_command.h"

namespace {

struct Program : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(inkrun::startup_code_found()) << inkrun::kNoStartupCode; }
};

// Nothing to run is a failure that says how to use the runner; asked for
// help it says the same and succeeds; a folder is no job.
TEST_F(Program, UsageHelpAndFolders) {
  inkrun::Result r = inkrun::run({INKRUN_PATH});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Usage: Inkrun file.ps"), std::string::npos) << r.err;
  for (const char *help : {"--help", "-h"}) {
    r = inkrun::run({INKRUN_PATH, help});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Usage: Inkrun file.ps"), 0u) << r.out;
    EXPECT_NE(r.out.find("without drawing"), std::string::npos) << r.out;
  }
  mkdir("folder.ps", 0755);
  r = inkrun::run({INKRUN_PATH, "folder.ps"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: 'folder.ps' is a folder, not a PostScript file.\n"), std::string::npos)
      << r.err;
}

TEST_F(Program, ItRunsTheFileAndShowsWhatItPrints) {
  std::ofstream("job.ps") << "(one) print (\\n) print 1 2 add == flush\n";
  inkrun::Result r = inkrun::run({INKRUN_PATH, "job.ps", "ignored"});
  EXPECT_EQ(r.status, 0);
  // Start-up messages ("Loading <VM> ...") are not shown.
  EXPECT_EQ(r.out, ": one\n: 3\n");
}

TEST_F(Program, AJobEndedByAnErrorFails) {
  std::ofstream("bad.ps") << "(before) print flush 1 (a) add (after) print\n";
  inkrun::Result r = inkrun::run({INKRUN_PATH, "bad.ps"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, ": before\n: Error: /typecheck in --add--\n: Operand stack:\n:    1   (a)\n");
  r = inkrun::run({INKRUN_PATH, "no-such-file.ps"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error: /undefinedfilename in --run--"), std::string::npos);
}

// Inkrun has no graphics: a job that stops at a drawing name (a graphics
// operator, or a name of the drawing start-up code such as dvips's first,
// FontDirectory) is told so; other undefined names are plain errors.
TEST_F(Program, AJobThatDrawsIsToldInkrunDoesNotDraw) {
  const std::string note = "Inkrun runs PostScript programs without drawing: ";
  // clang-format off
  struct Case {
    const char *job, *name;
  } cases[] = {{"0 0 moveto\n", "moveto"},
               {"/Helvetica findfont 10 scalefont setfont\n", "findfont"},
               {"FontDirectory /cmr10 known\n", "FontDirectory"},
               {"nosuchname\n", nullptr}};
  // clang-format on
  for (const Case &c : cases) {
    std::ofstream("draws.ps") << c.job;
    inkrun::Result r = inkrun::run({INKRUN_PATH, "draws.ps"});
    EXPECT_EQ(r.status, 1) << c.job;
    if (c.name)
      EXPECT_NE(r.err.find(note + c.name + " belongs to drawing"), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err.find(note), std::string::npos) << r.err;
  }
  // A real page description: dvips's output of a document latex makes.
  if (!have_tool("latex") || !have_tool("dvips")) GTEST_SKIP() << "latex or dvips is not installed";
  std::ofstream("page.tex") << "\\documentclass{article}\\begin{document}Hello.\\end{document}\n";
  ASSERT_EQ(std::system("latex -interaction=batchmode page.tex > /dev/null 2>&1 && "
                        "dvips -q page.dvi -o page.ps > /dev/null 2>&1"),
            0)
      << "latex or dvips failed on a plain page";
  inkrun::Result r = inkrun::run({INKRUN_PATH, "page.ps"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(note), std::string::npos) << r.out << r.err;
}

// Output that cannot be written fails the job, as an error would.
TEST_F(Program, AFullOutputDeviceFails) {
  std::ofstream("full.ps") << "(one) print (\\n) print flush\n";
  int status = std::system((std::string(INKRUN_PATH) + " full.ps > /dev/full 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(Program, ErrorsCaughtByTheJobAreNoFailure) {
  std::ofstream("caught.ps") << "{1 (a) add} stopped pop\n";
  EXPECT_EQ(inkrun::run({INKRUN_PATH, "caught.ps"}).status, 0);
}

TEST_F(Program, FilesLeftOpenKeepTheirLastBytes) {
  std::ofstream("open.ps") << "/f (out.txt) (w) file def f (all of it) writestring\n"
                              "/g (out2.txt) (w) file def g (and this) writestring quit\n";
  EXPECT_EQ(inkrun::run({INKRUN_PATH, "open.ps"}).status, 0);
  std::string text;
  std::getline(std::ifstream("out.txt"), text);
  EXPECT_EQ(text, "all of it");
  std::getline(std::ifstream("out2.txt"), text);
  EXPECT_EQ(text, "and this");  // quit ends the job at once, files are closed too
}

TEST_F(Program, QuitEndsAtOnceWithThePendingLine) {
  std::ofstream("quit.ps") << "(last words) print quit (never) print\n";
  inkrun::Result r = inkrun::run({INKRUN_PATH, "quit.ps"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ": last words\n");
}

TEST_F(Program, LineOperatorsReachTheShellAndStandardInput) {
  std::ofstream("lines.ps") << "80 string readcmdline print (echo from the shell) system == flush\n";
  inkrun::Result r = inkrun::run({INKRUN_PATH, "lines.ps"}, "typed line\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ": typed line\nRUN/Wait echo from the shell\nfrom the shell\n: 0\n");
}

// The DVI and TTFEncode modules come after the line operators: a DVI file
// written and read back, and TTFEncode's RemoveFontResource in place of
// the line module's unregistered one.
TEST_F(Program, DviAndFontOperatorsAreThere) {
  std::ofstream("dvi.ps")
      << "/f (two.dvi) (w) file def (c) 1000 2 1 f dviwriteinit 4 dviwritepage [9] dviwritepage\n"
         "1 1 false dviwritepost f closefile (two) dviopen pop /Pages get {=} forall\n"
         "(x) RemoveFontResource = /ttfinfo where {pop (ttf) =} if\n";
  inkrun::Result r = inkrun::run({INKRUN_PATH, "dvi.ps"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Open DVI file: two\nCollect Page Index by walking pages\n: 49true(ttf)\n");
}

}  // namespace
