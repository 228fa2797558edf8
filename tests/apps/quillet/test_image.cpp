// The image composer against small picture files.
#include <wx/image.h>

#include "quillet_image.h"
#include "quillet_test.h"

namespace {

// The picture files are made once for the suite and shared by its tests, which only read them. A
// test finds them by the names registered in found_files, under a category and a slash, or by full
// path.
struct Pictures : ::testing::Test {
  static qtest::TempDir *dir;
  static void SetUpTestSuite() {
    // PNG and BMP files can be written only once their handlers are registered, so this comes
    // before the first save.
    wxInitAllImageHandlers();
    // The folder has to exist before save(), which builds its paths from it.
    dir = new qtest::TempDir;
    save("red.png", 4, 4, 200, 100, 40);
    save("wide.png", 8, 4, 10, 20, 30);
    save("big.png", 6, 6, 0, 0, 255);
    wxImage bmp(2, 1);
    bmp.SetRGB(0, 0, 192, 192, 192);
    bmp.SetRGB(1, 0, 10, 10, 10);
    bmp.SaveFile(*dir / "grey.BMP", wxBITMAP_TYPE_BMP);
    // A badge: a blue pixel at (0, 0), the rest transparent.
    wxImage badge(4, 4);
    // Without arguments this gives the image its alpha channel; setting a single pixel's alpha
    // needs one.
    badge.SetAlpha();
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) badge.SetAlpha(x, y, 0);
    badge.SetRGB(0, 0, 0, 0, 255);
    badge.SetAlpha(0, 0, 255);
    badge.SaveFile(*dir / "badge.png", wxBITMAP_TYPE_PNG);
    for (const char *name : {"red", "wide", "big", "badge"})
      qtest::found_files()[std::string("Icon/") + name] = *dir / (std::string(name) + ".png");
    // The same 8x4 file under a second category: the table expects 8x4 for Icon but 4x4 for
    // MenuIcon.
    qtest::found_files()["MenuIcon/wide"] = *dir / "wide.png";
  }
  static void TearDownTestSuite() { delete dir; }
  static void save(const char *name, int w, int h, int r, int g, int b) {
    wxImage im(w, h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) im.SetRGB(x, y, r, g, b);
    // A failed assertion leaves only save(), so the set-up carries on with the next picture.
    ASSERT_TRUE(im.SaveFile(*dir / name, wxBITMAP_TYPE_PNG));
  }
};
qtest::TempDir *Pictures::dir;

std::string rgb(const wxImage &im, int x, int y) {
  return std::to_string(im.GetRed(x, y)) + "," + std::to_string(im.GetGreen(x, y)) + "," +
         std::to_string(im.GetBlue(x, y));
}

TEST_F(Pictures, ListsComposeOnePicture) {
  // clang-format off
  struct Row {
    // In the colour rows a factor of 256 keeps a channel: #80 is 128, so 200,100,40 halves to
    // 100,50,20. With 512,256 the red 400 wraps to 144, green stays, and blue, given no factor,
    // becomes 17 as with a bare -C.
    const char *category, *list;
    int w, h;
    const char *pixel;  // at (0, 0), "" for an invalid picture
  } rows[] = {
      {"Icon", "", 0, 0, ""},
      {"Icon", ";red", 0, 0, ""},
      {"Icon", "red;;big", 4, 4, "200,100,40"},
      {"Icon", "-C;red", 4, 4, "200,100,40"},
      {"Icon", "red;-C", 4, 4, "67,36,17"},
      {"Icon", "red;-C256,256,256", 4, 4, "200,100,40"},
      {"Icon", "red;-c#808080", 4, 4, "100,50,20"},
      {"Icon", "red;-C512,256", 4, 4, "144,100,17"},
      {"Icon", "red;big", 4, 4, "0,0,255"},
      {"Icon", "red;badge", 4, 4, "0,0,255"},
      {"Icon", "wide", 8, 4, "10,20,30"},
      {"MenuIcon", "wide", 4, 4, "10,20,30"},
      {"Icon", "missing;S;red", 4, 4, "200,100,40"},
      {"Icon", "red;-x", 4, 4, "200,100,40"},
  };
  // clang-format on
  for (const Row &r : rows) {
    qtest::lines().clear();
    wxImage im = Create_Image(r.category, r.list);
    SCOPED_TRACE(r.list);
    EXPECT_EQ(im.IsOk(), r.pixel[0] != 0);
    // An invalid picture has no size or pixels to read.
    if (!im.IsOk()) continue;
    EXPECT_EQ(im.GetWidth(), r.w);
    EXPECT_EQ(im.GetHeight(), r.h);
    EXPECT_EQ(rgb(im, 0, 0), r.pixel);
  }
  qtest::lines().clear();
  wxImage im = Create_Image("Icon", "red;badge");
  EXPECT_EQ(rgb(im, 1, 1), "200,100,40") << "the badge's clear pixels leave the picture";
  EXPECT_TRUE(im.HasMask());
  Create_Image("Icon", "missing;S;s;red;-Q1");
  EXPECT_TRUE(qtest::posted("WARNING: Not found icon: ", "missing", 4));
  EXPECT_FALSE(qtest::posted("WARNING: Not found icon: ", "S"));
  EXPECT_TRUE(qtest::posted("WARNING: Unsupported image operation: ", "missing;S;s;red;-Q1", 4));
}

TEST_F(Pictures, PathsBmpMasksLongListsAndHugeBlurs) {
  // This file was never registered in found_files, so only its path can lead to it.
  wxImage grey = Create_Image("Icon", (*dir / "grey.BMP").c_str());
  ASSERT_TRUE(grey.IsOk());
  EXPECT_TRUE(grey.HasMask());
  EXPECT_TRUE(grey.IsTransparent(0, 0));
  EXPECT_FALSE(grey.IsTransparent(1, 0));

  std::string list;
  while (list.size() < 300) list += "missing;";
  // The loop stops at 38 times 8, or 304 characters, so the one name that exists starts past the
  // 255th.
  list += "red";
  wxImage late = Create_Image("Icon", list.c_str());
  ASSERT_TRUE(late.IsOk()) << "a list over 255 characters is read whole";
  EXPECT_EQ(rgb(late, 0, 0), "200,100,40");

  // A huge radius is taken as the cap, and ends at once.
  wxImage capped = Create_Image("Icon", "big;-B5");
  ASSERT_TRUE(capped.IsOk());
  // The first number is too big for 64 bits, the second is the largest 32-bit int; both must give
  // the same bytes as radius 5.
  for (const char *blur : {"big;-B99999999999999999999", "big;-b2147483647", "big;-B64"}) {
    wxImage b = Create_Image("Icon", blur);
    ASSERT_TRUE(b.IsOk()) << blur;
    EXPECT_EQ(b.GetWidth(), 6);
    EXPECT_EQ(memcmp(b.GetData(), capped.GetData(), 6 * 6 * 3), 0) << blur;
  }
  wxImage none = Create_Image("Icon", "big;-B-5");
  ASSERT_TRUE(none.IsOk());
  EXPECT_EQ(rgb(none, 2, 2), "0,0,255") << "a negative radius blurs nothing";
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
