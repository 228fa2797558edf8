// The widget set of the dialog host: the editor's operators under their
// own codes, read from one table, with the few that differ here because
// there is no main window, no docking manager, console or status bar.
#include <stdio.h>
#include <string.h>

#include <string>

#include <wx/display.h>
#include <wx/gdicmn.h>

#include "exec.h"
#include "ferrow.h"
#include "findel.h"
#include "opstack.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "restrict.h"
#include "xrt.h"

namespace {
const Ferrow_Op_Kind E = FW_EDITOR, O = FW_OWN, U = FW_UNREGISTERED;
}

// Codes 0 to 46 are the editor's; the five names the editor has after
// them and we have not (smartshell, smartshell*, the three alarm-button
// operators) close up the codes that follow.
const Ferrow_Widget_Row Ferrow_Widget_Rows[64] = {
    {0, "setmenuitem", 0, E},          {1, "checkmenuitem", 1, E},
    {2, "enablemenuitem", 2, E},       {3, "deletemenuitem", 3, E},
    {4, "modifymenuitem", 4, E},       {5, "trackmenu", 5, O},
    {6, "getmenuitem", 6, E},          {7, "setmenubitmap", 7, E},
    {8, "messagebox", 8, E},           {9, "messagebeep", 9, E},
    {10, "choosefile", 10, E},         {11, "choosefile*", 11, E},
    {12, "wxchoosefile", 12, E},       {13, "choosecolor", 13, E},
    {14, "choosefolder", 14, E},       {15, "setcontrolbar", 15, O},
    {16, "showcontrolbar", 16, E},     {17, "updatecontrolbars", 17, O},
    {18, "setcontrolfocus", 18, E},    {19, "setcontroltext", 19, E},
    {20, "addcontroltext", 20, E},     {21, "controltextforall", 21, E},
    {22, "controlwindow", 22, E},      {23, "getcontroltext", 23, O},
    {24, "setcontrolcheck", 24, E},    {25, "getcontrolcheck", 25, E},
    {26, "setcontrolvisible", 26, E},  {27, "enablecontrol", 27, E},
    {28, "setwindowtitle", 28, E},     {29, "dialog", 29, E},
    {30, "dialog*", 30, E},            {31, "guimappings", 31, E},
    {32, "setcontrolappearance", 32, E}, {33, "settoolbarappearance", 33, E},
    {34, "ShowDocumentTabs", 34, E},   {35, "seteditingmode", 35, U},
    {36, "currenteditingmode", 36, U}, {37, "displaydensity", 37, E},
    {38, "SendMessage", 38, O},        {39, "PostMessage", 39, O},
    {40, "Parent-Window", 40, E},      {41, "Main-Window", 41, O},
    {42, "Document-Window", 42, E},    {43, "deletefile", 43, O},
    {44, "renamefile", 44, O},         {45, "progname", 45, E},
    {46, "resetperspective", 46, U},   {47, "showpanel", 49, U},
    {48, "isshownpanel", 50, U},       {49, "progressmessage", 51, E},
    {50, "screensize", 52, O},         {51, "selectvisiblesourcewindow", 53, U},
    {52, "dialogresourceforall", 54, E}, {53, "wxfontfaceforall", 55, E},
    {54, "IPC-Service-Name", 56, O},   {55, "updatecontroltooltip", 57, E},
    {56, "systemtype", 61, E},         {57, "revision", 62, E},
    {58, "wxunzip", 63, E},            {59, "wxget", 64, E},
    {60, "wxLaunchDefaultApplication", 65, E}, {61, "wxExecute", 66, E},
    {62, "wxLaunchDefaultBrowser", 67, E}, {63, "wxGetProcessId", 68, E},
};

PS_Operator_Struct Ferrow_Widget_Operators[65];

