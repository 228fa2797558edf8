// Axial and radial shadings written pixel by pixel against the same
// shadings filled as bands with Draw_Fill: the same pixels painted, each
// in its band's colour or a neighbour's (a band's edge may pass either
// side of a pixel centre); and refused, painting nothing, where the
// pixels cannot be written straight.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <map>
#include <vector>

#include "draw.h"

namespace {

const int W = 90, H = 70, N = 12;  // surface and bands
const uint32_t Before = 0x00FF00, After = 0x0000FF;

uint32_t band_colour(int k) { return (uint32_t)(20 + 18 * k) << 16 | 0x80; }

struct Case {
  const char *name;
  double m[6];  // the space's mapping to pixels
  bool clip;
  int kind;
  double coords[6];
  int extend[2];
  long edge;  // pixels painted on one side and not the other, at most
};

// clang-format off
const Case Cases[] = {
    {"axial across", {1, 0, 0, 1, 0, 0}, false, DRAW_RAMP_AXIAL, {10.3, 0, 70.6, 0}, {0, 0}, 0},
    {"axial on a page, clipped, extended", {0.072, 0, 0, -0.072, 0, H}, true, DRAW_RAMP_AXIAL,
     {200, 100, 1000, 600}, {1, 1}, 0},
    {"axial turned, one end extended", {0.8, 0.6, -0.6, 0.8, 40, 5}, true, DRAW_RAMP_AXIAL,
     {0, 10, 50, 30}, {0, 1}, 0},
    {"radial disc", {1, 0, 0, 1, 0, 0}, false, DRAW_RAMP_RADIAL, {45.2, 35.7, 0, 45.2, 35.7, 30.4}, {0, 0}, 12},
    {"radial ring on a page, extended", {0.072, 0, 0, -0.072, 0, H}, true, DRAW_RAMP_RADIAL,
     {600, 500, 100, 600, 500, 400}, {1, 1}, 12},
    {"radial shrinking, inner end extended", {1.25, 0, 0, 0.75, -3, 4}, false, DRAW_RAMP_RADIAL,
     {40, 45, 35, 40, 45, 6}, {1, 0}, 12},
};
// clang-format on

// A circle as four curves, turning either way.
void circle(DrawContext *ctx, double x, double y, double r, bool back) {
  const double k = 0.5522847498 * r;
  double s = back ? -1 : 1;
  Draw_MoveTo(ctx, x + r, y);
  Draw_CurveTo(ctx, x + r, y + s * k, x + k, y + s * r, x, y + s * r);
  Draw_CurveTo(ctx, x - k, y + s * r, x - r, y + s * k, x - r, y);
  Draw_CurveTo(ctx, x - r, y - s * k, x - k, y - s * r, x, y - s * r);
  Draw_CurveTo(ctx, x + k, y - s * r, x + r, y - s * k, x + r, y);
  Draw_ClosePath(ctx);
}

void colour(DrawContext *ctx, uint32_t rgb) {
  Draw_SetColor(ctx, (rgb >> 16) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

DrawContext *page(const Case &c) {
  DrawContext *ctx = Draw_CreateBitmap(W, H);
  Draw_SetAntialias(ctx, 0);
  if (c.clip) {
    Draw_MoveTo(ctx, 6.4, 3.6);
    Draw_LineTo(ctx, W - 8.2, 3.6);
    Draw_LineTo(ctx, W - 8.2, H - 5.5);
    Draw_LineTo(ctx, 6.4, H - 5.5);
    Draw_ClosePath(ctx);
    Draw_Clip(ctx, 0);
  }
  Draw_Concat(ctx, c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]);
  return ctx;
}

// The shading as bands filled in turn, the extensions first and last.
void fill_bands(DrawContext *ctx, const Case &c) {
  const double *p = c.coords;
  const double far = 1e5;
  if (c.kind == DRAW_RAMP_AXIAL) {
    double dx = p[2] - p[0], dy = p[3] - p[1], l = hypot(dx, dy);
    double nx = -dy / l * far, ny = dx / l * far;  // across the axis
    auto strip = [&](double s0, double s1, uint32_t rgb) {
      double ax = p[0] + s0 * dx, ay = p[1] + s0 * dy, bx = p[0] + s1 * dx, by = p[1] + s1 * dy;
      colour(ctx, rgb);
      Draw_MoveTo(ctx, ax - nx, ay - ny);
      Draw_LineTo(ctx, bx - nx, by - ny);
      Draw_LineTo(ctx, bx + nx, by + ny);
      Draw_LineTo(ctx, ax + nx, ay + ny);
      Draw_ClosePath(ctx);
      Draw_Fill(ctx, 0);
    };
    if (c.extend[0]) strip(-far, 0, Before);
    for (int k = 0; k < N; k++) strip(k / (double)N, (k + 1) / (double)N, band_colour(k));
    if (c.extend[1]) strip(1, far, After);
    return;
  }
  // Concentric circles only: rings.
  double x = p[0], y = p[1], r0 = p[2], r1 = p[5];
  auto radius = [&](double s) { return r0 + s * (r1 - r0); };
  bool growing = r1 > r0;
  // The extension on the smaller circle's side is a disc, on the larger
  // one's everything outside it.
  auto extension = [&](double r, uint32_t rgb, bool outside) {
    colour(ctx, rgb);
    if (outside) {
      Draw_MoveTo(ctx, -far, -far);
      Draw_LineTo(ctx, far, -far);
      Draw_LineTo(ctx, far, far);
      Draw_LineTo(ctx, -far, far);
      Draw_ClosePath(ctx);
    }
    circle(ctx, x, y, r, false);
    Draw_Fill(ctx, 1);
  };
  if (c.extend[0] && growing) extension(r0, Before, false);
  if (c.extend[1] && !growing) extension(r1, After, false);
  // Bands painted in turn: a later one over the earlier.
  for (int k = 0; k < N; k++) {
    colour(ctx, band_colour(k));
    circle(ctx, x, y, radius((k + 1) / (double)N), false);
    circle(ctx, x, y, radius(k / (double)N), true);
    Draw_Fill(ctx, 0);
  }
  if (c.extend[0] && !growing) extension(r0, Before, true);
  if (c.extend[1] && growing) extension(r1, After, true);
}

int paint_ramp(DrawContext *ctx, const Case &c) {
  std::vector<uint32_t> colours;
  for (int k = 0; k < N; k++) colours.push_back(band_colour(k));
  DrawRamp r = {};
  r.kind = c.kind;
  for (int i = 0; i < 6; i++) r.coords[i] = c.coords[i];
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; i++) r.matrix[i] = identity[i];
  r.extend[0] = c.extend[0], r.extend[1] = c.extend[1];
  r.colours = colours.data();
  r.count = N;
  r.before = Before, r.after = After;
  return Draw_FillRamp(ctx, &r);
}

uint32_t pixel(DrawContext *ctx, int x, int y) {
  int stride;
  const uint8_t *p = Draw_Pixels(ctx, nullptr, nullptr, &stride);
  return reinterpret_cast<const uint32_t *>(p + (size_t)y * stride)[x] & 0xFFFFFF;
}

TEST(DrawRamp, PaintsAsItsBandsFilled) {
  std::map<uint32_t, int> index = {{Before, -1}, {After, N}};
  for (int k = 0; k < N; k++) index[band_colour(k)] = k;
  for (const Case &c : Cases) {
    DrawContext *ramp = page(c), *bands = page(c);
    ASSERT_EQ(paint_ramp(ramp, c), 1) << c.name;
    fill_bands(bands, c);
    long edge = 0, far = 0, painted = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        uint32_t a = pixel(ramp, x, y), b = pixel(bands, x, y);
        bool pa = a != 0xFFFFFF, pb = b != 0xFFFFFF;
        painted += pa;
        if (pa != pb) {
          edge++;
          continue;
        }
        if (!pa) continue;
        ASSERT_TRUE(index.count(a) && index.count(b)) << c.name << " at " << x << "," << y;
        far += abs(index[a] - index[b]) > 1;
      }
    EXPECT_LE(edge, c.edge) << c.name << ": pixels painted by one only";
    EXPECT_EQ(far, 0) << c.name << ": pixels in a band not beside the fills' band";
    EXPECT_GT(painted, W * H / 8) << c.name;
    Draw_Destroy(ramp);
    Draw_Destroy(bands);
  }
}

