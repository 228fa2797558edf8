/* What the graphics module asks of code that lands with later work: the
 * document outline store, the fonts on the page and shadings. Without an
 * installed answer each call is headless: no outline store, no current
 * font (invalidfont), shadings that paint nothing. */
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
  /* Appends the glyph outlines of the codes to the current path. */
  int (*PS_charpath)(PS_Dict_Struct *font, const PS_Matrix *m, const uint8_t *codes,
                     int32_t count);
  /* Paints the shading dictionary over the clip: 0 or an error code. */
  int (*PS_shfill)(PS_Dict_Struct *shading, exec_Trace_Struct *trace);
};

/* Installs the answers; null, or a null member, is headless. */
void Graph_SetSeams(const GraphSeams_Struct *seams);
extern GraphSeams_Struct Graph_Seams;

#endif
