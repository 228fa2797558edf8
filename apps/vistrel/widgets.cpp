// The widget set: the editor's by name without the three alarm-button
// operators (the codes after them close up); seteditingmode moves no focus
// here and selectvisiblesourcewindow is unregistered (there are no source
// windows).
#include <stdio.h>

#include "exec.h"
#include "kernelcase.h"
#include "module_variant.h"
#include "quillet.h"
#include "quillet_widgets.h"
#include "vistrel.h"

namespace {

const int kStatusBar = 64, kSayField = 305;

// The flag is the page view's mode; the focus stays where it is.
int op_seteditingmode(exec_Trace_Struct *, PSOBJ_Struct *) {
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

int op_setcontroltext(exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  say_without_windows();
  return PS_RowFunction(PSWX_Rows, "setcontroltext")(trace, obj);
}

const PS_RowChange Changes[] = {
    {"showalarmbutton", PS_ABSENT, nullptr},
    {"hidealarmbutton", PS_ABSENT, nullptr},
    {"alarmbuttoncount", PS_ABSENT, nullptr},
    {"selectvisiblesourcewindow", PS_UNREGISTERED, nullptr},
    {"seteditingmode", PS_OWN, op_seteditingmode},
    {"setcontroltext", PS_OWN, op_setcontroltext},
};

}  // namespace

const PS_RowVariant &Vistrel_Widget_Set(void) {
  static const PS_RowVariant set(XPS_Widgets, PSWX_Rows, Changes,
                                 PS_VariantExec<Vistrel_Widget_Set>);
  return set;
}

const XPS_Module_Struct &Vistrel_Widgets = Vistrel_Widget_Set().module;
