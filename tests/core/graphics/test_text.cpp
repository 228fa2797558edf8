// Font records and text showing: makefontID's records and widths, setfont's
// refusals, glyph mappings, fonts the driver draws, composite decoding,
// procedure fonts and the DVI runs with their stop points.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "font.h"
#include "graph_env.h"
#include "page_seams.h"
#include "run_command.h"
#include "scanner.h"

namespace {

using genv::Graphics;
using genv::log;
using genv::numbers;
using genv::posted;
using genv::printed;

// A procedure font of boxes: A 600, B 700, space 250, a 400, b 450, every
// other glyph 500 units wide.
const char kBoxes[] =
    "/T3 9 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def "
    "/FontBBox [0 0 1000 1000] def /Encoding 256 array def "
    "0 1 255 { Encoding exch /.notdef put } for "
    "Encoding 65 /A put Encoding 66 /B put Encoding 32 /space put "
    "Encoding 97 /a put Encoding 98 /b put "
    "/W 8 dict def W begin /A 600 def /B 700 def /space 250 def /a 400 def /b 450 def end "
    "/BuildGlyph { exch begin dup W exch known { W exch get } { pop 500 } ifelse "
    "dup 0 setcharwidth 0 0 moveto dup 0 rlineto 0 700 rlineto neg 0 rlineto closepath fill end } bind def "
    "/BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } bind def "
    "currentdict end definefont pop ";

// Dictionary brackets, which the start-up code leaves out, and p, which
// prints one object a line.
const char kDicts[] =
    "userdict /p { dup type /stringtype ne { 128 string cvs } if print (\\n) print } bind put "
    "userdict (<<) cvn /mark load put "
    "userdict (>>) cvn { counttomark 2 idiv dup dict begin { def } repeat pop currentdict end } put ";

// Every program runs with the brackets and p defined.
int run(const std::string &text) { return genv::run(kDicts + text); }

// A font the driver draws from its file, with widths from Metrics.
std::string driver_font(const std::string &metrics) {
  return "/Serif 10 dict begin /FontType 42 def /FontName /Serif def "
         "/FontMatrix [0.001 0 0 0.001 0 0] def "
         "/FontInfo 2 dict dup begin /TTFFile (serif.ttf) def /FontMatrix [0.001 0 0 0.001 0 0] def end def "
         "/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for "
         "Encoding 72 /H put Encoding 105 /i put "
         "/Metrics 3 dict dup begin " +
         metrics + " end def "
                   "currentdict end definefont pop /Serif findfont 12 scalefont setfont ";
}

FontID_Struct *record_on_top() { return PS_VSP ? PS_FontRecord(PS_VStack[PS_VSP - 1]) : nullptr; }

TEST_F(Graphics, MakefontIDChecksAndBuildsRecords) {
  // clang-format off
  struct Case {
    const char *program;
    int error;
  } cases[] = {
      {"4 1 dict makefontID", rangecheck},
      {"-1 1 dict makefontID", rangecheck},
      {"1 dict makefontID", stackunderflow},
      {"(x) 1 dict makefontID", typecheck},
      {"1 1 dict makefontID", invalidfont},  // no CharStrings
      {"3 1 dict makefontID", invalidfont},  // no BuildChar
      {"0 << /FMapType 10 /Encoding [] /FDepVector [] >> makefontID", invalidfont},
      {"mark 1.5 (F) 2 1 dict makefontID", typecheck},
      {"1 (F) 2 1 dict makefontID", stackunderflow},  // no mark
  };
  // clang-format on
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string("clear { ") + c.program +
                  " } stopped pop $error /errorname get 20 string cvs print"),
              0);
    EXPECT_EQ(printed(), PS_Name(c.error)) << c.program;
  }
  ASSERT_EQ(run("clear mark 12 700 (Serif) 2 1 dict makefontID"), 0);
  FontID_Struct *f = record_on_top();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(PS_VSP, 1);  // the mark went too
  const int32_t want[8] = {700, 12, 0, 1, 0, 49, 0, 0};
  for (int i = 0; i < 8; i++) EXPECT_EQ(f->u.params[i], want[i]) << i;
  EXPECT_STREQ(f->face_name, "Serif");
  EXPECT_FLOAT_EQ(f->units, 0.001f);
  EXPECT_TRUE(posted("WARNING: Can't resolve Units (assume=0.001) of font Unknown"));
  ASSERT_EQ(run("clear"), 0);
}

