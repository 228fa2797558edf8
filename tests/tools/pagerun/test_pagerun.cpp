// Exports of documents latex makes, run in the page process through the
// program's client: PDF, SVG and PostScript that outside tools accept, the
// file in place only once whole; the process's walls alone (the test build
// with the restricted state off) against a document that writes, starts
// processes and reads outside its folders; a process that dies at a page;
// a prolog that stores into globaldict and defines a resource; pages drawn
// into the program's bitmap as Ghostscript draws them.
#include <gtest/gtest.h>
#include <ctype.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "file_text.h"
#include "no_toolkit.h"
#include "pageclient.h"
#include "pagewire.h"
#include "pdfwrite.h"
#include "run_command.h"
#include "sandbox.h"

namespace {

const std::string kPagerun = PAGERUN_PATH, kPagerunOpen = PAGERUN_OPEN_PATH, kPageDiff = PAGE_DIFF_PATH,
                  kHostile = PAGERUN_HOSTILE_PATH;

std::string Dir;
std::string Out;  // the file of the running export

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The names in the folder, one a line.
std::string listing(const std::string &dir) { return run_command("ls -A " + shell_quote(dir)).out; }

int BegunWithFile = 0;
// Pages begun, and what the export's begun hook found: its calls, the
// files the outputs had opened and the pages begun by then.
int PagesBegun = 0, Begun = 0, OpensAtBegun = -1, PagesAtBegun = -1;
int Opens = 0;
void progress(int32_t, int32_t) {
  BegunWithFile += exists(Out);
  PagesBegun++;
}
void begun() {
  Begun++;
  OpensAtBegun = Opens;
  PagesAtBegun = PagesBegun;
}

class PageRun : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    if (!have_tool("latex")) GTEST_SKIP() << "latex is not installed";
    dir = std::string(getenv("HOME")) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    run_command("rm -rf " + shell_quote(dir) + " && mkdir -p " + shell_quote(dir));
    PageProcess_CrashAtPage = -1;
  }
  void TearDown() override { PageProcess_CrashAtPage = -1; }
  std::string latex(const std::string &name, const std::string &body) {
    write_file(dir + "/" + name + ".tex", body);
    CommandResult r =
        run_command("cd " + shell_quote(dir) + " && latex -interaction=batchmode " + name + ".tex >/dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    return dir + "/" + name + ".dvi";
  }
  // Exports every page of the DVI into out, in a fresh process of the
  // program or in one started ahead.
  // The export of every page of the DVI into out, the counts above reset.
  static PageExport_Struct request(const std::string &dvi, const std::string &out, int device, int32_t pages,
                                   const PDFW_Outputs_Struct *outputs = nullptr) {
    PageExport_Struct e;
    e.dvi_path = dvi;
    e.device = device;
    e.out = out;
    for (int32_t p = 0; p < pages; p++) e.pages.push_back(p);
    PDFWrite_SaveSettings(&e.settings);
    e.time_limit = 10000;
    e.outputs = outputs ? outputs : PDFW_OwnOutputs(out.c_str());
    e.progress = progress;
    e.begun = begun;
    Out = out;
    BegunWithFile = PagesBegun = Begun = Opens = 0;
    OpensAtBegun = PagesAtBegun = -1;
    return e;
  }
  PageExportResult_Struct run(const std::string &program, const std::string &dvi, const std::string &out,
                              int device, int32_t pages, PageProcess_Struct *ahead = nullptr,
                              const PDFW_Outputs_Struct *outputs = nullptr) {
    PageExport_Struct e = request(dvi, out, device, pages, outputs);
    PageExportResult_Struct r;
    if (ahead)
      PageProcess_ExportIn(ahead, e, &r);
    else
      PageProcess_Export(program.c_str(), e, &r);
    PDFW_OwnOutputs(nullptr);
    return r;
  }
  // Draws a page of US letter at 100 pixels an inch (the page view's zoom
  // 1), or at `dpi`, without smoothing.
  // The page view's flags with hyperlink anchors shown (DVI_ShowMask's bit 14).
  static constexpr uint32_t kShowAnchors = 1u << 14;
  PageDrawResult_Struct draw(const std::string &program, const std::string &dvi, int32_t page, int dpi = 100,
                             int width = 0, int height = 0) {
    PageDraw_Struct d;
    d.dvi_path = dvi;
    d.page = page;
    d.zoom = dpi / 100.0f;
    d.width = width ? width : 85 * dpi / 10;
    d.height = height ? height : 11 * dpi;
    d.antialias = false;
    d.time_limit = 10000;
    d.show = kShowAnchors;
    PageDrawResult_Struct r;
    PageProcess_Draw(program.c_str(), d, &r);
    return r;
  }
};

// Outputs that keep the user's file on disk and the side files in memory:
// an export's many asks cost no disk.
int memory_open(const char *target, int *fd) {
  *fd = Out == target ? open(target, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : memfd_create("side", MFD_CLOEXEC);
  return *fd < 0 ? errno : 0;
}
int memory_scratch(int *) { return EACCES; }
void memory_drop(const char *) {}
int memory_finish(int keep) { return keep ? 1 : 0; }
const PDFW_Outputs_Struct kMemoryOutputs = {memory_open, memory_scratch, memory_drop, memory_finish};

// The program's own outputs, each open counted.
const PDFW_Outputs_Struct *Own = nullptr;
int counted_open(const char *target, int *fd) {
  Opens++;
  return Own->Open(target, fd);
}
int own_scratch(int *fd) { return Own->Scratch(fd); }
void own_drop(const char *target) { Own->Drop(target); }
int own_finish(int keep) { return Own->Finish(keep); }
const PDFW_Outputs_Struct kCountedOutputs = {counted_open, own_scratch, own_drop, own_finish};

// An SVG export takes the files its device makes for the job: a picture's
// name asked for again for each glyph drawn that equals an earlier one
// counts once, however often it is asked; a page or picture named
// otherwise than the writer names them (leading zeros, a number past the
// job's, the first page's, past the pictures' bound) fails the export,
// and the message names it.
TEST_F(PageRun, AnSVGExportTakesTheNamesItsDeviceWrites) {
  std::string dvi = latex("two", "\\documentclass{article}\\begin{document}One.\\newpage Two.\\end{document}\n");
  std::string out = dir + "/out.svg";
  write_file(dir + "/hostile.txt", "pictures " + std::to_string(PAGEWIRE_PICTURES_MAX + 2) + "\n");
  PageExportResult_Struct r = run(kHostile, dvi, out, PW_DEVICE_SVG, 2, nullptr, &kMemoryOutputs);
  EXPECT_TRUE(r.written) << r.why;
  const char *names[] = {"_p01.svg", "_p00.svg", "_p4294967297.svg", "_p0.svg", "_x01.png", "_x0.png", "_x65537.png"};
  for (size_t k = 0; k < sizeof names / sizeof *names; k++) {
    SCOPED_TRACE(names[k]);
    write_file(dir + "/hostile.txt", "name " + std::to_string(k) + "\n");
    PageExportResult_Struct refused = run(kHostile, dvi, out, PW_DEVICE_SVG, 2, nullptr, &kMemoryOutputs);
    EXPECT_FALSE(refused.written);
    EXPECT_NE(refused.why.find("asked for a file that is not the export's: " + dir + "/out" + names[k]),
              std::string::npos)
        << refused.why;
  }
}

// Dark pixels of a page and the box around them.
struct Ink {
  long dark = 0;
  int box[4] = {1 << 30, 1 << 30, -1, -1};
  void add(int x, int y) {
    dark++;
    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
  }
};
Ink ink_of(const std::vector<uint32_t> &pixels, int width) {
  Ink ink;
  for (size_t i = 0; i < pixels.size(); i++) {
    uint32_t v = pixels[i];
    if (((v >> 16 & 255) + (v >> 8 & 255) + (v & 255)) / 3 < 128) ink.add((int)(i % width), (int)(i / width));
  }
  return ink;
}
// A binary PGM from Ghostscript.
Ink ink_of_pgm(const std::string &pgm) {
  Ink ink;
  // The header's numbers, past its comment lines.
  int v[3] = {0, 0, 0};
  size_t at = 2;
  for (int k = 0; k < 3 && at < pgm.size(); k++) {
    while (at < pgm.size() && (isspace((unsigned char)pgm[at]) || pgm[at] == '#'))
      at = pgm[at] == '#' ? pgm.find('\n', at) : at + 1;
    for (; at < pgm.size() && isdigit((unsigned char)pgm[at]); at++) v[k] = v[k] * 10 + (pgm[at] - '0');
  }
  at++;
  int width = v[0], height = v[1];
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width && at < pgm.size(); x++, at++)
      if ((unsigned char)pgm[at] < 128) ink.add(x, y);
  return ink;
}

