// The headless answers of the graphics seams until the code that answers
// them lands: no outline store, no outlines, patterns filled plainly.
#include "graph_seams.h"
#include "gstate.h"
#include "psdriver.h"

namespace {

void no_outline(void) {}

int no_charpath(PS_Dict_Struct *, const PS_Matrix *, const uint8_t *, int32_t) { return invalidfont; }

int plain_fill(int rule, PS_Dict_Struct *, exec_Trace_Struct *) {
  if (GC.driver && GC.driver->Fill) GC.driver->Fill(GC.path, GC.path_count, rule);
  return 0;
}

const GraphSeams_Struct kHeadless = {no_outline, no_charpath, plain_fill};

}  // namespace

GraphSeams_Struct Graph_Seams = kHeadless;

void Graph_SetSeams(const GraphSeams_Struct *seams) {
  Graph_Seams = kHeadless;
  if (!seams) return;
  if (seams->Init_Outline) Graph_Seams.Init_Outline = seams->Init_Outline;
  if (seams->PS_charpath) Graph_Seams.PS_charpath = seams->PS_charpath;
  if (seams->PatternFill) Graph_Seams.PatternFill = seams->PatternFill;
}
