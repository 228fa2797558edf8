// The optional-parameter table and the operators that read and set the
// host variables behind it.
#include "optparam.h"

#include <string.h>

#include "kernel_ops.h"
#include "kernelcase.h"
#include "opstack.h"
#include "restrict.h"
#include "xrt.h"

namespace {

struct OptParam_Struct {
  int32_t id;  // 0 until the name is first looked up
  const char *name;
  PSOBJ_Struct obj;  // type, buffer size with its NUL, address
};

OptParam_Struct OptParam[PS_OPTPARAMS_MAX];
int32_t OptParams;

int add(const char *name, int type, uint16_t size, void *address, const char *what) {
  if (!name || !*name || !address) return 0;
  if (OptParams >= PS_OPTPARAMS_MAX) {
    message(type == PST_INTEGER ? "ERROR: Too many optparams, can't register integer "
                                : "ERROR: Too many optparams, can't register string ",
            name);
    return 0;
  }
  message(what, name);
  OptParam_Struct &e = OptParam[OptParams];
  e.id = 0;
  e.name = name;
  e.obj = PS_MakeObj(type);
  e.obj.length = size;
  e.obj.value.p = address;
  return ++OptParams;
}

// The entry of the name operand, or null.
OptParam_Struct *entry_of(const PSOBJ_Struct &name) {
  int32_t i = PS_findoptparam(name.value.i);
  return i < OptParams ? &OptParam[i] : nullptr;
}

}  // namespace

namespace kernel_ops {

int op_getoptparam(PS_Frame *) {
  PS_NEED(1);
  if (PS_TYPE(PS_TOP(0)) != PST_NAME) return typecheck;
  OptParam_Struct *e = entry_of(PS_TOP(0));
  if (!e) return undefined;
  if (PS_TYPE(e->obj) == PST_INTEGER) {
    PS_TOP(0) = PS_MakeInt(*(int32_t *)e->obj.value.p);
    return 0;
  }
  // A read-only copy of the buffer's text: a window on it would change
  // under PostScript with every setoptparam.
  const char *text = (const char *)e->obj.value.p;
  PSOBJ_Struct s = PS_HostCopy(text, strnlen(text, e->obj.length));
  if (PS_TYPE(s) != PST_STRING) return VMerror;
  PS_TOP(0) = s;
  return 0;
}

int op_setoptparam(PS_Frame *) {
  PS_NEED(2);
  const PSOBJ_Struct name = PS_TOP(1), value = PS_TOP(0);
  if (PS_TYPE(name) != PST_NAME) return typecheck;
  if (PS_TYPE(value) != PST_INTEGER && PS_TYPE(value) != PST_STRING) return typecheck;
  OptParam_Struct *e = entry_of(name);
  if (!e) return undefined;
  if (PS_TYPE(value) != PS_TYPE(e->obj)) return undefinedresult;
  if (PS_Restricted()) return invalidaccess;
  if (PS_TYPE(value) == PST_INTEGER) {
    *(int32_t *)e->obj.value.p = value.value.i;
  } else {
    char *buffer = (char *)e->obj.value.p;
    uint16_t n = value.length < e->obj.length - 1 ? value.length : (uint16_t)(e->obj.length - 1);
    memmove(buffer, value.value.s, n);
    buffer[n] = 0;
  }
  PS_VSP -= 2;
  return 0;
}

}  // namespace kernel_ops

int PS_registeroptparam_int(const char *name, int32_t *address) {
  return add(name, PST_INTEGER, 0, address, "INFO: Registering integer ");
}

int PS_registeroptparam_str(const char *name, char *buffer, uint16_t size) {
  if (size == 0) {
    message("ERROR: No room for the NUL, can't register string ", name);
    return 0;
  }
  return add(name, PST_STRING, size, buffer, "INFO: Registering string ");
}

int32_t PS_findoptparam(int32_t id) {
  for (int32_t i = 0; i < OptParams; i++) {
    OptParam_Struct &e = OptParam[i];
    if (e.id == 0) {
      int32_t looked_up = PS_LookUp_Name(e.name, 0);
      if (looked_up > 0) e.id = looked_up;  // else tried again next time
    }
    if (e.id == id) return i;
  }
  return OptParams;
}
