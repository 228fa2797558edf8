/*
 * Drives the refloom window from inside the test process: it writes the settings file, opens the
 * frame, hands made-up menu, button, key and list events to the handlers, and reads the rows and
 * fields back as text. open_frame sets the global wxTheFrame and close_frame clears it, so the two
 * go in pairs. Started with --part, the same program runs one registered part in a wx application
 * of its own instead of the tests.
 */
#include "ui_test.h"

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <map>
#include <sstream>

#include <gdk/gdk.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/stopwatch.h>

#include "plat_shell.h"
#include "wx_test.h"
#include "xrt.h"

namespace rui {

// Handling one event may queue others, hence several rounds. The idle pass comes last because wx
// refreshes the state of tools and controls there.
void settle() {
  for (int i = 0; i < 4; i++) {
    wxTheApp->ProcessPendingEvents();
    wxYield();
  }
  wxTheApp->ProcessIdle();
}

bool snapshot(const std::string &name, wxWindow *on_top) {
  if (on_top) {
    on_top->Show();
    on_top->Raise();
  }
  // GTK draws on its frame clock: let it tick a few times.
  for (wxWindow *w : wxTopLevelWindows) {
    w->Refresh();
    w->Update();
  }
  // At least 450 ms in all (30 times 15).
  for (int i = 0; i < 30; i++) {
    wxYield();
    wxMilliSleep(15);
  }
  // Read from the X server each time (the toolkit's screen DC keeps what
  // it read first).
  GdkWindow *root = gdk_get_default_root_window();
  GdkPixbuf *shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  if (!shot) return false;
  gboolean ok = gdk_pixbuf_save(shot, name.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return ok;
}

std::string settings_path() { return std::string(GetExecutablePath()) + ".ini"; }

// The temporary stream closes at the end of the statement, so the text is on file before the
// caller goes on.
void use_settings(const std::string &text) {
  std::ofstream(settings_path(), std::ios::binary) << text;
}

void use_standard_settings() {
  std::ifstream in(TILVEX_SOURCE_DIR "/data/refloom/refloom.ini", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  use_settings(text.str());
}

void reset_types() { Init_Types(); }

MyFrame *open_frame(const std::string &command) {
  wxTheFrame = new MyFrame("Tilvex Refloom", command.c_str());
  wxTheFrame->Show();
  settle();
  return wxTheFrame;
}

// Close(true) allows no veto. wx deletes a destroyed frame later, from its pending list, which
// settle gives a turn; pointers to the frame are dead afterwards.
void close_frame() {
  if (!wxTheFrame) return;
  wxTheFrame->Close(true);
  wxTheFrame = nullptr;
  settle();
}

void command(Refloom *panel, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(panel);
  panel->GetEventHandler()->ProcessEvent(event);
}

// The event starts at the button and, being a command event, climbs to its parents if unhandled. A
// missing button ends only this function, not the calling test.
void click(Refloom *panel, int id) {
  wxWindow *button = panel->FindWindow(id);
  ASSERT_NE(nullptr, button) << id;
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

void key(MyFrame *frame, int code, bool alt) {
  wxKeyEvent event(wxEVT_CHAR_HOOK);
  event.m_keyCode = code;
  event.m_altDown = alt;
  event.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(event);
  wxTheApp->ProcessPendingEvents();
}

std::vector<std::string> rows(Refloom *panel) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < panel->ListWnd->Core.Count; i++)
    out.push_back(panel->ListWnd->GetString(i).utf8_string());
  return out;
}

// Stops at the first hidden label, so the shown rows must be the top ones without a gap.
std::vector<std::string> record(Refloom *panel) {
  std::vector<std::string> out;
  for (int r = 0; r < ROWS && panel->FieldLabels[r]->IsShown(); r++) {
    std::string line = panel->FieldLabels[r]->GetLabelText().utf8_string() + "=" +
                       panel->FieldValues[r]->GetValue().utf8_string();
    if (panel->EditMode) line += panel->Row_Own(r) ? " (own)" : " (inherited)";
    out.push_back(line);
  }
  return out;
}

namespace {
// A count rather than a flag, so that Expecting scopes can nest.
int expecting;
// Fails every modal dialog that no test expects; never shows one.
class Unexpected : public wxModalDialogHook {
 protected:
  // wxID_NONE lets the dialog open as usual; another value becomes the result of ShowModal at
  // once, so the test cannot hang on it.
  int Enter(wxDialog *dlg) override {
    if (expecting) return wxID_NONE;
    ADD_FAILURE() << "unexpected modal dialog: " << dlg->GetTitle().utf8_string();
    return wxID_CANCEL;
  }
  void Exit(wxDialog *) override {}
};
}  // namespace

Expecting::Expecting() { expecting++; }
Expecting::~Expecting() { expecting--; }

int row_of(Refloom *panel, const std::string &key) {
  const QListBox &list = panel->ListWnd->Core;
  for (int32_t i = 0; i < list.Count; i++)
    if (key == list.Index[(size_t)i].Record->Key) return i;
  return -1;
}

void select(Refloom *panel, const std::string &key) {
  int row = row_of(panel, key);
  ASSERT_GE(row, 0) << key;
  panel->ListWnd->SetSelection(row);
  wxCommandEvent click(wxEVT_LISTBOX, ID_ENTRYLIST);
  click.SetEventObject(panel->ListWnd);
  click.SetInt(row);
  panel->GetEventHandler()->ProcessEvent(click);
}

int field_row(Refloom *panel, const std::string &name) {
  for (int r = 0; r < ROWS && panel->FieldLabels[r]->IsShown(); r++)
    if (panel->Row_Name(r) == name) return r;
  return -1;
}

// The dialog is shown without a modal loop. If it has no child with this id, the dialog itself
// gets the event. True means that the press closed it.
bool press(wxDialog *dlg, int id) {
  if (!dlg->IsShown()) dlg->Show();
  wxWindow *button = dlg->FindWindow(id);
  wxWindow *target = button ? button : dlg;
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(target);
  target->GetEventHandler()->ProcessEvent(click);
  return !dlg->IsShown();
}

// Built on first use, since add_part runs from static initializers of other sources, whose order
// is not fixed.
std::map<std::string, Part> &parts() {
  static std::map<std::string, Part> p;
  return p;
}

bool add_part(const char *name, Part part) {
  parts()[name] = part;
  return true;
}

// The condition is tested before the clock, so one already met succeeds even with ms at 0.
bool pump(const std::function<bool()> &done, int ms) {
  wxStopWatch watch;
  while (!done()) {
    if (watch.Time() > ms) return false;
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  return true;
}

int Box::OnInvoked(wxMessageDialog *dlg) const {
  std::string text = dlg->GetMessage().utf8_string();
  EXPECT_NE(std::string::npos, text.find(contains_)) << "box text: " << text;
  if (!title_.empty()) {
    EXPECT_EQ(title_, dlg->GetTitle().utf8_string());
  }
  return answer_;
}

}  // namespace rui

namespace {
void ready() {
  plat_keep_utf8_ctype();
  (new rui::Unexpected)->Register();
}
}  // namespace

int main(int argc, char **argv) {
  if (argc > 2 && !strcmp(argv[1], "--part")) {
    auto part = rui::parts().find(argv[2]);
    if (part == rui::parts().end()) return 2;
    std::vector<std::string> args(argv + 3, argv + argc);
    // wx is shown the program name alone and does not parse the part's arguments.
    int one = 1;
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(one, argv) || !wxTheApp->CallOnInit()) return 3;
    plat_keep_utf8_ctype();
    int rc = part->second(args);
    wxEntryCleanup();
    return rc;
  }
  return wx_test_main(argc, argv, ready);
}
