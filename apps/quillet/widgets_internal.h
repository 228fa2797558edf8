// What the widget operator files share: the operand checks, texts to and
// from the toolkit, and the operators, one function each in the file of
// their concern. The module's rows (widgets.cpp) give each its name, its
// code and its reach. Every operator checks its operands before it pops
// them, and an error puts the operand stack back as it was.
#ifndef QUILLET_WIDGETS_INTERNAL_H
#define QUILLET_WIDGETS_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include <string>

#include <wx/string.h>

#include "dict.h"
#include "exec.h"
#include "findel.h"
#include "opstack.h"
#include "quillet.h"
#include "quillet_image.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "restrict.h"
#include "xrt.h"

namespace widget_ops {

inline PSOBJ_Struct &top(int i) { return PS_VStack[PS_VSP - 1 - i]; }
inline int type_of(int i) { return PS_TYPE(top(i)); }
inline int32_t I(int i) { return top(i).value.i; }
inline bool is_string(int i) { return type_of(i) == PST_STRING; }
inline bool is_text(int i) { return type_of(i) == PST_STRING || type_of(i) == PST_UNICODESTRING; }
inline bool is_array(int i) { return type_of(i) == PST_ARRAY || type_of(i) == PST_PACKEDARRAY; }
inline bool writable(int i) { return PS_Writable(top(i)); }

#define NEED(n) \
  if (PS_VSP < (n)) return stackunderflow
#define WANT(i, cond) \
  if (!(cond)) return typecheck
#define INT(i) WANT(i, type_of(i) == PST_INTEGER)
#define BOOL(i) WANT(i, type_of(i) == PST_BOOLEAN)
#define STR(i) WANT(i, is_string(i))

// The string at i as text, with "\" made "/" when a path.
inline std::string text_at(int i, bool path = false) {
  const PSOBJ_Struct &s = top(i);
  std::string t((const char *)s.value.s, s.length);
  t.resize(strnlen(t.c_str(), t.size()));
  if (path)
    for (char &c : t)
      if (c == '\\') c = '/';
  return t;
}
inline wxString wx_text(const std::string &t) { return wxString(t.c_str(), wxConvLibc); }
inline std::string narrow(const wxString &s) {
  wxCharBuffer b = s.mb_str(wxConvLibc);
  return b.data() ? std::string(b.data()) : std::string();
}

inline void pop(int n) { PS_VSP -= n; }

// A caller's buffer that a result is written into.
inline int check_buffer(int i) {
  if (!writable(i)) return invalidaccess;
  if (top(i).length < 1) return rangecheck;
  return 0;
}

// The system's name (systemtype) and the kernel's release, read at the start too.
extern int32_t System_ID;
void os_version(int *major, int *minor);

// The operators, by the file that holds them.
using Op = int(exec_Trace_Struct *trace, PSOBJ_Struct *obj);
// widgets_menus.cpp: menus
Op op_setmenuitem, op_checkmenuitem, op_enablemenuitem, op_deletemenuitem, op_modifymenuitem,
    op_trackmenu, op_getmenuitem, op_setmenubitmap;
// widgets_dialogs.cpp: message boxes, choosers, dialogs
Op op_messagebox, op_choosecolor, op_choosefolder, op_messagebeep, op_choosefile, op_wxchoosefile,
    op_dialog, op_dialog_kept, op_dialogresourceforall;
// widgets_bars.cpp: control bars and their controls
Op op_showalarmbutton, op_setcontrolbar, op_showcontrolbar, op_updatecontrolbars,
    op_setcontrolfocus, op_setcontroltext, op_addcontroltext, op_controltextforall,
    op_controlwindow, op_getcontroltext, op_setcontrolcheck, op_getcontrolcheck,
    op_setcontrolvisible, op_enablecontrol, op_guimappings, op_updatecontroltooltip,
    op_hidealarmbutton, op_alarmbuttoncount;
// widgets_frame.cpp: the frame and the screen
Op op_fontfaceforall, op_setwindowtitle, op_setcontrolappearance, op_settoolbarappearance,
    op_showdocumenttabs, op_seteditingmode, op_currenteditingmode, op_displaydensity,
    op_sendmessage, op_postmessage, op_parentwindow, op_mainwindow, op_documentwindow,
    op_resetperspective, op_showpanel, op_isshownpanel, op_progressmessage, op_screensize,
    op_selectvisiblesourcewindow;
// widgets_system.cpp: files, programs and the system
Op op_deletefile, op_renamefile, op_progname, op_smartshell, op_smartshell_ex, op_ipcservicename,
    op_systemtype, op_revision, op_wxunzip, op_wxget, op_launchdefaultapplication, op_wxexecute,
    op_launchdefaultbrowser, op_getprocessid;

}  // namespace widget_ops

#endif
