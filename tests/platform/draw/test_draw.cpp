// The drawing layer on bitmap contexts: fill rules, clips, line
// parameters, thin lines, images, glyphs and snapshots, read back pixel
// by pixel. Antialiasing is off unless a test says otherwise, so every
// pixel is either painted or not.
#include <cairo.h>
#include <gtest/gtest.h>
#include <math.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "../../../platform/draw/draw_internal.h"
#include "draw.h"

namespace {

const char *const TimesFile = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";
const char *const DejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const uint32_t White = 0xFFFFFF, Black = 0x000000, Red = 0xFF0000;

// Every pixel's word as it lies in memory, row after row.
std::vector<uint32_t> words_of(DrawContext *ctx) {
  int w, h, stride;
  const uint8_t *p = Draw_Pixels(ctx, &w, &h, &stride);
  std::vector<uint32_t> out;
  for (int row = 0; row < h; row++)
    out.insert(out.end(), reinterpret_cast<const uint32_t *>(p + (size_t)row * stride),
               reinterpret_cast<const uint32_t *>(p + (size_t)row * stride) + w);
  return out;
}

struct Bitmap {
  DrawContext *ctx;
  Bitmap(int w, int h) : ctx(Draw_CreateBitmap(w, h)) { Draw_SetAntialias(ctx, 0); }
  ~Bitmap() { Draw_Destroy(ctx); }
  uint32_t at(int x, int y) {
    int w, h, stride;
    const uint8_t *p = Draw_Pixels(ctx, &w, &h, &stride);
    return reinterpret_cast<const uint32_t *>(p + (size_t)y * stride)[x] & 0xFFFFFF;
  }
  int count(uint32_t colour) {
    int w, h, n = 0;
    Draw_Pixels(ctx, &w, &h, nullptr);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) n += at(x, y) == colour;
    return n;
  }
  std::vector<uint32_t> pixels() { return words_of(ctx); }
  void rect(double x0, double y0, double x1, double y1) {
    Draw_MoveTo(ctx, x0, y0);
    Draw_LineTo(ctx, x1, y0);
    Draw_LineTo(ctx, x1, y1);
    Draw_LineTo(ctx, x0, y1);
    Draw_ClosePath(ctx);
  }
};

TEST(Draw, FillRulesOnNestedSquares) {
  struct {
    int even_odd;
    uint32_t centre;
  } cases[] = {{0, Black}, {1, White}};
  for (auto &c : cases) {
    Bitmap b(40, 40);
    b.rect(0, 0, 40, 40);
    b.rect(10, 10, 30, 30);  // same direction: nonzero paints it too
    Draw_Fill(b.ctx, c.even_odd);
    EXPECT_EQ(b.at(20, 20), c.centre) << "even-odd " << c.even_odd;
    EXPECT_EQ(b.at(5, 5), Black);
  }
}

// Without antialiasing a fill paints every pixel its shape touches, as
// PostScript does: shapes thinner than a pixel, subpaths of no area and of
// one point included; an edge on a pixel border takes no pixel beyond it.
TEST(Draw, FillsPaintEveryPixelTheyTouch) {
  // clang-format off
  struct Case {
    const char *what;
    double x0, y0, x1, y1;
    int left, top, right, bottom;  // the pixels painted, inclusive
  } cases[] = {
      {"whole pixels", 2, 2, 6, 5, 2, 2, 5, 4},
      {"parts of pixels", 2.2, 3.7, 4.6, 5.1, 2, 3, 4, 5},
      {"a bar of a fifth of a pixel", 10.3, 2, 10.5, 8, 10, 2, 10, 7},
      {"a rule of no height", 2.3, 12.3, 8.7, 12.3, 2, 12, 8, 12},
      {"a point", 14.5, 14.5, 14.5, 14.5, 14, 14, 14, 14},
  };
  // clang-format on
  for (const Case &c : cases) {
    Bitmap b(20, 20);
    b.rect(c.x0, c.y0, c.x1, c.y1);
    Draw_Fill(b.ctx, 0);
    int w = c.right - c.left + 1, h = c.bottom - c.top + 1;
    EXPECT_EQ(b.count(Black), w * h) << c.what;
    EXPECT_EQ(b.at(c.left, c.top), Black) << c.what;
    EXPECT_EQ(b.at(c.right, c.bottom), Black) << c.what;
  }
  // Subpaths left open are closed, as a fill closes them: a triangle's
  // third side touches its pixels too.
  Bitmap t(20, 20);
  Draw_MoveTo(t.ctx, 2, 2);
  Draw_LineTo(t.ctx, 18.5, 2);
  Draw_LineTo(t.ctx, 18.5, 2.2);
  Draw_Fill(t.ctx, 0);
  EXPECT_EQ(t.count(Black), 17);
  // With antialiasing the shape's coverage stays as cairo gives it.
  Bitmap aa(20, 20);
  Draw_SetAntialias(aa.ctx, 1);
  aa.rect(10.3, 2, 10.5, 8);
  Draw_Fill(aa.ctx, 0);
  EXPECT_EQ(aa.count(Black), 0);
}

