// The editor's application object: brings the program up in its fixed
// order, ticks the timer, follows activation, and gives things back.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "engine.h"
#include "findel.h"
#include "myapp.h"
#include "plat_shell.h"
#include "quillet.h"
#include "quillet_app.h"
#include "quillet_editor.h"
#include "quillet_image.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "shell_program.h"

namespace {
const int kTimerID = 4;
}  // namespace

wxBEGIN_EVENT_TABLE(MyApp, wxApp)
  EVT_ACTIVATE_APP(MyApp::OnActivate)
  EVT_TIMER(kTimerID, MyApp::OnTimerEvent)
wxEND_EVENT_TABLE()

MyApp::MyApp() : timer(this, kTimerID) {}

bool MyApp::OnInit() {
  fputs("Quillet - MyApp::OnInit Started\n", stderr);
  wxLocale *locale = Quillet_Init_Locale();
  Shell_Name_App(this, "INFO: Quillet Started: ", "Quillet");
  wxDialog *splash = Splash_Screen("quillet", "Loading Tilvex Quillet - True WYSIWYG LaTeX Editor.");
  wxYield();
  Quillet_Register_Options();
  QuilletUI_Install_Edit_Shell();
  Quillet_Install_Bars();
  // The modules' windows (the page view) join before the frame docks them.
  Quillet_Program_Modules();

  MyFrame *frame = Shell_Make_Frame(this, "Tilvex Quillet - prototype");
  frame->Raise();

  int32_t handle = plat_window_number();
  char service[64];
  snprintf(service, sizeof service, "/tmp/Tilvex.DDE.QL%d", handle);
  IPC_Service = service;
  Channel_Execute = Quillet_Channel_Execute;
  server = Create_Server();
  Shell_End_On_Signals(&server);
  Quillet_Init_Platform(0, handle);

  std::string line = Quillet_Files_Line(argc, (const wchar_t *const *)(wchar_t **)argv);
  if (!Quillet_Init_Common(line.c_str(), XVISTREL)) {
    Splash_Close(splash);
    Quillet_Init_Failed();
    Engine_SetWaker(nullptr);  // the start-up's run, as OnExit does
    frame->Destroy();
    delete locale;
    return false;
  }
  Splash_Close(splash);
  frame->Show();
  Quillet_Autosave_Start();
  Parse_Command_Line(line.c_str());
  frame->SaveDefaultPerspective();
  Shell_Restore_Layout(frame, false);
  PS_Ready = 1;
  QuilletUI.InitBars_AfterFrameShow();
  Quillet_Init_Platform_End();
  Quillet_Timer_Begin();
  timer.Start(QUILLET_TICK_MS, wxTIMER_CONTINUOUS);
  // The run begun during the start (TeX began before the window) is
  // shown as soon as it ends.
  Quillet_Start_Poll();
  delete locale;
  plat_keep_utf8_ctype();
  return true;
}

int MyApp::OnExit() {
  timer.Stop();
  Quillet_Start_Poll_Stop();
  // A run of TeX going on ends first: nothing wakes an application gone.
  Engine_SetWaker(nullptr);
  delete wxConfigBase::Set(nullptr);
  if (server) Delete_Server(server);
  server = nullptr;
  return 0;
}

void MyApp::OnActivate(wxActivateEvent &event) {
  Quillet_Activate(event.GetActive() ? 1 : 0);
  event.Skip();
}

void MyApp::OnTimerEvent(wxTimerEvent &) { Quillet_Timer_Tick(); }
