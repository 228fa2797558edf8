/* The DVI viewer: the shell around the page view, one program per instance
 * id, with its own character-code, widget and DVI document operator sets
 * (tables and switches over the shared ones). Main thread only. */
#ifndef VISTREL_H
#define VISTREL_H

#include <stdint.h>

#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/gdicmn.h>

#include "module.h"

class MyFrame;
class MyServer;
class wxSingleInstanceChecker;

/* ---- instances (instance.cpp) ---- */

/* What one instance id names. The id comes from the first argument that
 * starts with "-!"; without one it is "0". */
struct Vistrel_Identity {
  std::string id;
  bool valid;           /* letters, digits, "-", "_", "." (not first), up to 64; "" and "!" too */
  bool console;         /* the id "!" */
  std::string title;    /* "[<id>] - Tilvex DVI Viewer" */
  std::string app_name; /* "VISTREL-<id>": settings, frame registry, messages */
  std::string service;  /* "/tmp/Tilvex.VISTREL.DDE.<id>" */
  std::string checker;  /* "Tilvex.VISTREL.ID.<id>" */
};
#define VISTREL_ID_MAX 64
bool Vistrel_Id_Valid(const std::string &id);
/* args without the program name. */
Vistrel_Identity Vistrel_Identify(const std::vector<std::string> &args);
/* The arguments (the program's name first) with every file name made
 * absolute against `folder`: a running instance that gets the line
 * resolves nothing in its own folder. Ids ("-!"), "--" and line numbers
 * stay as they are. */
std::vector<std::string> Vistrel_Absolute_Names(const std::vector<std::string> &args,
                                                const std::string &folder);
/* The arguments (the program's name first) as one line: a word with a
 * blank in double quotes, '"' and '\\' after a backslash, so that every
 * name, also one holding a quote, comes back whole. */
std::string Vistrel_Command_Line(const std::vector<std::string> &args);

/* ---- start-up (app.cpp) ---- */

extern std::string Frame_Title;
/* The program's arguments as given, and its exit status when start-up
 * decided it (-1: the toolkit's). */
extern std::vector<std::string> Vistrel_Arguments;
extern int Vistrel_Status;
/* The windowless mode ("-!!"): the start-up code and the command line run
 * without the toolkit's windows, so without a display. The exit status:
 * 0 when the document opened. */
int Vistrel_Run_Windowless(int argc, char **argv);
/* Fills the module table and joins the viewer's answers to the shell. */
void Vistrel_Install(const Vistrel_Identity &identity);
/* Starts the interpreter and runs "vistrel/StartUp.ctr"; 1 on success. */
int Vistrel_Init_PS(const char *command_line);

class VistrelApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
  int FilterEvent(wxEvent &) override { return -1; }

 private:
  void OnActivate(wxActivateEvent &event);
  wxSingleInstanceChecker *checker = nullptr;
  MyServer *server = nullptr;
  wxDECLARE_EVENT_TABLE();
};

/* ---- the frame (frame.cpp) ---- */

/* What the document watch compares: size and time, and whether the file
 * ends with a whole DVI trailer (latex has finished writing it). */
struct Vistrel_File_Stamp {
  int64_t size = -1, seconds = 0, nanoseconds = 0;
  bool complete = false;
  bool operator==(const Vistrel_File_Stamp &o) const {
    return size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds &&
           complete == o.complete;
  }
};
Vistrel_File_Stamp Vistrel_Stamp(const char *path);
/* Watches the document the view shows, when it is another than the
 * watched one (a windowed viewer only). */
void Vistrel_Watch_Document(void);

/* The frame's title names the open document: "name.dvi - " before the
 * instance's title. */
void Vistrel_Title_Document(const char *path);
/* First-start geometry: the whole width, or 1024 against the right edge. */
wxRect Vistrel_Default_Geometry(const wxRect &client);
void Vistrel_Install_Frame(void);
/* The modifiers the page view sends with "KeyDown": 1 Ctrl or Cmd, 2 Alt,
 * 4 Shift. */
int Vistrel_Key_Modifiers(bool control, bool alt, bool shift);

/* ---- operator sets ---- */

extern const XPS_Module_Struct XPS_VISTREL;
/* The widget set: the editor's by name, with our changes. */
struct PS_RowVariant;
const PS_RowVariant &Vistrel_Widget_Set(void);
extern const XPS_Module_Struct &Vistrel_Widgets;
/* The DVI document set: the editor's by name, with our changes. */
const PS_RowVariant &Vistrel_View_Gen_Set(void);
extern const XPS_Module_Struct &Vistrel_View_Gen;
/* Why the last open or export failed, for the user ("" none): the
 * system's reason or the reader's or writer's first error message;
 * PostScript reads it with `lastfailure`. */
extern std::string Vistrel_Why;
/* The message sink: p_message, keeping the first error message of an
 * operation that may fail (Vistrel_Failure_Begin until _End). */
int Vistrel_Message(const char *text, const char *detail);
void Vistrel_Failure_Begin(void);
std::string Vistrel_Failure_End(void);
/* Why a DVI file could not be opened: what the file system says, else the
 * reader's message. */
std::string Vistrel_Open_Reason(const std::string &name, const std::string &said);
/* Why a file could not be written at a path: the folder's state, else
 * the writer's message. */
std::string Vistrel_Write_Reason(const std::string &path, const std::string &said);
/* The export with its failure's reason kept; installed over the page
 * view's once. */
int Vistrel_Generate_PDF(int32_t from, int32_t to, int32_t flags, const char *fontdir,
                         const char *file);
void Vistrel_Install_Export(void);

#endif