// A glyph's outline takes the pixels whose centre it covers and keeps a
// stem thinner than a pixel as one column (FreeType's dropout control,
// which leaves out the stem's end rows): never two columns, never none.
TEST(Draw, GlyphFillsKeepThinStems) {
  Bitmap b(20, 20);
  b.rect(2.2, 2, 4.6, 8);    // the centres of pixels 2 to 4
  b.rect(10.1, 2, 10.3, 8);  // no centre
  b.rect(12.6, 2, 13.4, 8);  // no centre, across a pixel border
  Draw_FillGlyph(b.ctx, 0);
  auto columns = [&b](int y, int from, int to) {
    int n = 0;
    for (int x = from; x <= to; x++) n += b.at(x, y) == Black;
    return n;
  };
  for (int y = 2; y < 8; y++) {
    EXPECT_EQ(columns(y, 1, 5), 3) << y;
    EXPECT_EQ(b.at(2, y), Black) << y;
    EXPECT_EQ(b.at(4, y), Black) << y;
  }
  for (int y = 3; y < 7; y++) {
    EXPECT_EQ(columns(y, 8, 11), 1) << y;
    EXPECT_EQ(columns(y, 11, 14), 1) << y;
  }
}

// Glyph masks are painted straight into the bitmap where nothing stands
// between; the pixels must be cairo's own, to the byte: antialiased and
// not, opaque and translucent colours, over a background of many colours,
// inside a box clip, at the bitmap's edges and painted again elsewhere.
TEST(Draw, GlyphMasksPaintCairosPixels) {
  auto draw = [](int antialias, double alpha, bool clip, std::vector<uint32_t> *out) {
    Bitmap b(64, 48);
    Draw_SetAntialias(b.ctx, antialias);
    for (int i = 0; i < 8; i++) {  // stripes of colour under the glyphs
      Draw_SetColor(b.ctx, i / 7.0, (7 - i) / 9.0, (i * 3 % 8) / 7.0);
      b.rect(i * 8, 0, i * 8 + 8, 48);
      Draw_Fill(b.ctx, 0);
    }
    if (clip) {
      b.rect(3, 5, 50, 40);
      Draw_Clip(b.ctx, 0);
    }
    Draw_SetColorAlpha(b.ctx, 0.2, 0.5, 0.9, alpha);
    b.rect(-3.3, -2.6, 20.4, 12.2);  // over the top-left corner
    b.rect(30.15, 10.7, 31.05, 44.3);
    Draw_MoveTo(b.ctx, 40, 20);
    Draw_CurveTo(b.ctx, 70, 25, 52, 60, 35.5, 45.2);
    Draw_ClosePath(b.ctx);
    DrawMask *mask = Draw_FillGlyphMask(b.ctx, 0);
    EXPECT_NE(mask, nullptr);
    if (!mask) return;
    int x, y;
    Draw_MaskPlace(mask, &x, &y);
    Draw_SetColor(b.ctx, 0.7, 0.1, 0.3);
    Draw_PaintMask(b.ctx, mask, x + 9, y + 17);
    Draw_PaintMask(b.ctx, mask, 60, -40);  // mostly outside
    // A colour set and lifted again by a restore: each paint takes the
    // colour of its moment.
    Draw_Save(b.ctx);
    Draw_SetColorAlpha(b.ctx, 0.1, 0.8, 0.2, alpha);
    Draw_PaintMask(b.ctx, mask, x + 4, y + 30);
    Draw_Restore(b.ctx);
    Draw_PaintMask(b.ctx, mask, x + 30, y + 3);
    Draw_FreeMask(mask);
    *out = b.pixels();
  };
  for (int antialias : {0, 1})
    for (double alpha : {1.0, 0.55})
      for (bool clip : {false, true}) {
        std::vector<uint32_t> direct, cairo;
        draw(antialias, alpha, clip, &direct);
        Draw_MaskBlits = 0;
        draw(antialias, alpha, clip, &cairo);
        Draw_MaskBlits = 1;
        ASSERT_EQ(direct.size(), cairo.size());
        size_t differ = 0;
        for (size_t i = 0; i < direct.size(); i++) differ += (direct[i] & 0xFFFFFF) != (cairo[i] & 0xFFFFFF);
        EXPECT_EQ(differ, 0u) << "antialias " << antialias << " alpha " << alpha << " clip " << clip;
      }
}

// Antialiased masks are filled one after another in the same room: each
// holds its own coverage alone, as one made first by a fresh thread does,
// whatever larger or smaller glyph, at whatever place, came before it.
TEST(Draw, AntialiasedMasksHoldOnlyTheirOwnCoverage) {
  // clang-format off
  const struct Shape {
    double x0, y0, x1, y1;  // a box; a curve through it closes the shape
  } shapes[] = {
      {2.3, 1.7, 58.6, 44.2},   // larger than all after it
      {10.25, 7.5, 17.75, 19},  // small, inside where the first stood
      {0.6, 0.4, 30.1, 9.9},    // wide and low
      {40.5, 3.3, 44.9, 47.1},  // narrow and tall
      {2.3, 1.7, 58.6, 44.2},   // the first again
  };
  // clang-format on
  auto mask_of = [](const Shape &s, std::vector<uint32_t> *pixels) {
    Bitmap made(64, 48);
    Draw_SetAntialias(made.ctx, 1);
    Draw_MoveTo(made.ctx, s.x0, s.y0);
    Draw_CurveTo(made.ctx, s.x1, s.y0 + 1.5, s.x1 - 2.2, s.y1, (s.x0 + s.x1) / 2, s.y1);
    Draw_LineTo(made.ctx, s.x0 + 0.7, (s.y0 + s.y1) / 2);
    Draw_ClosePath(made.ctx);
    DrawMask *mask = Draw_FillGlyphMask(made.ctx, 0);
    ASSERT_NE(mask, nullptr);
    Bitmap shown(64, 48);
    Draw_SetAntialias(shown.ctx, 1);
    int x, y;
    Draw_MaskPlace(mask, &x, &y);
    Draw_PaintMask(shown.ctx, mask, x, y);
    Draw_FreeMask(mask);
    *pixels = shown.pixels();
  };
  for (const Shape &s : shapes) {
    std::vector<uint32_t> after, alone;
    mask_of(s, &after);
    std::thread fresh([&] { mask_of(s, &alone); });
    fresh.join();
    EXPECT_EQ(after, alone) << "shape at " << s.x0 << ", " << s.y0;
    EXPECT_NE(std::count(after.begin(), after.end(), after.front()), (long)after.size());
  }
}

