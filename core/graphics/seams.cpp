// The headless answers of the graphics seams until the code that answers
// them lands: no outline store, no current font, shadings paint nothing.
#include "graph_seams.h"
#include "gstate.h"
#include "psdriver.h"

namespace {

void no_outline(void) {}

int no_font(PSOBJ_Struct *) { return invalidfont; }

int no_show(const PSOBJ_Struct *, exec_Trace_Struct *) { return invalidfont; }

int no_charpath(PS_Dict_Struct *, const PS_Matrix *, const uint8_t *, int32_t) { return invalidfont; }

int no_shading(PS_Dict_Struct *, exec_Trace_Struct *) { return 0; }

const GraphSeams_Struct kHeadless = {no_outline, no_font, no_show, no_charpath, no_shading};

}  // namespace

GraphSeams_Struct Graph_Seams = kHeadless;

void Graph_SetSeams(const GraphSeams_Struct *seams) {
  Graph_Seams = kHeadless;
  if (!seams) return;
  if (seams->Init_Outline) Graph_Seams.Init_Outline = seams->Init_Outline;
  if (seams->PS_currentfont) Graph_Seams.PS_currentfont = seams->PS_currentfont;
  if (seams->PS_show) Graph_Seams.PS_show = seams->PS_show;
  if (seams->PS_charpath) Graph_Seams.PS_charpath = seams->PS_charpath;
  if (seams->PS_shfill) Graph_Seams.PS_shfill = seams->PS_shfill;
}
