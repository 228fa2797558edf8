// The figure cache: its index as tables (hits within one pixel, names
// compared exactly, eviction by count and by size, reused numbers, files
// changed in their size or their nanoseconds, settings clamped), then
// figures painted through .exec2cache on a page bitmap of the screen
// driver.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "exec.h"
#include "figcache.h"
#include "findel.h"
#include "findel_config.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "psdriver.h"
#include "quartz.h"
#include "../kernel/kernel_setup.h"
#include "screen_page.h"
#include "xrt.h"

namespace {

using kenv::capture;
using kenv::posted;
// Bound by reference, so Messages.clear() empties the harness's own list and not a copy of it.
std::vector<std::string> &Messages = kenv::messages();

// A driver whose cache images are numbers and whose releases are logged.
std::vector<intptr_t> Freed;
// The handle is only logged, never dereferenced, so a test can pass any small integer as an image
// and read from Freed which images were released and in what order.
int free_image(void *image) {
  Freed.push_back((intptr_t)image);
  return 1;
}
PSDriver_Struct FakeDriver;

// A file of the given text; its path.
std::string make_file(const std::string &name, const std::string &text = "%!PS\n") {
  // Mode "w" truncates, so a second call with the same name rewrites the file in place; the
  // out-of-date test changes its figure this way.
  FILE *f = fopen(name.c_str(), "w");
  fputs(text.c_str(), f);
  fclose(f);
  return name;
}

// ASSERT_EQ needs a void function, and a failure returns from this helper only: the calling test
// runs on.
void set_memory(const char *key, const char *value) {
  ASSERT_EQ(KRVSetValue("memory", key, value), 0);
}

// Storage for one index entry: 64-bit words keep the entry aligned, and 8192 of them give 65,536
// bytes. Resizing the buffer can move it, so call entry() again afterwards.
struct Key {
  std::vector<uint64_t> buffer = std::vector<uint64_t>(8192);
  IMAGECACHEINDEX *entry() { return reinterpret_cast<IMAGECACHEINDEX *>(buffer.data()); }
};

// An index entry for a figure at (x, y) of the given size.
IMAGECACHEINDEX *key(Key &k, const std::string &file, const char *text, int x, int y, int w = 10,
                     int h = 10) {
  // The corners run round the rectangle from (x, y): 10 x 10 at (100, 200) gives (100,200),
  // (110,200), (110,210), (100,210).
  tagPOINT c[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  // The size is passed in bytes while the vector counts 8-byte words, hence the factor 8.
  EXPECT_EQ(Imagecache_MakeKey(k.entry(), (int32_t)k.buffer.size() * 8, file.c_str(), text, c, w, h), 1);
  return k.entry();
}

void enter(const std::string &file, const char *text, intptr_t image, int x = 0, int y = 0,
           int w = 10, int h = 10) {
  Key k;
  // The key's buffer dies with this call, so a later lookup can match only what the index has
  // copied for itself.
  Imagecache_Enter(key(k, file, text, x, y, w, h), (void *)image);
}

intptr_t lookup(const std::string &file, const char *text, int x = 0, int y = 0, int w = 10,
                int h = 10) {
  Key k;
  // A miss comes back as 0, so tests that expect a hit enter images with numbers other than 0.
  return (intptr_t)Imagecache_Lookup(key(k, file, text, x, y, w, h));
}

std::vector<int32_t> numbers() {
  // Room for more than 1024 entries, the highest file limit the index accepts, so the list is not
  // cut short.
  int32_t n[1100];
  int count = Imagecache_Numbers(n, 1100);
  return std::vector<int32_t>(n, n + count);
}

class Index : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageFunction(capture);
    for (const char *k : {"MaxImageCacheIndex", "MaxImageCacheFiles", "MaxImageCacheSize"})
      KRVSetValue("memory", k, "");
    memset(&FakeDriver, 0, sizeof FakeDriver);
    FakeDriver.FreeCacheImage = free_image;
    GC.driver = &FakeDriver;
    // The driver is bound before the reset, so whatever the reset releases goes through
    // free_image; the log is cleared after it, so those releases don't count in the test.
    Imagecache_Reset();
    Freed.clear();
    Messages.clear();
  }
  void TearDown() override {
    // Reset while the fake driver is still bound: the handles are invented numbers that no real
    // driver could free.
    Imagecache_Reset();
    GC.driver = nullptr;
  }
};

