// Helpers of the Pagelift tests: PDF files written by the tests, runs of
// the program, and Ghostscript runs of its EPS with the ProcSet.
#ifndef PAGELIFT_TEST_H
#define PAGELIFT_TEST_H

#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "raster_test.h"
#include "run_command.h"

namespace pl {

using rt::Proc;
using rt::slurp;
using rt::spill;

inline std::string procset() { return std::string(TILVEX_SOURCE_DIR) + "/data/pagelift/PDFProcSet.pro"; }

// A stream object: the dictionary entries, then the data with its Length.
inline std::string stream(const std::string &entries, const std::string &data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A PDF file with classic cross-reference table: objects numbered from 1
// in order; the trailer gets Size and Root (object 1) unless extra says more.
struct Pdf {
  std::vector<std::string> objects;
  std::string trailer_extra;
  std::string trailer;  // replaces the whole trailer dictionary when set
  std::vector<size_t> offsets;
  std::string bytes;
  size_t xref = 0;

  std::string build() {
    bytes = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    offsets.clear();
    for (size_t i = 0; i < objects.size(); i++) {
      offsets.push_back(bytes.size());
      bytes += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    xref = bytes.size();
    bytes += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (size_t o : offsets) {
      snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
      bytes += entry;
    }
    std::string t = trailer.empty() ? "<< /Size " + std::to_string(objects.size() + 1) +
                                          " /Root 1 0 R " + trailer_extra + ">>"
                                    : trailer;
    bytes += "trailer\n" + t + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return bytes;
  }
  // Appends an update section that replaces or adds objects.
  std::string update(const std::map<int, std::string> &changed, int size) {
    std::string out = bytes;
    std::map<int, size_t> at;
    for (auto &c : changed) {
      at[c.first] = out.size();
      out += std::to_string(c.first) + " 0 obj\n" + c.second + "\nendobj\n";
    }
    size_t x = out.size();
    out += "xref\n";
    char entry[32];
    for (auto &a : at) {
      out += std::to_string(a.first) + " 1\n";
      snprintf(entry, sizeof entry, "%010zu 00000 n \n", a.second);
      out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Prev " +
           std::to_string(xref) + " >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    return out;
  }
};

// A one-page document: catalog, pages, page (with the extra page entries),
// its content stream, then further objects from number 5.
inline Pdf page(const std::string &content, const std::string &page_entries = "",
                // clang-format off
                const std::vector<std::string> &more = {}) {
  Pdf p;
  p.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " +
                   page_entries + " >>",
               stream("", content)};
  for (const std::string &m : more) p.objects.push_back(m);
  return p;
}
// clang-format on

inline Proc pagelift(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
  std::vector<std::string> argv = {rt::bin("Pagelift")};
  argv.insert(argv.end(), args.begin(), args.end());
  return rt::run(argv, env);
}

// The lines of a text.
inline std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

inline bool has_line(const std::string &text, const std::string &line) {
  for (const std::string &l : lines(text))
    if (l == line) return true;
  return false;
}

// Ghostscript without its safe mode, in folder dir, on the ProcSet and the
// EPS: what the EPS may do there, it does.
inline CommandResult gs_unsafe(const std::string &dir, const std::string &eps,
                               const std::string &device = "nullpage", const std::string &out = "") {
  std::string cmd = "cd " + shell_quote(dir) + " && gs -q -dNOSAFER -dBATCH -dNOPAUSE -dEPSCrop" +
                    " -sDEVICE=" + device +
                    (out.empty() ? std::string() : " -r36 -sOutputFile=" + shell_quote(out)) + " " +
                    shell_quote(procset()) + " " + shell_quote(eps) + " </dev/null";
  return run_command(cmd);
}

// The share of samples of two drawings (PPM files) that differ by more
// than anti-aliasing along edges; 1 when their sizes differ.
inline double images_apart(const std::string &a_path, const std::string &b_path) {
  rt::Image a = rt::read_ppm(a_path), b = rt::read_ppm(b_path);
  if (a.w != b.w || a.h != b.h || a.rgb.empty()) return 1;
  size_t off = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) off += std::abs(a.rgb[i] - b.rgb[i]) > 64;
  return (double)off / a.rgb.size();
}

// How far Ghostscript's drawing of an EPS in folder dir lies from the
// drawings of its PDF by pdftoppm (first) and by Ghostscript (second), at
// 36 dpi. Against Ghostscript, only the fonts the EPS lacks show.
// Several EPS files of one PDF are compared with one pair of drawings of
// it, made when its bytes are first seen.
inline std::pair<std::string, std::string> pdf_drawings(const std::string &dir, const std::string &pdf) {
  static std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> made;
  auto key = std::make_pair(dir, slurp(pdf));
  auto found = made.find(key);
  // A repeated test starts from an empty folder.
  if (found != made.end() && access(found->second.first.c_str(), R_OK) == 0 &&
      access(found->second.second.c_str(), R_OK) == 0)
    return found->second;
  std::string n = std::to_string(made.size());
  std::string poppler = dir + "/pdftoppm-" + n + ".ppm", ghost = dir + "/gs-" + n + ".ppm";
  rt::sh("pdftoppm -r 36 -f 1 -l 1 " + shell_quote(pdf) + " > " + shell_quote(poppler));
  rt::sh("gs -q -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r36 -dFirstPage=1 -dLastPage=1 -sOutputFile=" +
         shell_quote(ghost) + " " + shell_quote(pdf) + " </dev/null");
  return made[key] = {poppler, ghost};
}

inline std::pair<double, double> eps_against_pdf(const std::string &dir, const std::string &pdf,
                                                 const std::string &eps) {
  std::string drawn = dir + "/eps.ppm";
  if (gs_unsafe(dir, eps, "ppmraw", drawn).status != 0) return {1, 1};
  std::pair<std::string, std::string> pdf_drawn = pdf_drawings(dir, pdf);
  return {images_apart(drawn, pdf_drawn.first), images_apart(drawn, pdf_drawn.second)};
}

// The EPS (`name` in dir) of a PDF whose first composite font has a glyph
// of code 0001: Ghostscript draws the page within 1% of its drawing of the
// PDF, and both Ghostscript and our own interpreter (in the graphics host)
// build a Type 0 font whose glyph has the same advance, height and left
// side at 100 points. Our charpath ends at the advance, so the right side
// is not compared.
inline void expect_composite_drawn(const std::string &dir, const std::string &pdf,
                                   const std::string &name) {
  std::string eps = slurp(dir + "/" + name);
  size_t at = eps.find("MakeT0Font\n  /");
  ASSERT_NE(at, std::string::npos) << eps;
  std::string key = eps.substr(at + 14, eps.find(' ', at + 14) - at - 14);
  std::pair<double, double> apart = eps_against_pdf(dir, pdf, name);
  EXPECT_LT(apart.second, 0.01) << apart.second;
  // Printed from inside the page: "R type advance top right bottom left".
  const std::string code = "0001";
  std::string check = "/" + key +
                      " PDFfontobj dup /FontType get /_t exch def 100 scalefont setfont\n"
                      "gsave newpath 0 0 moveto <" +
                      code + "> false charpath flattenpath pathbbox "
                             "grestore\n0 0 moveto <" +
                      code +
                      "> stringwidth pop\n(R ) print _t 8 string cvs print "
                      "5 { ( ) print round cvi 8 string cvs print } repeat (\\n) print\n";
  eps.insert(eps.rfind("EndPage"), check);
  spill(dir + "/check.eps", eps);
  // A kernel without the ProcSet category gets a small one, as a consumer
  // of these figures provides.
  spill(dir + "/run.ps",
        "/ProcSet /Category resourcestatus { pop pop } {\n"
        "  userdict /.t_procsets 4 dict put\n"
        "  /ProcSet 8 dict begin /InstanceType /dicttype def\n"
        "    /DefineResource { .t_procsets 2 index 2 index put exch pop } bind def\n"
        "    /UndefineResource { .t_procsets exch undef } bind def\n"
        "    /FindResource { .t_procsets exch get } bind def\n"
        "    /ResourceStatus { .t_procsets exch known { 0 -1 true } { false } ifelse } bind def\n"
        "    /ResourceForAll { pop pop pop } bind def\n"
        "  currentdict end /Category defineresource pop\n} ifelse\n"
        "(" +
            procset() + ") run (" + dir + "/check.eps) run\n");
  auto numbers = [](const std::string &out) {
    std::vector<int> v;
    size_t at = out.find("R ");
    if (at == std::string::npos) return v;
    std::istringstream in(out.substr(at + 2, out.find('\n', at) - at - 2));
    for (int x; in >> x;) v.push_back(x);
    return v;
  };
  std::string ghost_out =
      run_command("gs -q -dNOSAFER -dBATCH -dNODISPLAY " + shell_quote(dir + "/run.ps")).out;
  rt::Proc ours_run = rt::run({rt::bin("graph_host"), dir + "/run.ps"});
  std::vector<int> ghost = numbers(ghost_out), ours = numbers(ours_run.out);
  ASSERT_EQ(ghost.size(), 6u) << ghost_out;
  EXPECT_EQ(ghost[0], 0);
  EXPECT_GT(ghost[2] - ghost[4], 50);  // a letter's height, not an empty glyph
  ASSERT_EQ(ours.size(), 6u) << ours_run.out << ours_run.err;
  EXPECT_EQ(ours[0], 0);
  EXPECT_EQ(ours[1], ghost[1]);
  EXPECT_NEAR(ours[2], ghost[2], 2);
  EXPECT_NEAR(ours[4], ghost[4], 2);
  EXPECT_NEAR(ours[5], ghost[5], 2);
}

// A PostScript page made into doc.pdf by Ghostscript, which embeds its
// fonts, and into plain.pdf, the same with every stream uncompressed.
inline void pdf_of_page(const std::string &dir, const std::string &postscript) {
  spill(dir + "/page.ps", postscript);
  rt::sh("cd " + shell_quote(dir) +
         " && gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=doc.pdf page.ps"
         " && { qpdf --object-streams=disable --stream-data=uncompress doc.pdf plain.pdf"
         " 2>/dev/null || test $? -eq 3; }");
}

// Tests that convert PDF files they write, one after another.
class Converting : public rt::Scratch {
 protected:
  rt::Proc convert(Pdf p) {
    std::string pdf = path("in" + std::to_string(++serial) + ".pdf");
    spill(pdf, p.build());
    rt::Proc r = pagelift({pdf});
    EXPECT_TRUE(rt::sanitizer_clean(r)) << r.err;
    return r;
  }
  int serial = 0;
};

}  // namespace pl

#endif
