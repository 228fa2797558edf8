// The widget set: the editor's table without the three alarm-button
// operators (the later ones move down by three), dispatched to the
// editor's operators; seteditingmode moves no focus here and
// selectvisiblesourcewindow is refused (there are no source windows).
#include <stdio.h>

#include "exec.h"
#include "kernelcase.h"
#include "quillet.h"
#include "quillet_widgets.h"
#include "vistrel.h"

PS_Operator_Struct Vistrel_WidgetOps[67];

namespace {

const int kAlarmFirst = 58, kAlarmCount = 3, kCodes = 66;
const int OP_SETEDITINGMODE = 35, OP_SELECTVISIBLE = 53, OP_SETCONTROLTEXT = 19;
const int kStatusBar = 64, kSayField = 305;

struct TableMaker {
  TableMaker() {
    int n = 0;
    for (const PS_Operator_Struct *op = XPS_Widgets.operators; op->name && n < kCodes; op++) {
      if (op->code >= kAlarmFirst && op->code < kAlarmFirst + kAlarmCount) continue;
      Vistrel_WidgetOps[n] = {(uint16_t)n, op->name};
      n++;
    }
    Vistrel_WidgetOps[n] = {0, nullptr};
  }
} Maker;

// The flag is the page view's mode; the focus stays where it is.
int set_editing_mode() {
  if (PS_VSP < 1) return stackunderflow;
  if (PS_TYPE(PS_TOP(0)) != PST_BOOLEAN) return typecheck;
  int flag = PS_TOP(0).value.i != 0;
  PS_VSP--;
  QuilletDoc.SetEditingMode(flag);
  return 0;
}

// Without windows the status line's messages ("Can't open ...: why") go to
// standard error, where whoever ran the windowless mode reads them.
void say_without_windows() {
  if (PS_VSP < 3 || Toolkit_Windows()) return;
  const PSOBJ_Struct &bar = PS_TOP(0), &id = PS_TOP(1), &text = PS_TOP(2);
  if (PS_TYPE(bar) == PST_INTEGER && bar.value.i == kStatusBar && PS_TYPE(id) == PST_INTEGER &&
      id.value.i == kSayField && PS_TYPE(text) == PST_STRING)
    fprintf(stderr, "vistrel: %.*s\n", (int)text.length, (const char *)text.value.s);
}

int PSWX_Exec_Vistrel(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  if (code == OP_SETCONTROLTEXT) say_without_windows();
  int editor = Vistrel_Widget_Code(code);
  if (editor < 0 || code == OP_SELECTVISIBLE) return PS_signalerror(unregistered, trace, obj);
  if (code != OP_SETEDITINGMODE) return PSWX_Exec(editor, trace, obj);
  int32_t depth = PS_VSP;
  int error = set_editing_mode();
  if (!error) return 0;
  PS_VSP = depth;
  return PS_signalerror(error, trace, obj);
}

}  // namespace

int Vistrel_Widget_Code(int code) {
  if (code < 0 || code >= kCodes) return -1;
  return code < kAlarmFirst ? code : code + kAlarmCount;
}

const XPS_Module_Struct Vistrel_Widgets = {Vistrel_WidgetOps, PSWX_Init, PSWX_Exec_Vistrel,
                                           nullptr,           nullptr,   nullptr,
                                           PSWX_Tables.reach};
