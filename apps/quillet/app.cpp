// Start-up helpers, the command line and the 500 ms timer's work.
#include <fontconfig/fontconfig.h>
#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/config.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/snglinst.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "dict.h"
#include "edit.h"
#include "edit_shell.h"
#include "exec.h"
#include "findel.h"
#include "kernelcase.h"
#include "optparam.h"
#include "plat_args.h"
#include "plat_shell.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "shell_program.h"
#include "xrt.h"

Quillet_App_Struct Quillet_App;
int32_t Quillet_Modal_Open;

void ResetAutosaveTimer(void) { Quillet_App.idle_clock = 0; }

static void join_argument(std::string *line, const std::string &arg) {
  if (arg.find(' ') != std::string::npos)
    *line += '"' + arg + '"';
  else
    *line += arg;
}

std::string Command_Line(int argc, const char *const *argv) {
  std::string line;
  for (int i = 1; i < argc; i++) {
    if (i > 1) line += ' ';
    if (argv[i]) join_argument(&line, argv[i]);
  }
  KRVMessage("INFO: Command_Line - ", line.c_str(), 2);
  return line;
}

static std::vector<std::string> Own_Arguments;
// Never destroyed: a program may end through exit while the thread is
// still to be joined (a signal's end), which a thread object's end forbids.
static std::thread &Fonts_Start = *new std::thread;

// The application's run as wxEntry makes it, once the toolkit has started.
static int run_application(void) {
  if (!wxTheApp->CallOnInit()) return -1;
  struct Exit {
    ~Exit() { wxTheApp->OnExit(); }
  } exit_after;
  return wxTheApp->OnRun();
}

int Quillet_Entry(int argc, char **argv) {
  Own_Arguments.assign(argv, argv + argc);
  plat_gui_env();
  wxInitializer toolkit(argc, argv);
  if (!toolkit.IsOk()) return -1;
  // Fontconfig reads its settings and font caches at the first text
  // measured (the start-up window's); begun here, beside the rest of the
  // start, the window finds them read. Not before the toolkit's start,
  // which writes the environment fontconfig reads (and may fork while
  // the thread holds the allocator); nothing writes it until the thread
  // has ended (Quillet_Fonts_Read).
  Fonts_Start = std::thread([] { FcInit(); });
  int rc = run_application();
  Quillet_Fonts_Read();
  return rc;
}

void Quillet_Fonts_Read(void) {
  if (Fonts_Start.joinable()) Fonts_Start.join();
}

std::string Quillet_Command_Line(int argc, const wchar_t *const *argv) {
  if (Own_Arguments.empty()) return Command_Line(argc, argv);
  std::vector<const char *> own;
  for (const std::string &a : Own_Arguments) own.push_back(a.c_str());
  return Command_Line((int)own.size(), own.data());
}

static std::string locale_text(const wchar_t *text) {
  std::string arg;
  mbstate_t state{};
  const wchar_t *src = text;
  size_t n = wcsrtombs(nullptr, &src, 0, &state);
  if (n == (size_t)-1) {
    // A character the locale cannot write: convert what it can, one by one.
    for (const wchar_t *p = text; *p; p++) {
      char mb[MB_LEN_MAX];
      mbstate_t st{};
      size_t k = wcrtomb(mb, *p, &st);
      if (k != (size_t)-1) arg.append(mb, k);
      else arg += '?';
    }
  } else {
    arg.resize(n);
    src = text;
    state = mbstate_t{};
    wcsrtombs(&arg[0], &src, n, &state);
  }
  return arg;
}

std::string Command_Line(int argc, const wchar_t *const *argv) {
  std::string line;
  for (int i = 1; i < argc; i++) {
    if (i > 1) line += ' ';
    if (!argv[i] || !argv[i][0]) continue;
    join_argument(&line, locale_text(argv[i]));
  }
  KRVMessage("INFO: Command_Line - ", line.c_str(), 2);
  return line;
}

