// PostScript pages drawn by the screen driver through the graphics test
// host, compared with Ghostscript's drawing of the same pages within the
// tolerances of page_compare.h.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>

#include "draw.h"
#include "gstate.h"
#include "page_compare.h"
#include "psdriver.h"
#include "quartz.h"
#include "run_command.h"
#include "screen_page.h"

namespace {

using namespace pagecmp;

class PageDrawing : public testing::TestWithParam<const char *> {};

TEST_P(PageDrawing, MatchesGhostscript) {
  if (run_command("gs --version").status != 0) GTEST_SKIP() << "Ghostscript is not installed";
  if (strcmp(GetParam(), "text") == 0 && !type1_font_beside())
    GTEST_SKIP() << "cmr10.pfb (texlive) or t1ascii (t1utils) is missing";
  if (strcmp(GetParam(), "truetype") == 0 && !type42_font_beside())
    GTEST_SKIP() << "ttftotype42 (lcdf-typetools) is missing";
  Picture ours, theirs;
  ASSERT_TRUE(draw(GetParam(), false, &ours, &theirs));
  EXPECT_EQ(ours.width, 800);
  long faults = edge_faults(ours, theirs);
  EXPECT_LE(faults, edge_tolerance(ours)) << GetParam() << ": pixels off by more than an edge";
  ASSERT_TRUE(draw(GetParam(), true, &ours, &theirs));
  EXPECT_LE(mean_difference(ours, theirs), 1.0) << GetParam() << " antialiased";
}

INSTANTIATE_TEST_SUITE_P(Pages, PageDrawing, testing::Values("paths", "clips", "strokes", "images", "text", "truetype", "patterns"));

// Glyphs drawn again from the screen driver's glyph cache come out as
// their outlines do: at other places within a pixel, sizes, turns and
// colours, after a restore gives a font's number to another font, and
// after the Encoding changes what a code draws.
TEST(GlyphCache, DrawsAsTheOutlines) {
  for (bool antialias : {false, true}) {
    Picture cached, outlines;
    const std::string aa = antialias ? "1" : "0", page = Pages + "glyphs.ps";
    for (auto run : {std::make_pair("", &cached), std::make_pair("-nocache", &outlines)}) {
      std::string ppm = std::string("glyphs") + run.first + aa + ".ppm";
      CommandResult r = run_command(std::string(GRAPH_HOST_PATH) + " -page 400 400 -aa " + aa +
                                    " " + run.first + " -ppm " + ppm + " " + shell_quote(page));
      ASSERT_EQ(r.status, 0) << r.out;
      ASSERT_TRUE(Picture_ReadPPM(ppm, run.second));
    }
    ASSERT_EQ(cached.rgb.size(), outlines.rgb.size());
    // An origin is placed to 1/8 of a pixel: coverage moves by about as much.
    long far = 0;
    for (size_t i = 0; i < cached.rgb.size(); i++) far += abs(cached.rgb[i] - outlines.rgb[i]) > 48;
    if (!antialias) EXPECT_LE(edge_faults(cached, outlines), 20);
    else EXPECT_LE(far, 20) << "antialiased: channels off by more than 48";
    EXPECT_LE(mean_difference(cached, outlines), 0.5) << "antialiasing " << aa;
  }
}

// Text of composite fonts with its own advances, as pdftops writes it
// (two-byte codes over Type 42 descendants, xyshow): the operator shows
// each character itself, and must draw what the start-up code's procedure
// (cshow, then show and a move a character) draws, to the pixel: through
// each mapping it takes, and where it hands the string back (a procedure
// font's descendant, an escape mapping, a list too short). Its glyphs from
// the cache come out as their outlines do.
TEST(CompositeText, XyshowDrawsAsTheProcedure) {
  const bool type42 = type42_font_beside();
  const std::string fonts = std::string(R"(
/Comp { 9 dict begin /FMapType exch def /FDepVector exch def /Encoding exch def
  /FontType 0 def /FontMatrix [1 0 0 1 0 0] def currentdict end definefont pop } def
/Box 9 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def
  /FontBBox [0 0 600 700] def /Encoding 256 array def 0 1 255 { Encoding exch /box put } for
  /BuildChar { pop pop 600 0 0 0 600 700 setcachedevice 50 0 moveto 500 0 rlineto 0 600 rlineto fill } def
  currentdict end definefont pop
)") + (type42 ? "(DejaVuSans.t42) run /Outline /DejaVuSans findfont def\n" : "/Outline /Helvetica findfont def\n") +
                            R"(
/C2 [0 1] [Outline /Times-Roman findfont 1.3 scalefont] 2 Comp
/C4 [0 1] [/Times-Roman findfont Outline] 4 Comp
/C5 [0 1 0 1] [Outline /Courier findfont] 5 Comp
/C3 [0 1] [Outline /Box findfont] 2 Comp
/E3 9 dict begin /FontType 0 def /FMapType 3 def /EscChar 255 def /Encoding [0 1] def
  /FDepVector [Outline /Times-Bold findfont] def /FontMatrix [1 0 0 1 0 0] def currentdict end definefont pop
)";
  const std::string text = R"(
/C2 findfont 14 scalefont setfont 20 370 moveto
(\000A\000V\001A\001W\000a\000y\001!) [9.3 0 8.7 0 10 0.5 12.25 0 7 0 7.1 -0.3 6 0] xyshow (\000X) show
0.7 0 0.1 setrgbcolor
/C2 findfont 23.3 scalefont setfont 20.37 330.4 moveto
(\000H\000e\000l\001l\000o\000) [13 0 11.5 0 6 0 6.1 0 12 0] xyshow (\000X) show
gsave 200 250 translate 17 rotate /C2 findfont 18 scalefont setfont 0 0 moveto
(\000T\001e\000x\001t) [11 0 9 0 9.5 0 7 0] xyshow (\000!) show grestore
0 setgray
/C4 findfont 16 scalefont setfont 20 290 moveto (Ab\301\302c\343) [10 0 9 0 11 0 10 0 8 0 9 0] xyshow (\000X) show
/C5 findfont 16 scalefont setfont 20 250 moveto (\000A\000\302\001B\001\343) [10 0 10 0 10 0 10 0] xyshow (\000X) show
/C3 findfont 16 scalefont setfont 20 210 moveto (\000A\001A\000B) [12 0 12 0 12 0] xyshow (\000X) show
/E3 findfont 16 scalefont setfont 20 170 moveto (Ab\377\001cd\377\000e) [10 0 9 0 11 0 10 0 8 0] xyshow (\000X) show
/C2 findfont 16 scalefont setfont 20 130 moveto { (\000A\000B\000C) [10 0 10 0] xyshow } stopped pop
20 90 moveto (\000A\000B\000C\000D) [10 0 10 0 10 0 10 0 10 0] xyshow (\000X) show
showpage
)";
  // The procedure of the start-up code, put in the operator's place.
  const std::string procedure =
      "/xyshow { exch 0 { pop pop currentpoint 3 -1 roll 1 string dup 0 4 -1 roll 255 and put show moveto "
      "2 copy 2 mul 2 getinterval aload pop rmoveto 1 add } 3 -1 roll cshow pop pop } bind def\n";
  for (bool antialias : {false, true}) {
    const std::string aa = antialias ? "1" : "0";
    Picture op, proc, nocache;
    struct Run {
      const char *name, *options;
      std::string body;
      Picture *picture;
    } runs[] = {{"xyshow-op", "", fonts + text, &op},
                {"xyshow-proc", "", fonts + procedure + text, &proc},
                {"xyshow-nocache", "-nocache", fonts + text, &nocache}};
    for (Run &r : runs) {
      const std::string ps = std::string(r.name) + aa + ".ps", ppm = std::string(r.name) + aa + ".ppm";
      FILE *f = fopen(ps.c_str(), "w");
      ASSERT_TRUE(f);
      fputs(r.body.c_str(), f);
      fclose(f);
      CommandResult c = run_command(std::string(GRAPH_HOST_PATH) + " -page 400 400 -aa " + aa + " " +
                                    r.options + " -ppm " + ppm + " " + ps);
      ASSERT_EQ(c.status, 0) << c.out;
      ASSERT_TRUE(Picture_ReadPPM(ppm, r.picture));
    }
    ASSERT_EQ(op.rgb.size(), proc.rgb.size());
    long ink = 0, differ = 0;
    for (size_t i = 0; i < op.rgb.size(); i++) {
      ink += op.rgb[i] < 128;
      differ += op.rgb[i] != proc.rgb[i];
    }
    EXPECT_GT(ink, 3000) << "the text is drawn";
    EXPECT_EQ(differ, 0) << "antialiasing " << aa << ": channels the operator and the procedure draw apart";
    if (!antialias) {
      EXPECT_LE(edge_faults(op, nocache), 20);
    }
    EXPECT_LE(mean_difference(op, nocache), 0.5) << "antialiasing " << aa << ": glyphs from the cache";
  }
}