TEST_F(Index, HitsWithinOnePixelOfEachCorner) {
  std::string fig = make_file("fig.eps");
  enter(fig, "k", 7, 100, 200);
  // clang-format off
  struct {
    // The shift moves all four corners alike, and each coordinate is judged by itself: (1, -1) is
    // a hit, while 2 in a single direction is a miss.
    int dx, dy;
    bool hit;
  } cases[] = {{0, 0, true}, {1, 0, true}, {-1, 1, true}, {1, -1, true},
               {2, 0, false}, {0, -2, false}, {-2, 2, false}};
  // clang-format on
  for (auto &c : cases)
    EXPECT_EQ(lookup(fig, "k", 100 + c.dx, 200 + c.dy) == 7, c.hit) << c.dx << "," << c.dy;
  // A size one pixel larger moves two corners by one: still the figure.
  EXPECT_EQ(lookup(fig, "k", 100, 200, 11, 11), 7);
}

TEST_F(Index, NamesAreComparedExactly) {
  // Both files exist, so a miss for Case.eps comes from the comparison of names and not from a
  // missing file.
  std::string lower = make_file("case.eps"), upper = make_file("Case.eps");
  enter(lower, "key", 1);
  struct {
    std::string file;
    const char *text;
    intptr_t found;
  } cases[] = {{lower, "key", 1}, {upper, "key", 0}, {lower, "KEY", 0}, {lower, "ke", 0}};
  for (auto &c : cases) EXPECT_EQ(lookup(c.file, c.text), c.found) << c.file << " " << c.text;
}

TEST_F(Index, BackslashesBecomeSlashes) {
  mkdir("sub", 0700);
  std::string fig = make_file("sub/fig.eps");
  // Entered with a backslash and looked up with a slash, the two names must give the same key.
  enter("sub\\fig.eps", "k", 3);
  EXPECT_EQ(lookup(fig, "k"), 3);
}

