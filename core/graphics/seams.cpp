// The headless answers of the graphics seams until the code that answers
// them lands: no outline store, no outlines.
#include "graph_seams.h"
#include "gstate.h"
#include "psdriver.h"

namespace {

void no_outline(void) {}

int no_charpath(PS_Dict_Struct *, const PS_Matrix *, const uint8_t *, int32_t) { return invalidfont; }

const GraphSeams_Struct kHeadless = {no_outline, no_charpath};

}  // namespace

GraphSeams_Struct Graph_Seams = kHeadless;

void Graph_SetSeams(const GraphSeams_Struct *seams) {
  Graph_Seams = kHeadless;
  if (!seams) return;
  if (seams->Init_Outline) Graph_Seams.Init_Outline = seams->Init_Outline;
  if (seams->PS_charpath) Graph_Seams.PS_charpath = seams->PS_charpath;
}
