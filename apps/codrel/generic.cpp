// The generic set: the window operators the start-up code calls; there is
// no typesetting engine here.
#include "codrel.h"
#include "edit.h"
#include "edit_shell.h"
#include "exec.h"
#include "kernelcase.h"
#include "quillet_widgets.h"
#include "xrt.h"

namespace {

int32_t WinConf;

int PSGEN_Init(void) {
  Init_Text_Mappings();
  return 0;
}

int op_showsourcewindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (!View) return nowindow;
  Edit_Shell.ScrShowWindow(View, 1);
  return 0;
}

int op_setwindowconf(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  if (PS_TYPE(PS_TOP(0)) != PST_INTEGER) return typecheck;
  WinConf = PS_TOP(0).value.i;
  PS_VSP--;
  return 0;
}

int op_currentwindowconf(exec_Trace_Struct *, PSOBJ_Struct *) { return PS_PushI(WinConf) ? stackoverflow : 0; }

// No docked windows: their handles are 0.
int op_dockwindow(exec_Trace_Struct *, PSOBJ_Struct *) { return PS_PushI(0) ? stackoverflow : 0; }

// Document code moves no window; it may read the layout.
// selectvisiblesourcewindow is the widget set's.
constexpr PS_Row_Struct Rows[] = {
    {"showsourcewindow", op_showsourcewindow, PS_REFUSED},
    {"setwindowconf", op_setwindowconf, PS_REFUSED},
    {"currentwindowconf", op_currentwindowconf, PS_ALLOWED},
    {"SourceDock-Window", op_dockwindow, PS_ALLOWED},
    {"ConsoleDock-Window", op_dockwindow, PS_ALLOWED},
    {"selectvisiblesourcewindow", nullptr, PS_REFUSED}};
constexpr PS_RowTables Tables(Rows);

int PSGEN_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(PS_RowSet(Rows), code, trace, obj);
}

}  // namespace

// clang-format off
const XPS_Module_Struct Codrel_Generic = {Tables.operators, PSGEN_Init, PSGEN_Exec, nullptr,
                                          nullptr,          nullptr,    Tables.reach};
// clang-format on
