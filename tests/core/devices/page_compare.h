// Pages drawn by a screen driver through the graphics test host, and
// Ghostscript's drawing of the same pages at the same resolution (144
// pixels an inch at zoom 1), with the two measures the comparisons use.
//
// Without antialiasing the two rasterisers differ only along edges
// (Ghostscript paints every pixel a shape touches, cairo those whose
// centre it covers): a pixel may differ only when each picture has the
// other's colour (within 2 of 255 a channel) within one pixel, and at
// most 1 in 2,000 pixels may break that. With antialiasing on, the mean
// difference per channel is at most 1 of 255.
#ifndef TESTS_PAGE_COMPARE_H
#define TESTS_PAGE_COMPARE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "run_command.h"
#include "screen_page.h"

namespace pagecmp {

const std::string Pages = TILVEX_SOURCE_DIR "/tests/core/devices/pages/";

// The measures are screen_page's; the names read as the tests use them.
inline long edge_faults(const Picture &a, const Picture &b) { return Picture_EdgeFaults(a, b); }
inline double mean_difference(const Picture &a, const Picture &b) { return Picture_MeanDifference(a, b); }

inline long edge_tolerance(const Picture &p) { return (long)p.rgb.size() / 3 / 2000; }

// A page of tests/core/devices/pages drawn by graph_host (with `options`,
// "-wxgc" for the graphics-context driver) and by Ghostscript, 400 points
// square.
inline bool draw(const std::string &page, bool antialias, Picture *ours, Picture *theirs,
                 const std::string &options = "") {
  std::string name = page + (antialias ? "-aa" : "") + (options.empty() ? "" : "-wxgc");
  CommandResult r = run_command(std::string(GRAPH_HOST_PATH) + " -page 400 400 -aa " +
                                (antialias ? "1" : "0") + " " + options + " -ppm " + name +
                                ".ppm " + shell_quote(Pages + page + ".ps"));
  EXPECT_EQ(r.status, 0) << r.out;
  std::string bits = antialias ? "4" : "1";
  CommandResult g = run_command(
      "gs -q -dNOPAUSE -dBATCH -dSAFER --permit-file-read=cmr10.pfa "
      "--permit-file-read=DejaVuSans.t42 -sDEVICE=ppmraw -r144 -dDEVICEWIDTHPOINTS=400 "
      "-dDEVICEHEIGHTPOINTS=400 -dFIXEDMEDIA -dTextAlphaBits=" +
      bits + " -dGraphicsAlphaBits=" +
      bits + " -sOutputFile=" + name + "-gs.ppm " + shell_quote(Pages + page + ".ps"));
  EXPECT_EQ(g.status, 0) << g.out;
  return Picture_ReadPPM(name + ".ppm", ours) && Picture_ReadPPM(name + "-gs.ppm", theirs) &&
         ours->width == theirs->width && ours->height == theirs->height;
}

// The text page runs a PFA beside it, made from texlive's cmr10.pfb.
inline bool type1_font_beside() {
  CommandResult pfb = run_command("kpsewhich cmr10.pfb");
  std::string path = pfb.out.substr(0, pfb.out.find('\n'));
  return pfb.status == 0 && !path.empty() &&
         run_command("t1ascii " + shell_quote(path) + " cmr10.pfa").status == 0;
}

// The TrueType page has Ghostscript run DejaVu Sans as Type 42 beside it.
inline bool type42_font_beside() {
  return run_command("ttftotype42 /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf DejaVuSans.t42")
             .status == 0;
}

}  // namespace pagecmp

#endif