// A mask without antialiasing keeps a bit a pixel, not a surface of the
// glyph's box: a square of 40 pixels (42 with the box's margin) is 42
// rows of 6 bytes.
TEST(Draw, TwoLevelMasksKeepBitsNotPixels) {
  Bitmap b(64, 64);
  b.rect(10, 10, 50, 50);
  DrawMask *mask = Draw_FillGlyphMask(b.ctx, 0);
  ASSERT_NE(mask, nullptr);
  EXPECT_LT(Draw_MaskBytes(mask), 42u * 6u + 64u);
  EXPECT_EQ(b.count(Black), 40 * 40);
  Bitmap c(64, 64);
  Draw_SetColor(c.ctx, 1, 0, 0);
  int x, y;
  Draw_MaskPlace(mask, &x, &y);
  Draw_PaintMask(c.ctx, mask, x - 40, y);  // a quarter left on the surface
  EXPECT_EQ(c.count(Red), 10 * 40);
  Draw_FreeMask(mask);
}

// Masks without antialiasing are painted as rows of bits, sixteen or eight
// pixels a store where the processor has the instructions: every width
// around a store's, a row's word and the rows' ends gives cairo's pixels,
// whole on the bitmap and cut by its edges, at each store width this
// processor takes.
TEST(Draw, BitMasksOfEveryWidthPaintCairosPixels) {
  // A slanted bar and a ring: runs that start and end everywhere.
  auto shape = [](Bitmap &b, int w) {
    Draw_MoveTo(b.ctx, 2.3, 3.1);
    Draw_LineTo(b.ctx, 2.3 + w, 5.6);
    Draw_LineTo(b.ctx, 2.8 + w, 18.4);
    Draw_LineTo(b.ctx, 4.1, 14.2);
    Draw_ClosePath(b.ctx);
    b.rect(3.5, 20.2, 2.6 + w, 29.7);
    b.rect(5.4, 22.3, 0.7 + w, 27.5);
  };
  auto draw = [&](int w, std::vector<uint32_t> *out) {
    Bitmap b(200, 96);
    shape(b, w);
    DrawMask *mask = Draw_FillGlyphMask(b.ctx, 1);
    ASSERT_NE(mask, nullptr);
    int x, y;
    Draw_MaskPlace(mask, &x, &y);
    Draw_SetColor(b.ctx, 0.9, 0.2, 0.4);
    Draw_PaintMask(b.ctx, mask, x + 3, y + 33);    // whole on the bitmap
    Draw_PaintMask(b.ctx, mask, 200 - w / 2, 80);  // cut by two edges
    Draw_SetColor(b.ctx, 0.1, 0.6, 0.3);
    Draw_PaintMask(b.ctx, mask, x + 1, y + 60);
    Draw_FreeMask(mask);
    *out = b.pixels();
  };
  const int widest = Draw_BitsVector;
  std::vector<int> widths;
  for (int w = 1; w <= 40; w++) widths.push_back(w);
  for (int w : {46, 47, 48, 61, 62, 63, 64, 65, 66, 127, 130, 150}) widths.push_back(w);
  for (int level : {16, 8, 0}) {
    if (level > widest) continue;
    for (int w : widths) {
      std::vector<uint32_t> direct, cairo;
      Draw_BitsVector = level;
      draw(w, &direct);
      Draw_MaskBlits = 0;
      draw(w, &cairo);
      Draw_MaskBlits = 1;
      Draw_BitsVector = widest;
      ASSERT_EQ(direct.size(), cairo.size());
      size_t differ = 0;
      for (size_t i = 0; i < direct.size(); i++) differ += (direct[i] & 0xFFFFFF) != (cairo[i] & 0xFFFFFF);
      EXPECT_EQ(differ, 0u) << "store width " << level << ", glyph width " << w;
    }
  }
}

// A bitmap made in a colour is that colour throughout, and draws in black.
TEST(Draw, BitmapsAreMadeInTheirColour) {
  DrawContext *ctx = Draw_CreateBitmapFilled(30, 20, 1, 0, 0);
  ASSERT_NE(ctx, nullptr);
  int w, h, stride;
  const uint8_t *p = Draw_Pixels(ctx, &w, &h, &stride);
  int red = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) red += (reinterpret_cast<const uint32_t *>(p + (size_t)y * stride)[x] & 0xFFFFFF) == Red;
  EXPECT_EQ(red, 30 * 20);
  Draw_MoveTo(ctx, 0, 0);
  Draw_LineTo(ctx, 10, 0);
  Draw_LineTo(ctx, 10, 10);
  Draw_ClosePath(ctx);
  Draw_Fill(ctx, 0);
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(p + (size_t)2 * stride)[8] & 0xFFFFFF, Black);
  Draw_Destroy(ctx);
  EXPECT_EQ(Draw_CreateBitmapFilled(30, 20, NAN, 0, 0), nullptr);
}