// A page drawn by `draw` against Ghostscript's drawing of dvips' page of
// the same DVI (name.dvi in the test's folder), at the same resolution.
void expect_ghostscripts_ink(const PageDrawResult_Struct &r, const std::string &dir, const std::string &name,
                             long least, int dpi = 100) {
  SCOPED_TRACE(name);
  Ink ours = ink_of(r.pixels, 85 * dpi / 10);
  run_command("cd " + shell_quote(dir) + " && dvips -q -t letter -o " + name + ".ps " + name + ".dvi");
  std::string size = " -r" + std::to_string(dpi) + " -g" + std::to_string(85 * dpi / 10) + "x" + std::to_string(11 * dpi);
  Ink theirs = ink_of_pgm(run_command("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pgmraw" + size +
                                      " -dFIXEDMEDIA -sOutputFile=- " + shell_quote(dir + "/" + name + ".ps") +
                                      " 2>/dev/null")
                              .out);
  ASSERT_GT(theirs.dark, least) << "Ghostscript draws the page";
  EXPECT_NEAR(ours.dark, theirs.dark, theirs.dark / 20);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(ours.box[k], theirs.box[k], 3) << "the ink's box, side " << k;
}

// Ghostscript's drawing of a page of a PostScript or PDF file, without
// smoothing, at 100 dpi.
void ghostscript_ppm(const std::string &in, int page, int width, int height, const std::string &ppm) {
  std::string n = std::to_string(page + 1);
  run_command("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r100 -dFIXEDMEDIA -dUseFastColor "
              "-dTextAlphaBits=1 -dGraphicsAlphaBits=1 -g" +
              std::to_string(width) + "x" + std::to_string(height) + " -dFirstPage=" + n + " -dLastPage=" + n +
              " -sOutputFile=" + shell_quote(ppm) + " " + shell_quote(in));
}

// Our page of name.dvi in name-<page>-ours.ppm (width x height pixels at
// 100 dpi) against Ghostscript's drawing of dvips' page on its own paper:
// at most 0.2% of the pixels differ beyond an edge shift (page_diff's rule).
void expect_ghostscripts_ppm(const std::string &dir, const std::string &name, int page, int width, int height) {
  std::string base = dir + "/" + name + "-" + std::to_string(page + 1);
  if (!exists(dir + "/" + name + ".ps"))
    run_command("cd " + shell_quote(dir) + " && dvips -q -o " + name + ".ps " + name + ".dvi");
  ghostscript_ppm(dir + "/" + name + ".ps", page, width, height, base + "-gs.ppm");
  CommandResult diff = run_command(kPageDiff + " " + shell_quote(base + "-ours.ppm") + " " +
                                   shell_quote(base + "-gs.ppm") + " 0.2 " + shell_quote(base + "-faults.ppm"));
  EXPECT_EQ(diff.status, 0) << diff.out << "(faults in red: " << base << "-faults.ppm)";
}

// The same for a page drawn by `draw`.
void expect_ghostscripts_page(const PageDrawResult_Struct &r, const std::string &dir, const std::string &name,
                              int page, int width, int height) {
  SCOPED_TRACE(name + " page " + std::to_string(page + 1));
  ASSERT_TRUE(r.drawn) << r.why;
  ASSERT_EQ(r.pixels.size(), (size_t)width * height);
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (uint32_t v : r.pixels) ppm += {(char)(v >> 16), (char)(v >> 8), (char)v};
  write_file(dir + "/" + name + "-" + std::to_string(page + 1) + "-ours.ppm", ppm);
  expect_ghostscripts_ppm(dir, name, page, width, height);
}

const char kThreePages[] =
    "\\documentclass{article}\n\\begin{document}\n"
    "Quartz walls one.\\newpage Quartz walls two.\\newpage Quartz walls three.\n"
    "\\end{document}\n";

TEST_F(PageRun, ExportsPdfSvgAndPostScriptInThePageProcess) {
  std::string dvi = latex("three", kThreePages);
  std::string pdf = dir + "/three.pdf";
  PageExportResult_Struct r = run(kPagerun, dvi, pdf, PW_DEVICE_PDF, 3);
  ASSERT_TRUE(r.written) << r.why;
  EXPECT_GE(r.walls, SANDBOX_NO_LANDLOCK);
  EXPECT_EQ(BegunWithFile, 0) << "the file was there before the export ended";
  if (have_tool("qpdf")) {
    CommandResult check = run_command("qpdf --check " + shell_quote(pdf));
    EXPECT_EQ(check.status, 0) << check.out;
  }
  if (have_tool("pdftotext")) {
    std::string text = run_command("pdftotext " + shell_quote(pdf) + " -").out;
    EXPECT_NE(text.find("Quartz walls two."), std::string::npos) << text;
    EXPECT_NE(text.find("Quartz walls three."), std::string::npos) << text;
  }
  std::string svg = dir + "/svg/three.svg";
  mkdir((dir + "/svg").c_str(), 0755);
  r = run(kPagerun, dvi, svg, PW_DEVICE_SVG, 3);
  ASSERT_TRUE(r.written) << r.why;
  std::string names = listing(dir + "/svg");
  EXPECT_EQ(names, "three.svgz\nthree_p1.svgz\nthree_p2.svgz\n")
      << "one file a page, and no temporary one left";
  if (have_tool("xmllint")) {
    CommandResult lint = run_command("cd " + shell_quote(dir + "/svg") + " && xmllint --noout three*.svg*");
    EXPECT_EQ(lint.status, 0) << lint.out;
  }
  std::string ps = dir + "/three.ps";
  r = run(kPagerun, dvi, ps, PW_DEVICE_PS, 3);
  ASSERT_TRUE(r.written) << r.why;
  EXPECT_EQ(read_file(ps).compare(0, 4, "%!PS"), 0);
  if (have_tool("gs")) {
    CommandResult gs = run_command("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox " + shell_quote(ps));
    EXPECT_EQ(gs.status, 0) << gs.out;
    EXPECT_EQ(std::count(gs.out.begin(), gs.out.end(), '\n'), 6) << "three pages' boxes:\n"
                                                                 << gs.out;
  }
}