// Shadings are approximated by many fills on our side and drawn smoothly
// by Ghostscript: the pictures agree on average, not pixel for pixel.
TEST(ShadingPage, MatchesGhostscript) {
  if (run_command("gs --version").status != 0) GTEST_SKIP() << "Ghostscript is not installed";
  Picture ours, theirs;
  ASSERT_TRUE(draw("shadings", true, &ours, &theirs));
  EXPECT_LE(mean_difference(ours, theirs), 1.0);
}

// --- Images and text through the slots, against the same PostScript ------
// The slots called directly, as the image and show operators call them,
// and Ghostscript drawing the PostScript that says the same.

QuartzFont_Struct SlotFont;
int slot_font(QuartzFont_Struct *f) {
  *f = SlotFont;
  return 1;
}

// A page of 200 x 200 points with its standard CTM.
ScreenPage *slot_page() {
  PS_PageWidth = PS_PageHeight = 200;
  memset(&GC, 0, sizeof GC);
  GC.ctm = {1000.0f / 72, 0, 0, 1000.0f / 72, 0, -200000.0f / 72};
  GC.miter_limit = 10;
  return ScreenPage_Begin(1, 0);
}

void draw_image(PSDriver_Struct *d, float tx, float ty, float sx, float sy, int w, int h, int bits,
                int components, const std::vector<uint8_t> &samples, const uint32_t *palette) {
  PS_Matrix saved = GC.ctm;
  PS_translate(&GC.ctm, tx, ty);
  PS_scale(&GC.ctm, sx, sy);
  TestImage s{};
  s.info.type = 1;
  s.info.width = w;
  s.info.height = h;
  s.info.bits = bits;
  s.info.components = components;
  s.info.matrix = {(float)w, 0, 0, (float)-h, 0, (float)h};
  Image_Dict_Struct *rec = reinterpret_cast<Image_Dict_Struct *>(&s);
  d->Image_Begin(rec, 0, nullptr, const_cast<uint32_t *>(palette));
  size_t row = components == 1 ? (size_t)(w * bits + 7) / 8 : (size_t)w * 3;
  for (int r = 0; r < h; r++)
    d->Image_Data(rec, const_cast<uint8_t *>(samples.data()) + r * row, (int)row);
  d->Image_End(rec, nullptr, components, nullptr, 0);
  GC.ctm = saved;
}

