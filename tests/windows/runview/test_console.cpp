// The console with real children: commands run in order under the shell,
// their output classified, the window that queued one and the parent told;
// latex stopping at an error and answered with "x"; a flood of output that
// never freezes the window nor loses a line; Kill; hiding with a child;
// the settings dialog; copy and save; a console destroyed mid-output.
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/clrpicker.h>
#include <wx/config.h>
#include <wx/fontpicker.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>
#include <wx/testing.h>

#include "quillet_test.h"
#include "runview.h"

namespace {

bool wait_for(const std::function<bool()> &done, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    wxYield();
    wxMilliSleep(2);
  }
  return done();
}

// The frame gets the console's state reports; a window of its own the
// command ids of finished commands.
class Parent : public wxFrame {
 public:
  Parent() : wxFrame(nullptr, wxID_ANY, "console", wxDefaultPosition, wxSize(700, 300)) {
    Bind(
        wxEVT_MENU, [this](wxCommandEvent &e) { states.push_back(e.GetId()); }, 5999, 6001);
    target = new wxWindow(this, 777, wxPoint(0, 0), wxSize(1, 1));
    target->Bind(wxEVT_MENU, [this](wxCommandEvent &e) { signals.push_back(e.GetId()); });
  }
  std::vector<int> states, signals;
  wxWindow *target;
};

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new Parent;
    console = new RUNView(frame, wxID_ANY, wxDefaultPosition, wxSize(700, 300));
    frame->Show();
    ASSERT_TRUE(console->Thread);
  }
  void TearDown() override {
    frame->Destroy();
    wxYield();
  }
  bool running() {
    wxMutexLocker lock(console->Mutex);
    return console->Thread->Running != 0;
  }
  // All lines, oldest first, as "class:text".
  std::vector<std::string> lines() {
    wxMutexLocker lock(console->Mutex);
    std::vector<std::string> out;
    for (int k = console->Lines_Filled() - 1; k >= 1; k--)
      out.push_back(std::to_string(console->LineClass(k)) + ":" + console->Line(k));
    return out;
  }
  int count(const std::string &prefix) {
    int n = 0;
    for (const std::string &l : lines()) n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  bool completed(int n) {
    return wait_for([&] { return count("3:PROCESS COMPLETED") >= n && !running(); }, 20000);
  }
  void type(const wchar_t *text) {
    for (const wchar_t *p = text; *p; p++) {
      wxKeyEvent key(wxEVT_CHAR);
      key.m_keyCode = *p == '\n' ? (int)WXK_RETURN : (*p < 128 ? (int)*p : (int)WXK_NONE);
      key.m_uniChar = *p == '\n' ? 13 : *p;
      console->ProcessWindowEvent(key);
    }
  }
  void menu(int id) {
    wxCommandEvent e(wxEVT_MENU, id);
    console->ProcessWindowEvent(e);
  }
  Parent *frame;
  RUNView *console;
};

TEST_F(Console, CommandsRunInOrderAndReport) {
  ASSERT_TRUE(wait_for([&] { return !frame->states.empty(); }, 20000));
  EXPECT_EQ(frame->states[0], 5999) << "the first tick reports the idle console";
  // Idle, the tick sleeps; a queued command wakes it.
  EXPECT_TRUE(wait_for([&] { return !console->Timer.IsRunning(); }, 20000));
  console->Queue_Command_Ex("printf 'one\\nLaTeX Warning: two\\n'; echo '! three' >&2", 777, 4321);
  ASSERT_TRUE(completed(1));
  ASSERT_TRUE(wait_for([&] { return frame->states.size() >= 3; }, 20000));
  console->Queue_Command("exit 3");
  ASSERT_TRUE(completed(2));
  ASSERT_TRUE(wait_for([&] { return frame->states.size() >= 5; }, 20000));
  std::vector<std::string> want = {
      "2:Run [printf 'one\\nLaTeX Warning: two\\n'; echo '! three' >&2]",
      "1:one",
      "4:LaTeX Warning: two",
      "5:! three",
      "3:PROCESS COMPLETED [Code=0]",
      "2:Run [exit 3]",
      "3:PROCESS COMPLETED [Code=3]"};
  EXPECT_EQ(lines(), want);
  EXPECT_EQ(frame->states, (std::vector<int>{5999, 6000, 6001, 6000, 5999}));
  EXPECT_EQ(frame->signals, std::vector<int>{4321});
  EXPECT_TRUE(wait_for([&] { return !console->Timer.IsRunning(); }, 20000));
  console->Add_Str("a message\n", 2);
  EXPECT_TRUE(wait_for([&] { return count("2:a message") == 1 && !console->Timer.IsRunning(); }, 20000));
}

