// The screen driver's slots called directly on a page bitmap: the device
// mapping, fills, clips, strokes, parameters, images, fonts, stop points
// and the print job's ranges. Antialiasing is off, so every pixel is
// painted or not. The graphics state is set by hand: a page of one inch
// (144 pixels at zoom 1), user space in points from the bottom-left.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "findel.h"
#include "font.h"
#include "gstate.h"
#include "psdriver.h"
#include "quartz.h"
#include "screen_page.h"

namespace {

// Picture pixels are 0xRRGGBB, while Q.SetColor and the image palettes take 0x00BBGGRR. So
// Q.SetColor(0x0000FF) paints what the tests compare with Red, and Q.SetColor(0xFF0000) paints
// Blue.
const uint32_t White = 0xFFFFFF, Black = 0x000000, Red = 0xFF0000, Blue = 0x0000FF;
const char *const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
PSDriver_Struct &Q = QUARTZ_Driver;

// Message `back` steps before the latest one, which is 0. When fewer messages exist the result is
// an empty string, so a comparison fails instead of reading past the list.
std::string newest(int back = 0) {
  const char *t[16];
  int n = KRVGetMessages(t, 16);
  return back < n ? t[back] : "";
}

// A one-inch page; the CTM of a standard page set-up.
ScreenPage *begin_page(float zoom = 1) {
  PS_PageWidth = PS_PageHeight = 72;
  memset(&GC, 0, sizeof GC);
  // Device space is in thousandths of an inch with y negative downwards: the user point (0,72)
  // becomes y = 72 * 1000/72 - 1000 = 0, the top edge, and (0,0) becomes -1000, the bottom edge.
  GC.ctm = {1000.0f / 72, 0, 0, 1000.0f / 72, 0, -1000};
  GC.line_width = 1;
  GC.miter_limit = 10;
  return ScreenPage_Begin(zoom, 0);
}

// A rectangle in user space (points) as device-space elements.
std::vector<PS_PATH> rect(float x0, float y0, float x1, float y1, int marker = -1) {
  // The corners go through GC.ctm at the time of the call, so the page state must be set before a
  // rectangle is built.
  std::vector<PS_PATH> p;
  float xs[] = {x0, x1, x1, x0}, ys[] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; i++) {
    float x = xs[i], y = ys[i];
    PS_transform(&GC.ctm, &x, &y);
    p.push_back({i ? PATH_LINETO : PATH_MOVETO, x, y});
  }
  p.push_back({PATH_CLOSE, 0, 0});
  // A marker after the close finishes a clip piece and gives its rule. Without one the rectangle
  // is an ordinary path for Fill, or an unfinished piece for Clip.
  if (marker >= 0) p.push_back({marker, 0, 0});
  return p;
}

// The pixel of a point of user space (two pixels a point, y down).
uint32_t at(const Picture &p, float x, float y) { return p.at((int)(2 * x), (int)(2 * (72 - y))); }

TEST(Quartz, MappingFollowsThePageSize) {
  // clang-format off
  struct {
    // The numerators are the page in pixels, points * 2 * zoom: 100.9 points give 201.8, hence
    // 202. The denominators are the page in thousandths of an inch, cut to a whole number: 595 *
    // 1000 / 72 = 8263.9 gives 8263. Zoom changes the numerators alone, as the two 612 x 792 cases
    // show.
    float width, height, zoom;
    int32_t num_x, num_y, den_x, den_y;
  } cases[] = {{595, 842, 1, 1190, 1684, 8263, -11694},
               {612, 792, 1, 1224, 1584, 8500, -11000},
               {612, 792, 2, 2448, 3168, 8500, -11000},
               {100.9f, 50.5f, 1, 202, 101, 1401, -701}};
  // clang-format on
  for (auto &c : cases) {
    PS_PageWidth = c.width;
    PS_PageHeight = c.height;
    ScreenPage *page = ScreenPage_Begin(c.zoom, 0);
    ASSERT_NE(page, nullptr);
    QuartzMapping_Struct m = Quartz_Mapping();
    EXPECT_EQ(m.scale_num_x, c.num_x);
    EXPECT_EQ(m.scale_num_y, c.num_y);
    EXPECT_EQ(m.scale_den_x, c.den_x) << c.width;
    EXPECT_EQ(m.scale_den_y, c.den_y) << c.height;
    // The first point is the page's far corner in device units and must land exactly on the bitmap
    // size. The second makes the product overflow 32 bits: 2000000000 * 1190 is 2.38e12, although
    // the quotient by 8263, about 288 million, fits again.
    tagPOINT pt[] = {{c.den_x, c.den_y}, {2000000000, -2000000000}};
    Q.LPtoDP(pt, 2);
    EXPECT_EQ(pt[0].x, c.num_x) << "the page's right edge is its width in pixels";
    EXPECT_EQ(pt[0].y, c.num_y);
    EXPECT_EQ(pt[1].x, (int32_t)(2000000000LL * c.num_x / c.den_x)) << "in 64 bits";
    ScreenPage_EndPicture(page);
  }
}

