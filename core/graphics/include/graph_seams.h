/* What the graphics module asks of code that lands with later work: the
 * document outline store and glyph outlines. Without an installed answer
 * each call is headless: no outline store, no outlines (invalidfont). */
#ifndef GRAPH_SEAMS_H
#define GRAPH_SEAMS_H

#include <stdint.h>

#include "exec.h"

struct PS_Matrix;

struct GraphSeams_Struct {
  /* Starts the outline store at module start. */
  void (*Init_Outline)(void);
  /* Appends the glyph outlines of the codes to the current path. */
  int (*PS_charpath)(PS_Dict_Struct *font, const PS_Matrix *m, const uint8_t *codes,
                     int32_t count);
};

/* Installs the answers; null, or a null member, is headless. */
void Graph_SetSeams(const GraphSeams_Struct *seams);
extern GraphSeams_Struct Graph_Seams;

#endif