// The end line names the exit code or the signal, on a line of its own
// also after output without a last line feed.
TEST_F(Console, TheEndLineSaysTheExitCodeOnItsOwnLine) {
  console->Queue_Command("printf 'no line feed'; exit 2");
  ASSERT_TRUE(completed(1));
  console->Queue_Command("kill -TERM $$");
  ASSERT_TRUE(completed(2));
  EXPECT_EQ(lines(), (std::vector<std::string>{"2:Run [printf 'no line feed'; exit 2]",
                                               "1:no line feed", "3:PROCESS COMPLETED [Code=2]",
                                               "2:Run [kill -TERM $$]",
                                               "3:PROCESS COMPLETED [Signal=15]"}));
}

// Lines wrap at the window's width, not at 80 columns.
TEST_F(Console, LinesWrapAtTheWindowsWidth) {
  frame->SetClientSize(1500, 300);
  console->SetSize(1500, 300);
  wxYield();
  std::string wide(150, 'w');
  console->Add_Str((wide + "\n").c_str(), 0);
  EXPECT_EQ(lines(), std::vector<std::string>{"1:" + wide});
  // Narrower again: new lines wrap at the new width, older ones stay whole.
  console->SetSize(700, 300);
  wxYield();
  console->Add_Str((wide + "\n").c_str(), 0);
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "1:" + wide);
  EXPECT_LT(got[1].size(), wide.size());
  EXPECT_EQ(got[1].substr(2) + got[2].substr(2), wide);
}

// A double click on a "<file>:<line>: <message>" line, or the menu's
// "Go to Error", hands the program the file and the line.
TEST_F(Console, ErrorLinesLeadToTheirFileAndLine) {
  static std::vector<std::string> jumps;
  jumps.clear();
  RUNView::Jump_Hook = [](const char *file, int line) {
    jumps.push_back(std::string(file) + "@" + std::to_string(line));
  };
  console->Add_Str("./my-doc.tex:12: Undefined control sequence.\n", 0);
  console->Add_Str("l.12 \\undefinedcs\n", 0);
  console->Add_Str("\n", 0);
  console->Update_Scroll_Bars(1);
  wxYield();
  // Rows count up from the bottom: the newest (empty) line is the last row.
  int bottom = console->GetClientSize().y - 1;
  auto row_y = [&](int k) { return bottom - k * console->CellHeight - console->CellHeight / 2; };
  ASSERT_EQ(console->Line_At(row_y(3)), 3);
  auto click = [&](int k) {
    wxMouseEvent e(wxEVT_LEFT_DCLICK);
    e.m_y = row_y(k);
    e.m_x = 20;
    e.SetEventObject(console);
    console->ProcessWindowEvent(e);
  };
  click(3);
  click(2);  // the "l.12" line is no place
  click(1);
  EXPECT_EQ(jumps, std::vector<std::string>{"./my-doc.tex@12"});
  RUNView::Jump_Hook = nullptr;
  click(3);
  EXPECT_EQ(jumps.size(), 1u);
}