// With a null DC no page can begin, and the drawing slots called afterwards must answer 0 rather
// than draw on nothing.
TEST(Quartz, PagesNeedAKnownDC) {
  Q.InitDriver(nullptr);
  EXPECT_EQ(Q.BeginPage(0, 1, nullptr), 0);
  EXPECT_EQ(newest(), "ERROR: QUARTZ_BeginPage Unknown DC Type");
  PS_PATH p[] = {{PATH_MOVETO, 0, 0}, {PATH_LINETO, 100, -100}};
  EXPECT_EQ(Q.Fill(p, 2, 5), 0);
  EXPECT_EQ(Q.Stroke(p, 2), 0);
  EXPECT_EQ(Q.Clip(p, 2, 5), 0);
  EXPECT_EQ(Q.SetColor(0), 0);
  EXPECT_EQ(Q.TextOut(0, 0, "a", 1, 0, 0), 0);
  EXPECT_EQ(Q.EndPage(), 0);
}

TEST(Quartz, FillRulesAndClips) {
  // Both rectangles run in the same direction, so the winding number inside the inner one is 2.
  // Rule 5 (nonzero) paints it, while rule 6 (even-odd) leaves a hole there.
  for (int rule : {5, 6}) {
    ScreenPage *page = begin_page();
    std::vector<PS_PATH> p = rect(6, 6, 66, 66), inner = rect(24, 24, 48, 48);
    p.insert(p.end(), inner.begin(), inner.end());
    Q.Fill(p.data(), (int)p.size(), rule);
    Picture pic = ScreenPage_EndPicture(page);
    EXPECT_EQ(at(pic, 36, 36), rule == 6 ? White : Black) << "rule " << rule;
    EXPECT_EQ(at(pic, 12, 12), Black);
  }
  ScreenPage *page = begin_page();
  // Each piece ends in its own marker, and the clip is the intersection of the pieces: x 0 to 36
  // with x 18 to 72, y 0 to 36, leaves x 18 to 36, y 0 to 36. The point (27,18) lies in it, while
  // (9,18) and (27,54) lie in the first piece alone.
  std::vector<PS_PATH> a = rect(0, 0, 36, 72, PATH_CLIP_NZ), b = rect(18, 0, 72, 36, PATH_CLIP_EO);
  a.insert(a.end(), b.begin(), b.end());
  Q.SetColor(0x0000FF);  // red, 0x00BBGGRR
  Q.Clip(a.data(), (int)a.size(), 5);
  std::vector<PS_PATH> all = rect(0, 0, 72, 72);
  Q.Fill(all.data(), (int)all.size(), 5);
  Q.Clip(nullptr, 0, 0);  // no clip any more
  Q.SetColor(0xFF0000);
  // The band lies above y = 36, wholly outside the former clip, so blue at (60,63) can appear only
  // once the clip is gone.
  std::vector<PS_PATH> band = rect(0, 60, 72, 66);
  Q.Fill(band.data(), (int)band.size(), 5);
  Picture pic = ScreenPage_EndPicture(page);
  EXPECT_EQ(at(pic, 27, 18), Red) << "inside both pieces, and in the colour set before the clip";
  EXPECT_EQ(at(pic, 9, 18), White);
  EXPECT_EQ(at(pic, 27, 54), White);
  EXPECT_EQ(at(pic, 60, 63), Blue) << "Clip with no path lifts the clip";
}

TEST(Quartz, AnOpenClipPieceIsDropped) {
  ScreenPage *page = begin_page();
  // The second rectangle has no marker, which makes its piece incomplete. It must neither narrow
  // the clip to its 10 points nor discard the finished left half.
  std::vector<PS_PATH> c = rect(0, 0, 36, 72, PATH_CLIP_NZ), open = rect(0, 0, 10, 10);
  c.insert(c.end(), open.begin(), open.end());
  Q.Clip(c.data(), (int)c.size(), 5);
  EXPECT_EQ(newest(), "ERROR: -QUARTZ_Clip- clippath is incomplete...");
  std::vector<PS_PATH> all = rect(0, 0, 72, 72);
  Q.Fill(all.data(), (int)all.size(), 5);
  Picture pic = ScreenPage_EndPicture(page);
  EXPECT_EQ(at(pic, 30, 50), Black) << "the finished piece still clips";
  EXPECT_EQ(at(pic, 50, 50), White);
}

