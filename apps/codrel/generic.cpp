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

const PS_Operator_Struct PSGEN_Operators[] = {
    {0, "showsourcewindow"},   {1, "setwindowconf"},      {2, "currentwindowconf"},
    {3, "SourceDock-Window"},  {4, "ConsoleDock-Window"}, {5, "selectvisiblesourcewindow"},
    {0, nullptr}};

// Document code moves no window; it may read the layout.
const PS_Reach_Struct PSGEN_Reach[] = {
    {"showsourcewindow", PS_REFUSED},  {"setwindowconf", PS_REFUSED},
    {"currentwindowconf", PS_ALLOWED}, {"SourceDock-Window", PS_ALLOWED},
    {"ConsoleDock-Window", PS_ALLOWED}, {"selectvisiblesourcewindow", PS_REFUSED},
    {nullptr, 0}};

int32_t WinConf;

int PSGEN_Init(void) {
  Init_Text_Mappings();
  return 0;
}

int run(int code) {
  switch (code) {
    case 0:
      if (!View) return nowindow;
      Edit_Shell.ScrShowWindow(View, 1);
      return 0;
    case 1:
      if (PS_VSP < 1) return stackunderflow;
      if (PS_TYPE(PS_TOP(0)) != PST_INTEGER) return typecheck;
      WinConf = PS_TOP(0).value.i;
      PS_VSP--;
      return 0;
    case 2: return PS_PushI(WinConf) ? stackoverflow : 0;
    case 3:
    case 4: return PS_PushI(0) ? stackoverflow : 0;
    default: return unregistered;  // selectvisiblesourcewindow is the widget set's
  }
}

int PSGEN_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  int32_t depth = PS_VSP;
  int error = run(code);
  if (!error) return 0;
  PS_VSP = depth;
  return PS_signalerror(error, trace, obj);
}

}  // namespace

const XPS_Module_Struct Codrel_Generic = {PSGEN_Operators, PSGEN_Init, PSGEN_Exec,
                                          nullptr,         nullptr,    nullptr,
                                          PSGEN_Reach};
