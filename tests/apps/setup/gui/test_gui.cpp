// The installer's progress dialog and message boxes as the toolkit shows
// them; the boxes are answered through the toolkit's test hook.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/testing.h>

#include "kit.h"
#include "loopback_server.h"
#include "setup.h"
#include "setup_wx.h"
#include "xrt.h"

namespace {

TEST(Windows, BoxesAnswerAsTheOperationsExpect) {
  Setup_Use_Toolkit();
  // -2 is none of the expected answers, so a call that left rc untouched could not pass the first
  // check.
  int rc = -2;
  wxTEST_DIALOG(rc = iMessageBox("Are you sure?", "Question", 1, 0, BOX_QUESTION),
                wxExpectModal<wxMessageDialog>(wxID_YES));
  EXPECT_EQ(rc, 1);
  wxTEST_DIALOG(rc = iMessageBox("Are you sure?", "Question", 1, 0, BOX_QUESTION),
                wxExpectModal<wxMessageDialog>(wxID_NO));
  EXPECT_EQ(rc, 0);
  // With the two flags swapped to 0 and 1 the box is left by Cancel, which must come back as -1,
  // distinct from the 0 that No gives above.
  wxTEST_DIALOG(rc = iMessageBox("Go on?", "Error", 0, 1, BOX_QUESTION),
                wxExpectModal<wxMessageDialog>(wxID_CANCEL));
  EXPECT_EQ(rc, -1);
  wxTEST_DIALOG(rc = iMessageBox("Done.", "Info", 0, 0, BOX_INFO),
                wxExpectModal<wxMessageDialog>(wxID_OK));
  EXPECT_EQ(rc, 1);
}

TEST(Windows, ProgressDialogShowsTheValue) {
  Progress_Struct *p = Setup_New_Wx_Progress("Kwrohz IzE Setup", "Please wait, starting...");
  EXPECT_EQ(p->update(p, 42, "Downloading a.bkz..."), 1);
  EXPECT_EQ(Setup_Wx_Progress_Value(p), 42);
  p->pulse(p, "Finishing...");
  // A null message is accepted here, and 250 is cut to 100 while update still returns 1.
  EXPECT_EQ(p->update(p, 250, nullptr), 1) << "beyond the range is the end";
  EXPECT_EQ(Setup_Wx_Progress_Value(p), 100);
  p->destroy(p);
}

// An automatic download in the toolkit's dialog: its last value is read
// before it goes.
int Last_Value = -1;
void (*Real_Destroy)(Progress_Struct *);
// The value has to be read before Real_Destroy runs, because the dialog is not to be used after
// it.
void read_then_destroy(Progress_Struct *p) {
  Last_Value = Setup_Wx_Progress_Value(p);
  Real_Destroy(p);
}
// Swaps the dialog's destroy for read_then_destroy and keeps the original in Real_Destroy, a
// single slot that the next call overwrites.
Progress_Struct *watched(const char *title, const char *message) {
  Progress_Struct *p = Setup_New_Wx_Progress(title, message);
  Real_Destroy = p->destroy;
  p->destroy = read_then_destroy;
  return p;
}

TEST(Windows, AutomaticDownloadRunsInTheDialog) {
  kit::Installation inst;
  kit::TempDir served;
  LoopbackServer server(served.path);
  ASSERT_TRUE(server.ok());
  snprintf(TempDir, sizeof TempDir, "%s", inst.dir.path.c_str());
  std::string archive = kit::package({{"texmf\\a.tex", kit::sample_data(200000, 5)}});
  mkdir((served / "d").c_str(), 0777);
  kit::write_file(served / "d/a.bkz", archive);
  kit::write_index("%base=" + server.url("") + "\n" + kit::index_line("a", "d", archive));
  Setup_Use_Toolkit();
  New_Progress = watched;
  Parse_Command_Line("-d a", "test");
  Process_Auto_Action(0);
  EXPECT_TRUE(kit::exists(inst / "texmf/a.tex")) << inst.log();
  // Last_Value starts at -1, so this also fails when the dialog was never made or never destroyed.
  EXPECT_GE(Last_Value, 99);

  // No operation: the box is answered through the hook.
  AutoDownload = 0;
  wxTEST_DIALOG(Process_Auto_Action(0), wxExpectModal<wxMessageDialog>(wxID_OK));
}

}  // namespace

// InitGoogleTest takes its own flags out of argv before the toolkit reads it. The application
// object must be set before wxEntryStart, and the tests run between start and cleanup; if the
// toolkit cannot start, no test runs and the status is 1.
int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "the toolkit could not start\n");
    return 1;
  }
  int rc = RUN_ALL_TESTS();
  wxEntryCleanup();
  return rc;
}
