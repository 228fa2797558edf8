/* The window operators every editor's start-up code calls, for the rows of
 * a program's generic module: showing the source window, the number of the
 * window layout, and the dock windows' handles (0: nothing is docked). */
#ifndef WINDOW_OPS_H
#define WINDOW_OPS_H

#include <stdint.h>

#include "exec.h"

extern int32_t WinConf;

int WinOp_ShowSourceWindow(exec_Trace_Struct *trace, PSOBJ_Struct *obj);
int WinOp_SetWindowConf(exec_Trace_Struct *trace, PSOBJ_Struct *obj);
int WinOp_CurrentWindowConf(exec_Trace_Struct *trace, PSOBJ_Struct *obj);
int WinOp_DockWindow(exec_Trace_Struct *trace, PSOBJ_Struct *obj);

#endif