TEST_F(Graphics, WidthsComeFromMetricsThroughTheEncoding) {
  // Code 65 is /A (500 units); /B's width does not fit 32 bits and is
  // clamped; the Encoding holds 67 elements, so codes above are .notdef.
  ASSERT_EQ(run("clear 1 << /CharStrings 1 dict /Encoding 67 array dup 65 /A put dup 66 /B put dup 0 /C put "
                "/Metrics << /A 500 /B 1e12 /C (x) >> /PaintType 2 /StrokeWidth 20 >> makefontID"),
            0);
  FontID_Struct *f = record_on_top();
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->widths, nullptr);
  EXPECT_EQ(f->kind, FONT_OUTLINE);
  EXPECT_EQ(f->widths[65], 32768);
  EXPECT_EQ(f->widths[66], INT32_MAX);
  EXPECT_EQ(f->widths[0], 0);
  EXPECT_EQ(f->widths[200], 0);
  EXPECT_FLOAT_EQ(f->stroke_width, 20);
  EXPECT_TRUE(posted("WARNING: Can't resolve Units (assume=0.001) of font type 1"));
  EXPECT_TRUE(posted("Invalid metrics type for glyph: C"));
  ASSERT_EQ(run("clear"), 0);
}

TEST_F(Graphics, SetfontRefusesBrokenFontsAndKeepsThePrevious) {
  ASSERT_EQ(run(std::string(kBoxes) + "/T3 findfont setfont"), 0);
  PS_Dict_Struct *before = GC.font_dict;
  // clang-format off
  struct Case {
    const char *font, *message;
  } cases[] = {
      {"<< /FID 1 >>", "setfont error No font Matrix"},
      {"<< /FontMatrix 5 >>", "setfont error Invalid FontMatrix"},
      {"<< /FontMatrix [1 0 0 1 0 0] >>", "setfont error No FID object"},
      {"<< /FontMatrix [1 0 0 1 0 0] /FID 7 >>", "setfont error Wrong Type of FID object"},
  };
  // clang-format on
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string("{ ") + c.font + " setfont } stopped $error /errorname get"), 0);
    EXPECT_TRUE(posted(c.message)) << c.font;
    EXPECT_EQ(PS_VStack[PS_VSP - 1].value.i, invalidfont);
    EXPECT_EQ(GC.font_dict, before);
    ASSERT_EQ(run("clear"), 0);
  }
  ASSERT_EQ(run("{ 5 setfont } stopped"), 0);
  ASSERT_EQ(run("$error /errorname get 20 string cvs print clear"), 0);
  EXPECT_EQ(printed(), "typecheck");
}

TEST_F(Graphics, GlyphMappings) {
  ASSERT_EQ(run(std::string(kBoxes) + "/T3 findfont /FID get dup getfontmapping type 20 string cvs print"), 0);
  EXPECT_EQ(printed(), "nulltype");
  // clang-format off
  struct Case {
    const char *mapping, *result;
  } cases[] = {
      {"100 string", "rangecheck"},
      {"256 string dup 65 66 put", "stringtype 66"},
      {"512 string dup 131 7 put", "unicodestringtype 1792"},
  };
  // clang-format on
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string("dup { ") + c.mapping +
                  " setfontmapping } stopped { pop pop $error /errorname get 20 string cvs print } "
                  "{ dup getfontmapping dup type 20 string cvs print ( ) print 65 get 20 string cvs print } ifelse"),
              0);
    EXPECT_EQ(printed(), c.result) << c.mapping;
  }
  ASSERT_EQ(run("clear"), 0);
}

