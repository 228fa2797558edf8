// Whole documents through the export host: PDF checked by qpdf and drawn
// by poppler and Ghostscript, SVG pages by an XML parser, PostScript run
// by Ghostscript; in a plain and in a deep folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "second_user.h"
#include "writer_env.h"

namespace {

using wenv::export_host;

// A stroked line, a grey square and an empty page. The Pages comment in the header agrees with the
// number of showpage calls.
const char kThreePages[] =
    "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n"
    "newpath 72 72 moveto 200 300 lineto stroke showpage\n"
    "0.5 setgray 100 100 50 50 rectfill showpage\n"
    "showpage\n";

// Five empty pages, enough for a range from 2 to 4 that leaves out the beginning of the document.
const char kFivePages[] =
    "%!PS-Adobe-3.0\n%%Pages: 5\n%%EndComments\n"
    "showpage showpage showpage showpage showpage\n";

class WriterDocument : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    // The folder is named after the running test, so tests don't see each other's output. Some of
    // them compare a listing of the whole folder, in which the two inputs written here appear as
    // well.
    dir = wenv::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(write_file(dir + "/three.ps", kThreePages));
    ASSERT_TRUE(write_file(dir + "/five.ps", kFivePages));
  }
  // The input is looked up in dir at the time of the call, so a test that changes dir must first
  // put a copy of the input there.
  CommandResult host(const std::string &args, const std::string &input = "three.ps") {
    return export_host(args + " " + shell_quote(dir + "/" + input));
  }
};

// The object numbers of /Kids in order.
std::vector<int> kids(const std::string &pdf) {
  std::vector<int> v;
  size_t at = pdf.find("/Kids [");
  if (at == std::string::npos) return v;
  size_t end = pdf.find(']', at);
  // The key and bracket are 7 characters long. With "7 0 R 10 0 R]" strtol reads 7, the step of
  // four passes " 0 R", and the next call skips the blank and reads 10. The step relies on a
  // one-digit generation number. When nothing can be read, next equals p and the loop ends.
  const char *p = pdf.c_str() + at + 7;
  while (p < pdf.c_str() + end) {
    char *next;
    long n = strtol(p, &next, 10);
    if (next == p) break;
    v.push_back((int)n);
    p = next + 4;  // " 0 R"
  }
  return v;
}

// The number after the key, or -1.
long number_after(const std::string &pdf, const std::string &key) {
  // The first occurrence of the key counts. strtol skips blanks and stops at the first character
  // that is no digit, so a key with no number behind it gives 0 rather than -1.
  size_t at = pdf.find(key);
  return at == std::string::npos ? -1 : strtol(pdf.c_str() + at + key.size(), nullptr, 10);
}

// The leading newline keeps object 2 from matching inside "12 0 obj". A missing object gives npos,
// the largest value, which fails an order check when it stands on the left.
size_t object_at(const std::string &pdf, int n) { return pdf.find("\n" + std::to_string(n) + " 0 obj\r\n"); }

