/* The runner's line operators: one line from standard input, a shell
 * command. */
#ifndef INKRUN_LINE_H
#define INKRUN_LINE_H

#include <stddef.h>

#include "module.h"

extern const XPS_Module_Struct XPS_Line;

int IK_Init(void);
int IK_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);
/* readcmdline's work: one line of standard input into the string's own
 * bytes, its length cut to what was read; it never grows. */
void IK_Read_Line(PSOBJ_Struct &s);
/* Runs a command through the shell; the shell's wait status. A command
 * ending in "&" runs in the background. */
int System(const char *command);
/* Allocates for the runner's operators; a failure is reported, and null. */
void *xmalloc(size_t size, const char *tag);

#endif
