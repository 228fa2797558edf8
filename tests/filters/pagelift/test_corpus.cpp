// Real PDF files: the pages listed in corpus.tsv, rewritten with classic
// cross-reference tables and uncompressed streams, converted and drawn by
// Ghostscript, against pdftoppm's and Ghostscript's drawings of the same
// page; and the untouched originals, whose cross-reference streams give the
// error page.
#include <fstream>
#include <sstream>

#include "pagelift_test.h"

namespace {

const char kRoot[] = "/usr/share/doc/texlive-doc/";
constexpr int kBlock = 4;
constexpr double kTolerance = 0.35;

struct Row {
  std::string file;
  int page = 0;
  double recorded = 0;
  double limit = 0.01;  // share of samples apart from Ghostscript's drawing
};

std::vector<Row> rows() {
  std::vector<Row> out;
  std::ifstream in(std::string(TILVEX_SOURCE_DIR) + "/tests/filters/pagelift/corpus.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    Row r;
    std::string page, jac, figure, limit;
    std::getline(f, r.file, '\t');
    std::getline(f, page, '\t');
    std::getline(f, jac, '\t');
    std::getline(f, figure, '\t');
    std::getline(f, limit, '\t');
    r.page = atoi(page.c_str());
    r.recorded = atof(jac.c_str());
    if (!limit.empty()) r.limit = atof(limit.c_str());
    out.push_back(r);
  }
  return out;
}

// Jaccard index of the ink maps of two drawings of one page.
double overlap(const rt::Image &a, const rt::Image &b) {
  int w = std::min(a.w, b.w), h = std::min(a.h, b.h);
  auto ink = [](const rt::Image &im, int bx, int by) {
    for (int y = by; y < by + kBlock; y++)
      for (int x = bx; x < bx + kBlock; x++)
        for (int c = 0; c < 3; c++)
          if (im.rgb[((size_t)y * im.w + x) * 3 + c] < 200) return true;
    return false;
  };
  long both = 0, either = 0;
  for (int by = 0; by + kBlock <= h; by += kBlock)
    for (int bx = 0; bx + kBlock <= w; bx += kBlock) {
      bool ia = ink(a, bx, by), ib = ink(b, bx, by);
      both += ia && ib;
      either += ia || ib;
    }
  return either ? (double)both / either : 1.0;
}

// The share of samples, over the area both drawings cover, that differ by
// more than anti-aliasing does.
double apart(const rt::Image &a, const rt::Image &b) {
  int w = std::min(a.w, b.w), h = std::min(a.h, b.h);
  if (w <= 0 || h <= 0) return 1;
  size_t off = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w * 3; x++)
      off += std::abs(a.rgb[(size_t)y * a.w * 3 + x] - b.rgb[(size_t)y * b.w * 3 + x]) > 64;
  return (double)off / ((size_t)w * h * 3);
}

// The bytes the last startxref points at.
std::string xref_word(const std::string &pdf) {
  size_t at = pdf.rfind("startxref");
  if (at == std::string::npos) return "";
  long pos = strtol(pdf.c_str() + at + 9, nullptr, 10);
  return pos >= 0 && (size_t)pos + 4 <= pdf.size() ? pdf.substr(pos, 4) : "";
}

class Corpus : public rt::Scratch {};

TEST_F(Corpus, PagesLookLikePdftoppm) {
  if (access(kRoot, F_OK) != 0) GTEST_SKIP() << kRoot << " is not installed (texlive-doc)";
  for (const char *tool : {"gs", "qpdf", "pdftoppm"})
    if (!rt::have(tool)) GTEST_SKIP() << tool << " is not installed";
  int checked = 0;
  for (const Row &r : rows()) {
    std::string src = kRoot + r.file;
    if (access(src.c_str(), R_OK) != 0) continue;
    std::string pdf = path("page.pdf"), eps = path("page.eps");
    rt::sh("qpdf --object-streams=disable --stream-data=uncompress " + shell_quote(src) + " " +
           shell_quote(pdf) + " 2>/dev/null || test $? -eq 3");
    rt::Proc run = pl::pagelift({"-p" + std::to_string(r.page), pdf, eps});
    EXPECT_EQ(run.status, 0) << r.file << " " << r.page << "\n"
                             << run.err;
    EXPECT_TRUE(rt::sanitizer_clean(run)) << run.err;
    CommandResult g = pl::gs_unsafe(dir, eps, "ppmraw", path("eps.ppm"));
    EXPECT_EQ(g.status, 0) << r.file << "\n"
                           << g.out;
    rt::sh("pdftoppm -r 36 -f " + std::to_string(r.page) + " -l " + std::to_string(r.page) + " " +
           shell_quote(pdf) + " > " + shell_quote(path("pdf.ppm")));
    rt::Image a = rt::read_ppm(path("eps.ppm")), b = rt::read_ppm(path("pdf.ppm"));
    ASSERT_GT(a.w, 0) << r.file;
    EXPECT_LE(std::abs(a.w - b.w), 2) << r.file;
    EXPECT_LE(std::abs(a.h - b.h), 2) << r.file;
    double j = overlap(a, b);
    // Against Ghostscript's own drawing of the page, only what Pagelift
    // leaves out shows.
    rt::sh("gs -q -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r36 -dFirstPage=" + std::to_string(r.page) +
           " -dLastPage=" + std::to_string(r.page) + " -sOutputFile=" +
           shell_quote(path("gs.ppm")) + " " + shell_quote(pdf) + " </dev/null");
    double off = apart(a, rt::read_ppm(path("gs.ppm")));
    printf("%s\t%d\t%.3f (recorded %.3f)\t%.4f apart from gs (limit %.4f)\n", r.file.c_str(),
           r.page, j, r.recorded, off, r.limit);
    EXPECT_GE(j, kTolerance) << r.file << " page " << r.page;
    EXPECT_LE(off, r.limit) << r.file << " page " << r.page;

    // The untouched original: a cross-reference stream is refused with the
    // error page, which names it.
    rt::Proc original = pl::pagelift({"-p" + std::to_string(r.page), src});
    if (xref_word(pl::slurp(src)) != "xref") {
      EXPECT_EQ(original.status, 1) << r.file;
      EXPECT_NE(original.out.find("%%Error: the file uses compressed cross-reference streams"),
                std::string::npos)
          << r.file;
    } else {
      EXPECT_EQ(original.status, 0) << r.file;
    }
    checked++;
  }
  if (!checked) GTEST_SKIP() << "none of the listed documents is installed";
}

}  // namespace