TEST_F(Console, ACommandThatCannotStartTellsNobody) {
  ASSERT_TRUE(wait_for([&] { return !frame->states.empty(); }, 20000));
  const char *shell = MyThread::Shell;
  MyThread::Shell = "/nonexistent/sh";
  console->Queue_Command_Ex("echo never", 777, 99);
  ASSERT_TRUE(wait_for([&] { return count("5:echo never") == 1; }, 20000));
  MyThread::Shell = shell;
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "2:Run [echo never]");
  EXPECT_EQ(got[1], "5:ERROR: Can't run process, because of No such file or directory");
  // A command after it runs and tells its own: what the failed one would
  // have told came before.
  console->Queue_Command_Ex("true", 777, 98);
  ASSERT_TRUE(completed(1));
  ASSERT_TRUE(wait_for([&] { return !frame->signals.empty() && frame->states.size() >= 3; }, 20000));
  int ended = console->ErrorLines > 0 ? RUNVIEW_ENDED_ERRORS : RUNVIEW_ENDED;
  EXPECT_EQ(frame->states, (std::vector<int>{5999, RUNVIEW_RUNNING, ended}));
  EXPECT_EQ(frame->signals, std::vector<int>{98});
}

TEST_F(Console, LatexStopsAtAnErrorAndTheUserAnswers) {
  qtest::TempDir dir;
  std::ofstream(dir / "doc.tex") << "\\documentclass{article}\n\\begin{document}\n"
                                    "See \\ref{nowhere}.\n\\undefinedcs{} here.\n"
                                    "\\end{document}\n";
  std::string command = "cd '" + dir.path + "' && latex -interaction=errorstopmode doc.tex";
  console->Queue_Command(command.c_str());
  ASSERT_TRUE(wait_for([&] { return count("5:! Undefined control sequence.") == 1; }, 30000))
      << "latex did not stop at the error";
  ASSERT_TRUE(wait_for([&] { return running() && std::string(console->Line(0)) == "? "; }, 30000));
  wait_for([] { return false; }, 300);  // the last paints reach the screen
  std::string shot = std::string(getenv("HOME")) + "/console-latex.png";
  EXPECT_TRUE(qtest::snapshot(frame, shot));
  printf("screenshot: %s\n", shot.c_str());
  console->SetFocus();
  type(L"x\n");
  ASSERT_TRUE(completed(1)) << "typing x did not end latex";
  EXPECT_EQ(count("4:LaTeX Warning: Reference `nowhere' on page 1 undefined"), 1);
  EXPECT_EQ(count("1:? x"), 1) << "the typed answer is echoed";
  EXPECT_EQ(count("3:PROCESS COMPLETED [Code=1]"), 1);
}

TEST_F(Console, TypingWithoutAChildOnlyWarns) {
  qtest::lines().clear();
  type(L"a");
  EXPECT_TRUE(qtest::posted("WARNING: Keyboard Input: ", "[NO PROCESS]", 4));
  EXPECT_EQ(console->Lines_Filled(), 0);
}

TEST_F(Console, AFloodNeitherFreezesNorLosesALine) {
  // 819,200 lines of 64 bytes, each an error line: the count of error
  // lines proves that none was lost.
  const int32_t flood = 819200;
  console->Queue_Command(
      "yes 'Error: one line of the flood, sixty-four bytes long with its LF' | head -c 52428800");
  // The window answers a marker queued behind whatever else it has to do;
  // each answer notes the lines come by then. Counted in lines, not time:
  // a slow machine only makes the flood longer.
  std::vector<int32_t> answers;
  bool waiting = false, done = false;
  while (!done || waiting) {
    if (!waiting && !done) {
      waiting = true;
      console->CallAfter([&] {
        wxMutexLocker lock(console->Mutex);
        answers.push_back(console->ErrorLines);
        waiting = false;
      });
    }
    wxYield();
    done = count("3:PROCESS COMPLETED") == 1 && !running();
    wxMilliSleep(1);
  }
  // A window the flood freezes answers nothing from its first lines to its
  // last: every answer sees a few of them or all.
  int32_t midway = 0;
  for (int32_t lines : answers) midway += lines >= flood / 2 && lines < flood;
  printf("flood: %zu answers, %d of them in its second half\n", answers.size(), midway);
  EXPECT_GT(midway, 0) << "the window answered nothing in the flood's second half";
  EXPECT_EQ(console->ErrorLines, flood);
  EXPECT_EQ(console->Lines_Filled(), console->History);
}

