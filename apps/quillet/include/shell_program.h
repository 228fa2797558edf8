/* What tells the shell's windowed programs apart: the table their one
 * main frame is built from, and the steps of start-up and end they share.
 * Main thread only. */
#ifndef SHELL_PROGRAM_H
#define SHELL_PROGRAM_H

#include <string>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

class MyFrame;
class MyServer;
class wxApp;
class wxKeyEvent;
class wxSingleInstanceChecker;

/* The windows a pane can hold. */
enum Frame_Window { FRAME_CONSOLE,
                    FRAME_OUTLINE,
                    FRAME_SOURCES,
                    FRAME_WORKING,
                    FRAME_VIEW };

/* One docked pane; a pane without a caption is the centre pane, with a
 * border. Docked panes have close and maximise buttons. */
struct Frame_Pane {
  Frame_Window window;
  const char *name;
  const char *caption;
  int direction, layer, row, position;
  int best_width, best_height; /* 0: the window's own */
  bool hidden;                 /* hidden in the first layout */
};

struct Frame_Kind {
  const char *logo; /* the "Logo" image of the icon */
  wxRect (*default_geometry)(const wxRect &client);
  /* null: the shell's status bar, menu help in field 7 */
  void (*status_bar)(MyFrame *frame);
  const Frame_Pane *panes;
  int pane_count;
  /* null: none kept; else the first layout, then every pane shown */
  std::vector<wxString> *perspectives;
  /* "Close" decides every close, not only while source files are open */
  bool close_always;
  /* Keys that reach the frame; null: Ctrl+Tab toggles the focus. */
  void (*keys)(MyFrame *frame, wxKeyEvent &event);
  /* The program's handlers, timers and focus, after the first layout. */
  void (*finish)(MyFrame *frame);
};

extern const Frame_Kind Editor_Frame;
/* The kind the next frame is built as: the editor's until a program
 * installs its own. */
extern const Frame_Kind *Shell_Frame_Kind;

/* Start-up: the log line "<started>GO...", the settings store's names
 * (vendor "Tilvex") recording defaults, the image handlers. */
void Shell_Name_App(wxApp *app, const char *started, const wxString &app_name);
/* The single-instance check: true, and no checker kept, when another
 * instance runs under the name. */
bool Shell_Another_Running(wxSingleInstanceChecker **checker, const wxString &name);
/* The main frame at the shell's size and style, as wxTheFrame and the
 * top window. */
MyFrame *Shell_Make_Frame(wxApp *app, const wxString &title);
/* The frame in the window registry under the name, when the process's
 * handle fits. */
void Shell_Register_Frame(const char *name);
/* Applies the stored layout, when there is one; with `note` it is
 * logged. */
void Shell_Restore_Layout(MyFrame *frame, bool note);
/* Runs the start-up code found as "<VM><prolog>", telling `say` which
 * file runs; false, said as `missing` and `what`, when there is none.
 * *rc: the interpreter's answer. */
bool Shell_Run_Prolog(const char *prolog, int (*say)(const char *, const char *),
                      const char *missing, const char *what, std::string *path, int *rc);
/* SIGTERM, SIGINT and SIGHUP end the program after keeping every unsaved
 * text in its autosave file; the server and the single-instance lock (when
 * one is held) go first. After Create_Server. */
void Shell_End_On_Signals(MyServer **server, wxSingleInstanceChecker **checker = nullptr);
/* The end: the settings flushed and released, the checker and the
 * command channel's server gone. */
void Shell_App_End(wxSingleInstanceChecker **checker, MyServer **server);

#endif