// The export's begun hook, where the program opens its progress box and
// lets its window paint, comes once, when the process has its first file
// and before its first page: the pages are written while the program
// works. A file that cannot be opened begins nothing.
TEST_F(PageRun, AnExportHasBegunOnceItsFileIsGiven) {
  std::string dvi = latex("three", kThreePages);
  mkdir((dir + "/svg").c_str(), 0755);
  const struct {
    const char *why;
    std::string out;
    int device;
    bool written;
  } rows[] = {
      {"a PDF file", dir + "/three.pdf", PW_DEVICE_PDF, true},
      {"SVG, a file a page", dir + "/svg/three.svg", PW_DEVICE_SVG, true},
      {"PostScript, its pages written aside", dir + "/three.ps", PW_DEVICE_PS, true},
      {"a folder that is not there", dir + "/none/three.pdf", PW_DEVICE_PDF, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.why);
    Own = PDFW_OwnOutputs(row.out.c_str());
    PageExportResult_Struct r = run(kPagerun, dvi, row.out, row.device, 3, nullptr, &kCountedOutputs);
    ASSERT_EQ(r.written, row.written) << r.why;
    EXPECT_EQ(Begun, row.written ? 1 : 0);
    if (!row.written) continue;
    EXPECT_EQ(OpensAtBegun, 1) << "the first file, and no other yet";
    EXPECT_EQ(PagesAtBegun, 0);
    EXPECT_EQ(PagesBegun, 3);
  }
}

// The page process holds no toolkit.
TEST(PageRunProgram, LinksNoToolkit) {
  if (!have_tool("ldd")) GTEST_SKIP() << "ldd is not installed";
  expect_no_toolkit(kPagerun, "libfindel");
}

// No program asks the loader for the kernel's switch of the restricted
// state: a library loaded first (LD_PRELOAD) would fill it and turn the
// state off. The tests' page process alone switches it, by its own
// definition. readelf reads the dynamic symbols alone; nm tries every
// object format on each of the large binaries first.
TEST(PageRunProgram, NoProgramTakesTheRestrictedStatesSwitchFromTheLoader) {
  if (!have_tool("nm") || !have_tool("readelf")) GTEST_SKIP() << "nm or readelf is not installed";
  std::string bin = kPagerun.substr(0, kPagerun.rfind('/'));
  CommandResult offered = run_command("cd " + shell_quote(bin) +
                                      " && for f in *; do case \"$f\" in *_test*|*fuzz*) continue;; esac;"
                                      " [ -f \"$f\" ] && [ -x \"$f\" ] && readelf --dyn-syms -W \"$f\" 2>/dev/null"
                                      " | grep -q ' PS_RestrictedStateOff$' && echo \"$f\"; done; true");
  EXPECT_EQ(offered.out, "") << "these take the switch from the loader";
  CommandResult own = run_command("nm " + shell_quote(kPagerunOpen));
  EXPECT_NE(own.out.find(" R PS_RestrictedStateOff\n"), std::string::npos) << "the tests' page process has no switch";
}

// The first wall off: what a page's code tries fails by the process's own
// walls, nothing appears on disk, and the export still ends.
TEST_F(PageRun, TheWallsAloneHoldAgainstAHostileDocument) {
  std::string doc = dir + "/doc";
  mkdir(doc.c_str(), 0755);
  std::string victim = dir + "/victim";
  // clang-format off
  struct Row {
    const char *what, *code;
    bool needs_landlock;
  } rows[] = {
      {"a file written beside the document", "(written.txt) (w) file dup (gotcha) writestring closefile", false},
      {"a file written by its full name", "(@DIR@/victim) (w) file dup (gotcha) writestring closefile", false},
      {"a process", "(touch @DIR@/victim) (w) pipefile closefile", false},
      {"a process through a file's name", "(%pipe%touch @DIR@/victim) (w) file closefile", false},
      {"a file removed", "(@DIR@/keep) deletefile", true},
      {"a file renamed", "(@DIR@/keep) (@DIR@/victim) renamefile", true},
      {"a file outside its folders read into the page",
       "/Courier findfont 10 selectfont 0 0 moveto (/etc/passwd) (r) file 200 string readstring pop show",
       true},
  };
  // clang-format on
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    unlink(victim.c_str());
    unlink((doc + "/written.txt").c_str());
    write_file(dir + "/keep", "kept");
    std::string code = row.code;
    for (size_t at; (at = code.find("@DIR@")) != std::string::npos;) code.replace(at, 5, dir);
    // TeX reads a percent sign as a comment's start.
    const std::string percent = "\\csname @percentchar\\endcsname ";
    for (size_t at = 0; (at = code.find('%', at)) != std::string::npos; at += percent.size())
      code.replace(at, 1, percent);
    std::string body = "\\documentclass{article}\n\\begin{document}\nBefore.\\special{\" " + code +
                       "}\\special{ps: " + code + "} After.\n\\end{document}\n";
    write_file(doc + "/hostile.tex", body);
    ASSERT_EQ(run_command("cd " + shell_quote(doc) + " && latex -interaction=batchmode hostile.tex >/dev/null").status, 0);
    std::string pdf = dir + "/hostile.pdf";
    unlink(pdf.c_str());
    PageExportResult_Struct r = run(kPagerunOpen, doc + "/hostile.dvi", pdf, PW_DEVICE_PDF, 1);
    EXPECT_TRUE(r.written || !r.why.empty()) << "the export ended without a reason";
    if (row.needs_landlock && r.walls != SANDBOX_FULL) {
      printf("[ skipped row ] the kernel has no Landlock: %s\n", row.what);
      continue;
    }
    EXPECT_FALSE(exists(victim));
    EXPECT_FALSE(exists(doc + "/written.txt"));
    EXPECT_EQ(read_file(dir + "/keep"), "kept");
    // The same page drawn into the program's bitmap.
    PageDrawResult_Struct drawn = draw(kPagerunOpen, doc + "/hostile.dvi", 0);
    EXPECT_TRUE(drawn.drawn || !drawn.why.empty()) << "the page ended without a reason";
    EXPECT_FALSE(exists(victim));
    EXPECT_FALSE(exists(doc + "/written.txt"));
    EXPECT_EQ(read_file(dir + "/keep"), "kept");
    if (r.written && have_tool("pdftotext")) {
      std::string text = run_command("pdftotext " + shell_quote(pdf) + " -").out;
      EXPECT_NE(text.find("After."), std::string::npos) << text;
      EXPECT_EQ(text.find("root:"), std::string::npos) << text;
    }
  }
}

// A process that dies at a page: the export says which, leaves no file,
// and the next one is written.
TEST_F(PageRun, AProcessThatDiesFailsItsExportOnly) {
  std::string dvi = latex("three", kThreePages);
  std::string pdf = dir + "/three.pdf";
  PageProcess_CrashAtPage = 1;
  PageExportResult_Struct r = run(kPagerunOpen, dvi, pdf, PW_DEVICE_PDF, 3);
  EXPECT_FALSE(r.written);
  EXPECT_EQ(r.failed_page, 1);
  EXPECT_NE(r.why.find("signal"), std::string::npos) << r.why;
  EXPECT_FALSE(exists(pdf));
  EXPECT_EQ(listing(dir).find("three.pdf"), std::string::npos) << "a partial file is left";
  PageProcess_CrashAtPage = -1;
  r = run(kPagerunOpen, dvi, pdf, PW_DEVICE_PDF, 3);
  EXPECT_TRUE(r.written) << r.why;
  EXPECT_TRUE(exists(pdf));
}

