/* The TeX PK glyph filter as an operator module of its own: a program
 * adds XPS_PKDecode to its module table, and `file /TeXPKDecode filter`
 * then gives a read-only file holding the bitmap of the character packet
 * at the file's position (rows of (width + 7) / 8 bytes, 1 for black). */
#ifndef PKDECODE_H
#define PKDECODE_H

#include <stdint.h>

#include "module.h"
#include "psfile.h"

extern const XPS_Module_Struct XPS_PKDecode;

int PKDecode_Init(void);
int PKDecode_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);

/* Decodes the packet at the source's position into a new slot: 0, or
 * limitcheck when no slot is free or the bitmap is too large. */
int TeXPKDecode(PS_FILE_Struct *source, int32_t *slot);

#endif
