// Start-up in its fixed order, the single instance, the command line, the
// 500 ms timer and the end.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <wx/aui/auibook.h>
#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include "codrel.h"
#include "edit.h"
#include "edit_text.h"
#include "engine.h"
#include "exec.h"
#include "findel.h"
#include "optparam.h"
#include "plat_args.h"
#include "plat_shell.h"
#include "quillet.h"
#include "quillet_app.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "shell_program.h"
#include "ttfencode.h"
#include "xrt.h"

XPS_Module_Struct XVISTREL[16];
int32_t Dummy_Spell_Target;
std::vector<std::string> Codrel_Arguments;
// 1 once a running instance has been sent the line; 0 when the send failed or this process is
// itself the first instance.
int Codrel_Forwarded;

void Codrel_Install_Frame(void);

namespace {

const int kTimerID = 4;
const char *const kProlog = "Codrel/StartUp.ctr";

// Quotes and backslashes are escaped even in a word that gets no surrounding quotes, so a\b
// becomes a\\b either way.
void quote_into(std::string *line, const std::string &text, bool quoted) {
  if (quoted) *line += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') *line += '\\';
    *line += c;
  }
  if (quoted) *line += '"';
}

}  // namespace

std::string Codrel_Command_Line(const std::string &folder, const std::vector<std::string> &args) {
  std::string line;
  quote_into(&line, "-d" + folder, true);
  // After "--" every word is a file, made absolute: never "+<n>" or "-d".
  bool names = false;
  // With folder /w, the arguments +12 and "a b.tex" give "-d/w" +12 "a b.tex". The "--" itself is
  // dropped from the line, and a second one counts as a file name.
  for (const std::string &a : args) {
    if (!names && a == "--") {
      names = true;
      continue;
    }
    std::string word = names && !a.empty() ? plat_name_argument(a, folder) : a;
    line += ' ';
    quote_into(&line, word, word.find(' ') != std::string::npos);
  }
  KRVMessage("INFO: Command_Line - ", line.c_str(), 2);
  return line;
}

void Codrel_Install(void) {
  szAppName = "Corvenna";
  IPC_Service = "/tmp/Tilvex.DDE.Codrel";
  Channel_Execute = Parse_Command_Line;
  Codrel_Use_Drivers();
  Codrel_Install_Frame();
  // Slot 0 and the slots behind the last module stay zeroed. The modules are copied by value into
  // slots 1 to 6, so the table must be filled before PS_Init receives it.
  memset(XVISTREL, 0, sizeof XVISTREL);
  // clang-format off
  const XPS_Module_Struct *modules[] = {&Codrel_Generic, &XPS_Windows,  &Codrel_Widgets,
                                        &XPS_Edit,       &Codrel_Graph, &XPS_TTFEncode};
  // clang-format on
  int slot = 1;
  for (const XPS_Module_Struct *m : modules) XVISTREL[slot++] = *m;
}

// The message function goes in first, since the lines after it already report through message.
// Paint_Level is raised only while the prolog runs and is lowered again whether the prolog
// succeeds or fails.
int Codrel_Init_PS(const char *command_line) {
  SetMessageFunction(p_message);
  message("Command: ", command_line);
  Quillet_Autosave_Start();
  message("Init PS: ", szAppName);
  if (!PS_Init(szAppName, XVISTREL, 0)) return 0;
  Paint_Level++;
  std::string path;
  // Starts as a failure, so a prolog that could not be run and left rc alone does not count as
  // success.
  int rc = -1;
  if (Shell_Run_Prolog(kProlog, message, "ERROR: Can't locate prolog: ",
                       "'<VM>Codrel/StartUp.ctr'", &path, &rc) &&
      rc) {
    PS_handleerror(rc);
    message("ERROR: Problems with execution of prolog: ", path.c_str());
  }
  Paint_Level--;
  return rc == 0;
}

wxBEGIN_EVENT_TABLE(CodrelApp, wxApp)
  EVT_ACTIVATE_APP(CodrelApp::OnActivate)
  EVT_TIMER(kTimerID, CodrelApp::OnTimerEvent)
