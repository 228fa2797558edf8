// Hostile documents through the export host, which runs a document in the
// restricted state in one bracket: nothing it plants among the writer's
// hooks runs when the document ends, images that end early or begin inside
// another leave a PDF that qpdf finds clean, and nothing it does changes
// what a later program reads from the shared block.
#include <gtest/gtest.h>
#include <unistd.h>

#include "writer_env.h"

namespace {

using wenv::export_host;

class WriterHostile : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override { dir = wenv::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  CommandResult pdf(const std::string &program, const std::string &out = "out.pdf") {
    write_file(dir + "/doc.ps", "%!PS\n" + program + "\n");
    return export_host("-device PDF -out " + shell_quote(dir + "/" + out) + " " + shell_quote(dir + "/doc.ps"));
  }
  void expect_clean(const std::string &name) {
    CommandResult q = run_command("qpdf --check " + shell_quote(dir + "/" + name));
    EXPECT_EQ(q.status, 0) << q.out;
    EXPECT_NE(q.out.find("No syntax or stream encoding errors"), std::string::npos) << q.out;
  }
};

// The writer's hooks come from internaldict and systemdict, which refuse a
// document's stores, and run after the document's bracket is closed.
TEST_F(WriterHostile, PlantedHooksNeverRun) {
  REQUIRE_TOOL("qpdf");
  auto planted = [this](const char *name) { return "(" + dir + "/" + name + ") (w) file closefile"; };
  CommandResult r = pdf("{1183615869 internaldict /PDFWrite_DocInfo {pop " + planted("docinfo") +
                        "} put} stopped pop $error /errorname get == "
                        "/PDF.FinishDoc {pop " +
                        planted("finish") + "} def "
                                            "userdict /PDFWrite_DocInfo {pop " +
                        planted("userdict") + "} put showpage");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char *name : {"docinfo", "finish", "userdict"})
    EXPECT_NE(access((dir + "/" + name).c_str(), F_OK), 0) << name << " was made";
  expect_clean("out.pdf");
  EXPECT_NE(read_file(dir + "/out.pdf").find("/Producer (Tilvex)"), std::string::npos);
}

// quit in a document is refused: the export goes on and writes its pages,
// whether the document stops the error or the error ends the file.
TEST_F(WriterHostile, QuitEndsNeitherTheExportNorItsPDF) {
  REQUIRE_TOOL("qpdf");
  CommandResult r = pdf("{quit} stopped pop $error /errorname get == showpage", "stopped.pdf");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("/invalidaccess"), std::string::npos) << r.out;
  expect_clean("stopped.pdf");
  r = pdf("showpage quit", "bare.pdf");
  EXPECT_EQ(r.status, 1) << "an error ended the file\n"
                         << r.out;
  expect_clean("bare.pdf");
}

// A page whose code never ends is stopped at the time limit: the pages
// before it are written and the file is finished.
TEST_F(WriterHostile, AnEndlessPageIsStoppedAndThePagesBeforeItAreWritten) {
  REQUIRE_TOOL("qpdf");
  // A second of the limit, from the user's settings, for this test only.
  std::string settings = std::string(getenv("HOME")) + "/Library/Kwrohz IzE";
  run_command("mkdir -p " + shell_quote(settings));
  write_file(settings + "/TEXMF.INI", "[memory]\nDocumentTimeLimit=1000\n");
  CommandResult r = pdf("72 72 moveto 100 100 rlineto stroke showpage "
                        "{{{} loop} stopped pop} loop showpage");
  write_file(settings + "/TEXMF.INI", "[memory]\n");
  EXPECT_NE(r.out.find("time limit"), std::string::npos) << r.out;
  expect_clean("out.pdf");
  CommandResult n = run_command("qpdf --show-npages " + shell_quote(dir + "/out.pdf"));
  EXPECT_EQ(n.out.substr(0, 2), "1\n") << n.out;
}