TEST(Quartz, StrokesTakeUserSpaceAndAreAtLeastOnePixel) {
  // Widths are in points and the page has two pixels a point: 4 points cover 8 rows, while 0.1
  // point would be 0.2 pixel and is raised to one, as is a width of 0.
  struct {
    float width;
    int rows;
  } cases[] = {{0, 1}, {0.1f, 1}, {4, 8}};
  for (auto &c : cases) {
    ScreenPage *page = begin_page();
    GC.line_width = c.width;
    // y = 36.25 falls at 2 * (72 - 36.25) = 71.5 pixels, the middle of row 71, so a one-pixel line
    // fills exactly one row instead of straddling two. PS_transform changes its arguments in
    // place, so each end needs its own y.
    float x0 = 0, y = 36.25f, x1 = 72, y1 = 36.25f;
    PS_transform(&GC.ctm, &x0, &y);
    PS_transform(&GC.ctm, &x1, &y1);
    PS_PATH p[] = {{PATH_MOVETO, x0, y}, {PATH_LINETO, x1, y1}};
    Q.Stroke(p, 2);
    Picture pic = ScreenPage_EndPicture(page);
    int rows = 0;
    // Counts the painted rows down one column in the middle of the page, away from the line's
    // ends.
    for (int r = 0; r < pic.height; r++) rows += pic.at(72, r) == Black;
    EXPECT_EQ(rows, c.rows) << "width " << c.width;
  }
}

// A shading switches antialiasing off and null ends it. The end must bring back the setting the
// page began with, not simply switch smoothing on, so both settings are tried.
TEST(Quartz, ShadingsTurnSmoothingOff) {
  struct {
    int antialiasing;
    bool after;
  } cases[] = {{0, false}, {1, true}};
  for (auto &c : cases) {
    ScreenPage *page = ScreenPage_Begin(1, c.antialiasing);
    PSShading_Struct *some = reinterpret_cast<PSShading_Struct *>(&c);
    EXPECT_EQ(Q.Shading(some), 0);
    EXPECT_FALSE(Quartz_Mapping().antialias);
    EXPECT_EQ(Q.Shading(nullptr), 0);
    EXPECT_EQ(Quartz_Mapping().antialias, c.after);
    ScreenPage_EndPicture(page);
  }
}

TEST(Quartz, ParametersByNameInAnyCase) {
  int v = -1;
  // The value is set through one device name and read through the other in different case: both
  // names reach the same parameter.
  ASSERT_EQ(PS_setdevparam("Printer", "toPAGE", 7), 1);
  EXPECT_EQ(PS_getdevparam("display", "topage", &v), 1);
  EXPECT_EQ(v, 7);
  // "PrintSetup" is the page set-up dialog (the page jobs' tests drive it).
  for (const char *name : {"Graph_Warn", "Graph_NT"}) {
    // A refused name must leave the caller's variable alone; -1 shows whether it was written.
    v = -1;
    EXPECT_EQ(PS_getdevparam("Display", name, &v), 0);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(PS_setdevparam("Printer", name, 1), 0);
  }
}

// --- Images -----------------------------------------------------------

struct ImagePage {
  ScreenPage *page;
  // The host is set before the page is drawn on, because the driver learns an image's properties
  // through DescribeImage. There is no destructor: a test must call end() to close the page and
  // remove the host.
  ImagePage() {
    QuartzHost_Struct host{};
    host.DescribeImage = TestImage_Describe;
    Quartz_SetHost(&host);
    page = begin_page();
    // A blue page, so transparent pixels show.
    std::vector<PS_PATH> all = rect(0, 0, 72, 72);
    Q.SetColor(0xFF0000);
    Q.Fill(all.data(), (int)all.size(), 5);
  }
  Picture end() {
    Picture p = ScreenPage_EndPicture(page);
    Quartz_SetHost(nullptr);
    return p;
  }
};

// An image of w x h samples, each 10 points wide, from the page's top-left.
TestImage image(int w, int h, int bits, int components) {
  TestImage t{};
  t.info.type = 1;
  t.info.width = w;
  t.info.height = h;
  t.info.bits = bits;
  t.info.components = components;
  // The matrix maps user space to image samples, not the reverse: x / 10 is the column and 7.2 - y
  // / 10 the row. The point (15,67) gives (1.5, 0.5), the middle of the second sample in the first
  // row, which is why the tests look at x = 5, 15, 25 and y = 67.
  t.info.matrix = {0.1f, 0, 0, -0.1f, 0, 7.2f};
  return t;
}