// A radial shading takes at each place the largest parameter whose circle
// passes there, and the extension past a circle that moves as it grows is
// a cone, not the plane.
TEST(DrawRamp, RadialTakesTheLastCircleAndConesPastIt) {
  // Circles (20 + 40 s, 35.5) of radius 5 + 15 s: on the axis a circle's
  // near edge, x = 15 + 25 s, lies beyond the far edge of any before it.
  const Case c = {"", {1, 0, 0, 1, 0, 0}, false, DRAW_RAMP_RADIAL, {20, 35.5, 5, 60, 35.5, 20}, {0, 1}, 0};
  DrawContext *ctx = page(c);
  ASSERT_EQ(paint_ramp(ctx, c), 1);
  for (int x = 15; x < 40; x += 3) {
    double s = (x + 0.5 - 15) / 25;
    EXPECT_EQ(pixel(ctx, x, 35), band_colour((int)(s * N))) << x;
  }
  for (int x : {41, 60, 88}) EXPECT_EQ(pixel(ctx, x, 35), After) << x;
  EXPECT_EQ(pixel(ctx, 8, 35), 0xFFFFFFu) << "behind the first circle";
  EXPECT_EQ(pixel(ctx, 30, 2), 0xFFFFFFu) << "outside the cone";
  EXPECT_EQ(pixel(ctx, 80, 6), After) << "inside the cone";
  Draw_Destroy(ctx);
}

TEST(DrawRamp, RefusedWherePixelsCannotBeWritten) {
  const Case &c = Cases[0];
  struct {
    const char *name;
    int setup;  // 0 antialiased, 1 a triangle clip, 2 a singular mapping
  } refusals[] = {{"antialiased", 0}, {"triangle clip", 1}, {"singular", 2}};
  for (auto &r : refusals) {
    DrawContext *ctx = Draw_CreateBitmap(W, H);
    Draw_SetAntialias(ctx, r.setup == 0);
    if (r.setup == 1) {
      Draw_MoveTo(ctx, 0, 0);
      Draw_LineTo(ctx, W, 10);
      Draw_LineTo(ctx, 20, H);
      Draw_ClosePath(ctx);
      Draw_Clip(ctx, 0);
    }
    Case k = c;
    std::vector<uint32_t> colours(N, 0x123456);
    DrawRamp ramp = {};
    ramp.kind = k.kind;
    for (int i = 0; i < 4; i++) ramp.coords[i] = k.coords[i];
    const double singular[6] = {1, 2, 2, 4, 0, 0}, identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; i++) ramp.matrix[i] = r.setup == 2 ? singular[i] : identity[i];
    ramp.colours = colours.data();
    ramp.count = N;
    EXPECT_EQ(Draw_FillRamp(ctx, &ramp), 0) << r.name;
    long painted = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) painted += pixel(ctx, x, y) != 0xFFFFFF;
    EXPECT_EQ(painted, 0) << r.name;
    Draw_Destroy(ctx);
  }
}

}  // namespace
