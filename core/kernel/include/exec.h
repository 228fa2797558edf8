/* The executor, error signalling, the ways into the interpreter and its
 * start-up. */
#ifndef EXEC_H
#define EXEC_H

#include <stddef.h>
#include <stdint.h>

#include "dict.h"
#include "module.h"
#include "opstack.h"
#include "psobj.h"

#define PS_KERNEL_CODES 205
/* The executor runs no object while more are stacked (room for handlers). */
#define PS_VSTACK_LIMIT 32761

extern PS_Dict_Struct *PS_statusdict, *PS_internaldict, *PS_errordict, *PS_Error;
/* The slot whose tokens are being executed; PS_FILESLOTS outside any file. */
extern int32_t PS_currentfile;
/* The kernel's module, entry 0 of every module table: its operators (the
 * rows of commands.cpp), its exec function for the extended operators and
 * its start-up image. */
extern const XPS_Module_Struct XPS_Kernel;

/* Runs count objects; 0, or the code that ended the run (an error code,
 * ".stopping." or "invalidexit"). */
int Execute_PS_Array(PSOBJ_Struct *elements, int32_t count, exec_Trace_Struct *parent);

/* A loop's passes over its procedure. Each pass is a run of the
 * procedure as Execute_PS_Array makes it (a record under the loop's, a
 * pin, a run counted, the clock read), but the passes share one native
 * activation. */
struct PS_LoopPasses {
  enum Kind { FOREVER,
              REPEAT,
              INTEGER_FOR } kind;
  int32_t count;                   /* REPEAT: passes left */
  int32_t index, increment, limit; /* INTEGER_FOR: the next control value */
  int refused;                     /* INTEGER_FOR: no room for the control value */
};
/* Runs the passes; 0 when the loop ran out (for a for with no room for
 * its control value, refused is set), else the code that ended a pass. */
int PS_RunLoop(PSOBJ_Struct *elements, int32_t count, exec_Trace_Struct *parent,
               PS_LoopPasses *loop);

/* The activations running now, and the deepest allowed. */
extern PS_KERNEL_DATA int32_t PS_ExecDepth;
extern PS_KERNEL_DATA int32_t PS_ExecDepthMax;

/* errordict handlers running now (0 or 1). */
extern PS_KERNEL_DATA int32_t PS_HandlerDepth;

/* Error signalling (all return the code, or what a handler returned). */
int PS_signalerror(int32_t code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);
int PS_errorhandler(int32_t code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);
int PS_handleerror(int32_t code);

/* Entry points: 0, or the error code after handleerror ran. */
int PS_exec_File(int32_t slot, exec_Trace_Struct *parent, int reset);
int PS_run(const char *path);
int PS_exec_String(const char *text);
int PS_exec_Custom(const char *text);
int PS_exec_Special(const char *text, int keep);
int PS_exec_Intrinsic(const char *text);
int32_t PS_GetCustomInt(const char *name);

/* Start-up: 1 when the interpreter is ready and every image loaded. */
int PS_Init(const char *product, XPS_Module_Struct *modules, int separate_customdict);
/* Loads a start-up image in the enciphered image form. */
int PS_VMLoad(const char *path, const uint16_t key[8], int tokens);

/* The kernel module's exec function: the kernel codes without a case of
 * the executor's own. */
int PS_Extended_Operators(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);

/* Procedures run in the middle of an operator's or the host's work
 * (transfer, tint and lookup procedures, shading functions, glyph and
 * pattern procedures, hooks). An ordinary error of one is reported and the
 * work goes on; these end the work with that error, so that a procedure
 * that calls itself stops at once. */
/* Set once such an error (or the last save level) is met, until `stopped`
 * or the host's entry point takes the error: every error of a callback
 * then ends its work too, so that one that re-enters what called it ends
 * at once at any depth. */
extern PS_KERNEL_DATA int32_t PS_CallbackUnwind;
static inline bool PS_CallbackStops(int code) {
  return code && (code == execstackoverflow || code == VMerror || PS_CallbackUnwind);
}
/* The stopping error a callback met inside the running operator
 * (already signalled); 0: none. Callers of callbacks set it and run no
 * more callbacks while it is set; the executor keeps one for each
 * operator it dispatches and ends the operator with it. */
extern PS_KERNEL_DATA int32_t PS_CallbackStop;
/* True when no callback may start: the running operator was stopped, or
 * an error is unwinding. */
static inline bool PS_CallbacksHalted(void) { return PS_CallbackStop || PS_CallbackUnwind; }
/* Counts procedure runs (activations of Execute_PS_Array). */
extern PS_KERNEL_DATA uint32_t PS_Runs;
/* An error path's reset of the operand stack to the depth at which an
 * operator began (runs: PS_Runs then): its popped operands come back,
 * unless a procedure ran since and left the stack lower; its slots may
 * then hold objects of that procedure, so the stack stays as it is. */
static inline void PS_ResetDepth(int32_t depth, uint32_t runs) {
  if (PS_VSP > depth || runs == PS_Runs) PS_VSP = depth;
}
/* The end of a callback that was given its operands above depth base and
 * returned code: the number of objects it left above base (its results;
 * an ordinary error in code is the caller's to report), or -1 when the
 * caller's work stops, with the error in PS_CallbackStop: a stopping
 * error, or stackunderflow (signalled here, the owner named) when the
 * callback took more than it was given. The stack is then left as it is:
 * nobody raises it back over slots the callback may have reused. */
int32_t PS_CallbackEnd(int32_t base, int code, exec_Trace_Struct *trace, const char *owner);

/* VM that running code still reads: a restore may not release it. */
void PS_PinVM(const void *block);
void PS_UnpinVM(void);
/* True when some running code reads local VM made above the level. */
int PS_PinnedAbove(int level);
/* True when some running code reads memory in [start, start + size). */
int PS_PinnedWithin(const void *start, size_t size);

#endif
