// Boxes filled at once against the same boxes filled one by one: every
// pixel the same, under the mappings and clips pages use, and the pixels
// written straight into the surface wherever that is possible.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <vector>

#include "../../../platform/draw/draw_internal.h"
#include "draw.h"

namespace {

const int W = 61, H = 47;

struct Case {
  const char *name;
  double m[6];  // the space's mapping to pixels
  int clip;     // 0 none, 1 a rectangle, 2 two rectangles, 3 a triangle
  bool antialias;
  bool direct;  // painted straight into the surface
};

// A page's mapping: 1/1000 inch to 72 dpi, y up from the bottom.
const Case Cases[] = {
    {"pixels", {1, 0, 0, 1, 0, 0}, 0, false, true},
    {"page at 72 dpi", {0.072, 0, 0, -0.072, 0, H}, 1, false, true},
    {"mirrored, two clips", {-1.5, 0, 0, 0.75, W, 3.25}, 2, false, true},
    {"turned a quarter", {0, 1, 1, 0, 0.5, 0}, 1, false, false},
    {"triangle clip", {1, 0, 0, 1, 0, 0}, 3, false, false},
    {"antialiased", {1, 0, 0, 1, 0, 0}, 1, true, false},
};

void path_box(DrawContext *ctx, double x0, double y0, double x1, double y1) {
  Draw_MoveTo(ctx, x0, y0);
  Draw_LineTo(ctx, x1, y0);
  Draw_LineTo(ctx, x1, y1);
  Draw_LineTo(ctx, x0, y1);
  Draw_ClosePath(ctx);
}

DrawContext *page(const Case &c) {
  DrawContext *ctx = Draw_CreateBitmap(W, H);
  Draw_SetAntialias(ctx, c.antialias);
  // The clips in pixels, before the mapping.
  if (c.clip == 1 || c.clip == 2) {
    path_box(ctx, 3.4, 2.6, W - 5.2, H - 4.5);
    Draw_Clip(ctx, 0);
  }
  if (c.clip == 2) {
    path_box(ctx, 10, 0, 40, 30);
    Draw_Clip(ctx, 0);
  }
  if (c.clip == 3) {
    Draw_MoveTo(ctx, 0, 0);
    Draw_LineTo(ctx, W, 10);
    Draw_LineTo(ctx, 20, H);
    Draw_ClosePath(ctx);
    Draw_Clip(ctx, 0);
  }
  Draw_Concat(ctx, c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]);
  Draw_SetColor(ctx, 0.25, 0.5, 0.75);
  return ctx;
}

TEST(DrawBoxes, PaintAsFillsOneByOne) {
  for (const Case &c : Cases) {
    // Corners anywhere on and around the surface, on cairo's 1/256 grid
    // (edges and pixel centres exactly) and off it, boxes of no width and
    // beyond the surface among them, taken back into the space's units.
    std::mt19937 random(7);
    auto pixel = [&](int side, bool grid) {
      double v = (int)(random() % (unsigned)(side * 256 * 14 / 10)) / 256.0 - side * 0.2;
      return grid ? v : v + (random() % 1000) / 997.0 / 256;
    };
    const double *m = c.m;
    double det = m[0] * m[3] - m[1] * m[2];
    auto unmap = [&](double px, double py, float *out) {
      px -= m[4], py -= m[5];
      out[0] = (float)((m[3] * px - m[2] * py) / det);
      out[1] = (float)((m[0] * py - m[1] * px) / det);
    };
    std::vector<float> boxes;
    std::vector<uint32_t> colours;
    for (int i = 0; i < 600; i++) {
      bool grid = i % 3 != 0;
      double x0 = pixel(W, grid), y0 = pixel(H, grid);
      double x1 = i % 7 == 0 ? x0 : x0 + (random() % 1400) / 256.0 * (i % 5 ? 1 : -1);
      double y1 = i % 11 == 0 ? y0 : y0 + (random() % 1400) / 256.0 * (i % 4 ? 1 : -1);
      float corner[4];
      unmap(x0, y0, corner);
      unmap(x1, y1, corner + 2);
      boxes.insert(boxes.end(), corner, corner + 4);
      colours.push_back(random() & 0xFFFFFF);
    }
    DrawContext *batch = page(c), *single = page(c);
    long before = Draw_DirectBoxes;
    ASSERT_EQ(Draw_FillBoxes(batch, boxes.data(), colours.data(), (int)colours.size()), 1) << c.name;
    EXPECT_EQ(Draw_DirectBoxes - before, c.direct ? (long)colours.size() : 0) << c.name;
    for (size_t i = 0; i < colours.size(); i++) {
      uint32_t rgb = colours[i];
      Draw_SetColor(single, (rgb >> 16) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
      path_box(single, boxes[4 * i], boxes[4 * i + 1], boxes[4 * i + 2], boxes[4 * i + 3]);
      Draw_Fill(single, 0);
    }
    Draw_SetColor(single, 0.25, 0.5, 0.75);
    // The caller's colour stays: a last fill in it.
    for (DrawContext *ctx : {batch, single}) {
      float corner[4];
      unmap(W / 2.0, H / 2.0, corner);
      unmap(W / 2.0 + 3, H / 2.0 + 2, corner + 2);
      path_box(ctx, corner[0], corner[1], corner[2], corner[3]);
      Draw_Fill(ctx, 0);
    }
    int stride_a, stride_b, w, h;
    const uint8_t *a = Draw_Pixels(batch, &w, &h, &stride_a);
    const uint8_t *b = Draw_Pixels(single, nullptr, nullptr, &stride_b);
    long differ = 0, painted = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint32_t pa = reinterpret_cast<const uint32_t *>(a + (size_t)y * stride_a)[x] & 0xFFFFFF;
        uint32_t pb = reinterpret_cast<const uint32_t *>(b + (size_t)y * stride_b)[x] & 0xFFFFFF;
        differ += pa != pb;
        painted += pb != 0xFFFFFF;
      }
    EXPECT_EQ(differ, 0) << c.name;
    EXPECT_GT(painted, w * h / 10) << c.name;
    Draw_Destroy(batch);
    Draw_Destroy(single);
  }
}

}  // namespace
