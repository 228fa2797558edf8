// Start-up of one instance (forwarding, windowed or console), activation
// and the end. No timer and no autosave: there is nothing to save.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <wx/config.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>

#include "dict.h"
#include "dvi.h"
#include "engine.h"
#include "exec.h"
#include "findel.h"
#include "graph.h"
#include "navigation.h"
#include "pagedraw.h"
#include "pkdecode.h"
#include "plat_args.h"
#include "plat_shell.h"
#include "ps2ttf.h"
#include "quillet.h"
#include "quillet_app.h"
#include "quillet_editor.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "radevor.h"
#include "radevor_seams.h"
#include "shell_program.h"
#include "ttfencode.h"
#include "vistrel.h"
#include "xrt.h"

XPS_Module_Struct XVISTREL[16];
std::string Frame_Title;
std::string Vistrel_AppName;
std::vector<std::string> Vistrel_Arguments;
int Vistrel_Status = -1;

namespace {

const char *const kProlog = "vistrel/StartUp.ctr";

// The editor's names for the page view's operators, and the tools the
// viewer does not have.
const char *const kAliases[] = {"systemdict /redrawwindow   /redrawpreview   load put",
                                "systemdict /sethlcolor     /setdvicolor     load put",
                                "systemdict /currenthlcolor /currentdvicolor load put",
                                "systemdict /currentdock    0 put",
                                "systemdict /setdock  /pop load put",
                                "systemdict /currentmousetool 0 put",
                                "systemdict /setmousetool  /pop load put"};

}  // namespace

void Vistrel_Install(const Vistrel_Identity &who) {
  Frame_Title = who.title;
  Vistrel_AppName = who.app_name;
  szAppName = Vistrel_AppName.c_str();
  IPC_Service = who.service;
  Channel_Execute = Parse_Command_Line;
  DVI_FileOnly = 1;
  RaDEvor_Variant = RaDEvorVariant_Struct{0, 0, 0, 0, 0};
  PS2TTF_Install();
  QuilletUI_Install_Windows();
  RaDEvor_Install();
  Vistrel_Install_Export();
  Quillet_Install_DVINav();
  Quillet_Install_Engine();
  Vistrel_Install_Frame();
  memset(XVISTREL, 0, sizeof XVISTREL);
  const XPS_Module_Struct *modules[] = {&XPS_RaDEvor, &Vistrel_View_Gen, &XPS_Windows,
                                        &Vistrel_Widgets, &XPS_Graph, &XPS_PKDecode,
                                        &XPS_TTFEncode, &XPS_VISTREL};
  int slot = 1;
  for (const XPS_Module_Struct *m : modules) XVISTREL[slot++] = *m;
}

int Vistrel_Init_PS(const char *command_line) {
  SetMessageFunction(Vistrel_Message);
  message("Command: ", command_line);
  message("Init PS: ", szAppName);
  if (!PS_Init(szAppName, XVISTREL, 0)) return 0;
  Quillet_Fonts_Install();
  Paint_Level++;
  PS_customdict = PS_globaldict;
  for (const char *line : kAliases) PS_exec_String(line);
  std::string path;
  int rc = -1;
  bool found =
      Shell_Run_Prolog(kProlog, message, "ERROR: Can't locate prolog: <VM>", kProlog, &path, &rc);
  Paint_Level--;
  if (found && rc) {
    PS_handleerror(rc);
    message("ERROR: Problems with execution of prolog: ", path.c_str());
  }
  return rc == 0;
}

int Vistrel_Run_Windowless(int argc, char **argv) {
  // The toolkit's base (settings, locale) under a console application: no
  // window system is opened.
  wxApp::SetInstance(new wxAppConsole);
  if (!wxEntryStart(argc, argv)) {
    fprintf(stderr, "vistrel: the toolkit's base could not start\n");
    return 1;
  }
  wxLocale *locale = Quillet_Init_Locale();
  SetMessageFunction(Vistrel_Message);
  KRVMessage("INFO: VISTREL Started: ", "", 2);
  std::vector<std::string> args(Vistrel_Arguments.begin() + (Vistrel_Arguments.empty() ? 0 : 1),
                                Vistrel_Arguments.end());
  Vistrel_Identity who = Vistrel_Identify(args);
  KRVMessage("INFO: VISTREL is running in Console mode...", "", 2);
  Vistrel_Install(who);
  std::string line = Vistrel_Command_Line(Vistrel_Absolute_Names(Vistrel_Arguments, plat_current_folder()));
  KRVMessage("INFO: Command_Line - ", line.c_str(), 2);
  KRVMessage("INFO: VISTREL Started: ", "GO...", 2);
  wxAppConsole::GetInstance()->SetVendorName("Tilvex");
  wxAppConsole::GetInstance()->SetAppName(wxString::FromUTF8(Vistrel_AppName.c_str()));
  if (wxConfigBase *config = wxConfigBase::Get(true)) config->SetRecordDefaults(true);
  Quillet_Register_Options();
  Quillet_Install_Bars();
  Shell_Register_Frame(szAppName);
  int status = 1;
  if (!Vistrel_Init_PS(line.c_str())) {
    fprintf(stderr, "vistrel: There is an error in initialization of Tilvex DVI Viewer: the "
                    "problem is in startup prologs or unaccessible resources.\n");
  } else {
    ScrEvent(nullptr, "CommandLine", 21, (intptr_t)line.c_str());
    PS_Ready = 1;
    // A document that could not be opened fails the run.
    status = dvi && dvi->pages > 0 ? 0 : 1;
    // The close a frame would ask for: the start-up code's "Close".
    In_Close = 1;
    Enable_Exit = 0;
    PS_exec_Custom("Close");
    In_Close = 0;
  }
  wxSingleInstanceChecker *checker = nullptr;
  MyServer *server = nullptr;
  Shell_App_End(&checker, &server);
  delete locale;
  wxEntryCleanup();
  return status;
}

