// The shell module's start-up code: it loads with the interpreter, and the
// procedures the binding runs for the error bar, the sync bar and a
// committed TeX output do their work.
#include "engine.h"
#include "ps_edit.h"

namespace {

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    static int ok = -1;
    if (ok < 0) {
      etest::Interpreter = true;
      etest::Start();
      static XPS_Module_Struct modules[3] = {{}, XPS_Windows, {}};
      ok = PS_Init("Test", modules, 0);
    }
    std::string said;
    for (const std::string &m : etest::Messages()) said += m + "\n";
    ASSERT_EQ(ok, 1) << said;
    etest::Start();
    PS_VSP = 0;
  }
  void TearDown() override { etest::Stop(); }
};

TEST_F(StartUp, TheImageLoads) {
  EXPECT_STREQ(XPS_Windows.image, "/DARav");
  EXPECT_EQ(pedit::run("customdict /TeXErrorBar get customdict /TeXFilesClosed get"), "false 0 /ok");
}

TEST_F(StartUp, TheBindingsProceduresKeepTheBarsAndCountClosedFiles) {
  TeXErrorBar = SyncPreviewBar = 0;
  ShowTeXErrorBar(1);
  Engine_CaretIndex = -2;  // a fresh run keeps the sync bar as it is
  ShowSyncPreview(1);
  EXPECT_EQ(pedit::run("customdict /TeXErrorBar get customdict /SyncPreviewBar get"), "true false /ok");
  Engine_CaretIndex = -1;
  ShowSyncPreview(1);
  ShowTeXErrorBar(0);
  EXPECT_EQ(pedit::run("customdict /TeXErrorBar get customdict /SyncPreviewBar get"), "false true /ok");
  for (int i = 0; i < 2; i++) EXPECT_EQ(PS_exec_Custom("$FileClosed"), 0);
  EXPECT_EQ(pedit::run("customdict /TeXFilesClosed get"), "2 /ok");
  EXPECT_EQ(PS_VSP, 0);
}

}  // namespace
