/* What the graphics module asks of code that lands with later work: the
 * document outline store. Without an installed answer there is none. */
#ifndef GRAPH_SEAMS_H
#define GRAPH_SEAMS_H

#include <stdint.h>

#include "exec.h"

struct PS_Matrix;

struct GraphSeams_Struct {
  /* Starts the outline store at module start. */
  void (*Init_Outline)(void);
};

/* Installs the answers; null, or a null member, is headless. */
void Graph_SetSeams(const GraphSeams_Struct *seams);
extern GraphSeams_Struct Graph_Seams;

#endif
