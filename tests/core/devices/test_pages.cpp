// PostScript pages drawn by the screen driver through the graphics test
// host, compared with Ghostscript's drawing of the same pages at the same
// resolution (144 pixels an inch at zoom 1).
//
// Without antialiasing the two rasterisers differ only along edges
// (Ghostscript paints every pixel a shape touches, cairo those whose
// centre it covers): a pixel may differ only when each picture has the
// other's colour (within 2 of 255 a channel) within one pixel, and at most 1 in 2,000 pixels may
// break that. With antialiasing on, the mean difference per channel is
// at most 1 of 255.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>

#include "run_command.h"
#include "screen_page.h"

namespace {

const std::string Pages = TILVEX_SOURCE_DIR "/tests/core/devices/pages/";

// Colours within 2 of 255 a channel are the same: the two sides round
// a colour's components differently (0.5 gray: 128 and 127).
bool same(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8)
    if (abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 2) return false;
  return true;
}

bool has_colour_near(const Picture &p, int x, int y, uint32_t colour) {
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      int u = x + dx, v = y + dy;
      if (u >= 0 && v >= 0 && u < p.width && v < p.height && same(p.at(u, v), colour)) return true;
    }
  return false;
}

// Pixels that differ beyond an edge's width.
long edge_faults(const Picture &a, const Picture &b) {
  long faults = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      uint32_t ca = a.at(x, y), cb = b.at(x, y);
      if (!same(ca, cb) && !(has_colour_near(b, x, y, ca) && has_colour_near(a, x, y, cb))) faults++;
    }
  return faults;
}

double mean_difference(const Picture &a, const Picture &b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) sum += abs((int)a.rgb[i] - (int)b.rgb[i]);
  return sum / a.rgb.size();
}

bool draw(const std::string &page, bool antialias, Picture *ours, Picture *theirs) {
  std::string name = page + (antialias ? "-aa" : "");
  CommandResult r = run_command(std::string(GRAPH_HOST_PATH) + " -page 400 400 -aa " +
                                (antialias ? "1" : "0") + " -ppm " + name + ".ppm " +
                                shell_quote(Pages + page + ".ps"));
  EXPECT_EQ(r.status, 0) << r.out;
  std::string bits = antialias ? "4" : "1";
  CommandResult g = run_command(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r144 -dDEVICEWIDTHPOINTS=400 "
      "-dDEVICEHEIGHTPOINTS=400 -dFIXEDMEDIA -dTextAlphaBits=" + bits + " -dGraphicsAlphaBits=" +
      bits + " -sOutputFile=" + name + "-gs.ppm " + shell_quote(Pages + page + ".ps"));
  EXPECT_EQ(g.status, 0) << g.out;
  return Picture_ReadPPM(name + ".ppm", ours) && Picture_ReadPPM(name + "-gs.ppm", theirs) &&
         ours->width == theirs->width && ours->height == theirs->height;
}

class PageDrawing : public testing::TestWithParam<const char *> {};

TEST_P(PageDrawing, MatchesGhostscript) {
  if (run_command("gs --version").status != 0) GTEST_SKIP() << "Ghostscript is not installed";
  Picture ours, theirs;
  ASSERT_TRUE(draw(GetParam(), false, &ours, &theirs));
  EXPECT_EQ(ours.width, 800);
  long faults = edge_faults(ours, theirs);
  EXPECT_LE(faults, (long)ours.rgb.size() / 3 / 2000) << GetParam() << ": pixels off by more than an edge";
  ASSERT_TRUE(draw(GetParam(), true, &ours, &theirs));
  EXPECT_LE(mean_difference(ours, theirs), 1.0) << GetParam() << " antialiased";
}

INSTANTIATE_TEST_SUITE_P(Pages, PageDrawing, testing::Values("paths", "clips", "strokes"));

}  // namespace