TEST_F(Console, KillEndsTheChild) {
  console->Queue_Command("sleep 100");
  ASSERT_TRUE(wait_for([&] { return running(); }, 20000));
  menu(wxID_STOP);
  ASSERT_TRUE(completed(1));
  EXPECT_EQ(count("3:PROCESS COMPLETED [Signal=15]"), 1);
  // A child that ignores SIGTERM is killed after the grace time.
  console->Queue_Command("trap '' TERM; echo ready; sleep 100; echo after");
  ASSERT_TRUE(wait_for([&] { return count("1:ready") == 1; }, 20000)) << "the trap is set";
  menu(wxID_STOP);
  ASSERT_TRUE(completed(2));
  EXPECT_EQ(count("3:PROCESS COMPLETED [Signal=9]"), 1);
}

TEST_F(Console, TypedLinesReachTheChild) {
  console->Queue_Command("read a; echo \"got $a\"");
  ASSERT_TRUE(wait_for([&] { return running(); }, 20000));
  type(L"h\u00e9llo\n");
  ASSERT_TRUE(completed(1));
  EXPECT_EQ(count("1:got h\xC3\xA9llo"), 1);
}

TEST_F(Console, HidingWithAChild) {
  console->Queue_Command("read a; echo \"got $a\"; sleep 100");
  ASSERT_TRUE(wait_for([&] { return running(); }, 20000));
  console->AutoKillChild = 0;
  // No: the child runs on, the user is told so.
  wxTEST_DIALOG(console->Show(false), wxExpectModal<wxMessageDialog>(wxNO).Describe("ask"),
                wxExpectModal<wxMessageDialog>(wxOK).Describe("runs on"));
  // The child answers a line typed after the answer: it ran on.
  console->Show(true);
  type(L"on\n");
  EXPECT_TRUE(wait_for([&] { return count("1:got on") == 1; }, 20000));
  EXPECT_TRUE(running());
  wxTEST_DIALOG(console->Show(false), wxExpectModal<wxMessageDialog>(wxYES));
  ASSERT_TRUE(completed(1));
  console->Show(true);
  console->AutoKillChild = 1;
  console->Queue_Command("sleep 100");
  ASSERT_TRUE(wait_for([&] { return running(); }, 20000));
  console->Show(false);
  ASSERT_TRUE(completed(2));
}

TEST_F(Console, CopyAndSaveAsGiveEveryLine) {
  console->Add_Str("first\n", 0);
  console->Add_Str("caf\xC3\xA9 second\n", 0);
  console->Add_Str("partial", 0);
  menu(wxID_COPY);
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject data;
  EXPECT_TRUE(wxTheClipboard->GetData(data));
  wxTheClipboard->Close();
  EXPECT_EQ(data.GetText(), wxString::FromUTF8("first\ncaf\xC3\xA9 second\npartial\n"));
  // Saving replaces the file whole.
  qtest::TempDir dir;
  std::string path = dir / "console.log";
  std::ofstream(path) << "an older and much longer log that must not show through";
  EXPECT_EQ(console->Save_Messages(0, path.c_str()), 1);
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(), "first\ncaf\xC3\xA9 second\npartial\n");
  EXPECT_EQ(console->Save_Messages(0, "/proc/no/console.log"), 0);
}

// The settings dialog, driven as a person would while it is open.
class DriveProps : public wxExpectModalBase<RUNView_Props> {
 public:
  explicit DriveProps(std::function<int(RUNView_Props *)> f) : act(std::move(f)) {}

 protected:
  int OnInvoked(RUNView_Props *dlg) const override { return act(dlg); }
  std::function<int(RUNView_Props *)> act;
};

void press(wxDialog *dlg, int id) {
  wxCommandEvent e(wxEVT_BUTTON, id);
  e.SetEventObject(dlg->FindWindow(id));
  dlg->ProcessWindowEvent(e);
}

