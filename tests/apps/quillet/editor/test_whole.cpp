// The editor's start-up code on the editor's whole module table: every
// procedure and event the program and its windows call is there.
#include <fstream>
#include <sstream>

#include "dvi.h"
#include "edit.h"
#include "engine.h"
#include "exec.h"
#include "navigation.h"
#include "opstack.h"
#include "quillet.h"
#include "quillet_app.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "radevor_env.h"

namespace {

using renv::settle;

bool Defined(const std::string &name) {
  std::string program = "/" + name + " where { pop 1 } { 0 } ifelse";
  int32_t depth = PS_VSP;
  if (PS_exec_String(program.c_str()) != 0 || PS_VSP != depth + 1) return false;
  bool known = PS_VStack[--PS_VSP].value.i == 1;
  return known;
}

bool InStatusdict(const std::string &name) {
  std::string program = "statusdict /" + name + " known { 1 } { 0 } ifelse";
  int32_t depth = PS_VSP;
  if (PS_exec_String(program.c_str()) != 0 || PS_VSP != depth + 1) return false;
  return PS_VStack[--PS_VSP].value.i == 1;
}

std::string Slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Line(const _BUFFER *b, int32_t line) {
  const _LINE *l = buf_line(b, line);
  return std::string((const char *)l->text, (size_t)l->length);
}

// Whether the current document's pages hold the text.
bool OnPages(const std::string &text) {
  DVIFind_Struct r = {};
  r.pattern = text.c_str();
  r.length = (int32_t)text.size();
  r.end = -1;
  return DVI_Search_Text(dvi, &r, nullptr) == 1;
}

class Whole : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Quillet_Register_Options();
    QuilletUI_Install_Edit_Shell();
    Quillet_Install_Bars();
    Quillet_Program_Modules();
    frame = new MyFrame(nullptr, wxID_ANY, "Tilvex Quillet", wxPoint(0, 0), wxSize(1000, 700),
                        wxDEFAULT_FRAME_STYLE);
    wxTheFrame = frame;
    ASSERT_EQ(Quillet_Init_Common("", XVISTREL), 1);
    frame->Show();
    PS_Ready = 1;
    settle();
  }
  static MyFrame *frame;
};
MyFrame *Whole::frame;

TEST_F(Whole, EveryProcedureTheProgramCallsIsDefined) {
  const char *called[] = {
      // The shell and the frame.
      "Close", "CommandLine", "ControlBar", "ControlBarTips", "ConsoleState", "$MessagesState",
      "$AlarmButton", "PENDED", "Menu", "UpdateVolatileOptions", "handleerror",
      // The source windows.
      "KeyDown", "KeyUp", "UniChar", "UndefinedKey", "ZOOM", "LBUTTONDOWN", "LBUTTONUP",
      "MBUTTONDOWN", "MBUTTONUP", "RBUTTONDOWN", "RBUTTONUP", "MOUSEMOVE",
      // The page view, its tools and the document.
      "DVI_UniChar", "DVI_ZOOM", "DVI_LBUTTONUP", "DVI_MBUTTONUP", "DVI_RBUTTONUP",
      "DVIPageFault", "OpenDoc", "StartDoc", "UpdatePageCommands", "EnableRegionCommands",
      "$DefineBookMark", "HyperShell", "CallEditor",
      // The engine binding.
      "$FileClosed", "$ToggleTeXErrorBar", "$ToggleSyncPreviewBar"};
  for (const char *name : called) EXPECT_TRUE(Defined(name)) << name;
  for (const char *name : {".File", ".Select", ".Undo", ".Redo", ".Save", ".SaveAll"})
    EXPECT_TRUE(InStatusdict(name)) << name;
  EXPECT_EQ(PS_VSP, 0);
}

