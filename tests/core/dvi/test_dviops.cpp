// The DVI document operators, driven by the table of dviops_table.ps over
// a three-page tex-made document; the module's set-up; the display flags
// kept in the settings store.
#include "dvi_env.h"
#include "dvinav_seams.h"
#include "navigation.h"
#include "restrict.h"

namespace {

std::map<std::string, int32_t> &options() {
  static std::map<std::string, int32_t> o;
  return o;
}

int32_t get_option(const char *key, int32_t fallback) {
  auto it = options().find(key);
  return it == options().end() ? fallback : it->second;
}

void save_option(const char *key, int32_t value) { options()[key] = value; }

// The page view's jump, as far as the document operators see it.
void jump_to(int32_t page, int32_t, int32_t) { dvinfo.page = page; }

class DviOps : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool ready = false;
    if (!ready) {
      options()["Show"] = 1 << 5;
      DVINavSeams_Struct s = DVINav_GetSeams();
      s.GetIntOption = get_option;
      s.SaveIntOption = save_option;
      s.Jump_To = jump_to;
      DVINav_SetSeams(&s);
      ASSERT_NO_FATAL_FAILURE(denv::start_operators());
      ready = true;
    }
    genv::messages().clear();
  }
};

TEST_F(DviOps, InitSetsTablesAndFlags) {
  EXPECT_EQ(FontEnc2Unicode[12], 0xFB01);
  EXPECT_EQ(FontEnc2Unicode[27], 0xFB00);
  EXPECT_EQ(FontEnc2Unicode[65], 65);
  EXPECT_EQ(Show_SrcInfo, 1);  // the stored mask, not the default
  EXPECT_EQ(Show_HyperColors, 0);
  ASSERT_NE(BackStack, nullptr);
}

TEST(DviReach, EveryOperatorHasOneRowInTheReachTable) {
  char fault[200];
  EXPECT_EQ(PS_CheckReachTable(&XPS_View_Gen, 0, fault, sizeof fault), 0) << fault;
}

TEST_F(DviOps, OperatorTable) {
  std::string path = denv::typeset(
      "ops", "Page one\\eject \\count0=7 Page two\\eject \\count0=-3 Third\\bye\n");
  if (path.empty()) GTEST_SKIP() << "tex is not installed";
  dvi = dvi_open(path.c_str(), nullptr, 0);
  ASSERT_NE(dvi, nullptr);
  std::string table = std::string(TILVEX_SOURCE_DIR) + "/tests/core/dvi/dviops_table.ps";
  ASSERT_EQ(genv::run("(" + table + ") run rows runrows (rows ) print rowcount show ( failures ) print failures ="), 0);
  std::string out = genv::printed();
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
  EXPECT_NE(out.find("rows 82 failures 0"), std::string::npos) << out;
  // Too few operands: the stack as it was.
  ASSERT_EQ(genv::run("clear 5 { dvi.setflag } stopped pop $error /errorname get == count =="), 0);
  EXPECT_EQ(genv::printed(), "/stackunderflow1");
  // dvi.setflag keeps the settings store in step.
  EXPECT_EQ(options()["Show"] & (1 << 5), 1 << 5);
  PS_EnterRestricted();
  int code = genv::run("restricted_rows runrows (rows ) print rowcount show ( failures ) print failures =");
  PS_LeaveRestricted();
  EXPECT_EQ(code, 0);
  out = genv::printed();
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
  EXPECT_EQ(out, "rows 14 failures 0");
  // Nothing the page view saves at exit changed.
  EXPECT_EQ(options()["Show"] & (1 << 5), 1 << 5);
  genv::run("clear");
  dvi = nullptr;
}

}  // namespace