TEST_F(Graphics, DriverFontsGoToTheDriverAsRuns) {
  ASSERT_EQ(run(driver_font("/H 722 def /i 278 def") + "72 700 moveto (HiH) show (i) show"), 0);
  std::string l = log();
  EXPECT_EQ(l.find("SelectFont"), l.rfind("SelectFont"));  // selected once
  EXPECT_NE(l.find("TextOut 1000 -1277.78 (HiH) 20.66 0"), std::string::npos) << l;
  EXPECT_NE(l.find("(i) 3.34 0"), std::string::npos) << l;
  EXPECT_EQ(GC.font_id->kind, FONT_DRIVER);
  EXPECT_EQ(GC.font_id->font_file.length, 9);
}

TEST_F(Graphics, DriverFontWithZeroWidthsMovesBy500) {
  ASSERT_EQ(run(driver_font("/H 0 def") + "0 0 moveto (HH) show currentpoint pop 100 mul round cvi p"), 0);
  EXPECT_TRUE(posted("WARNING: Zero Character widthes in width vector of: Serif"));
  EXPECT_TRUE(posted("WARNING: Strange: width=0, xx = 0.012"));
  EXPECT_EQ(printed(), "600");  // 500 x the matrix's a (0.012)
}

TEST_F(Graphics, DriverFontWidthsAddUpIn64Bits) {
  // Two widths of 2^31 - 1 wrap a 32-bit sum to a negative advance.
  ASSERT_EQ(run(driver_font("/H 1e9 def") + "(HH) stringwidth pop 0 gt p"), 0);
  EXPECT_EQ(printed(), "true");
}

TEST_F(Graphics, ShowCutsAt256Characters) {
  ASSERT_EQ(run(std::string(kBoxes) + "/T3 findfont 10 scalefont setfont "
                                      "300 string dup 0 1 299 { 65 put dup } for pop stringwidth pop round cvi p"),
            0);
  EXPECT_EQ(printed(), "1536");
}

TEST_F(Graphics, EmptyClipDrawsNothingButAdvances) {
  ASSERT_EQ(run(std::string(kBoxes) + "/T3 findfont 10 scalefont setfont newpath 5 5 moveto 5 5 lineto clip "
                                      "newpath 10 10 moveto"),
            0);
  Recorder_Clear();
  ASSERT_EQ(run("(AB) show currentpoint pop round cvi p"), 0);
  EXPECT_EQ(std::string(log()).find("Fill"), std::string::npos);
  EXPECT_EQ(printed(), "23");
}

TEST_F(Graphics, GlyphshowOfAnUnmappedName) {
  ASSERT_EQ(run(std::string(kBoxes) + "/T3 findfont 10 scalefont setfont 0 0 moveto /Q glyphshow "
                                      "currentpoint pop round cvi p"),
            0);
  EXPECT_TRUE(posted("INFO-glyphshow: required glyph isn't mapped in encoding."));
  EXPECT_EQ(printed(), "5");  // BuildGlyph got /Q itself
}

// Composite fonts over the box font at 10 and at 20 points.
std::string composite(const std::string &keys) {
  return std::string(kBoxes) +
         "/C 9 dict begin /FontType 0 def /FontMatrix [1 0 0 1 0 0] def /Encoding [0 1] def "
         "/FDepVector [ /T3 findfont dup 2 scalefont ] def " +
         keys + " currentdict end definefont 10 scalefont setfont ";
}