TEST(QuartzImage, OneBitSamplesThroughThePalette) {
  ImagePage p;
  TestImage t = image(3, 1, 1, 1);
  uint32_t palette[256] = {0x000000, 0xFFFFFF};
  Image_Dict_Struct *rec = reinterpret_cast<Image_Dict_Struct *>(&t);
  EXPECT_EQ(Q.Image_Begin(rec, 0, nullptr, palette), 0) << "rows, never encoded data";
  EXPECT_EQ(t.request, 3u);
  // 0xA0 is 10100000 in binary: the first three bits, from the high end, are the samples 1, 0, 1,
  // so white, black, white. The other bits are padding.
  unsigned char row[] = {0xA0};
  EXPECT_EQ(Q.Image_Data(rec, row, 1), 1);
  EXPECT_EQ(Q.Image_Data(rec, row, 1), 0) << "a row beyond the height is refused";
  EXPECT_EQ(Q.Image_End(rec, nullptr, 1, nullptr, 0), 1);
  EXPECT_EQ(Q.Image_End(rec, nullptr, 1, nullptr, 0), 0) << "no image in progress";
  Picture pic = p.end();
  EXPECT_EQ(at(pic, 5, 67), White);
  EXPECT_EQ(at(pic, 15, 67), Black);
  EXPECT_EQ(at(pic, 25, 67), White);
  EXPECT_EQ(at(pic, 35, 67), Blue) << "beyond the image";
  EXPECT_EQ(at(pic, 5, 57), Blue) << "below its one row";
}

// Samples of two, four and eight bits, the last without a palette (gray
// levels), one band each.
TEST(QuartzImage, SamplesOfEveryDepth) {
  ImagePage p;
  uint32_t palette[256] = {};  // entries in BGR
  palette[0] = 0xFFFFFF;
  palette[2] = 0x0000FF;
  palette[3] = 0xFFFFFF;
  palette[15] = 0x000000;
  // clang-format off
  struct {
    // Samples are packed from the high bits down and index the palette. 0x1B is 00 01 10 11,
    // entries 0 to 3: white, black (left at zero), red, white. 0x2F holds 2 and 15: red and black.
    // With no palette, 0 and 255 are themselves black and white.
    int width, bits;
    std::vector<uint8_t> row;
    const uint32_t *palette;
    std::vector<uint32_t> seen;
  } cases[] = {
      {4, 2, {0x1B}, palette, {White, Black, Red, White}},
      {2, 4, {0x2F}, palette, {Red, Black}},
      {2, 8, {0, 255}, nullptr, {Black, White}},
  };
  // clang-format on
  int line = 0;
  for (auto &c : cases) {
    TestImage t = image(c.width, 1, c.bits, 1);
    // Each case moves its image one row of 10 points down: ty = 6.2 puts the image's top at y =
    // 62, so its middle is at y = 57. The checks below use the same step.
    t.info.matrix.ty = 7.2f - 0.1f * 10 * line++;
    Image_Dict_Struct *rec = reinterpret_cast<Image_Dict_Struct *>(&t);
    Q.Image_Begin(rec, 0, nullptr, const_cast<uint32_t *>(c.palette));
    EXPECT_EQ(Q.Image_Data(rec, c.row.data(), (int)c.row.size()), 1);
    Q.Image_End(rec, nullptr, 1, nullptr, 0);
  }
  Picture pic = p.end();
  for (int i = 0; i < line; i++) {
    const auto &seen = cases[i].seen;
    for (size_t x = 0; x < seen.size(); x++)
      EXPECT_EQ(at(pic, 5 + 10 * (int)x, 67 - 10 * i), seen[x]) << "case " << i << ", sample " << x;
    EXPECT_EQ(at(pic, 5 + 10 * (int)seen.size(), 67 - 10 * i), Blue) << "case " << i << ", beyond the row";
  }
}

TEST(QuartzImage, TransparencyByMaskAndKey) {
  ImagePage p;
  uint32_t palette[256];
  // Gray entries have three equal bytes, so the BGR order of the palette makes no difference here.
  for (int i = 0; i < 256; i++) palette[i] = (uint32_t)i * 0x010101u;
  // clang-format off
  struct {
    // `keys` is the number of values used in `key`: as many as the components means one exact
    // colour, twice as many means a low and high bound for each. With {200, 255} the gray 0 is
    // painted and 255 is clear. For RGB ranges all three components must match: (5,5,5) is clear,
    // but (255,0,0) is painted, its red being above 10.
    int type, mask, mask_index, components, keys;
    int32_t key[6];
    std::vector<uint8_t> row;
    uint32_t first, second;
  } cases[] = {
      // A stencil: sample 1 stays clear.
      {1, 1, 1, 1, 0, {}, {0x40}, Black, Blue},
      // Gray keys of one value and of one range; no third value is read.
      {4, 0, 0, 1, 1, {0}, {0, 255}, Blue, White},
      {4, 0, 0, 1, 2, {200, 255}, {0, 255}, Black, Blue},
      // RGB keys: three values, three ranges.
      {4, 0, 0, 3, 3, {255, 0, 0}, {255, 0, 0, 0, 0, 0}, Blue, Black},
      {4, 0, 0, 3, 6, {0, 10, 0, 10, 0, 10}, {255, 0, 0, 5, 5, 5}, Red, Blue},
  };
  // clang-format on
  int line = 0;
  for (auto &c : cases) {
    // Only the stencil has one-bit samples. Its 0x40 starts with the bits 0 and 1, so the first
    // sample is painted and the second lets the blue page through.
    TestImage t = image(2, 1, c.components == 1 && c.mask ? 1 : 8, c.components);
    t.info.type = c.type;
    t.info.mask = c.mask;
    t.info.mask_index = c.mask_index;
    t.info.mask_color_count = c.keys;
    memcpy(t.info.mask_color, c.key, sizeof c.key);
    t.info.matrix.ty = 7.2f - 0.1f * 10 * line;  // one band a case
    Image_Dict_Struct *rec = reinterpret_cast<Image_Dict_Struct *>(&t);
    Q.Image_Begin(rec, 0, nullptr, palette);
    Q.Image_Data(rec, c.row.data(), (int)c.row.size());
    Q.Image_End(rec, nullptr, c.components, nullptr, 0);
    line++;
  }
  Picture pic = p.end();
  for (int i = 0; i < line; i++) {
    EXPECT_EQ(at(pic, 5, 67 - 10 * i), cases[i].first) << "case " << i;
    EXPECT_EQ(at(pic, 15, 67 - 10 * i), cases[i].second) << "case " << i;
  }
}

