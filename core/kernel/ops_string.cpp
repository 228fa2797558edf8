// String operators: the cases that the start-up code and the tools need.
#include <string.h>

#include "kernelcase.h"
#include "vm.h"

namespace {

int op_string(PS_Frame *) {
  PS_NEED(1);
  PSOBJ_Struct &n = PS_TOP(0);
  if (PS_TYPE(n) != PST_INTEGER) return typecheck;
  if ((uint32_t)n.value.i > 262144u) return rangecheck;
  // The length field holds 16 bits: a longer string could not be used.
  if (n.value.i > PS_MAXLENGTH) return rangecheck;
  uint32_t size = n.value.i > 0 ? (uint32_t)n.value.i : 1;
  uint8_t *s = (uint8_t *)VMAlloc(1, size);
  if (!s) return VMerror;
  memset(s, 0, size);
  PSOBJ_Struct o = PS_MakeObj(PST_STRING | (VM_Global ? PSA_GLOBAL : 0));
  o.levels = (uint8_t)PS_AllocLevel();
  o.value.s = s;
  o.length = (uint16_t)n.value.i;
  n = o;
  return 0;
}

}  // namespace

void PS_InstallStringCases(void) { PS_KernelCases[67] = op_string; }
