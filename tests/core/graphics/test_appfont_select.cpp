// Selecting a TeX font for drawing: APP_setfont hands the name to
// findDVIfont as a name object, and findDVIfont picks the Type 1 font the
// font maps name, else the one of the TeX font's own name; a font without
// a program draws nothing. Runs then advance by the TFM widths.
#include <unistd.h>

#include "appfont.h"
#include "findel_search.h"
#include "font.h"
#include "file_text.h"
#include "outline_env.h"
#include "run_command.h"

namespace {

using genv::Graphics;

// Whether the TeX tree holds the file, as kpsewhich finds it: where it does,
// our search library must find it too.
bool in_tex_tree(const std::string &name) { return !trimmed_output("kpsewhich " + name).empty(); }

TEST_F(Graphics, AppSetfontPassesTheNameAsAName) {
  static FontID_Struct record;  // what the test's setfont leaves
  // Stand-ins in systemdict, where APP_setfont looks the names up.
  ASSERT_EQ(genv::run("/runs 0 def /savedfind systemdict /findDVIfont get def "
                      "/savedset systemdict /setfont get def "
                      "systemdict /findDVIfont { userdict /seen 3 -1 roll put "
                      "userdict /runs 2 copy get 1 add put 0 } .forceput "
                      "systemdict /setfont { pop } .forceput"),
            0);
  AppFont_Struct *e = Get_AppFontEntry("evil) show (x");
  e->widths = Dummy_Width;
  GC.font_id = nullptr;
  APP_setfont(e, 10);  // no font record results: nothing selected
  EXPECT_EQ(GC.font_id, nullptr);
  ASSERT_EQ(genv::run("seen type /nametype eq seen (                ) cvs (evil\\) show \\(x) eq "
                      "runs"),
            0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{-12345, -12345, 1}));  // true true 1
  ASSERT_EQ(genv::run("clear"), 0);

  // The table keeps only fonts in global VM, as findDVIfont's are.
  record.header.flags |= PSA_GLOBAL;
  GC.font_id = &record;
  GC.font_matrix = {0.001f, 0, 0, 0.001f, 0, 0};
  APP_setfont(e, 10);
  APP_setfont(e, 20);  // the record is kept: findDVIfont runs once more in all
  EXPECT_EQ(e->font_record, &record);
  EXPECT_EQ(record.widths, Dummy_Width);
  EXPECT_EQ(GC.font_id, &record);
  EXPECT_EQ(GC.font_dict, nullptr);
  EXPECT_FLOAT_EQ(GC.font_matrix.a, 0.02f);
  EXPECT_FLOAT_EQ(GC.font_matrix.d, -0.02f);
  ASSERT_EQ(genv::run("runs"), 0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{2}));
  ASSERT_EQ(genv::run("clear systemdict /setfont /savedset load .forceput systemdict /findDVIfont "
                      "/savedfind load .forceput userdict /savedset undef userdict /savedfind undef"),
            0);
  GC.font_id = nullptr;
}

// A page's own findDVIfont in userdict never stands in for the start-up
// code's: the font is chosen with the permanent dictionaries only.
TEST_F(Graphics, AppSetfontIgnoresAPagesFindDVIfont) {
  ASSERT_EQ(genv::run("/findDVIfont { (taken) print } def /setfont { (taken) print pop } def"), 0);
  AppFont_Struct *e = Get_AppFontEntry("no-such-tex-font");
  e->widths = Dummy_Width;
  genv::messages().clear();
  APP_setfont(e, 10);
  ASSERT_EQ(genv::run("clear userdict /findDVIfont undef userdict /setfont undef"), 0);
  EXPECT_EQ(genv::count_posted("taken"), 0);
  ASSERT_NE(e->font_record, nullptr);
  EXPECT_EQ(e->font_record->kind, FONT_PROCEDURE);  // no program: drawn as nothing
}

// cmr10 drawn through findDVIfont: its Type 1 outlines fill on the driver
// and a run advances by the TFM widths (to 0.001 of the size: the font
// program's widths are rounded to 0.001 em).
TEST_F(Graphics, AppSetfontDrawsATeXFontAtItsMetricWidths) {
  if (!in_tex_tree("cmr10.tfm") || !in_tex_tree("cmr10.pfb")) GTEST_SKIP() << "cmr10 is not in the TeX tree";
  // This binary's own KRVSearch answers only the start-up code: the TFM
  // is loaded from where the library finds it.
  const char *found = KRVFind("<tfm>cmr10");
  std::string tfm = found && found[0] == '/' ? found : "";
  ASSERT_FALSE(tfm.empty()) << "the search library does not find cmr10.tfm";
  ASSERT_EQ(genv::run("(cmr10.pfb) (<type1>) .krvpath type /stringtype eq"), 0);
  ASSERT_EQ(PS_VStack[0].value.i, 1) << "the search library does not find cmr10.pfb";
  ASSERT_EQ(genv::run("clear"), 0);
  AppFont_Struct *e = Get_AppFontEntry("cmr10");
  ASSERT_TRUE(e->widths || Load_TFM(e, tfm.c_str()));
  APP_setfont(e, 10);
  ASSERT_NE(e->font_record, nullptr);
  EXPECT_EQ(GC.font_id, e->font_record);
  EXPECT_EQ(e->font_record->widths, e->widths);  // the font program has no Metrics
  Recorder_Clear();
  ASSERT_EQ(PS_AppShow(100, 200, (const uint8_t *)"Hax", 3, 0, nullptr, nullptr), 1);
  std::string log = genv::log();
  size_t fills = 0;
  for (size_t at = log.find("Fill"); at != std::string::npos; at = log.find("Fill", at + 1)) fills++;
  EXPECT_GE(fills, 3u) << log;
  ASSERT_EQ(genv::run("currentpoint"), 0);
  std::vector<double> at = genv::numbers();
  ASSERT_EQ(at.size(), 2u);
  double advance = 10 * (e->widths['H'] + e->widths['a'] + e->widths['x']) / 65536.0;
  EXPECT_NEAR(at[0], 100 + advance, 0.01);
  EXPECT_NEAR(at[1], 200, 0.001);
  ASSERT_EQ(genv::run("clear"), 0);
}

