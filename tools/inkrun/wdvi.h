/* The runner's DVI writing operators: a new DVI file written into an open
 * PostScript file, page by page, with pages copied from files opened with
 * dviopen. One file is written at a time. */
#ifndef INKRUN_WDVI_H
#define INKRUN_WDVI_H

#include <stdint.h>

#include "module.h"

/* Pages one file holds: one entry of the index is the postamble's. */
#define WDVI_MAX_PAGES 31999

extern const XPS_Module_Struct XPS_WDVI;

int PSWDVI_Init(void);
int PSWDVI_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);

/* Selects a font in the output, defining it at its first use; 0, or
 * rangecheck for a name over 255 bytes or more fonts than the format
 * numbers. */
int Select_Font(const char *name, uint32_t checksum, int32_t design, int32_t scaled);

#endif
