// Test binaries that show windows: the toolkit started once in main, and
// a toolkit assertion failing the running test.
#ifndef TESTS_SUPPORT_WX_TEST_H
#define TESTS_SUPPORT_WX_TEST_H

#include <gtest/gtest.h>
#include <stdio.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

inline void wx_test_fail_on_assert(const wxString &file, int line, const wxString &func,
                                   const wxString &cond, const wxString &msg) {
  ADD_FAILURE() << "wx assertion at " << file << ":" << line << " in " << func << ": " << cond
                << " " << msg;
}

// Runs the tests with the toolkit up; `ready` runs once it is.
inline int wx_test_main(int argc, char **argv, void (*ready)(void) = nullptr) {
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "the toolkit could not start\n");
    return 1;
  }
  wxInitAllImageHandlers();
  wxSetAssertHandler(wx_test_fail_on_assert);
  delete wxLog::SetActiveTarget(new wxLogStderr);
  if (ready) ready();
  int rc = RUN_ALL_TESTS();
  wxEntryCleanup();
  return rc;
}

#endif
