// The one operation a run performs, chosen by the options, inside a progress
// dialog; a successful update leaves "SETUP.OK" in the root.
#include <string.h>

#include "setup.h"
#include "xrt.h"

// Runs one operation from start to finish: opens a progress dialog if there is one, downloads,
// installs, then flushes the log and destroys the dialog. Installation follows only a fetch that
// returned nonzero, and the marker file only a list run whose installation succeeded with
// Error_Count at 0. A test run downloads without installing.
static void write_setup_ok(void) {
  static const char kText[] = "This file signals that install is Correct.\n";
  Setup_Output out;
  if (Setup_Output_Open(&out, Dst, "SETUP.OK")) {
    fwrite(kText, 1, sizeof kText - 1, out.file);
    if (Setup_Output_Commit(&out)) return;
  }
  Log_Printf("ERROR: can't write '%s/SETUP.OK'\n", Dst);
}

// With several options set, AutoDownload wins over ListDownload, and that over TestDownload. The
// result is 0 on every path.
int Process_Auto_Action(int show) {
  if (!AutoDownload && !ListDownload && !TestDownload) {
    Setup_Box("No Supported operation", "Kwrohz IzE Setup Error", 0, 0, BOX_ERROR);
    return 0;
  }
  Progress_Struct *dialog = New_Progress ? New_Progress("Kwrohz IzE Setup", "Please wait, starting...")
                                         : nullptr;
  if (show && dialog && dialog->show) dialog->show(dialog);
  if (AutoDownload) {
    if (Auto_Download(dialog, Target)) Install_Files(dialog, 0);
  } else if (ListDownload) {
    if (List_Download(dialog, Target) && Install_Files(dialog, 0) && Error_Count == 0)
      write_setup_ok();
  } else {
    Log_Printf("Start Test downloading ...\n");
    int result = Test_Download(dialog, 0);
    Log_Printf("Test downloading Finished with %d\n", result);
  }
  Log_Flush();
  if (dialog && dialog->destroy) dialog->destroy(dialog);
  return 0;
}
