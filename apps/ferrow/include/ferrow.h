/* The dialog host: a program without a main window that runs dialogs
 * written in PostScript, with its own operator sets over the shell's.
 * Everything runs on the main thread. */
#ifndef FERROW_H
#define FERROW_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include <wx/app.h>
#include <wx/icon.h>

#include "module.h"

class MyServer;
class PSDialog;
class wxSingleInstanceChecker;

/* ---- start-up (app.cpp) ---- */

extern const char *const FDL_Frame_Name;
extern int32_t FDL_Frame_Name_Saved;
extern int32_t Parent_Window;
/* The service the program answers on. */
#define FERROW_SERVICE "/tmp/Tilvex.DDE.Ferrow"

/* Names, the module table, the channel's hook and the dialogs' hook. */
void Ferrow_Install(void);
extern XPS_Module_Struct XInkrun[6];
int Ferrow_Init(void);
/* Logs the line; nothing is ever run from it. With a dialog open it is
 * raised. */
int Ferrow_Parse_Command_Line(const char *command, const char *origin);
/* Starts the interpreter and runs the prolog; 0, or the failure's text. */
const char *Ferrow_Start_PS(void);
/* Hands the line to "CommandLine" as a read-only VM copy; its error code. */
int Ferrow_Run_CommandLine(const std::string &line);
/* The failure report: standard error, then a box. */
void Ferrow_Failure(const char *text);
/* The first dialog shown registers the program, once per run. */
void OpenedDialog(PSDialog *dialog);
/* 1 for success, 0 when the user gave up after a failure. */
int Ferrow_deletefile(const char *name);
int Ferrow_renamefile(const char *from, const char *to);

class FerrowApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
  /* Documents the desktop hands over are ignored. */
  void MacOpenFile(const wxString &) {}
  /* The process status main answers. */
  static int Status;

 private:
  void Release();
  wxSingleInstanceChecker *checker = nullptr;
  MyServer *server = nullptr;
};

/* ---- the operator sets ---- */

/* The widget set: the editor's by name, with our changes. */
struct PS_RowVariant;
const PS_RowVariant &Ferrow_Widget_Set(void);
extern const XPS_Module_Struct &Ferrow_Widgets;

/* ---- dialog helpers (dialogs.cpp) ---- */

/* Every dialog gets the program's icon and reports its first showing;
 * button faces are drawn natively. */
void Ferrow_Install_Dialogs(void);

/* Face scripts drawn natively: the key letter, then the script (see
 * facescan.h) with fonts from the table's "face,weight,italic,charset"
 * captions. Always 0. */
struct IDText;
class TVXButton;
class wxColour;
class wxDC;
int Ferrow_Draw_Script(TVXButton *button, wxDC &dc, const int rect[4], const char *script,
                       const wxColour &colour, const IDText *fonts, size_t nfonts);
/* A caption cut at 63 characters, its face name at 31. */
struct Ferrow_Face_Font {
  std::string face;
  int weight = 400;
  bool italic = false;
};
Ferrow_Face_Font Ferrow_Parse_Descriptor(const std::string &caption);

/* The picture of the "Logo" type, else the program's own. */
wxIcon Create_AppIcon(const char *name);
extern const char *const Ferrow_xpm[];

#endif
