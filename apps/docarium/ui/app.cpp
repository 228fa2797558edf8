// The application object: one organizer per user, the command channel, and
// the command line that every topic request goes through.
#include <wx/config.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "appkit.h"
#include "command_channel.h"
#include "docarium_ui.h"
#include "findel.h"
#include "plat_shell.h"
#include "xrt.h"

int Docarium_Argc;
char **Docarium_Argv;
bool Docarium_Forwarded;

namespace {

const char kLog[] = "Docarium::OnInit --- ";

std::string joined_arguments(const wxApp &app) {
  if (Docarium_Argv) return Command_Line(Docarium_Argc, Docarium_Argv);
  std::vector<std::string> bytes;
  for (int i = 0; i < app.argc; i++) bytes.push_back(app.argv[i].ToStdString(wxConvLibc));
  std::vector<const char *> args;
  for (const std::string &b : bytes) args.push_back(b.c_str());
  return Command_Line((int)args.size(), args.data());
}

}  // namespace

int Parse_Command_Line(const char *text, const char *source) {
  (void)source;
  if (wxTheFrame && wxTheFrame->IsIconized()) wxTheFrame->Iconize(false);
  return Open_Target(text ? text : "", 1);
}

int Docarium_Channel_Execute(const char *line) {
  // No program raises another: the receiver raises its own window.
  if (wxTheFrame) {
    if (wxTheFrame->IsIconized()) wxTheFrame->Iconize(false);
    wxTheFrame->Raise();
  }
  Parse_Command_Line(line, "Mirabel");
  return 1;
}

bool MyApp::OnInit() {
  message(kLog, "Start");
  IPC_Service = "/tmp/Tilvex.DDE.Docarium";
  Checker = new wxSingleInstanceChecker;
  wxString lock = "Tilvex-Docarium-" + wxGetUserId();
  if (Checker->Create(lock) && Checker->IsAnotherRunning()) {
    // The running organizer raises itself when the line arrives.
    char handle[32];
    snprintf(handle, sizeof handle, "%u", (unsigned)FindFrame("Docarium"));
    KRVMessage("INFO: Docarium instance found in the registry: ", handle, 2);
    SendCommand(joined_arguments(*this).c_str());
    delete Checker;
    Checker = nullptr;
    Docarium_Forwarded = true;
    return false;
  }
  wxInitAllImageHandlers();
  message(kLog, "Names");
  SetVendorName("Tilvex");
  SetAppName("Docarium");
  message(kLog, "pConfig");
  wxConfigBase::Get(true);
  message(kLog, "Command_Line");
  std::string text = joined_arguments(*this);
  Docarium_Init();
  message(kLog, "Frame ...");
  wxTheFrame = new MyFrame(Frame_Title);
  SetTopWindow(wxTheFrame);
  // The process id stands in for the process serial number: it fits the
  // registry's record whole.
  RegisterFrame("Docarium", (uint32_t)plat_window_number());
  wxTheFrame->Raise();
  Channel_Execute = Docarium_Channel_Execute;
  Server = Create_Server();
  wxTheFrame->Show();
  plat_keep_utf8_ctype();
  message(kLog, "Parse_Command_Line");
  Parse_Command_Line(text.c_str(), "OnInit");
  return true;
}

int MyApp::OnExit() {
  delete wxConfigBase::Set(nullptr);
  delete Checker;
  Checker = nullptr;
  if (Server) Delete_Server(Server);
  Server = nullptr;
  return 0;
}
