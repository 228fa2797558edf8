// The page view's geometry: page and slide sizes from the zoom and the
// page size, and the scroll position kept on the slide.
#include <gtest/gtest.h>
#include <limits.h>

#include "dvinfo.h"
#include "gstate.h"
#include "psdriver.h"

namespace {

// Runs a table of zooms, window widths and scroll positions through the geometry code and compares
// the page, slide and scroll values with worked figures. Each row starts from DVINFO_Init, because
// dvinfo is one global record that the row before has changed. The sizes are updated before
// DVINFO_AdjustSlide, since the limits on the scroll position derive from them.
struct Case {
  const char *why;
  float zoom;
  int32_t extra, window, slide_x, slide_y;
  int32_t page_w, page_h, slide_w, slide_h, want_x, want_y;
};

TEST(Geometry, SizesAndScrollPosition) {
  // At zoom 1 a page is twice its points, 595 * 2 = 1190, and the slide adds 16; an extra page
  // adds 1190 + 8. Centring gives (1206 - 2000) / 2 = -397, and the right limit is 1206 - 600 =
  // 606.
  const Case cases[] = {
      {"A4 at zoom 1", 1, 0, 0, 0, 0, 1190, 1684, 1206, 1700, 0, 0},
      {"one page beside it", 1, 1, 0, 0, 0, 1190, 1684, 2404, 1700, 0, 0},
      {"a wider window centres the slide", 1, 0, 2000, 0, 0, 1190, 1684, 1206, 1700, -397, 0},
      {"scrolled past the right edge", 1, 0, 600, 5000, 0, 1190, 1684, 1206, 1700, 606, 0},
      {"negative scroll positions", 1, 0, 600, -5, -9, 1190, 1684, 1206, 1700, 0, 0},
      {"below the page's bottom", 1, 0, 600, 0, 4000, 1190, 1684, 1206, 1700, 0, 1684},
      {"zoom 0.5 truncates", 0.5f, 0, 0, 0, 0, 595, 842, 611, 858, 0, 0},
      {"a huge zoom stays in the int range", 1e9f, 0, 0, 0, 0, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0},
  };
  PS_PageWidth = 595;
  PS_PageHeight = 842;
  for (const Case &c : cases) {
    DVINFO_Init();
    dvinfo.zoom = c.zoom;
    dvinfo.extra_pages = c.extra;
    DVINFO *d = DVINFO_UpdatePageSize();
    EXPECT_EQ(d, DVI_Info());
    d->window_width = c.window;
    d->slide_x = c.slide_x;
    d->slide_y = c.slide_y;
    DVINFO_AdjustSlide();
    EXPECT_EQ(d->page_width, c.page_w) << c.why;
    EXPECT_EQ(d->page_height, c.page_h) << c.why;
    EXPECT_EQ(d->slide_width, c.slide_w) << c.why;
    EXPECT_EQ(d->slide_height, c.slide_h) << c.why;
    EXPECT_EQ(d->slide_x, c.want_x) << c.why;
    EXPECT_EQ(d->slide_y, c.want_y) << c.why;
  }
  tagPOINT p;
  PageBitmapSize(3, 1.5f, &p);
  EXPECT_EQ(p.x, 1785);
  EXPECT_EQ(p.y, 2526);
}

}  // namespace