// A bitmap over memory another process paints leaves its pixels as they
// are, and a clear in any colour then paints all of it (a page is not
// known to be blank).
TEST(Draw, BitmapsOverMemoryAsItIsLeaveItsPixels) {
  std::vector<uint32_t> memory(30 * 20, 0x123456);
  DrawContext *ctx = Draw_CreateBitmapAsIs(memory.data(), 30, 20);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(std::count(memory.begin(), memory.end(), 0x123456u), 30 * 20);
  Draw_ClearBitmap(ctx, 1, 0, 0);
  Draw_Destroy(ctx);
  EXPECT_EQ(std::count_if(memory.begin(), memory.end(), [](uint32_t p) { return (p & 0xFFFFFF) == Red; }), 30 * 20);
  EXPECT_EQ(Draw_CreateBitmapAsIs(nullptr, 30, 20), nullptr);
}

// A page-sized bitmap's pixels start on a 2 MiB boundary, where the system
// can map them in large pages (its first painting faulted in 4 KiB pages
// one by one), and are its colour to the last pixel.
TEST(Draw, PageSizedBitmapsStartOnALargePage) {
  DrawContext *ctx = Draw_CreateBitmapFilled(1224, 1584, 0, 0, 1);
  ASSERT_NE(ctx, nullptr);
  int w, h, stride;
  const uint8_t *p = Draw_Pixels(ctx, &w, &h, &stride);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2u << 20), 0u);
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(p + (size_t)(h - 1) * stride)[w - 1] & 0xFFFFFF, 0x0000FFu);
  DrawContext *shared = Draw_CreateShared(ctx);
  Draw_Destroy(ctx);  // the pixels stay with the shared context
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(Draw_Pixels(shared, &w, &h, &stride), p);
  Draw_Destroy(shared);
}

// Without antialiasing a rectangle on the pixel axes clips to the pixels
// it touches, as a fill of it paints them; other shapes clip by centres.
TEST(Draw, RectangleClipsTakeThePixelsTheyTouch) {
  Bitmap b(20, 20);
  b.rect(2.2, 3.7, 6.4, 9.5);
  Draw_Clip(b.ctx, 0);
  b.rect(0, 0, 20, 20);
  Draw_Fill(b.ctx, 0);
  EXPECT_EQ(b.count(Black), 5 * 7);
  EXPECT_EQ(b.at(2, 3), Black);
  EXPECT_EQ(b.at(6, 9), Black);
}

TEST(Draw, NestedClipsIntersectAndRestoreLifts) {
  Bitmap b(40, 40);
  Draw_Save(b.ctx);
  b.rect(0, 0, 20, 40);
  Draw_Clip(b.ctx, 0);
  b.rect(10, 0, 40, 20);
  Draw_Clip(b.ctx, 0);
  b.rect(0, 0, 40, 40);
  Draw_Fill(b.ctx, 0);
  EXPECT_EQ(b.count(Black), 10 * 20);
  EXPECT_EQ(b.at(15, 10), Black);
  EXPECT_EQ(b.at(5, 10), White);
  EXPECT_EQ(b.at(15, 30), White);
  EXPECT_EQ(Draw_Restore(b.ctx), 1);
  EXPECT_EQ(Draw_Restore(b.ctx), 0) << "nothing left to restore";
  b.rect(0, 0, 40, 40);
  Draw_Fill(b.ctx, 0);
  EXPECT_EQ(b.count(Black), 40 * 40);
}

TEST(Draw, DashesCapsAndJoins) {
  {  // [10 10] dash along y = 5, phase 5: on 0-5, off 5-15, on 15-25 ...
    Bitmap b(60, 10);
    double dash[] = {10, 10};
    Draw_SetDash(b.ctx, dash, 2, 5);
    Draw_SetLineWidth(b.ctx, 4);
    Draw_MoveTo(b.ctx, 0, 5);
    Draw_LineTo(b.ctx, 60, 5);
    Draw_Stroke(b.ctx);
    EXPECT_EQ(b.at(2, 5), Black);
    EXPECT_EQ(b.at(10, 5), White);
    EXPECT_EQ(b.at(20, 5), Black);
    EXPECT_EQ(b.at(30, 5), White);
  }
  {  // dashes of zero length only, or negative ones, are a solid line
    Bitmap b(60, 10);
    double zero[] = {0, 0}, negative[] = {5, -1};
    Draw_SetDash(b.ctx, zero, 2, 0);
    Draw_SetDash(b.ctx, negative, 2, 0);
    Draw_SetLineWidth(b.ctx, 4);
    Draw_MoveTo(b.ctx, 0, 5);
    Draw_LineTo(b.ctx, 60, 5);
    Draw_Stroke(b.ctx);
    EXPECT_EQ(b.count(Black), 60 * 4);
  }
  // Caps: a line from x 10 to 30, width 10; 4 pixels past the end.
  // clang-format off
  struct {
    int cap;
    uint32_t past_end, corner;
  } caps[] = {{DRAW_CAP_BUTT, White, White}, {DRAW_CAP_ROUND, Black, White},
              {DRAW_CAP_SQUARE, Black, Black}};
  // clang-format on
  for (auto &c : caps) {
    Bitmap b(40, 20);
    Draw_SetLineWidth(b.ctx, 10);
    Draw_SetLineCap(b.ctx, c.cap);
    Draw_MoveTo(b.ctx, 10, 10);
    Draw_LineTo(b.ctx, 30, 10);
    Draw_Stroke(b.ctx);
    EXPECT_EQ(b.at(33, 10), c.past_end) << "cap " << c.cap;
    EXPECT_EQ(b.at(34, 14), c.corner) << "cap " << c.cap;
  }
  // Joins: a right angle at (20, 20), width 10; the outer corner point.
  struct {
    int join;
    uint32_t corner;
  } joins[] = {{DRAW_JOIN_MITER, Black}, {DRAW_JOIN_ROUND, White}, {DRAW_JOIN_BEVEL, White}};
  for (auto &j : joins) {
    Bitmap b(40, 40);
    Draw_SetLineWidth(b.ctx, 10);
    Draw_SetLineJoin(b.ctx, j.join);
    Draw_MoveTo(b.ctx, 20, 39);
    Draw_LineTo(b.ctx, 20, 20);
    Draw_LineTo(b.ctx, 39, 20);
    Draw_Stroke(b.ctx);
    EXPECT_EQ(b.at(15, 15), j.corner) << "join " << j.join;
    EXPECT_EQ(b.at(20, 30), Black);
  }
}