// A source that ends after three bytes of an image of 2^31 - 1 rows: the
// image ends there.
TEST_F(WriterHostile, ImageWhoseDataEndsEarly) {
  REQUIRE_TOOL("qpdf");
  CommandResult r = pdf("72 72 translate 100 100 scale "
                        "1 2147483647 8 [1 0 0 1 0 0] (abc) 0 () /SubFileDecode filter image "
                        "4 4 8 [4 0 0 4 0 0] (abcdefgh) image showpage");
  EXPECT_EQ(r.status, 0) << r.out;
  expect_clean("out.pdf");
}

// An image drawn by the data procedure of another is refused: the other's
// stream stays whole.
TEST_F(WriterHostile, ImageInsideAnImage) {
  REQUIRE_TOOL("qpdf");
  CommandResult r = pdf("72 72 translate 100 100 scale "
                        "8 8 8 [8 0 0 8 0 0] {8 8 8 [8 0 0 8 0 0] {64 string} image 64 string} image showpage");
  EXPECT_NE(r.out.find("an image drawn while another image reads its data"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Error: /limitcheck in --image--"), std::string::npos) << r.out;
  expect_clean("out.pdf");
}

// The three chained exploits: a document writing into the host's texts
// (the settings paths lie in the shared block) would make the next program
// read planted settings, read outside its confined folders and run a
// planted prolog. Two processes share one shared block in a private
// folder; the second reads the same settings before and after the first.
TEST_F(WriterHostile, ADocumentCannotChangeWhatTheNextProgramReads) {
  std::string home = dir + "/home";
  run_command("mkdir -p " + shell_quote(home));
  std::string env = "HOME=" + shell_quote(home) + " TILVEX_FDL_SUFFIX=-hostile-" + std::to_string(getpid()) + " ";
  write_file(dir + "/probe.ps",
             "(" + dir + "/probe.txt) (w) file dup 4096 string (TEXMF) (common) KRVValue writestring "
                         "dup TEXMF.INI writestring dup Tilvex.INI writestring "
                         "dup 4096 string (<VM>ZUVadide) KRVFind writestring "
                         "dup statusdict /StartUpDirectory get writestring closefile\n");
  write_file(dir + "/empty.ps", "%!PS\n");
  auto probe = [&]() {
    unlink((dir + "/probe.txt").c_str());
    CommandResult r = run_command(env + EXPORT_HOST_PATH + " -init " + shell_quote(dir + "/probe.ps") +
                                  " " + shell_quote(dir + "/empty.ps"));
    EXPECT_EQ(r.status, 0) << r.out;
    return read_file(dir + "/probe.txt");
  };
  std::string before = probe();
  ASSERT_NE(before, "");
  write_file(dir + "/doc.ps",
             "%!PS\n/p (/P) def /tries 0 def\n"
             "[{p Tilvex.INI cvs} {p TEXMF.INI copy} {p statusdict /StartUpDirectory get copy}\n"
             " {10 36 Tilvex.INI cvrs} {TEXMF.INI 4330 type1encrypt} {Tilvex.INI 4330 type1decrypt}\n"
             " {Tilvex.INI (?<$TEXMF>) KRVFind} {TEXMF.INI (TEXMF) (common) KRVValue}\n"
             " {() (common) (TEXMF) Tilvex.INI getprofilestring} {Tilvex.INI GetWindowsDirectory}\n"
             " {Tilvex.INI 16 (k) RegQueryValue} {Tilvex.INI /NullEncode filter p writestring}\n"
             " {p statusdict /product get copy} {Tilvex.INI 0 80 put}]\n"
             "{stopped {/tries tries 1 add def} if} forall\n"
             "tries 14 ne {/notrefused undefinedname} if\n");
  CommandResult r = run_command(env + EXPORT_HOST_PATH + " -device PDF -out " + shell_quote(dir + "/out.pdf") +
                                " " + shell_quote(dir + "/doc.ps"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(probe(), before);
  run_command("rm -f /dev/shm/tilvex-fdl-*-hostile-" + std::to_string(getpid()));
}

}  // namespace