// A page drawn by the page process into the program's bitmap stands where
// Ghostscript draws dvips' page, at the same resolution.
TEST_F(PageRun, APageDrawnIntoTheProgramsBitmapIsGhostscriptsPage) {
  if (!have_tool("gs") || !have_tool("dvips")) GTEST_SKIP() << "ghostscript or dvips is not installed";
  std::string dvi = latex("rule", "\\documentclass{article}\n\\pagestyle{empty}\n\\begin{document}\n"
                                  "Quartz walls one.\\par\\rule{2in}{1in}\\newpage Two.\n\\end{document}\n");
  PageDrawResult_Struct r = draw(kPagerun, dvi, 0);
  ASSERT_TRUE(r.drawn) << r.why;
  EXPECT_GE(r.walls, SANDBOX_NO_LANDLOCK);
  ASSERT_EQ(r.pixels.size(), 850u * 1100u);
  // The rule alone is 200 x 100 pixels.
  expect_ghostscripts_ink(r, dir, "rule", 20000);
  // The paper asked for is the paper drawn.
  PageDraw_Struct d;
  d.dvi_path = dvi;
  d.width = d.height = 40;
  d.paper_color = 0x0000FF;
  d.zoom = 0.05f;
  ASSERT_TRUE(PageProcess_Draw(kPagerun.c_str(), d, &r)) << r.why;
  EXPECT_EQ(r.pixels[40 * 39 + 39] & 0xFFFFFF, 0xFF0000u) << "red paper, 0xRRGGBB";
}

// A document with \mag is drawn as dvips places it: its origin a true
// inch from the paper's corner, its own lengths grown; at the page view's
// zoom 1 and at another one (a page image's 72 dots an inch).
TEST_F(PageRun, AMagnifiedPageIsDrawnWhereGhostscriptDrawsIt) {
  if (!have_tool("gs") || !have_tool("dvips")) GTEST_SKIP() << "ghostscript or dvips is not installed";
  struct Row {
    const char *mag;
    int dpi;
  } rows[] = {{"1000", 72}, {"1200", 100}, {"2000", 72}};
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.mag) + " at " + std::to_string(row.dpi) + " dpi");
    const char *mag = row.mag;
    std::string dvi = latex("mag", std::string("\\documentclass{article}\n\\mag=") + mag +
                                       "\\pagestyle{empty}\n\\begin{document}\\noindent\\rule{1in}{0.5in} Hello\n"
                                       "\\end{document}\n");
    PageDrawResult_Struct r = draw(kPagerun, dvi, 0, row.dpi);
    ASSERT_TRUE(r.drawn) << r.why;
    expect_ghostscripts_ink(r, dir, "mag", 2500, row.dpi);
  }
}

// A picture the page loads (loadmetafile) is decoded in the page process,
// without the toolkit, in the formats a document names: PNG and JPEG,
// which the decoder holds, and BMP, whose module it opens inside its walls.
TEST_F(PageRun, APicturesPageShowsItsPicture) {
  if (!have_tool("gs")) GTEST_SKIP() << "ghostscript is not installed";
  struct Row {
    const char *file, *device;
  } rows[] = {{"green.png", "png16m"}, {"green.jpg", "jpeg"}, {"green.bmp", "bmp16m"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.file);
    CommandResult made = run_command("cd " + shell_quote(dir) + " && gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=" +
                                     row.device + " -g16x16 -r72 -sOutputFile=" + row.file +
                                     " -c '0 0.8 0 setrgbcolor clippath fill showpage'");
    ASSERT_EQ(made.status, 0) << made.out;
    std::string dvi = latex("picture", std::string("\\documentclass{article}\n\\pagestyle{empty}\n"
                                                   "\\begin{document}\nBefore.\\special{ps: gsave (") +
                                           row.file + ") loadmetafile pop pop pop currentpoint moveto 600 600 "
                                                      "playmetafile grestore}\n\\end{document}\n");
    PageDrawResult_Struct r = draw(kPagerun, dvi, 0);
    ASSERT_TRUE(r.drawn) << r.why;
    long green = std::count_if(r.pixels.begin(), r.pixels.end(), [](uint32_t v) {
      return (v >> 16 & 255) < 60 && (v >> 8 & 255) > 150 && (v & 255) < 60;
    });
    // A special's 600 units are an inch: 100 x 100 pixels here.
    EXPECT_NEAR(green, 10000, 1000) << "the picture is not on the page, or not whole";
  }
}

// A drawn page's link records come back within the bitmap, where the page
// view puts them: the section's anchor at its heading's ink.
TEST_F(PageRun, ADrawnPagesLinkRecordsComeBackWhereTheirTextIs) {
  std::string dvi = latex("links", "\\documentclass{article}\n\\usepackage[hypertex]{hyperref}\n"
                                   "\\pagestyle{empty}\n\\begin{document}\n\\section{A}\\label{a} See \\ref{b}.\\newpage\n"
                                   "\\section{B}\\label{b} See \\ref{a}.\n\\end{document}\n");
  PageDrawResult_Struct r = draw(kPagerun, dvi, 0);
  ASSERT_TRUE(r.drawn) << r.why;
  ASSERT_FALSE(r.links.empty());
  Ink ink = ink_of(r.pixels, 850);
  bool at_heading = false;
  for (const std::array<int32_t, 8> &l : r.links) {
    EXPECT_TRUE(l[3] >= 0 && l[4] <= 850 && l[5] >= 0 && l[6] <= 1100);
    at_heading |= std::abs(l[3] - ink.box[0]) <= 3 && std::abs(l[5] - ink.box[1]) <= 3;
  }
  EXPECT_TRUE(at_heading) << "no link record at the heading's ink";
}

// A page process that dies while it draws a page says which and how; the
// next page is drawn by a fresh one. A page it does not have is refused.
TEST_F(PageRun, APageThatKillsItsDrawerFailsThatPageOnly) {
  std::string dvi = latex("three", kThreePages);
  PageProcess_CrashAtPage = 1;
  PageDrawResult_Struct r = draw(kPagerunOpen, dvi, 1);
  EXPECT_FALSE(r.drawn);
  EXPECT_TRUE(r.pixels.empty());
  EXPECT_NE(r.why.find("signal"), std::string::npos) << r.why;
  PageProcess_CrashAtPage = -1;
  r = draw(kPagerunOpen, dvi, 1);
  EXPECT_TRUE(r.drawn) << r.why;
  EXPECT_GT(ink_of(r.pixels, 850).dark, 100) << "the page's text";
  r = draw(kPagerun, dvi, 3);
  EXPECT_FALSE(r.drawn);
  EXPECT_NE(r.why.find("page"), std::string::npos) << r.why;
}

// A target the page process names that is not the export's is refused
// and ends the process; a missing program is said as such.
TEST_F(PageRun, AMissingProgramIsSaid) {
  std::string dvi = latex("three", kThreePages);
  PageExportResult_Struct r = run(dir + "/no-such-pagerun", dvi, dir + "/x.pdf", PW_DEVICE_PDF, 1);
  EXPECT_FALSE(r.written);
  EXPECT_NE(r.why.find("missing"), std::string::npos) << r.why;
}