TEST_F(Graphics, FindDVIfontChoosesTheType1FontOfTheName) {
  if (!in_tex_tree("cmr10.pfb")) GTEST_SKIP() << "cmr10.pfb is not in the TeX tree";
  ASSERT_EQ(genv::run("(cmr10.pfb) (<type1>) .krvpath"), 0);
  ASSERT_EQ(PS_VSP, 1);
  ASSERT_EQ(PS_TYPE(PS_VStack[0]), PST_STRING) << "the search library does not find cmr10.pfb";
  std::string path((const char *)PS_VStack[0].value.s, PS_VStack[0].length);
  EXPECT_EQ(path.substr(path.size() - 10), "/cmr10.pfb");
  ASSERT_EQ(genv::run("clear (no-such-font.pfb) (<type1>) .krvpath null eq"), 0);
  EXPECT_EQ(PS_TYPE(PS_VStack[0]), PST_BOOLEAN);
  EXPECT_EQ(PS_VStack[0].value.i, 1);
  // A font without any program is said once, draws nothing and is never
  // another font.
  genv::messages().clear();
  int code = genv::run("clear /cmmi10 findDVIfont /FontName get /CMMI10 eq "
                       "/no-such-font findDVIfont dup /FontName get /no-such-font eq exch /FontType get 3 eq "
                       "/no-such-font findDVIfont /no-such-font findDVIfont eq");
  ASSERT_EQ(code, 0);
  ASSERT_EQ(PS_VSP, 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(PS_VStack[i].value.i, 1) << i;
  EXPECT_EQ(genv::count_posted("no font program for the TeX font, not drawn: /no-such-font"), 1);
  ASSERT_EQ(genv::run("clear"), 0);
}

// A font program that fails leaves no font, and the dictionary stack, the
// operand stack and the allocation mode as they were, whatever it left on
// them: marks too, as a Type 1 font's private part ends with one.
TEST_F(Graphics, AFontFileThatFailsLoadsNothing) {
  const char *kPrograms[] = {
      "5 dict begin /FontName /Bad def 1 2 no-such-operator",
      "5 dict begin mark 1 2 mark no-such-operator",
      "mark currentfile closefile:",
  };
  for (const char *program : kPrograms) {
    ASSERT_TRUE(write_file("bad.pfa", std::string("%!PS-AdobeFont-1.0: Bad\n") + program + "\n"));
    ASSERT_EQ(genv::run("countdictstack 7 (bad.pfa) .loadfontfile null eq exch 7 eq "
                        "3 -1 roll countdictstack eq currentglobal"),
              0)
        << program;
    ASSERT_EQ(PS_VSP, 4) << program;
    EXPECT_EQ(PS_VStack[0].value.i, 1) << program;  // null
    EXPECT_EQ(PS_VStack[1].value.i, 1) << program;  // the operand stack as it was
    EXPECT_EQ(PS_VStack[2].value.i, 1) << program;  // the dictionary stack as it was
    EXPECT_EQ(PS_VStack[3].value.i, 0) << program;  // local allocation again
    ASSERT_EQ(genv::run("clear"), 0);
  }
}

// URW's NimbusMonoPS-Italic.t1 ends its cipher with a zero byte, right
// before the trailer's zeros: the PFA copy the font tests and benchmark
// make must keep that byte and load as the .t1 itself does.
TEST_F(Graphics, ThePfaCopyOfAT1FontLoadsAsTheFont) {
  const char *t1 = "/usr/share/fonts/type1/urw-base35/NimbusMonoPS-Italic.t1";
  if (access(t1, R_OK) != 0) GTEST_SKIP() << t1 << " is not installed";
  if (run_command("/usr/bin/python3 -c 'import fontTools'").status != 0)
    GTEST_SKIP() << "fontTools is not installed";
  CommandResult pfa = run_command("/usr/bin/python3 " TILVEX_SOURCE_DIR
                                  "/tests/core/devices/writer/cffcheck.py pfa " +
                                  std::string(t1) + " mono.pfa");
  ASSERT_EQ(pfa.status, 0) << pfa.out;
  for (const char *path : {t1, "mono.pfa"}) {
    ASSERT_NE(oenv::load_font(path), nullptr) << path;
    ASSERT_EQ(genv::run("TestFont /CharStrings get length"), 0);
    EXPECT_EQ(genv::numbers(), std::vector<double>{855}) << path;
    ASSERT_EQ(genv::run("clear"), 0);
  }
  ASSERT_EQ(genv::run("userdict /definefont undef"), 0);
}

}  // namespace
