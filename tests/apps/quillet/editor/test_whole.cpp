// The editor's start-up code on the editor's whole module table: every
// procedure and event the program and its windows call is there.
#include "exec.h"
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

}  // namespace
