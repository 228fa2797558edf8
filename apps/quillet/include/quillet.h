/* The application shell's core, shared by every windowed program: the
 * event bridge into PostScript, start-up helpers, the autosave and
 * messages-state timer, the command channel, message boxes, progress,
 * options, downloads and archives. Everything runs on the main thread. */
#ifndef QUILLET_H
#define QUILLET_H

#include <stdint.h>

#include <string>
#include <vector>

#include "command_channel.h"
#include "module.h"
#include "window_shell.h"

struct _VIEW;
class wxFrame;

/* Engine and page-view state the bridge reads and sets. */
/* The rest of it, shared with the document windows: window_shell.h. */
extern int32_t Paint_Level;   /* raised while a document opens or the prolog runs */
extern int32_t ForceRefresh;  /* PostScript asks for an engine restart */
extern int32_t Menu_About_ID; /* the start-up code's id of the About item */
extern int32_t Preview;       /* the running event came from the page view */
/* Where popups go: mode (0 none, 1 below the caret, 2..4 by a tool), left,
 * right, top, bottom, in screen pixels. */
extern int32_t AdjustRect[5];

extern wxFrame *wxTheFrame;
extern int32_t PS_Ready;
/* The toolkit event type that replays a pended event on the main frame. */
extern const int PENDED_EVENT;

/* The event bridge. code: tens the kind (0 reset the stacks, 1 keep them,
 * 2 strings, 3 selection adjustment only), units the argument count.
 * Strings go as (intptr_t)text and are copied into VM. Answers the
 * procedure's error code, 0 when ignored, 1 when pended or refused. */
int ScrEvent(_VIEW *view, const char *name, int code, intptr_t a1 = 0, intptr_t a2 = 0,
             intptr_t a3 = 0, intptr_t a4 = 0);
int Parse_Command_Line(const char *text);
int WXID(int id);
void Set_Caret_AdjustRect(_VIEW *view);
void Reset_AdjustRect(void);
/* Clears the pending slot and the nesting count (a program's restart). */
void ScrEvent_Reset(void);
/* A program without a page view: the view an event without one concerns
 * (null: the editor's, the page view with the last source view). */
extern _VIEW *(*ScrEvent_Current_View)(void);
/* A program whose only document window is the page view (the viewer):
 * an event's view is the one given, /WindowType is always /Preview, kind 3
 * widens nothing, and no update or engine restart follows an event. */
extern int ScrEvent_PageOnly;

/* The engine's wake-up call (any thread) and its poll on the main thread:
 * what a run of TeX made is applied between events, never inside one. */
void Quillet_Engine_Wake(void);
void Quillet_Engine_Poll(void);
/* TeX fonts made while the window goes on: the make's wake-up (any
 * thread) and its poll between events. */
void Quillet_Fonts_Wake(void);
void Quillet_Fonts_Poll(void);

/* What the shell asks of the engine and the font maker, which only the
 * programs with DVI documents link (quillet_editor.h fills it). Headless:
 * nothing to apply, no run to end. */
struct QuilletEngine_Seams {
  /* Applies what a run of TeX made: its pages, errors and outline. */
  void (*Engine_Work)(void);
  /* Applies the fonts made meanwhile and starts the next make. */
  void (*Fonts_Work)(void);
  /* Ends a run going on; nothing wakes the application after it. */
  void (*Engine_End)(void);
};
/* Installs answers; a null member keeps the headless one. */
void QuilletEngine_SetSeams(const QuilletEngine_Seams &seams);
extern QuilletEngine_Seams QuilletEngine;

/* Autosave and the messages state. The three options are PostScript's
 * optional parameters of the same names. */
struct Quillet_App_Struct {
  int32_t AutoSave;
  int32_t AutoSaveDelay;
  int32_t IdleSaveDelay;
  int32_t save_clock; /* ms since the last autosave */
  int32_t idle_clock; /* ms since the last GUI event */
  uint32_t *counters; /* the shared message counters, null until start-up ends */
  int32_t messages_state;
};
extern Quillet_App_Struct Quillet_App;
/* Modal dialogs open now: the shell saves nothing while one is, so the
 * answer to "Save the changes?" stays the user's. */