std::string Quillet_Absolute_Name(const std::string &name, const std::string &folder) {
  if (name.empty() || (name[0] != '/' && folder.empty())) return name;
  std::string path = plat_name_argument(name, folder), tidy;
  // "." parts and doubled slashes go; ".." stays, for a link reads it so.
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    if (!part.empty() && part != ".") tidy += "/" + part;
    at = end + 1;
  }
  return tidy.empty() ? "/" : tidy;
}

// The files of a command line, each named whole from the folder given.
static std::string absolute_line(const std::vector<std::string> &args, const std::string &folder) {
  std::vector<std::string> names;
  for (const std::string &a : args) names.push_back(Quillet_Absolute_Name(a, folder));
  std::vector<const char *> argv = {""};
  for (const std::string &n : names) argv.push_back(n.c_str());
  return Command_Line((int)argv.size(), argv.data());
}

std::string Quillet_Files_Line(int argc, const wchar_t *const *argv) {
  std::vector<std::string> args;
  if (!Own_Arguments.empty())
    args.assign(Own_Arguments.begin() + 1, Own_Arguments.end());
  else
    for (int i = 1; i < argc; i++) args.push_back(argv[i] ? locale_text(argv[i]) : std::string());
  return absolute_line(args, plat_current_folder());
}

std::vector<std::string> Quillet_Split_Line(const std::string &line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      at++;
      continue;
    }
    size_t end;
    if (line[at] == '"') {
      end = line.find('"', at + 1);
      if (end == std::string::npos) end = line.size();
      words.push_back(line.substr(at + 1, end - at - 1));
      end++;
    } else {
      end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      words.push_back(line.substr(at, end - at));
    }
    at = end;
  }
  return words;
}

int Quillet_Channel_Execute(const char *line) {
  std::string text = line ? line : "";
  // The sender's relative names read from its folder, not the editor's.
  if (!Channel_Sender_Folder.empty())
    text = absolute_line(Quillet_Split_Line(text), Channel_Sender_Folder);
  return Parse_Command_Line(text.c_str());
}

int Quillet_Register_Options(void) {
  int ok = PS_registeroptparam_int("AutoSave", &Quillet_App.AutoSave) > 0;
  ok &= PS_registeroptparam_int("AutoSaveDelay", &Quillet_App.AutoSaveDelay) > 0;
  ok &= PS_registeroptparam_int("IdleSaveDelay", &Quillet_App.IdleSaveDelay) > 0;
  return ok;
}

std::string Quillet_Autosave_Start(void) {
  Quillet_App_Struct &a = Quillet_App;
  if (a.AutoSaveDelay <= 19) a.AutoSaveDelay = 20;
  if (a.IdleSaveDelay <= 0) a.IdleSaveDelay = 1;
  char text[128];
  snprintf(text, sizeof text, "%s, delay %d sec, idle delay %d sec",
           a.AutoSave ? "Enabled" : "Disabled", a.AutoSaveDelay, a.IdleSaveDelay);
  a.save_clock = 0;
  a.idle_clock = 0;
  message("INFO: AutoSave: ", text);
  return text;
}

void Quillet_Timer_Begin(void) {
  Quillet_App.counters = KRVMsgInfo();
  Quillet_App.messages_state = 0;
  Quillet_App.save_clock = 0;
  Quillet_App.idle_clock = 0;
}

namespace {
// 64-bit products: a delay set huge from PostScript never wraps.
bool save_due(const Quillet_App_Struct &a) {
  return (int64_t)a.save_clock > (int64_t)a.AutoSaveDelay * 1000 ||
         (int64_t)a.idle_clock > (int64_t)a.IdleSaveDelay * 1000;
}
}  // namespace