TEST(Draw, ThinAndZeroWidthLinesAreOnePixel) {
  for (double width : {0.0, 0.01, 0.5}) {
    Bitmap b(40, 40);
    Draw_Concat(b.ctx, 10, 0, 0, 10, 0, 0);  // a user unit is ten pixels
    Draw_SetLineWidth(b.ctx, width / 10);
    Draw_MoveTo(b.ctx, 0, 2.05);
    Draw_LineTo(b.ctx, 4, 2.05);
    Draw_Stroke(b.ctx);
    EXPECT_EQ(b.count(Black), 40) << "width " << width << ": one row of pixels";
    EXPECT_EQ(b.at(20, 20), Black);
  }
}

TEST(Draw, SingularMatrixIsRefusedAndDrawingGoesOn) {
  Bitmap b(10, 10);
  EXPECT_EQ(Draw_Concat(b.ctx, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(Draw_Concat(b.ctx, 1, 0, 0, 1, 0.0 / 0.0, 0), 0);
  b.rect(0, 0, 10, 10);
  Draw_Fill(b.ctx, 0);
  EXPECT_EQ(b.count(Black), 100);
}

TEST(Draw, ImageRowsRunDownTheSpaceAndKeepTransparency) {
  // 2 x 2: red, green / blue, transparent.
  const uint32_t image[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000};
  Bitmap b(20, 20);
  Draw_Concat(b.ctx, 10, 0, 0, 10, 0, 0);
  ASSERT_EQ(Draw_Image(b.ctx, image, 2, 2), 1);
  EXPECT_EQ(b.at(5, 5), 0xFF0000u);
  EXPECT_EQ(b.at(15, 5), 0x00FF00u);
  EXPECT_EQ(b.at(5, 15), 0x0000FFu);
  EXPECT_EQ(b.at(15, 15), White);
  // Turned over (y up from the bottom), the first row lands at the bottom.
  Bitmap up(20, 20);
  Draw_Concat(up.ctx, 10, 0, 0, -10, 0, 20);
  Draw_Image(up.ctx, image, 2, 2);
  EXPECT_EQ(up.at(5, 15), 0xFF0000u);
  EXPECT_EQ(up.at(5, 5), 0x0000FFu);
  EXPECT_EQ(Draw_Image(b.ctx, image, 0, 2), 0);
}

// A 600 dpi bitmap glyph's hairline, one pixel wide, drawn at 144 dpi: on
// nearest samples it falls between two and vanishes.
TEST(Draw, ShrunkMaskKeepsItsHairlinesWhenAntialiased) {
  const int Side = 100;
  const double Scale = 0.24;
  for (bool vertical : {true, false}) {
    std::vector<uint32_t> mask(Side * Side, 0);
    for (int i = 10; i < 90; i++) mask[vertical ? i * Side + 50 : 50 * Side + i] = 0xFF000000;
    struct {
      int antialias;
      double scale;
    } cases[] = {{1, Scale}, {0, Scale}, {1, 4}};
    for (auto &c : cases) {
      SCOPED_TRACE(testing::Message() << (vertical ? "vertical" : "horizontal") << " antialias "
                                      << c.antialias << " scale " << c.scale);
      int side = (int)(Side * c.scale);
      Bitmap b(side, side);
      Draw_SetAntialias(b.ctx, c.antialias);
      Draw_Concat(b.ctx, c.scale, 0, 0, c.scale, 0, 0);
      ASSERT_EQ(Draw_Image(b.ctx, mask.data(), Side, Side), 1);
      if (c.antialias && c.scale < 1) {
        // Every pixel row across the stroke's length has ink.
        for (int along = (int)ceil(10 * c.scale); along < (int)(90 * c.scale); along++) {
          bool ink = false;
          for (int across = 0; across < side; across++)
            ink |= (vertical ? b.at(across, along) : b.at(along, across)) != White;
          EXPECT_TRUE(ink) << "broken at " << along;
        }
      } else {
        // Whole pixels only, as before.
        EXPECT_EQ(b.count(White) + b.count(Black), side * side);
      }
    }
  }
}

// A bitmap glyph's cells at 600 dpi drawn at 144 dpi (0.24 pixels a cell):
// a pixel is inked when its centre lies within a quarter pixel of an
// inked cell, the columns Ghostscript inks for the same cached glyph.
TEST(Draw, BitmapGlyphInksPixelsWithinAQuarterOfItsCells) {
  const int Cells = 32, Rows = 40;
  const double Scale = 0.24;
  // clang-format off
  struct {
    int first, count;        // the inked cells of each row
    std::vector<int> inked;  // the screen columns inked
  } cases[] = {
      {0, 1, {}},      // [0, 0.24): its reach ends on the centre
      {1, 1, {0}},     // [0.24, 0.48): the centre alone would leave it out
      {3, 1, {0}},     // [0.72, 0.96)
      {4, 1, {}},      // [0.96, 1.2): between two centres' reach
      {5, 1, {1}},     // [1.2, 1.44)
      {8, 1, {}},      // [1.92, 2.16)
      {0, 2, {0}},     // [0, 0.48)
      {3, 3, {0, 1}},  // [0.72, 1.44)
      {6, 4, {1, 2}},  // [1.44, 2.4)
  };
  // clang-format on
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "cells " << c.first << " + " << c.count);
    std::vector<uint32_t> mask((size_t)Cells * Rows, 0);
    for (int y = 0; y < Rows; y++)
      for (int x = c.first; x < c.first + c.count; x++) mask[(size_t)y * Cells + x] = 0xFF000000;
    Bitmap b(10, 12);
    Draw_SetAntialias(b.ctx, 0);
    Draw_Concat(b.ctx, Scale, 0, 0, Scale, 0, 0);
    ASSERT_EQ(Draw_GlyphImage(b.ctx, mask.data(), Cells, Rows), 1);
    std::vector<int> inked;
    for (int x = 0; x < 10; x++)
      if (b.at(x, 4) == Black) inked.push_back(x);
    EXPECT_EQ(inked, c.inked);
    // Whole pixels only, and as many rows as the reach gives every column.
    EXPECT_EQ(b.count(White) + b.count(Black), 120);
    EXPECT_EQ(b.count(Black), (int)c.inked.size() * 10);
    // Antialiased, a screen pixel is as dark as its share of the finer grid.
    Bitmap aa(10, 12);
    Draw_SetAntialias(aa.ctx, 1);
    Draw_Concat(aa.ctx, Scale, 0, 0, Scale, 0, 0);
    ASSERT_EQ(Draw_GlyphImage(aa.ctx, mask.data(), Cells, Rows), 1);
    int touched = 0;
    for (int x = 0; x < 10; x++) touched += aa.at(x, 4) != White;
    EXPECT_GE(touched, 1);
  }
  // Anything but a one-colour mask drawn smaller is drawn as any image.
  const uint32_t picture[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000};
  Bitmap big(20, 20);
  Draw_Concat(big.ctx, 10, 0, 0, 10, 0, 0);
  ASSERT_EQ(Draw_GlyphImage(big.ctx, picture, 2, 2), 1);
  EXPECT_EQ(big.at(15, 5), 0x00FF00u);
  EXPECT_EQ(big.at(15, 15), White);
}

