// The widget set of the dialog host: the editor's operators by name, with
// the few that differ here because there is no main window, no docking
// manager, console or status bar.
#include <stdio.h>
#include <string.h>

#include <string>

#include <wx/display.h>
#include <wx/gdicmn.h>

#include "exec.h"
#include "ferrow.h"
#include "findel.h"
#include "module_variant.h"
#include "opstack.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "restrict.h"
#include "xrt.h"

namespace {

const uint32_t WS_CHILD = 0x40000000u;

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
int op_sendmessage(exec_Trace_Struct *, PSOBJ_Struct *) { return send_message(false); }
int op_postmessage(exec_Trace_Struct *, PSOBJ_Struct *) { return send_message(true); }

// Without a dialog there is no window to show a menu over.
int op_trackmenu(exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  if (wxTheDialog) return PS_RowFunction(PSWX_Rows, "trackmenu")(trace, obj);
  NEED(2);
  WANT(is_int(0));
  WANT(is_string(1));
  std::string name = file_name(1);
  PS_VSP -= 2;
  KRVMessage("WARNING: trackmenu without a dialog shows nothing: ", name.c_str(), 4);
  return 0;
}

// A toolbar belongs to a main window: its template is refused.
int op_setcontrolbar(exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  NEED(2);
  WANT(is_int(0));
  WANT(is_string(1));
  // The style word the bars read: its first four bytes.
  const PSOBJ_Struct &t = top(1);
  uint32_t style = t.length >= 4 ? (uint32_t)t.value.s[0] | (uint32_t)t.value.s[1] << 8 |
                                       (uint32_t)t.value.s[2] << 16 | (uint32_t)t.value.s[3] << 24
                                 : 0;
  if (!(style & WS_CHILD)) return PS_RowFunction(PSWX_Rows, "setcontrolbar")(trace, obj);
  char bar[16];
  snprintf(bar, sizeof bar, "#%d", top(0).value.i);
  PS_VSP -= 2;
  KRVMessage("ERROR: setcontrolbar: a toolbar needs a main window, refused ", bar, 5);
  return 0;
}

// Bars above 63 are the editor's status bar, which is not here.
int op_getcontroltext(exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  NEED(3);
  WANT(is_int(0));
  WANT(is_int(1));
  WANT(type_of(2) == PST_STRING || type_of(2) == PST_UNICODESTRING);
  if (top(0).value.i <= 63) return PS_RowFunction(PSWX_Rows, "getcontroltext")(trace, obj);
  if (!PS_Writable(top(2))) return invalidaccess;
  PSOBJ_Struct buffer = top(2);
  buffer.length = 0;
  PS_VSP -= 3;
  PS_PushObj(&buffer);
  return 0;
}

// Nothing to lay out here.
int op_updatecontrolbars(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  WANT(type_of(0) == PST_BOOLEAN);
  BarAutoUpdate = top(0).value.i != 0;
  PS_VSP--;
  return 0;
}

int op_mainwindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  message("ERROR: ", "Main-Window returns NULL");
  PS_PushI(0);
  return 0;
}

int op_deletefile(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  WANT(is_string(0));
  if (PS_Restricted()) return invalidaccess;
  if (!Ferrow_deletefile(file_name(0).c_str())) return undefinedfilename;
  PS_VSP--;
  return 0;
}

int op_renamefile(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(2);
  WANT(is_string(0));
  WANT(is_string(1));
  if (PS_Restricted()) return invalidaccess;
  if (!Ferrow_renamefile(file_name(1).c_str(), file_name(0).c_str())) return undefinedfilename;
  PS_VSP -= 2;
  return 0;
}

int op_screensize(exec_Trace_Struct *, PSOBJ_Struct *) {
  wxRect r = wxGetClientDisplayRect();
  PS_PushI(r.width);
  PS_PushI(r.height);
  return 0;
}

int op_ipcservicename(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_PushString(FERROW_SERVICE, 1)) return VMerror;
  top(0).type |= PSA_NOWRITE;
  return 0;
}

// The editor's set but for these: the five after resetperspective that
// are not here close up the codes that follow (64 in all).
const PS_RowChange Changes[] = {
    {"smartshell", PS_ABSENT, nullptr},
    {"smartshell*", PS_ABSENT, nullptr},
    {"showalarmbutton", PS_ABSENT, nullptr},
    {"hidealarmbutton", PS_ABSENT, nullptr},
    {"alarmbuttoncount", PS_ABSENT, nullptr},
    {"seteditingmode", PS_UNREGISTERED, nullptr},
    {"currenteditingmode", PS_UNREGISTERED, nullptr},
    {"resetperspective", PS_UNREGISTERED, nullptr},
    {"showpanel", PS_UNREGISTERED, nullptr},
    {"isshownpanel", PS_UNREGISTERED, nullptr},
    {"selectvisiblesourcewindow", PS_UNREGISTERED, nullptr},
    {"trackmenu", PS_OWN, op_trackmenu},
    {"setcontrolbar", PS_OWN, op_setcontrolbar},
    {"updatecontrolbars", PS_OWN, op_updatecontrolbars},
    {"getcontroltext", PS_OWN, op_getcontroltext},
    {"SendMessage", PS_OWN, op_sendmessage},
    {"PostMessage", PS_OWN, op_postmessage},
    {"Main-Window", PS_OWN, op_mainwindow},
    {"deletefile", PS_OWN, op_deletefile},
    {"renamefile", PS_OWN, op_renamefile},
    {"screensize", PS_OWN, op_screensize},
    {"IPC-Service-Name", PS_OWN, op_ipcservicename},
};

}  // namespace

const PS_RowVariant &Ferrow_Widget_Set(void) {
  static const PS_RowVariant set(XPS_Widgets, PSWX_Rows, Changes,
                                 PS_VariantExec<Ferrow_Widget_Set>);
  return set;
}

const XPS_Module_Struct &Ferrow_Widgets = Ferrow_Widget_Set().module;
