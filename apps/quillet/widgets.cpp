// The widget operator module: what PostScript calls to build and drive the
// user interface. Here are its rows, its start-up and its dispatch, and the
// seams to the document windows; the operators are in the widgets_*.cpp
// files, one concern each (widgets_internal.h).
#include <stdio.h>

#include <wx/imaglist.h>

#include "doc_windows.h"
#include "optparam.h"
#include "widgets_internal.h"
#include "wxgc.h"

// Ties the widget operators' names to their functions and hands the result to the interpreter as
// one module. The operator, reach and dispatch tables are all built from the single list Rows, so
// an operator is added or changed in one place. PSWX_Init prepares the pictures, bars, parameters
// and version value the operators rely on, and PSWX_Exec then runs an operator by its code.
// Operators reach the document windows through QuilletDoc, which starts with the headless
// functions and takes real ones from QuilletDoc_SetSeams.
int32_t MenuBitmap_Size = 24;

// ---- seams ----

namespace {
// Used only while the mode hooks are absent. The setter and the getter each test their own hook,
// so a program should link both or neither: with one alone, the value set and the value read live
// in different places.
int32_t g_editing_mode;
// The document windows the program links answer; without them nothing
// happens and the editing mode is only kept.
wxWindow *no_console(void) { return wxTheConsole; }
// Needs a live console as well as the hook. A command queued before the console exists is dropped
// and the caller is not told.
void console_queue_ex(const char *command, int target, int signal) {
  if (wxTheConsole && DocWindows.Queue_Command)
    DocWindows.Queue_Command(wxTheConsole, command, target, signal);
}
// Goes through the longer form with zero target and signal, so both share one guard.
void console_queue(const char *command) { console_queue_ex(command, 0, 0); }
void print(int which) {
  if (DocWindows.App_Print) DocWindows.App_Print(which);
}
void print_setup(void) {
  if (DocWindows.App_PrintSetup) DocWindows.App_PrintSetup();
}
void scroll(int orient, int amount, int flag) {
  if (DocWindows.Scroll) DocWindows.Scroll(orient, amount, flag);
}
void set_mode(int flag) {
  if (DocWindows.SetEditingMode) DocWindows.SetEditingMode(flag);
  else g_editing_mode = flag;
}
int get_mode(void) { return DocWindows.EditingMode ? DocWindows.EditingMode() : g_editing_mode; }
// Gives SelectVisibleSource something to call, as its operator calls the seam without testing it.
void no_select(void) {}
// clang-format off
const QuilletDoc_Seams HeadlessDoc = {no_console, console_queue, console_queue_ex, print,
                                      print_setup, scroll,       set_mode,         get_mode,
                                      no_select};
// clang-format on
}  // namespace

// Starts as a full copy of the headless set, so operators can call its members without a null
// test, even before a program has linked anything.
QuilletDoc_Seams QuilletDoc = HeadlessDoc;
// The message box and the choosers test the hook they need and open the toolkit's own dialog when
// it is null, so no default set is kept here.
QuilletChooser_Seams QuilletChooser;

// Takes a partial set: members left null keep their headless function. With only Scroll given,
// scrolling reaches the program while App_Print still goes to print above.
void QuilletDoc_SetSeams(const QuilletDoc_Seams &seams) {
  // Resetting first means hooks from an earlier call do not linger when the new set leaves them
  // null.
  QuilletDoc = HeadlessDoc;
#define TAKE(m) \
  if (seams.m) QuilletDoc.m = seams.m
  // A seam is taken only if it is listed here. A new member needs a line in this list and an entry
  // in HeadlessDoc, or calls through it would meet a null pointer.
  TAKE(Console);
  TAKE(Queue_Command);
  TAKE(Queue_Command_Ex);
  TAKE(App_Print);
  TAKE(App_PrintSetup);
  TAKE(Scroll);
  TAKE(SetEditingMode);
  TAKE(EditingMode);
  TAKE(SelectVisibleSource);
#undef TAKE
}

using namespace widget_ops;

