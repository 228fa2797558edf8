/* What the graphics module asks of code that lands with later work: the
 * document outline store, the current font, FontType 3 show and pattern
 * filling.
 * Without an installed answer each call is headless: no outline store,
 * no current font (invalidfont), patterns filled plainly. */
#ifndef GRAPH_SEAMS_H
#define GRAPH_SEAMS_H

#include <stdint.h>

#include "exec.h"

struct PS_Matrix;

struct GraphSeams_Struct {
  /* Starts the outline store at module start. */
  void (*Init_Outline)(void);
  /* The current font dictionary into *font: 0, or invalidfont. */
  int (*PS_currentfont)(PSOBJ_Struct *font);
  /* Shows the string with painting on (FontType 3 charpath). */
  int (*PS_show)(const PSOBJ_Struct *string, exec_Trace_Struct *trace);
  /* Fills the current path with the pattern: 0 or an error code. */
  int (*PatternFill)(int rule, PS_Dict_Struct *pattern, exec_Trace_Struct *trace);
};

/* Installs the answers; null, or a null member, is headless. */
void Graph_SetSeams(const GraphSeams_Struct *seams);
extern GraphSeams_Struct Graph_Seams;

#endif
