// The headless answers of the graphics seams until the code that answers
// them lands: no outline store.
#include "graph_seams.h"
#include "gstate.h"
#include "psdriver.h"

namespace {

void no_outline(void) {}

const GraphSeams_Struct kHeadless = {no_outline};

}  // namespace

GraphSeams_Struct Graph_Seams = kHeadless;

void Graph_SetSeams(const GraphSeams_Struct *seams) {
  Graph_Seams = kHeadless;
  if (!seams) return;
  if (seams->Init_Outline) Graph_Seams.Init_Outline = seams->Init_Outline;
}
