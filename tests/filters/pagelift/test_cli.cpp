// Pagelift's command line: usage, options, the header and rotation lines,
// error pages for every kind of failure, and the output file's safety.
#include "pagelift_test.h"

namespace {

using pl::has_line;
using pl::pagelift;

// Runs the built Pagelift program on small PDFs made in a scratch directory, then checks its exit
// status, standard error and the PostScript it writes. Most tests build a page in memory, save it
// with the fixture's helper, pass the path to the program and look for lines in the output. A bad
// option is refused with status 1 and nothing on standard output, while a PDF that cannot be
// imported also gives status 1 but still yields a document carrying an error line. Status 2 is
// what an unusable output name gives.
class Cli : public rt::Scratch {
 protected:
  // Takes the PDF by value, so building it here leaves the caller's object untouched. The returned
  // path is what the tests hand to the program and what its messages and title line repeat.
  std::string write(const std::string &name, pl::Pdf pdf) {
    std::string p = path(name);
    pl::spill(p, pdf.build());
    return p;
  }
};

// Standard output has to stay empty in these failures because it is where the EPS goes when no
// output file is named; all complaints belong on standard error.
TEST_F(Cli, UsageAndOptionErrors) {
  rt::Proc usage = pagelift({});
  EXPECT_EQ(usage.status, 1);
  EXPECT_NE(usage.err.find("Tilvex Pagelift -- Vector Import Filter\n\n"), std::string::npos);
  EXPECT_NE(usage.err.find("-s#\tOutput PostScript Level (Default=3)"), std::string::npos);
  EXPECT_NE(usage.err.find("ASCIIHex encoding (Default)\n"), std::string::npos);
  EXPECT_TRUE(usage.out.empty());

  // clang-format off
  struct Case {
    std::vector<std::string> args;
    // Matched as a part of standard error, so an entry may stop before the variable tail of a
    // message, as the one for the overlong option does.
    std::string err;
  } cases[] = {
      {{"-x", "a.pdf"}, "Pagelift: Unknown option: '-x'\n"},
      {{"-", "a.pdf"}, "Pagelift: Unknown option: '-'\n"},
      {{"-g1,2,3", "a.pdf"}, "Pagelift: Illegal geometry: `-g1,2,3'\n"},
      {{"-a", "-b"}, "Pagelift: Missing input file name.\n"},
      // A word the 140-byte option buffer cannot hold is refused, not cut.
      {{"-p" + std::string(198, '1'), "a.pdf"}, "Pagelift: Option too long"},
  };
  // clang-format on
  for (const Case &c : cases) {
    rt::Proc r = pagelift(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // With -v each word is echoed before it is interpreted, so the refused -x still appears as "In
  // [-x]" ahead of its own error.
  rt::Proc v = pagelift({"-v", "-a", "-x"});
  EXPECT_NE(v.err.find("In [-a]\nIn [-x]\nPagelift: Unknown option: '-x'\n"), std::string::npos);
}

// Compares the whole output for a minimal page, line by line. Any added, dropped or reordered
// header or prologue line fails here, so an intended change to the output needs the list below
// changed with it.
TEST_F(Cli, SimplePageGolden) {
  pl::Pdf p = pl::page("0 0 m 10 10 l S", "/Resources << >>");
  std::string pdf = write("simple.pdf", p);
  rt::Proc r = pagelift({pdf});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> l = pl::lines(r.out);
  std::vector<std::string> want = {"%!PS-Adobe-3.0 EPSF-3.0",
                                   "%%Creator: Pagelift - Kwrohz IzE Portable Document Format "
                                   "(PDF) Import Filter.",
                                   "%%Title: " + pdf, "", "%%LanguageLevel: 3",
                                   "%%DocumentData: Clean7Bit", "%%DocumentNeededResources: procset PDF",
                                   "%%BoundingBox: 0 0 612 792",
                                   "%%Rotate: 0", "%%EndComments", "/Resources 5 dict def",
                                   "/PDF /ProcSet findresource begin Resources begin", "end end",
                                   "/PDF /ProcSet findresource begin", "1 BeginPage", "0 0 m",
                                   "10 10 l", "S", "EndPage", "end"};
  // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
  // number.
  ASSERT_EQ(l.size(), want.size()) << r.out;
  for (size_t i = 0; i < want.size(); i++) {
    if (i == 3) {
      EXPECT_EQ(l[i].rfind("%%CreationDate: ", 0), 0u);
      // The prefix "%%CreationDate: " is 16 characters long, and the date after it must fill
      // exactly 24.
      EXPECT_EQ(l[i].size(), 16u + 24u);
    } else {
      EXPECT_EQ(l[i], want[i]) << i;
    }
  }
  // The same page in a file: written beside it, then renamed into place.
  std::string eps = path("simple.eps");
  rt::Proc f = pagelift({pdf, eps});
  EXPECT_EQ(f.status, 0);
  // Forty characters cover the first line, 23 characters and its newline, and 16 characters of the
  // second. The comparison thus ends well before the creation date, which may differ between the
  // two runs.
  EXPECT_EQ(pl::slurp(eps).substr(0, 40), r.out.substr(0, 40));
  // The pipeline's status is that of grep, which exits with 1 when no name is left after the two
  // expected ones. system() returns the wait status, where exit code 1 stands as 1 * 256 = 256; a
  // leftover file would give 0.
  EXPECT_EQ(system(("ls " + shell_quote(dir) + " | grep -v -x -e simple.pdf -e simple.eps").c_str()),
            256)
      << "a temporary file was left";
}

// Lower corners round down and upper corners round up, so 0.5 0.5 100.2 100.7 becomes 0 0 101 101.
// A quarter turn swaps the sides: with /Rotate 90, a point (x, y) lands on (y, 595 - x), which
// fills 0 0 842 595. A rotation of 45 is treated as 0.
TEST_F(Cli, BoxesAndRotation) {
  // clang-format off
  struct Case {
    // An empty line field means that no rotation may appear anywhere in the output. The header
    // repeats the angle as the page gives it, so -90 stays -90 there, while the rotation line
    // names it 270.
    std::string entries, box, rotate, line;
  } cases[] = {
      {"/Rotate 90 /MediaBox [0 0 595 842]", "0 0 842 595", "90", "-90 rotate -595 0 translate % Rotate 90"},
      {"/Rotate -90 /MediaBox [0 0 595 842]", "0 0 842 595", "-90", "90 rotate 0 -842 translate % Rotate 270"},
      {"/Rotate 180 /MediaBox [0 0 595 842]", "0 0 595 842", "180", "180 rotate -595 -842 translate % Rotate 180"},
      {"/Rotate 45 /MediaBox [0 0 595 842]", "0 0 595 842", "0", ""},
      {"/MediaBox [0.5 0.5 100.2 100.7]", "0 0 101 101", "0", ""},
      {"/ArtBox [10 20 30 40] /CropBox [1 1 2 2]", "10 20 30 40", "0", ""},
      // Beyond the reals: the default box, never "inf" in the header.
      {"/MediaBox [0 0 1e300 1e300]", "0 0 612 792", "0", ""},
      {"/Rotate 90 /MediaBox [-1e39 0 595 842]", "0 0 612 792", "0", ""},
  };
  // clang-format on
  for (const Case &c : cases) {
    // Objects are stored from index 0 but numbered from 1, so objects[2] is object 3, the page
    // itself.
    pl::Pdf p = pl::page("", "");
    // The page's own entries come after the default MediaBox and win.
    p.objects[2] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + c.entries + " >>";
    // Only the ArtBox case gets here. Its 1 by 1 MediaBox differs from both other boxes, so the
    // expected 10 20 30 40 can come from the ArtBox alone.
    if (c.entries.find("MediaBox") == std::string::npos)
      p.objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] /Contents 4 0 R " + c.entries + " >>";
    rt::Proc r = pagelift({write("rot.pdf", p)});
    EXPECT_EQ(r.status, 0) << c.entries;
    EXPECT_TRUE(has_line(r.out, "%%BoundingBox: " + c.box)) << c.entries << "\n"
                                                            << r.out;
    EXPECT_TRUE(has_line(r.out, "%%Rotate: " + c.rotate)) << c.entries;
    if (!c.line.empty()) {
      EXPECT_TRUE(has_line(r.out, c.line)) << c.entries;
    } else {
      EXPECT_EQ(r.out.find(" rotate "), std::string::npos) << c.entries;
    }
  }
  // Rotation and box inherited from the page tree; a box given with -g wins.
  pl::Pdf p = pl::page("", "");
  // The page object below has neither entry, so both values must be found through its parent. The
  // 200 by 100 box then turns into 100 by 200.
  p.objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 270 /MediaBox [0 0 200 100] >>";
  p.objects[2] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
  std::string pdf = write("inherit.pdf", p);
  rt::Proc r = pagelift({pdf});
  EXPECT_TRUE(has_line(r.out, "%%BoundingBox: 0 0 100 200")) << r.out;
  EXPECT_TRUE(has_line(r.out, "90 rotate 0 -100 translate % Rotate 270"));
  rt::Proc g = pagelift({"-g1,2,30.5,40", pdf});
  // The box from -g is rounded outward too, 30.5 to 31, but its sides are not swapped although the
  // page is turned by 270.
  EXPECT_TRUE(has_line(g.out, "%%BoundingBox: 1 2 31 40")) << g.out;
}

// The option -g? stops after the header, which is why Level 1 is accepted with it and refused once
// the page itself is wanted.
TEST_F(Cli, InfoModeLevelAndResourceListing) {
  pl::Pdf p = pl::page("0 0 m", "/Resources << /Font << /F1 5 0 R >> >>",
                       {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"});
  std::string pdf = write("font.pdf", p);
  rt::Proc info = pagelift({"-g?", pdf});
  EXPECT_EQ(info.status, 0);
  EXPECT_TRUE(has_line(info.out, "%%EndComments"));
  EXPECT_EQ(info.out.find("BeginPage"), std::string::npos);

  rt::Proc l1 = pagelift({"-s1", "-g?", pdf});
  EXPECT_EQ(l1.status, 0);
  EXPECT_TRUE(has_line(l1.out, "%%LanguageLevel: 1"));
  EXPECT_EQ(l1.out.find("%%Error"), std::string::npos);

  rt::Proc l1page = pagelift({"-s1", pdf});
  EXPECT_EQ(l1page.status, 1);
  EXPECT_TRUE(has_line(l1page.out, "%%Error: Import PDF into PostScript Level 1 is impossible"));

  // The level can also come from the environment; the run reports the variable it used on standard
  // error.
  rt::Proc env = pagelift({pdf}, {"PSLevel=2"});
  EXPECT_NE(env.err.find("Env PSLevel=2\n"), std::string::npos);
  EXPECT_TRUE(has_line(env.out, "%%LanguageLevel: 2"));

  // Listing resources does not replace the conversion: the page is still written to standard
  // output.
  rt::Proc any = pagelift({"-fFont", pdf});
  EXPECT_EQ(any.status, 0);
  EXPECT_NE(any.err.find("Searching Resource Type=Font, Name=(any)\nPage 1 includes Font.(any)\n"),
            std::string::npos)
      << any.err;
  EXPECT_NE(any.out.find("EndPage"), std::string::npos);
  // The page's only font is F1, so the search for F2 is announced but reports no match.
  rt::Proc named = pagelift({"-fFont,F2", pdf});
  EXPECT_NE(named.err.find("Name=F2\n"), std::string::npos);
  EXPECT_EQ(named.err.find("Page 1 includes"), std::string::npos);
}

TEST_F(Cli, ErrorPages) {
  pl::Pdf good = pl::page("0 0 m");
  // Building fills in the bytes and the position of the cross-reference table, both of which the
  // damaged copies below are cut from.
  good.build();
  std::string xref_stream = good.bytes;
  // The replacement is as long as the word it overwrites, so every other offset in the file stays
  // right and only the table's keyword is wrong.
  xref_stream.replace(good.xref, 4, "1 0 ");  // what startxref points at is no table
  pl::Pdf nosize = pl::page("");
  nosize.trailer = "<< /Root 1 0 R >>";
  pl::Pdf bigsize = pl::page("");
  bigsize.trailer = "<< /Size 2000000000 /Root 1 0 R >>";
  pl::Pdf noroot = pl::page("");
  noroot.trailer = "<< /Size 5 >>";
  pl::Pdf badcount = pl::page("");
  badcount.objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count (one) >>";
  // A startxref of 19 digits once overflowed while it was read.
  std::string far_xref = good.bytes.substr(0, good.bytes.rfind("startxref")) +
                         "startxref\n9999999999999999999\n%%EOF\n";
  pl::Pdf encrypted = pl::page("");
  encrypted.trailer_extra = "/Encrypt << /Filter /Standard >> ";
  // clang-format off
  struct Case {
    // Empty bytes mean that the file is never created, which is how the missing-file case is made.
    // The error text is expected twice, in the document and on standard error.
    std::string name, bytes, error;
    std::vector<std::string> options;
  } cases[] = {
      {"missing.pdf", "", "Can't find image", {}},
      {"text.pdf", "not a PDF at all", "can't locate `startxref'", {}},
      {"xrefstream.pdf", xref_stream, "can't locate `xref' (1) ", {}},
      {"farxref.pdf", far_xref, "can't seek xref position", {}},
      {"nosize.pdf", nosize.build(), "missed `Size' keyword in trailer dictionary", {}},
      {"bigsize.pdf", bigsize.build(), "wrong value of 'Size' in trailer dict", {}},
      {"noroot.pdf", noroot.build(), "missed `Root' keyword in trailer dictionary", {}},
      {"badcount.pdf", badcount.build(), "wrong type of `Count' in Pages object", {}},
      {"encrypted.pdf", encrypted.build(), "Import of Encrypted PDF is impossible", {}},
      // A figure without its page is a failure, also in the header-only mode.
      {"page2.pdf", good.build(), "The page is not in the document", {"-p2"}},
      {"page0.pdf", good.build(), "The page is not in the document", {"-p0", "-g?"}},
  };
  // clang-format on
  for (const Case &c : cases) {
    std::string p = path(c.name);
    if (!c.bytes.empty()) pl::spill(p, c.bytes);
    std::vector<std::string> args = c.options;
    args.push_back(p);
    rt::Proc r = pagelift(args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(rt::sanitizer_clean(r)) << c.name << "\n"
                                        << r.err;
    EXPECT_TRUE(has_line(r.out, "%%Error: " + c.error)) << c.name << "\n"
                                                        << r.out;
    EXPECT_NE(r.err.find("Pagelift: " + p + " - " + c.error + ".\n"), std::string::npos) << r.err;
    EXPECT_TRUE(has_line(r.out, "%%EndDocument"));
    // The default box is expected in every case, even where the page has a box of its own, so a
    // failed import still has a size.
    EXPECT_TRUE(has_line(r.out, "%%BoundingBox: 0 0 612 792"));
    if (c.name == "xrefstream.pdf") {
      EXPECT_NE(r.err.find("ERROR: Found `1 0 ' instead of `xref'\n"), std::string::npos);
    }
  }
}

// A file whose cross-reference is a stream (as pdfTeX and qpdf write them)
// is refused with the reason and the command that makes a file we read.
TEST_F(Cli, CrossReferenceStreamsAreNamedWithTheirRemedy) {
  // Generating object streams makes qpdf write the cross-reference as a stream, since a classic
  // table cannot point into object streams.
  if (!rt::have("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string plain = write("plain.pdf", pl::page("0 0 m 100 100 l S"));
  std::string packed = path("packed.pdf"), again = path("again.pdf");
  rt::sh("qpdf --object-streams=generate " + shell_quote(plain) + " " + shell_quote(packed));
  rt::Proc r = pagelift({packed});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(rt::sanitizer_clean(r)) << r.err;
  EXPECT_NE(r.err.find("compressed cross-reference streams (PDF 1.5), which this filter does not "
                       "read: `qpdf --object-streams=disable' makes a file it reads"),
            std::string::npos)
      << r.err;
  // The general complaint about a missing table must not appear beside the specific one.
  EXPECT_EQ(r.err.find("instead of `xref'"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("(qpdf --object-streams=disable in.pdf out.pdf) show"), std::string::npos);
  // The remedy works.
  rt::sh("qpdf --object-streams=disable " + shell_quote(packed) + " " + shell_quote(again));
  rt::Proc fixed = pagelift({again});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_TRUE(has_line(fixed.out, "%%BoundingBox: 0 0 612 792")) << fixed.out;
}

TEST_F(Cli, OutputNeverDestroysTheSource) {
  std::string pdf = write("x.pdf", pl::page("0 0 m"));
  std::string before = pl::slurp(pdf);
  rt::Proc same = pagelift({pdf, pdf});
  EXPECT_EQ(same.status, 2);
  EXPECT_EQ(pl::slurp(pdf), before);
  // The link has a different name but leads to the source, so comparing the two names as text
  // would not notice it.
  ASSERT_EQ(symlink(pdf.c_str(), path("link.eps").c_str()), 0);
  EXPECT_EQ(pagelift({pdf, path("link.eps")}).status, 2);
  EXPECT_EQ(pl::slurp(pdf), before);

  // A run that fails before its page leaves an earlier EPS as it was.
  std::string eps = path("old.eps");
  pl::spill(eps, "earlier figure\n");
  // The status is 1, not 2, because the run fails for its options and not for its output name.
  EXPECT_EQ(pagelift({"-q", pdf, eps}).status, 1);
  EXPECT_EQ(pl::slurp(eps), "earlier figure\n");
  // An output that cannot be made says why.
  rt::Proc nowhere = pagelift({pdf, path("no/such/folder/out.eps")});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("Pagelift: cannot open output file " + path("no/such/folder/out.eps") +
                             ": No such file or directory.\n"),
            std::string::npos)
      << nowhere.err;

  // Standard output on a full device: the failed write is the run's failure.
  CommandResult full = run_command("( " + shell_quote(rt::bin("Pagelift")) + " " +
                                   shell_quote(pdf) + " >/dev/full )");
  // Writes to /dev/full fail for lack of space. The program's standard output goes there, so the
  // message found in the captured text arrived through standard error.
  EXPECT_EQ(full.status, 1) << full.out;
  EXPECT_NE(full.out.find("can't write the output"), std::string::npos);
}

}  // namespace
