/* The source editor: a notebook of source pages, the outline and the
 * console around the shell, with its own operator sets. Everything runs
 * on the main thread. */
#ifndef CODREL_H
#define CODREL_H

#include <stdint.h>

#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "module.h"

struct _VIEW;
class MyFrame;
class MyServer;
class wxAuiNotebook;
class wxSingleInstanceChecker;

/* ---- start-up (app.cpp) ---- */

/* The start-up line: "-d<folder>" in double quotes, then each argument
 * after a blank, in double quotes when it holds a blank. A double quote or
 * a backslash in the folder or an argument is escaped with a backslash. */
std::string Codrel_Command_Line(const std::string &folder, const std::vector<std::string> &args);
/* Joins the program's shell answers: names, the frame's panes, the edit
 * buffers' window services, the bridge's view and the module table. */
void Codrel_Install(void);
/* Starts the interpreter with the module table and runs the prolog
 * "Codrel/StartUp.ctr"; 1 on success. */
int Codrel_Init_PS(const char *command_line);

extern int32_t Dummy_Spell_Target;

class CodrelApp : public wxApp {
 public:
  CodrelApp();
  bool OnInit() override;
  int OnExit() override;
  int FilterEvent(wxEvent &) override { return -1; }

 private:
  void OnActivate(wxActivateEvent &event);
  void OnTimerEvent(wxTimerEvent &event);
  wxSingleInstanceChecker *checker = nullptr;
  MyServer *server = nullptr;
  wxTimer *timer = nullptr;
  wxDECLARE_EVENT_TABLE();
};

/* ---- the frame (frame.cpp) ---- */

/* The frame's geometry from the stored one, with the program's first-start
 * defaults (10, 10, the usable width up to 1024, the usable height - 20). */
wxRect Codrel_Default_Geometry(const wxRect &client);
/* The view of the selected page, null when there is none. */
_VIEW *Codrel_Current_View(void);
/* Where a view's window goes by the attach flag: 0 none (result 0), 1 the
 * source notebook, 2 the working files, 3 invalid (result 1). */
int Codrel_Attach_Target(int flag, const char **error);
/* Keeps x, y, w, h in the view and adds its page by the flag. */
int Codrel_AttachWindow(_VIEW *view, int x, int y, int w, int h, int flag);
/* The frame's perspective list: the default layout, then the layout with
 * every pane shown. */
extern std::vector<wxString> Codrel_Perspectives;
int Codrel_DetachWindowEx(_VIEW *view);
/* Selects the page after the selected one, wrapping to the first. */
void Codrel_Next_Page(wxAuiNotebook *notebook);
/* Sets View and Buffer from the selected page and refreshes the status
 * bar; with the flag the file's name goes to the status text. */
void Codrel_UpdateGUI(int flag);
/* The post-event screen update of a view. */
void Codrel_update(_VIEW *view);
/* The scroll origin that keeps the caret inside the margins: line and
 * caret column in, top line and left column updated in place. */
void Codrel_Scroll_Origin(int32_t line, int32_t caret, int32_t vislines, int32_t viscols,
                          int32_t vmargin, int32_t hmargin, int32_t *top, int32_t *left);
/* Set while "CloseView" decides a page's close. */
extern int32_t In_PageClose;

/* ---- operator sets ---- */

extern const XPS_Module_Struct Codrel_Generic;
/* The widget set: the editor's by name, with our changes. */
struct PS_RowVariant;
const PS_RowVariant &Codrel_Widget_Set(void);
extern const XPS_Module_Struct &Codrel_Widgets;
extern const XPS_Module_Struct Codrel_Graph;
/* The graphics set's table: 144 names and the end entry. */
extern PS_Operator_Struct Codrel_GraphOps[145];
/* The editor's graphics code of one of ours; -1 outside the table. */
int Codrel_Graph_Code(int code);
/* The driver list of the program: the display driver alone. */
void Codrel_Use_Drivers(void);

#endif