TEST(QuartzImage, SizesAreCheckedAndLongRowsCut) {
  ImagePage p;
  uint32_t palette[256] = {};
  // 100000 x 100000 samples are 1e10, beyond 32 bits. A refused image, like one of negative width,
  // must also leave nothing in progress, so that a row sent afterwards has nowhere to go.
  TestImage huge = image(100000, 100000, 1, 1);
  Image_Dict_Struct *rec = reinterpret_cast<Image_Dict_Struct *>(&huge);
  EXPECT_EQ(Q.Image_Begin(rec, 0, nullptr, palette), 0);
  EXPECT_NE(newest().find("image size refused"), std::string::npos) << newest();
  unsigned char row[12] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(Q.Image_Data(rec, row, 1), 0) << "nothing in progress";
  TestImage negative = image(-5, 3, 8, 3);
  EXPECT_EQ(Q.Image_Begin(reinterpret_cast<Image_Dict_Struct *>(&negative), 0, nullptr, palette), 0);
  // A row of this image takes 2 * 3 = 6 bytes. The 12 bytes given are accepted but cut at the
  // width, so the third pixel's place stays blue.
  TestImage two = image(2, 1, 8, 3);
  rec = reinterpret_cast<Image_Dict_Struct *>(&two);
  Q.Image_Begin(rec, 0, nullptr, palette);
  EXPECT_EQ(Q.Image_Data(rec, row, 12), 1) << "a row of four pixels for an image of two";
  Q.Image_End(rec, nullptr, 3, nullptr, 0);
  Picture pic = p.end();
  EXPECT_EQ(at(pic, 15, 67), White);
  EXPECT_EQ(at(pic, 25, 67), Blue);
}

// A short row and the rows after the data's end stay clear, whatever the
// picture's memory held before (the image before it left it red).
TEST(QuartzImage, RowsTheDataNeverGaveStayClear) {
  ImagePage p;
  // Two rows of three RGB pixels, with the first byte of each pixel set to 255: all red.
  std::vector<uint8_t> red(3 * 3 * 2);
  for (size_t k = 0; k < red.size(); k += 3) red[k] = 255;
  for (int image_number = 0; image_number < 2; image_number++) {
    TestImage t = image(3, 2, 8, 3);
    Image_Dict_Struct *rec = reinterpret_cast<Image_Dict_Struct *>(&t);
    Q.Image_Begin(rec, 0, nullptr, nullptr);
    if (image_number == 0) {
      Q.Image_Data(rec, red.data(), 9);
      Q.Image_Data(rec, red.data(), 9);
    } else {
      uint8_t black[3] = {0, 0, 0};
      // The row needs 9 bytes and gets 3, and the second row is not sent. Both images cover the
      // same place, so the pixels left out must show the first image's red, neither black nor the
      // page's blue.
      Q.Image_Data(rec, black, 3);  // one pixel of three
    }
    Q.Image_End(rec, nullptr, 3, nullptr, 0);
  }
  Picture pic = p.end();
  EXPECT_EQ(at(pic, 5, 67), Black);
  EXPECT_EQ(at(pic, 15, 67), Red) << "the short row's pixel left clear shows the image below";
  EXPECT_EQ(at(pic, 5, 57), Red) << "the row never given shows the image below";
}

// --- Fonts and stop points ----------------------------------------------

