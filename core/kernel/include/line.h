/* The line operators of the command-line runner and of the dialog host:
 * one line from standard input, a command, and three names kept for their
 * codes. Each program's variant is a table of rows with the same codes,
 * run by one exec function. */
#ifndef LINE_H
#define LINE_H

#include "module.h"

/* The runner's: system runs the command through the shell and waits. */
extern const XPS_Module_Struct XPS_Line;
/* The dialog host's: system starts the command through Line_Seams without
 * waiting, and the two requests to a parent window (SendCommandToParent,
 * DDE-Execute) find none. */
extern const XPS_Module_Struct XPS_DialogLine;

int IK_Init(void);
int IK_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);
/* readcmdline's work: one line of standard input into the string's own
 * bytes, its length cut to what was read; it never grows. readcmdline
 * refuses a read-only string (invalidaccess). */
void IK_Read_Line(PSOBJ_Struct &s);
/* Runs a command through the shell; the shell's wait status. A command
 * ending in "&" runs in the background. */
int System(const char *command);

/* How the dialog host's system starts a command (its text, NUL-free):
 * without a shell and without waiting; the process id, or 0 when nothing
 * started. Headless: nothing starts. */
struct LineSeams_Struct {
  long (*Start)(const char *command);
};
extern LineSeams_Struct Line_Seams;

#endif