void show(PSDriver_Struct *d, const char *file, const uint16_t *map, float size, float x, float y,
          const char *text) {
  SlotFont = QuartzFont_Struct{2, file, (int32_t)strlen(file), "Slot", nullptr, nullptr, map};
  GC.font_matrix = {size / 1000, 0, 0, size / 1000, 0, 0};
  d->SelectFont();
  PS_transform(&GC.ctm, &x, &y);
  d->TextOut(x, y, text, (int)strlen(text), 0, 0);
}

bool gs_page(const std::string &ps, const std::string &name, Picture *out) {
  FILE *f = fopen((name + ".ps").c_str(), "w");
  fputs(ps.c_str(), f);
  fclose(f);
  CommandResult g = run_command(
      "gs -q -dNOPAUSE -dBATCH -dNOSAFER -sDEVICE=ppmraw -r144 -dDEVICEWIDTHPOINTS=200 "
      "-dDEVICEHEIGHTPOINTS=200 -dFIXEDMEDIA -dTextAlphaBits=1 -dGraphicsAlphaBits=1 "
      "-sOutputFile=" +
      name + "-gs.ppm " + name + ".ps");
  EXPECT_EQ(g.status, 0) << g.out;
  return Picture_ReadPPM(name + "-gs.ppm", out);
}