// qpdf's check, pdfinfo's page count, and drawing by both renderers.
void check_pdf(const std::string &path, int pages) {
  // qpdf exits with a nonzero status for warnings as well as for errors, so 0 here means neither
  // was found.
  CommandResult q = run_command("qpdf --check " + shell_quote(path));
  EXPECT_EQ(q.status, 0) << q.out;
  EXPECT_NE(q.out.find("No syntax or stream encoding errors"), std::string::npos) << q.out;
  CommandResult info = run_command("pdfinfo " + shell_quote(path));
  // The newline in the pattern ends the number, so 3 pages can't match 30; the blanks are
  // pdfinfo's column alignment.
  EXPECT_NE(info.out.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << info.out;
  // Nine dots per inch keep the drawing quick: a page of 612 by 792 points becomes about 77 by 99
  // pixels. The pictures land beside the PDF.
  CommandResult pop = run_command("pdftoppm -r 9 " + shell_quote(path) + " " + shell_quote(path + "-pg"));
  EXPECT_EQ(pop.status, 0) << pop.out;
  // Poppler can complain about a file, draw it all the same and exit with 0, so any output counts
  // as a failure.
  EXPECT_EQ(pop.out, "");
  // The nullpage device interprets the pages without producing output, and PDFSTOPONERROR makes
  // Ghostscript give up where it would otherwise repair the file and go on.
  CommandResult gs = run_command("gs -q -dNOPAUSE -dBATCH -dPDFSTOPONERROR -sDEVICE=nullpage " + shell_quote(path));
  EXPECT_EQ(gs.status, 0) << gs.out;
  // Leaving out the first letter matches both Error and error.
  EXPECT_EQ(gs.out.find("rror"), std::string::npos) << gs.out;
}

TEST_F(WriterDocument, BlankPagesInEveryCompression) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftoppm");
  // Compression off, the default, a value above 9, and a flags word whose low byte 0x96 is that
  // same 150. Every case but the first must give Flate streams.
  for (const char *option : {"-set PDF_Compression 0", "", "-set PDF_Compression 150", "-flags 0x0196"}) {
    SCOPED_TRACE(option);
    std::string out = dir + "/blank.pdf";
    CommandResult r = host(std::string("-device PDF ") + option + " -out " + shell_quote(out));
    ASSERT_EQ(r.status, 0) << r.out;
    check_pdf(out, 3);
    std::string pdf = read_file(out);
    bool flate = std::string(option) != "-set PDF_Compression 0";
    EXPECT_EQ(pdf.find("/Filter /FlateDecode") != std::string::npos, flate);
    // Every line of the table is 20 bytes: "nnnnnnnnnn ggggg n\r\n".
    size_t xref = pdf.rfind("\nxref\r\n");
    ASSERT_NE(xref, std::string::npos);
    // The leading newline of the pattern keeps it from matching inside startxref. The recorded
    // offset must point at the letter x, one byte after that newline.
    EXPECT_EQ(number_after(pdf, "startxref\r\n"), (long)xref + 1);
    // The pattern is 7 characters long, so the search starts on the line with the first object
    // number and the count; the entries begin after that line's end.
    size_t entries = pdf.find("\r\n", xref + 7) + 2;
    size_t trailer = pdf.find("trailer", entries);
    // Size counts entry 0 too, so the table must hold 20 bytes for each number from 0 to Size - 1,
    // without gaps.
    EXPECT_EQ((long)(trailer - entries), 20 * number_after(pdf, "/Size "));
    // Entry 0 is the head of the list of free objects, which has generation 65535 by the PDF
    // standard.
    EXPECT_EQ(pdf.substr(entries, 20), "0000000000 65535 f\r\n");
    // Pages first, then the ProcSet, the Pages node, Info and Catalog.
    std::vector<int> k = kids(pdf);
    ASSERT_EQ(k.size(), 3u);
    // File order differs from number order: objects 1 to 4 have the lowest numbers but are written
    // after the pages, in the order 2, 4, 1, 3.
    EXPECT_LT(object_at(pdf, k[0]), object_at(pdf, k[1]));
    EXPECT_LT(object_at(pdf, k[1]), object_at(pdf, k[2]));
    EXPECT_LT(object_at(pdf, k[2]), object_at(pdf, 2));
    EXPECT_LT(object_at(pdf, 2), object_at(pdf, 4));
    EXPECT_LT(object_at(pdf, 4), object_at(pdf, 1));
    EXPECT_LT(object_at(pdf, 1), object_at(pdf, 3));
    // The input has no links and, as checked further down, no images, so neither kind of entry may
    // appear.
    EXPECT_EQ(pdf.find("/Annots"), std::string::npos);
    EXPECT_NE(pdf.find("3 0 obj\r\n<<\r\n/Pages 4 0 R\r\n/Type /Catalog\r\n>>\r\nendobj"), std::string::npos);
    EXPECT_EQ(pdf.find("/XObject"), std::string::npos);
    // Content N, fonts N + 1, page N + 2.
    EXPECT_EQ(k[0], 7);
    EXPECT_NE(pdf.find("\n7 0 obj\r\n<<\r\n/Type /Page\r\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Contents 5 0 R"), std::string::npos);
    EXPECT_NE(pdf.find("/Font 6 0 R"), std::string::npos);
  }
}

TEST_F(WriterDocument, ARangeThatStartsLater) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftoppm");
  std::string out = dir + "/range.pdf";
  CommandResult r = host("-device PDF -range 2 4 -out " + shell_quote(out), "five.ps");
  ASSERT_EQ(r.status, 0) << r.out;
  // Both ends of the range are included: 2, 3 and 4 make three pages.
  check_pdf(out, 3);
  std::string pdf = read_file(out);
  std::vector<int> k = kids(pdf);
  // The skipped pages must not leave entries in the list, and the count below has to agree with
  // it.
  ASSERT_EQ(k.size(), 3u);
  EXPECT_LT(object_at(pdf, k[0]), object_at(pdf, k[1]));
  EXPECT_LT(object_at(pdf, k[1]), object_at(pdf, k[2]));
  EXPECT_NE(pdf.find("/Count 3\r\n"), std::string::npos);
}

