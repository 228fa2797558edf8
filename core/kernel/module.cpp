// The module table and the registration of every module's operators.
#include "dict.h"
#include "module.h"

namespace {
XPS_Module_Struct KernelOnly[2];
}

XPS_Module_Struct *XModules = KernelOnly;
int32_t XModuleCnt;

void PS_SetModules(XPS_Module_Struct *table, const XPS_Module_Struct *kernel) {
  if (!table) {
    table = KernelOnly;
    table[1] = XPS_Module_Struct{};
  }
  table[0] = *kernel;
  int32_t n = 1;
  if (table[0].operators)
    while (table[n].operators) n++;
  XModules = table;
  XModuleCnt = table[0].operators ? n : 0;
}

void PS_CountOperators(int32_t *plain, int32_t *slashed) {
  *plain = *slashed = 0;
  for (int32_t m = 0; m < XModuleCnt; m++)
    for (const PS_Operator_Struct *op = XModules[m].operators; op->name; op++)
      (op->name[0] == '/' ? *slashed : *plain) += 1;
}

int PS_RegisterOperators(void) {
  for (int32_t m = 0; m < XModuleCnt; m++) {
    for (const PS_Operator_Struct *op = XModules[m].operators; op->name; op++) {
      bool filter = op->name[0] == '/';
      int32_t id = PS_LookUp_Name(op->name + (filter ? 1 : 0), 0);
      if (id <= 0) return limitcheck;
      PSOBJ_Struct obj = PS_MakeOperator(m, op->code);
      if (!PS_def(filter ? PS_filterdict : PS_systemdict, id, &obj)) return dictfull;
    }
  }
  return 0;
}

const char *PS_OperatorName(PSOBJ_Struct op) {
  uint32_t m = op.value.u >> 8, code = op.value.u & 0xFF;
  if (op.length || m >= (uint32_t)XModuleCnt || !XModules[m].operators) return nullptr;
  const PS_Operator_Struct *ops = XModules[m].operators;
  for (uint32_t i = 0; i < code; i++)
    if (!ops[i].name) return nullptr;
  return ops[code].name;
}
