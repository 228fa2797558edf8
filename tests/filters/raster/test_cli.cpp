// The command line the three filters share: usage, options (also from
// configuration variables), files, exit statuses and the error page.
#include "raster_test.h"

using namespace rt;

namespace {

// Runs the Planelift filter as a separate process on a small PCX picture and checks its exit
// status, standard output, standard error and EPS. The fixture writes a new picture into the
// test's own folder before each test, and most tests then walk a table whose rows pair arguments
// with expected text. Rejected options, unusable images or prologs and failed writes are expected
// to end with status 1, an output file that can't be opened or is the input with status 2. Rows
// that name no output file read the EPS from standard output.
class Cli : public Scratch {
 protected:
  std::string img;
  void SetUp() override {
    // Must come first: it empties the test's folder and sets dir, which path() and filter() build
    // on.
    Scratch::SetUp();
    // 200 x 100 pixels, 1 bit: each line one run of 25 zero bytes.
    PcxHeader h;
    h.width = 200;
    h.height = 100;
    // 200 pixels at 1 bit are 200 / 8 = 25 bytes a line.
    h.bpl = 25;
    std::string data;
    // In PCX coding the top two bits mark a run and the low six hold its length: 0xD9 is 0xC0 +
    // 25. The explicit length 2 keeps the zero byte, at which a plain C string would end.
    for (int y = 0; y < 100; y++) data += std::string("\xD9\x00", 2);
    img = path("in.pcx");
    spill(img, pcx(h, data));
  }
  // The arguments are taken by value, so the program's path can go in front of them. Passing dir
  // keeps the capture files of run() in the test's folder.
  Proc filter(std::vector<std::string> args, const std::vector<std::string> &env = {}) {
    args.insert(args.begin(), bin("Planelift"));
    return run(args, env, dir);
  }
  // Option and path are one argument, with no blank between them.
  std::string pro() const { return "-p" + header(); }
};

TEST_F(Cli, Usage) {
  Proc r = filter({});
  EXPECT_EQ(r.status, 1);
  // Without arguments the usage text goes to standard error only, so none of it can land in an EPS
  // read from standard output.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Tilvex Portable Raster Import Filter (RAXO): Planelift\n"
                       "PCX images are read by the filter's own decoder\nUsage:\n"),
            std::string::npos)
      << r.err;
  for (const char *line :
       {"   Planelift [Options] <src-file> [epsfile]\n",
        "      -g?\toutputs only `%BoundingBox: ....' into output file\n",
        "\t\tif it is missed try to define it from file or assume 300 dpi\n",
        "      -p[...]\tpreambole (Default: `tvximage.pro')\n",
        "      -a        ASCII85:  outputs 7 bit data in ASCII85 encoding (Default)\n",
        "      -h        ASCIIHex: outputs 7 bit data in ASCIIHex encoding \n",
        "      -s#\tOutput PostScript Level (Default=2)\n",
        "      -l\trunlength compression (Default)\n",
        "      -d\tDCT comression [Not Available]\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line;
  // The defaults follow the level from the environment.
  r = filter({}, {"PSLevel=1"});
  // At level 1 the default mark moves from the ASCII85 line to the ASCIIHex line.
  EXPECT_NE(r.err.find("ASCIIHex encoding (Default)\n"), std::string::npos);
  EXPECT_NE(r.err.find("(Default=1)\n"), std::string::npos);
}

TEST_F(Cli, OptionErrors) {
  // clang-format off
  struct {
    // The bare in.pcx is not looked up in the test's folder, so those rows need the option refused
    // before the image matters. The box rows need the real picture for its size: -g0,0,3e9,0 gets
    // its height from the proportions, 3e9 * 100 / 200 = 1.5e9.
    std::vector<std::string> args;
    const char *err;
  } cases[] = {
      {{"-x", "in.pcx"}, "Planelift: Unknown option: '-x'\n"},
      {{"-", "in.pcx"}, "Planelift: Unknown option: '-'\n"},
      {{"-g1,2,3", "in.pcx"}, "Planelift: Illegal geometry: `-g1,2,3'\n"},
      {{"-gnan,0,1,1", "in.pcx"}, "Planelift: Illegal geometry: `-gnan,0,1,1'\n"},
      {{"-r-5", "in.pcx"}, "Planelift: bad resolution value -5.000000 !\n"},
      {{"-r1e40", "in.pcx"}, "Planelift: bad resolution value "},
      // A box PostScript cannot hold would make an unreadable EPS.
      {{"-r1e-45", img}, "Planelift: Bounding box out of range: 0 0 inf inf\n"},
      {{"-g0,0,3e9,0", img}, "Planelift: Bounding box out of range: 0 0 3e+09 1.5e+09\n"},
      {{"-a"}, "Planelift: Missing input file name.\n"},
  };
  // clang-format on
  for (auto &c : cases) {
    Proc r = filter(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    // A search, not a comparison: the row for -r1e40 gives only the start of its message and
    // leaves the printed number open.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Cli, BoundingBoxOnly) {
  // clang-format off
  struct {
    // A side is pixels * 72 / dpi: 200 * 72 / 144 = 100, and 200 * 72 / 7 = 2057.14, which stays a
    // fraction. -r0 counts as no resolution and gives the 300 dpi box, 200 * 72 / 300 = 48. A zero
    // height in -g follows from the width, 100 * 100 / 200 = 50.
    std::vector<std::string> args;
    const char *out;
  } cases[] = {
      {{"-g?", "-r144"}, "%%BoundingBox: 0 0 100 50\n"},
      {{"-g0,0,100,0", "-g?"}, "%%BoundingBox: 0 0 100 50\n"},
      {{"-r0", "-g?"}, "%%BoundingBox: 0 0 48 24\n"},
      {{"-g?", "-r7"}, "%%BoundingBox: 0 0 2057.14 1028.57\n"},
  };
  // clang-format on
  for (auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(pro());
    args.push_back(img);
    Proc r = filter(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(Cli, OptionsActInOrder) {
  // clang-format off
  struct {
    // -s also sets the encoding to its level's default, so -s1 -a ends in ASCII85 but -a -s1 in
    // ASCIIHex. Likewise -l after -n turns run-length coding on again, and -s3 wins over
    // PSLevel=1. In -abc only the first letter counts.
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<const char *> has, lacks;
  } cases[] = {
      {{"-s1", "-a"}, {}, {"%%LanguageLevel: 1\n", "/Filter [/ASCII85Decode/RunLengthDecode]\n"}, {}},
      {{"-a", "-s1"}, {}, {"/Filter [/ASCIIHexDecode/RunLengthDecode]\n"}, {}},
      {{"-b", "-n"}, {}, {"%%DocumentData: Binary\n", "/Filter []\n"}, {}},
      {{"-n", "-l", "-h"}, {}, {"/Filter [/ASCIIHexDecode/RunLengthDecode]\n"}, {}},
      {{"-s3"}, {"PSLevel=1"}, {"%%LanguageLevel: 3\n", "/Filter [/ASCII85Decode/RunLengthDecode]\n"}, {}},
      {{}, {"PSLevel=1"}, {"%%LanguageLevel: 1\n", "/Filter [/ASCIIHexDecode/RunLengthDecode]\n"}, {}},
      {{"-p"}, {}, {"%%EndComments\n%%Page: 1 1\n"}, {"%%BeginProlog"}},
      {{"-p-"}, {}, {"%%EndComments\n%%Page: 1 1\n"}, {"%%BeginProlog"}},
      {{"-abc"}, {}, {"/Filter [/ASCII85Decode/RunLengthDecode]\n"}, {}},
  };
  // clang-format on
  for (auto &c : cases) {
    // The prolog option goes first so that a row's own -p or -p- can cancel it.
    std::vector<std::string> args = {pro()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(img);
    Proc r = filter(args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *t : c.has) EXPECT_NE(r.out.find(t), std::string::npos) << t;
    for (const char *t : c.lacks) EXPECT_EQ(r.out.find(t), std::string::npos) << t;
  }
}

TEST_F(Cli, EchoAndUnavailableCompression) {
  Proc r = filter({"-v", "-d", "-h", pro(), img});
  EXPECT_EQ(r.status, 0);
  // The echo starts with the option after -v, so -v itself is not listed.
  EXPECT_EQ(r.err.find("In [-v]"), std::string::npos);
  EXPECT_NE(r.err.find("In [-d]\nPlanelift: Compression method `-d' isn't available.\nIn [-h]\n"),
            std::string::npos)
      << r.err;
  // The refused -d leaves the default run-length compression in force, and the run still succeeds.
  EXPECT_NE(r.out.find("/Filter [/ASCIIHexDecode/RunLengthDecode]\n"), std::string::npos);
}

TEST_F(Cli, OptionsFromVariables) {
  std::string spaced = path("with blank");
  sh("mkdir -p '" + spaced + "' && cp " + header() + " '" + spaced + "/'");
  // clang-format off
  struct {
    // A tab and the byte 0x81 separate words just as a blank does. With A=-n -eB -b and B=-h, the
    // options acted on are -n and -h; the -b is dropped. When a loop is cut, the command line
    // still goes on: in the last row its -n comes after B's -h and removes the compression.
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::string> has, err;
  } cases[] = {
      // Undefined: ignored, and the next argument is still the source.
      {{"-eNOSUCH"}, {}, {"/Filter [/ASCII85Decode/RunLengthDecode]\n"}, {}},
      {{"-e"}, {"RAXO_Defaults=-h -n"}, {"/Filter [/ASCIIHexDecode]\n"}, {}},
      {{"-eOPTS", "-b"}, {"OPTS=\t-h\x81-n "}, {"/Filter []\n"}, {}},
      // A quoted word keeps its blanks; the closing mark is dropped.
      {{"-eOPTS"},
       {"OPTS=-n '-p" + spaced + "/tvximage.pro' -h"},
       {"%%BeginProlog " + spaced + "/tvximage.pro\n", "/Filter [/ASCIIHexDecode]\n"},
       {}},
      // A -e inside a variable replaces the rest of its words.
      {{"-eA"}, {"A=-n -eB -b", "B=-h"}, {"/Filter [/ASCIIHexDecode]\n"}, {}},
      // Chains that come back to a variable stop there.
      {{"-eSELF"},
       {"SELF=-h -eSELF -b"},
       {"/Filter [/ASCIIHexDecode/RunLengthDecode]\n"},
       {"Options of `SELF' refer back to themselves"}},
      {{"-eA", "-n"},
       {"A=-b -eB", "B=-h -eA"},
       {"/Filter [/ASCIIHexDecode]\n"},
       {"Options of `A' refer back to themselves"}},
  };
  // clang-format on
  for (auto &c : cases) {
    // First again, so the quoted -p from the variable can replace it.
    std::vector<std::string> args = {pro()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(img);
    Proc r = filter(args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string &t : c.has) EXPECT_NE(r.out.find(t), std::string::npos) << t;
    for (const std::string &t : c.err) EXPECT_NE(r.err.find(t), std::string::npos) << r.err;
  }
}

TEST_F(Cli, OutputFiles) {
  Proc r = filter({pro(), img, path("no/such/dir/out.eps")});
  EXPECT_EQ(r.status, 2);
  // No output falls back to standard output when the named file can't be opened.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Planelift: cannot open output file " + path("no/such/dir/out.eps") +
                       ": No such file or directory.\n"),
            std::string::npos)
      << r.err;

  r = filter({pro(), img, path("out.eps")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  std::string eps = slurp(path("out.eps"));
  // rfind with position 0 tests only the start of the text, so this means "begins with".
  EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
  EXPECT_EQ(eps.substr(eps.size() - 14), "\n%EndTVXImage\n");

  // A full disk is a failure, not a short EPS file reported as written.
  if (access("/dev/full", W_OK) == 0) {
    // /dev/full can be opened but refuses the data written to it, hence status 1 for a failed
    // write and not 2 for a failed open.
    r = filter({pro(), img, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Planelift: can't write output file"), std::string::npos) << r.err;
  }
}

// The EPS file takes its place only when complete: the old one stays when
// a write fails, and the picture itself is never written over.
TEST_F(Cli, OutputReplacedWhenComplete) {
  std::string out = path("out.eps"), old = "%!PS-Adobe-3.0 EPSF-3.0\nthe old picture\n";
  std::string source = slurp(img);
  // The link's target is relative to the link's own folder, so both names lead to the same
  // picture. Comparing the names alone would miss this.
  sh("ln -s in.pcx " + path("link.pcx"));
  for (const std::string &target : {img, path("link.pcx")}) {
    Proc r = filter({pro(), img, target});
    EXPECT_EQ(r.status, 2) << target;
    EXPECT_NE(r.err.find("Planelift: output file " + target + " is the input file.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(img), source);
  }

  // A file-size limit stops the write half way: the old file stays.
  spill(out, old);
  // A mode that new files seldom get, so the check at the end shows it was carried over and not
  // set by default.
  chmod(out.c_str(), 0640);
  // The shell takes the filter as $0 and the rest as $@, and exec makes the exit status the
  // filter's own. Uncompressed hex needs 2 * 25 * 100 = 5000 digits, well over the limit of one
  // block. Status 1 also shows that the filter was not killed by the limit's signal, which run()
  // would report as 128 or more.
  Proc r = run({"sh", "-c", "ulimit -f 1 && exec \"$0\" \"$@\"", bin("Planelift"), pro(), "-h", "-n",
                img, out},
               {}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Planelift: can't write output file: File too large\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(out), old);

  // An error page is complete output: it replaces the old file.
  r = filter({pro(), path("missing.pcx"), out});
  EXPECT_EQ(r.status, 1);
  std::string eps = slurp(out);
  EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
  EXPECT_NE(eps.find("%%Error: Can't find image\n"), std::string::npos);
  EXPECT_EQ(eps.substr(eps.size() - 14), "%%EndDocument\n");

  // A new picture keeps the file's mode, and no temporary file is left.
  r = filter({pro(), img, out});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  // The mode has now outlived two replacements, by the error page and by the picture.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(slurp(out).substr(0, 24), "%!PS-Adobe-3.0 EPSF-3.0\n");
  // run() gets no folder here on purpose: its capture files exist while ls runs and would show up
  // in the listing if they were in dir.
  Proc ls = run({"ls", "-A", dir});
  EXPECT_EQ(ls.out, "in.pcx\nlink.pcx\nout.eps\n");
}

TEST_F(Cli, ErrorPages) {
  // clang-format off
  struct {
    // The name of 200 letters must reach the page whole, and a folder given as the source is
    // reported like a missing image.
    std::vector<std::string> args;
    std::string err, page;
  } cases[] = {
      {{pro(), "missing.pcx"}, "Planelift: missing.pcx - Can't find image.\n", "Can't find image"},
      {{"-pnothere.pro", img},
       "Planelift: " + img + " - Can't find preambole: `nothere.pro'.\n",
       "Can't find preambole: `nothere.pro'"},
      {{"-p" + std::string(200, 'x'), img}, "", "Can't find preambole: `" + std::string(200, 'x') + "'"},
      {{pro(), dir}, "Planelift: " + dir + " - Can't find image.\n", "Can't find image"},
  };
  // clang-format on
  for (auto &c : cases) {
    Proc r = filter(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // The status is 1, yet standard output holds a complete EPS that shows the message, unlike the
    // option errors, which leave it empty.
    EXPECT_EQ(r.out.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
    EXPECT_NE(r.out.find("%%Error: " + c.page + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(ERROR:) show 20 0 rmoveto (" + c.page + ") show\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 14), "%%EndDocument\n") << r.out;
  }
}

// Names and messages go into the EPS as text, never as code: Ghostscript
// prints them back unchanged.
TEST_F(Cli, HostileNamesStayText) {
  if (!have("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  // The name holds what could end a PostScript string or the document early: unbalanced
  // parentheses, a backslash, and %%EOF on a line of its own.
  std::string name = path("a) show (b\\) (c\n%%EOF\n(.pcx");
  // The file must not exist yet, so that the name lands in an error page; it is created further
  // down for the picture.
  Proc r = filter({pro(), name, path("err.eps")});
  EXPECT_EQ(r.status, 1);
  // The nullpage device draws nothing; what counts is the message that the page prints to standard
  // output.
  Proc g = run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", path("err.eps")});
  EXPECT_EQ(g.status, 0) << g.out << g.err;
  EXPECT_NE(g.out.find("\nPlanelift Error: " + name + " - Can't find image\n"), std::string::npos)
      << g.out;

  spill(name, slurp(img));
  r = filter({pro(), "-r72", name, path("ok.eps")});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string log;
  Image im = render(path("ok.eps"), 72, &log);
  // Any PostScript error or stray output caused by the name would appear in this log.
  EXPECT_EQ(log, "");
  // At 72 dpi in both the filter and Ghostscript, one image pixel becomes one page pixel, so the
  // width stays 200.
  EXPECT_EQ(im.w, 200);
}

}  // namespace