TEST_F(WriterDocument, SVGPagesAndTheirIndex) {
  REQUIRE_TOOL("xmllint");
  CommandResult r = host("-device SVG -set PDF_Compression 0 -out " + shell_quote(dir + "/doc.html"));
  ASSERT_EQ(r.status, 0) << r.out;
  // The first page takes the plain name and the later ones a suffix that counts from zero, so the
  // third page is _p2.
  for (const char *page : {"doc.svg", "doc_p1.svg", "doc_p2.svg"}) {
    // With nonet xmllint does not fetch the document type over the network, so the result does not
    // depend on a connection.
    CommandResult x = run_command("xmllint --noout --nonet " + shell_quote(dir + "/" + page));
    EXPECT_EQ(x.status, 0) << page;
    EXPECT_EQ(x.out, "") << page;
    EXPECT_NE(read_file(dir + "/" + page).find("viewBox=\"0 0 612 792\""), std::string::npos);
  }
  // The name given ends in html, but pages get the extension svg, and no file is made under the
  // name as given.
  EXPECT_NE(access((dir + "/doc.html").c_str(), F_OK), 0);
  std::string toc = read_file(dir + "/doc_toc.html");
  EXPECT_NE(toc.find("<title>doc.svg Document Outline and Page Index</title>"), std::string::npos);
  // The file name counts from zero and the visible label from one, so _p2 is listed as 3.
  EXPECT_NE(toc.find("<li><a href=\"doc_p2.svg\" target=\"daz2ara-main\">3</a>"), std::string::npos) << toc;
  CommandResult html = run_command("xmllint --html --noout " + shell_quote(dir + "/doc_toc.html"));
  EXPECT_EQ(html.status, 0) << html.out;

  // Compressed pages; the name's case does not matter.
  r = host("-device SVG -range 0 1 -out " + shell_quote(dir + "/out.SVG"));
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char *page : {"out.svgz", "out_p1.svgz"}) {
    CommandResult x = run_command("gzip -dc " + shell_quote(dir + "/" + page) + " | xmllint --noout --nonet -");
    EXPECT_EQ(x.status, 0) << page;
    EXPECT_EQ(x.out, "") << page;
  }
  EXPECT_NE(access((dir + "/out_p2.svgz").c_str(), F_OK), 0);
}

