// The module table, the registration of every module's operators and the
// one exec function that runs a module's rows.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "dict.h"
#include "exec.h"
#include "module.h"
#include "restrict.h"
#include "save.h"

namespace {
XPS_Module_Struct KernelOnly[2];

// The reach of every operator, by code | module << 8.
std::vector<uint8_t> Reach;

const PS_Reach_Struct *row_of(const PS_Reach_Struct *rows, const char *name) {
  for (; rows && rows->name; rows++)
    if (strcmp(rows->name, name) == 0) return rows;
  return nullptr;
}

void learn_reach() {
  // Each slot starts refused, so an operator with no row in its module's table stays refused. A
  // module owns 256 slots: code 5 of module 2 lands at 2 * 256 + 5 = 517.
  Reach.assign((size_t)XModuleCnt << 8, PS_REFUSED);
  for (int32_t m = 0; m < XModuleCnt; m++)
    for (const PS_Operator_Struct *op = XModules[m].operators; op->name; op++)
      if (const PS_Reach_Struct *row = row_of(XModules[m].restricted, op->name))
        Reach[((size_t)m << 8) | (op->code & 0xFF)] = row->reach;
}
}  // namespace

XPS_Module_Struct *XModules = KernelOnly;
int32_t XModuleCnt;
int32_t PS_Signalled;

// The table is kept by pointer, so it must stay alive while in use. Entry 0 is overwritten with
// the kernel, the caller's modules start at entry 1, and an entry without operators must end them.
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
  // Set before learn_reach, which sizes Reach by this count. A kernel without operators gives 0,
  // and then any operator is refused.
  XModuleCnt = table[0].operators ? n : 0;
  learn_reach();
}

int PS_OperatorReach(uint32_t module, uint32_t code) {
  size_t at = ((size_t)module << 8) | (code & 0xFF);
  if (module >= (uint32_t)XModuleCnt || at >= Reach.size()) return PS_REFUSED;
  return Reach[at];
}

// Takes the packed value, module << 8 | code, which is itself the index into Reach; a value past
// the end counts as refused.
int PS_OperatorRefused(uint32_t value) {
  return value >= Reach.size() || Reach[value] == PS_REFUSED;
}

// Returns the number of faults but writes only the first into fault, which may be null. With
// shared set, rows that match no operator of this module are accepted.
int PS_CheckReachTable(const XPS_Module_Struct *module, int shared, char *fault, int size) {
  int faults = 0;
  auto say = [&](const char *what, const char *name) {
    if (faults++ == 0 && fault && size > 0) snprintf(fault, (size_t)size, "%s: %s", what, name);
  };
  if (fault && size > 0) *fault = 0;
  for (const PS_Operator_Struct *op = module->operators; op->name; op++) {
    if (op != module->operators && op->code <= op[-1].code) say("a code out of order", op->name);
    int rows = 0;
    for (const PS_Reach_Struct *r = module->restricted; r && r->name; r++) rows += strcmp(r->name, op->name) == 0;
    if (rows != 1) say(rows ? "more than one row" : "no row", op->name);
  }
  for (const PS_Reach_Struct *r = module->restricted; !shared && r && r->name; r++) {
    const PS_Operator_Struct *op = module->operators;
    while (op->name && strcmp(op->name, r->name) != 0) op++;
    if (!op->name) say("a row for no operator", r->name);
  }
  return faults;
}

void PS_CountOperators(int32_t *plain, int32_t *slashed) {
  *plain = *slashed = 0;
  for (int32_t m = 0; m < XModuleCnt; m++)
    for (const PS_Operator_Struct *op = XModules[m].operators; op->name; op++)
      (op->name[0] == '/' ? *slashed : *plain) += 1;
}

// PS_InitNames must run first: until then limitcheck and dictfull hold 0, which here means
// success. Lookup mode 0 stores a new name without copying it, so the operators' texts must
// outlive the name pool.
int PS_RegisterOperators(void) {
  learn_reach();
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
  // By code, not position: a module of rows may leave a code free.
  for (const PS_Operator_Struct *o = XModules[m].operators; o->name; o++)
    if (o->code == code) return o->name;
  return nullptr;
}

namespace {
int run_row(const PS_RowSet &set, int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  if (code < 0 || (size_t)code >= set.count) return unregistered;
  const PS_Row_Struct &row = set.rows[code];
  // Checked before the function, so under restriction a refused row reports the refusal even when
  // it has no function.
  if (set.check && PS_Restricted())
    if (int refused = set.check(row.reach)) return refused;
  if (!row.function) return unregistered;
  if (!set.hold) return row.function(trace, obj);
  PS_LevelHold hold;
  return row.function(trace, obj);
}
}  // namespace

int PS_ExecRows(const PS_RowSet &set, int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  int32_t depth = PS_VSP;
  uint32_t runs = PS_Runs;
  int32_t outer = PS_Signalled;
  // Cleared for this run and put back after it, so a signal from a nested run is not taken for one
  // of the operator around it.
  PS_Signalled = 0;
  int error = run_row(set, code, trace, obj);
  bool signalled = PS_Signalled;
  PS_Signalled = outer;
  // An error already signalled within the row goes up unchanged; only a fresh one is signalled
  // below, with the depth noted before the row ran.
  if (!error || signalled || PS_CallbackStop) return error;
  PS_ResetDepth(depth, runs);
  Error_Code = error;
  return PS_signalerror(error, trace, obj);
}
