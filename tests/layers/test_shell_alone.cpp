// The shell linked without any document window: its frame stands panels
// in for the windows, and makes the ones a program registers.
#include <wx/panel.h>

#include <string>
#include <vector>

#include "doc_windows.h"
#include "edit.h"
#include "edit_text.h"
#include "quillet_test.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"

namespace {

std::vector<std::string> queued;

// A console of the program's: a panel that keeps the commands queued on it.
wxWindow *test_console(wxWindow *parent) {
  return new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "TestConsole");
}
void test_queue(wxWindow *console, const char *command, int target, int signal) {
  queued.push_back(console->GetName().ToStdString() + ":" + command + ":" +
                   std::to_string(target) + ":" + std::to_string(signal));
}

MyFrame *new_frame() {
  MyFrame *f = new MyFrame(nullptr, wxID_ANY, "alone", wxDefaultPosition, wxSize(900, 600),
                           wxDEFAULT_FRAME_STYLE);
  wxTheFrame = f;
  f->Show();
  return f;
}

void close_frame() {
  wxTheFrame->Destroy();
  wxTheFrame = nullptr;
  wxYield();
}

TEST(ShellAlone, StandInsThenTheProgramsWindows) {
  static XPS_Module_Struct modules[3] = {{}, XPS_Edit, {}};
  ASSERT_EQ(PS_Init("Test", modules, 1), 1);
  QuilletUI_Install_Edit_Shell();
  ASSERT_EQ(DocWindows.Console, nullptr) << "no window library is linked";

  new_frame();
  struct Row {
    wxWindow *window;
    const char *name;
  } rows[] = {{wxTheConsole, "RUNView"}, {wxTheView, "RaDEvor"}};
  for (const Row &r : rows) {
    ASSERT_NE(r.window, nullptr) << r.name;
    EXPECT_EQ(r.window->GetName(), r.name);
    EXPECT_TRUE(dynamic_cast<wxPanel *>(r.window)) << r.name;
  }
  _VIEW *v = AttachView(Create_Buffer("/tmp/alone.tex"), 0, 16);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(AttachWindow(v, 0, 0, 10, 10, 20), 1);
  wxWindow *page = Quillet_Frame()->Sources()->GetPage(0);
  EXPECT_EQ(page->GetName(), "TeXEdit");
  // Nothing to queue on, nothing to scroll: no call reaches a window.
  QuilletDoc.Queue_Command("latex x");
  QuilletDoc.Scroll(wxVERTICAL, 2, 0);
  EXPECT_TRUE(queued.empty());
  DetachWindowEx(v);
  close_frame();

  // The program registers its console: the next frame makes it and the
  // shell's commands reach it.
  DocWindows.Console = test_console;
  DocWindows.Queue_Command = test_queue;
  new_frame();
  EXPECT_EQ(wxTheConsole->GetName(), "TestConsole");
  QuilletDoc.Queue_Command("latex x");
  QuilletDoc.Queue_Command_Ex("bibtex x", 2, 5);
  EXPECT_EQ(queued, (std::vector<std::string>{"TestConsole:latex x:0:0", "TestConsole:bibtex x:2:5"}));
  close_frame();
  DocWindows = DocWindows_Struct{};
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