// The files an export makes beside the chosen one (pages, pictures, the
// index) are its own: a link planted at such a name is replaced, its
// target left as it was, a dangling one makes no file where it points.
// The name the user chose may be a link, which the export writes through.
TEST_F(WriterDocument, SideFilesOfAnSVGExportNeverFollowLinks) {
  // Two pages and an image make the export produce one file of each planted kind: a further page,
  // a picture and the index.
  ASSERT_TRUE(write_file(dir + "/image.ps", "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
                                            "gsave 100 100 translate 50 50 scale 2 2 8 [2 0 0 2 0 0] <00ff00ff> image "
                                            "grestore showpage showpage\n"));
  ASSERT_TRUE(write_file(dir + "/secret", "private\n"));
  // The folder has to exist: without it a followed link could not create its file, and the check
  // for that file would pass for the wrong reason.
  ASSERT_EQ(mkdir((dir + "/autostart").c_str(), 0700), 0);
  struct Planted {
    const char *name, *target;
  } planted[] = {{"doc_p1.svg", "secret"}, {"doc_x1.png", "secret"}, {"doc_toc.html", "autostart/evil.desktop"}};
  for (const Planted &p : planted)
    ASSERT_EQ(symlink((dir + "/" + p.target).c_str(), (dir + "/" + p.name).c_str()), 0) << p.name;
  CommandResult r = host("-device SVG -set PDF_Compression 0 -out " + shell_quote(dir + "/doc.html"), "image.ps");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir + "/secret"), "private\n");
  EXPECT_NE(access((dir + "/autostart/evil.desktop").c_str(), F_OK), 0);
  for (const Planted &p : planted) {
    struct stat st;
    // lstat looks at the name itself, where stat would follow a link and report on its target. A
    // regular file here shows that the link was replaced.
    ASSERT_EQ(lstat((dir + "/" + p.name).c_str(), &st), 0) << p.name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << p.name;
  }
  // The page refers to the picture by the planted name, so the export really used that name.
  EXPECT_NE(read_file(dir + "/doc.svg").find("doc_x1.png"), std::string::npos);

  // The chosen name, a link: its target takes the page, the link stays.
  ASSERT_EQ(symlink((dir + "/real.svg").c_str(), (dir + "/mine.svg").c_str()), 0);
  r = host("-device SVG -set PDF_Compression 0 -out " + shell_quote(dir + "/mine.svg"));
  ASSERT_EQ(r.status, 0) << r.out;
  struct stat st;
  ASSERT_EQ(lstat((dir + "/mine.svg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(read_file(dir + "/real.svg").find("<svg"), std::string::npos);
}

TEST_F(WriterDocument, PostScriptRunsInGhostscriptAndLeavesNoPagesFile) {
  REQUIRE_TOOL("gs");
  std::string out = dir + "/doc.ps";
  CommandResult r = host("-device PS -set PDF_MirrorImage 1 -out " + shell_quote(out));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string ps = read_file(out);
  EXPECT_EQ(ps.compare(0, 16, "%!PS-Adobe-2.0\r\n"), 0);
  EXPECT_NE(ps.find("%%Pages: 3\r\n"), std::string::npos);
  // The comment counts the page from one and BeginPage from zero. The matrix mirrors by mapping x
  // to 612 - x, so 72 lands at 540.
  EXPECT_NE(ps.find("%%Page: 3 3\r\nPSWrite.Dict begin\r\n2 BeginPage\r\n-1 0 0 1 612 0 cm\r\n"), std::string::npos);
  CommandResult gs = run_command("gs -q -dNOPAUSE -dBATCH -sDEVICE=bbox " + shell_quote(out));
  EXPECT_EQ(gs.status, 0) << gs.out;
  EXPECT_EQ(gs.out.find("rror"), std::string::npos) << gs.out;
  size_t pages = 0;
  // The bbox device prints one such line for each page. Its second line, with HiRes before the
  // word, doesn't contain the pattern, so the matches equal the pages.
  for (size_t at = 0; (at = gs.out.find("%%BoundingBox", at)) != std::string::npos; at++) pages++;
  EXPECT_EQ(pages, 3u);
  // The listing must hold the output and the two inputs and nothing else, which would expose a
  // temporary file left in the folder.
  EXPECT_EQ(run_command("ls " + shell_quote(dir)).out, "doc.ps\nfive.ps\nthree.ps\n");
}

TEST_F(WriterDocument, AllKindsBelowADeepFolder) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("xmllint");
  REQUIRE_TOOL("gs");
  // Each step adds 29 characters, so from a shorter start the path ends between 300 and 328. Every
  // single folder name stays far below the usual limit of 255; it is the whole path that is long.
  std::string deep = dir;
  while (deep.size() < 300) deep += "/a-folder-name-of-some-length";
  ASSERT_EQ(run_command("mkdir -p " + shell_quote(deep)).status, 0);
  ASSERT_TRUE(write_file(deep + "/three.ps", kThreePages));
  // From here host finds its input in the deep folder, so the input path is as long as the output
  // paths.
  dir = deep;
  ASSERT_EQ(host("-device PDF -out " + shell_quote(deep + "/d.pdf")).status, 0);
  check_pdf(deep + "/d.pdf", 3);
  ASSERT_EQ(host("-device SVG -set PDF_Compression 0 -out " + shell_quote(deep + "/d.htm")).status, 0);
  EXPECT_EQ(run_command("xmllint --noout --nonet " + shell_quote(deep + "/d_p2.svg")).status, 0);
  EXPECT_NE(read_file(deep + "/d_toc.html").find("href=\"d_p1.svg\""), std::string::npos);
  ASSERT_EQ(host("-device PS -out " + shell_quote(deep + "/d.ps")).status, 0);
  EXPECT_EQ(run_command("gs -q -dNOPAUSE -dBATCH -sDEVICE=nullpage " + shell_quote(deep + "/d.ps")).status, 0);
}

TEST_F(WriterDocument, NamesAndFailures) {
  CommandResult r = host("-device PDF -out " + shell_quote(dir + "/x.eps"));
  ASSERT_EQ(r.status, 0) << r.out;
  // An unusual extension brings a message but no failure: the name is kept as given and the
  // content is still PDF.
  EXPECT_NE(r.out.find("PDFWrite: Non standard file extension: " + dir + "/x.eps"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir + "/x.eps").compare(0, 8, "%PDF-1.4"), 0);

  // A dot in a folder name is no extension: PDF without a message.
  ASSERT_EQ(run_command("mkdir -p " + shell_quote(dir + "/v1.2")).status, 0);
  // Searching the whole path for the last dot would find ".2/page" as an extension.
  r = host("-device PDF -out " + shell_quote(dir + "/v1.2/page"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Non standard"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir + "/v1.2/page").compare(0, 8, "%PDF-1.4"), 0);

  // The folder does not exist, so the file can't be created. The job must name the path, report
  // the failure and exit with 1.
  r = host("-device PDF -out " + shell_quote(dir + "/missing/x.pdf"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("WARNING: Can't create file: " + dir + "/missing/x.pdf"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ERROR: Print/Export Job ended with an error"), std::string::npos);

  // Mirroring shifts by the page width, as the 612 in the PostScript test shows; with a size of 0
  // by 0 there is no width to use, so a message replaces the matrix.
  r = host("-device PDF -page 0 0 -set PDF_MirrorImage 1 -out " + shell_quote(dir + "/m.pdf"));
  EXPECT_NE(r.out.find("ERROR: Can't mirror image with undefined page size"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir + "/m.pdf").find(" cm"), std::string::npos);
}

// A disk that fills up half way (here a file size limit, which fails a
// write as a full disk does): the job fails, every old output stays as it
// was, and no file of the failed document is left. Without the limit the
// same job replaces them.
TEST_F(WriterDocument, AFullDiskKeepsTheOldOutputsAndFails) {
  // The image needs 244 * 244 = 59536 bytes, which one string of 60000 supplies in a single call.
  // Random bytes hardly compress, so the output stays well above the size limit set below.
  ASSERT_TRUE(write_file(dir + "/noise.ps",
                         "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
                         "/s 60000 string def 0 1 59999 { s exch rand -16 bitshift 255 and put } for\n"
                         "72 72 translate 300 300 scale 244 244 8 [244 0 0 244 0 0] { s } image showpage\n"));
  // clang-format off
  struct Case {
    const char *device, *out;
    // All the files the export makes for this device, which for SVG differ from the chosen name.
    std::vector<std::string> files;
  } cases[] = {
      {"PDF", "n.pdf", {"n.pdf"}},
      {"PS", "n.ps", {"n.ps"}},
      {"SVG", "n.html", {"n.svgz", "n_x1.png", "n_toc.html"}},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    std::string listing_before;
    for (const std::string &f : c.files) ASSERT_TRUE(write_file(dir + "/" + f, "OLD " + f));
    // Taken after the old outputs are in place, so any name the export adds or loses later shows
    // up as a difference.
    listing_before = run_command("ls " + shell_quote(dir)).out;
    std::string args = std::string("-device ") + c.device + " -out " + shell_quote(dir + "/" + c.out) +
                       " " + shell_quote(dir + "/noise.ps");
    // An ignored signal stays ignored across exec, so a write past the limit returns an error to
    // the program, where the signal would otherwise kill it. The limit of 8 blocks is a few
    // kilobytes, against about 59000 bytes of image data.
    CommandResult r =
        run_command("trap '' XFSZ; ulimit -f 8; exec " + std::string(EXPORT_HOST_PATH) + " " + args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ERROR: Print/Export Job ended with an error"), std::string::npos) << r.out;
    // All files of the set are compared, so an export that replaced one of them before failing on
    // another would be noticed.
    for (const std::string &f : c.files) EXPECT_EQ(read_file(dir + "/" + f), "OLD " + f);
    EXPECT_EQ(run_command("ls " + shell_quote(dir)).out, listing_before) << "no partial file is left";

    // The same arguments without the limit must succeed, which shows that the limit alone caused
    // the failure above.
    r = wenv::export_host(args);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const std::string &f : c.files) EXPECT_NE(read_file(dir + "/" + f), "OLD " + f);
    // The names are the same as before although the contents changed: the old files were replaced
    // and nothing was left beside them.
    EXPECT_EQ(run_command("ls " + shell_quote(dir)).out, listing_before);
  }
}

}  // namespace

// The chosen name, a link another user made in a folder both may write:
// the export fails and writes nothing through it; the link stays.
TEST_F(WriterDocument, AChosenNameThatIsAnotherUsersLinkIsNotFollowed) {
  SecondUser other;
  // A second user is not available everywhere; the reason given in why() then becomes the message
  // of the skipped test.
  if (!other.why().empty()) GTEST_SKIP() << other.why();
  std::string shared = dir + "/shared", out = shared + "/two.pdf", victim = dir + "/profile";
  ASSERT_TRUE(other.shares(shared));
  // The target is made by the user who runs the export, so file permissions would not stop a write
  // through the link; the export itself has to refuse.
  write_file(victim, "PATH=$HOME/bin:$PATH\n");
  ASSERT_TRUE(other.plants_link(out, victim));
  CommandResult r = host("-device PDF -out " + shell_quote(out));
  // A link made by the user is written through, as the SVG test expects; here the link has a
  // different owner, and the job has to fail.
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(read_file(victim), "PATH=$HOME/bin:$PATH\n");
  struct stat st;
  EXPECT_TRUE(lstat(out.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
}