TEST_F(Whole, ATeXFileOnTheCommandLineOpensWithItsSourceAndPages) {
  if (!renv::have("latex")) GTEST_SKIP() << "latex is not installed";
  std::string source = renv::shell("kpsewhich sample2e.tex");
  while (!source.empty() && (source.back() == '\n' || source.back() == ' ')) source.pop_back();
  ASSERT_FALSE(source.empty());
  std::string path = renv::folder() + "/sample2e.tex";
  renv::shell("rm -f '" + renv::folder() + "'/sample2e.tex.Backup*");
  {
    std::ifstream in(source);
    std::ofstream out(path);
    out << in.rdbuf();
  }
  Parse_Command_Line(path.c_str());
  settle();
  ASSERT_NE(dvi, nullptr) << "the document is typeset";
  EXPECT_GE(dvi->pages, 1);
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->views, nullptr);
  EXPECT_NE(b->views->window, nullptr) << "its source in a window";
  std::string shot = std::string(getenv("HOME")) + "/whole-sample2e.png";
  renv::screenshot(frame, shot);
  printf("screenshot: %s\n", shot.c_str());

  // A word typed into the source window, as its keys arrive, reaches the
  // page through the update cycle.
  EXPECT_FALSE(OnPages("Zebra"));
  _VIEW *v = b->views;
  int32_t line = 0;
  while (line < b->lines && Line(b, line).rfind("This is an example", 0) != 0) line++;
  ASSERT_LT(line, b->lines);
  v->cursor = {line, 0};
  for (char c : std::string("Zebra ")) ScrEvent(v, "UniChar", 1, c);
  settle();
  EXPECT_EQ(Line(b, line).rfind("Zebra This is", 0), 0u) << Line(b, line);
  EXPECT_TRUE(OnPages("Zebra")) << "flags " << b->flags << " minline " << b->minline << " of "
                                << b->lines << " pages " << dvi->pages << " ready " << TeXIsReady;
  renv::screenshot(frame, std::string(getenv("HOME")) + "/whole-typed.png");
  // File > Save writes the change and keeps the original as a backup.
  std::string original = Slurp(path);
  wxCommandEvent save(wxEVT_MENU, 104);
  frame->ProcessWindowEvent(save);
  settle();
  EXPECT_NE(Slurp(path).find("Zebra This is an example"), std::string::npos);
  std::string backups = renv::shell("ls '" + renv::folder() + "' | grep -c '^sample2e.tex.Backup'");
  EXPECT_EQ(backups.substr(0, 1), "1") << renv::shell("ls '" + renv::folder() + "'");
  EXPECT_TRUE(Slurp(renv::folder() + "/" +
                    renv::shell("ls '" + renv::folder() + "' | grep '^sample2e.tex.Backup' | tr -d '\\n'")) ==
              original);
  // Undone key by key, the page follows again.
  for (int i = 0; i < 6 && Line(b, line).rfind("This is", 0) != 0; i++)
    ScrEvent(v, "KeyDown", 2, 'Z', 1);
  settle();
  EXPECT_EQ(Line(b, line).rfind("This is an example", 0), 0u) << Line(b, line);
  EXPECT_FALSE(OnPages("Zebra"));
}

// A document with an error: the pages before it stay, and Typeset > Go to
// Error puts the source cursor on the error's line.
TEST_F(Whole, GoToErrorFindsTheLine) {
  std::string path = renv::folder() + "/broken.tex";
  {
    std::ofstream out(path);
    out << "\\documentclass{article}\n\\begin{document}\nFirst page.\n\\newpage\n"
           "Second \\undefinedcommand page.\n\\end{document}\n";
  }
  Parse_Command_Line(path.c_str());
  settle();
  ASSERT_NE(dvi, nullptr);
  EXPECT_GE(dvi->pages, 1);
  EXPECT_TRUE(OnPages("First"));
  EXPECT_FALSE(OnPages("NotOnAnyPage"));  // the engine runs on to the end
  EXPECT_GE(TeXErrorCount, 1);
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->views, nullptr);
  b->views->cursor = {0, 0};
  wxCommandEvent go(wxEVT_MENU, 301);
  frame->ProcessWindowEvent(go);
  settle();
  EXPECT_EQ(b->views->cursor.line, 4);
  EXPECT_TRUE(frame->IsShown());
}

// Quitting with a modified file asks; Cancel keeps the editor and the
// text, Yes saves and ends.
std::vector<std::string> Asked;
int Answer;
int Box(const wxString &text, const wxString &caption, long) {
  Asked.push_back((caption + "|" + text).ToStdString());
  return Answer;
}

TEST_F(Whole, QuittingAsksToSaveModifiedFiles) {
  std::string path = renv::folder() + "/quit.tex";
  {
    std::ofstream out(path);
    out << "\\documentclass{article}\n\\begin{document}\nKept.\n\\end{document}\n";
  }
  Parse_Command_Line(path.c_str());
  settle();
  _BUFFER *b = Find_Buffer(path.c_str());
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->views, nullptr);
  b->views->cursor = {2, 0};
  for (char c : std::string("More ")) ScrEvent(b->views, "UniChar", 1, c);
  ASSERT_TRUE(b->flags & BF_MODIFIED);
  QuilletChooser.MessageBox = Box;
  Answer = wxCANCEL;
  frame->Close(false);
  settle();
  ASSERT_FALSE(Asked.empty());
  EXPECT_EQ(Asked[0], "Save the changes before quitting?|" + path);
  EXPECT_TRUE(frame->IsShown()) << "Cancel keeps the editor";
  EXPECT_EQ(Slurp(path).find("More"), std::string::npos);
  Answer = wxYES;
  frame->Close(false);
  settle();
  EXPECT_NE(Slurp(path).find("More Kept."), std::string::npos);
  EXPECT_TRUE(wxTopLevelWindows.IsEmpty()) << "the editor ended";
  QuilletChooser = {};
  wxTheFrame = nullptr;
}

}  // namespace
