/* The kernel's operator cases: each is a function on the operand stack,
 * installed into a table by code. A case returns 0 to go on, an error code
 * to leave through the executor's common error path, PS_CASE_END to end
 * the activation with frame->result (nothing is signalled again), or
 * PS_CASE_EXEC after putting an object into *frame->work for the type
 * dispatch of the same activation (as if reached through a name). */
#ifndef KERNELCASE_H
#define KERNELCASE_H

#include <stdint.h>

#include "exec.h"
#include "opstack.h"
#include "psobj.h"

struct PS_Frame {
  exec_Trace_Struct *trace;  /* the activation's record */
  PSOBJ_Struct *work;        /* the working object: the operator */
  int32_t result;            /* with PS_CASE_END */
};

typedef int (*PS_KernelCase)(PS_Frame *frame);

enum { PS_CASE_END = -1, PS_CASE_EXEC = -2 };

/* Cases run by the executor itself (codes 0 to 204) and by the kernel
 * module's exec function (codes 150 to 203); null: no case. */
extern PS_KERNEL_DATA PS_KernelCase PS_KernelCases[PS_KERNEL_CODES];
extern PS_KernelCase PS_ExtendedCases[PS_KERNEL_CODES];

/* One installer per operator group, run once by PS_InitKernelCases. */
void PS_InstallStackCases(void);
void PS_InstallControlCases(void);
void PS_InstallArrayCases(void);
void PS_InstallStringCases(void);
void PS_InstallTypeCases(void);
void PS_InstallFileCases(void);
void PS_InstallVMCases(void);
void PS_InstallResourceCases(void);
void PS_InstallExtendedCases(void);
void PS_InstallFontKindCases(void);
void PS_InstallSettingsCases(void);
void PS_InstallOptParamCases(void);
void PS_InitKernelCases(void);

/* put and def report definitions under this name (0: the empty name). */
extern int32_t Trace_Name_ID;

/* Operand access: element i counted from the top. */
#define PS_TOP(i) (PS_VStack[PS_VSP - 1 - (i)])
#define PS_NEED(n)                          \
  do {                                      \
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
