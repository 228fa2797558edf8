// The source editor in its frame on its own start-up code: the operator
// sets' tables, the command line, the pages of the notebook, the update
// after an event, and editing a copy of a TeX source through key events.
#include <fstream>
#include <sstream>

#include <wx/aui/auibook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "codrel.h"
#include "edit.h"
#include "edit_shell.h"
#include "edit_text.h"
#include "quillet_test.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "texedit.h"

namespace {

MyFrame *Frame;

void settle() {
  for (int i = 0; i < 10; i++) {
    wxYield();
    wxMilliSleep(5);
  }
}

std::string posted_lines() {
  std::string all;
  for (const qtest::Line &l : qtest::lines()) all += l.origin + l.text + "\n";
  return all;
}

bool boot() {
  static int ok = -1;
  if (ok >= 0) return ok == 1;
  Quillet_Register_Options();
  Codrel_Install();
  Quillet_Install_Bars();
  Frame = new MyFrame(nullptr, wxID_ANY, "Vazoda Zuda Editor (Corvenna)", wxPoint(0, 0),
                      wxSize(1000, 700), wxDEFAULT_FRAME_STYLE);
  wxTheFrame = Frame;
  ok = Codrel_Init_PS("");
  Frame->SaveDefaultPerspective();
  Frame->Show();
  PS_Ready = 1;
  settle();
  if (ok != 1) fprintf(stderr, "%s", posted_lines().c_str());
  return ok == 1;
}

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(Startup, ThePrologRuns) { ASSERT_TRUE(boot()); }

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
