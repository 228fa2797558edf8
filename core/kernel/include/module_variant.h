/* A program's own variant of another program's module of rows (the
 * editor's widget, graphics or DVI document set): the base's rows by name,
 * changed where the program differs, made once when first asked for. A
 * change names a row of the base and leaves it out (the name is absent and
 * the codes after it close up), keeps it without a function (unregistered
 * when run; its name, code and reach stay) or gives it the program's own
 * function (its reach stays the base's). */
#ifndef MODULE_VARIANT_H
#define MODULE_VARIANT_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "module.h"

enum PS_ChangeKind : uint8_t { PS_ABSENT,
                               PS_UNREGISTERED,
                               PS_OWN };
struct PS_RowChange {
  const char *name;
  PS_ChangeKind kind;
  PS_OpFunc function; /* PS_OWN: what runs in the base's place */
};

struct PS_RowVariant {
  std::vector<PS_Row_Struct> rows;
  std::vector<PS_Operator_Struct> operators; /* ended by a null name */
  std::vector<PS_Reach_Struct> reach;        /* ended by a null name */
  PS_RowSet set;                             /* the rows, run as the base runs its own */
  XPS_Module_Struct module;                  /* the base's hooks over these tables and exec */
  const char *stray;                         /* the first change no base row has; null: none */

  template <size_t M>
  PS_RowVariant(const XPS_Module_Struct &base, const PS_RowSet &rows,
                const PS_RowChange (&changes)[M], PS_ExecFunc exec)
      : PS_RowVariant(base, rows, changes, M, exec) {}
  PS_RowVariant(const XPS_Module_Struct &base, const PS_RowSet &rows, const PS_RowChange *changes,
                size_t count, PS_ExecFunc exec);
  PS_RowVariant(const PS_RowVariant &) = delete;
  PS_RowVariant &operator=(const PS_RowVariant &) = delete;
};

/* The exec function of the variant that Made makes (a function that makes
 * it on its first call and hands out that one after). */
template <const PS_RowVariant &(*Made)()>
int PS_VariantExec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  return PS_ExecRows(Made().set, code, trace, obj);
}

/* The function of the base's row of that name, for a program's own that
 * does its part around the base's; one that answers unregistered when no
 * row has the name. */
PS_OpFunc PS_RowFunction(const PS_RowSet &rows, const char *name);

#endif