TEST_F(Graphics, CompositeStringsDecodeByFMapType) {
  // The widths in tenths of a point, as Ghostscript measures those it knows.
  // clang-format off
  struct Case {
    const char *keys, *text;
    int tenths;
  } cases[] = {
      {"/FMapType 2 def", "(\\000A\\001A)", 180},
      {"/FMapType 2 def", "(\\000A\\001)", 60},  // a last odd byte ends the string
      {"/FMapType 3 def /EscChar 255 def", "(A\\377\\001A)", 180},
      {"/FMapType 3 def /EscChar 255 def", "(A\\377\\001A\\377)", 180},  // ends after the A
      {"/FMapType 4 def", "(A\\301)", 180},
      {"/FMapType 5 def", "(\\000A\\000\\301)", 180},
      {"/FMapType 6 def /SubsVector <018000> def", "(\\000A\\200A)", 180},
      {"/FMapType 6 def /SubsVector <048000000000> def", "(\\000\\000\\000\\000A)", 0},  // w 5
      {"/FMapType 7 def /EscChar 255 def /Encoding 257 array dup 0 0 put dup 1 1 put dup 256 1 put def",
       "(A\\377\\377\\000A)", 180},
      {"/FMapType 8 def /ShiftIn 15 def /ShiftOut 14 def", "(\\016a\\017b)", 125},
      {"/FMapType 9 def", "(\\000A\\001B)", 130},
      {"/FMapType 3 def", "(AB)", 0},  // no EscChar
  };
  // clang-format on
  for (const Case &c : cases) {
    ASSERT_EQ(run(composite(c.keys) + c.text + " stringwidth pop 10 mul round cvi p"), 0) << c.keys;
    EXPECT_EQ(printed(), std::to_string(c.tenths)) << c.keys << " " << c.text;
  }
  EXPECT_TRUE(posted("ERROR: Wrong or missed composite font key: EscChar"));
}

TEST_F(Graphics, CompositeFontsHoldingThemselvesEnd) {
  ASSERT_EQ(run(std::string(kBoxes) +
                "/C 9 dict begin /FontType 0 def /FontMatrix [1 0 0 1 0 0] def /Encoding [0 1] def "
                "/FMapType 4 def /FDepVector [ currentdict /T3 findfont ] def currentdict end "
                "dup dup /FDepVector get 0 3 -1 roll put /C exch definefont 10 scalefont setfont "
                "0 0 moveto (\\001A\\301) show (\\001A) stringwidth pop round cvi p"),
            0);
  EXPECT_EQ(printed(), "0");
}

TEST_F(Graphics, SetcharwidthEndsTheMeasurement) {
  ASSERT_EQ(run(std::string(kBoxes) +
                "/T3 findfont dup length dict copy dup /BuildGlyph undef dup /FID undef "
                "dup /BuildChar { pop pop 300 0 setcharwidth (drawn) p } put /T4 exch definefont "
                "10 scalefont setfont 1 2 moveto gsave (AA) stringwidth grestore pop round cvi p "
                "count p currentpoint pop round cvi p"),
            0);
  EXPECT_EQ(printed(), "6\n0\n1");
  ASSERT_EQ(run("0 0 moveto (A) show"), 0);
  EXPECT_EQ(printed(), "drawn");
}

TEST_F(Graphics, GlyphProceduresLeavingStatesSavedAreUndone) {
  ASSERT_EQ(run(std::string(kBoxes) +
                "/T3 findfont dup length dict copy dup /BuildGlyph undef dup /FID undef "
                "dup /BuildChar { pop pop 500 0 setcharwidth gsave gsave 9 setlinewidth } put "
                "/T6 exch definefont 10 scalefont setfont"),
            0);
  int32_t depth = PS_GSP;
  ASSERT_EQ(run("0 0 moveto (AB) show currentpoint pop round cvi p currentlinewidth p"), 0);
  EXPECT_EQ(printed(), "10\n1");
  EXPECT_EQ(PS_GSP, depth);
}

TEST_F(Graphics, GlyphProcedureErrorsReachStopped) {
  ASSERT_EQ(run(std::string(kBoxes) +
                "/T3 findfont dup length dict copy dup /BuildGlyph undef dup /FID undef "
                "dup /BuildChar { pop pop 1 0 div } put /T5 exch definefont 10 scalefont setfont "
                "0 0 moveto { (AB) show } stopped p $error /errorname get p"),
            0);
  EXPECT_EQ(printed(), "true\nundefinedresult");
}

