// Joins the source window to the program that links it: the shell makes
// source windows, finds the view of the one in focus and gives the edit
// buffers the windows' answers through the document windows' factories.
#include "doc_windows.h"
#include "edit_shell.h"
#include "texedit.h"

namespace {

wxWindow *make_source(wxWindow *parent, _VIEW *view, wxAuiManager *manager) {
  return new TeXEdit(parent, view, wxID_ANY, wxDefaultPosition, wxDefaultSize, manager);
}

_VIEW *view_of(wxWindow *window) {
  TeXEdit *source = dynamic_cast<TeXEdit *>(window);
  return source ? source->GetView() : nullptr;
}

void fill_shell(EditShell_Struct *shell) {
  static bool looks_made = false;
  if (!looks_made) {
    // Colours, font and cell before the first source window.
    TeXEdit_Init();
    looks_made = true;
  }
  TeXEdit_FillShell(shell);
}

}  // namespace

extern "C" int TeXEdit_Join(void) {
  DocWindows.Source = make_source;
  DocWindows.Source_View = view_of;
  DocWindows.Source_Shell = fill_shell;
  return 1;
}

// Before main: the library's CMake target keeps this object in every
// program that links the source window.
static const int Joined = TeXEdit_Join();
