/* The operand stack with its push and pop calls, the 75-column print line,
 * the memory settings and two numeric helpers. */
#ifndef OPSTACK_H
#define OPSTACK_H

#include <stddef.h>
#include <stdint.h>

#include "psobj.h"

#define PS_VSTACK_SIZE 32768
#define PS_OUTBUFFER_SIZE 77

extern PS_KERNEL_DATA PSOBJ_Struct *PS_VStack;
extern PS_KERNEL_DATA int32_t PS_VSP;
extern PS_KERNEL_DATA int32_t pop_errors;

extern char *PS_outBuffer;
extern int32_t PS_outBufferSize;
extern int32_t PS_outBufferPointer;

/* Allocates the print line, the operand stack and the file table in local
 * VM; 0, or 1 when VM refuses. */
int PS_InitStacks(void);

int PS_clear(void);
int PS_PushObj(const PSOBJ_Struct *obj);
int PS_Push(float value);
int PS_PushI(int32_t value);
int PS_PushBoolean(int32_t value);
int PS_PushString(const char *text, int copy);
/* A VM copy of n bytes, or of n 16-bit units as a Unicode string: 0,
 * stackoverflow, rangecheck (n over the string limit) or VMerror. */
int PS_PushBytesCopy(const uint8_t *bytes, int32_t n);
int PS_PushUnitsCopy(const uint16_t *units, int32_t n);
/* A read-only copy in VM (current allocation mode) of a host text, cut at
 * the string limit: what the host hands PostScript is never a window on
 * its own memory, the shared block or constant data. A null object when
 * VM refuses. */
PSOBJ_Struct PS_HostCopy(const char *text, size_t n);
/* The object as PostScript may be handed it: a string whose bytes lie
 * outside VM (the text of a snippet the host runs) becomes a read-only copy
 * in VM, global when asked, keeping its executable mark; anything else
 * stays as it is. The object itself when VM refuses a copy: null. */
PSOBJ_Struct PS_HostObject(const PSOBJ_Struct &o, bool global);
int32_t PS_PopBoolean(void);
/* PS_PushObj without a call where the stack has room: loops push on every
 * round. */
static inline int PS_PushChecked(const PSOBJ_Struct &o) {
  if (PS_VSP >= PS_VSTACK_SIZE) return PS_PushObj(&o);
  PS_VStack[PS_VSP++] = o;
  return 0;
}
float PS_Pop(const char *opname);
PSOBJ_Struct *PS_PopObj(const char *opname);
char *PS_PopString(void);
void Print_PS_Array(const PSOBJ_Struct *elements, int32_t n, int depth, int executable);
void Print_Stack(void);

void PS_print(const char *bytes, int32_t n);
void PS_flush(void);

int32_t PS_sysparam(const char *key, int32_t def);
float Sqrt(float x);
float Atan2(float y, float x);

#endif
