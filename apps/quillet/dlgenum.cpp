// The items of a dialog template handed one by one to a PostScript
// procedure.
#include "dlgtemplate.h"
#include "exec.h"
#include "opstack.h"
#include "psobj.h"

// Runs proc once for each template item, in template order, with ten operands pushed: class name,
// window name, then the eight integers, helpId on top. The whole template is checked first, so a
// malformed one gives rangecheck before proc has run at all. PS_VSP is put back after each call,
// which drops whatever proc left.
int PS_dialogresourceforall(const uint8_t *tmpl, size_t length, const PSOBJ_Struct *proc,
                            exec_Trace_Struct *trace) {
  if (!DIALOG_Check(tmpl, length)) return rangecheck;
  DLG_TEMPLATE t;
  const uint8_t *item = DIALOG_ParseTemplate32(tmpl, length, &t);
  for (unsigned i = 0; i < t.nbItems; i++) {
    DLG_CONTROL_INFO info;
    item = DIALOG_GetControl32(t, item, &info);
    if (!item) return rangecheck;
    int32_t depth = PS_VSP;
    // Ordinals and unknown atoms have no text: an empty unicode string.
    static uint8_t empty[2];
    const DLG_Text *texts[2] = {&info.className, &info.windowName};
    int failed = 0;
    for (const DLG_Text *text : texts) {
      PSOBJ_Struct u = PS_MakeObj(PST_UNICODESTRING);
      u.length = text->text ? text->len : 0;
      u.value.s = text->text ? (uint8_t *)text->text : empty;
      failed |= PS_PushObj(&u);
    }
    // clang-format off
    const int32_t ints[8] = {(int32_t)info.id,    info.x,
                             info.y,              info.cx,
                             info.cy,             (int32_t)info.style,
                             (int32_t)info.exStyle, (int32_t)info.helpId};
    // clang-format on
    for (int k = 0; k < 8 && !failed; k++) failed |= PS_PushI(ints[k]);
    // Pushing stops at the first failure; resetting the depth removes the operands already pushed
    // for this item.
    if (failed) {
      PS_VSP = depth;
      return stackoverflow;
    }
    int rc = Execute_PS_Array(proc->value.a, proc->length, trace);
    PS_VSP = depth;
    // An exit inside proc ends the enumeration normally; other nonzero codes go to the caller.
    if (rc == invalidexit) return 0;
    if (rc) return rc;
  }
  return 0;
}
