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

// Colours within 2 of 255 a channel are the same: the two sides round
// a colour's components differently (0.5 gray: 128 and 127).
inline bool same(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8)
    if (abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 2) return false;
  return true;
}

inline bool has_colour_near(const Picture &p, int x, int y, uint32_t colour) {
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      int u = x + dx, v = y + dy;
      if (u >= 0 && v >= 0 && u < p.width && v < p.height && same(p.at(u, v), colour)) return true;
    }
  return false;
}

// Pixels that differ beyond an edge's width.
inline long edge_faults(const Picture &a, const Picture &b) {
  long faults = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      uint32_t ca = a.at(x, y), cb = b.at(x, y);
      if (!same(ca, cb) && !(has_colour_near(b, x, y, ca) && has_colour_near(a, x, y, cb))) faults++;
    }
  return faults;
}

inline long edge_tolerance(const Picture &p) { return (long)p.rgb.size() / 3 / 2000; }

inline double mean_difference(const Picture &a, const Picture &b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) sum += abs((int)a.rgb[i] - (int)b.rgb[i]);
  return sum / a.rgb.size();
}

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
      "gs -q -dNOPAUSE -dBATCH -dSAFER --permit-file-read=cmr10.pfa -sDEVICE=ppmraw -r144 -dDEVICEWIDTHPOINTS=400 "
      "-dDEVICEHEIGHTPOINTS=400 -dFIXEDMEDIA -dTextAlphaBits=" + bits + " -dGraphicsAlphaBits=" +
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

}  // namespace pagecmp

#endif