TEST_F(Graphics, CurrentfontOfAnApplicationFont) {
  ASSERT_EQ(run(std::string(kBoxes) + "/T3 findfont /FID get [0.02 0 0 0.02 0 0] .app.setfont"), 0);
  EXPECT_EQ(GC.font_dict, nullptr);
  ASSERT_EQ(run("currentfont dup /FontType get p /FontMatrix get 0 get 1000 mul round cvi p"), 0);
  EXPECT_EQ(printed(), "3\n20");
  ASSERT_EQ(run("0 0 moveto (A) show currentpoint pop round cvi p"), 0);
  EXPECT_EQ(printed(), "12");
}

TEST_F(Graphics, AppSetfontWhileCollectingAProcedure) {
  ASSERT_EQ(run(std::string(kBoxes) + "/T3 findfont /FID get"), 0);
  FontID_Struct *f = PS_FontRecord(PS_VStack[PS_VSP - 1]);
  ASSERT_NE(f, nullptr);
  PS_Matrix m = {2, 0, 0, 2, 0, 0};
  PS_xlevel = 1;
  PS_APPsetfont(f, &m);
  PS_xlevel = 0;
  ASSERT_GE(PS_VSP, 4);
  EXPECT_EQ(PS_FontRecord(PS_VStack[PS_VSP - 3]), f);
  EXPECT_EQ(PS_VStack[PS_VSP - 2].length, 6);
  EXPECT_STREQ(PS_Name(PS_VStack[PS_VSP - 1].value.i), ".app.setfont");
  ASSERT_EQ(run("clear"), 0);
}

// The DVI run: stop points get the pixel positions and heights 10.
TEST_F(Graphics, AppShowFillsStopPoints) {
  ASSERT_EQ(run(std::string(kBoxes) + "/T3 findfont 10 scalefont setfont"), 0);
  static StopPoint_Struct sp[STOP_POINTS_MAX];
  memset(sp, 0, sizeof sp);
  sp[3].code = STOP_END;
  int32_t index[3] = {1, -1, 2};
  Recorder_Clear();
  ASSERT_EQ(PS_AppShow(72, 700, (const uint8_t *)"ABA", 3, 0, sp, index), 1);
  EXPECT_EQ(sp[1].height, 10);
  EXPECT_EQ(sp[2].height, 10);
  EXPECT_EQ(sp[3].height, 10);  // the end of the run after the last
  EXPECT_EQ(sp[1].pos.x, 1000);
  EXPECT_EQ(sp[2].pos.x, 1000 + (int32_t)(13 * 1000 / 72.0));
  EXPECT_EQ(sp[3].pos.x, 1000 + (int32_t)(19 * 1000 / 72.0));
  EXPECT_EQ(sp[0].height, 0);
  EXPECT_EQ(SP_List, nullptr);
  // An index at the end of the list is not written, nor the entry after it.
  int32_t far[1] = {STOP_POINTS_MAX - 1};
  sp[STOP_POINTS_MAX - 1].height = 0;
  ASSERT_EQ(PS_AppShow(72, 700, (const uint8_t *)"A", 1, 0, sp, far), 1);
  EXPECT_EQ(sp[STOP_POINTS_MAX - 1].height, 0);
  EXPECT_NE(std::string(log()).find("LPtoDP 1"), std::string::npos);
}

TEST_F(Graphics, AppShowGivesARedefinedShowACopy) {
  ASSERT_EQ(run(std::string(kBoxes) + "/T3 findfont 10 scalefont setfont "
                                      "userdict /show { userdict /seen 3 -1 roll put } put"),
            0);
  ASSERT_NE(Defined_Show, 0);
  uint8_t text[] = "Hello";
  ASSERT_EQ(PS_AppShow(0, 0, text, 5, 0, nullptr, nullptr), 1);
  text[0] = 'J';
  ASSERT_EQ(run("userdict /seen get print userdict /show undef"), 0);
  EXPECT_EQ(printed(), "Hello");
}

TEST_F(Graphics, KshowAndCshowSignalWithoutAFont) {
  ASSERT_EQ(run("{ { } (ab) kshow } stopped p $error /errorname get p { { } () cshow } stopped p"), 0);
  EXPECT_EQ(printed(), "true\ninvalidfont\nfalse");
}