void Quillet_Timer_Tick(void) {
  Quillet_App_Struct &a = Quillet_App;
  if (a.AutoSave) {
    a.idle_clock += QUILLET_TICK_MS;
    // Off while saving: a nested tick or activation must not save again.
    a.AutoSave = 0;
    a.save_clock += QUILLET_TICK_MS;
    if (save_due(a)) {
      if (!Quillet_Modal_Open && SaveAll(1, 0)) Edit_Shell.UpdateGUI(0);
      a.save_clock = 0;
      a.idle_clock = 0;
    }
    a.AutoSave = 1;
  } else {
    // Files are saved only when asked: on the same clocks the texts being
    // edited go to their recovery copies, which a crash leaves behind.
    a.idle_clock += QUILLET_TICK_MS;
    a.save_clock += QUILLET_TICK_MS;
    if (save_due(a)) {
      if (!Quillet_Modal_Open) Keep_Recovery_Copies(0);
      a.save_clock = 0;
      a.idle_clock = 0;
    }
  }
  if (a.counters) {
    int32_t state = a.counters[3] ? 2 : (a.counters[2] ? 1 : 0);
    if (state != a.messages_state) {
      ScrEvent(nullptr, "$MessagesState", 1, state);
      a.messages_state = state;
    }
  }
  Edit_Shell.CaretBlink();
  Quillet_Engine_Poll();  // a wake-up lost to a busy moment
  Quillet_Fonts_Poll();
}

void Quillet_Activate(int active) {
  KRVMessage(Quillet_App.AutoSave ? "INFO: Quillet is now+ " : "INFO: Quillet is now- ",
             active ? "Activated" : "Disactivated", 2);
  if (!Quillet_App.AutoSave || Quillet_Modal_Open) return;
  if (active)
    ReloadAll();
  else if (SaveAll(1, 0))
    Edit_Shell.UpdateGUI(0);
}

namespace {
class ShellTimer : public wxTimer {
 public:
  void Notify() override { Quillet_Timer_Tick(); }
};
ShellTimer *Timer;
}  // namespace

void Quillet_Timer_Start(void) {
  if (!Timer) Timer = new ShellTimer;
  Timer->Start(QUILLET_TICK_MS, wxTIMER_CONTINUOUS);
}

void Quillet_Timer_Stop(void) {
  delete Timer;
  Timer = nullptr;
}

namespace {

// An English locale the system has, asked for by name: the toolkit, given
// the language alone, tries every English country's names one by one
// (hundreds of file look-ups) before it finds one or gives up.
const char *installed_english(void) {
  // clang-format off
  static const char *const names[] = {"en_GB.UTF-8", "en_GB.utf8", "en_US.UTF-8",
                                      "en_US.utf8",  "en_GB",      "en_US"};
  // clang-format on
  for (const char *name : names)
    if (locale_t l = newlocale(LC_ALL_MASK, name, (locale_t)0)) {
      freelocale(l);
      return name;
    }
  return nullptr;
}

}  // namespace

wxLocale *Quillet_Init_Locale(void) {
  wxLocale *locale = new wxLocale;
  // Without an English locale the texts stay as they are, English: the
  // toolkit's own texts are English, and its English catalogue is empty.
  if (const char *name = installed_english()) {
    wxLogNull quiet;
    locale->Init("English", wxString(name, 5), name, true);
  }
  plat_keep_utf8_ctype();
  return locale;
}

int Quillet_Init_Platform(int, int32_t handle) {
  Quillet_Fonts_Read();  // the environment is written below
  char text[32];
  snprintf(text, sizeof text, "%d", handle);
  setenv("TILVEXMASTERWINDOW", text, 1);
  return 1;
}

void Quillet_Init_Platform_End(void) {}

bool Shell_Run_Prolog(const char *prolog, int (*say)(const char *, const char *),
                      const char *missing, const char *what, std::string *path, int *rc) {
  const char *found = KRVSearch("VM", prolog);
  if (!found) {
    say(missing, what);
    return false;
  }
  *path = found;
  say("Execute StartUp file: ", path->c_str());
  Reset_PSX();
  *rc = PS_run(path->c_str());
  return true;
}

