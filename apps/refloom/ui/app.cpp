// The application object: start-up with the single instance per document,
// the command channel, saving when the program loses the focus, exit.
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <vector>

#include <wx/config.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "appkit.h"
#include "command_channel.h"
#include "findel.h"
#include "plat_args.h"
#include "plat_shell.h"
#include "refloom_cp.h"
#include "refloom_log.h"
#include "refloom_ui.h"

std::string FDL_Frame_Name = "Refloom";
int Refloom_Argc;
char **Refloom_Argv;
bool Refloom_Forwarded;

wxBEGIN_EVENT_TABLE(MyApp, wxApp)
  EVT_ACTIVATE_APP(MyApp::OnActivate)
wxEND_EVENT_TABLE()

namespace {

const char kLog[] = "Refloom::OnInit --- ";

bool is_document(const std::string &a) { return a.size() > 2 && a[0] == '-' && (a[1] == 'd' || a[1] == 'D'); }

// The arguments with file names made absolute against this folder, so that
// a running instance resolves nothing in its own: the document always, a
// bibliography (no document named) when this folder holds it; other names
// are left to the search.
std::vector<std::string> absolute_names(int argc, char **argv) {
  std::string folder = plat_current_folder();
  bool document = false;
  for (int i = 1; i < argc; i++) document = document || (argv[i] && is_document(argv[i]));
  std::vector<std::string> out;
  for (int i = 0; i < argc; i++) {
    std::string a = argv[i] ? argv[i] : "";
    if (i > 0 && is_document(a)) {
      a = a.substr(0, 2) + plat_name_argument(a.substr(2), folder);
    } else if (i > 0 && !document && !a.empty() && a[0] != '-' && a[0] != '/') {
      bool bib = a.size() > 4 && strcasecmp(a.c_str() + a.size() - 4, ".bib") == 0;
      std::string full = plat_name_argument(a, folder);
      if ((bib || a.find('.') == std::string::npos) &&
          access((bib ? full : full + ".bib").c_str(), F_OK) == 0)
        a = full;
    }
    out.push_back(a);
  }
  return out;
}

// The arguments as main got them, else as the toolkit keeps them.
std::string joined_arguments(const wxApp &app) {
  if (Refloom_Argv) {
    std::vector<std::string> named = absolute_names(Refloom_Argc, Refloom_Argv);
    std::vector<const char *> args;
    for (const std::string &a : named) args.push_back(a.c_str());
    return Command_Line((int)args.size(), args.data());
  }
  std::vector<std::string> bytes;
  for (int i = 0; i < app.argc; i++) bytes.push_back(app.argv[i].ToStdString(wxConvLibc));
  std::vector<const char *> args;
  for (const std::string &b : bytes) args.push_back(b.c_str());
  return Command_Line((int)args.size(), args.data());
}

}  // namespace

RefloomInstance Refloom_Instance(const std::string &command, const std::string &login) {
  RefloomInstance in;
  std::vector<char> first(command.size() + 1, 0);
  const char *rest = Get_Arg(command.c_str(), first.data(), (int)first.size());
  in.name = AppName;
  in.rest = command;
  if (rest && (first[0] == '-') && (first[1] == 'd' || first[1] == 'D')) {
    in.doc_file = first.data() + 2;
    std::string path = in.doc_file;
    for (char &c : path)
      if (c == '/') c = '\\';
    in.name = AppName + "-" + path;
    in.rest = rest;
  }
  in.service = "/tmp/Tilvex-DDE-" + in.name;
  // A lock file's name holds at most 255 bytes: a longer one is hashed as
  // the channel hashes socket names that do not fit.
  in.lock_name = "Tilvex-" + in.name + "-" + login;
  if (in.lock_name.size() > 255) in.lock_name = Channel_Short_Name(in.lock_name);
  return in;
}

int Refloom_Channel_Execute(const char *line) {
  // The receiver raises its own window: no program raises another's.
  if (wxTheFrame) {
    if (wxTheFrame->IsIconized()) wxTheFrame->Iconize(false);
    wxTheFrame->Raise();
  }
  Parse_Command_Line(line ? line : "", "Mirabel");
  return 1;
}

int SendCommandEx(const char *command) {
  uint32_t handle = FindFrame(FDL_Frame_Name.c_str());
  char text[32];
  snprintf(text, sizeof text, "%u", (unsigned)handle);
  KRVMessage("INFO: Refloom instance found in the registry: ", text, 2);
  return SendCommand(command);
}

bool MyApp::OnInit() {
  message(kLog, "Start");
  message("KRV Control: ", KRVFind("!NoMake"));
  message("KRV Control: ", KRVFind("!AutoDownload=OFF"));
  InitEncoding();
  message(kLog, "Command_Line");
  std::string command = joined_arguments(*this);
  RefloomInstance in = Refloom_Instance(command, wxGetUserId().ToStdString());
  DocFile = in.doc_file;
  FDL_Frame_Name = in.name;
  IPC_Service = in.service;
  KRVMessage("INFO: Refloom::Single ", in.lock_name.c_str(), 2);
  Checker = new wxSingleInstanceChecker;
  if (Checker->Create(in.lock_name) && Checker->IsAnotherRunning()) {
    SendCommandEx(command.c_str());
    delete Checker;
    Checker = nullptr;
    Refloom_Forwarded = true;
    return false;
  }
  wxInitAllImageHandlers();
  message(kLog, "pConfig");
  wxConfigBase::Get(true);
  message(kLog, "Names");
  SetVendorName("Tilvex");
  SetAppName("Refloom");
  message(kLog, "Frame ...");
  wxTheFrame = new MyFrame("Tilvex Refloom", in.rest.c_str());
  SetTopWindow(wxTheFrame);
  // The process id is the registry's handle: it fits the record whole.
  RegisterFrame(FDL_Frame_Name.c_str(), (uint32_t)plat_window_number());
  wxTheFrame->Raise();
  Channel_Execute = Refloom_Channel_Execute;
  Server = Create_Server();
  wxTheFrame->Show();
  plat_keep_utf8_ctype();
  return true;
}

int MyApp::OnExit() {
  KRVMessage("INFO: MyApp:OnExit ", "Begin", 2);
  delete wxConfigBase::Set(nullptr);
  delete Checker;
  Checker = nullptr;
  if (Server) Delete_Server(Server);
  Server = nullptr;
  KRVMessage("INFO: MyApp:OnExit ", "End", 2);
  return 0;
}

void MyApp::OnActivate(wxActivateEvent &event) {
  KRVMessage("INFO: Refloom is now+ ", event.GetActive() ? "Activated" : "Disactivated", 2);
  if (!event.GetActive() && wxTheFrame && wxTheFrame->Panel) {
    Refloom_SaveAll(wxTheFrame->Panel, 1);
    // No box here: it would come back at every change of focus.
    if (!Refloom_Unsaved(wxTheFrame->Panel).empty())
      wxTheFrame->SetStatusText(Refloom_Text(
                                    ("Not saved (" + std::string(Bib_Save_Error()) + "): the changes stay here").c_str()),
                                0);
  }
  event.Skip();
}