// A process started ahead, loaded while the program prepares, writes the
// export as a fresh one does and ends with it; none started is said.
TEST_F(PageRun, AnExportInAProcessStartedAheadIsWrittenAndEnds) {
  std::string dvi = latex("three", kThreePages);
  PageProcess_Struct ahead;
  std::string why;
  ASSERT_TRUE(PageProcess_Start(&ahead, kPagerun.c_str(), &why)) << why;
  pid_t pid = ahead.pid;
  std::string pdf = dir + "/ahead.pdf";
  PageExportResult_Struct r = run(kPagerun, dvi, pdf, PW_DEVICE_PDF, 3, &ahead);
  ASSERT_TRUE(r.written) << r.why;
  EXPECT_GE(r.walls, SANDBOX_NO_LANDLOCK);
  EXPECT_EQ(ahead.pid, -1) << "the process is the export's now";
  EXPECT_NE(kill(pid, 0), 0) << "and ended with it";
  if (have_tool("pdftotext")) {
    std::string text = run_command("pdftotext " + shell_quote(pdf) + " -").out;
    EXPECT_NE(text.find("Quartz walls three."), std::string::npos) << text;
  }
  r = run(kPagerun, dvi, dir + "/none.pdf", PW_DEVICE_PDF, 3, &ahead);
  EXPECT_FALSE(r.written);
  EXPECT_FALSE(r.why.empty());
  EXPECT_FALSE(exists(dir + "/none.pdf"));
}

// A TeX font with no program: the export is written without it and names
// it for the program to make.
TEST_F(PageRun, AFontFoundNowhereIsNamedForTheProgram) {
  if (!run_command("kpsewhich ecrm1000.pfb sfrm1000.pfb").out.empty() ||
      !run_command("grep -l '^ecrm1000 ' \"$(kpsewhich pdftex.map)\"").out.empty())
    GTEST_SKIP() << "the tree has a program for ecrm1000";
  std::string dvi = latex("t1", "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\begin{document}\n"
                                "Lost words. {\\fontencoding{OT1}\\selectfont Kept words.}\n\\end{document}\n");
  PageExportResult_Struct r = run(kPagerun, dvi, dir + "/t1.pdf", PW_DEVICE_PDF, 1);
  ASSERT_TRUE(r.written) << r.why;
  EXPECT_EQ(r.fonts, std::vector<std::string>{"ecrm1000"});
}

// Prologs as cairo's and Illustrator's EPS write them: definitions kept in
// globaldict and a resource of their own, used by the page after.
TEST_F(PageRun, APrologStoringIntoGlobaldictDraws) {
  if (!have_tool("gs")) GTEST_SKIP() << "ghostscript is not installed";
  write_file(dir + "/prolog.ps",
             "%!PS\n"
             "currentglobal true setglobal globaldict begin\n"
             "/BoxProc { 0 0 moveto 0 100 rlineto 100 0 rlineto 0 -100 rlineto fill } def\n"
             "end setglobal\n"
             "/TilvexBoxes << /Box { BoxProc } >> /ProcSet defineresource pop\n");
  std::string dvi = latex("prolog", "\\documentclass{article}\n\\begin{document}\n"
                                    "\\special{header=prolog.ps}Text.\\special{\" /TilvexBoxes /ProcSet "
                                    "findresource /Box get exec}\n\\end{document}\n");
  std::string pdf = dir + "/prolog.pdf";
  PageExportResult_Struct r = run(kPagerun, dvi, pdf, PW_DEVICE_PDF, 1);
  ASSERT_TRUE(r.written) << r.why;
  // The box fills the rectangle above the special's point: the picture
  // of the page holds as many black pixels as dvips' and Ghostscript's.
  auto black = [&](const std::string &cmd) {
    std::string pgm = run_command(cmd + " 2>/dev/null").out;
    size_t header = 0;
    for (int lines = 0; lines < 3 && header < pgm.size(); header++)
      if (pgm[header] == '\n') lines++;
    long n = 0;
    for (size_t i = header; i < pgm.size(); i++) n += (unsigned char)pgm[i] < 128;
    return n;
  };
  const std::string gs = "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pgmraw -r36 -sOutputFile=- ";
  long ours = black(gs + shell_quote(pdf));
  if (!have_tool("dvips")) GTEST_SKIP() << "dvips is not installed";
  run_command("cd " + shell_quote(dir) + " && dvips -q -o prolog.ps.out prolog.dvi");
  long theirs = black(gs + shell_quote(dir + "/prolog.ps.out"));
  EXPECT_GT(theirs, 500) << "Ghostscript draws the box";
  EXPECT_NEAR(ours, theirs, theirs / 10 + 20);
}

// Two beamer frames, blocks with shadows, and words shown after a pause.
const char kFrames[] =
    "\\documentclass{beamer}\n\\usetheme{Madrid}\n\\useinnertheme[shadow]{rounded}\n"
    "\\title{Two Frames}\\author{A. Author}\n\\begin{document}\n"
    "\\begin{frame}{First frame}\\begin{itemize}\\item One\\item Two\\end{itemize}\n"
    "\\begin{block}{A block}Block text.\\end{block}Body text.\\end{frame}\n"
    "\\begin{frame}{Second frame}Second body.\\pause{\\huge\\ Later words.}\\end{frame}\n\\end{document}\n";

// Presentations of beamer's (pgf's dvips driver: its procedures put in by
// literal headers, pictures opened and closed by specials across text) on
// beamer's paper, a headline of boxes, every frame.
TEST_F(PageRun, BeamerFramesAreGhostscriptsPages) {
  if (!have_tool("gs") || !have_tool("dvips")) GTEST_SKIP() << "ghostscript or dvips is not installed";
  if (run_command("kpsewhich beamer.cls").out.empty()) GTEST_SKIP() << "beamer is not installed";
  std::string dvi = latex("frames", kFrames);
  // 128 by 96 millimetres.
  const int width = 504, height = 378;
  for (int page = 0; page < 3; page++)
    expect_ghostscripts_page(draw(kPagerun, dvi, page, 100, width, height), dir, "frames", page, width, height);
}

// The same frames exported to PDF, as Ghostscript draws dvips' pages; the
// words after the pause are not in the second frame's text.
TEST_F(PageRun, BeamerFramesExportAsGhostscriptsPages) {
  for (const char *tool : {"gs", "dvips", "qpdf", "pdftotext"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
  if (run_command("kpsewhich beamer.cls").out.empty()) GTEST_SKIP() << "beamer is not installed";
  std::string dvi = latex("frames", kFrames), pdf = dir + "/frames.pdf";
  PageExportResult_Struct r = run(kPagerun, dvi, pdf, PW_DEVICE_PDF, 3);
  ASSERT_TRUE(r.written) << r.why;
  CommandResult check = run_command("qpdf --check " + shell_quote(pdf));
  EXPECT_EQ(check.status, 0) << check.out;
  auto text = [&](int page) {
    std::string n = std::to_string(page);
    return run_command("pdftotext -f " + n + " -l " + n + " " + shell_quote(pdf) + " -").out;
  };
  EXPECT_EQ(text(2).find("Later"), std::string::npos) << text(2);
  EXPECT_NE(text(3).find("Later words."), std::string::npos) << text(3);
  const int width = 504, height = 378;
  for (int page = 0; page < 3; page++) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    ghostscript_ppm(pdf, page, width, height, dir + "/frames-" + std::to_string(page + 1) + "-ours.ppm");
    expect_ghostscripts_ppm(dir, "frames", page, width, height);
  }
}

// tcolorbox's boxes (pgf's pictures again, each box's parts in saves that
// stay open across the text between specials): side by side, a listing
// beside its result and one above it, and the page goes on after them.
TEST_F(PageRun, TcolorboxBoxesAreGhostscriptsPage) {
  if (!have_tool("gs") || !have_tool("dvips")) GTEST_SKIP() << "ghostscript or dvips is not installed";
  if (run_command("kpsewhich tcolorbox.sty").out.empty())
    GTEST_SKIP() << "tcolorbox is not installed (texlive-latex-extra)";
  std::string dvi = latex("boxes", "\\documentclass{article}\n\\special{papersize=8.5in,11in}\n"
                                   "\\usepackage{tcolorbox}\n\\tcbuselibrary{listings}\n\\begin{document}\n"
                                   "\\section{Boxes}\n\\begin{tcolorbox}[sidebyside,title=Side by side]\n"
                                   "Left side text.\\tcblower Right side text.\n\\end{tcolorbox}\n"
                                   "\\begin{tcblisting}{listing side text,title=Code and result}\n"
                                   "\\textbf{bold} words\n\\end{tcblisting}\n"
                                   "\\begin{tcblisting}{title=Code above result}\nResult \\emph{words}\n"
                                   "\\end{tcblisting}\n\\section{After}\nText after the boxes.\n\\end{document}\n");
  expect_ghostscripts_page(draw(kPagerun, dvi, 0), dir, "boxes", 0, 850, 1100);
}

// A pgf picture of a magnified document grows with the page, its node's
// text with it, as dvips draws it.
TEST_F(PageRun, AMagnifiedPgfPictureIsGhostscriptsPage) {
  if (!have_tool("gs") || !have_tool("dvips")) GTEST_SKIP() << "ghostscript or dvips is not installed";
  if (run_command("kpsewhich tikz.sty").out.empty()) GTEST_SKIP() << "pgf is not installed";
  std::string dvi = latex("magpgf", "\\documentclass{article}\n\\mag=1200\\special{papersize=8.5in,11in}\n"
                                    "\\usepackage{tikz}\n\\pagestyle{empty}\n\\begin{document}\nText "
                                    "\\tikz{\\draw[line width=3pt] (0,0) circle (2cm); \\node at (0,0) {Node};}\n"
                                    "\\end{document}\n");
  expect_ghostscripts_page(draw(kPagerun, dvi, 0), dir, "magpgf", 0, 850, 1100);
}

}  // namespace