QuartzFont_Struct Font;
// These globals are what the host callbacks below answer with. A test changes them between calls
// to the driver, and each new TextPage sets the font and both flags again.
bool HaveFont = true;
QuartzStops_Struct Stops;
bool HaveStops = false;

// The result, not the contents of `f`, says whether there is a current font.
int current_font(QuartzFont_Struct *f) {
  *f = Font;
  return HaveFont;
}
int stop_points(QuartzStops_Struct *s) {
  *s = Stops;
  return HaveStops;
}

// A page ready for text: it installs the font and stop point callbacks and selects `file` as the
// current font. Only the pointer to the name is kept in Font, so the string must outlive its use
// there. Stop points are off until a test fills Stops and sets HaveStops, and end() must be called
// to close the page and remove the host.
struct TextPage {
  ScreenPage *page;
  explicit TextPage(const char *file) {
    QuartzHost_Struct host{};
    host.CurrentFont = current_font;
    host.StopPoints = stop_points;
    Quartz_SetHost(&host);
    Font = QuartzFont_Struct{2, file, file ? (int32_t)strlen(file) : 0, "Test", nullptr, nullptr,
                             nullptr};
    HaveFont = true;
    HaveStops = false;
    page = begin_page();
    // Glyph space has 1000 units to the em, so 0.02 gives 20 points, or 40 pixels.
    GC.font_matrix = {0.02f, 0, 0, 0.02f, 0, 0};  // a 20-point font
  }
  Picture end() {
    Picture p = ScreenPage_EndPicture(page);
    Quartz_SetHost(nullptr);
    return p;
  }
};

// Writes a known message before selecting the font. If newest() still returns "MARK", SelectFont
// logged nothing, hence loaded nothing; a fresh load puts its own message on top.
void select_marked() {
  KRVMessage("MARK", "", 2);
  Q.SelectFont();
}

TEST(QuartzText, FontFilesLoadOnceByExactPath) {
  std::string copy = std::string(DejaVu);
  TextPage p(copy.c_str());
  EXPECT_EQ(Q.SelectFont(), 1);
  EXPECT_EQ(newest(), "INFO: QUARTZ_SelectFont loading " + copy);
  select_marked();
  EXPECT_EQ(newest(), "MARK") << "loaded once";
  std::string backslashed = copy;
  backslashed[backslashed.rfind('/')] = '\\';
  Font.file = backslashed.c_str();
  Font.file_length = (int32_t)backslashed.size();
  select_marked();
  EXPECT_EQ(newest(), "MARK") << "backslashes select the same entry";
  // Two files whose names differ in case are two entries.
  for (const char *name : {"Face.ttf", "face.ttf"}) {
    // Both files have the same contents, so only the spelling of the name can keep their entries
    // apart.
    ASSERT_EQ(system(("cp " + copy + " " + name).c_str()), 0);
    Font.file = name;
    Font.file_length = (int32_t)strlen(name);
    select_marked();
    EXPECT_EQ(newest(), std::string("INFO: QUARTZ_SelectFont loading ") + name);
  }
  p.end();
}

TEST(QuartzText, FontsThatCannotBeUsedFallBackToTimes) {
  // A pipe left by an earlier run would make mkfifo fail. A pipe is a case of its own because
  // opening one to read normally waits for a writer, which would hang the test, so the driver has
  // to refuse it as inaccessible.
  unlink("pipe.ttf");
  ASSERT_EQ(mkfifo("pipe.ttf", 0600), 0);
  FILE *f = fopen("text.ttf", "w");
  fputs("not a font\n", f);
  fclose(f);
  std::string longest(400, 'x');
  const std::string fallback = "ERROR: Using Default font Times-Roman";
  // clang-format off
  struct {
    // Kind 2 is the one accepted here. Two refusals come from the font's description and are
    // reported at each selection; the other three concern a named file, whose failure is
    // remembered. The long name shows that a message is cut to 100 characters.
    int kind;
    const char *file;
    std::string error;
    bool remembered;  // a failed file is not tried again
  } cases[] = {
      {1, DejaVu, "ERROR: Unsupported font type 1", false},
      {2, nullptr, "ERROR: Undefined font file of font Test", false},
      {2, "pipe.ttf", "ERROR: QUARTZ Can't access font file: pipe.ttf", true},
      {2, "text.ttf", "ERROR: QUARTZ Can't load font file: text.ttf", true},
      {2, longest.c_str(), ("ERROR: QUARTZ Can't access font file: " + longest).substr(0, 100),
       true}};
  // clang-format on
  for (auto &c : cases) {
    TextPage p(c.file);
    Font.kind = c.kind;
    EXPECT_EQ(Q.SelectFont(), 1);
    EXPECT_EQ(newest(), fallback);
    EXPECT_EQ(newest(1), c.error);
    EXPECT_EQ(Q.SelectFont(), 1);
    EXPECT_EQ(newest(), fallback);
    // A selection that fails logs its error and then the fallback. When the file is remembered as
    // bad, the second selection logs the fallback alone, so the message before it is the first
    // selection's fallback; otherwise the error appears again.
    EXPECT_EQ(newest(1), c.remembered ? fallback : c.error) << c.error;
    EXPECT_EQ(Q.TextOut(100, -500, "Hi", 2, 0, 0), 1) << "drawn in the default font";
    Picture pic = p.end();
    long ink = 0;
    // Counts the colour bytes that are not 255. The page is white, so any such byte comes from the
    // text.
    for (uint8_t b : pic.rgb) ink += b != 255;
    EXPECT_GT(ink, 0);
  }
  unlink("pipe.ttf");
  HaveFont = false;
  EXPECT_EQ(Q.SelectFont(), 0) << "no current font";
}

