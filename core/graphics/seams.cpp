// The headless answers of the graphics seams until the code that answers
// them lands: no outline store, no current font, patterns filled plainly.
#include "graph_seams.h"
#include "gstate.h"
#include "psdriver.h"

namespace {

void no_outline(void) {}

int no_font(PSOBJ_Struct *) { return invalidfont; }

int no_show(const PSOBJ_Struct *, exec_Trace_Struct *) { return invalidfont; }

int plain_fill(int rule, PS_Dict_Struct *, exec_Trace_Struct *) {
  if (GC.driver && GC.driver->Fill) GC.driver->Fill(GC.path, GC.path_count, rule);
  return 0;
}

const GraphSeams_Struct kHeadless = {no_outline, no_font, no_show, plain_fill};

}  // namespace

GraphSeams_Struct Graph_Seams = kHeadless;

void Graph_SetSeams(const GraphSeams_Struct *seams) {
  Graph_Seams = kHeadless;
  if (!seams) return;
  if (seams->Init_Outline) Graph_Seams.Init_Outline = seams->Init_Outline;
  if (seams->PS_currentfont) Graph_Seams.PS_currentfont = seams->PS_currentfont;
  if (seams->PS_show) Graph_Seams.PS_show = seams->PS_show;
  if (seams->PatternFill) Graph_Seams.PatternFill = seams->PatternFill;
}
