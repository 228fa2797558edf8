// Message boxes answered through the toolkit's test hook, the start-up
// window, the progress dialog as it shows its value, and options kept in
// the settings store.
#include <wx/config.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "quillet_app.h"
#include "quillet_test.h"

namespace {

TEST(Boxes, AnswersFollowTheButtons) {
  // clang-format off
  struct Row {
    int yesno, cancel, kind, button, want;
  } rows[] = {{1, 1, 2, wxID_YES, 1},    {1, 1, 2, wxID_NO, 0}, {1, 1, 2, wxID_CANCEL, -1},
              {0, 0, 4, wxID_OK, 1},     {0, 1, 1, wxID_CANCEL, -1}, {0, 0, 7, wxID_OK, 1}};
  // clang-format on
  for (const Row &r : rows) {
    int rc = -2;
    wxTEST_DIALOG(rc = iMessageBox("Text", "Caption", r.yesno, r.cancel, r.kind),
                  wxExpectModal<wxMessageDialog>(r.button));
    EXPECT_EQ(rc, r.want) << r.yesno << r.cancel << r.kind << " " << r.button;
  }
  wxTEST_DIALOG(c_error("It failed."), wxExpectModal<wxMessageDialog>(wxID_OK));
}

// The start-up window leaves the screen when it is closed, before any event
// is handled: the first page painted after it is never covered.
TEST(Splash, ClosingHidesItAtOnce) {
  wxDialog *splash = Splash_Screen("quillet", "Loading.");
  ASSERT_TRUE(splash->IsShown());
  Splash_Close(splash);
  EXPECT_FALSE(splash->IsShown());
  wxYield();
  EXPECT_EQ(wxTopLevelWindows.Find(splash), nullptr) << "destroyed once the loop idles";
}

TEST(Progress, TheBarStopsShortOfItsEnd) {
  qtest::lines().clear();
  EXPECT_EQ(Progress_Message("Loading fonts", 500), 0);
  EXPECT_TRUE(qtest::posted("progress: ", "Loading fonts", 3)) << "none was open";
  EXPECT_EQ(Progress_Value(), 209);
  EXPECT_EQ(Progress_Start("Another"), 0) << "one dialog at a time";
  EXPECT_EQ(Progress_Message("Half way", 105), 0);
  EXPECT_TRUE(qtest::posted("Progress: ", "Half way", 3));
  EXPECT_EQ(Progress_Value(), 105);
  EXPECT_EQ(Progress_Message("Only the text", -1), 0);
  EXPECT_EQ(Progress_Value(), 105);
  EXPECT_EQ(Progress_End(), 1);
  EXPECT_EQ(Progress_End(), 0);
  EXPECT_EQ(Progress_Value(), -1);
}

TEST(Options, RoundTripThroughTheSettingsFile) {
  wxTheApp->SetVendorName("Tilvex");
  wxTheApp->SetAppName("Quillet");
  EXPECT_EQ(GetIntOption("NeverWritten", 7), 7);
  SaveIntOption("Zoom", 3);
  EXPECT_EQ(GetIntOption("Zoom", 7), 3);
  // A new store reads what the old one wrote at its end.
  delete wxConfigBase::Set(nullptr);
  EXPECT_EQ(GetIntOption("Zoom", 7), 3);
  std::string file = std::string(getenv("HOME")) + "/.Quillet";
  EXPECT_EQ(access(file.c_str(), R_OK), 0) << file;
  delete wxConfigBase::Set(nullptr);
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
