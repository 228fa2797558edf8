// Joins the console to the program that links it: the shell makes it and
// queues commands on it through the document windows' factories.
#include "doc_windows.h"
#include "runview.h"

namespace {

wxWindow *make_console(wxWindow *parent) { return new RUNView(parent, wxID_ANY); }

void queue(wxWindow *console, const char *command, int target, int signal) {
  if (RUNView *c = dynamic_cast<RUNView *>(console)) c->Queue_Command_Ex(command, target, signal);
}

}  // namespace

extern "C" int RUNView_Join(void) {
  DocWindows.Console = make_console;
  DocWindows.Queue_Command = queue;
  return 1;
}

// Before main: the library's CMake target keeps this object in every
// program that links the console.
static const int Joined = RUNView_Join();