TEST_F(Console, SettingsAreLiveCancelledOrSaved) {
  wxFont old_font = console->Font;
  int old_height = console->CellHeight;
  wxFont big(24, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
  auto change = [&](RUNView_Props *dlg) {
    EXPECT_TRUE(dlg->ColorPickers[5]);
    EXPECT_FALSE(dlg->ColorPickers[6]) << "six colour rows in a fresh console";
    dlg->FontPicker->SetSelectedFont(big);
    wxFontPickerEvent font(dlg->FontPicker, 6001, big);
    dlg->ProcessWindowEvent(font);
    EXPECT_GT(console->CellHeight, old_height) << "the font shows at once";
    wxColourPickerEvent colour(dlg->ColorPickers[4], 6008, wxColour(1, 2, 3));
    dlg->ProcessWindowEvent(colour);
    EXPECT_EQ(console->Colour(4), wxColour(1, 2, 3));
    wxSpinEvent spin(wxEVT_SPINCTRL, 6000);
    spin.SetPosition(100);
    dlg->ProcessWindowEvent(spin);
    EXPECT_EQ(console->History, 1000) << "the history waits for OK";
    dlg->AutoKillBox->SetValue(false);
    dlg->CloseOnExitBox->SetValue(false);
  };
  wxTEST_DIALOG(menu(wxID_PROPERTIES), DriveProps([&](RUNView_Props *dlg) {
                  change(dlg);
                  std::string shot = std::string(getenv("HOME")) + "/console-settings.png";
                  dlg->Show();
                  wait_for([] { return false; }, 300);
                  EXPECT_TRUE(qtest::snapshot(dlg, shot));
                  printf("screenshot: %s\n", shot.c_str());
                  press(dlg, wxID_CANCEL);
                  return wxID_CANCEL;
                }));
  EXPECT_EQ(console->Font, old_font);
  EXPECT_EQ(console->CellHeight, old_height);
  EXPECT_EQ(console->Colour(4), wxColour(0, 255, 0));
  EXPECT_EQ(console->History, 1000);
  EXPECT_EQ(console->AutoKillChild, 1);

  for (int i = 0; i < 150; i++) console->Add_Str(wxString::Format("line %d\n", i).c_str(), 0);
  wxTEST_DIALOG(menu(wxID_PROPERTIES), DriveProps([&](RUNView_Props *dlg) {
                  change(dlg);
                  press(dlg, wxID_OK);
                  return wxID_OK;
                }));
  EXPECT_EQ(console->History, 100);
  EXPECT_EQ(console->Lines_Filled(), 100);
  EXPECT_STREQ(console->Line(1), "line 149");
  EXPECT_EQ(console->CloseOnExit, 0);

  // After a restart, from the settings file.
  delete wxConfigBase::Set(nullptr);
  RUNView *again = new RUNView(frame, wxID_ANY);
  EXPECT_EQ(again->Font.GetPointSize(), 24);
  EXPECT_EQ(again->Colour(4), wxColour(1, 2, 3));
  EXPECT_EQ(again->History, 100);
  EXPECT_EQ(again->AutoKillChild, 0);
  EXPECT_EQ(again->CloseOnExit, 0);
  // With CloseOnExit off the parent hears nothing, also of a command that
  // runs and ends there.
  size_t reports = frame->states.size();
  again->Queue_Command("true");
  auto again_ended = [&] {
    wxMutexLocker lock(again->Mutex);
    for (int k = again->Lines_Filled() - 1; k >= 1; k--)
      if (std::string(again->Line(k)).compare(0, 17, "PROCESS COMPLETED") == 0)
        return again->Thread && !again->Thread->Running;
    return false;
  };
  EXPECT_TRUE(wait_for(again_ended, 20000));
  wxYield();
  again->Destroy();
  EXPECT_EQ(frame->states.size(), reports + 0) << "only the first console reports";
  delete wxConfigBase::Set(nullptr);
  wxString file = wxString(getenv("HOME")) + "/." + wxTheApp->GetAppName();
  wxRemoveFile(file);
}

TEST(ConsoleEnd, DestroyedWhilePrintingLeavesNoZombie) {
  Parent *frame = new Parent;
  RUNView *console = new RUNView(frame, wxID_ANY);
  console->Queue_Command("yes 'printing on and on'");
  pid_t pid = 0;
  ASSERT_TRUE(wait_for(
      [&] {
        wxMutexLocker lock(console->Mutex);
        pid = console->Thread->Pid;
        return pid > 0 && console->Lines_Filled() > 100;
      },
      5000));
  console->Destroy();
  // Reaped: no such process, not even a zombie.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  frame->Destroy();
  wxYield();
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
