// The engine's runs and the fonts being made, applied between events (the
// shell's QuilletEngine_Seams), and the editor's start around them.
#include <string>
#include <utility>

#include <wx/timer.h>

#include "dvinav_seams.h"
#include "dvinfo.h"
#include "edit_shell.h"
#include "engine.h"
#include "exec.h"
#include "findel.h"
#include "fontmake.h"
#include "kernelcase.h"
#include "navigation.h"
#include "quillet.h"
#include "quillet_editor.h"
#include "quillet_ui.h"
#include "shell_program.h"
#include "xrt.h"

namespace {

void engine_work(void) {
  int32_t mark;
  int result = Engine_Async() ? Engine_Poll(0) : 0;
  // New pages go on the screen now, not at the toolkit's next frame: this
  // runs between events, where a paint may run.
  DVINavSeams_Struct nav = DVINav_GetSeams();
  mark = Engine_TraceClock();
  if ((result & 1) && nav.DVIUpdate) nav.DVIUpdate();
  Engine_TraceStep("the paint of the new pages", &mark);
  // The status bar says the errors the run met, as they come.
  if (result) Quillet_Report_Errors();
  Engine_TraceStep("the errors reported", &mark);
  Quillet_Outline_Settle();
  Engine_TraceStep("the outline settled", &mark);
}

void engine_end(void) { Engine_SetWaker(nullptr); }

// A face script draws with the button's size as the page's.
void swap_page_size(int32_t *width, int32_t *height) {
  std::swap(dvinfo.page_width, *width);
  std::swap(dvinfo.page_height, *height);
}

// The engine's wake-up reaches the window's thread through the toolkit's
// idle call, which waits behind the paints of a frame just shown: the run
// begun during the start would be applied at the first tick only.
class StartPoll : public wxTimer {
 public:
  void Notify() override {
    Quillet_Engine_Poll();
    if (!Engine_Busy() || ++ticks >= kTicks) Stop();
  }
  int ticks = 0;
  static const int kMs = 20, kTicks = 500;
};
StartPoll *Start_Poll;

int say_start(const char *text, const char *detail) { return KRVMessage(text, detail, 1); }

}  // namespace

void Quillet_Install_Engine(void) {
  QuilletEngine_SetSeams({engine_work, DVI_FontsPoll, engine_end});
  QuilletUI_Seams ui = QuilletUI;
  ui.Swap_Page_Size = swap_page_size;
  QuilletUI_SetSeams(ui);
}

void Quillet_Fonts_Install(void) { DVI_FontsInstall(Quillet_Fonts_Wake); }

void Quillet_Start_Poll(void) {
  if (!Start_Poll) Start_Poll = new StartPoll;
  Start_Poll->ticks = 0;
  Quillet_Engine_Poll();
  if (Engine_Busy()) Start_Poll->Start(StartPoll::kMs, wxTIMER_CONTINUOUS);
}

void Quillet_Start_Poll_Stop(void) {
  delete Start_Poll;
  Start_Poll = nullptr;
}

int Quillet_Init_Common(const char *command_line, XPS_Module_Struct *modules) {
  SetMessageFunction(VISTREL_message);
  KRVMessage("Command: ", command_line, 1);
  Cur.stop = -2;
  KRVMessage("Init PS: ", szAppName, 1);
  if (!PS_Init(szAppName, modules, 1)) {
    Edit_Shell.Clear_PageCache("Exit", 0);
    return 0;
  }
  PSOBJ_Struct custom = PS_DictObject(PS_customdict);
  PS_def(PS_systemdict, PS_LookUp_Name("customdict", 1), &custom);
  Quillet_Fonts_Install();
  Paint_Level++;
  std::string path;
  int rc = 0;
  bool found = Shell_Run_Prolog("Quillet/StartUp.ctr", say_start, "ERROR: Can't locate prolog: ",
                                "'<VM>Quillet/StartUp.ctr'", &path, &rc);
  Paint_Level--;
  if (!found) {
    Edit_Shell.Clear_PageCache("Exit", 0);
    return 0;
  }
  if (rc == 0) return 1;
  PS_handleerror(rc);
  KRVMessage("ERROR: Problems with execution of prolog: ", path.c_str(), 1);
  Edit_Shell.Clear_PageCache("Exit", 0);
  return 0;
}