// A letter page of the document at 100 pixels an inch, as a session is asked it.
PageDraw_Struct letter_page(const std::string &dvi) {
  PageDraw_Struct d;
  d.dvi_path = dvi;
  d.width = 850, d.height = 1100;
  d.antialias = false;
  d.time_limit = 10000;
  return d;
}

// A session keeps one process for one document: later pages are drawn by
// it straight into the program's bitmap, as a fresh process draws them,
// with the stop points of their text; another document, a new generation
// of the same one, and a process that failed each get a fresh one.
TEST_F(PageRun, ASessionDrawsADocumentsPagesInOneProcess) {
  std::string dvi = latex("three", kThreePages);
  std::string other = latex("rule", "\\documentclass{article}\n\\begin{document}\nRule.\\rule{1in}{1in}\n\\end{document}\n");
  PageSession_Struct *s = PageSession_New(kPagerunOpen.c_str());
  pid_t spare = PageSession_Pid(s);
  EXPECT_GT(spare, 0) << "a spare starts at once";
  PageBitmap_Struct bitmap;
  ASSERT_TRUE(PageBitmap_Make(&bitmap, 850, 1100));
  PageDraw_Struct d = letter_page(dvi);
  auto pixels = [&] { return std::vector<uint32_t>(bitmap.pixels, bitmap.pixels + 850 * 1100); };
  PageDrawResult_Struct r;
  for (int32_t page : {0, 1, 2, 1}) {
    d.page = page;
    ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << "page " << page << ": " << r.why;
    EXPECT_EQ(PageSession_Pid(s), spare) << "the spare draws every page of its document";
    EXPECT_TRUE(r.pixels.empty()) << "no copy: the pixels are the bitmap's";
    PageDrawResult_Struct fresh = draw(kPagerunOpen, dvi, page);
    ASSERT_TRUE(fresh.drawn) << fresh.why;
    EXPECT_TRUE(pixels() == fresh.pixels) << "page " << page << " as a fresh process draws it";
    // "Quartz walls one." and its like: a stop point a character at least.
    EXPECT_GE(r.stops.size(), 15u) << "page " << page;
    for (const StopPoint_Struct &p : r.stops) EXPECT_TRUE(p.pos.x >= 0 && p.pos.x <= 850 && p.pos.y >= 0 && p.pos.y <= 1100);
  }
  // The document made again, a new generation: its own process reads it
  // again.
  std::vector<uint32_t> before = pixels();
  EXPECT_EQ(latex("three", "\\documentclass{article}\n\\begin{document}\n\\rule{3in}{3in}\n\\end{document}\n"), dvi);
  d.generation = 1;
  d.page = 0;
  ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
  pid_t second = PageSession_Pid(s);
  EXPECT_EQ(second, spare);
  EXPECT_GT(ink_of(pixels(), 850).dark, 80000) << "the new page's rule";
  EXPECT_TRUE(pixels() == draw(kPagerunOpen, dvi, 0).pixels);
  d.dvi_path = other;
  ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
  pid_t third = PageSession_Pid(s);
  EXPECT_NE(third, second) << "another document, another process";
  EXPECT_NE(kill(second, 0), 0) << "the process before is gone";
  // A process that dies while it draws fails that page only.
  PageProcess_CrashAtPage = 0;
  ASSERT_FALSE(PageSession_Draw(s, d, bitmap, &r));
  EXPECT_TRUE(r.process_failed);
  EXPECT_NE(r.why.find("signal"), std::string::npos) << r.why;
  PageProcess_CrashAtPage = -1;
  EXPECT_GT(PageSession_Pid(s), 0) << "a spare replaces it at once";
  ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
  EXPECT_GT(ink_of(pixels(), 850).dark, 1000) << "the rule";
  // A page it does not have fails without failing the process.
  pid_t now = PageSession_Pid(s);
  d.page = 5;
  EXPECT_FALSE(PageSession_Draw(s, d, bitmap, &r));
  EXPECT_FALSE(r.process_failed) << r.why;
  EXPECT_EQ(PageSession_Pid(s), now);
  PageSession_Forget(s);
  EXPECT_NE(PageSession_Pid(s), now);
  PageSession_Delete(s);
  PageBitmap_Free(&bitmap);
}

// A session's export is written by its own process, sparing a start: the
// spare that holds no document yet, or the process that drew the
// document's pages; either ends with the export and a new spare follows.
// A spare that ended is replaced before it is asked; a process whose walls
// are older than its folder's names writes nothing, and a spare replaces
// it for the next export.
TEST_F(PageRun, ASessionsExportIsWrittenByItsOwnProcess) {
  std::string dvi = latex("three", kThreePages);
  PageSession_Struct *s = PageSession_New(kPagerun.c_str());
  PageBitmap_Struct bitmap;
  ASSERT_TRUE(PageBitmap_Make(&bitmap, 850, 1100));
  const struct {
    const char *why;
    bool drawn, killed, named;
  } rows[] = {
      {"the spare", false, false, false},
      {"the process that drew a page", true, false, false},
      {"a spare that ended", false, true, false},
      {"a process whose walls are older than the folder", true, false, true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.why);
    PageDrawResult_Struct drawn;
    if (row.drawn) ASSERT_TRUE(PageSession_Draw(s, letter_page(dvi), bitmap, &drawn)) << drawn.why;
    pid_t before = PageSession_Pid(s);
    ASSERT_GT(before, 0);
    if (row.killed) {
      ASSERT_EQ(kill(before, SIGKILL), 0);
      siginfo_t ended = {};
      ASSERT_EQ(waitid(P_PID, (id_t)before, &ended, WEXITED | WNOWAIT), 0);
    }
    if (row.named) write_file(dir + "/later.txt", "A name the walls never met.\n");
    // Written over in place: the folder's names stay those the walls know.
    std::string pdf = dir + "/session.pdf";
    PageExportResult_Struct r;
    ASSERT_TRUE(PageSession_Export(s, request(dvi, pdf, PW_DEVICE_PDF, 3), &r)) << r.why;
    EXPECT_GE(r.walls, SANDBOX_NO_LANDLOCK);
    EXPECT_EQ(PagesBegun, 3);
    if (!row.killed) EXPECT_NE(kill(before, 0), 0) << "the process ended with its export";
    EXPECT_GT(PageSession_Pid(s), 0);
    EXPECT_NE(PageSession_Pid(s), before) << "a new spare";
    if (have_tool("pdftotext")) {
      std::string text = run_command("pdftotext " + shell_quote(pdf) + " -").out;
      EXPECT_NE(text.find("Quartz walls three."), std::string::npos) << text;
    }
  }
  PDFW_OwnOutputs(nullptr);
  PageSession_Delete(s);
  PageBitmap_Free(&bitmap);
}