TEST_F(Index, TheNinthFigureEvictsTheLeastRecentlyUsed) {
  // This has to come before the first entry, while the index is still freshly reset; 8 is also the
  // lowest limit the setting can reach.
  set_memory("MaxImageCacheFiles", "8");
  std::string fig = make_file("many.eps");
  for (int i = 0; i < 8; i++) enter(fig, std::to_string(i).c_str(), 100 + i);
  EXPECT_EQ(numbers(), (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(lookup(fig, "0"), 100);  // a hit moves figure 0 to the front
  EXPECT_EQ(numbers(), (std::vector<int32_t>{0, 7, 6, 5, 4, 3, 2, 1}));
  // Figure 0 was just used, which leaves figure 1 the oldest: its image 101 is released and its
  // number 1 goes to the new figure.
  enter(fig, "8", 108);
  EXPECT_EQ(Freed, (std::vector<intptr_t>{101}));
  EXPECT_EQ(lookup(fig, "1"), 0);
  EXPECT_TRUE(posted("INFO: Imagecache_Enter remove cache elements out of quotas"));
  // Number 1 was freed by the eviction and is the smallest free one.
  EXPECT_EQ(numbers(), (std::vector<int32_t>{1, 0, 7, 6, 5, 4, 3, 2}));
  EXPECT_TRUE(posted("INFO: Imagecache_Enter \\image1.bmp"));
  EXPECT_EQ(Imagecache_State().count, 8);
}

TEST_F(Index, NumbersAreReused) {
  set_memory("MaxImageCacheFiles", "8");
  std::string fig = make_file("reuse.eps");
  // The images start at 1 because 0 would mean an entry without an image.
  for (int i = 0; i < 8; i++) enter(fig, std::to_string(i).c_str(), 1 + i);
  enter(fig, "new", 50);  // evicts the oldest, number 0
  EXPECT_EQ(numbers().front(), 0);
  EXPECT_EQ(Freed, (std::vector<intptr_t>{1}));
}

TEST_F(Index, TheSizeQuotaEvictsTheOldest) {
  set_memory("MaxImageCacheSize", "1048576");
  std::string fig = make_file("big.eps");
  // 400 x 400 pixels cost 480,000 bytes and more: two fit in 1 MiB.
  enter(fig, "a", 1, 0, 0, 400, 400);
  enter(fig, "b", 2, 0, 0, 400, 400);
  EXPECT_TRUE(Freed.empty());
  // A third figure would bring the total to at least 1,440,000 bytes, over 1,048,576, so the
  // oldest goes and two remain at about 960,000.
  enter(fig, "c", 3, 0, 0, 400, 400);
  EXPECT_EQ(Freed, (std::vector<intptr_t>{1}));
  EXPECT_EQ(Imagecache_State().count, 2);
}

TEST_F(Index, SettingsAreClamped) {
  // clang-format off
  struct {
    const char *key, *value;
    int32_t capacity, files;
    // The size setting is tried above the 32-bit signed range too: 3,000,000,000 has to come out
    // as the upper limit, 1,073,741,824, and not wrap to a negative number.
    int64_t size;
  } cases[] = {
      {"", "", 32768, 128, 0x4000000},
      {"MaxImageCacheIndex", "100", 8192, 128, 0x4000000},
      {"MaxImageCacheIndex", "1000000", 65536, 128, 0x4000000},
      {"MaxImageCacheFiles", "2", 32768, 8, 0x4000000},
      {"MaxImageCacheFiles", "5000", 32768, 1024, 0x4000000},
      // In bytes, from 1 MiB to 1 GiB: never a fixed 8 MiB, never negative.
      {"MaxImageCacheSize", "100", 32768, 128, 1 << 20},
      {"MaxImageCacheSize", "8388607", 32768, 128, 8388607},
      {"MaxImageCacheSize", "16777216", 32768, 128, 16777216},
      {"MaxImageCacheSize", "3000000000", 32768, 128, 1 << 30},
  };
  // clang-format on
  for (auto &c : cases) {
    // Every row starts from cleared settings, so that it departs from the defaults in one setting
    // at most.
    for (const char *k : {"MaxImageCacheIndex", "MaxImageCacheFiles", "MaxImageCacheSize"})
      KRVSetValue("memory", k, "");
    if (*c.key) set_memory(c.key, c.value);
    Imagecache_Reset();
    // Settings are taken up when the index is set up, so each row needs a reset and then a new
    // start before its state is read.
    ASSERT_EQ(Imagecache_Init(), 1);
    ImagecacheState_Struct s = Imagecache_State();
    EXPECT_EQ(s.capacity, c.capacity) << c.key << "=" << c.value;
    EXPECT_EQ(s.max_entries, c.files) << c.key << "=" << c.value;
    EXPECT_EQ(s.max_size, c.size) << c.key << "=" << c.value;
  }
}

// A file changed in the same second (nanoseconds only), or rewritten to
// another size with its old time put back, is out of date.
TEST_F(Index, AChangedFileIsOutOfDate) {
  struct timespec base = {1700000000, 100};
  struct {
    const char *what;
    long nsec;
    // Each case changes one thing: the first keeps the 5 bytes and moves the time from 100 to 101
    // nanoseconds, the second keeps the time and grows the file to 11 bytes.
    std::string text;
  } cases[] = {{"a later nanosecond", 101, "%!PS\n"}, {"another size, same time", 100, "%!PS-Adobe\n"}};
  for (auto &c : cases) {
    Imagecache_Reset();
    Freed.clear();
    Messages.clear();
    std::string fig = make_file("dated.eps");
    struct timespec t[2] = {base, base};
    // The time is fixed before the figure is entered, so the entry records a known value to
    // compare with.
    ASSERT_EQ(utimensat(AT_FDCWD, fig.c_str(), t, 0), 0);
    enter(fig, "k", 9);
    EXPECT_EQ(lookup(fig, "k"), 9) << c.what;
    make_file(fig, c.text);
    t[0].tv_nsec = t[1].tv_nsec = c.nsec;
    // Rewriting the file stamped it with the current time; without this call the second case would
    // differ in time as well as in size.
    ASSERT_EQ(utimensat(AT_FDCWD, fig.c_str(), t, 0), 0);
    EXPECT_EQ(lookup(fig, "k"), 0) << c.what;
    EXPECT_TRUE(posted("Updating out of date Cache for file: dated.eps")) << c.what;
    // The lookup does more than miss: it drops the stale entry and releases its image.
    EXPECT_EQ(Freed, (std::vector<intptr_t>{9})) << c.what;
    EXPECT_EQ(Imagecache_State().count, 0) << c.what;
  }
  // A file that has gone is out of date too.
  enter("gone.eps", "k", 4);
  // The file is never made, and entering the figure doesn't fail for that; the lookup is what
  // turns it down.
  EXPECT_EQ(lookup("gone.eps", "k"), 0);
}

TEST_F(Index, AnEntryWithoutAnImageIsAMiss) {
  std::string fig = make_file("none.eps");
  enter(fig, "k", 0);
  EXPECT_EQ(lookup(fig, "k"), 0);
  // The entry stays in the index, though its null image looks to the caller just like a miss.
  EXPECT_EQ(Imagecache_State().count, 1);
}

TEST_F(Index, NamesBeyondTheLengthFieldAreNotEntries) {
  Key k;
  tagPOINT c[4] = {};
  std::string file(40000, 'f');
  // 8000 words are 64,000 bytes, ample for a name of 40,000, so the refusal comes from the length
  // and not from lack of room.
  k.buffer.resize(8000);
  EXPECT_EQ(Imagecache_MakeKey(k.entry(), (int32_t)k.buffer.size() * 8, file.c_str(), "k", c, 1, 1), 0);
  std::string fits(32000, 'f');
  EXPECT_EQ(Imagecache_MakeKey(k.entry(), (int32_t)k.buffer.size() * 8, fits.c_str(), "k", c, 1, 1), 1);
  EXPECT_GT(k.entry()->length, 32000);
}

TEST_F(Index, AFullIndexReleasesTheNewImage) {
  set_memory("MaxImageCacheIndex", "8192");
  // Each entry takes over 3000 bytes, so two fit into the 8192 of the smallest index and a third
  // does not.
  std::string name = std::string(3000, 'n');
  enter(name, "1", 1);
  enter(name, "2", 2);
  EXPECT_TRUE(Freed.empty());
  enter(name, "3", 3);
  // The index owns an image from the moment it is handed over: one it cannot store is released at
  // once, and the older entries stay.
  EXPECT_EQ(Freed, (std::vector<intptr_t>{3}));
  EXPECT_TRUE(posted("ERROR: Image cache index full (internal error) at adding \\image2.bmp"));
  EXPECT_EQ(Imagecache_State().count, 2);
}

// --- Figures on a page -----------------------------------------------------

// A page of 200 points square at zoom 1 (400 pixels), the interpreter's
// graphics bound to the screen driver.
class Figures : public ::testing::Test {
 protected:
  // The interpreter is started once for the whole suite, so its definitions outlive a single test.
  static void SetUpTestSuite() {
    static XPS_Module_Struct modules[3] = {{}, XPS_Graph, {}};
    SetMessageFunction(capture);
    ASSERT_TRUE(PS_Init("FigcacheTest", modules, 0));
    Figcache_Install();
  }
  void SetUp() override {
    SetMessageFunction(capture);
    for (const char *k : {"MaxImageCacheIndex", "MaxImageCacheFiles", "MaxImageCacheSize"})
      KRVSetValue("memory", k, "");
    // The page size must be set before ScreenPage_Begin, which takes the bitmap's dimensions from
    // it.
    PS_PageWidth = PS_PageHeight = 200;
    page = ScreenPage_Begin(1, 0);
    ASSERT_NE(page, nullptr);
    Reset_GPS(ScreenPage_Driver(page), 0, 0xFFFFFF);
    // n counts how often a figure's procedure runs; it is set back to 0 here because the
    // interpreter keeps it from the test before.
    ASSERT_EQ(PS_exec_String("200 200 .setuppage /n 0 def"), 0);
    Imagecache_Reset();
    Use_Image_Cache = 1;
    // The rectangle holds left, top, right and bottom in pixels; here it covers the whole 400 x
    // 400 bitmap.
    Image_Cache_Valid_Rect[0] = Image_Cache_Valid_Rect[1] = 0;
    Image_Cache_Valid_Rect[2] = Image_Cache_Valid_Rect[3] = 400;
    Messages.clear();
  }
  void TearDown() override {
    Use_Image_Cache = 0;
    if (page) ScreenPage_End(page, nullptr);
    Imagecache_Reset();
  }
  // Runs PostScript: its error code.
  int run(const std::string &text) {
    int code = PS_exec_String(text.c_str());
    PS_flush();
    return code;
  }
  int runs() {
    run("n");
    // PS_VSP points one past the top, so the decrement takes n off again and leaves the stack as
    // it was.
    PSOBJ_Struct o = PS_VStack[--PS_VSP];
    return o.value.i;
  }
  // Neither the index nor n is reset here, so a figure cached on one page can be restored on the
  // next. The new page has its own driver, to which the graphics state must be bound again.
  Picture next_page() {
    Picture p = ScreenPage_EndPicture(page);
    page = ScreenPage_Begin(1, 0);
    Reset_GPS(ScreenPage_Driver(page), 0, 0xFFFFFF);
    run("200 200 .setuppage");
    return p;
  }
  ScreenPage *page = nullptr;
};

// The figure: device corners 1000..2000 by -1000..-2000 (pixels 144..288),
// a red square and a blue disc inside, counted in n.
const char *const Figure =
    "1000 -1000 2000 -1000 2000 -2000 1000 -2000 (k) (%s) "
    "{ /n n 1 add def 1 0 0 setrgbcolor 75 59 moveto 140 59 lineto 140 126 lineto 75 126 lineto fill "
    "0 0 1 setrgbcolor 108 92 25 0 360 arc fill } .exec2cache";

std::string figure(const std::string &file) {
  // The figure's text takes a little over 200 characters; snprintf would cut a file name too long
  // for the rest.
  char text[600];
  snprintf(text, sizeof text, Figure, file.c_str());
  return text;
}

TEST_F(Figures, TheSecondPaintIsRestoredPixelForPixel) {
  std::string fig = make_file("paint.eps");
  ASSERT_EQ(run(figure(fig)), 0);
  EXPECT_EQ(runs(), 1);
  EXPECT_TRUE(posted("CACHE: Processing image(144+144,144+144)"));
  Picture drawn = next_page();
  // Cleared so that the messages checked below can only come from the second paint.
  Messages.clear();
  ASSERT_EQ(run(figure(fig)), 0);
  EXPECT_EQ(runs(), 1) << "the procedure ran again";
  EXPECT_TRUE(posted("is restored in"));
  EXPECT_TRUE(posted("from cache: image0.bmp"));
  Picture restored = next_page();
  EXPECT_TRUE(drawn.rgb == restored.rgb);
  // The square spans pixels 150..280 across and 148..282 down; the disc has its centre at (216,
  // 216) and a radius of 50. (160, 160) is about 79 pixels from that centre, so it shows the red
  // square.
  EXPECT_EQ(drawn.at(160, 160), 0xFF0000u);
  EXPECT_EQ(drawn.at(216, 216), 0x0000FFu);
}

// The slots print image handles whole (a 32-bit hexadecimal would cut a
// 64-bit pointer).
TEST_F(Figures, ImageHandlesArePrintedWhole) {
  std::string fig = make_file("handle.eps");
  ASSERT_EQ(run(figure(fig)), 0);
  Key k;
  // The corners count from the figure's own top left: it was painted at pixels 144..288 but is
  // found under 0..144, so its place on the page is no part of the key.
  tagPOINT c[4] = {{0, 0}, {144, 0}, {144, 144}, {0, 144}};
  ASSERT_EQ(Imagecache_MakeKey(k.entry(), (int32_t)k.buffer.size() * 8, fig.c_str(), "k", c, 144, 144), 1);
  void *image = Imagecache_Lookup(k.entry());
  ASSERT_NE(image, nullptr);
  char expected[80];
  snprintf(expected, sizeof expected, "INFO: QUARTZ_GetCacheImage (144,144,144,144) -> %p;", image);
  const char *t[16];
  int n = KRVGetMessages(t, 16);
  bool found = false;
  for (int i = 0; i < n; i++) found = found || std::string(t[i]) == expected;
  EXPECT_TRUE(found) << expected;
}

TEST_F(Figures, OnlyFiguresInsideThePaintedBitmapAreCached) {
  std::string fig = make_file("edge.eps");
  Image_Cache_Valid_Rect[2] = 287;  // one pixel short of the figure's right edge
  ASSERT_EQ(run(figure(fig)), 0);
  EXPECT_TRUE(posted("INFO: Caching disabled because Image(144+144,144+144) out of page(0..287,0..400)"));
  EXPECT_EQ(Imagecache_State().count, 0);
  // The right edge is 144 + 144 = 288, and a bound equal to it is enough.
  Image_Cache_Valid_Rect[2] = 288;
  ASSERT_EQ(run(figure(fig)), 0);
  EXPECT_EQ(Imagecache_State().count, 1);
}

TEST_F(Figures, NestedFiguresAreNeitherLookedUpNorEntered) {
  std::string outer = make_file("outer.eps"), inner = make_file("inner.eps");
  // The outer figure covers about pixels 14 to 389, inside the valid rectangle, so only the
  // nesting can keep the inner one out of the index.
  ASSERT_EQ(run("100 -100 2700 -100 2700 -2700 100 -2700 (o) (" + outer + ") { " + figure(inner) +
                " } .exec2cache"),
            0);
  EXPECT_EQ(Imagecache_State().count, 1);
  EXPECT_EQ(runs(), 1);
  // The switch must be on again afterwards, or later figures would no longer be cached.
  EXPECT_EQ(Use_Image_Cache, 1);
}

TEST_F(Figures, AFailingFigureIsNotCached) {
  std::string fig = make_file("fails.eps");
  // The division by zero stops the procedure midway; an entry made now would restore an unfinished
  // figure on later pages.
  int code = run("1000 -1000 2000 -1000 2000 -2000 1000 -2000 (k) (" + fig +
                 ") { 1 0 div } .exec2cache");
  EXPECT_NE(code, 0);
  EXPECT_EQ(Imagecache_State().count, 0);
  EXPECT_EQ(Use_Image_Cache, 1);
}

TEST_F(Figures, WithoutTheSwitchFiguresRunPlainly) {
  std::string fig = make_file("plain.eps");
  Use_Image_Cache = 0;
  ASSERT_EQ(run(figure(fig)), 0);
  ASSERT_EQ(run(figure(fig)), 0);
  EXPECT_EQ(runs(), 2);
  EXPECT_FALSE(posted("CACHE:"));
}

// Corners that are not finite or beyond the integer range never reach the
// conversion: the figure is drawn and not cached.
TEST_F(Figures, CornersThatMakeNoIntegersAreDrawnNotCached) {
  ASSERT_EQ(run("{ /n n 1 add def }"), 0);
  // The procedure is taken off the stack so that PS_exec2cache can be called directly, with
  // corners such as NaN that PostScript text cannot spell.
  PSOBJ_Struct proc = PS_VStack[--PS_VSP];
  std::string fig = make_file("odd.eps");
  const float big = 1e30f;
  // Each row has one bad value in a different place. The last is finite, but -3e9 lies below the
  // smallest 32-bit integer, -2147483648.
  float cases[][8] = {{NAN, 0, 10, 0, 10, -10, 0, -10},
                      {0, 0, INFINITY, 0, 10, -10, 0, -10},
                      {0, 0, 10, 0, 10, -big, 0, -10},
                      {0, 0, 10, 0, 10, -10, -3e9f, -10}};
  for (auto &c : cases) EXPECT_EQ(PS_exec2cache(fig.c_str(), "k", c, proc, nullptr), 0);
  EXPECT_EQ(runs(), 4);
  EXPECT_EQ(Imagecache_State().count, 0);
}

TEST_F(Figures, NamesTooLongForAnEntryAreDrawnNotCached) {
  // Here the key text is over the limit, while the file name stays short.
  std::string key(40000, 'k');
  std::string fig = make_file("long.eps");
  ASSERT_EQ(run("1000 -1000 2000 -1000 2000 -2000 1000 -2000 (" + key + ") (" + fig +
                ") { /n n 1 add def } .exec2cache"),
            0);
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(Imagecache_State().count, 0);
}

// Drivers without cache slots never check: the WXGC driver and the writer.
TEST_F(Figures, ADriverWithoutCacheSlotsAlwaysDraws) {
  std::string fig = make_file("slots.eps");
  PSDriver_Struct *screen = GC.driver;
  // A copy with one slot removed still paints through the others, so the missing GetCacheImage is
  // the only difference.
  PSDriver_Struct bare = *screen;
  bare.GetCacheImage = nullptr;
  GC.driver = &bare;
  ASSERT_EQ(run(figure(fig)), 0);
  ASSERT_EQ(run(figure(fig)), 0);
  // The real driver goes back before bare, a local, ceases to exist and before TearDown ends the
  // page.
  GC.driver = screen;
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(Imagecache_State().count, 0);
}

}  // namespace
