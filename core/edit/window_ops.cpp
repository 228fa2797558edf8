// The window operators of the programs' generic modules.
#include "window_ops.h"

#include "edit.h"
#include "edit_shell.h"
#include "kernelcase.h"
#include "opstack.h"

// Operators that take operands from and push results to the interpreter's stack, returning 0 or an
// error code; WinConf carries a value from its setter to its getter.
int32_t WinConf;

int WinOp_ShowSourceWindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (!View) return nowindow;
  Edit_Shell.ScrShowWindow(View, 1);
  return 0;
}

int WinOp_SetWindowConf(exec_Trace_Struct *, PSOBJ_Struct *) {
  if (PS_VSP < 1) return stackunderflow;
  // Both checks come before the pop, so a rejected operand stays on the stack.
  if (PS_TYPE(PS_TOP(0)) != PST_INTEGER) return typecheck;
  WinConf = PS_TOP(0).value.i;
  PS_VSP--;
  return 0;
}

int WinOp_CurrentWindowConf(exec_Trace_Struct *, PSOBJ_Struct *) {
  return PS_PushI(WinConf) ? stackoverflow : 0;
}

int WinOp_DockWindow(exec_Trace_Struct *, PSOBJ_Struct *) { return PS_PushI(0) ? stackoverflow : 0; }