wxBEGIN_EVENT_TABLE(VistrelApp, wxApp)
  EVT_ACTIVATE_APP(VistrelApp::OnActivate)
wxEND_EVENT_TABLE()

bool VistrelApp::OnInit() {
  wxLocale *locale = Quillet_Init_Locale();
  SetMessageFunction(Vistrel_Message);
  KRVMessage("INFO: VISTREL Started: ", "", 2);
  std::vector<std::string> args;
  if (Vistrel_Arguments.size() > 1) args.assign(Vistrel_Arguments.begin() + 1, Vistrel_Arguments.end());
  Vistrel_Identity who = Vistrel_Identify(args);
  if (!who.valid) {
    // The id names files and a socket: one that could name another folder
    // is refused before anything is made.
    fprintf(stderr, "vistrel: the instance id \"%s\" is refused: only letters, digits, "
                    "\"-\", \"_\" and \".\" (not first), up to %d characters\n",
            who.id.c_str(), VISTREL_ID_MAX);
    delete locale;
    return false;
  }
  if (who.console) KRVMessage("INFO: VISTREL is running in Console mode...", "", 2);
  Vistrel_Install(who);
  KRVMessage("INFO: VISTREL AppID: ", who.checker.c_str(), 2);
  KRVMessage("INFO: VISTREL Frame Name: ", who.app_name.c_str(), 2);
  std::vector<std::string> named = Vistrel_Absolute_Names(Vistrel_Arguments, plat_current_folder());
  std::string line = Vistrel_Command_Line(named);
  KRVMessage("INFO: Command_Line - ", line.c_str(), 2);

  if (!who.console) {
    if (Shell_Another_Running(&checker, who.checker)) {
      // The running instance raises its own frame when the line arrives.
      Vistrel_Status = SendCommand(line.c_str()) ? 0 : 1;
      delete locale;
      return false;
    }
  }
  Shell_Name_App(this, "INFO: VISTREL Started: ", wxString::FromUTF8(Vistrel_AppName.c_str()));
  Quillet_Register_Options();
  Quillet_Install_Bars();

  MyFrame *frame = Shell_Make_Frame(this, wxString::FromUTF8(Frame_Title.c_str()));
  Shell_Register_Frame(szAppName);
  if (!who.console) {
    server = Create_Server();
    // Ended by a signal, the lock must still go: left behind, it names a
    // pid that a later process may be given, and every start would then
    // hand its line to nobody.
    Shell_End_On_Signals(&server, &checker);
  }

  if (!Vistrel_Init_PS(line.c_str())) {
    Quillet_Init_Failed("DVI Viewer");
    frame->Destroy();
    delete locale;
    return false;
  }
  frame->SaveDefaultPerspective();
  Shell_Restore_Layout(frame, false);
  if (!who.console) {
    // The frame shows first; the pages follow in the paint after.
    Pages_AfterFrame = 1;
    frame->Show();
    frame->Raise();
  }
  // Handing the line over raises the frame, which would show it: in
  // console mode the event goes in directly.
  if (who.console)
    ScrEvent(nullptr, "CommandLine", 21, (intptr_t)line.c_str());
  else
    Parse_Command_Line(line.c_str());
  PS_Ready = 1;
  if (!who.console) QuilletUI.InitBars_AfterFrameShow();
  delete locale;
  plat_keep_utf8_ctype();
  if (who.console) {
    // A document that could not be opened fails the run.
    Vistrel_Status = dvi && dvi->pages > 0 ? 0 : 1;
    frame->Close(false);
    return false;
  }
  return true;
}

int VistrelApp::OnExit() {
  Shell_App_End(&checker, &server);
  RaDEvor_EndPages();
  return 0;
}

void VistrelApp::OnActivate(wxActivateEvent &event) {
  KRVMessage("INFO: VISTREL is now ", event.GetActive() ? "Activated" : "Disactivated", 2);
  if (RaDEvor_View()) Check_Update();
}