TEST(SlotDrawing, ImagesMatchGhostscript) {
  if (run_command("gs --version").status != 0) GTEST_SKIP() << "Ghostscript is not installed";
  // clang-format off
  std::vector<uint8_t> rgb = {255, 0, 0,   0, 255, 0,   0, 0, 255,   255, 255, 0,
                              0, 255, 255, 255, 0, 255, 128, 128, 128, 0, 0, 0,
                              255, 255, 255, 64, 0, 0,  0, 64, 0,    0, 0, 64};
  // clang-format on
  std::vector<uint8_t> bits = {0xA5, 0x3C};
  Picture theirs;
  std::string hex;
  char two[3];
  for (uint8_t b : rgb) snprintf(two, sizeof two, "%02x", b), hex += two;
  ASSERT_TRUE(gs_page("20 100 translate 160 90 scale 4 3 8 [4 0 0 -3 0 3]\n<" + hex +
                          ">\nfalse 3 colorimage initgraphics\n"
                          "30 20 translate 40 rotate 120 50 scale 8 2 1 [8 0 0 -2 0 2] <a53c> image\n"
                          "showpage\n",
                      "images", &theirs));
  QuartzHost_Struct host{};
  host.DescribeImage = TestImage_Describe;
  Quartz_SetHost(&host);
  ScreenPage *page = slot_page();
  ASSERT_NE(page, nullptr);
  PSDriver_Struct *d = ScreenPage_Driver(page);
  draw_image(d, 20, 100, 160, 90, 4, 3, 8, 3, rgb, nullptr);
  uint32_t gray[256] = {0x000000, 0xFFFFFF};
  PS_translate(&GC.ctm, 30, 20);
  PS_rotate(&GC.ctm, 40);
  draw_image(d, 0, 0, 120, 50, 8, 2, 1, 1, bits, gray);
  Picture ours = ScreenPage_EndPicture(page);
  Quartz_SetHost(nullptr);
  ASSERT_EQ(ours.width, theirs.width);
  EXPECT_LE(edge_faults(ours, theirs), (long)ours.rgb.size() / 3 / 2000);
}

TEST(SlotDrawing, Type1AndTrueTypeTextMatchGhostscript) {
  if (run_command("gs --version").status != 0) GTEST_SKIP() << "Ghostscript is not installed";
  if (run_command("ttftotype42 --version").status != 0) GTEST_SKIP() << "lcdf-typetools is not installed";
  const char *dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const char *nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";
  ASSERT_EQ(run_command(std::string("ttftotype42 ") + dejavu + " DejaVuSans.t42").status, 0);
  Picture theirs;
  ASSERT_TRUE(gs_page("(DejaVuSans.t42) run\n"
                      "/DejaVuSans findfont 24 scalefont setfont 10 150 moveto (AVAWAY Hello) show\n"
                      "/NimbusRoman-Regular findfont 20 scalefont setfont\n"
                      "10 100 moveto (Typeset text, 123) show\n"
                      "gsave 10 40 translate 15 rotate 0 0 moveto (Turned) show grestore\n"
                      "showpage\n",
                      "text", &theirs));
  // The glyphs of the codes, through each font's Unicode map.
  uint16_t dejavu_map[256], nimbus_map[256];
  DrawFont *a = Draw_LoadFont(dejavu), *b = Draw_LoadFont(nimbus);
  ASSERT_TRUE(a && b);
  for (int c = 0; c < 256; c++) {
    dejavu_map[c] = (uint16_t)Draw_MacRomanGlyph(a, (uint8_t)c);
    nimbus_map[c] = (uint16_t)Draw_MacRomanGlyph(b, (uint8_t)c);
  }
  Draw_FreeFont(a);
  Draw_FreeFont(b);
  QuartzHost_Struct host{};
  host.CurrentFont = slot_font;
  Quartz_SetHost(&host);
  ScreenPage *page = slot_page();
  ASSERT_NE(page, nullptr);
  PSDriver_Struct *d = ScreenPage_Driver(page);
  show(d, dejavu, dejavu_map, 24, 10, 150, "AVAWAY Hello");
  show(d, nimbus, nimbus_map, 20, 10, 100, "Typeset text, 123");
  PS_translate(&GC.ctm, 10, 40);
  PS_rotate(&GC.ctm, 15);
  show(d, nimbus, nimbus_map, 20, 0, 0, "Turned");
  Picture ours = ScreenPage_EndPicture(page);
  Quartz_SetHost(nullptr);
  ASSERT_EQ(ours.width, theirs.width);
  EXPECT_LE(edge_faults(ours, theirs), (long)ours.rgb.size() / 3 / 2000);
}

}  // namespace