// Document code may read the interface (texts, checks, sizes, names) and
// change none of it: menus, bars, controls, titles, tabs, panels, modes,
// the character maps (handed out as windows on the host's), messages,
// boxes and dialogs, files, commands and downloads are refused. The
// programs built over this table (codrel, ferrow, vistrel) share it.
static constexpr PS_Row_Struct Rows[] = {
    {"setmenuitem", op_setmenuitem, PS_REFUSED},
    {"checkmenuitem", op_checkmenuitem, PS_REFUSED},
    {"enablemenuitem", op_enablemenuitem, PS_REFUSED},
    {"deletemenuitem", op_deletemenuitem, PS_REFUSED},
    {"modifymenuitem", op_modifymenuitem, PS_REFUSED},
    {"trackmenu", op_trackmenu, PS_REFUSED},
    {"getmenuitem", op_getmenuitem, PS_ALLOWED},
    {"setmenubitmap", op_setmenubitmap, PS_REFUSED},
    {"messagebox", op_messagebox, PS_REFUSED},
    {"messagebeep", op_messagebeep, PS_REFUSED},
    {"choosefile", op_choosefile, PS_REFUSED},
    {"choosefile*", op_choosefile, PS_REFUSED},
    {"wxchoosefile", op_wxchoosefile, PS_REFUSED},
    {"choosecolor", op_choosecolor, PS_REFUSED},
    {"choosefolder", op_choosefolder, PS_REFUSED},
    {"setcontrolbar", op_setcontrolbar, PS_REFUSED},
    {"showcontrolbar", op_showcontrolbar, PS_REFUSED},
    {"updatecontrolbars", op_updatecontrolbars, PS_REFUSED},
    {"setcontrolfocus", op_setcontrolfocus, PS_REFUSED},
    {"setcontroltext", op_setcontroltext, PS_REFUSED},
    {"addcontroltext", op_addcontroltext, PS_REFUSED},
    {"controltextforall", op_controltextforall, PS_ALLOWED},
    {"controlwindow", op_controlwindow, PS_ALLOWED},
    {"getcontroltext", op_getcontroltext, PS_ALLOWED},
    {"setcontrolcheck", op_setcontrolcheck, PS_REFUSED},
    {"getcontrolcheck", op_getcontrolcheck, PS_ALLOWED},
    {"setcontrolvisible", op_setcontrolvisible, PS_REFUSED},
    {"enablecontrol", op_enablecontrol, PS_REFUSED},
    {"setwindowtitle", op_setwindowtitle, PS_REFUSED},
    {"dialog", op_dialog, PS_REFUSED},
    {"dialog*", op_dialog_kept, PS_REFUSED},
    {"guimappings", op_guimappings, PS_REFUSED},
    {"setcontrolappearance", op_setcontrolappearance, PS_REFUSED},
    {"settoolbarappearance", op_settoolbarappearance, PS_REFUSED},
    {"ShowDocumentTabs", op_showdocumenttabs, PS_REFUSED},
    {"seteditingmode", op_seteditingmode, PS_REFUSED},
    {"currenteditingmode", op_currenteditingmode, PS_ALLOWED},
    {"displaydensity", op_displaydensity, PS_ALLOWED},
    {"SendMessage", op_sendmessage, PS_REFUSED},
    {"PostMessage", op_postmessage, PS_REFUSED},
    {"Parent-Window", op_parentwindow, PS_ALLOWED},
    {"Main-Window", op_mainwindow, PS_ALLOWED},
    {"Document-Window", op_documentwindow, PS_ALLOWED},
    {"deletefile", op_deletefile, PS_REFUSED},
    {"renamefile", op_renamefile, PS_REFUSED},
    {"progname", op_progname, PS_ALLOWED},
    {"resetperspective", op_resetperspective, PS_REFUSED},
    {"smartshell", op_smartshell, PS_REFUSED},
    {"smartshell*", op_smartshell_ex, PS_REFUSED},
    {"showpanel", op_showpanel, PS_REFUSED},
    {"isshownpanel", op_isshownpanel, PS_ALLOWED},
    {"progressmessage", op_progressmessage, PS_REFUSED},
    {"screensize", op_screensize, PS_ALLOWED},
    {"selectvisiblesourcewindow", op_selectvisiblesourcewindow, PS_REFUSED},
    {"dialogresourceforall", op_dialogresourceforall, PS_ALLOWED},
    {"wxfontfaceforall", op_fontfaceforall, PS_ALLOWED},
    {"IPC-Service-Name", op_ipcservicename, PS_ALLOWED},
    {"updatecontroltooltip", op_updatecontroltooltip, PS_REFUSED},
    {"showalarmbutton", op_showalarmbutton, PS_REFUSED},
    {"hidealarmbutton", op_hidealarmbutton, PS_REFUSED},
    {"alarmbuttoncount", op_alarmbuttoncount, PS_ALLOWED},
    {"systemtype", op_systemtype, PS_ALLOWED},
    {"revision", op_revision, PS_ALLOWED},
    {"wxunzip", op_wxunzip, PS_REFUSED},
    {"wxget", op_wxget, PS_REFUSED},
    {"wxLaunchDefaultApplication", op_launchdefaultapplication, PS_REFUSED},
    {"wxExecute", op_wxexecute, PS_REFUSED},
    {"wxLaunchDefaultBrowser", op_launchdefaultbrowser, PS_REFUSED},
    {"wxGetProcessId", op_getprocessid, PS_ALLOWED},
};

