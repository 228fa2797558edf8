// Start-up of the dialog host: one copy per user, the interpreter with its
// modules, the prolog "Ferrane/StartUp.ctr" and its CommandLine. With no
// window left the process ends; it never stays behind unseen.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <unistd.h>

#include <wx/config.h>
#include <wx/image.h>
#include <wx/snglinst.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "engine.h"
#include "exec.h"
#include "ferrow.h"
#include "findel.h"
#include "line.h"
#include "opstack.h"
#include "plat_args.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "ttfencode.h"
#include "xrt.h"

const char *const FDL_Frame_Name = "Ferrow";
int32_t FDL_Frame_Name_Saved;
XPS_Module_Struct XInkrun[6];
int32_t Parent_Window;
// -1 until the toolkit has started and OnInit runs.
int FerrowApp::Status = -1;

namespace {

const char kOnInit[] = "Ferrow::OnInit --- ";
const char kProlog[] = "Ferrane/StartUp.ctr";

int channel_execute(const char *line) {
  KRVMessage("INFO: DDE server Execute ", line, 2);
  return Ferrow_Parse_Command_Line(line, "Mirabel");
}

// Null hooks the shell calls for a frame this program has not.
void raise_dialog() {
  if (!wxTheDialog) return;
  if (wxTheDialog->IsIconized()) wxTheDialog->Iconize(false);
  wxTheDialog->Raise();
}

// True while a window of ours is on the screen or about to be.
bool windows_left() {
  for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node;
       node = node->GetNext()) {
    wxWindow *w = node->GetData();
    if (!wxTheApp->IsScheduledForDestruction(w) && w->IsShown()) return true;
  }
  return false;
}

// The program a command names, found as execvp would find it: the toolkit
// reports a start that fails in the child as a started process.
bool startable(const wxString &program) {
  std::string p = program.ToStdString(wxConvLibc);
  if (p.empty()) return false;
  if (p.find('/') != std::string::npos) return access(p.c_str(), X_OK) == 0;
  const char *path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = end > at ? dirs.substr(at, end - at) : ".";
    if (access((dir + "/" + p).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// system's start: the words parted at blanks only (no quote or backslash
// makes another), started without waiting.
long start(const char *command) {
  std::vector<std::string> words = plat_split_words(command);
  if (words.empty() || !startable(wxString(words[0].c_str(), wxConvLibc))) return 0;
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  return wxExecute(argv.data(), wxEXEC_ASYNC);
}

}  // namespace

void Ferrow_Install(void) {
  szAppName = "Ferrane";
  IPC_Service = FERROW_SERVICE;
  Channel_Execute = channel_execute;
  wxTheFrame = nullptr;
  memset(XInkrun, 0, sizeof XInkrun);
  Line_Seams.Start = start;
  const XPS_Module_Struct *modules[] = {&XPS_DialogLine, &XPS_Windows, &Ferrow_Widgets,
                                        &XPS_TTFEncode};
  int slot = 1;
  for (const XPS_Module_Struct *m : modules) XInkrun[slot++] = *m;
  Quillet_Install_Bars();
  Ferrow_Install_Dialogs();
}

int Ferrow_Init(void) {
  message("Ferrow_Init --- ", "Start");
  return 1;
}

int Ferrow_Parse_Command_Line(const char *command, const char *) {
  message("Received Cmd: ", command ? command : "");
  raise_dialog();
  return 1;
}

const char *Ferrow_Start_PS(void) {
  if (!PS_Init("Ferrane", XInkrun, 0)) return "ERROR: Interpreter Initialization error.\n";
  // The about text names the system's version.
  PS_exec_String("userdict /TilvexVersion (" TILVEX_VERSION ") readonly put");
  const char *found = KRVSearch("VM", kProlog);
  if (!found) {
    message("ERROR: Can't locate prolog 'Ferrane/StartUp.ctr' - ", "");
    return "ERROR: Can't locate prolog 'Ferrane/StartUp.ctr'\n";
  }
  std::string path = found;
  int rc = PS_run(path.c_str());
  if (rc) {
    PS_handleerror(rc);
    message("ERROR: Problems with execution of prolog: ", path.c_str());
    return "ERROR: Problems with execution of prolog 'Ferrane/StartUp.ctr'\n";
  }
  return nullptr;
}

int Ferrow_Run_CommandLine(const std::string &line) {
  // A copy in VM, read-only: the procedure never writes over our text.
  PS_VSP = 0;
  if (PS_PushString(line.c_str(), 1)) return VMerror;
  PS_VStack[PS_VSP - 1].type |= PSA_NOWRITE;
  int rc = PS_exec_String("CommandLine");
  if (rc) PS_handleerror(rc);
  return rc;
}

bool FerrowApp::OnInit() {
  Status = 0;
  message(kOnInit, "Start");
  std::string line = Quillet_Command_Line(argc, (const wchar_t *const *)(wchar_t **)argv);
  checker = new wxSingleInstanceChecker("Tilvex-Ferrow-" + wxGetUserId());
  if (checker->IsAnotherRunning()) {
    // The running copy raises its dialog itself when the line arrives.
    FindFrame(FDL_Frame_Name);
    IPC_Service = FERROW_SERVICE;
    SendCommand(line.c_str());
    Release();
    Status = 0;
    return false;
  }
  wxInitAllImageHandlers();
  message(kOnInit, "Names");
  SetVendorName("Tilvex");
  SetAppName("Ferrow");
  message(kOnInit, "pConfig");
  wxConfigBase::Get(true);
  message(kOnInit, "Command_Line");
  if (!Ferrow_Init()) {
    Release();
    Status = 1;
    return false;
  }
  message(kOnInit, "Parse_Command_Line");
  Ferrow_Parse_Command_Line(line.c_str(), "OnInit");
  Ferrow_Install();
  if (const char *failure = Ferrow_Start_PS()) {
    Ferrow_Failure(failure);
    Release();
    Status = 1;
    return false;
  }
  server = Create_Server();
  int rc = Ferrow_Run_CommandLine(line);
  message(kOnInit, "Ending");
  if (rc) {
    Ferrow_Failure("ERROR: CommandLine of 'Ferrane/StartUp.ctr' failed\n");
    Release();
    Status = 1;
    return false;
  }
  // A dialog run modally here has ended already: with nothing on the
  // screen the toolkit's loop would run on unseen.
  if (!windows_left()) {
    Release();
    Status = 0;
    return false;
  }
  return true;
}

void FerrowApp::Release() {
  if (server) Delete_Server(server);
  server = nullptr;
  if (wxConfigBase *config = wxConfigBase::Get(false)) config->Flush();
  delete wxConfigBase::Set(nullptr);
  delete checker;
  checker = nullptr;
}

int FerrowApp::OnExit() {
  Release();
  return 0;
}
