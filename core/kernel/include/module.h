/* Operator modules: the interpreter's extension mechanism. The kernel is
 * module 0; an operator object's value is code | module index << 8. */
#ifndef MODULE_H
#define MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "psobj.h"

/* One executor activation; the chain through the parents is the execution
 * stack. */
struct exec_Trace_Struct {
  exec_Trace_Struct *parent;
  PSOBJ_Struct object;
};

struct PS_Operator_Struct {
  uint16_t code;    /* its position in the table, 0..255 */
  const char *name; /* "/name" goes to filterdict; null ends the table */
};

/* What an operator may do in the restricted state (restrict.h): refused
 * (invalidaccess before it runs), allowed, or allowed with a check the
 * operator makes itself. Values above PS_CHECKED are checks of the
 * module's own kinds. Each module lists every operator once, by name; an
 * operator without a row is refused. */
enum { PS_REFUSED = 0,
       PS_ALLOWED = 1,
       PS_CHECKED = 2 };
struct PS_Reach_Struct {
  const char *name; /* null ends the table */
  uint8_t reach;
};

/* One operator of a module: its name, the function that runs it and its
 * reach. A module is written as one array of rows; a row's position is its
 * operator's code, so rows are only ever appended. The constructor makes
 * the reach part of every row. */
typedef int (*PS_OpFunc)(exec_Trace_Struct *trace, PSOBJ_Struct *obj);
struct PS_Row_Struct {
  const char *name;   /* null: a free code, no operator has it */
  PS_OpFunc function; /* null: unregistered when run (a name kept for its code) */
  uint8_t reach;
  constexpr PS_Row_Struct(const char *n, PS_OpFunc f, uint8_t r) : name(n), function(f), reach(r) {}
};

/* The protocol's tables of a module, made from its rows when it is
 * compiled: the operator table (each code its row's position, free codes
 * left out) and the reach table, each ended by a null name. A row is a
 * PS_Row_Struct, or any row with the same name and reach (the kernel's). */
template <size_t N, typename Row = PS_Row_Struct>
struct PS_RowTables {
  PS_Operator_Struct operators[N + 1];
  PS_Reach_Struct reach[N + 1];
  constexpr explicit PS_RowTables(const Row (&rows)[N]) : operators(), reach() {
    static_assert(N <= 256, "an operator's code is one byte");
    size_t n = 0;
    for (size_t i = 0; i < N; i++) {
      if (!rows[i].name) continue;
      operators[n] = PS_Operator_Struct{(uint16_t)i, rows[i].name};
      reach[n] = PS_Reach_Struct{rows[i].name, rows[i].reach};
      n++;
    }
    for (; n <= N; n++) {
      operators[n] = PS_Operator_Struct{0, nullptr};
      reach[n] = PS_Reach_Struct{nullptr, 0};
    }
  }
};

/* Runs the row of the code; unregistered past the rows or for a row
 * without a function. The error is returned, not signalled. */
template <size_t N>
inline int PS_RunRow(const PS_Row_Struct (&rows)[N], int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  if (code < 0 || (size_t)code >= N || !rows[code].function) return unregistered;
  return rows[code].function(trace, obj);
}

/* A module's own check of a reach of its kinds (above PS_CHECKED) in the
 * restricted state, before the row runs: 0, or the error. */
typedef int (*PS_ReachCheck)(uint8_t reach);

/* A module's rows as its exec function runs them: the rows, whether the
 * procedures an operator runs are kept from freeing what it holds
 * (PS_LevelHold), and the module's own reach check (null: none). */
struct PS_RowSet {
  const PS_Row_Struct *rows;
  size_t count;
  bool hold;
  PS_ReachCheck check;
  template <size_t N>
  constexpr explicit PS_RowSet(const PS_Row_Struct (&r)[N], bool h = false,
                               PS_ReachCheck c = nullptr)
      : rows(r), count(N), hold(h), check(c) {}
  constexpr PS_RowSet(const PS_Row_Struct *r, size_t n, bool h, PS_ReachCheck c)
      : rows(r), count(n), hold(h), check(c) {}
};

/* Set by an operator, or what it calls, whose error was signalled already
 * where it happened (a procedure it ran failed): PS_ExecRows returns that
 * error as it is. Each row PS_ExecRows runs starts it afresh and gives the
 * outer value back. */
extern PS_KERNEL_DATA int32_t PS_Signalled;

/* The exec function of a module of rows: runs the row of the code. An
 * error it returns that was not signalled already (PS_Signalled), and not
 * left to the executor by a callback that stopped the operator
 * (PS_CallbackStop), sets the operand stack back (PS_ResetDepth) and is
 * signalled; the result of that is returned. */
int PS_ExecRows(const PS_RowSet &set, int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);

typedef int (*PS_InitFunc)(void);
typedef int (*PS_ExecFunc)(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);
typedef int (*PS_LevelHook)(int level);

struct XPS_Module_Struct {
  const PS_Operator_Struct *operators; /* null ends the module table */
  PS_InitFunc init;
  PS_ExecFunc exec;
  PS_LevelHook save;                 /* before each save, with the current level */
  PS_LevelHook restore;              /* after each restore (or failed save) */
  const char *image;                 /* start-up image; a leading "/" marks a token table */
  const PS_Reach_Struct *restricted; /* the operators' reach; null refuses all */
};

extern XPS_Module_Struct *XModules;
extern int32_t XModuleCnt;

/* Sets the module table (null: the kernel's own) with the kernel's entry 0
 * and counts its modules. */
void PS_SetModules(XPS_Module_Struct *table, const XPS_Module_Struct *kernel);
/* Counts the operator names with and without a leading "/". */
void PS_CountOperators(int32_t *plain, int32_t *slashed);
/* Interns every operator name and defines its operator object in systemdict
 * or filterdict, in table order; 0, or limitcheck/dictfull. */
int PS_RegisterOperators(void);
/* The reach of a module's operator code in the restricted state. */
int PS_OperatorReach(uint32_t module, uint32_t code);
/* True when the restricted state refuses the operator (code | module << 8)
 * before it runs. */
int PS_OperatorRefused(uint32_t value);
/* Checks that the module's operator codes rise (no code twice), that its
 * reach table has exactly one row for each of its operators (so no name
 * twice) and, unless the table is shared with a larger module, no other
 * rows; the count of faults, the first named in the buffer. */
int PS_CheckReachTable(const XPS_Module_Struct *module, int shared, char *fault, int size);
/* The table text of a built-in operator, or null when it names none. */
const char *PS_OperatorName(PSOBJ_Struct op);

#endif