// The stop points of "AB" shown at 12.5 points from the left edge of a
// 20-point font: 2 pixels a point.
struct StopCase {
  // `index` has one value for each character, the entry that receives its start. The entry after
  // the last character's receives the end of the run, if the list reaches that far.
  std::vector<int32_t> index;
  int32_t count;
  bool widths;
  std::vector<int32_t> x;  // expected x of each entry; -1: untouched
};

TEST(QuartzText, StopPointsFromWidthsOrFontAdvances) {
  // Widths are fractions of the em in 16.16 fixed point: 32768 / 65536 is half an em, 10 points or
  // 20 pixels. From 12.5 points (pixel 25) the positions are 25, 45, 65. In the case {0, -1, 1}
  // the second character has no entry but still moves the third from 45 to 65, and the run ends at
  // 85.
  std::vector<int32_t> half_em(256, 32768);
  // clang-format off
  StopCase cases[] = {
      {{0, 1}, 3, true, {25, 45, 65}},    // 500 units each; entry 2 ends the run
      {{-1, 0}, 3, true, {-1, -1, -1}},   // a first index below 0: none at all
      {{0, -1, 1}, 3, true, {25, 65, 85}},  // the skipped character still advances
      {{0, 1}, 2, true, {25, 45}},        // no entry past the last is read or written
      {{7, 0}, 2, true, {45, 65}},        // an index beyond the entries is skipped
      {{0, 1}, 3, false, {25, 52, 79}},   // DejaVu's 'A': 1401 of 2048 units
  };
  // clang-format on
  for (auto &c : cases) {
    TextPage p(DejaVu);
    // Without widths the advance comes from the font file: 1401 / 2048 * 40 pixels is 27.4, so the
    // stops fall at 25, 52.4 and 79.7, within the tolerance of one pixel.
    Font.widths = c.widths ? half_em.data() : nullptr;
    Q.SelectFont();
    // Positions start at -1, so an entry the driver did not write can be told from one written as
    // 0.
    std::vector<StopPoint_Struct> list((size_t)c.count, StopPoint_Struct{{-1, -1}, 0, 0, 0, 0, 0, 0});
    list.back().code = STOP_END;
    Stops = {list.data(), c.index.data(), (int32_t)c.index.size(), c.count};
    HaveStops = true;
    float x = 12.5f, y = 36;
    PS_transform(&GC.ctm, &x, &y);
    std::string run(c.index.size(), '$');  // glyph 36 of DejaVu: 'A'
    EXPECT_EQ(Q.TextOut(x, y, run.data(), (int)run.size(), 0, 0), 1);
    for (size_t k = 0; k < list.size(); k++) {
      if (c.x[k] < 0) {
        EXPECT_EQ(list[k].pos.x, -1) << "entry " << k;
        continue;
      }
      EXPECT_NEAR(list[k].pos.x, c.x[k], 1) << "entry " << k;
      EXPECT_EQ(list[k].pos.y, 72) << "the baseline, 36 points up";
      EXPECT_NEAR(list[k].height, 40, 1) << "20 points";
    }
    Picture pic = p.end();
    int ink = 0;
    // Steps of half a point visit one pixel each in the box above the baseline where the 'A'
    // stands.
    for (float u = 12.5f; u < 26; u += 0.5f)
      for (float v = 36.5f; v < 51; v += 0.5f) ink += at(pic, u, v) == Black;
    EXPECT_GT(ink, 20) << "the 'A' stands on its baseline";
    EXPECT_EQ(at(pic, 19, 33), White) << "nothing below it";
  }
}

