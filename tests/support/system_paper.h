// The system's paper for a test, as libpaper reads it: PAPERSIZE unset and
// PAPERCONF naming a file of the test's (outside the document's folder,
// where a page process cannot look) that names the paper; the settings
// before it come back at its end. With where a page's ink lies, for pages
// drawn on that paper.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "screen_page.h"

class SystemPaper {
 public:
  SystemPaper(const std::string &file, const std::string &paper) {
    for (int i = 0; i < 2; i++) {
      const char *v = getenv(kNames[i]);
      had_[i] = v != nullptr;
      if (v) was_[i] = v;
    }
    std::ofstream(file) << "# the test's paper\n"
                        << paper << "\n";
    unsetenv("PAPERSIZE");
    setenv("PAPERCONF", file.c_str(), 1);
  }
  ~SystemPaper() {
    for (int i = 0; i < 2; i++) {
      if (had_[i]) setenv(kNames[i], was_[i].c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }
  SystemPaper(const SystemPaper &) = delete;
  SystemPaper &operator=(const SystemPaper &) = delete;

 private:
  static constexpr const char *kNames[2] = {"PAPERSIZE", "PAPERCONF"};
  bool had_[2] = {false, false};
  std::string was_[2];
};

// The document of the tests: a black rule where the text begins on a
// yellow page, no papersize special (xcolor's backend would write one).
inline const char kRulePage[] =
    "\\documentclass{article}\\pagestyle{empty}\n"
    "\\begin{document}\\special{background rgb 1 1 0}\\noindent\\rule{2in}{1in}\\end{document}\n";

// The papers and the size pdfinfo gives each.
struct PaperCase {
  const char *name, *size;
};
inline const PaperCase kPapers[] = {{"a5", "419.528 x 595.276 pts"}, {"a4", "595.276 x 841.89 pts"}};

// The box around a picture's dark pixels, each side as a share of the
// picture's width or height: {left, top, right, bottom}; all -1 when none.
struct InkBox {
  double side[4] = {-1, -1, -1, -1};
};
inline InkBox ink_box(const Picture &p) {
  int box[4] = {p.width, p.height, -1, -1};
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      const unsigned char *c = &p.rgb[3 * ((size_t)y * p.width + x)];
      if (c[0] + c[1] + c[2] >= 3 * 96) continue;
      box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
    }
  InkBox b;
  if (box[2] < 0) return b;
  for (int i = 0; i < 4; i++) b.side[i] = (double)box[i] / (i % 2 ? p.height : p.width);
  return b;
}

// Whether the pixel near the page's bottom right corner is about the colour
// (0xRRGGBB): a colour the page is filled with reaches it.
inline bool corner_is(const Picture &p, uint32_t rgb) {
  if (p.width < 4 || p.height < 4) return false;
  uint32_t v = p.at(p.width - 3, p.height - 3);
  for (int shift = 0; shift < 24; shift += 8)
    if (abs((int)(v >> shift & 255) - (int)(rgb >> shift & 255)) > 48) return false;
  return true;
}

// The two boxes agree within a share of the page (a pixel or two).
inline bool same_place(const InkBox &a, const InkBox &b, double within = 0.01) {
  for (int i = 0; i < 4; i++)
    if (a.side[i] < 0 || b.side[i] < 0 || a.side[i] - b.side[i] > within || b.side[i] - a.side[i] > within)
      return false;
  return true;
}

// A shell command: dvips's page of the DVI (in its folder) on the paper,
// drawn by Ghostscript at 72 dpi into the PPM file.
inline std::string dvips_page_command(const std::string &folder, const std::string &dvi, const char *paper,
                                      const std::string &ppm) {
  return "cd '" + folder + "' && dvips -q -t " + paper + " -o page.ps '" + dvi +
         "' && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -sPAPERSIZE=" + paper +
         " -dFIXEDMEDIA -sOutputFile='" + ppm + "' page.ps";
}

// A page of kRulePage the page view drew, against dvips's: the paper's
// shape, the rule where dvips puts it, the page's colour filling it.
inline void expect_paper_page(const Picture &ours, const Picture &theirs) {
  EXPECT_NEAR((double)ours.height / ours.width, (double)theirs.height / theirs.width, 0.01) << "not the paper's shape";
  EXPECT_TRUE(same_place(ink_box(ours), ink_box(theirs))) << "the rule is not where dvips puts it";
  EXPECT_TRUE(corner_is(ours, 0xFFFF00)) << "the page's colour does not fill the page";
}
