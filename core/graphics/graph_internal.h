// What the graphics module's files share: the operator cases by code and
// the operand helpers they use.
#ifndef GRAPH_INTERNAL_H
#define GRAPH_INTERNAL_H

#include "graph.h"
#include "gstate.h"
#include "kernelcase.h"

struct GPS_Call {
  exec_Trace_Struct *trace;
  PSOBJ_Struct *obj;
  int direct;  // set: the result goes back to the executor as it is
};

// A case returns 0, or an error code for the common error path.
typedef int (*GPS_Case)(GPS_Call *call);
extern GPS_Case GPS_Cases[GPS_OPERATORS];

void GPS_InstallStateCases(void);
void GPS_InstallColorCases(void);
void GPS_InstallMatrixCases(void);
void GPS_InstallPathCases(void);
void GPS_InstallPaintCases(void);
void GPS_InstallColorSpaceCases(void);
void GPS_InstallImageCases(void);

// Fills the current path with the pattern (tiling or shading): 0 or an
// error code; the graphics state is as it was afterwards.
int PS_PatternFill(int rule, PS_Dict_Struct *pattern, exec_Trace_Struct *trace);
void GPS_InstallFontCases(void);
void GPS_InstallTextCases(void);
void GPS_InstallPageCases(void);

// Checks that the top n operands are numbers (count first, then types
// from the top down) and pops them into out, deepest first.
int GPS_PopNumbers(int n, float *out);
// An operand that is a matrix: an array (packed arrays are refused).
static inline bool GPS_IsMatrix(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_ARRAY; }
// Pushes with the stack's room tested: 0, or stackoverflow.
int GPS_Push(const PSOBJ_Struct *obj);
int GPS_PushReal(float v);
int GPS_PushI(int32_t v);

#endif