TEST(Draw, GlyphsStandAtTheirPointWithAdvancesPerThousand) {
  DrawFont *times = Draw_LoadFont(TimesFile);
  ASSERT_NE(times, nullptr) << "fonts-urw-base35 is a dependency";
  uint32_t I = Draw_MacRomanGlyph(times, 'I');
  EXPECT_NE(I, 0u);
  EXPECT_DOUBLE_EQ(Draw_GlyphAdvance(times, I), 333);
  DrawFont *dejavu = Draw_LoadFont(DejaVuFile);
  ASSERT_NE(dejavu, nullptr);
  // 1401 units of a 2048-unit em.
  EXPECT_NEAR(Draw_GlyphAdvance(dejavu, Draw_MacRomanGlyph(dejavu, 'A')), 1401 * 1000.0 / 2048,
              1e-9);
  EXPECT_EQ(Draw_GlyphAdvance(dejavu, 0xFFFFFF), 0);

  // "II" at 100 pixels per em, baseline y = 80 in a y-up space: two
  // stems, each in its own third of an em, all ink above the baseline.
  Bitmap b(100, 100);
  Draw_Concat(b.ctx, 1, 0, 0, -1, 0, 100);
  Draw_SetFont(b.ctx, times, 100);
  Draw_FreeFont(times);  // the context keeps its own reference
  uint32_t run[] = {I, I};
  ASSERT_EQ(Draw_ShowGlyphs(b.ctx, run, 2, 10, 20), 1);
  EXPECT_EQ(b.at(10 + 17, 100 - 40), Black) << "first stem";
  EXPECT_EQ(b.at(10 + 33 + 17, 100 - 40), Black) << "second stem, one advance on";
  EXPECT_EQ(b.at(10 + 33, 100 - 40), White) << "between the stems";
  for (int x = 0; x < 100; x++) EXPECT_EQ(b.at(x, 100 - 15), White) << "below the baseline";
  Draw_FreeFont(dejavu);
}