// The interpreter's answer: the list and indexes the show operator
// publishes for a DVI run, nothing outside one.
TEST(QuartzText, StopPointsFromTheShowOperator) {
  TextPage p(DejaVu);
  QuartzHost_Struct host{};
  Quartz_KernelAnswers(&host);
  // The test's font replaces whatever the interpreter would answer, so this assignment has to
  // follow Quartz_KernelAnswers.
  host.CurrentFont = current_font;
  Quartz_SetHost(&host);
  std::vector<int32_t> half_em(256, 32768);
  Font.widths = half_em.data();
  Q.SelectFont();
  std::vector<StopPoint_Struct> list(STOP_POINTS_MAX, StopPoint_Struct{{-1, -1}, 0, 0, 0, 0, 0, 0});
  list[STOP_POINTS_MAX - 1].code = STOP_END;
  // The run uses the last two entries of the list. The second character's start goes into the
  // final entry, and the end of the run would belong one past it, where nothing may be written.
  int32_t index[] = {STOP_POINTS_MAX - 2, STOP_POINTS_MAX - 1};
  float x = 12.5f, y = 36;
  PS_transform(&GC.ctm, &x, &y);
  EXPECT_EQ(Q.TextOut(x, y, "$", 1, 0, 0), 1);
  EXPECT_EQ(list[STOP_POINTS_MAX - 2].pos.x, -1) << "no run is being shown";
  SP_List = list.data();
  SP_Index = index;
  EXPECT_EQ(Q.TextOut(x, y, "$$", 2, 0, 0), 1);
  // The list and the indexes are local to this test, so the globals must stop pointing at them
  // before it returns.
  SP_List = nullptr;
  SP_Index = nullptr;
  EXPECT_NEAR(list[STOP_POINTS_MAX - 2].pos.x, 25, 1);
  EXPECT_NEAR(list[STOP_POINTS_MAX - 1].pos.x, 45, 1) << "the last entry of the list is written";
  // Only the position of the final entry is filled in; its end mark must survive, since it closes
  // the list.
  EXPECT_EQ(list[STOP_POINTS_MAX - 1].code, STOP_END);
  p.end();
}

// --- The print job --------------------------------------------------------

QuartzPrint_Struct Answer;
int AnswerOK;
QuartzPrint_Struct Proposed;
int32_t Count0s[] = {-3, 1, 7};

int dialog(QuartzPrint_Struct *choice) {
  // Keeps the driver's proposal before the answer overwrites it, so the test can check both
  // directions of the exchange.
  Proposed = *choice;
  *choice = Answer;
  return AnswerOK;
}
int relative(void) { return 0; }
int32_t pages(void) { return 3; }
// The first page's -3 is the number behind the proposed page 3: the driver offers its absolute
// value. Page numbers outside 0 to 2 answer 0.
int32_t count0(int32_t page) { return page >= 0 && page < 3 ? Count0s[page] : 0; }

TEST(QuartzPrint, RangesComeFromTheDialog) {
  ScreenPage *page = begin_page();  // the toolkit runs
  ASSERT_NE(page, nullptr);
  ScreenPage_EndPicture(page);
  QuartzHost_Struct host{};
  host.PrintDialog = dialog;
  host.AbsolutePageNumbers = relative;
  host.PageCount = pages;
  host.Count0 = count0;
  Quartz_SetHost(&host);
  PSDriver_Struct *d = FindDevice("Printer");
  ASSERT_EQ(d, &QUARTZ_Driver);
  EXPECT_STREQ(d->device, "Printer");
  struct {
    // A cancelled dialog starts no job and leaves the proposed range 3 to 3, ignoring the zeros in
    // the answer. Printing all pages widens the range to -32000 to 32000, and otherwise the
    // dialog's own 2 to 5 is taken.
    int ok, all, from, to;
    int start;
    int from_page, to_page;
  } cases[] = {{0, 0, 0, 0, 0, 3, 3}, {1, 1, 0, 0, 1, -32000, 32000}, {1, 0, 2, 5, 1, 2, 5}};
  char name[] = "job";
  for (auto &c : cases) {
    AnswerOK = c.ok;
    Answer = QuartzPrint_Struct{c.from, c.to, 0, 0, c.all, nullptr, nullptr};
    EXPECT_EQ(d->StartDoc(name, 3), c.start);
    EXPECT_EQ(Proposed.from_page, 3) << "|\\count0| of the current page";
    EXPECT_EQ(Proposed.min_page, -2000000000);
    EXPECT_EQ(Proposed.max_page, 2000000000);
    // The chosen range is read back through the device parameters, where it stands after a
    // cancelled dialog too.
    int from = 0, to = 0;
    PS_getdevparam("Printer", "FromPage", &from);
    PS_getdevparam("Printer", "ToPage", &to);
    EXPECT_EQ(from, c.from_page);
    EXPECT_EQ(to, c.to_page);
    // Only a job that started is ended. No page is drawn in it, and EndDoc must still succeed.
    if (c.start) {
      EXPECT_EQ(d->EndDoc(), 1);
    }
  }
  EXPECT_NE(newest(0).find("EndDoc"), std::string::npos);
  Quartz_SetHost(nullptr);
}

}  // namespace
