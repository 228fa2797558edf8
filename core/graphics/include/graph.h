/* The graphics operator module: its descriptor, its life-cycle hooks and
 * the call that prepares the interpreter and the graphics state for a
 * page and binds a driver to them. */
#ifndef GRAPH_H
#define GRAPH_H

#include <stdint.h>

#include "module.h"

struct PSDriver_Struct;

#define GPS_OPERATORS 153

/* The module's operator table, made from its rows when it is compiled. */
extern const PS_Operator_Struct (&XPS_GraphOps)[GPS_OPERATORS + 1];
extern const XPS_Module_Struct XPS_Graph;
/* Its rows as its exec function runs them, for a program's set made from
 * them by name. */
extern const PS_RowSet GPS_Rows;

int GPS_Init(void);
int GPS_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);
int GPS_save(int level);
int GPS_restore(int level);
/* Binds the driver when one is given, sets the text and page colours
 * (0x00BBGGRR), resets the stacks and runs initgraphics. */
int Reset_GPS(PSDriver_Struct *driver, uint32_t text_color, uint32_t page_color);

extern PS_Dict_Struct *PageDeviceDict;

#endif
