// The widget set: the editor's by name, with the eight that differ here
// (no page view, no editing modes, a run leaves the keys with the text).
#include <stdio.h>

#include <string>

#include <wx/aui/aui.h>

#include "codrel.h"
#include "edit.h"
#include "exec.h"
#include "findel.h"
#include "kernelcase.h"
#include "module_variant.h"
#include "restrict.h"
#include "texedit.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "xrt.h"

namespace {

bool is_int(int i) { return PS_TYPE(PS_TOP(i)) == PST_INTEGER; }

std::string string_at(int i) {
  const PSOBJ_Struct &s = PS_TOP(i);
  return std::string((const char *)s.value.s, s.length);
}

// Only the exit command is taken; everything else is declined.
int send_message(bool post) {
  if (PS_VSP < 4) return stackunderflow;
  for (int i = 0; i < 4; i++)
    if (!is_int(i)) return typecheck;
  int window = PS_TOP(3).value.i, msg = PS_TOP(2).value.i, wparam = PS_TOP(1).value.i,
      lparam = PS_TOP(0).value.i;
  bool exit = msg == 273 && wparam == 20009;
  if (exit && PS_Restricted()) return invalidaccess;
  PS_VSP -= 4;
  if (exit) {
    KRVMessage("ERROR: ", "WM_COMMAND - IDM_EXIT", 1);
    ExitEditor();
  } else {
    char text[96];
    snprintf(text, sizeof text, "%s (%d, 0x%x, %d, %d); - DECLINED",
             post ? "PostMessage" : "SendMessage", window, msg, wparam, lparam);
    KRVMessage("ERROR: ", text, 1);
  }
  PS_PushI(1);
  return 0;
}
int op_sendmessage(exec_Trace_Struct *, PSOBJ_Struct *) { return send_message(false); }
int op_postmessage(exec_Trace_Struct *, PSOBJ_Struct *) { return send_message(true); }

int smartshell(bool ex) {
  if (PS_VSP < (ex ? 2 : 1)) return stackunderflow;
  if (ex && !is_int(0)) return typecheck;
  if (PS_TYPE(PS_TOP(ex ? 1 : 0)) != PST_STRING) return typecheck;
  if (PS_Restricted()) return invalidaccess;
  if (!wxTheConsole) return undefinedresult;
  int id = ex ? PS_TOP(0).value.i : 0;
  std::string command = string_at(ex ? 1 : 0);
  PS_VSP -= ex ? 2 : 1;
  if (MyFrame *frame = Quillet_Frame()) frame->ShowPanel("Console", 1);
  if (!ex) {
    QuilletDoc.Queue_Command(command.c_str());
  } else {
    int target = wxTheDialog ? wxTheDialog->GetId() : 0;
    QuilletDoc.Queue_Command_Ex(command.c_str(), target, WXID(id));
  }
  // The keys stay with the text: the console shows the run, it takes none.
  if (TeXEdit *text = TeXEdit_Of(Codrel_Current_View())) text->SetFocus();
  return 0;
}
int op_smartshell(exec_Trace_Struct *, PSOBJ_Struct *) { return smartshell(false); }
int op_smartshell_ex(exec_Trace_Struct *, PSOBJ_Struct *) { return smartshell(true); }

int op_resetperspective(exec_Trace_Struct *, PSOBJ_Struct *) {
  MyFrame *frame = Quillet_Frame();
  if (!frame) return 0;
  frame->Manager().LoadPerspective(frame->DefaultPerspective(), false);
  RefreshCtrlBars();
  frame->Manager().Update();
  return 0;
}

// Without a source page there is no view to select: nowindow, as the
// generic set has it.
int op_selectvisible(exec_Trace_Struct *, PSOBJ_Struct *) {
  _VIEW *view = Codrel_Current_View();
  if (!view) return nowindow;
  View = view;
  Buffer = view->buffer;
  return 0;
}

const PS_RowChange Changes[] = {
    {"seteditingmode", PS_UNREGISTERED, nullptr},
    {"currenteditingmode", PS_UNREGISTERED, nullptr},
    {"SendMessage", PS_OWN, op_sendmessage},
    {"PostMessage", PS_OWN, op_postmessage},
    {"resetperspective", PS_OWN, op_resetperspective},
    {"smartshell", PS_OWN, op_smartshell},
    {"smartshell*", PS_OWN, op_smartshell_ex},
    {"selectvisiblesourcewindow", PS_OWN, op_selectvisible},
};

}  // namespace

const PS_RowVariant &Codrel_Widget_Set(void) {
  static const PS_RowVariant set(XPS_Widgets, PSWX_Rows, Changes,
                                 PS_VariantExec<Codrel_Widget_Set>);
  return set;
}

const XPS_Module_Struct &Codrel_Widgets = Codrel_Widget_Set().module;