TEST(Draw, SystemNamesResolveToTheUrwFonts) {
  // clang-format off
  struct {
    const char *name, *file;
  } cases[] = {{"Times-Roman", "NimbusRoman-Regular"},
               {"Times-Bold", "NimbusRoman-Bold"},
               {"Helvetica", "NimbusSans-Regular"},
               {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
               {"Symbol", "StandardSymbolsPS"},
               {"Palatino-Italic", "P052-Italic"}};
  // clang-format on
  for (auto &c : cases) {
    DrawFont *f = Draw_SystemFont(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_NE(std::string(Draw_FontFile(f)).find(c.file), std::string::npos)
        << c.name << " -> " << Draw_FontFile(f);
    Draw_FreeFont(f);
  }
}

TEST(Draw, FontFilesMustBeRegularFonts) {
  std::string fifo = "draw-test-fifo";
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Draw_LoadFont(fifo.c_str()), nullptr) << "returns at once, never blocks";
  unlink(fifo.c_str());
  EXPECT_EQ(Draw_LoadFont("/usr/share/fonts"), nullptr);
  EXPECT_EQ(Draw_LoadFont("no-such-font.ttf"), nullptr);
  EXPECT_EQ(Draw_LoadFont("/etc/hostname"), nullptr) << "not a font";
  const uint8_t junk[] = "\0\1\0\0junk";
  EXPECT_EQ(Draw_LoadFontMemory(junk, sizeof junk), nullptr);
}

TEST(Draw, SnapshotsCopyPixelsBack) {
  Bitmap b(30, 30);
  Draw_SetColor(b.ctx, 1, 0, 0);
  b.rect(0, 0, 10, 10);
  Draw_Fill(b.ctx, 0);
  Draw_Concat(b.ctx, 2, 0, 0, 2, 0, 0);  // snapshots ignore the current space
  DrawSnapshot *s = Draw_TakeSnapshot(b.ctx, 5, 5, 10, 10);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(Draw_PutSnapshot(b.ctx, s, 20, 20), 1);
  Draw_FreeSnapshot(s);
  EXPECT_EQ(b.at(22, 22), Red);
  EXPECT_EQ(b.at(26, 26), White) << "beyond the red part of the copy";
  EXPECT_EQ(b.count(Red), 100 + 25);
  EXPECT_EQ(Draw_TakeSnapshot(b.ctx, 0, 0, 0, 5), nullptr);
}

// A window's painter lends its context and draws the next windows with it:
// saves, mappings and clips left open by a page must not reach them.
TEST(Draw, ANativeContextIsHandedBackAsItCame) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
  cairo_t *cr = cairo_create(s);
  cairo_save(cr);  // the toolkit's own level
  cairo_translate(cr, 10, 20);
  DrawContext *ctx = Draw_CreateNative(cr);
  ASSERT_NE(ctx, nullptr);
  Draw_Concat(ctx, 2, 0, 0, 2, 5, 5);
  Draw_Save(ctx);
  Draw_Save(ctx);
  Draw_Concat(ctx, 3, 0, 0, 3, 0, 0);
  Draw_MoveTo(ctx, 0, 0);
  Draw_LineTo(ctx, 1, 0);
  Draw_LineTo(ctx, 1, 1);
  Draw_Clip(ctx, 0);
  Draw_Destroy(ctx);  // two saves still open
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  EXPECT_EQ(m.xx, 1);
  EXPECT_EQ(m.x0, 10);
  EXPECT_EQ(m.y0, 20);
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  EXPECT_EQ(x1 - x0, 40) << "no clip left behind";
  cairo_restore(cr);
  cairo_get_matrix(cr, &m);
  EXPECT_EQ(m.x0, 0) << "the toolkit's restore reaches its own level";
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// A recorded page plays back in the target's space, clipped to its
// extents, and outlives the recording context and its font.
TEST(Draw, PicturesPlayBackScaledAndClipped) {
  DrawContext *rec = Draw_CreateRecording(20, 20);
  ASSERT_NE(rec, nullptr);
  Draw_SetAntialias(rec, 0);
  Draw_SetColor(rec, 1, 0, 0);
  Draw_MoveTo(rec, 5, 5);
  Draw_LineTo(rec, 40, 5);  // runs past the extents
  Draw_LineTo(rec, 40, 10);
  Draw_LineTo(rec, 5, 10);
  Draw_Fill(rec, 0);
  EXPECT_EQ(Draw_Pixels(rec, nullptr, nullptr, nullptr), nullptr);
  DrawPicture *pic = Draw_EndRecording(rec);
  ASSERT_NE(pic, nullptr);
  Bitmap b(60, 60);
  Draw_Concat(b.ctx, 2, 0, 0, 2, 0, 0);
  ASSERT_EQ(Draw_PlayPicture(b.ctx, pic), 1);
  ASSERT_EQ(Draw_PlayPicture(b.ctx, pic), 1) << "a picture plays more than once";
  Draw_FreePicture(pic);
  EXPECT_EQ(b.at(12, 12), Red);
  EXPECT_EQ(b.at(38, 18), Red);
  EXPECT_EQ(b.at(42, 12), White) << "clipped at the picture's width";
  EXPECT_EQ(b.count(Red), 30 * 10);
  Bitmap other(5, 5);
  EXPECT_EQ(Draw_EndRecording(other.ctx), nullptr) << "not a recording";
  EXPECT_EQ(Draw_CreateRecording(0, 10), nullptr);
}

}  // namespace

