// The widget set: the editor's table and operators, with the eight that
// differ here (no page view, no editing modes, a run leaves the keys with the
// text).
#include <stdio.h>

#include <string>

#include <wx/aui/aui.h>

#include "codrel.h"
#include "edit.h"
#include "exec.h"
#include "findel.h"
#include "kernelcase.h"
#include "restrict.h"
#include "texedit.h"
#include "quillet.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "xrt.h"

namespace {

enum {
  OP_SETEDITINGMODE = 35, OP_CURRENTEDITINGMODE = 36, OP_SENDMESSAGE = 38, OP_POSTMESSAGE = 39,
  OP_RESETPERSPECTIVE = 46, OP_SMARTSHELL = 47, OP_SMARTSHELLX = 48, OP_SELECTVISIBLE = 53
};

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

int reset_perspective() {
  MyFrame *frame = Quillet_Frame();
  if (!frame) return 0;
  frame->Manager().LoadPerspective(frame->DefaultPerspective(), false);
  RefreshCtrlBars();
  frame->Manager().Update();
  return 0;
}

// Without a source page there is no view to select: nowindow, as the
// generic set has it.
int select_visible() {
  _VIEW *view = Codrel_Current_View();
  if (!view) return nowindow;
  View = view;
  Buffer = view->buffer;
  return 0;
}

int PSWX_Exec_Codrel(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  int32_t depth = PS_VSP;
  int error;
  switch (code) {
    case OP_SETEDITINGMODE:
    case OP_CURRENTEDITINGMODE: error = unregistered; break;
    case OP_SENDMESSAGE: error = send_message(false); break;
    case OP_POSTMESSAGE: error = send_message(true); break;
    case OP_RESETPERSPECTIVE: error = reset_perspective(); break;
    case OP_SMARTSHELL: error = smartshell(false); break;
    case OP_SMARTSHELLX: error = smartshell(true); break;
    case OP_SELECTVISIBLE: error = select_visible(); break;
    default: return PSWX_Exec(code, trace, obj);
  }
  if (!error) return 0;
  PS_VSP = depth;
  return PS_signalerror(error, trace, obj);
}

}  // namespace

const XPS_Module_Struct Codrel_Widgets = {PSWX_Tables.operators, PSWX_Init, PSWX_Exec_Codrel,
                                          nullptr,               nullptr,   nullptr,
                                          PSWX_Tables.reach};
