// The generic set: the window operators the start-up code calls; there is
// no typesetting engine here.
#include "codrel.h"
#include "edit.h"
#include "exec.h"
#include "quillet_widgets.h"
#include "window_ops.h"
#include "xrt.h"

namespace {

int init(void) {
  Init_Text_Mappings();
  return 0;
}

// Document code moves no window; it may read the layout.
// selectvisiblesourcewindow is the widget set's.
constexpr PS_Row_Struct Rows[] = {
    {"showsourcewindow", WinOp_ShowSourceWindow, PS_REFUSED},
    {"setwindowconf", WinOp_SetWindowConf, PS_REFUSED},
    {"currentwindowconf", WinOp_CurrentWindowConf, PS_ALLOWED},
    {"SourceDock-Window", WinOp_DockWindow, PS_ALLOWED},
    {"ConsoleDock-Window", WinOp_DockWindow, PS_ALLOWED},
    {"selectvisiblesourcewindow", nullptr, PS_REFUSED}};
constexpr PS_RowTables Tables(Rows);

int exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(PS_RowSet(Rows), code, trace, obj);
}

}  // namespace

// clang-format off
const XPS_Module_Struct Codrel_Generic = {Tables.operators, init,    exec, nullptr,
                                          nullptr,          nullptr, Tables.reach};
// clang-format on