extern int32_t Quillet_Modal_Open;
struct Quillet_Modal_Scope {
  Quillet_Modal_Scope() { Quillet_Modal_Open++; }
  ~Quillet_Modal_Scope() { Quillet_Modal_Open--; }
  Quillet_Modal_Scope(const Quillet_Modal_Scope &) = delete;
  Quillet_Modal_Scope &operator=(const Quillet_Modal_Scope &) = delete;
};
#define QUILLET_TICK_MS 500

void ResetAutosaveTimer(void);
/* Joins the arguments after the first, quoting those with a blank. */
std::string Command_Line(int argc, const wchar_t *const *argv);
/* The same for arguments as the system gives them: the file system's
 * bytes, taken as UTF-8 whatever the locale. */
std::string Command_Line(int argc, const char *const *argv);
/* The program's entry: keeps the arguments' own bytes (the toolkit
 * decodes them with the locale, which garbles them without a UTF-8 one)
 * and runs the toolkit. */
int Quillet_Entry(int argc, char **argv);
/* The command line of the running program: its own bytes when
 * Quillet_Entry kept them, else the toolkit's arguments. */
std::string Quillet_Command_Line(int argc, const wchar_t *const *argv);
/* The editor's command line: each argument a file, named whole from the
 * current folder, so that the engine finds what the document reads. */
std::string Quillet_Files_Line(int argc, const wchar_t *const *argv);
/* A file name whole: a relative one read from the folder ("" keeps it). */
std::string Quillet_Absolute_Name(const std::string &name, const std::string &folder);
/* The arguments of a line Command_Line joined. */
std::vector<std::string> Quillet_Split_Line(const std::string &line);
/* A command line from another process: its names read from its folder. */
int Quillet_Channel_Execute(const char *line);
/* Says the newest TeX error in the status bar (the start-up code's
 * ".reporterrors"), after the engine's results came in. */
void Quillet_Report_Errors(void);
/* Registers "AutoSave", "AutoSaveDelay" and "IdleSaveDelay". */
int Quillet_Register_Options(void);
/* After the prolog: raises the delays to their least values, zeroes the
 * clocks and says the settings; answers the text said. */
std::string Quillet_Autosave_Start(void);
/* Takes the message counters and clears the state: the timer may tick. */
void Quillet_Timer_Begin(void);
/* One 500 ms tick: autosave, messages state, caret blink. */
void Quillet_Timer_Tick(void);
/* The application is activated (1) or deactivated (0). */
void Quillet_Activate(int active);
/* Starts (and stops) a toolkit timer that calls Quillet_Timer_Tick. */
void Quillet_Timer_Start(void);
void Quillet_Timer_Stop(void);

/* Start-up. */
/* The toolkit's English locale (kept by the caller until start-up ends),
 * with LC_CTYPE kept at a UTF-8 locale whether or not English exists. */
class wxLocale;
wxLocale *Quillet_Init_Locale(void);
int Quillet_Init_Platform(int ignored, int32_t handle);
/* Waits for fontconfig's start on its thread (begun once the toolkit has
 * started): whatever writes the environment calls it first. */
void Quillet_Fonts_Read(void);
void Quillet_Init_Platform_End(void);
/* Starts the messages program (file type "Program") without waiting, by
 * its argument vector; 1 when it was started. */
int Quillet_Launch_Messages(void);

/* Message boxes, progress and options. */
void Quillet_Use_Toolkit_Boxes(void);
/* A message box's icon style for its kind: 1 error, 2 question, 3 warning,
 * 4 information, any other none. */
long Quillet_Box_Icon(int kind);
void iMessageBeep(void);
void c_error(const char *text);
int Progress_Start(const char *title);
/* A job's progress dialog, with Cancel; Progress_Going lets it take the
 * user's events and answers 0 once Cancel was pressed. */
int Progress_StartJob(const char *title);
int Progress_Going(void);
int Progress_Message(const char *text, int value);
int Progress_End(void);
/* The open progress dialog's value, -1 without one (for tests and callers
 * that read the bar back). */
int Progress_Value(void);
void SaveIntOption(const char *name, int value);
int GetIntOption(const char *name, int def);

/* Downloads, archives and registry imports. */
int wxGet(const char *url, const char *path, int flags);
/* wxGet's limits in seconds: to connect, and below one byte a second
 * before a stalled transfer ends (30 and 60 unless set). */
void wxGet_SetTimeouts(long connect, long stalled);
int wxUnzip(const char *archive, const char *folder, int flags);
int Apply_Registry_Keys(const char *text, int length);

#endif
