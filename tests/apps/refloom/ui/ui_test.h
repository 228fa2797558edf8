// The bibliography editor's windows under a virtual display: the toolkit
// started once per binary, a toolkit assertion failing the test, message
// boxes answered by expectation, screenshots for a person to look at.
#ifndef REFLOOM_UI_TEST_H
#define REFLOOM_UI_TEST_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "refloom_ui.h"
#include "rfl_test.h"

namespace rui {

// Lets the display and the event queues catch up.
void settle();
// The whole screen as a PNG in the test's working folder, with `on_top`
// (a dialog a modal call opened) shown above the rest; true when saved.
bool snapshot(const std::string &name, wxWindow *on_top = nullptr);

// The entry-type settings file the panel reads (beside the test binary).
std::string settings_path();
void use_settings(const std::string &text);
void use_standard_settings();
// Back to the four fixed types (no entries may refer to others then).
void reset_types();

// The main window over a command text, shown; wxTheFrame while it lives.
MyFrame *open_frame(const std::string &command);
void close_frame();

// Runs a panel command as the toolkit does (a menu command of that id).
void command(Refloom *panel, int id);
// A click on the panel's button of that id.
void click(Refloom *panel, int id);
// A key as the frame's hook sees it, then the queued command.
void key(MyFrame *frame, int code, bool alt = false);

// The list's rows as text.
std::vector<std::string> rows(Refloom *panel);
// The shown rows of the record editor: "name=value", with "(inherited)"
// or "(own)" after the value in editing mode.
std::vector<std::string> record(Refloom *panel);

// While one lives, a modal dialog is expected by a wxTEST_DIALOG; any
// other one fails the test and is answered Cancel, so nothing waits.
struct Expecting {
  Expecting();
  ~Expecting();
};
#define RUI_DIALOG(code, ...)         \
  do {                                \
    rui::Expecting rui_expecting;     \
    wxTEST_DIALOG(code, __VA_ARGS__); \
  } while (0)

// The row of the list that holds `key`, or -1; selecting it as a click does.
int row_of(Refloom *panel, const std::string &key);
void select(Refloom *panel, const std::string &key);
// The record editor's row of a field, or -1.
int field_row(Refloom *panel, const std::string &name);

// A message box whose text holds `contains`, answered with `answer`.
class Box : public wxExpectModalBase<wxMessageDialog, Box> {
 public:
  Box(int answer, const std::string &contains, const std::string &title = "")
      : answer_(answer), contains_(contains), title_(title) {
    Describe("message box with \"" + contains + "\"");
  }

 protected:
  int OnInvoked(wxMessageDialog *dlg) const override;

 private:
  int answer_;
  std::string contains_, title_;
};

// A part this binary plays when run again as a child ("--part <name>
// <args...>"), with the toolkit up; its result is the exit status.
using Part = int (*)(const std::vector<std::string> &args);
bool add_part(const char *name, Part part);

// Serves the event loop until done() holds; false after `ms`.
bool pump(const std::function<bool()> &done, int ms = 30000);

// Shows a dialog that a modal call opened and presses a button of it as a
// click does; true when the dialog closed.
bool press(wxDialog *dlg, int id);

// One of our dialogs, driven by `act` (which answers the modal result);
// without one it only answers `id`.
template <typename D>
class Expect : public wxExpectModalBase<D, Expect<D>> {
 public:
  explicit Expect(int id, std::function<int(D *)> act = {}) : id_(id), act_(std::move(act)) {}

 protected:
  int OnInvoked(D *dlg) const override { return act_ ? act_(dlg) : id_; }

 private:
  int id_;
  std::function<int(D *)> act_;
};

}  // namespace rui

#endif
