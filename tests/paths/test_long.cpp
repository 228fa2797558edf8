// The programs as users run them from an installation in a folder whose
// path is over 300 characters long (a deep checkout, a user's deep
// folders): settings values, found paths, options and documents keep their
// whole paths, and a path longer than the system allows is refused whole.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "fdl_names.h"
#include "raster_test.h"
#include "refloom_bib.h"
#include "refloom_cp.h"
#include "refloom_log.h"
#include "run_command.h"

namespace {

std::string Root, Bin, Data, Suffix;

std::string q(const std::string &s) { return shell_quote(s); }

// Runs a program of the deep installation with its own shared block.
CommandResult deep(const std::string &program, const std::vector<std::string> &args) {
  std::string cmd = "TILVEX_FDL_SUFFIX=" + Suffix + " " + q(Bin + "/" + program);
  for (const std::string &a : args) cmd += " " + q(a);
  return run_command(cmd);
}

// The answers of KRVWhich's lines "Rq '...' -> '...'", in order.
std::vector<std::string> answers(const std::string &out) {
  std::vector<std::string> a;
  size_t at = 0;
  while ((at = out.find("' -> '", at)) != std::string::npos) {
    size_t end = out.find("'\n", at + 6);
    a.push_back(out.substr(at + 6, end - at - 6));
    at = end;
  }
  return a;
}

void write(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

class LongPaths : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Root = std::string(getenv("HOME")) + "/deep";
    for (int i = 0; Root.size() <= 310; i++)
      Root += "/folder-" + std::to_string(i) + "-" + std::string(50, 'd');
    Bin = Root + "/bin";
    Data = Root + "/data";
    Suffix = "-long-" + std::to_string(getpid());
    std::string build = TILVEX_BINARY_DIR, source = TILVEX_SOURCE_DIR;
    std::string mk = "rm -rf " + q(std::string(getenv("HOME")) + "/deep") + " && mkdir -p " +
                     q(Bin) + " " + q(Data) + " " + q(Root + "/job") + " " + q(Root + "/img");
    ASSERT_EQ(0, run_command(mk).status);
    for (const char *p : {"KRVWhich", "Inkrun", "Dotlift", "Framelift", "Planelift", "setup"})
      ASSERT_EQ(0, run_command("cp " + q(build + "/bin/" + p) + " " + q(Bin)).status) << p;
    ASSERT_EQ(0, run_command("cp -r " + q(source + "/data/vm") + " " + q(source + "/data/raster") +
                             " " + q(Data))
                     .status);
    // Values over 255 characters: the data folder and the filters' options.
    write(Bin + "/TEXMF.INI", "[common]\nTILVEXDATA=" + Data + "\nLongOpts=-p" + Data +
                                  "/raster/tvximage.pro -r72\n\n[KRV]\nVM=$TILVEXDATA/vm+.ps\n"
                                  "PostScript header=$TILVEXDATA/raster\ngraphic/figure=.\n");
    ASSERT_GT(Data.size(), 255u);
  }
  static void TearDownTestSuite() {
    shm_unlink(fdl_name("mem", Bin, Suffix).c_str());
    shm_unlink(fdl_name("lock", Bin, Suffix).c_str());
    run_command("rm -rf " + q(std::string(getenv("HOME")) + "/deep"));
  }
};

TEST_F(LongPaths, ValuesAndFoundPathsComeBackWhole) {
  std::string too_long(PATH_MAX + 10, 'n');
  CommandResult r = deep("KRVWhich", {"?<$TILVEXDATA>", "<VM>Inkrun.IK", "<VM>" + too_long,
                                      "<VM>" + too_long + too_long});
  EXPECT_EQ(1, r.status) << "the last two find nothing";
  std::vector<std::string> a = answers(r.out);
  ASSERT_EQ(4u, a.size()) << r.out;
  EXPECT_EQ(Data, a[0]);
  EXPECT_EQ(Data + "/vm/Inkrun.IK", a[1]);
  EXPECT_EQ("[file not found]", a[2]);
  EXPECT_EQ("[Invalid request format]", a[3]);
}

