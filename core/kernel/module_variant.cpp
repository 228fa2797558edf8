// A program's variant of another module of rows, made from the base's rows
// by name and the program's changes.
#include "module_variant.h"

#include <string.h>

namespace {

const PS_RowChange *change_of(const PS_RowChange *changes, size_t count, const char *name) {
  for (size_t i = 0; i < count; i++)
    if (strcmp(changes[i].name, name) == 0) return &changes[i];
  return nullptr;
}

int no_row(exec_Trace_Struct *, PSOBJ_Struct *) { return unregistered; }

}  // namespace

// Codes are positions in the new rows, and a PS_ABSENT row is dropped, so those behind it move
// down: without row 1, base row 2 gets code 1. Codes of base and variant are therefore not
// interchangeable.
PS_RowVariant::PS_RowVariant(const XPS_Module_Struct &base, const PS_RowSet &from,
                             const PS_RowChange *changes, size_t count, PS_ExecFunc exec)
    : set(nullptr, 0, from.hold, from.check), module(base), stray(nullptr) {
  for (size_t i = 0; i < from.count; i++) {
    PS_Row_Struct row = from.rows[i];
    const PS_RowChange *change = row.name ? change_of(changes, count, row.name) : nullptr;
    if (change && change->kind == PS_ABSENT) continue;
    // Any kind other than PS_OWN leaves the name and code without a function, so the operator is
    // unregistered when run.
    if (change) row.function = change->kind == PS_OWN ? change->function : nullptr;
    rows.push_back(row);
  }
  for (size_t i = 0; i < rows.size(); i++) {
    if (!rows[i].name) continue;
    operators.push_back(PS_Operator_Struct{(uint16_t)i, rows[i].name});
    reach.push_back(PS_Reach_Struct{rows[i].name, rows[i].reach});
  }
  operators.push_back(PS_Operator_Struct{0, nullptr});
  reach.push_back(PS_Reach_Struct{nullptr, 0});
  // Keeps the first change whose name fits no base row, such as a misspelt one.
  for (size_t c = 0; c < count && !stray; c++) {
    size_t i = 0;
    while (i < from.count &&
           !(from.rows[i].name && strcmp(from.rows[i].name, changes[c].name) == 0))
      i++;
    if (i == from.count) stray = changes[c].name;
  }
  // The pointers are taken once the vectors are complete, since a push_back could still move their
  // storage.
  set = PS_RowSet(rows.data(), rows.size(), from.hold, from.check);
  module.operators = operators.data();
  module.exec = exec;
  module.restricted = reach.data();
}

// Gives no_row instead of null, so the result can be called untested. Such a call bypasses the
// reach check and level hold of run_row.
PS_OpFunc PS_RowFunction(const PS_RowSet &rows, const char *name) {
  for (size_t i = 0; i < rows.count; i++)
    if (rows.rows[i].name && strcmp(rows.rows[i].name, name) == 0)
      return rows.rows[i].function ? rows.rows[i].function : no_row;
  return no_row;
}