void Shell_Name_App(wxApp *app, const char *started, const wxString &app_name) {
  KRVMessage(started, "GO...", 2);
  app->SetVendorName("Tilvex");
  app->SetAppName(app_name);
  if (wxConfigBase *config = wxConfigBase::Get(true)) config->SetRecordDefaults(true);
  wxInitAllImageHandlers();
  // The edit core's and the kernel's questions (an autosave copy to recover,
  // a file changed on disk, a file that did not load whole) reach the user.
  Quillet_Use_Toolkit_Boxes();
}

bool Shell_Another_Running(wxSingleInstanceChecker **checker, const wxString &name) {
  *checker = new wxSingleInstanceChecker(name);
  if (!(*checker)->IsAnotherRunning()) return false;
  delete *checker;
  *checker = nullptr;
  return true;
}

MyFrame *Shell_Make_Frame(wxApp *app, const wxString &title) {
  MyFrame *frame = new MyFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1000, 700),
                               wxDEFAULT_FRAME_STYLE | wxSUNKEN_BORDER);
  wxTheFrame = frame;
  app->SetTopWindow(frame);
  return frame;
}

void Shell_Register_Frame(const char *name) {
  int32_t handle = plat_window_number();
  if ((uint32_t)handle >> 16)
    KRVMessage("ERROR: Too big process id (resboot your computer) ... ", name, 5);
  else
    RegisterFrame(name, (uint32_t)handle);
}

void Shell_Restore_Layout(MyFrame *frame, bool note) {
  wxConfigBase *config = wxConfigBase::Get(true);
  wxString perspective;
  if (config) {
    config->SetPath("/MainFrame");
    config->Read("WinConf-933", &perspective, wxString());
  }
  if (perspective.empty()) return;
  if (note) KRVMessage("INFO: Loading Perspective: ", perspective.utf8_str(), 2);
  frame->LoadPerspective(perspective);
}

void Shell_App_End(wxSingleInstanceChecker **checker, MyServer **server) {
  if (wxConfigBase *config = wxConfigBase::Get(false)) config->Flush();
  delete wxConfigBase::Set(nullptr);
  delete *checker;
  *checker = nullptr;
  if (*server) Delete_Server(*server);
  *server = nullptr;
}

namespace {
MyServer **Ending_Server;
wxSingleInstanceChecker **Ending_Checker;

// Told to end (the session ends, a kill): nobody can be asked, so the
// unsaved texts go beside their files, where the next load offers them,
// and no file is overwritten unasked.
void end_keeping_texts(int sig) {
  int32_t kept = Write_Recovery_Copies(0);
  if (kept) fprintf(stderr, "Unsaved texts kept in %d autosave file(s)\n", (int)kept);
  if (Ending_Server && *Ending_Server) Delete_Server(*Ending_Server);
  if (Ending_Server) *Ending_Server = nullptr;
  // A lock left behind names our pid: a later process given that pid
  // would keep the next start from opening.
  if (Ending_Checker) {
    delete *Ending_Checker;
    *Ending_Checker = nullptr;
  }
  // The engine's run ends and its thread is joined before exit's
  // destructors free what that thread reads.
  QuilletEngine.Engine_End();
  exit(128 + sig);
}
}  // namespace

void Shell_End_On_Signals(MyServer **server, wxSingleInstanceChecker **checker) {
  Ending_Server = server;
  Ending_Checker = checker;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) wxTheApp->SetSignalHandler(sig, end_keeping_texts);
}

int Quillet_Launch_Messages(void) {
  const char *found = KRVSearch("Program", "messages");
  if (!found) return 0;
  std::string path = found;
  KRVMessage("INFO: Launch ", path.c_str(), 2);
  // An argument vector: no shell ever reads the path.
  const char *argv[] = {path.c_str(), nullptr};
  return wxExecute(argv, wxEXEC_ASYNC) > 0;
}