namespace {

const uint32_t WS_CHILD = 0x40000000u;

// The operator table from the rows, made once before the interpreter
// registers it.
struct Fill {
  Fill() {
    for (int i = 0; i < 64; i++)
      Ferrow_Widget_Operators[i] = {(uint16_t)Ferrow_Widget_Rows[i].code, Ferrow_Widget_Rows[i].name};
    Ferrow_Widget_Operators[64] = {0, nullptr};
  }
} fill;

inline PSOBJ_Struct &top(int i) { return PS_VStack[PS_VSP - 1 - i]; }
inline int type_of(int i) { return PS_TYPE(top(i)); }
inline bool is_string(int i) { return type_of(i) == PST_STRING; }
inline bool is_int(int i) { return type_of(i) == PST_INTEGER; }

#define NEED(n) \
  if (PS_VSP < (n)) return stackunderflow
#define WANT(cond) \
  if (!(cond)) return typecheck

// A file name operand: its text up to a NUL, "\" taken as "/".
std::string file_name(int i) {
  const PSOBJ_Struct &s = top(i);
  std::string t((const char *)s.value.s, s.length);
  t.resize(strnlen(t.c_str(), t.size()));
  for (char &c : t)
    if (c == '\\') c = '/';
  return t;
}

// Nothing is sent anywhere: the request is logged and answered.
int send_message(bool post) {
  NEED(4);
  for (int i = 0; i < 4; i++) WANT(is_int(i));
  int window = top(3).value.i, msg = top(2).value.i, wparam = top(1).value.i,
      lparam = top(0).value.i;
  PS_VSP -= 4;
  if (msg == 273 && wparam == 20009) {
    message("ERROR: ", "WM_COMMAND - IDM_EXIT");
  } else {
    char text[96];
    snprintf(text, sizeof text, "%s (%d, 0x%x, %d, %d); - DECLINED",
             post ? "PostMessage" : "SendMessage", window, msg, wparam, lparam);
    message("ERROR: ", text);
  }
  PS_PushI(1);
  return 0;
}

// Without a dialog there is no window to show a menu over.
int trackmenu(int editor_code, exec_Trace_Struct *trace, PSOBJ_Struct *obj, bool *done) {
  if (wxTheDialog) return 0;
  NEED(2);
  WANT(is_int(0));
  WANT(is_string(1));
  std::string name = file_name(1);
  PS_VSP -= 2;
  KRVMessage("WARNING: trackmenu without a dialog shows nothing: ", name.c_str(), 4);
  (void)editor_code, (void)trace, (void)obj;
  *done = true;
  return 0;
}

// A toolbar belongs to a main window: its template is refused.
int setcontrolbar(bool *done) {
  NEED(2);
  WANT(is_int(0));
  WANT(is_string(1));
  // The style word the bars read: its first four bytes.
  const PSOBJ_Struct &t = top(1);
  uint32_t style = t.length >= 4 ? (uint32_t)t.value.s[0] | (uint32_t)t.value.s[1] << 8 |
                                       (uint32_t)t.value.s[2] << 16 | (uint32_t)t.value.s[3] << 24
                                 : 0;
  if (style & WS_CHILD) {
    char bar[16];
    snprintf(bar, sizeof bar, "#%d", top(0).value.i);
    PS_VSP -= 2;
    KRVMessage("ERROR: setcontrolbar: a toolbar needs a main window, refused ", bar, 5);
    *done = true;
  }
  return 0;
}

// Bars above 63 are the editor's status bar, which is not here.
int getcontroltext(bool *done) {
  NEED(3);
  WANT(is_int(0));
  WANT(is_int(1));
  WANT(type_of(2) == PST_STRING || type_of(2) == PST_UNICODESTRING);
  if (top(0).value.i <= 63) return 0;
  if (!PS_Writable(top(2))) return invalidaccess;
  PSOBJ_Struct buffer = top(2);
  buffer.length = 0;
  PS_VSP -= 3;
  PS_PushObj(&buffer);
  *done = true;
  return 0;
}

int own(int code, bool *done) {
  *done = true;
  switch (code) {
    case 17:
      NEED(1);
      WANT(type_of(0) == PST_BOOLEAN);
      BarAutoUpdate = top(0).value.i != 0;  // nothing to lay out here
      PS_VSP--;
      return 0;
    case 38: return send_message(false);
    case 39: return send_message(true);
    case 41:
      message("ERROR: ", "Main-Window returns NULL");
      PS_PushI(0);
      return 0;
    case 43: {
      NEED(1);
      WANT(is_string(0));
      if (PS_Restricted()) return invalidaccess;
      if (!Ferrow_deletefile(file_name(0).c_str())) return undefinedfilename;
      PS_VSP--;
      return 0;
    }
    case 44: {
      NEED(2);
      WANT(is_string(0));
      WANT(is_string(1));
      if (PS_Restricted()) return invalidaccess;
      if (!Ferrow_renamefile(file_name(1).c_str(), file_name(0).c_str())) return undefinedfilename;
      PS_VSP -= 2;
      return 0;
    }
    case 50: {
      wxRect r = wxGetClientDisplayRect();
      PS_PushI(r.width);
      PS_PushI(r.height);
      return 0;
    }
    case 54: {
      if (PS_PushString(FERROW_SERVICE, 1)) return VMerror;
      top(0).type |= PSA_NOWRITE;
      return 0;
    }
    default:
      *done = false;
      return 0;
  }
}

int exec_op(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  if (code < 0 || code > 63) return PS_signalerror(unregistered, trace, obj);
  const Ferrow_Widget_Row &row = Ferrow_Widget_Rows[code];
  if (row.kind == FW_UNREGISTERED) return PS_signalerror(unregistered, trace, obj);
  if (row.kind == FW_OWN) {
    int32_t depth = PS_VSP;
    bool done = false;
    int error;
    switch (code) {
      case 5: error = trackmenu(row.editor_code, trace, obj, &done); break;
      case 15: error = setcontrolbar(&done); break;
      case 23: error = getcontroltext(&done); break;
      default: error = own(code, &done); break;
    }
    if (error) {
      PS_VSP = depth;
      return PS_signalerror(error, trace, obj);
    }
    if (done) return 0;
  }
  return PSWX_Exec(row.editor_code, trace, obj);
}

}  // namespace

const XPS_Module_Struct Ferrow_Widgets = {Ferrow_Widget_Operators, PSWX_Init, exec_op,
                                          nullptr,                 nullptr,   nullptr,
                                          PSWX_Tables.reach};