// Type 1 fonts from Debian's PFB files, made PFA text by t1ascii so that
// both interpreters run them: outlines from the charpath service, widths
// against Ghostscript's to 0.001 of the size. Ghostscript keeps advances in
// 1/256 of a device pixel, cut off: at its 72 dpi default CMR10's sample
// text at 12 points comes out 0.064 points short, so it measures at our
// page's resolution of 1000 dpi.
std::string gs_output(const std::string &program) {
  std::string file = "type1-widths.ps";
  FILE *f = fopen(file.c_str(), "w");
  if (!f) return "";
  fputs(program.c_str(), f);
  fclose(f);
  std::string out = run_command("gs -q -dNODISPLAY -r1000 -dBATCH -dNOPAUSE -dNOSAFER " + file).out;
  unlink(file.c_str());
  return out;
}

// Also the binary .t1 form with its flex preamble, and a Type 42 font made
// by ttftotype42. CMMI10 after CMR10 runs the flex preamble's save and
// restore (the flex procedure is known by then).
TEST_F(Graphics, OutlineTextAgreesWithGhostscript) {
  // clang-format off
  struct Font {
    const char *path, *name, *tool, *made;
  } fonts[] = {
      {"/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmr10.pfb", "CMR10", "t1ascii", "pfa"},
      {"/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm/cmmi10.pfb", "CMMI10", "t1ascii", "pfa"},
      {"/usr/share/fonts/type1/texlive-fonts-recommended/bchr8a.pfb", "CharterBT-Roman", "t1ascii", "pfa"},
      {"/usr/share/fonts/type1/urw-base35/NimbusSans-Bold.t1", "NimbusSans-Bold", "cp", "t1"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVuSans", "ttftotype42", "t42"},
  };
  // clang-format on
  const char kText[] = "(Hello, World! fi ffl 0123) ";
  for (const Font &font : fonts) {
    if (access(font.path, R_OK) != 0) continue;  // texlive-fonts-recommended is optional
    if (access("/usr/bin/gs", X_OK) != 0) GTEST_SKIP() << "Ghostscript is not installed";
    std::string tool = std::string("/usr/bin/") + font.tool;
    if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << font.tool << " is not installed";
    std::string pfa = std::string(font.name) + "." + font.made;
    ASSERT_EQ(system((tool + " " + font.path + " " + pfa).c_str()), 0);
    std::string select = "(" + pfa + ") run /" + font.name + " findfont 12 scalefont setfont ";
    ASSERT_EQ(run(select + "newpath 0 0 moveto { (a) false charpath false } stopped "
                           "{ $error /errorname get } if p"),
              0);
    EXPECT_EQ(printed(), "false") << font.name;
    std::string measure = kText + std::string("stringwidth exch 1000 mul round cvi p 1000 mul round cvi p");
    // The font is loaded now: later runs only select it.
    std::string loaded = std::string("/") + font.name + " findfont 12 scalefont setfont ";
    ASSERT_EQ(run(loaded + measure), 0);
    std::string ours = printed();
    std::string theirs = gs_output("/p { 128 string cvs print (\\n) print } def " + select + measure + "\n");
    int ox = 0, oy = 0, gx = 0, gy = 0;
    ASSERT_EQ(sscanf(ours.c_str(), "%d\n%d", &ox, &oy), 2) << ours;
    ASSERT_EQ(sscanf(theirs.c_str(), "%d\n%d", &gx, &gy), 2) << theirs;
    EXPECT_LE(abs(ox - gx), 12) << font.name;  // 0.001 of the size, in thousandths
    EXPECT_EQ(oy, gy) << font.name;
    Recorder_Clear();
    ASSERT_EQ(run(loaded + "72 700 moveto " + kText + "show"), 0);
    EXPECT_NE(std::string(log()).find("Fill"), std::string::npos) << font.name;
    unlink(pfa.c_str());
  }
}
}  // namespace