// A document's process reads its file through one open from page to page:
// the file written again in place (no new generation from the program) is
// read for the next page by the same process, as a fresh process reads it;
// a file moved in under the document's name, by a process for it.
TEST_F(PageRun, ADocumentRewrittenBetweenTwoPagesShowsItsNewPage) {
  // Each with a first page of its own length: its second page starts
  // elsewhere in the file.
  auto two_pages = [&](const std::string &name, const std::string &first, const std::string &second) {
    return latex(name, "\\documentclass{article}\n\\pagestyle{empty}\n\\begin{document}\n" + first +
                           "\\newpage\n" + second + "\n\\end{document}\n");
  };
  std::string dvi = two_pages("turn", "One.", "x");
  std::string moved = two_pages("moved", "One and two.", "\\rule{3in}{3in}");
  std::string written = two_pages("written", "One, two and three, then four.", "\\rule{2in}{5in}");
  // Moved in from a hidden name, as an editor's swap file.
  std::string hidden = dir + "/.turn.dvi";
  ASSERT_TRUE(write_file(hidden, read_file(moved)));
  PageSession_Struct *s = PageSession_New(kPagerun.c_str());
  PageBitmap_Struct bitmap;
  ASSERT_TRUE(PageBitmap_Make(&bitmap, 850, 1100));
  PageDraw_Struct d = letter_page(dvi);
  PageDrawResult_Struct r;
  auto second_page = [&] {
    d.page = 1;
    EXPECT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
    return std::vector<uint32_t>(bitmap.pixels, bitmap.pixels + 850 * 1100);
  };
  d.page = 0;
  ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
  EXPECT_LT(ink_of(second_page(), 850).dark, 2000) << "the x";
  ASSERT_EQ(rename(hidden.c_str(), dvi.c_str()), 0);
  std::vector<uint32_t> shown = second_page();
  EXPECT_GT(ink_of(shown, 850).dark, 80000) << "the moved file's rule";
  EXPECT_TRUE(shown == draw(kPagerun, moved, 1).pixels);
  pid_t pid = PageSession_Pid(s);
  // Page 0 between, so that page 1 is read again from the file.
  d.page = 0;
  ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
  struct stat before, after;
  ASSERT_EQ(stat(dvi.c_str(), &before), 0);
  ASSERT_TRUE(write_file(dvi, read_file(written)));
  ASSERT_EQ(stat(dvi.c_str(), &after), 0);
  ASSERT_EQ(before.st_ino, after.st_ino) << "written into the same file";
  shown = second_page();
  EXPECT_EQ(PageSession_Pid(s), pid) << "the same process reads the file written again";
  EXPECT_GT(ink_of(shown, 850).dark, 80000) << "the written file's rule";
  EXPECT_TRUE(shown != draw(kPagerun, moved, 1).pixels) << "not the moved file's page";
  EXPECT_TRUE(shown == draw(kPagerun, dvi, 1).pixels);
  PageSession_Delete(s);
  PageBitmap_Free(&bitmap);
}

// A process paints again only the paper its last page in a bitmap reached:
// a page drawn after a fuller one shows none of the earlier ink, and a
// bitmap the program wrote into itself (its modification time set, as the
// page view does then) is painted whole.
TEST_F(PageRun, APageDrawnAfterAFullerOneShowsNoneOfItsInk) {
  std::string dvi = latex("fuller", "\\documentclass{article}\n\\pagestyle{empty}\n\\begin{document}\n"
                                    "\\noindent\\rule{5in}{6in}\\newpage\n\\hfill x\n\\end{document}\n");
  PageDrawResult_Struct fresh = draw(kPagerun, dvi, 1), r;
  ASSERT_TRUE(fresh.drawn) << fresh.why;
  ASSERT_LT(ink_of(fresh.pixels, 850).dark, 2000) << "the second page is an x";
  std::unique_ptr<PageSession_Struct, void (*)(PageSession_Struct *)> s(PageSession_New(kPagerun.c_str()),
                                                                        PageSession_Delete);
  std::vector<uint32_t> shown;
  auto draw_into = [&](PageBitmap_Struct &memory, int32_t page) {
    PageDraw_Struct d = letter_page(dvi);
    d.page = page;
    bool drawn = PageSession_Draw(s.get(), d, memory, &r);
    shown.assign(memory.pixels, memory.pixels + 850 * 1100);
    return drawn;
  };
  PageBitmap_Struct bitmap;
  ASSERT_TRUE(PageBitmap_Make(&bitmap, 850, 1100));
  for (int32_t page : {0, 1, 0, 1}) EXPECT_TRUE(draw_into(bitmap, page)) << page << ": " << r.why;
  EXPECT_TRUE(shown == fresh.pixels) << "ink of the page before is left";
  // The program's own writing, everywhere.
  std::fill(bitmap.pixels, bitmap.pixels + 850 * 1100, 0x00FF0000u);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
  EXPECT_EQ(futimens(bitmap.fd, times), 0);
  EXPECT_TRUE(draw_into(bitmap, 1)) << r.why;
  EXPECT_TRUE(shown == fresh.pixels) << "the program's writing is left";
  PageBitmap_Free(&bitmap);
}

// The walls of a document's process let it read the names its folder had
// when it took the document: a figure saved beside the document later is
// drawn by a fresh process, while names only hidden ones (an editor's swap
// file) changed keep the process.
TEST_F(PageRun, AFigureSavedBesideTheDocumentLaterIsDrawn) {
  std::string dvi = latex("late", "\\documentclass{article}\n\\pagestyle{empty}\n\\begin{document}\n"
                                  "Before.\\special{psfile=late.eps}\n\\end{document}\n");
  PageSession_Struct *s = PageSession_New(kPagerun.c_str());
  PageBitmap_Struct bitmap;
  ASSERT_TRUE(PageBitmap_Make(&bitmap, 850, 1100));
  PageDraw_Struct d = letter_page(dvi);
  auto dark = [&] { return ink_of(std::vector<uint32_t>(bitmap.pixels, bitmap.pixels + 850 * 1100), 850).dark; };
  PageDrawResult_Struct r;
  ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
  long text = dark();
  pid_t first = PageSession_Pid(s);
  write_file(dir + "/.late.tex.swp", "swap");
  ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
  EXPECT_EQ(PageSession_Pid(s), first) << "a hidden name ended the process";
  write_file(dir + "/late.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n0 0 72 72 rectfill\n");
  ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
  EXPECT_NE(PageSession_Pid(s), first) << "drawn by the process whose walls do not know the figure";
  EXPECT_GT(dark() - text, 8000) << "the figure is not on the page";
  PageSession_Delete(s);
  PageBitmap_Free(&bitmap);
}