// Both objects are constexpr and built from Rows, so they are ready before any start-up code runs
// and cannot drift apart. The first supplies the published arrays, the second is what PSWX_Exec
// searches.
constexpr PS_RowTables<PSWX_CODES> PSWX_Tables(Rows);
constexpr PS_RowSet PSWX_Rows(Rows);
// These point into PSWX_Tables, which has static storage, so they stay valid for the whole run.
const PS_Operator_Struct *const PSWX_Operators = PSWX_Tables.operators;
const PS_Reach_Struct *const PSWX_Reach = PSWX_Tables.reach;
// clang-format off
const XPS_Module_Struct XPS_Widgets = {PSWX_Tables.operators, PSWX_Init, PSWX_Exec, nullptr,
                                       nullptr,               nullptr,   PSWX_Tables.reach};
// clang-format on

int PSWX_Init(void) {
  Init_Text_Mappings();
  WXGC_Install();  // face scripts draw through the display driver
  // Built once: a repeated init keeps the existing list, and with it the image indexes already in
  // use.
  if (!TreeStateImageList && Toolkit_Windows()) {
    TreeStateImageList = new wxImageList(16, 16, true, 2);
    // The order fixes the indexes: 0 is the plain box, 1 the box with the tick.
    for (const char *list : {"edit-select.png", "edit-select.png;tick.png"}) {
      wxImage image = Create_Image("$ICONROOT/office-2003/16x16//", list);
      // A picture that cannot be loaded is replaced by an empty one. Skipping it would move the
      // ticked box from index 1 to 0.
      if (!image.IsOk()) image = wxImage(16, 16);
      // The list was created for 16 by 16 pictures and needs each one in that size.
      if (image.GetWidth() != 16 || image.GetHeight() != 16) image.Rescale(16, 16);
      TreeStateImageList->Add(wxBitmap(image));
    }
  }
  InitBars();
  PS_registeroptparam_int("UndefinedKey", &UndefinedKey);
  PS_registeroptparam_int("MenuBitmapSize", &MenuBitmap_Size);
  PS_registeroptparam_int("ClockShow", &Clock_Show);
  // The name is a constant and not asked of the host; only the numbers below come from os_version.
  System_ID = PS_LookUp_Name("MacOS", 0);
  int major = 0, minor = 0;
  os_version(&major, &minor);
  // The fixed words take 14 characters and two ints at most 11 each, 36 in all, so 48 bytes hold
  // the text and its end.
  char text[48];
  snprintf(text, sizeof text, "Major=%d, Minor=%d", major, minor);
  KRVMessage("INFO: wxGetOsVersion - ", text, 2);
  // Without a status dictionary, or if the name cannot be entered, revision is left undefined and
  // the start goes on.
  if (PS_statusdict) {
    int32_t id = PS_LookUp_Name("revision", 0);
    if (id > 0) {
      // The minor number sits above the low byte and the major in it: version 14.5 gives 5 * 256 +
      // 14 = 1294. The mask keeps a large major from spilling into the minor.
      PSOBJ_Struct v = PS_MakeInt((minor << 8) + (major & 0xFF));
      PS_def(PS_statusdict, id, &v);
    }
  }
  return 0;
}

int PSWX_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  // The operator's own result goes back unchanged, so an error code it returns reaches the
  // interpreter.
  return PS_ExecRows(PSWX_Rows, code, trace, obj);
}
