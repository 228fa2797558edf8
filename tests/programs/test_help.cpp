// Every program asked --help prints its usage on standard output and ends
// with 0, without a window: it runs here without a display. A filter given
// an option it does not know says so with its usage.
#include <gtest/gtest.h>

#include <string>

#include "file_text.h"
#include "run_command.h"

namespace {

std::string program(const std::string &name) { return std::string(TILVEX_BINARY_DIR) + "/bin/" + name; }

// Standard output and standard error of a run without a display, apart.
struct Outcome {
  int status;
  std::string out, err;
};
Outcome run(const std::string &name, const std::string &args) {
  std::string err = std::string(getenv("HOME")) + "/stderr.txt";
  CommandResult r = run_shell("env -u DISPLAY -u WAYLAND_DISPLAY " + shell_quote(program(name)) + " " + args +
                              " 2>" + shell_quote(err) + " < /dev/null");
  return {r.status, r.out, read_file(err)};
}

TEST(Help, EveryProgramPrintsItsUsageAndEnds) {
  // clang-format off
  struct Row {
    const char *program, *args, *usage;
  } rows[] = {
      {"refloom", "--help", "Usage: refloom [options] [file.bib]..."},
      {"refloom", "a.bib --help", "Usage: refloom"},
      {"codrel", "--help", "Usage: codrel [file]... [+line]"},
      {"vistrel", "--help", "Usage: vistrel [-!id] file.dvi[#label] [source.tex line]"},
      {"vistrel", "-!! --help", "Usage: vistrel"},
      {"ferrow", "--help", "Usage: ferrow"},
      {"docarium", "--help", "Usage: docarium [topic]"},
      {"setup", "--help", "Usage: setup -d|-i|-t [options] [target]"},
      {"quillet", "--help", "Usage: quillet"},
      {"Pagelift", "--help", "   Pagelift [Options] <src-file> [epsfile]\n"},
      {"Dotlift", "--help", "   Dotlift [Options] <src-file> [epsfile]\n"},
      {"Framelift", "-a --help", "   Framelift [Options] <src-file> [epsfile]\n"},
      {"Planelift", "--help", "   Planelift [Options] <src-file> [epsfile]\n"},
  };
  // clang-format on
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.program) + " " + row.args);
    Outcome r = run(row.program, row.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(row.usage), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(Help, AFilterSaysAnUnknownOptionWithItsUsage) {
  for (const char *filter : {"Pagelift", "Dotlift"}) {
    SCOPED_TRACE(filter);
    Outcome r = run(filter, "-x in.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string(filter) + ": Unknown option: '-x'\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("   ") + filter + " [Options] <src-file> [epsfile]\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The windowed programs take an unknown option for no file: they say so
// with their usage and end, before any window. Their own options and names
// that begin with '-' after "--" are no unknown options.
TEST(Help, AWindowedProgramRefusesAnUnknownOption) {
  for (const char *name : {"codrel", "vistrel", "refloom", "docarium", "quillet"}) {
    SCOPED_TRACE(name);
    Outcome r = run(name, "--bogus file.tex");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(std::string(name) + ": unknown option --bogus\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("Usage: ") + name), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // clang-format off
  struct Row {
    const char *program, *args;
  } taken[] = {
      {"codrel", "-d/tmp a.tex +3"}, {"codrel", "-- -a.tex"}, {"vistrel", "-!2 a.dvi"},
      {"vistrel", "-- -a.dvi"}, {"refloom", "-dmain.tex -eCP1252 -i -w1:2/x -a a.bib"},
      {"docarium", "section"}};
  // clang-format on
  for (const Row &row : taken) {
    SCOPED_TRACE(std::string(row.program) + " " + row.args);
    EXPECT_EQ(run(row.program, row.args).err.find("unknown option"), std::string::npos);
  }
}

// A program whose toolkit cannot start (no display) fails.
TEST(Help, NoDisplayIsAFailure) {
  for (const char *name : {"ferrow", "codrel"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(run(name, "").status, 0);
  }
}

}  // namespace