TEST_F(LongPaths, InkrunStartsAndRunsDeepJobs) {
  write(Root + "/job/second.ps", "(second ran) print flush\n");
  write(Root + "/job/first.ps", "(" + Root + "/job/second.ps) run\n");
  CommandResult r = deep("Inkrun", {Root + "/job/first.ps"});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("second ran")) << r.out;

  // A name longer than the system allows is an error, never another file.
  write(Root + "/job/toolong.ps", "(" + std::string(PATH_MAX + 10, 'n') + ") run\n");
  r = deep("Inkrun", {Root + "/job/toolong.ps"});
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("limitcheck")) << r.out;
}

TEST_F(LongPaths, RasterFiltersTakeDeepOptionsFromVariables) {
  rt::PcxHeader h;
  // clang-format off
  const struct {
    const char *filter, *name;
    std::string bytes;
  } rows[] = {
      {"Dotlift", "in.png", rt::slurp(std::string(TILVEX_SOURCE_DIR) + "/data/samples/sample.png")},
      {"Framelift", "in.gif",
       std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00"
                   "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                   35)},
      {"Planelift", "in.pcx", rt::pcx(h, "\x55")},
  };
  // clang-format on
  for (const auto &row : rows) {
    std::string in = Root + "/img/" + row.name, out = in + ".eps";
    write(in, row.bytes);
    CommandResult r = deep(row.filter, {"-eLongOpts", in, out});
    EXPECT_EQ(0, r.status) << row.filter << ": " << r.out;
    std::string eps = rt::slurp(out);
    EXPECT_NE(std::string::npos, eps.find("%%EndProlog")) << row.filter;
  }
  // A preamble named longer than the system allows is reported whole.
  std::string name(PATH_MAX + 10, 'p');
  CommandResult r = deep("Planelift", {"-p" + name, Root + "/img/in.pcx", Root + "/img/x.eps"});
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Can't find preambole: `" + name + "'")) << r.out;
}

TEST_F(LongPaths, SetupAcceptsDeepDistribution) {
  std::string dist = Root + "/dist";
  ASSERT_EQ(0, run_command("mkdir -p " + q(dist + "/update") + " " + q(dist + "/auto")).status);
  for (const char *f : {"/autorun.inf", "/update/Ls-R.net", "/auto/setupall.ini"}) write(dist + f, "");
  write(Bin + "/SETUP.INI", "[Info]\n");
  // Neither run selects an operation: each fails and says so, the
  // distribution is remembered all the same.
  CommandResult r = deep("setup", {"-s" + dist});
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("No Supported operation")) << r.out;
  r = deep("setup", {});
  EXPECT_EQ(1, r.status) << r.out;
  std::string log = rt::slurp(Bin + "/SETUP.LOG");
  EXPECT_NE(std::string::npos, log.find("INFO: Using Distribution mounted at '" + dist + "/'"))
      << log;
}

// The bibliography editor is a windowed program: its loader reads the
// deep file in place of a run.
TEST_F(LongPaths, RefloomLoadsDeepFile) {
  std::string bib = Root + "/job/small.bib";
  ASSERT_EQ(0, run_command("cp " + q(std::string(TILVEX_SOURCE_DIR) + "/tests/apps/refloom/fixtures/small.bib") +
                           " " + q(bib))
                   .status);
  Refloom_InitMessages();
  InitEncoding();
  Initialize_BibLoader();
  BibFile_Struct *file = Load_BibFile(bib.c_str());
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(bib, file->Path);
  int entries = 0, macros = 0;
  for (const Record_Struct *r = file->Entries; r; r = r->Next) entries++;
  for (const Macro_Struct *m = file->Macros; m; m = m->Next) macros++;
  EXPECT_EQ(3, entries);
  EXPECT_EQ(1, macros);
  EXPECT_EQ(0, file->ErrorCnt + file->WarningCnt);
  Free_BibFile(file);
}

}  // namespace