namespace {

// Everything painted on a page bitmap, through another context on its
// surface as the screen driver paints, is gone after a clear: a clear in
// the bitmap's colour paints only what painting reached since the last.
struct Painting {
  const char *what;
  void (*paint)(DrawContext *ctx);
};

void path_of(DrawContext *ctx, std::initializer_list<double> xy) {
  const double *p = xy.begin();
  Draw_MoveTo(ctx, p[0], p[1]);
  for (size_t i = 2; i + 1 < xy.size(); i += 2) Draw_LineTo(ctx, p[i], p[i + 1]);
}

const Painting Paintings[] = {
    {"a fill at the corner", [](DrawContext *c) { path_of(c, {0, 0, 9, 0, 9, 9}), Draw_Fill(c, 0); }},
    {"a sliver filled", [](DrawContext *c) { path_of(c, {40.5, 30.5, 40.7, 30.5, 40.5, 30.9}), Draw_Fill(c, 0); }},
    {"a sharp miter", [](DrawContext *c) {
       Draw_SetLineWidth(c, 6);
       Draw_SetMiterLimit(c, 50);
       path_of(c, {20, 60, 50, 62, 20, 64});
       Draw_Stroke(c);
     }},
    {"a line of no width, turned and scaled", [](DrawContext *c) {
       Draw_Concat(c, 3, 1, -1, 2, 10, 5);
       Draw_SetLineWidth(c, 0);
       path_of(c, {2, 2, 20, 9});
       Draw_Stroke(c);
     }},
    {"an image", [](DrawContext *c) {
       const uint32_t image[4] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
       Draw_Concat(c, 10, 0, 0, 10, 70, 70);
       Draw_Image(c, image, 2, 2);
     }},
    {"a glyph mask painted again", [](DrawContext *c) {
       path_of(c, {60, 10, 70, 12, 64, 25});
       DrawMask *m = Draw_FillGlyphMask(c, 0);
       int x = 0, y = 0;
       Draw_MaskPlace(m, &x, &y);
       Draw_PaintMask(c, m, x + 20, y + 60);
       Draw_FreeMask(m);
     }},
    {"boxes", [](DrawContext *c) {
       const float boxes[8] = {80, 5, 95, 12, 3, 85, 9, 99};
       const uint32_t colours[2] = {0xFF0000, 0x00FF00};
       Draw_FillBoxes(c, boxes, colours, 2);
     }},
    {"a snapshot put back", [](DrawContext *c) {
       path_of(c, {0, 0, 9, 0, 9, 9}), Draw_Fill(c, 0);
       DrawSnapshot *s = Draw_TakeSnapshot(c, 0, 0, 10, 10);
       Draw_PutSnapshot(c, s, 50, 85);
       Draw_FreeSnapshot(s);
     }},
    {"text", [](DrawContext *c) {
       DrawFont *times = Draw_LoadFont(TimesFile);
       if (!times) return;
       Draw_SetFont(c, times, 30);
       const uint32_t run[2] = {(uint32_t)Draw_MacRomanGlyph(times, 'W'), (uint32_t)Draw_MacRomanGlyph(times, 'g')};
       Draw_ShowGlyphs(c, run, 2, 30, 40);
       Draw_FreeFont(times);
     }},
};

}  // namespace

TEST(Draw, ClearsTakeAwayEveryPainting) {
  for (int antialias : {0, 1}) {
    for (const Painting &p : Paintings) {
      Bitmap b(100, 100);
      DrawContext *page = Draw_CreateShared(b.ctx);
      ASSERT_NE(page, nullptr);
      Draw_SetAntialias(page, antialias);
      Draw_Save(page);
      p.paint(page);
      Draw_Restore(page);
      Draw_Destroy(page);
      ASSERT_LT(b.count(White), 100 * 100) << p.what << ": nothing painted";
      Draw_ClearBitmap(b.ctx, 1, 1, 1);
      EXPECT_EQ(b.count(White), 100 * 100) << p.what << ", antialiasing " << antialias;
      // Painted again, then cleared in another colour: all of it.
      page = Draw_CreateShared(b.ctx);
      Draw_SetAntialias(page, antialias);
      p.paint(page);
      Draw_Destroy(page);
      Draw_ClearBitmap(b.ctx, 1, 0, 0);
      EXPECT_EQ(b.count(Red), 100 * 100) << p.what << ", antialiasing " << antialias;
    }
  }
}

// A clear writes the very words cairo writes for its colour, the byte
// cairo leaves unused included: after a clear in the colour the bitmap
// was made in, after one in another colour, and in a colour whose bytes
// differ, every word is a fresh bitmap's of that colour.
TEST(Draw, ClearsWriteCairosOwnWords) {
  auto paint = [](DrawContext *ctx) {
    Draw_SetColor(ctx, 0.3, 0.1, 0.9);
    Draw_MoveTo(ctx, 5, 5);
    Draw_LineTo(ctx, 40, 8);
    Draw_LineTo(ctx, 22, 30);
    Draw_Fill(ctx, 0);
  };
  const double colours[][3] = {{1, 1, 1}, {0.2, 0.4, 0.6}};
  for (const double *c : colours) {
    DrawContext *fresh = Draw_CreateBitmapFilled(60, 40, c[0], c[1], c[2]);
    DrawContext *b = Draw_CreateBitmapFilled(60, 40, c[0], c[1], c[2]);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(b, nullptr);
    for (int round = 0; round < 2; round++) {
      paint(b);
      Draw_ClearBitmap(b, c[0], c[1], c[2]);
      EXPECT_EQ(words_of(b), words_of(fresh)) << "colour " << c[1] << ", round " << round;
    }
    Draw_ClearBitmap(b, 0, 1, 0);
    paint(b);
    Draw_ClearBitmap(b, c[0], c[1], c[2]);
    paint(b);
    Draw_ClearBitmap(b, c[0], c[1], c[2]);
    EXPECT_EQ(words_of(b), words_of(fresh)) << "colour " << c[1] << ", after another colour";
    Draw_Destroy(fresh);
    Draw_Destroy(b);
  }
}

// A clear in the bitmap's colour paints the box painting reached alone,
// and nothing when nothing was painted since.
TEST(Draw, ClearsPaintOnlyWhatPaintingReached) {
  Bitmap b(200, 200);
  ASSERT_NE(b.ctx->damage, nullptr);
  b.rect(10, 10, 20, 20);
  Draw_Fill(b.ctx, 0);
  const int *box = b.ctx->damage->box;
  EXPECT_TRUE(box[0] >= 5 && box[1] >= 5 && box[2] <= 25 && box[3] <= 25 && box[0] <= 10 && box[2] >= 20)
      << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
  Draw_ClearBitmap(b.ctx, 1, 1, 1);
  EXPECT_EQ(b.count(White), 200 * 200);
  EXPECT_GE(b.ctx->damage->box[0], b.ctx->damage->box[2]) << "nothing painted since";
}
