/* The kernel's operator cases: each is a function on the operand stack,
 * run by code from the kernel's rows. A case returns 0 to go on, an error
 * code to leave through the executor's common error path, PS_CASE_END to
 * end the activation with frame->result (nothing is signalled again), or
 * PS_CASE_EXEC after putting an object into *frame->work for the type
 * dispatch of the same activation (as if reached through a name). */
#ifndef KERNELCASE_H
#define KERNELCASE_H

#include <stdint.h>

#include "exec.h"
#include "opstack.h"
#include "psobj.h"

struct PS_Frame {
  exec_Trace_Struct *trace; /* the activation's record */
  PSOBJ_Struct *work;       /* the working object: the operator */
  int32_t result;           /* with PS_CASE_END */
};

typedef int (*PS_KernelCase)(PS_Frame *frame);

enum { PS_CASE_END = -1,
       PS_CASE_EXEC = -2 };

/* How a kernel operator's case runs: by the executor itself, or, for the
 * extended operators, through the kernel module's exec function, which
 * signals the case's error as a module's exec function does. */
enum PS_KernelWay : uint8_t { PS_BY_EXECUTOR,
                              PS_EXTENDED };

/* One kernel operator: its name, its case, its reach in the restricted
 * state and the way its case runs. The kernel is one array of these
 * (commands.cpp); a row's position is its operator's code. */
struct PS_KernelRow {
  const char *name;
  PS_KernelCase run; /* null: unregistered when run */
  uint8_t reach;
  uint8_t way;
};

/* The kernel's tables, made from its rows when it is compiled: the
 * protocol's operator and reach tables, and the cases of each way by code
 * (null: none that way). */
struct PS_KernelTables {
  PS_RowTables<PS_KERNEL_CODES, PS_KernelRow> protocol;
  PS_KernelCase executor[PS_KERNEL_CODES];
  PS_KernelCase extended[PS_KERNEL_CODES];
  constexpr explicit PS_KernelTables(const PS_KernelRow (&rows)[PS_KERNEL_CODES])
      : protocol(rows), executor(), extended() {
    for (size_t i = 0; i < PS_KERNEL_CODES; i++)
      (rows[i].way == PS_EXTENDED ? extended : executor)[i] = rows[i].run;
  }
};
extern PS_KERNEL_DATA const PS_KernelTables PS_Kernel;

/* put and def report definitions under this name (0: the empty name). */
extern int32_t Trace_Name_ID;

/* Operand access: element i counted from the top. */
#define PS_TOP(i) (PS_VStack[PS_VSP - 1 - (i)])
#define PS_NEED(n)                           \
  do {                                       \
    if (PS_VSP < (n)) return stackunderflow; \
  } while (0)

static inline bool PS_IsNumber(const PSOBJ_Struct &o) {
  int t = PS_TYPE(o);
  return t == PST_INTEGER || t == PST_REAL;
}

/* An array or packed array, of any access. */
static inline bool PS_IsArray(const PSOBJ_Struct &o) {
  int t = PS_TYPE(o);
  return t == PST_ARRAY || t == PST_PACKEDARRAY;
}

static inline float PS_AsFloat(const PSOBJ_Struct &o) {
  return PS_TYPE(o) == PST_INTEGER ? (float)o.value.i : o.value.f;
}

/* An executable array or packed array. */
static inline bool PS_IsProcedure(const PSOBJ_Struct &o) {
  int t = o.type & 0x1F;
  return t == (PST_ARRAY | PSA_EXEC) || t == (PST_PACKEDARRAY | PSA_EXEC);
}

/* A plain literal dictionary object. */
static inline PSOBJ_Struct PS_DictObject(PS_Dict_Struct *d) {
  PSOBJ_Struct o = PS_MakeObj(PST_DICT);
  o.value.d = d;
  return o;
}

/* Ends the activation with a code that was signalled where it arose. */
static inline int PS_EndFrame(PS_Frame *frame, int32_t code) {
  frame->result = code;
  return PS_CASE_END;
}

/* Pushes without a room test: the executor keeps room before each object. */
static inline void PS_PushFast(const PSOBJ_Struct &o) { PS_VStack[PS_VSP++] = o; }

/* A result written into an operand's slot keeps its type and levels bytes. */
static inline void PS_SetInt(PSOBJ_Struct &slot, int32_t v) {
  slot.value.p = nullptr;
  slot.value.i = v;
  slot.length = 0;
}

#endif