wxEND_EVENT_TABLE()

CodrelApp::CodrelApp() {}

bool CodrelApp::OnInit() {
  wxLocale *locale = Quillet_Init_Locale();
  std::vector<std::string> args;
  if (Codrel_Arguments.size() > 1) args.assign(Codrel_Arguments.begin() + 1, Codrel_Arguments.end());
  // Built before the instance check because both outcomes need it: it is either sent to the
  // running instance or parsed here after start-up.
  std::string line = Codrel_Command_Line(plat_current_folder(), args);

  if (Shell_Another_Running(&checker, "Tilvex-Codrel-" + wxGetUserId())) {
    // The running instance raises its own frame when the line arrives.
    FindFrame("Corvenna");
    // Codrel_Install, which otherwise sets this name, has not run on this path, and SendCommand
    // needs the service to address.
    IPC_Service = "/tmp/Tilvex.DDE.Codrel";
    Codrel_Forwarded = SendCommand(line.c_str()) ? 1 : 0;
    delete locale;
    // wxWidgets does not call OnExit after a false result, so what this path has to release, such
    // as the locale, is released here.
    return false;
  }
  Shell_Name_App(this, "INFO: Codrel Started: ", "Codrel");
  wxDialog *splash = Splash_Screen("codrel", "Loading Vazoda Zuda Editor (Corvenna)");
  wxYield();
  Quillet_Register_Options();
  PS_registeroptparam_int("SpellTarget", &Dummy_Spell_Target);
  // Must precede the frame and Codrel_Init_PS: it sets the frame kind with its panes and fills the
  // module table handed to the interpreter.
  Codrel_Install();
  Quillet_Install_Bars();

  MyFrame *frame = Shell_Make_Frame(this, "Vazoda Zuda Editor (Corvenna)");
  Shell_Register_Frame("Corvenna");
  frame->Raise();
  server = Create_Server();
  Shell_End_On_Signals(&server, &checker);

  if (!Codrel_Init_PS(line.c_str())) {
    Splash_Close(splash);
    Quillet_Init_Failed("Codrel");
    frame->Destroy();
    delete locale;
    return false;
  }
  frame->SaveDefaultPerspective();
  // Runs only after the prolog has succeeded. The same function is installed as Channel_Execute,
  // so a line from the channel is handled like the program's own.
  Parse_Command_Line(line.c_str());
  Shell_Restore_Layout(frame, true);
  Splash_Close(splash);
  frame->Show();
  if (frame->IsIconized()) frame->Restore();
  if (frame->IsFrozen()) frame->Thaw();
  // Without a page nothing in the frame has the focus, and the menus' keys
  // (Ctrl+N, Ctrl+O, Ctrl+Q) would wait for a click.
  if (frame->Sources() && frame->Sources()->GetPageCount() == 0) {
    frame->SetCanFocus(true);
    frame->SetFocus();
  }
  PS_Ready = 1;
  QuilletUI.InitBars_AfterFrameShow();
  Quillet_Timer_Begin();
  // The id must be the one in the event table, or the ticks never reach OnTimerEvent.
  timer = new wxTimer(this, kTimerID);
  timer->Start(QUILLET_TICK_MS, wxTIMER_CONTINUOUS);
  delete locale;
  // Deleting a wxLocale puts the previous C locale back, so the character type setting has to be
  // made after the delete.
  plat_keep_utf8_ctype();
  return true;
}

int CodrelApp::OnExit() {
  // The timer goes first, so no tick can arrive while the server and the instance checker are
  // being taken down.
  delete timer;
  timer = nullptr;
  Shell_App_End(&checker, &server);
  return 0;
}

void CodrelApp::OnActivate(wxActivateEvent &event) {
  KRVMessage(Quillet_App.AutoSave ? "INFO: Codrel(AS+) is now " : "INFO: Codrel(AS-) is now ",
             event.GetActive() ? "Activated" : "Disactivated", 2);
  event.Skip();
}

void CodrelApp::OnTimerEvent(wxTimerEvent &) { Quillet_Timer_Tick(); }
