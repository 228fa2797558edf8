// VM and miscellaneous operators: save and restore, bind, and the operator
// through which an error procedure records an error and unwinds.
#include <time.h>

#include "dict.h"
#include "kernelcase.h"
#include "save.h"
#include "vm.h"
#include "xrt.h"

namespace {

int op_save(PS_Frame *) {
  int level = PS_save();
  if (level < 0) return limitcheck;
  PSOBJ_Struct o = PS_MakeObj(PST_SAVE);
  o.length = (uint16_t)level;
  PS_PushFast(o);
  return 0;
}

int op_restore(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct s = PS_TOP(0);
  if (PS_TYPE(s) != PST_SAVE) return typecheck;
  PS_VSP--;
  // A procedure (or a container being walked) that is still running must
  // not lose its VM under its feet.
  if (PS_PinnedAbove(s.length)) {
    message("ERROR: PS_restore: running code was made after the save", nullptr);
    return invalidrestore;
  }
  return PS_restore(s.length, 0);
}

int op_vmstatus(PS_Frame *) {
  PS_PushFast(PS_MakeInt(PS_SaveLevel()));
  PS_PushFast(PS_MakeInt((int32_t)(VM_Used(&VM) + VM_Used(&VMGlobal))));
  PS_PushFast(PS_MakeInt((int32_t)VM_Maximum()));
  return 0;
}

int op_bind(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &p = PS_TOP(0);
  int t = PS_TYPE(p);
  if (t != PST_ARRAY && t != PST_PACKEDARRAY) return typecheck;
  PS_bind(p.value.a, p.length);
  return 0;
}

int op_null(PS_Frame *) {
  PS_PushFast(PS_MakeObj(PST_NULL));
  return 0;
}

int op_usertime(PS_Frame *) {
  PS_PushFast(PS_MakeInt((int32_t)(uint32_t)(unsigned long)clock()));
  return 0;
}

int op_errorhandler(PS_Frame *frame) {
  PS_NEED(2);
  PSOBJ_Struct name = PS_TOP(0), any = PS_TOP(1);
  if (PS_TYPE(name) != PST_NAME) return typecheck;
  PS_VSP -= 2;
  PS_errorhandler(name.value.i, frame->trace->parent, &any);
  return PS_EndFrame(frame, name.value.i);
}

}  // namespace

void PS_InstallVMCases(void) {
  PS_KernelCases[155] = op_save;
  PS_KernelCases[156] = op_restore;
  PS_KernelCases[157] = op_vmstatus;
  PS_KernelCases[162] = op_bind;
  PS_KernelCases[163] = op_null;
  PS_KernelCases[164] = op_usertime;
  PS_KernelCases[204] = op_errorhandler;
}
