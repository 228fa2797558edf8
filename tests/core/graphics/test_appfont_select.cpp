// Selecting a TeX font for drawing: APP_setfont hands the name to
// findDVIfont as a name object, and findDVIfont picks the Type 1 font of
// that name from the search path, else cmr10.
#include "appfont.h"
#include "file_text.h"
#include "outline_env.h"

namespace {

using genv::Graphics;

FontID_Struct *const kRecord = (FontID_Struct *)&Dummy_Width[7];  // any address
int32_t *given_widths;
PS_Matrix set_matrix;
int set_calls;

TEST_F(Graphics, AppSetfontPassesTheNameAsAName) {
  AppFontSeams_Struct seams = {[](FontID_Struct *, int32_t *w) { given_widths = w; },
                               [](FontID_Struct *f, const PS_Matrix *m) {
                                 EXPECT_EQ(f, kRecord);
                                 set_matrix = *m;
                                 set_calls++;
                               }};
  APP_SetSeams(&seams);
  ASSERT_EQ(genv::run("/runs 0 def /findDVIfont { /seen exch def /runs runs 1 add def 0 } def "
                      "/setfont { pop } def"),
            0);
  AppFont_Struct *e = Get_AppFontEntry("evil) show (x");
  e->widths = Dummy_Width;
  APP_setfont(e, 10);  // no font record results: nothing selected
  EXPECT_EQ(set_calls, 0);
  ASSERT_EQ(genv::run("seen type /nametype eq seen (                ) cvs (evil\\) show \\(x) eq "
                      "runs"),
            0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{-12345, -12345, 1}));  // true true 1
  ASSERT_EQ(genv::run("clear"), 0);

  GC.font_id = kRecord;  // what the test's setfont leaves
  GC.font_matrix = {0.001f, 0, 0, 0.001f, 0, 0};
  APP_setfont(e, 10);
  APP_setfont(e, 20);  // the record is kept: findDVIfont runs once more in all
  EXPECT_EQ(e->font_record, kRecord);
  EXPECT_EQ(given_widths, Dummy_Width);
  EXPECT_EQ(set_calls, 2);
  EXPECT_FLOAT_EQ(set_matrix.a, 0.02f);
  EXPECT_FLOAT_EQ(set_matrix.d, -0.02f);
  ASSERT_EQ(genv::run("runs"), 0);
  EXPECT_EQ(genv::numbers(), (std::vector<double>{2}));
  ASSERT_EQ(genv::run("clear userdict /findDVIfont undef userdict /setfont undef"), 0);
  APP_SetSeams(nullptr);
  GC.font_id = nullptr;
}

TEST_F(Graphics, FindDVIfontChoosesTheType1FontOfTheName) {
  ASSERT_EQ(genv::run("/cmr10 .dvifontfile"), 0);
  ASSERT_EQ(PS_VSP, 1);
  if (PS_TYPE(PS_VStack[0]) != PST_STRING) GTEST_SKIP() << "cmr10.pfb is not on the search path";
  std::string path((const char *)PS_VStack[0].value.s, PS_VStack[0].length);
  EXPECT_EQ(path.substr(path.size() - 10), "/cmr10.pfb");
  ASSERT_EQ(genv::run("clear /no-such-font .dvifontfile null eq"), 0);
  EXPECT_EQ(PS_TYPE(PS_VStack[0]), PST_BOOLEAN);
  EXPECT_EQ(PS_VStack[0].value.i, 1);
  ASSERT_EQ(genv::run("clear true setglobal /definefont { exch pop } def false setglobal "
                      "/cmmi10 findDVIfont /FontName get /CMMI10 eq "
                      "/no-such-font findDVIfont /FontName get /CMR10 eq "
                      "/no-such-font findDVIfont /no-such-font findDVIfont eq"),
            0);
  ASSERT_EQ(PS_VSP, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(PS_VStack[i].value.i, 1) << i;
  ASSERT_EQ(genv::run("clear userdict /definefont undef"), 0);
}

// A font program that fails leaves no font, and the dictionary stack, the
// operand stack and the allocation mode as they were.
TEST_F(Graphics, AFontFileThatFailsLoadsNothing) {
  ASSERT_TRUE(write_file("bad.pfa", "%!PS-AdobeFont-1.0: Bad\n5 dict begin /FontName /Bad def 1 2 "
                                    "no-such-operator\n"));
  ASSERT_EQ(genv::run("countdictstack 7 (bad.pfa) .loadfontfile null eq exch 7 eq "
                      "3 -1 roll countdictstack eq currentglobal"),
            0);
  ASSERT_EQ(PS_VSP, 4);
  EXPECT_EQ(PS_VStack[0].value.i, 1);  // null
  EXPECT_EQ(PS_VStack[1].value.i, 1);  // the operand stack as it was
  EXPECT_EQ(PS_VStack[2].value.i, 1);  // the dictionary stack as it was
  EXPECT_EQ(PS_VStack[3].value.i, 0);  // local allocation again
  ASSERT_EQ(genv::run("clear"), 0);
}

}  // namespace
