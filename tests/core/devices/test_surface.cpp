// The screen driver on a drawing-layer bitmap (the page view's cached
// pages): the surface as its target, a page placed at an origin with its
// pixels, device points and stop points moved there, and the figure
// cache's read-back from it. A page of one inch, 144 pixels at zoom 1.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "draw.h"
#include "figcache.h"
#include "gstate.h"
#include "psdriver.h"
#include "quartz.h"
#include "screen_page.h"

namespace {

PSDriver_Struct &Q = QUARTZ_Driver;

uint32_t pixel(DrawContext *bitmap, int x, int y) {
  int w = 0, h = 0, stride = 0;
  const uint8_t *p = Draw_Pixels(bitmap, &w, &h, &stride);
  uint32_t v;
  memcpy(&v, p + (size_t)y * stride + 4 * (size_t)x, 4);
  return v & 0xFFFFFF;
}

// A filled square of user space (points, y up) from (x, y), side s.
void square(float x, float y, float s) {
  std::vector<PS_PATH> p;
  float xs[] = {x, x + s, x + s, x}, ys[] = {y, y, y + s, y + s};
  for (int i = 0; i < 4; i++) {
    float u = xs[i], v = ys[i];
    PS_transform(&GC.ctm, &u, &v);
    p.push_back({i ? PATH_LINETO : PATH_MOVETO, u, v});
  }
  p.push_back({PATH_CLOSE, 0, 0});
  Q.Fill(p.data(), (int)p.size(), 5);
}

class Surface : public ::testing::Test {
 protected:
  void SetUp() override {
    QUARTZ_Install();
    Q.SetParam("Antialiasing", 0);
    PS_PageWidth = PS_PageHeight = 72;
    memset(&GC, 0, sizeof GC);
    GC.ctm = {1000.0f / 72, 0, 0, 1000.0f / 72, 0, -1000};
  }
};

TEST_F(Surface, APageDrawsOnTheBitmapAtItsOrigin) {
  struct {
    tagPOINT *origin;
    int x, y;  // where the page's top-left corner lands
  } cases[] = {{nullptr, 0, 0}, {new tagPOINT{20, 30}, 20, 30}, {new tagPOINT{-36, -36}, -36, -36}};
  for (auto &c : cases) {
    DrawContext *bitmap = Draw_CreateBitmap(200, 200);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(FindDisplayDevice(Quartz_Surface(bitmap)), &Q);
    ASSERT_EQ(Q.BeginPage(0, 1, c.origin), 1);
    Q.SetColor(0x0000FF);
    square(36, 0, 36);  // the page's bottom-right quarter
    tagPOINT corner = {1000, -1000};
    Q.LPtoDP(&corner, 1);
    EXPECT_EQ(corner.x, c.x + 144);
    EXPECT_EQ(corner.y, c.y + 144);
    ASSERT_EQ(Q.EndPage(), 1);
    EXPECT_EQ(pixel(bitmap, c.x + 100, c.y + 100), 0xFF0000u) << c.x;  // red, host order
    EXPECT_EQ(pixel(bitmap, c.x + 140, c.y + 140), 0xFF0000u);
    if (c.x + 60 >= 0) {
      EXPECT_EQ(pixel(bitmap, c.x + 60, c.y + 60), 0xFFFFFFu);
    }
    // The bitmap's own context is untouched by the page's state.
    Draw_SetColor(bitmap, 0, 0, 0);
    Draw_NewPath(bitmap);
    Draw_MoveTo(bitmap, 190, 190);
    Draw_LineTo(bitmap, 200, 190);
    Draw_LineTo(bitmap, 200, 200);
    Draw_ClosePath(bitmap);
    Draw_Fill(bitmap, 0);
    EXPECT_EQ(pixel(bitmap, 198, 192), 0u);
    Draw_Destroy(bitmap);
    delete c.origin;
  }
}

TEST_F(Surface, AWindowTargetAfterASurfaceIsADCAgain) {
  DrawContext *bitmap = Draw_CreateBitmap(150, 150);
  FindDisplayDevice(Quartz_Surface(bitmap));
  ScreenPage *page = ScreenPage_Begin(1, 0);  // binds a memory DC
  ASSERT_NE(page, nullptr);
  Q.SetColor(0);
  square(0, 0, 72);
  Picture pic = ScreenPage_EndPicture(page);
  EXPECT_EQ(pic.at(70, 70), 0u);
  EXPECT_EQ(pixel(bitmap, 70, 70), 0xFFFFFFu) << "the bitmap is no longer the target";
  Draw_Destroy(bitmap);
}

TEST_F(Surface, TheFigureCacheReadsTheSurfaceBack) {
  Figcache_Install();
  DrawContext *bitmap = Draw_CreateBitmap(144, 144);
  FindDisplayDevice(Quartz_Surface(bitmap));
  ASSERT_EQ(Q.BeginPage(0, 1, nullptr), 1);
  Q.SetColor(0xFF0000);  // blue
  square(0, 36, 36);
  void *image = Q.GetCacheImage(0, 36, 72, 72);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Q.PutCacheImage(image, 72, 0, 72, 72), 1);
  Q.EndPage();
  EXPECT_EQ(pixel(bitmap, 10, 60), 0x0000FFu);
  EXPECT_EQ(pixel(bitmap, 82, 24), 0x0000FFu) << "put back where asked";
  Q.FreeCacheImage(image);
  Draw_Destroy(bitmap);
}

}  // namespace