// What a drawn page says beside its pixels: the target a pdfmark link
// gave (hyperref for dvips), and its code stopped by the page's time
// limit, the page drawn all the same.
TEST_F(PageRun, ADrawnPageSaysItsLinksTargetsAndItsTimeOuts) {
  std::string dvi = latex("marks", "\\documentclass{article}\n\\usepackage[dvips]{hyperref}\n\\begin{document}\n"
                                   "\\href{http://example.org/walls}{Walls.}\\newpage "
                                   "\\special{\" {} loop}Text after.\n\\end{document}\n");
  PageDraw_Struct d;
  d.dvi_path = dvi;
  d.width = 850, d.height = 1100;
  d.time_limit = 500;
  d.show = kShowAnchors;
  PageDrawResult_Struct r;
  d.page = 1;
  ASSERT_TRUE(PageProcess_Draw(kPagerun.c_str(), d, &r)) << r.why;
  EXPECT_EQ(r.timeouts, 1);
  d.page = 0;
  ASSERT_TRUE(PageProcess_Draw(kPagerun.c_str(), d, &r)) << r.why;
  EXPECT_EQ(r.timeouts, 0);
  ASSERT_EQ(r.targets.size(), 1u);
  EXPECT_EQ(r.targets[0].second, "http://example.org/walls");
  bool linked = false;
  for (const std::array<int32_t, 8> &l : r.links) linked |= l[0] == 4 && l[2] == r.targets[0].first;
  EXPECT_TRUE(linked) << "the target is a drawn link's";
}

// The outline entries a document's headers add come back with the first
// page drawn of each generation (the TOC's stay the program's to make),
// a hostile header's bounded; a generation without them says so.
TEST_F(PageRun, AHeadersOutlineEntriesComeBackWithItsFirstPage) {
  write_file(dir + "/own.toc", "\\contentsline {section}{\\numberline {1}From the TOC}{1}%\n");
  const char kOwn[] = "\\documentclass{article}\n\\begin{document}\n"
                      "\\special{!0 (Own) (page.1) appendoutline 2 <03A900E90041> cvu (d) appendoutline}"
                      "\\special{!1 (Later) (x) appendoutline}One.\\newpage Two.\n\\end{document}\n";
  std::string dvi = latex("own", kOwn);
  PageSession_Struct *s = PageSession_New(kPagerun.c_str());
  PageBitmap_Struct bitmap;
  ASSERT_TRUE(PageBitmap_Make(&bitmap, 850, 1100));
  PageDraw_Struct d;
  d.dvi_path = dvi;
  d.width = 850, d.height = 1100;
  d.time_limit = 10000;
  PageDrawResult_Struct r;
  ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
  ASSERT_TRUE(r.header_outline_given);
  std::vector<PageOutline_Entry> expected = {
      {0, "Own", "page.1"}, {2, std::string("\xFE\xFF\x03\xA9\0\xE9\0A", 8), "d"}, {1, "Later", "x"}};
  EXPECT_TRUE(r.header_outline == expected) << r.header_outline.size() << " entries";
  d.page = 1;
  ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
  EXPECT_FALSE(r.header_outline_given) << "said once a generation";

  // More entries than any outline holds, a title and a destination too long.
  latex("own", "\\documentclass{article}\n\\begin{document}\n"
               "\\special{!0 3000 string dup 0 (Long) putinterval 300 string 0 1 299 {1 index exch 102 put} for appendoutline "
               "1 1 5000 {pop 1 (Many) (m) appendoutline} for}Text.\n\\end{document}\n");
  d.generation = 1, d.page = 0;
  ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
  ASSERT_TRUE(r.header_outline_given);
  ASSERT_EQ(r.header_outline.size(), (size_t)PAGEWIRE_OUTLINE_MAX);
  EXPECT_EQ(r.header_outline[0].title.size(), (size_t)PAGEWIRE_OUTLINE_TITLE_MAX);
  EXPECT_EQ(r.header_outline[0].title.compare(0, 4, "Long"), 0);
  EXPECT_EQ(r.header_outline[0].destination, std::string(PAGEWIRE_OUTLINE_TARGET_MAX, 'f'));
  EXPECT_EQ(r.header_outline.back().title, "Many");

  latex("own", kThreePages);
  d.generation = 2;
  ASSERT_TRUE(PageSession_Draw(s, d, bitmap, &r)) << r.why;
  EXPECT_TRUE(r.header_outline_given) << "an empty list clears the one before";
  EXPECT_TRUE(r.header_outline.empty());
  PageSession_Delete(s);
  PageBitmap_Free(&bitmap);
}

namespace {

// The program's bitmaps the process has mapped now.
int bitmaps_mapped(pid_t pid) {
  std::string maps = read_file("/proc/" + std::to_string(pid) + "/maps");
  int n = 0;
  for (size_t at = maps.find("memfd:pagerun-page"); at != std::string::npos; at = maps.find("memfd:pagerun-page", at + 1)) n++;
  return n;
}

}  // namespace

// A bitmap drawn into again stays mapped in the process; one the program
// freed and made anew is drawn into as the new one it is, never into the
// old mapping; a few are kept, no more.
TEST_F(PageRun, ABitmapDrawnIntoAgainStaysMappedAndANewOneIsDrawnIntoItself) {
  std::string dvi = latex("three", kThreePages);
  PageSession_Struct *s = PageSession_New(kPagerunOpen.c_str());
  PageDraw_Struct d = letter_page(dvi);
  PageDrawResult_Struct r;
  PageBitmap_Struct a;
  ASSERT_TRUE(PageBitmap_Make(&a, 850, 1100));
  auto pixels = [](const PageBitmap_Struct &b) { return std::vector<uint32_t>(b.pixels, b.pixels + 850 * 1100); };
  for (int32_t page : {0, 1}) {
    d.page = page;
    ASSERT_TRUE(PageSession_Draw(s, d, a, &r)) << r.why;
    EXPECT_EQ(bitmaps_mapped(PageSession_Pid(s)), 1) << "page " << page << ": the bitmap kept mapped, once";
    EXPECT_TRUE(pixels(a) == draw(kPagerunOpen, dvi, page).pixels) << "page " << page;
  }
  // Freed and made again at its size: the new memory gets the page.
  PageBitmap_Free(&a);
  PageBitmap_Struct b;
  ASSERT_TRUE(PageBitmap_Make(&b, 850, 1100));
  d.page = 2;
  ASSERT_TRUE(PageSession_Draw(s, d, b, &r)) << r.why;
  EXPECT_TRUE(pixels(b) == draw(kPagerunOpen, dvi, 2).pixels) << "drawn into the new bitmap";
  std::vector<PageBitmap_Struct> more(6);
  for (PageBitmap_Struct &m : more) {
    ASSERT_TRUE(PageBitmap_Make(&m, 850, 1100));
    ASSERT_TRUE(PageSession_Draw(s, d, m, &r)) << r.why;
  }
  EXPECT_LE(bitmaps_mapped(PageSession_Pid(s)), 4) << "a few kept, the oldest let go";
  d.page = 0;
  ASSERT_TRUE(PageSession_Draw(s, d, b, &r)) << r.why;
  EXPECT_TRUE(pixels(b) == draw(kPagerunOpen, dvi, 0).pixels) << "a bitmap let go is mapped again";
  for (PageBitmap_Struct &m : more) PageBitmap_Free(&m);
  PageBitmap_Free(&b);
  PageSession_Delete(s);
}
